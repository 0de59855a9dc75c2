// What the page's tests share: the page folder, headless Chromium, a static
// server, the native programs to compare against, an independent decoder,
// and img files made from their chunks.
'use strict';
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {pathToFileURL} = require('node:url');

const ROOT = path.resolve(__dirname, '..', '..');
const WEB_DIR = path.resolve(ROOT, process.env.IMG_WEB_DIR || 'build-wasm/web');
const NATIVE_BIN = path.resolve(ROOT, process.env.IMG_NATIVE_BIN || 'build');
const CHROMIUM = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-headless-shell',
                  '/usr/bin/chromium-browser'].find((p) => p && fs.existsSync(p));
const EXAMPLES = path.join(ROOT, 'examples');
// A download that has not come by then never will.
const DOWNLOAD_WAIT_MS = 60000;
// Chromium drops, without a word, a download begun when ten have begun in
// the last second or so: a test saving file after file must keep below that
// pace, as a person's clicks always do.
const DOWNLOAD_PACE_MS = 200;

// Background networking, component updates and sync would each reach out at
// start, and be refused.
const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                       '--disable-background-networking', '--disable-component-update',
                       '--disable-sync', '--disable-dev-shm-usage'];

function nativeProgram(name) {
  const exe = path.join(NATIVE_BIN, name);
  return fs.existsSync(exe) ? exe : fs.existsSync(exe + '.exe') ? exe + '.exe' : null;
}

// Why the page cannot be tested on this machine, or null when it can.
function skipReason() {
  if (!CHROMIUM) return 'no Chromium on this machine';
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch (e) {
    return 'puppeteer-core is not installed (npm ci)';
  }
  if (!puppeteer) return 'puppeteer-core did not load';
  return null;
}

// A page or native program missing is a broken build, not a reason to skip.
function assertBuilt() {
  for (const file of ['index.html', 'img.js', 'app.js', 'style.css', 'fflate.js']) {
    assert.ok(fs.existsSync(path.join(WEB_DIR, file)), `no ${file} in ${WEB_DIR}`);
  }
  for (const name of ['img_convert', 'pnm_to_img']) {
    assert.ok(nativeProgram(name), `no native ${name} in ${NATIVE_BIN}`);
  }
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

async function launch() {
  assertBuilt();
  const puppeteer = require('puppeteer-core');
  const profile = tempDir('img-web-profile-');
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    args: CHROMIUM_ARGS,
    protocolTimeout: 300000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

const MIME = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.wasm': 'application/wasm',
};

// A static host of the page folder on 127.0.0.1, on a port of its own.
function serve(dir = WEB_DIR) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': MIME[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(done);
        }),
      });
    });
  });
}

