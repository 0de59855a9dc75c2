// A photograph made into an img file in the page, side by side in one run
// with the browser opening and drawing the same file by itself
// (createImageBitmap and drawImage): wall time from the file being chosen to
// the frame after it is drawn, and the browser's peak memory above idle (the
// proportional set size of all its processes, sampled every 20 ms). The img
// made is checked first: at most 256 colours, of the picture's size, and near
// the picture as the browser draws it. Prints figures; never fails on timing.
//
//   node bench/web_make_bench.js WEB_DIR [--smoke]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {peakAbove} = require('../tests/web/memory.js');

const [webDir, smokeFlag] = process.argv.slice(2);
if (!webDir) {
  console.error('usage: node bench/web_make_bench.js WEB_DIR [--smoke]');
  process.exit(2);
}
const smoke = smokeFlag === '--smoke';
const runs = smoke ? 1 : 3;
// From Debian's mate-backgrounds: a photograph of a phone photo's size, and
// a small one for the smoke run.
const photos = '/usr/share/backgrounds/mate/abstract';
const photo = path.join(photos, smoke ? 'Elephants.jpg' : 'Elephants_5640x3172.jpg');
// The issue's targets: time to img at most this many times the browser's own
// opening and drawing, and peak memory above idle at most this many bytes a
// pixel of the photograph.
const TIME_TARGET = 6;
const MEMORY_TARGET = 32;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function fail(text) {
  console.error('web_make_bench: ' + text);
  process.exit(1);
}

// Times from the file input's change to the frame after the work is drawn:
// for the page, its file section done; for the browser alone, the picture
// drawn on a canvas of the page.
async function instrument(page) {
  await page.evaluateOnNewDocument(() => {
    window.__chosen = null;
    window.__shown = null;
    document.addEventListener('change', () => {
      window.__chosen = performance.now();
    }, true);
    new MutationObserver((changes) => {
      for (const c of changes) {
        if (c.target.matches && c.target.matches('section.file') &&
            !c.target.hasAttribute('aria-busy') && window.__chosen && !window.__shown) {
          requestAnimationFrame(() => {
            window.__shown = performance.now();
          });
        }
      }
    }).observe(document, {subtree: true, attributes: true, attributeFilter: ['aria-busy']});
  });
}

// The photograph in an input of the page's own, #bench-file, for scripts to
// read: the page's inputs let go of their files once taken.
async function photoInPage(page) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    input.hidden = true;
    document.body.append(input);
  });
  const input = await page.$('#bench-file');
  return input;
}

async function freshPage(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(600000);
  await page.setViewport({width: 1280, height: 900});
  await instrument(page);
  await page.goto('file://' + path.resolve(webDir, 'index.html'));
  await page.waitForSelector('html[data-ready="true"]');
  return {page, close: () => context.close()};
}

// The page makes the photograph into img; `scale` as its checkbox says.
async function makeInPage(browser, scale) {
  const {page, close} = await freshPage(browser);
  try {
    if (!scale) await page.click('#scale-wide');
    const input = await page.$('#picture-files');
    const {result, above} = await peakAbove(browser.process().pid, async () => {
      await input.uploadFile(photo);
      await page.waitForFunction(() => window.__shown !== null, {polling: 20});
      return page.evaluate(() => window.__shown - window.__chosen);
    });
    const status = await page.$eval('section.file .file-status', (p) => p.textContent);
    if (!/^img file made: \d+ bytes\.$/.test(status)) fail(`the page made no img file: ${status}`);
    return {ms: result, above, page, close};
  } catch (e) {
    await close();
    throw e;
  }
}

// The browser by itself: the file decoded and drawn on a canvas.
async function drawByBrowser(browser) {
  const {page, close} = await freshPage(browser);
  try {
    const input = await photoInPage(page);
    await page.evaluate(() => {
      document.getElementById('bench-file').addEventListener('change', async () => {
        const input = document.getElementById('bench-file');
        const bitmap = await createImageBitmap(input.files[0]);
        const canvas = document.createElement('canvas');
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
        canvas.style.width = '100%';
        canvas.getContext('2d').drawImage(bitmap, 0, 0);
        bitmap.close();
        document.body.prepend(canvas);
        requestAnimationFrame(() => {
          window.__shown = performance.now();
        });
      });
    });
    const {result, above} = await peakAbove(browser.process().pid, async () => {
      await input.uploadFile(photo);
      await page.waitForFunction(() => window.__shown !== null, {polling: 20});
      return page.evaluate(() => window.__shown - window.__chosen);
    });
    return {ms: result, above};
  } finally {
    await close();
  }
}

