// The writing half of the img suite (suite/write) through the page: each
// picture its column of suite/write/pictures.tsv gives (a PNG, which the
// browser decodes to 8-bit RGBA), made into an img file on the page, with
// "Dither" ticked where the case asks for error diffusion, must save the
// recorded img file byte for byte. The page reduces to 256 colours alone:
// the cases of other numbers are not its.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');
const web = require('./browser.js');

const WRITE = path.join(path.resolve(process.env.IMG_SUITE_DIR || path.join(web.ROOT, 'suite')),
                        'write');

// The cases the page writes: {name, picture, dither, img}.
function writeCases() {
  const table = path.join(WRITE, 'pictures.tsv');
  if (!fs.existsSync(table)) return [];
  const [header, ...lines] = fs.readFileSync(table, 'utf8').split('\n').filter((line) => line);
  const columns = header.split('\t');
  return lines.map((line) => Object.fromEntries(line.split('\t').map((field, i) => [columns[i], field])))
    .filter((row) => row.page !== '-')
    .map((row) => {
      const options = row.options.split(' ').filter((option) => option);
      assert.ok(options.length === 0 || options[1] === '256', `${row['# img']}: the page reduces to 256`);
      return {name: row['# img'].replace(/\.img$/, ''), picture: path.join(WRITE, row.page),
              dither: options.includes('--dither'), img: fs.readFileSync(path.join(WRITE, row['# img']))};
    });
}

const skip = web.skipReason() ?? (writeCases().length === 0 ? `no suite/write in ${WRITE}` : false);

describe('the writing half of the img suite on the page', {skip}, () => {
  let browser;
  let server;
  let files;

  before(async () => {
    browser = await web.launch();
    server = await web.serve();
    // Each case's picture under the case's name, which the page gives the img file.
    files = web.writeFiles(Object.fromEntries(writeCases().map((c) =>
      [c.name + path.extname(c.picture), fs.readFileSync(c.picture)])));
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    files?.remove();
  });

  for (const dither of [false, true]) {
    test(`each picture saves its recorded img file (Dither ${dither ? 'ticked' : 'not ticked'})`, async (t) => {
      const cases = writeCases().filter((c) => c.dither === dither);
      const session = await web.openPage(browser, {server});
      try {
        const {page} = session;
        if (dither) await page.click('#dither');
        await web.choose(page, 'picture-files',
                         cases.map((c) => files.paths[c.name + path.extname(c.picture)]));
        const shown = await web.shown(page);
        for (const [i, c] of cases.entries()) {
          await t.test(c.name, async () => {
            assert.equal(shown[i].report, null, shown[i].status);
            assert.equal(shown[i].saveImg, true, shown[i].status);
            const [saved] = await session.downloads(
                () => page.click(`button[aria-label="Save ${c.name}.img"]`));
            assert.equal(saved.name, `${c.name}.img`);
            assert.ok(saved.bytes.equals(c.img), `the bytes differ from pnm_to_img's: ` +
                      `${saved.bytes.length} bytes, expected ${c.img.length}, they part at byte ` +
                      `${saved.bytes.findIndex((b, k) => b !== c.img[k])}`);
          });
        }
        session.check();
      } finally {
        await session.close();
      }
    });
  }
});
