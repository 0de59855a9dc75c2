// The page as it is handed out: the zip unpacked into a fresh folder and
// opened as a file, where it must convert and draw an img file with nothing
// fetched and no script error.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {launch} = require('./chromium.js');

const root = path.resolve(__dirname, '../..');
const webDir = path.resolve(root, process.env.IMG_WEB_DIR || 'build-wasm/web');
const version = /project\(img_convert VERSION ([0-9.]+)/.exec(
    fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))[1];
const zip = path.join(path.dirname(webDir), `img_convert-${version}-web.zip`);

test('the zip of the page, unpacked and opened as a file, shows an img file', async (t) => {
  assert.ok(fs.existsSync(zip), `${zip} was not made`);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'img_convert_web_zip.'));
  t.after(() => fs.rmSync(folder, {recursive: true, force: true}));
  execFileSync('unzip', ['-q', zip, '-d', folder]);
  // One folder, and in it everything the page loads.
  assert.deepEqual(fs.readdirSync(folder), ['web']);
  const page = path.join(folder, 'web', 'index.html');
  const loaded = [...fs.readFileSync(page, 'utf8').matchAll(/<(?:script|link)[^>]*(?:src|href)="([^"]+)"/g)]
                     .map((m) => m[1]).filter((f) => !f.startsWith('data:'));
  for (const file of loaded) assert.ok(fs.existsSync(path.join(folder, 'web', file)), `${file} is missing`);

  const browser = await launch(t);
  if (!browser) return;
  try {
    const tab = await browser.newPage();
    const errors = [];
    const requests = [];
    tab.on('pageerror', (e) => errors.push(String(e)));
    tab.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    tab.on('request', (r) => requests.push(r.url()));
    await tab.goto('file://' + page);
    await tab.waitForSelector('html[data-ready="true"]');
    const input = await tab.$('input[type=file]');
    await input.uploadFile(path.join(root, 'examples', 'rings.img'));
    await tab.waitForSelector('section.file:not([aria-busy]) canvas', {timeout: 60000});
    // As a person's browser opens a file, with no flag to let it reach other
    // files: the page's Worker runs all the same.
    assert.equal(tab.workers().length, 1, 'the Worker runs');
    const size = await tab.evaluate(() => {
      const canvas = document.querySelector('section.file canvas');
      return [canvas.width, canvas.height];
    });
    assert.deepEqual(size, [320, 200]);
    assert.deepEqual(errors, []);
    assert.deepEqual(requests.filter((u) => !u.startsWith('file://') && !u.startsWith('blob:') &&
                                            !u.startsWith('data:')), []);
  } finally {
    await browser.close();
  }
});
