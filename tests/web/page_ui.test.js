// The page beyond the conversions: the keyboard alone, a phone's width,
// zoom, dropping files, many images, the largest image, a browser that
// refuses a Worker or a canvas, a Worker that stops in the middle of a job,
// Cancel, and the memory files announcing the largest image take.
'use strict';
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');
const web = require('./browser.js');
const memory = require('./memory.js');

const {img} = web;
const skip = web.skipReason();
const RINGS = path.join(web.EXAMPLES, 'rings.img');
const TWO = path.join(web.EXAMPLES, 'two_images.img');

async function pressTabUntil(page, matches, {back = false, limit = 30} = {}) {
  for (let i = 0; i < limit; ++i) {
    if (back) await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    if (back) await page.keyboard.up('Shift');
    if (await page.evaluate(matches)) return;
  }
  assert.fail(`Tab never reached ${matches}`);
}

// The outline of the focused element, or of the label that stands for a
// hidden file input.
function focusOutline(page) {
  return page.evaluate(() => {
    let shown = document.activeElement;
    if (shown.type === 'file') shown = document.querySelector(`label[for="${shown.id}"]`);
    const style = getComputedStyle(shown);
    return {style: style.outlineStyle, width: parseFloat(style.outlineWidth)};
  });
}

// The figures of rings.img as a session shows them: its one canvas holds the
// native pixels.
async function assertRings(session) {
  const [file] = await web.shown(session.page);
  const [image] = web.splitPpm(web.native('img_convert', fs.readFileSync(RINGS)).stdout);
  assert.ok(file.images[0].canvas.rgba.equals(web.rgbToRgba(image.rgb)));
}