// The page in a fresh browser context, opened as a file or from `server`.
// `problems` gathers every request outside the page's own folder or origin,
// every script error and every console error; `check()` asserts there were
// none. `before` runs in the page before any of its scripts.
async function openPage(browser, {server = null, viewport = {width: 1000, height: 800},
                                  before = null, beforeArg = null} = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(120000);
  await page.setViewport(viewport);
  // Each test's page is one of many and would not have the focus: a page
  // without it opens no file picker from the keyboard.
  const pageSession = await page.createCDPSession();
  await pageSession.send('Emulation.setFocusEmulationEnabled', {enabled: true});
  const base = server ? server.url : pathToFileURL(WEB_DIR).href + '/';
  const problems = [];
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(base) && !url.startsWith('data:') && !url.startsWith('blob:')) {
      problems.push(`request outside the page: ${url}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('requestfailed', (request) => {
    problems.push(`failed request: ${request.url()} ${request.failure()?.errorText}`);
  });

  const downloadDir = tempDir('img-web-downloads-');
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName', downloadPath: downloadDir, eventsEnabled: true,
    browserContextId: context.id,
  });
  // Each download by the identifier the browser gives it as it begins: its
  // name, and once it is over its state and bytes.
  const begun = [];
  const byGuid = new Map();
  let lastAction = 0;
  const waiters = [];
  const wake = () => {
    for (const waiter of waiters.splice(0)) waiter();
  };
  session.on('Browser.downloadWillBegin', (event) => {
    const download = {guid: event.guid, name: event.suggestedFilename, state: null, bytes: null};
    byGuid.set(event.guid, download);
    begun.push(download);
    wake();
  });
  session.on('Browser.downloadProgress', (event) => {
    const download = byGuid.get(event.guid);
    if (!download || (event.state !== 'completed' && event.state !== 'canceled')) return;
    download.state = event.state;
    if (event.state === 'completed') {
      download.bytes = fs.readFileSync(path.join(downloadDir, event.guid));
    }
    wake();
  });

  // Every text the sign of work under way shows, however briefly.
  await page.evaluateOnNewDocument(() => {
    window.busySigns = [];
    new MutationObserver(() => {
      const busy = document.getElementById('busy');
      if (busy && !busy.hidden && busy.textContent !== window.busySigns.at(-1)) {
        window.busySigns.push(busy.textContent);
      }
    }).observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
  });
  if (before) await page.evaluateOnNewDocument(before, beforeArg);
  await page.goto(base + 'index.html', {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready="true"]');

  return {
    page,
    base,
    problems,
    // The downloads that `action` starts, each followed by its identifier
    // from when it begins to when it is complete.
    async downloads(action, count = 1) {
      const early = lastAction + DOWNLOAD_PACE_MS - Date.now();
      if (early > 0) await new Promise((resolve) => setTimeout(resolve, early));
      lastAction = Date.now();
      const from = begun.length;
      await action();
      const deadline = Date.now() + DOWNLOAD_WAIT_MS;
      const mine = () => begun.slice(from);
      while (mine().length < count || mine().some((download) => download.state === null)) {
        const left = deadline - Date.now();
        assert.ok(left > 0, `${count} downloads: ${mine().length} began, ` +
                            `${mine().filter((download) => download.state).length} ended`);
        await new Promise((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, Math.min(left, 1000));
        });
      }
      const got = mine();
      assert.equal(got.length, count, got.map((download) => download.name).join(', '));
      for (const download of got) assert.equal(download.state, 'completed', download.name);
      return got;
    },
    busySigns() {
      return page.evaluate(() => window.busySigns);
    },
    check() {
      assert.deepEqual(problems, [], 'the page made no outside request and had no error');
    },
    async close() {
      await session.detach().catch(() => {});
      await context.close();
      fs.rmSync(downloadDir, {recursive: true, force: true});
    },
  };
}

// Run in the page before its scripts: the first Worker converts, but its
// answers to conversions (not to the survey of a large file's pixels before one)
// are held back, so that the page waits on it for as long as a test needs
// (to cancel it, say), however fast the machine.
function holdFirstWorkersAnswers() {
  const Real = window.Worker;
  let first = true;
  window.Worker = class extends Real {
    constructor(...args) {
      super(...args);
      this.held = first ? new Set() : null;
      first = false;
    }
    postMessage(message, ...rest) {
      if (this.held && message && message.op !== 'survey') this.held.add(message.id);
      return super.postMessage(message, ...rest);
    }
    set onmessage(handler) {
      super.onmessage = (event) => {
        const {id, progress} = event.data;
        if (this.held && this.held.has(id) && progress === undefined) return;
        handler.call(this, event);
      };
    }
  };
}

// A button pressed where it is now, as a keyboard user presses it: a click at
// a point of the screen misses a button that the signs of work moved after
// its place was read (each job adds its line above the files a moment after
// it starts).
async function press(page, selector) {
  const button = await page.waitForSelector(selector);
  await button.evaluate((element) => element.click());
}

// Files chosen in a file picker of the page; waits until each is shown.
async function choose(page, inputId, files) {
  const before = await page.$$eval('section.file', (sections) => sections.length);
  const input = await page.$(`#${inputId}`);
  await input.uploadFile(...files);
  await page.waitForFunction(
      (count) => document.querySelectorAll('section.file').length === count &&
                 !document.querySelector('section.file[aria-busy]'),
      {}, before + files.length);
}

// What the page shows for each file: its status line, the report, and for
// each image its title, marks, notes and the pixels of its canvas (RGBA).
// The page draws an image as it comes near the view: each is scrolled to
// and read once drawn, or refused.
async function shown(page) {
  await page.evaluate(async () => {
    for (const figure of document.querySelectorAll('section.file figure.image')) {
      figure.scrollIntoView();
      const settled = () => !figure.querySelector('canvas') ||
                            figure.querySelector('canvas[data-drawn]');
      for (let i = 0; i < 500 && !settled(); ++i) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      const canvas = figure.querySelector('canvas');
      // The page hands its canvases their pixels and never draws on them:
      // they are read through a canvas of the test's own.
      let data = null;
      if (canvas) {
        const copy = document.createElement('canvas');
        copy.width = canvas.width;
        copy.height = canvas.height;
        const context = copy.getContext('2d');
        context.drawImage(canvas, 0, 0);
        data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      }
      figure.pixels = canvas ? {width: canvas.width, height: canvas.height, data} : null;
    }
    window.scrollTo(0, 0);
  });
  return page.$$eval('section.file', (sections) => sections.map((section) => {
    const toBase64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    };
    return {
      name: section.querySelector('.file-name span').textContent,
      status: section.querySelector('.file-status').textContent,
      report: section.querySelector('.report')?.textContent ?? null,
      notes: [...section.querySelectorAll('.notes li')].map((li) => li.textContent),
      saveImg: !!section.querySelector('button[aria-label$=".img"]'),
      images: [...section.querySelectorAll('figure.image')].map((figure) => {
        const canvas = figure.pixels;
        const image = {
          title: figure.querySelector('.image-title').textContent,
          marks: [...figure.querySelectorAll('.mark')].map((mark) => mark.textContent),
          notes: [...figure.querySelectorAll('.note')].map((note) => note.textContent),
          buttons: [...figure.querySelectorAll('button')].map((button) => button.textContent),
          missing: figure.querySelector('.missing')?.textContent ?? null,
          canvas: null,
        };
        if (canvas) {
          image.canvas = {width: canvas.width, height: canvas.height,
                          rgba: toBase64(new Uint8Array(canvas.data.buffer))};
        }
        return image;
      }),
    };
  })).then((files) => files.map((file) => ({
    ...file,
    images: file.images.map((image) => image.canvas
      ? {...image, canvas: {...image.canvas, rgba: Buffer.from(image.canvas.rgba, 'base64')}}
      : image),
  })));
}

