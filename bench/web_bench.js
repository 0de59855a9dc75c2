// The WebAssembly programs against the native ones, on the 4096 x 4096 gray
// and colormapped workloads: img.js's imgToPpm in Node against the native
// img_convert, and, in headless Chromium, the page from the file being
// chosen to its pixels on the canvas, taking turns with Chromium opening the
// same pixels as a BMP itself (createImageBitmap and drawImage on a canvas
// of its size), each in a fresh tab, in time and in the browser's peak
// memory above the tab open and idle; and the page's peak memory for a file
// of 10 KB whose header announces 9999 x 9999. Each output is checked
// before anything is timed. Prints the best, median and worst of the runs,
// and the load average while they ran (figures from a busy machine are
// slower and further apart, and it says so); never fails on timing.
//
//   node bench/web_bench.js WORK NATIVE_BIN WEB_DIR [--smoke]
//
// WORK holds the workloads bench/make_workloads.py made (NAME.img and the
// NAME.ppm it must give), NATIVE_BIN the native img_convert, WEB_DIR the page.
'use strict';
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {timingHooks} = require('./web_timing.js');

const [work, nativeBin, webDir, smokeFlag] = process.argv.slice(2);
if (!work || !nativeBin || !webDir) {
  console.error('usage: node bench/web_bench.js WORK NATIVE_BIN WEB_DIR [--smoke]');
  process.exit(2);
}
const smoke = smokeFlag === '--smoke';
const runs = smoke ? 1 : 7;
// Fresh tabs of the page against the BMP's, taking turns.
const pageRuns = smoke ? 1 : 5;
const workloads = ['gray', 'colormap'].filter((w) => fs.existsSync(path.join(work, w + '.img')));
const api = require(path.resolve(webDir, 'img.js'));
const nativeConvert = path.resolve(nativeBin, 'img_convert');

const os = require('node:os');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => value.toFixed(1).padStart(8);

// The best, median and worst of some figures, formatted.
const spread = (values, format) => {
  const sorted = [...values].sort((a, b) => a - b);
  return [sorted[0], median(sorted), sorted[sorted.length - 1]].map(format).join(' / ');
};

// The 1-minute load averages seen while timing: with more runnable work than
// cores, the runs shared them.
function describeLoad(seen) {
  const cores = os.cpus().length;
  const busy = Math.max(...seen) > cores;
  return `load average ${Math.min(...seen).toFixed(2)} to ${Math.max(...seen).toFixed(2)} on ` +
         `${cores} cores while timing: ` +
         (busy ? 'BUSY, other work shared the cores: these figures are not a quiet machine\'s'
               : 'quiet');
}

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
  console.log('### WebAssembly in Node against the native program: wall time in ms, best / median / ' +
              'worst');
  console.log(`runs: 1 warm-up, ${runs} timed each, taking turns; the ratio and its target are of ` +
              'the medians\n');
  console.log('| workload | native (pipe) | native (new file in memory) | imgToPpm in Node | ratio to pipe | target |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: |');
  const figures = {};
  const seen = [];
  for (const name of workloads) {
    const file = path.join(work, name + '.img');
    const bytes = new Uint8Array(fs.readFileSync(file));
    const expected = fs.readFileSync(path.join(work, name + '.ppm'));
    const check = await api.imgToPpm(bytes);
    if (check.status !== 0 || !Buffer.from(check.stdout).equals(expected))
      fail(`imgToPpm gives the wrong PPM for ${name}`);
    timeNative(file);
    const native = [], inMemory = [], wasm = [];
    seen.push(os.loadavg()[0]);
    for (let i = 0; i < runs; ++i) {
      native.push(timeNative(file));
      inMemory.push(timeNativeIntoMemory(file));
      wasm.push(await timeWasm(bytes));
    }
    seen.push(os.loadavg()[0]);
    const ratio = median(wasm) / median(native);
    figures[name] = median(native);
    const f = (v) => v.toFixed(1);
    console.log(`| ${name} | ${spread(native, f)} | ${spread(inMemory, f)} | ${spread(wasm, f)} | ` +
                `${ratio.toFixed(2)}x | ` +
                `2x ${ratio <= 2 ? 'met' : 'NOT met'} |`);
  }
  console.log(`\n${describeLoad(seen)}`);
  return figures;
}

