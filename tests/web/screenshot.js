// Writes doc/web.png for the README: the page, opened as a file, with
// examples/rings.img open.
//
//   node tests/web/screenshot.js [OUT]      (IMG_WEB_DIR as for the tests)
'use strict';
const path = require('node:path');
const web = require('./browser.js');

async function main() {
  const out = path.resolve(process.argv[2] || path.join(web.ROOT, 'doc', 'web.png'));
  const reason = web.skipReason();
  if (reason) throw new Error(`cannot take the screenshot: ${reason}`);
  const browser = await web.launch();
  try {
    const session = await web.openPage(browser, {viewport: {width: 1000, height: 700}});
    const {page} = session;
    await web.choose(page, 'img-files', [path.join(web.EXAMPLES, 'rings.img')]);
    // The image at 1:1 leaves the page's controls and the image both in view.
    await page.click('input[name="zoom"][value="1"]');
    await page.evaluate(() => document.activeElement.blur());
    await page.evaluate(() => document.querySelector('section.file').scrollIntoView());
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({path: out, clip: {x: 0, y: 0, width: 1000, height: 700}});
    session.check();
    await session.close();
    console.log(`wrote ${path.relative(process.cwd(), out)}`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error.message || error);
  process.exitCode = 1;
});