// Waits until check() holds, as an event the browser sends late must come:
// fails, saying what, when it has not within ms.
async function eventually(check, what, ms = 10000) {
  for (const deadline = Date.now() + ms; !check();) {
    assert.ok(Date.now() < deadline, what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A native program run with `input` as its standard input.
function native(name, input, args = []) {
  const run = spawnSync(nativeProgram(name), args, {input, maxBuffer: 1 << 30});
  if (run.error) throw run.error;
  return {status: run.status, stdout: run.stdout, stderr: run.stderr.toString()};
}

// The images of img_convert's output, each with its own bytes: the header
// "P6\n<w> <h>\n255\n" and the whole rows that follow it.
function splitPpm(bytes) {
  const images = [];
  let at = 0;
  while (at < bytes.length) {
    const head = /^P6\n(\d+) (\d+)\n255\n/.exec(bytes.subarray(at, at + 32).toString('latin1'));
    assert.ok(head, `a PPM header at byte ${at}`);
    const width = Number(head[1]);
    const height = Number(head[2]);
    const start = at;
    at += head[0].length;
    const size = Math.min(width * height * 3, bytes.length - at);
    at += size;
    const rows = width > 0 ? Math.floor(size / (3 * width)) : height;
    images.push({width, height, rows, complete: rows === height,
                 rgb: bytes.subarray(at - size, at - size + rows * width * 3),
                 bytes: bytes.subarray(start, at)});
  }
  return images;
}

// The files of a zip, by name, as Python's zipfile reads them.
function unzip(bytes) {
  const script = 'import base64, io, json, sys, zipfile\n' +
                 'z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))\n' +
                 'print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))';
  const files = JSON.parse(run('python3', ['-c', script], bytes).toString());
  return new Map(Object.entries(files).map(([name, data]) => [name, Buffer.from(data, 'base64')]));
}

function run(command, args, input) {
  const result = spawnSync(command, args, {input, maxBuffer: 1 << 30});
  if (result.error) throw result.error;
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// ImageMagick, as its own package installs it: convert may be a stand-in of
// this machine's that changes what it reads.
function imageMagick() {
  for (const candidate of ['/usr/bin/magick', '/usr/bin/convert']) {
    if (fs.existsSync(candidate)) return candidate;
  }
  return 'convert';
}

// Width, height and RGBA samples of a picture, as ImageMagick decodes it.
function decode(bytes, format = 'png') {
  const size = run(imageMagick(), [`${format}:-`, '-format', '%w %h', 'info:-'], bytes).toString();
  const [width, height] = size.trim().split(' ').map(Number);
  const rgba = run(imageMagick(), [`${format}:-`, '-depth', '8', 'rgba:-'], bytes);
  return {width, height, rgba};
}

function encode(bytes, from, to, options = []) {
  return run(imageMagick(), [`${from}:-`, ...options, `${to}:-`], bytes);
}

// RGB samples with every pixel opaque, as a canvas holds them.
function rgbToRgba(rgb) {
  const rgba = Buffer.alloc(rgb.length / 3 * 4);
  for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
    rgba[j] = rgb[i];
    rgba[j + 1] = rgb[i + 1];
    rgba[j + 2] = rgb[i + 2];
    rgba[j + 3] = 255;
  }
  return rgba;
}

// An img file from its chunks, as tests/support/img.hpp writes them.
const img = {
  file: (...chunks) => Buffer.concat([Buffer.alloc(8), ...chunks.map((c) => Buffer.from(c))]),
  chunk: (tag, payload) => Buffer.concat([Buffer.from(tag + String(payload.length).padStart(8)),
                                          Buffer.from(payload)]),
  attributes: (cols, rows, cmaplen) => img.chunk('AT', [cols, rows, cmaplen]
      .map((n) => String(n).padStart(4, '0')).join('')),
  colormap: (rgb) => img.chunk('CM', Buffer.from(rgb)),
  pixels: (bytes) => img.chunk('PD', Buffer.from(bytes)),
  // cols * rows bytes that differ from row to row and column to column.
  pattern: (cols, rows) => Buffer.from(Array.from({length: cols * rows},
      (_, i) => (Math.floor(i / cols) * 31 + (i % cols) * 7) & 0xff)),
};

// Files written into a scratch folder, by name.
function writeFiles(files) {
  const dir = tempDir('img-web-files-');
  const paths = {};
  for (const [name, bytes] of Object.entries(files)) {
    paths[name] = path.join(dir, name);
    fs.writeFileSync(paths[name], bytes);
  }
  return {dir, paths, remove: () => fs.rmSync(dir, {recursive: true, force: true})};
}

module.exports = {
  ROOT, WEB_DIR, EXAMPLES, nativeProgram, skipReason, assertBuilt, launch, serve, openPage, choose, shown, native,
  eventually, splitPpm, decode, encode, unzip, rgbToRgba, img, writeFiles, tempDir,
  holdFirstWorkersAnswers, press,
};