// The pixels of a PPM as a 24-bit BMP, rows bottom first, each padded to
// four bytes, as the browser opens it itself.
function bmpOf(ppm) {
  const [{width, height, rgb}] = api.readPpm(new Uint8Array(ppm));
  const stride = Math.ceil(width * 3 / 4) * 4;
  const bmp = Buffer.alloc(54 + stride * height);
  bmp.write('BM', 0, 'latin1');
  bmp.writeUInt32LE(bmp.length, 2);
  bmp.writeUInt32LE(54, 10);
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(width, 18);
  bmp.writeInt32LE(height, 22);
  bmp.writeUInt16LE(1, 26);
  bmp.writeUInt16LE(24, 28);
  bmp.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; ++y) {
    const row = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      const from = 3 * (y * width + x);
      bmp[row + 3 * x] = rgb[from + 2];
      bmp[row + 3 * x + 1] = rgb[from + 1];
      bmp[row + 3 * x + 2] = rgb[from];
    }
  }
  return {bmp, width, height};
}

// The BMP's tab: a file input and nothing else.
const BMP_PAGE = '<!doctype html><meta charset="utf-8"><title>BMP</title>' +
                 '<input type="file" id="bmp">';

async function pageTable(native) {
  const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-headless-shell'].find(fs.existsSync);
  if (!chromium) {
    console.log('\n(no Chromium: the page is not timed)');
    return;
  }
  const {launch} = require('../tests/web/chromium.js');
  const memory = require('../tests/web/memory.js');
  const browser = await launch({skip() {}});
  const scratch = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'img-web-bench-'));
  try {
    const bmpPage = path.join(scratch, 'bmp.html');
    fs.writeFileSync(bmpPage, BMP_PAGE);
    const pid = browser.process().pid;
    // One file chosen in a fresh tab, to its pixels drawn: the time, and the
    // browser's peak above what it held with the tab open and idle, where
    // /proc shows it. `check` looks at the tab before it closes.
    const timeInFreshTab = async (url, inputSelector, file, check = async () => {}) => {
      const tab = await browser.newPage();
      try {
        await tab.setViewport({width: 1280, height: 900});
        await tab.evaluateOnNewDocument(timingHooks);
        tab.on('console', (message) => {
          if (message.type() === 'error') fail(message.text());
        });
        await tab.goto(url);
        const input = await tab.waitForSelector(inputSelector);
        if (url.endsWith('index.html')) await tab.waitForSelector('html[data-ready="true"]');
        const wait = async () => {
          await input.uploadFile(file);
          await tab.waitForFunction(() => window.__shown != null && window.__chosen != null,
                                    {timeout: 120000, polling: 50});
        };
        const {above} = memory.measurable ? await memory.peakAbove(pid, wait)
                                          : (await wait(), {above: NaN});
        const took = await tab.evaluate(() => window.__shown - window.__chosen);
        await check(tab);
        return {took, above};
      } finally {
        await tab.close();
      }
    };
    const mib = (bytes) => (bytes / 1048576).toFixed(0);
    const columns = (values, format) => spread(values, format).replaceAll(' / ', ' | ');
    const met = (value, target) => `${value <= target ? 'met' : 'NOT met'} (${target}x)`;
    console.log('\n### The page in headless Chromium: from the file chosen to its pixels on the canvas');
    console.log(`runs: 1 warm-up, ${pageRuns} timed, the page and the BMP taking turns, each in a ` +
                'fresh tab; each ratio is of a run of the page to the BMP\'s run beside it; the ' +
                'native figure is the pipeline above; memory is the peak of all the browser\'s ' +
                'processes above the tab open and idle\n');
    const notes = [];
    console.log('| workload | figure | best | median | worst | target |');
    console.log('| --- | --- | ---: | ---: | ---: | --- |');
    for (const name of workloads) {
      const file = path.join(work, name + '.img');
      const expected = fs.readFileSync(path.join(work, name + '.ppm'));
      const {bmp, width, height} = bmpOf(expected);
      const bmpFile = path.join(scratch, name + '.bmp');
      fs.writeFileSync(bmpFile, bmp);
      const rgb = api.readPpm(new Uint8Array(expected))[0].rgb;
      // The pixels drawn must be the program's: a row near the middle.
      const checkDrawn = async (tab) => {
        const y = height >> 1;
        const row = await tab.evaluate((w, h, y) => {
          const canvas = document.querySelector('section.file canvas[data-drawn]');
          if (!canvas || canvas.width !== w || canvas.height !== h) return null;
          // The page's canvas is not drawn on: it is read through one of our own.
          const copy = document.createElement('canvas');
          copy.width = w;
          copy.height = 1;
          const context = copy.getContext('2d');
          context.drawImage(canvas, 0, y, w, 1, 0, 0, w, 1);
          return [...context.getImageData(0, 0, w, 1).data];
        }, width, height, y);
        if (!row) fail(`the page drew no ${width} x ${height} canvas for ${name}`);
        for (let x = 0; x < width; ++x) {
          for (let k = 0; k < 3; ++k) {
            if (row[4 * x + k] !== rgb[3 * (y * width + x) + k])
              fail(`the page drew other pixels than img_convert's for ${name} at ${x}, ${y}`);
          }
        }
      };
      const img = {times: [], peaks: []};
      const browserOwn = {times: [], peaks: []};
      const seen = [];
      for (let i = 0; i <= pageRuns; ++i) {
        seen.push(os.loadavg()[0]);
        const mine = await timeInFreshTab('file://' + path.resolve(webDir, 'index.html'),
                                          '#img-files', file, i === 0 ? checkDrawn : undefined);
        const theirs = await timeInFreshTab('file://' + bmpPage, '#bmp', bmpFile);
        if (i === 0) continue;
        img.times.push(mine.took);
        img.peaks.push(mine.above);
        browserOwn.times.push(theirs.took);
        browserOwn.peaks.push(theirs.above);
      }
      seen.push(os.loadavg()[0]);
      const timeRatios = img.times.map((t, i) => t / browserOwn.times[i]);
      const memoryRatios = img.peaks.map((p, i) => p / browserOwn.peaks[i]);
      const worst = (values) => Math.max(...values);
      const ratio = median(img.times) / native[name];
      const x = (v) => `${v.toFixed(2)}x`;
      const row = (figure, values, format, target = '') =>
        console.log(`| ${name} | ${figure} | ${columns(values, format)} | ${target} |`);
      row('page: file to pixels, ms', img.times, (v) => v.toFixed(0),
          `median ${met(ratio, 5)} of native's ${native[name].toFixed(0)} ms`);
      row('BMP by the browser, ms', browserOwn.times, (v) => v.toFixed(0));
      row('page / BMP, time', timeRatios, x, `every run ${met(worst(timeRatios), 1.25)}`);
      row('page, MiB', img.peaks, mib);
      row('BMP, MiB', browserOwn.peaks, mib);
      row('page / BMP, memory', memoryRatios, x, `every run ${met(worst(memoryRatios), 1.25)}`);
      notes.push(`${name}: ${describeLoad(seen)}`);
    }

    // A file of 10 KB whose header announces 9999 x 9999 and holds a row:
    // the page holds what it has.
    const announced = path.join(scratch, 'announced.img');
    const row = Buffer.alloc(9999 * 3);
    for (let x = 0; x < 9999; ++x) row.fill((x * 7) & 0xff, 3 * x, 3 * x + 3);
    const attributes = Buffer.from('AT' + '12'.padStart(8) + '999999990000');
    const gray = Buffer.alloc(9999);
    for (let x = 0; x < 9999; ++x) gray[x] = (x * 7) & 0xff;
    fs.writeFileSync(announced, Buffer.concat([Buffer.from('IMGFILE1'), attributes,
                                               Buffer.from('PD' + String(9999 * 9999).padStart(8)),
                                               gray]));
    const peaks = [];
    const seen = [];
    for (let i = 0; i < pageRuns; ++i) {
      seen.push(os.loadavg()[0]);
      peaks.push((await timeInFreshTab('file://' + path.resolve(webDir, 'index.html'), '#img-files',
                                       announced)).above);
    }
    seen.push(os.loadavg()[0]);
    const worstMib = Math.max(...peaks) / 1048576;
    console.log(`| announcing 9999 x 9999, 10 KB | page, MiB | ${columns(peaks, mib)} | ` +
                `every run ${worstMib <= 100 ? 'met' : 'NOT met'} (100 MiB) |`);
    notes.push(`announcing 9999 x 9999: ${describeLoad(seen)}`);
    console.log('\n' + notes.join('\n'));
  } finally {
    await browser.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  }
}

(async () => {
  if (workloads.length === 0) fail('no gray or colormap workload in ' + work);
  const native = await nodeTable();
  await pageTable(native);
})().catch((e) => fail(e.stack || String(e)));