// The img made, as img_convert read it back and the page drew it, against
// the photograph as the browser draws it at that size: at most 256 colours,
// and near it.
async function check(made) {
  await (await photoInPage(made.page)).uploadFile(photo);
  const figures = await made.page.evaluate(async () => {
    const canvas = document.querySelector('section.file canvas');
    // The page's canvas is not drawn on: it is read through one of our own.
    const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
    copy.drawImage(canvas, 0, 0);
    const made = copy.getImageData(0, 0, canvas.width, canvas.height).data;
    const bitmap = await createImageBitmap(document.getElementById('bench-file').files[0], {
      resizeWidth: canvas.width, resizeHeight: canvas.height, resizeQuality: 'high',
      premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
    const own = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
    own.drawImage(bitmap, 0, 0);
    const picture = own.getImageData(0, 0, canvas.width, canvas.height).data;
    const colours = new Set();
    let error = 0;
    for (let i = 0; i < made.length; i += 4) {
      colours.add((made[i] << 16) | (made[i + 1] << 8) | made[i + 2]);
      for (let c = 0; c < 3; ++c) error += Math.abs(made[i + c] - picture[i + c]);
    }
    return {width: canvas.width, height: canvas.height, colours: colours.size,
            error: error / (made.length / 4 * 3)};
  });
  if (figures.colours > 256) fail(`the img drawn has ${figures.colours} colours`);
  // Mean absolute error a sample: 256 colours of a photograph keep it near.
  if (!(figures.error < 6)) fail(`the img drawn is ${figures.error.toFixed(1)} a sample off`);
  return figures;
}

(async () => {
  if (!fs.existsSync(photo)) {
    console.log(`not run: no ${photo} (Debian's mate-backgrounds)`);
    return;
  }
  const {launch} = require('../tests/web/chromium.js');
  const browser = await launch({skip() {}});
  if (!browser) {
    console.log('not run: no Chromium');
    return;
  }
  try {
    const size = await (async () => {
      const {page, close} = await freshPage(browser);
      try {
        await (await photoInPage(page)).uploadFile(photo);
        return await page.evaluate(async () => {
          const bitmap = await createImageBitmap(document.getElementById('bench-file').files[0]);
          return {width: bitmap.width, height: bitmap.height};
        });
      } finally {
        await close();
      }
    })();
    const pixels = size.width * size.height;
    console.log('### A photograph made into img in the page, against the browser drawing it');
    console.log(`${path.basename(photo)}: ${size.width} x ${size.height} ` +
                `(${(pixels / 1e6).toFixed(1)} Mpx), ${fs.statSync(photo).size} bytes; ` +
                `${runs} run${runs > 1 ? 's' : ''} each, taking turns, each in a fresh page; ` +
                'memory: the peak PSS of all the browser\'s processes above idle\n');

    const ways = [
      {name: 'the browser alone: createImageBitmap + drawImage', run: () => drawByBrowser(browser)},
      {name: 'the page, to img (scaled to 4096 wide, the default)', scale: true},
      {name: 'the page, to img (full size)', scale: false},
    ];
    for (const way of ways) {
      way.times = [];
      way.memory = [];
      if (way.scale === undefined) continue;
      // Checked before anything is timed.
      const made = await makeInPage(browser, way.scale);
      try {
        way.check = await check(made);
      } finally {
        await made.close();
      }
      way.run = async () => {
        const run = await makeInPage(browser, way.scale);
        await run.close();
        return run;
      };
    }
    for (let i = 0; i < runs; ++i) {
      for (const way of ways) {
        const {ms, above} = await way.run();
        way.times.push(ms);
        way.memory.push(above);
      }
    }
    const own = ways[0];
    console.log('| what | img made | time (ms) | x the browser alone | target | peak memory above idle | bytes a pixel | target |');
    console.log('| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |');
    for (const way of ways) {
      const time = median(way.times);
      const memory = Math.max(...way.memory);
      const ratio = time / median(own.times);
      const perPixel = memory / pixels;
      const made = way.check ? `${way.check.width} x ${way.check.height}, ${way.check.colours} ` +
                               `colours, ${way.check.error.toFixed(2)} off a sample` : '-';
      const mine = way !== own;
      console.log(`| ${way.name} | ${made} | ${time.toFixed(0)} | ${mine ? ratio.toFixed(1) : '1.0'} | ` +
                  `${mine ? `${TIME_TARGET}x ${ratio <= TIME_TARGET ? 'met' : 'NOT met'}` : '-'} | ` +
                  `${(memory / 1048576).toFixed(0)} MiB | ${perPixel.toFixed(1)} | ` +
                  `${mine ? `${MEMORY_TARGET} ${perPixel <= MEMORY_TARGET ? 'met' : 'NOT met'}` : '-'} |`);
    }
  } finally {
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
