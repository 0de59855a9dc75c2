// The page as a person uses it: img files chosen in the picker, opened as a
// file and from a static host. What it draws, reports and saves must be what
// the native img_convert writes for the same bytes.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');
const web = require('./browser.js');

const {img} = web;
const skip = web.skipReason();

const example = (name) => fs.readFileSync(path.join(web.EXAMPLES, name));

// Each file with the colormap label each image should carry: true "through
// a colormap", false "gray levels".
const CASES = [
  {name: 'rings.img', bytes: () => example('rings.img'), colormap: [true]},
  {name: 'gradient.img', bytes: () => example('gradient.img'), colormap: [false]},
  {name: 'two_images.img', bytes: () => example('two_images.img'), colormap: [false, true]},
  {
    // A colormap stays in use for every later image.
    name: 'three_images.img',
    bytes: () => img.file(img.attributes(3, 2, 0), img.pixels(img.pattern(3, 2)),
                          img.attributes(2, 2, 2), img.colormap([200, 10, 10, 10, 200, 10]),
                          img.pixels([0, 1, 1, 0]),
                          img.attributes(1, 3, 0), img.pixels([1, 0, 1])),
    colormap: [false, true, true],
  },
  {
    name: 'pixel_data_length.img',
    bytes: () => img.file(img.attributes(2, 2, 0), img.chunk('PD', [1, 2, 3, 4, 5, 6])),
    colormap: [false],
  },
  {
    name: 'colormap_length.img',
    bytes: () => img.file(img.attributes(2, 1, 2), img.colormap([255, 0, 0, 0, 255, 0, 9]),
                          img.pixels([0, 1])),
    colormap: [true],
  },
  {
    name: 'error_after_image.img',
    bytes: () => Buffer.concat([img.file(img.attributes(3, 2, 0), img.pixels([1, 2, 3, 4, 5, 6])),
                                Buffer.from('CM    12')]),
    colormap: [false],
  },
  {
    // One whole row and part of the next: the row is drawn, the rest is not.
    name: 'cut.img',
    bytes: () => img.file(img.attributes(4, 3, 0),
                          img.pixels(img.pattern(4, 3)).subarray(0, 10 + 6)),
    colormap: [false],
  },
  {
    // One row of two: "1 row missing".
    name: 'one_row_missing.img',
    bytes: () => img.file(img.attributes(3, 2, 0), img.pixels(img.pattern(3, 2)).subarray(0, 10 + 3)),
    colormap: [false],
  },
  {
    // After a colormap's length does not match its attributes, pixel data
    // whose length does not either: the label is still the colormap's.
    name: 'colormap_then_pixel_data_length.img',
    bytes: () => img.file(img.attributes(2, 1, 2), img.colormap([255, 0, 0, 0, 255, 0, 9]),
                          img.chunk('PD', [1, 0, 1])),
    colormap: [true],
  },
  {
    // The largest image announced, with one row: a canvas of that row alone.
    name: 'one_row_of_9999.img',
    bytes: () => img.file(img.attributes(9999, 9999, 0),
                          Buffer.concat([Buffer.from('PD' + String(9999 * 9999).padStart(8)),
                                         img.pattern(9999, 1), Buffer.alloc(5)])),
    colormap: [false],
  },
  {
    name: 'cut_in_first_row.img',
    bytes: () => img.file(img.attributes(5, 2, 0), img.pixels(img.pattern(5, 2)).subarray(0, 13)),
    colormap: [false],
  },
  {
    name: 'zero_pixels.img',
    bytes: () => img.file(img.attributes(0, 5, 0), img.pixels([]),
                          img.attributes(2, 1, 0), img.pixels([9, 200])),
    colormap: [false, false],
  },
  {
    name: 'negative_size.img',
    bytes: () => img.file(img.chunk('AT', '  -2   2   0'), img.pixels([1, 2, 3, 4])),
    colormap: [],
  },
  {name: 'not_img.txt', bytes: () => Buffer.from('This is not an img file.\n'), colormap: []},
  {name: 'empty.img', bytes: () => Buffer.alloc(0), colormap: []},
];

// What the canvas of a native image must hold: its rows opaque, the rows a
// cut image lacks transparent.
function expectedCanvas(image) {
  const rgba = Buffer.alloc(image.width * image.height * 4);
  web.rgbToRgba(image.rgb).copy(rgba);
  return rgba;
}

function nativeRun(bytes) {
  const run = web.native('img_convert', bytes);
  return {...run, images: web.splitPpm(run.stdout)};
}

