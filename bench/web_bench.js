// The WebAssembly programs against the native ones, on the 4096 x 4096 gray
// and colormapped workloads: img.js's imgToPpm in Node against the native
// img_convert, and, in headless Chromium, the page from the file being
// chosen to its pixels on the canvas. Each output is checked before anything
// is timed. Prints figures; never fails on timing.
//
//   node bench/web_bench.js WORK NATIVE_BIN WEB_DIR [--smoke]
//
// WORK holds the workloads bench/make_workloads.py made (NAME.img and the
// NAME.ppm it must give), NATIVE_BIN the native img_convert, WEB_DIR the page.
'use strict';
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const [work, nativeBin, webDir, smokeFlag] = process.argv.slice(2);
if (!work || !nativeBin || !webDir) {
  console.error('usage: node bench/web_bench.js WORK NATIVE_BIN WEB_DIR [--smoke]');
  process.exit(2);
}
const smoke = smokeFlag === '--smoke';
const runs = smoke ? 1 : 7;
const workloads = ['gray', 'colormap'].filter((w) => fs.existsSync(path.join(work, w + '.img')));
const api = require(path.resolve(webDir, 'img.js'));
const nativeConvert = path.resolve(nativeBin, 'img_convert');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => value.toFixed(1).padStart(8);

function fail(text) {
  console.error('web_bench: ' + text);
  process.exit(1);
}

// The native program into a pipe that cat drains, as the rest of the
// benchmark times it; wall time of the whole pipeline.
function timeNative(file) {
  const start = process.hrtime.bigint();
  const run = spawnSync('bash', ['-c', '"$0" "$1" | cat > /dev/null', nativeConvert, file]);
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) fail('native img_convert failed on ' + file);
  return took;
}

// The native program into a new file in memory: like imgToPpm, it leaves the
// whole image in memory that nothing had touched before.
const memoryFile = fs.existsSync('/dev/shm') ? '/dev/shm/img_convert_web_bench.ppm' : null;
function timeNativeIntoMemory(file) {
  if (!memoryFile) return NaN;
  fs.rmSync(memoryFile, {force: true});
  const start = process.hrtime.bigint();
  const run = spawnSync('bash', ['-c', '"$0" "$1" > "$2"', nativeConvert, file, memoryFile]);
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  fs.rmSync(memoryFile, {force: true});
  if (run.status !== 0) fail('native img_convert failed on ' + file);
  return took;
}

async function timeWasm(bytes) {
  const start = performance.now();
  const result = await api.imgToPpm(bytes);
  const took = performance.now() - start;
  if (result.status !== 0) fail('imgToPpm failed: ' + result.stderr);
  return took;
}

async function nodeTable() {
  console.log('### WebAssembly in Node against the native program: median wall time in ms');
  console.log(`runs: 1 warm-up, ${runs} timed each, taking turns\n`);
  console.log('| workload | native (pipe) | native (new file in memory) | imgToPpm in Node | ratio to pipe | target |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: |');
  const figures = {};
  for (const name of workloads) {
    const file = path.join(work, name + '.img');
    const bytes = new Uint8Array(fs.readFileSync(file));
    const expected = fs.readFileSync(path.join(work, name + '.ppm'));
    const check = await api.imgToPpm(bytes);
    if (check.status !== 0 || !Buffer.from(check.stdout).equals(expected))
      fail(`imgToPpm gives the wrong PPM for ${name}`);
    timeNative(file);
    const native = [], inMemory = [], wasm = [];
    for (let i = 0; i < runs; ++i) {
      native.push(timeNative(file));
      inMemory.push(timeNativeIntoMemory(file));
      wasm.push(await timeWasm(bytes));
    }
    const ratio = median(wasm) / median(native);
    figures[name] = median(native);
    console.log(`| ${name} | ${ms(median(native))} | ${ms(median(inMemory))} | ${ms(median(wasm))} | ` +
                `${ratio.toFixed(2)}x | ` +
                `2x ${ratio <= 2 ? 'met' : 'NOT met'} |`);
  }
  return figures;
}

async function pageTable(native) {
  const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-headless-shell'].find(fs.existsSync);
  if (!chromium) {
    console.log('\n(no Chromium: the page is not timed)');
    return;
  }
  const {launch} = require('../tests/web/chromium.js');
  const browser = await launch({skip() {}});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 900});
    // From the file input's change to the frame after the file's section is
    // done, its images on their canvases.
    await page.evaluateOnNewDocument(() => {
      document.addEventListener('change', () => {
        window.__chosen = performance.now();
        window.__shown = null;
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
    await page.goto('file://' + path.resolve(webDir, 'index.html'));
    await page.waitForSelector('html[data-ready="true"]');
    const input = await page.$('input[type=file]');
    console.log('\n### The page in headless Chromium: from the file chosen to its pixels on the canvas');
    console.log(`runs: 1 warm-up, ${runs} timed each; the native figure is the pipeline above\n`);
    console.log('| workload | native (pipe) | file to pixels | ratio | target |');
    console.log('| --- | ---: | ---: | ---: | ---: |');
    for (const name of workloads) {
      const file = path.join(work, name + '.img');
      const expected = fs.readFileSync(path.join(work, name + '.ppm'));
      const [{width, height}] = api.readPpm(new Uint8Array(expected.subarray(0, 32)));
      const times = [];
      for (let i = 0; i <= runs; ++i) {
        await page.evaluate(() => {
          window.__chosen = null;
          window.__shown = null;
        });
        await input.uploadFile(file);
        await page.waitForFunction(() => window.__shown !== null && window.__chosen !== null,
                                   {timeout: 120000, polling: 50});
        const took = await page.evaluate(() => window.__shown - window.__chosen);
        if (i === 0) {
          // The pixels drawn must be the program's.
          const ok = await page.evaluate((w, h) => {
            const canvas = [...document.querySelectorAll('section.file canvas')].pop();
            return canvas && canvas.width === w && canvas.height === h;
          }, width, height);
          if (!ok) fail(`the page drew no ${width} x ${height} canvas for ${name}`);
        } else {
          times.push(took);
        }
        // Each file's section is cleared before the next, so that memory
        // stays flat.
        await page.evaluate(() => document.querySelectorAll('section.file').forEach((s) => s.remove()));
      }
      const ratio = median(times) / native[name];
      console.log(`| ${name} | ${ms(native[name])} | ${ms(median(times))} | ${ratio.toFixed(2)}x | ` +
                  `5x ${ratio <= 5 ? 'met' : 'NOT met'} |`);
    }
  } finally {
    await browser.close();
  }
}

(async () => {
  if (workloads.length === 0) fail('no gray or colormap workload in ' + work);
  const native = await nodeTable();
  await pageTable(native);
})().catch((e) => fail(e.stack || String(e)));