describe('the page to use', {skip: skip ?? false}, () => {
  let browser;
  let server;
  let files;

  before(async () => {
    browser = await web.launch();
    server = await web.serve();
    const many = [img.attributes(1, 1, 0)];
    for (let i = 0; i < 100; ++i) many.push(img.pixels([i]));
    // Images of 2 x 600, each of one gray level, its place: about a screen
    // each at 1:1.
    const tall = [img.attributes(2, 600, 0)];
    for (let i = 0; i < 60; ++i) tall.push(img.pixels(Buffer.alloc(2 * 600, i)));
    files = web.writeFiles({
      'many.img': img.file(...many),
      'tall_many.img': img.file(...tall),
      // Wider, and taller, than a window of 1000 x 800 holds.
      'wide.img': img.file(img.attributes(2000, 10, 0), img.pixels(img.pattern(2000, 10))),
      'tall.img': img.file(img.attributes(10, 2000, 0), img.pixels(img.pattern(10, 2000))),
      // Some tenths of a second to convert.
      'slow.img': img.file(img.attributes(3000, 3000, 0), img.pixels(img.pattern(3000, 3000))),
      'small.ppm': Buffer.from('P3\n2 1\n255\n10 20 30 40 50 60\n'),
    });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    files?.remove();
  });

  test('the keyboard alone opens a file and saves an image, with focus in sight', async () => {
    const session = await web.openPage(browser, {server});
    try {
      const {page} = session;
      await pressTabUntil(page, () => document.activeElement.id === 'img-files');
      const outline = await focusOutline(page);
      assert.notEqual(outline.style, 'none');
      assert.ok(outline.width >= 2, `a ${outline.width}px outline`);
      // Interception on before the key, or the picker may open unseen.
      await page._client().send('Page.setInterceptFileChooserDialog', {enabled: true});
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.keyboard.press('Enter')]);
      assert.ok(chooser.isMultiple());
      await chooser.accept([RINGS]);
      await page.waitForSelector('section.file:not([aria-busy]) canvas');
      await assertRings(session);

      await pressTabUntil(page, () => document.activeElement.getAttribute('aria-label') === 'Save rings.png');
      assert.notEqual((await focusOutline(page)).style, 'none');
      const [png] = await session.downloads(() => page.keyboard.press('Enter'));
      assert.equal(png.name, 'rings.png');
      assert.equal(web.decode(png.bytes).width, 320);

      // The zoom is a group of radio buttons: arrows move through it.
      await pressTabUntil(page, () => document.activeElement.name === 'zoom', {back: true});
      await page.keyboard.press('ArrowRight');
      assert.equal(await page.$eval('input[name="zoom"]:checked', (radio) => radio.value), '1');
      assert.equal(await page.$eval('canvas', (canvas) => canvas.style.width), '320px');
      session.check();
    } finally {
      await session.close();
    }
  });

  test('at a phone width of 375 pixels nothing is wider than the screen', async () => {
    const session = await web.openPage(browser, {server, viewport: {width: 375, height: 740,
                                                                    deviceScaleFactor: 2,
                                                                    isMobile: true, hasTouch: true}});
    try {
      const {page} = session;
      await web.choose(page, 'img-files', [RINGS, TWO]);
      await web.choose(page, 'picture-files', [files.paths['small.ppm']]);
      for (const zoom of ['fit', '1', '4']) {
        await page.click(`input[name="zoom"][value="${zoom}"]`);
        const widest = await page.evaluate(() => {
          const right = Math.max(...[...document.querySelectorAll('body *')]
              .filter((node) => node.getClientRects().length > 0 && !node.closest('.frame'))
              .map((node) => node.getBoundingClientRect().right));
          return {page: document.documentElement.scrollWidth, right};
        });
        assert.ok(widest.page <= 375 && widest.right <= 375, `zoom ${zoom}: ${JSON.stringify(widest)}`);
      }
      // The image's own pixels are kept whatever its size on screen; 4 x on a
      // screen of two pixels a point is 2 points a pixel, and scrolls in its
      // frame.
      const ringsCanvas = await page.$eval('canvas', (canvas) => ({
        width: canvas.width, css: canvas.getBoundingClientRect().width,
        frame: canvas.parentElement.getBoundingClientRect().width,
        scrolls: canvas.parentElement.getAttribute('tabindex'),
      }));
      assert.deepEqual(ringsCanvas.width, 320);
      assert.equal(ringsCanvas.css, 640);
      assert.ok(ringsCanvas.frame <= 375);
      assert.equal(ringsCanvas.scrolls, '0', 'a frame that scrolls takes the keyboard');
      session.check();
    } finally {
      await session.close();
    }
  });

  // In a window of 1000 x 800 (a figure some 930 pixels wide, and 640, 80%
  // of the window's height, to fit an image into), each canvas's size on
  // screen and whether its pixels are drawn as sharp squares, for each zoom.
  const ZOOMS = [
    {zoom: 'fit', want: (room) => [[320, 200, 'auto'], [4, 2, 'auto'], [4, 2, 'auto'],
                                   [room, room / 200, 'auto'], [3.2, 640, 'auto']]},
    {zoom: '1', want: () => [[320, 200, 'auto'], [4, 2, 'auto'], [4, 2, 'auto'],
                             [2000, 10, 'auto'], [10, 2000, 'auto']]},
    {zoom: '2', want: () => [[640, 400, 'pixelated'], [8, 4, 'pixelated'], [8, 4, 'pixelated'],
                             [4000, 20, 'pixelated'], [20, 4000, 'pixelated']]},
  ];
  test('zoom: fit shrinks what the window cannot hold and leaves the rest at 1:1; 1:1; 2×',
       async (t) => {
    const session = await web.openPage(browser, {viewport: {width: 1000, height: 800}});
    try {
      const {page} = session;
      await web.choose(page, 'img-files', [RINGS, TWO, files.paths['wide.img'], files.paths['tall.img']]);
      const sizes = () => page.$$eval('canvas', (canvases) => canvases.map((canvas) => {
        const box = canvas.getBoundingClientRect();
        return {size: [canvas.width, canvas.height], css: [box.width, box.height],
                room: canvas.closest('figure').getBoundingClientRect().width,
                rendering: getComputedStyle(canvas).imageRendering};
      }));
      assert.deepEqual((await sizes()).map((c) => c.size),
                       [[320, 200], [4, 2], [4, 2], [2000, 10], [10, 2000]]);
      for (const c of ZOOMS) {
        await t.test(c.zoom, async () => {
          await page.click(`input[name="zoom"][value="${c.zoom}"]`);
          const shown = await sizes();
          const want = c.want(shown[3].room);
          for (const [i, canvas] of shown.entries()) {
            const [width, height, rendering] = want[i];
            const what = `${canvas.size.join(' × ')}: ${canvas.css.join(' × ')}, ${canvas.rendering}`;
            assert.ok(Math.abs(canvas.css[0] - width) <= 1 && Math.abs(canvas.css[1] - height) <= 1,
                      `${what}, not ${width} × ${height}`);
            assert.equal(canvas.rendering, rendering, what);
          }
        });
      }
      session.check();
    } finally {
      await session.close();
    }
  });

  test('files dropped on the page go each its own way', async () => {
    const session = await web.openPage(browser, {server});
    try {
      const {page} = session;
      const dropped = [['rings.img', fs.readFileSync(RINGS)], ['small.ppm', fs.readFileSync(files.paths['small.ppm'])]];
      await page.evaluate((list) => {
        const transfer = new DataTransfer();
        for (const [name, base64] of list) {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          transfer.items.add(new File([bytes], name));
        }
        for (const type of ['dragenter', 'dragover', 'drop']) {
          document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                           cancelable: true}));
        }
      }, dropped.map(([name, bytes]) => [name, bytes.toString('base64')]));
      await page.waitForFunction(() => document.querySelectorAll('section.file').length === 2 &&
                                       !document.querySelector('section.file[aria-busy]'));
      const kinds = await page.$$eval('section.file', (sections) => sections.map((section) =>
          [section.querySelector('.file-name span').textContent, section.querySelector('.kind').textContent]));
      assert.deepEqual(kinds, [['rings.img', 'img file'], ['small.ppm', 'to img']]);
      assert.equal(await page.$eval('#drop-sign', (sign) => sign.hidden), true);
      await assertRings(session);
      session.check();
    } finally {
      await session.close();
    }
  });

  test('a file of many images draws them a batch at a time, and saves them all', async () => {
    const session = await web.openPage(browser, {server});
    try {
      const {page} = session;
      await web.choose(page, 'img-files', [files.paths['many.img']]);
      const count = () => page.$$eval('figure.image', (figures) => figures.length);
      const more = () => page.$eval('button.more', (button) => button.textContent).catch(() => null);
      assert.equal(await page.$eval('.file-status', (status) => status.textContent), '100 images.');
      assert.deepEqual([await count(), await more()], [48, 'Show 48 more images (52 not shown)']);
      await page.click('button.more');
      assert.deepEqual([await count(), await more()], [96, 'Show 4 more images (4 not shown)']);
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
                   'Save many-49.png', 'the keyboard goes on from the first image shown');
      await page.click('button.more');
      assert.deepEqual([await count(), await more()], [100, null]);
      const [zip] = await session.downloads(() => page.click('#save-all'));
      const names = [...web.unzip(zip.bytes).keys()];
      assert.equal(names.length, 200);
      assert.ok(names.includes('many-100.png') && names.includes('many-100.ppm'));
      session.check();
    } finally {
      await session.close();
    }
  });

  test('images are drawn as they come near the view, and let go as they leave it', async () => {
    const session = await web.openPage(browser, {server});
    try {
      const {page} = session;
      await web.choose(page, 'img-files', [files.paths['tall_many.img']]);
      // The figures with pixels on their canvases, and the value of each one's pixel.
      const drawn = () => page.$$eval('figure.image', (figures) => figures.flatMap((figure, i) => {
        const canvas = figure.querySelector('canvas[data-drawn]');
        if (!canvas) return [];
        // Read through a canvas of the test's own: the page's are not drawn on.
        const copy = document.createElement('canvas').getContext('2d');
        copy.drawImage(canvas, 0, 0);
        return [[i, copy.getImageData(0, 0, 1, 1).data[0]]];
      }));
      const settle = () => page.evaluate(() => new Promise((resolve) =>
        requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await settle();
      const top = await drawn();
      assert.equal(await page.$$eval('figure.image canvas', (c) => c.length), 48);
      assert.ok(top.length >= 1 && top.length <= 6 && top.every(([i, v]) => i < 6 && v === i),
                JSON.stringify(top));
      await page.$$eval('figure.image', (figures) => figures[39].scrollIntoView());
      await page.waitForFunction(() => document.querySelectorAll('figure.image')[39]
        .querySelector('canvas[data-drawn]'));
      await settle();
      const later = await drawn();
      assert.ok(later.some(([i, v]) => i === 39 && v === 39), JSON.stringify(later));
      assert.ok(later.length <= 6 && later.every(([i, v]) => i > 32 && v === i),
                `the first ones let go: ${JSON.stringify(later)}`);
      // Back near the view, one let go is read again from the file and drawn.
      await page.$$eval('figure.image', (figures) => figures[1].scrollIntoView());
      await page.waitForFunction(() => document.querySelectorAll('figure.image')[1]
        .querySelector('canvas[data-drawn]'));
      assert.ok((await drawn()).some(([i, v]) => i === 1 && v === 1), 'drawn again, its own pixel');
      // An image let go still saves, drawn for the while.
      const [png] = await session.downloads(() => page.click('button[aria-label="Save tall_many-1.png"]'));
      const saved = web.decode(png.bytes);
      assert.deepEqual([saved.width, saved.height], [2, 600]);
      assert.ok(saved.rgba.equals(Buffer.alloc(2 * 600 * 4, Buffer.from([0, 0, 0, 255]))));
      session.check();
    } finally {
      await session.close();
    }
  });

  // What a file's headers announce against the page's memory budget: a file
  // whose pixels would take more is opened only when asked, one cut short
  // is counted by the bytes it has.
  const side = 9999;
  const BUDGET = [
    {name: 'big.img', asks: true,
     bytes: () => img.file(img.attributes(side, side, 0), img.pixels(img.pattern(side, side))),
     rows: side},
    {name: 'cut.img', asks: false,
     bytes: () => Buffer.concat([img.file(img.attributes(side, side, 0)),
                                 Buffer.from('PD' + String(side * side).padStart(8)),
                                 img.pattern(side, 3)]),
     rows: 3},
  ];
  for (const c of BUDGET) {
    test(`an image of 9999 x 9999 pixels, ${c.rows} rows present, ` +
         `${c.asks ? 'asks before it opens' : 'opens at once'}`, async () => {
      const big = web.writeFiles({[c.name]: c.bytes()});
      const session = await web.openPage(browser);
      try {
        const {page} = session;
        await web.choose(page, 'img-files', [big.paths[c.name]]);
        if (c.asks) {
          const asked = await page.$eval('.file-status', (status) => status.textContent);
          assert.match(asked, new RegExp(`^${c.name} announces images that would take about ` +
                                         '\\d+ MiB here, more than the 1024 MiB this page takes ' +
                                         'without asking: the browser may run out of memory and ' +
                                         'end the page\\.$'));
          assert.equal(await page.$('canvas'), null, 'nothing converted before the answer');
          assert.equal(await page.evaluate(() => document.getElementById('announce').textContent),
                       asked);
          await page.click(`button[aria-label="Open ${c.name} anyway"]`);
          await page.waitForFunction(() => !document.querySelector('section.file[aria-busy]'));
          // Work of some seconds shows that it is under way.
          assert.ok((await session.busySigns()).includes(`Converting ${c.name}…`),
                    JSON.stringify(await session.busySigns()));
        }
        assert.equal(await page.$('button[aria-label$=" anyway"]'), null);
        await page.waitForSelector('canvas[data-drawn]');
        // Samples spread over the image, the corners among them.
        const points = [[0, 0], [side - 1, 0], [0, side - 1], [side - 1, side - 1], [5000, 7000],
                        [1234, 8765]].filter(([, y]) => y < c.rows);
        const seen = await page.$eval('canvas', (canvas, points) => {
          // Each sample through a canvas of the test's own, a pixel wide.
          const copy = document.createElement('canvas');
          copy.width = 1;
          copy.height = 1;
          const context = copy.getContext('2d');
          const sample = ([x, y]) => {
            context.clearRect(0, 0, 1, 1);
            context.drawImage(canvas, x, y, 1, 1, 0, 0, 1, 1);
            return [...context.getImageData(0, 0, 1, 1).data];
          };
          return {size: [canvas.width, canvas.height], samples: points.map(sample)};
        }, points);
        assert.deepEqual(seen.size, [side, c.rows]);
        assert.deepEqual(seen.samples, points.map(([x, y]) => {
          const v = (y * 31 + x * 7) & 0xff;
          return [v, v, v, 255];
        }));
        session.check();
      } finally {
        await session.close();
        big.remove();
      }
    });
  }

  const REFUSALS = [
    ['refuses to make a Worker', () => {
      window.Worker = class {
        constructor() {
          throw new DOMException('refused', 'SecurityError');
        }
      };
    }],
    ['makes a Worker that cannot run', () => {
      const Real = window.Worker;
      window.Worker = class extends Real {
        constructor() {
          super(URL.createObjectURL(new Blob(['throw new Error("this Worker cannot run")'])));
        }
      };
    }],
  ];
  for (const [how, refuse] of REFUSALS) {
    test(`a browser that ${how} converts on the page, and says it is working`, async () => {
      const session = await web.openPage(browser, {
        server,
        before: (refuse) => (0, eval)(`(${refuse})()`),
        beforeArg: refuse.toString(),
      });
      try {
        await web.choose(session.page, 'img-files', [RINGS]);
        await assertRings(session);
        const signs = await session.busySigns();
        assert.ok(signs.some((sign) => /^Working…/.test(sign)), JSON.stringify(signs));
        // The zip too is made without a Worker.
        const [zip] = await session.downloads(() => session.page.click('#save-all'));
        const saved = web.unzip(zip.bytes);
        assert.deepEqual([...saved.keys()].sort(), ['rings.png', 'rings.ppm']);
        assert.ok(saved.get('rings.ppm').equals(web.native('img_convert', fs.readFileSync(RINGS)).stdout));
        session.check();
      } finally {
        await session.close();
      }
    });
  }

  // The page's Workers, counted as the browser makes and ends them.
  function countWorkers(page) {
    const count = {made: 0, ended: 0};
    page.on('workercreated', () => ++count.made);
    page.on('workerdestroyed', () => ++count.ended);
    return count;
  }

  // slow.img chosen, once its job's Worker is known: a Worker ended before
  // the browser has told of it is never told of at all.
  async function chooseSlowImg(page) {
    const first = new Promise((resolve) => page.once('workercreated', resolve));
    await (await page.$('#img-files')).uploadFile(files.paths['slow.img']);
    await first;
  }

  // The Worker's jobs and the Workers it took: the Worker that stopped, or
  // was ended, is followed by a fresh one, and nothing runs on the page.
  const ENDINGS = [
    {how: 'a Worker that stops in the middle of a job',
     // Once it has started, the first Worker fails as a dead one would.
     before: () => {
      const Real = window.Worker;
      let first = true;
      window.Worker = class extends Real {
        constructor(...args) {
          super(...args);
          if (!first) return;
          first = false;
          this.addEventListener('message', (event) => {
            if (!event.data.ready) return;
            setTimeout(() => this.dispatchEvent(new ErrorEvent('error', {message: 'it died'})));
          });
        }
      };
     },
     act: async () => {},
     status: 'Could not convert slow.img: the background worker stopped: it died'},
    {how: 'Cancel',
     // Cancel must come while the page still waits, however fast the machine.
     before: web.holdFirstWorkersAnswers,
     act: (page) => web.press(page, 'button[aria-label="Cancel slow.img"]'),
     status: 'Cancelled: slow.img was not converted.'},
  ];
  for (const c of ENDINGS) {
    test(`${c.how}: the job says so, and a fresh Worker takes the next`, async () => {
      const session = await web.openPage(browser, {
        server,
        before: c.before && ((code) => (0, eval)(`(${code})()`)),
        beforeArg: c.before && c.before.toString(),
      });
      try {
        const {page} = session;
        const workers = countWorkers(page);
        await chooseSlowImg(page);
        await c.act(page);
        await page.waitForFunction(() => !document.querySelector('section.file[aria-busy]'));
        await web.choose(page, 'img-files', [RINGS]);
        const [stopped] = await web.shown(page);
        assert.equal(stopped.status, c.status);
        assert.deepEqual(stopped.images, []);
        assert.equal(await page.$('button.cancel'), null, 'no Cancel left');
        await page.evaluate(() => document.querySelector('section.file').remove());
        await assertRings(session);
        await web.eventually(() => workers.ended === 1, 'the first Worker ended');
        assert.equal(workers.made, 2);
        const signs = await session.busySigns();
        assert.ok(!signs.some((sign) => /no background worker/.test(sign)), signs.join(' | '));
        session.check();
      } finally {
        await session.close();
      }
    });
  }

  // Two files' jobs held in one Worker, an img file's and a PNM file's:
  // the Cancel beside one ends that job alone, and the other goes on, in a
  // fresh Worker, to its end.
  const CANCEL_ONE = [
    {cancel: 'slow.img', status: 'Cancelled: slow.img was not converted.',
     other: 'small.ppm', otherStatus: /^img file made: \d+ bytes\.$/},
    {cancel: 'small.ppm', status: 'Cancelled: no img file was made of small.ppm.',
     other: 'slow.img', otherStatus: /^1 image\.$/},
  ];
  for (const c of CANCEL_ONE) {
    test(`Cancel beside ${c.cancel} ends its job alone: ${c.other} goes on`, async () => {
      const session = await web.openPage(browser, {
        server,
        before: (code) => (0, eval)(`(${code})()`),
        beforeArg: web.holdFirstWorkersAnswers.toString(),
      });
      try {
        const {page} = session;
        const workers = countWorkers(page);
        await chooseSlowImg(page);
        await (await page.$('#picture-files')).uploadFile(files.paths['small.ppm']);
        // small.ppm's job is under way in the same Worker once it tells a
        // stage (its answer is held, its stages are not).
        await page.waitForFunction(() => [...document.querySelectorAll('section.file')].some(
          (section) => section.querySelector('.file-name span').textContent === 'small.ppm' &&
                       section.querySelector('.file-status').textContent !== 'Opening…'));
        await web.press(page, `button[aria-label="Cancel ${c.cancel}"]`);
        await page.waitForFunction(() => !document.querySelector('section.file[aria-busy]'));
        // Each file's status and how many images it shows (the pixels of
        // slow.img's are the other tests' concern).
        const shown = Object.fromEntries(await page.$$eval('section.file', (sections) =>
          sections.map((section) => [section.querySelector('.file-name span').textContent,
                                     {status: section.querySelector('.file-status').textContent,
                                      images: section.querySelectorAll('figure.image').length}])));
        assert.deepEqual(shown[c.cancel], {status: c.status, images: 0});
        assert.match(shown[c.other].status, c.otherStatus);
        assert.equal(shown[c.other].images, 1);
        assert.equal(await page.$('button.cancel'), null, 'no Cancel left');
        await web.eventually(() => workers.ended === 1, 'the first Worker ended');
        assert.equal(workers.made, 2);
        session.check();
      } finally {
        await session.close();
      }
    });
  }

  // A file of 10 KB whose header announces 9999 x 9999 holds what it has:
  // the browser's peak above idle stays within a budget, for one and for
  // twenty at once.
  const ANNOUNCED = [{count: 1, budget: 100}, {count: 20, budget: 400}];
  for (const c of ANNOUNCED) {
    test(`${c.count} file${c.count > 1 ? 's' : ''} announcing 9999 × 9999 with one row take at ` +
         `most ${c.budget} MiB`, {skip: memory.measurable ? false : 'no /proc here'}, async () => {
      const row = Buffer.concat([img.file(img.attributes(9999, 9999, 0)),
                                 Buffer.from('PD' + String(9999 * 9999).padStart(8)),
                                 img.pattern(9999, 1)]);
      const names = Object.fromEntries(Array.from({length: c.count}, (_, i) => [`row${i}.img`, row]));
      const announced = web.writeFiles(names);
      const session = await web.openPage(browser, {server});
      try {
        const {above} = await memory.peakAbove(browser.process().pid, () =>
          web.choose(session.page, 'img-files', Object.values(announced.paths)));
        const shown = await session.page.$$eval('section.file canvas',
                                                (canvases) => canvases.map((x) => [x.width, x.height]));
        assert.deepEqual(shown, Array(c.count).fill([9999, 1]));
        const mib = above / 1048576;
        console.log(`# ${c.count} announcing 9999 x 9999: ${mib.toFixed(0)} MiB above idle`);
        assert.ok(mib <= c.budget, `${mib.toFixed(0)} MiB`);
        session.check();
      } finally {
        await session.close();
        announced.remove();
      }
    });
  }

  test('Remove takes one file away, Clear the rest, and the focus stays on a control', async () => {
    const session = await web.openPage(browser, {server});
    try {
      const {page} = session;
      await web.choose(page, 'img-files', [RINGS, TWO, RINGS]);
      const focused = () => page.evaluate(() => {
        const at = document.activeElement;
        return at.closest('section.file') ? `${at.className} of ` +
               [...document.querySelectorAll('section.file')].indexOf(at.closest('section.file'))
                                          : at.id || at.tagName;
      });
      const names = () => page.$$eval('section.file .file-name span:first-child',
                                      (spans) => spans.map((span) => span.textContent));
      await page.focus('section.file:nth-of-type(2) button.remove');
      await page.keyboard.press('Enter');
      assert.deepEqual(await names(), ['rings.img', 'rings.img']);
      assert.equal(await focused(), 'file-name of 1', 'the next file\'s heading');
      await page.focus('#clear');
      await page.keyboard.press('Enter');
      assert.deepEqual(await names(), []);
      assert.equal(await focused(), 'img-files', 'the picker, not the page');
      assert.deepEqual(await page.$$eval('#save-all, #clear', (b) => b.map((x) => x.disabled)),
                       [true, true]);
      session.check();
    } finally {
      await session.close();
    }
  });

  test('a file pasted is opened', async () => {
    const session = await web.openPage(browser, {server});
    try {
      const {page} = session;
      await page.evaluate((base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const data = new DataTransfer();
        data.items.add(new File([bytes], 'rings.img'));
        window.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data}));
      }, fs.readFileSync(RINGS).toString('base64'));
      await page.waitForSelector('section.file:not([aria-busy]) canvas');
      await assertRings(session);
      session.check();
    } finally {
      await session.close();
    }
  });

  test('a canvas the browser refuses is said so, and the PPM still saves', async () => {
    const session = await web.openPage(browser, {
      server,
      before: () => {
        const real = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function getContext(...args) {
          return this.width * this.height > 10000 ? null : real.apply(this, args);
        };
      },
    });
    try {
      const {page} = session;
      await web.choose(page, 'img-files', [RINGS, TWO]);
      const [rings, two] = await web.shown(page);
      assert.equal(rings.images[0].canvas, null);
      assert.deepEqual(rings.images[0].notes, ['This browser refused a canvas of 320 × 200 ' +
                                               'pixels, too large for it to draw. Save PPM still saves the image.']);
      assert.deepEqual(rings.images[0].buttons, ['Save PPM']);
      assert.equal(two.images.filter((image) => image.canvas).length, 2, 'small ones are drawn');
      const [ppm] = await session.downloads(() => page.click('button[aria-label="Save rings.ppm"]'));
      assert.ok(ppm.bytes.equals(web.native('img_convert', fs.readFileSync(RINGS)).stdout));
      session.check();
    } finally {
      await session.close();
    }
  });

  test('the version shown is the programs\' own', async () => {
    const session = await web.openPage(browser);
    try {
      const shown = await session.page.$eval('#version', (version) => version.textContent);
      const native = spawnSync(web.nativeProgram('img_convert'), ['--version']).stdout.toString().trim();
      assert.equal(`img_convert ${shown.replace(/^version /, '')}`, native);
      session.check();
    } finally {
      await session.close();
    }
  });
});