function checkFile(file, want, colormap) {
  assert.equal(file.report, want.stderr === '' ? null : want.stderr, 'the report is the native one');
  assert.equal(/stopped with an error \(exit status 1\)/.test(file.status), want.status !== 0,
               file.status);
  assert.equal(file.images.length, want.images.length, 'one figure an image');
  want.images.forEach((image, i) => {
    const shown = file.images[i];
    const where = `image ${i + 1}`;
    assert.match(shown.title, new RegExp(`\\b${image.width} × ${image.height}\\b`), where);
    assert.equal(/through a colormap/.test(shown.title), colormap[i] === true, shown.title);
    assert.equal(/gray levels/.test(shown.title), colormap[i] === false, shown.title);
    const marks = [];
    if (!image.complete) marks.push(`Cut short: ${image.rows} of ${image.height} rows`);
    if (want.status !== 0) marks.push('Converted before the error');
    assert.deepEqual(shown.marks, marks, where);
    if (image.width === 0 || image.height === 0 || image.rows === 0) {
      assert.equal(shown.canvas, null, `${where} has no pixels to draw`);
      assert.deepEqual(shown.buttons, ['Save PPM'], where);
    } else {
      // A canvas of the rows there are, and the place of the others.
      assert.equal(shown.canvas.width, image.width, where);
      assert.equal(shown.canvas.height, image.rows, where);
      assert.ok(shown.canvas.rgba.equals(web.rgbToRgba(image.rgb)), `${where}: the native pixels`);
      const lacking = image.height - image.rows;
      assert.equal(shown.missing, image.complete ? null
                                                 : `${lacking} ${lacking === 1 ? 'row' : 'rows'} missing`);
      assert.deepEqual(shown.buttons, ['Save PNG', 'Save PPM'], where);
    }
  });
}

describe('img files on the page', {skip: skip ?? false}, () => {
  let browser;
  let server;
  let files;
  const cases = CASES.map((c) => ({...c, data: c.bytes()}));
  const nativeOf = new Map();

  before(async () => {
    browser = await web.launch();
    server = await web.serve();
    files = web.writeFiles(Object.fromEntries(cases.map((c) => [c.name, c.data])));
    for (const c of cases) nativeOf.set(c.name, nativeRun(c.data));
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    files?.remove();
  });

  for (const origin of ['file', 'http']) {
    const opened = origin === 'file' ? 'opened as a file' : 'served from 127.0.0.1';

    test(`every file chosen at once, ${opened}, shows the native images and reports`,
         async (t) => {
      const session = await web.openPage(browser, {server: origin === 'http' ? server : null});
      try {
        await web.choose(session.page, 'img-files', cases.map((c) => files.paths[c.name]));
        const shown = await web.shown(session.page);
        assert.deepEqual(shown.map((file) => file.name), cases.map((c) => c.name));
        for (const [i, c] of cases.entries()) {
          await t.test(c.name, () => checkFile(shown[i], nativeOf.get(c.name), c.colormap));
        }
        session.check();
      } finally {
        await session.close();
      }
    });

    test(`saved PNG and PPM files, ${opened}, hold the native pixels and bytes`, async () => {
      const session = await web.openPage(browser, {server: origin === 'http' ? server : null});
      try {
        const names = ['rings.img', 'two_images.img', 'cut.img', 'zero_pixels.img'];
        await web.choose(session.page, 'img-files', names.map((name) => files.paths[name]));
        const saves = [
          ['rings', nativeOf.get('rings.img').images[0]],
          ['two_images-1', nativeOf.get('two_images.img').images[0]],
          ['two_images-2', nativeOf.get('two_images.img').images[1]],
          ['cut', nativeOf.get('cut.img').images[0]],
          ['zero_pixels-1', nativeOf.get('zero_pixels.img').images[0]],
          ['zero_pixels-2', nativeOf.get('zero_pixels.img').images[1]],
        ];
        for (const [name, image] of saves) {
          const [ppm] = await session.downloads(
              () => session.page.click(`button[aria-label="Save ${name}.ppm"]`));
          assert.equal(ppm.name, `${name}.ppm`);
          assert.ok(ppm.bytes.equals(image.bytes), `${name}.ppm holds the native bytes`);
          if (image.width * image.height === 0) continue;
          const [png] = await session.downloads(
              () => session.page.click(`button[aria-label="Save ${name}.png"]`));
          assert.equal(png.name, `${name}.png`);
          const decoded = web.decode(png.bytes);
          assert.deepEqual([decoded.width, decoded.height], [image.width, image.height], name);
          assert.ok(decoded.rgba.equals(expectedCanvas(image)), `${name}.png decodes to the native pixels`);
        }
        session.check();
      } finally {
        await session.close();
      }
    });
  }

  test('the zip holds every image shown as PNG and PPM, and the reports', async () => {
    const session = await web.openPage(browser, {server});
    try {
      const names = ['two_images.img', 'error_after_image.img', 'cut.img', 'zero_pixels.img',
                     'empty.img'];
      await web.choose(session.page, 'img-files', names.map((name) => files.paths[name]));
      const [zip] = await session.downloads(() => session.page.click('#save-all'));
      assert.equal(zip.name, 'img_convert.zip');
      const unpacked = web.unzip(zip.bytes);

      const want = {};
      for (const name of names) {
        const run = nativeOf.get(name);
        const base = path.basename(name, '.img');
        if (run.stderr) want[`${base}.report.txt`] = Buffer.from(run.stderr);
        run.images.forEach((image, i) => {
          const stem = run.images.length > 1 ? `${base}-${i + 1}` : base;
          want[`${stem}.ppm`] = image.bytes;
          if (image.width * image.height > 0) want[`${stem}.png`] = image;
        });
      }
      assert.deepEqual([...unpacked.keys()].sort(), Object.keys(want).sort());
      for (const [name, expected] of Object.entries(want)) {
        const bytes = unpacked.get(name);
        if (name.endsWith('.png')) {
          assert.ok(web.decode(bytes).rgba.equals(expectedCanvas(expected)), name);
        } else {
          assert.ok(bytes.equals(expected), name);
        }
      }
      session.check();
    } finally {
      await session.close();
    }
  });
});
