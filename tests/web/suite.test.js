// The img suite through the page: each file of suite/{good,bad,cut} opened
// in turn in one page, its drawn pixels read back from the canvases and its
// report, against what img_convert gives for it (NAME.ppm, its standard
// output, and NAME.log, its standard error and a last line "exit N").
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');
const web = require('./browser.js');

const SUITE = path.resolve(process.env.IMG_SUITE_DIR || path.join(web.ROOT, 'suite'));
const KINDS = ['good', 'bad', 'cut'];
// The page shows this many images of a file before it asks to show more.
const BATCH = 48;

function suiteFiles() {
  const files = [];
  for (const kind of KINDS) {
    const dir = path.join(SUITE, kind);
    if (!fs.existsSync(dir)) continue;
    for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.img')).sort()) {
      const stem = path.join(dir, name.slice(0, -'.img'.length));
      files.push({name: `${kind}/${name}`, img: `${stem}.img`, ppm: `${stem}.ppm`, log: `${stem}.log`});
    }
  }
  return files;
}

// NAME.log: what img_convert wrote to standard error, and its exit status.
function readLog(file) {
  const lines = fs.readFileSync(file, 'latin1').split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const last = /^exit (\d+)$/.exec(lines.pop() ?? '');
  assert.ok(last, `${file} ends with "exit N"`);
  return {stderr: lines.map((line) => line + '\n').join(''), status: Number(last[1])};
}

function check(file, shown) {
  const want = readLog(file.log);
  const images = web.splitPpm(fs.readFileSync(file.ppm));
  assert.equal(shown.report, want.stderr === '' ? null : want.stderr, 'the report');
  assert.equal(/stopped with an error \(exit status (\d+)\)/.exec(shown.status)?.[1] ?? '0',
               String(want.status), shown.status);
  if (images.length > BATCH) {
    assert.match(shown.status, new RegExp(`\\b${images.length} images\\b`));
  } else {
    assert.equal(shown.images.length, images.length, 'one figure an image');
  }
  shown.images.forEach((figure, i) => {
    const image = images[i];
    const where = `image ${i + 1}`;
    assert.match(figure.title, new RegExp(`\\b${image.width} × ${image.height}\\b`), where);
    if (image.width === 0 || image.rows === 0) {
      assert.equal(figure.canvas, null, `${where} has nothing to draw`);
      return;
    }
    assert.deepEqual([figure.canvas.width, figure.canvas.height], [image.width, image.rows], where);
    assert.ok(figure.canvas.rgba.equals(web.rgbToRgba(image.rgb)), `${where}: img_convert's pixels`);
  });
}

const skip = web.skipReason() ?? (suiteFiles().length === 0 ? `no img suite in ${SUITE}` : false);

describe('the img suite on the page', {skip}, () => {
  let browser;
  let session;

  before(async () => {
    browser = await web.launch();
    session = await web.openPage(browser);
  });

  after(async () => {
    await session?.close();
    await browser?.close();
  });

  test('each file draws img_convert\'s images and shows its report', async (t) => {
    const {page} = session;
    for (const file of suiteFiles()) {
      await web.choose(page, 'img-files', [file.img]);
      const [shown] = await web.shown(page);
      await t.test(file.name, () => check(file, shown));
      await page.click('#clear');
    }
    session.check();
  });
});
