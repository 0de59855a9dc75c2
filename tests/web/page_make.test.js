// The other way: PNM files and pictures made into img files on the page. A
// PNM file, or the pixels of a picture of at most 256 colours, must give the
// very bytes the native pnm_to_img writes; a photograph, an img file of at
// most 256 colours that the native img_convert reads without a word.
'use strict';
const assert = require('node:assert/strict');
const {after, before, describe, test} = require('node:test');
const web = require('./browser.js');

const skip = web.skipReason();

function ppm(width, height, pixel) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) rgb.set(pixel(x, y), 3 * (y * width + x));
  }
  return Buffer.concat([header, rgb]);
}

// 30 colours in blocks, so that no encoder has reason to change one.
const PALETTE = Array.from({length: 30}, (_, i) => [(i * 73) % 256, (i * 151 + 40) % 256,
                                                     (255 - i * 37) & 0xff]);
const blocks = ppm(24, 10, (x, y) => PALETTE[((x >> 2) + (y >> 1) * 6) % 30]);
const grays = ppm(256, 3, (x, y) => [x, x, x].map((v) => (v + y * 85) % 256));
// Smooth in both directions: 256 x 128 colours.
const photo = ppm(256, 128, (x, y) => [x, 2 * y, 255 - ((x + 2 * y) >> 1)]);

const PNM = {
  'plain.ppm': Buffer.from('P3\n# three colours\n3 2\n255\n255 0 0  0 255 0  0 0 255\n' +
                           '0 0 255  255 0 0  0 255 0\n'),
  'gray.pgm': Buffer.concat([Buffer.from('P5\n4 3\n15\n'),
                             Buffer.from([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15])]),
  'two.pnm': Buffer.concat([Buffer.from('P1\n3 2\n1 0 1\n0 1 0\n'), blocks]),
  'cut.ppm': Buffer.concat([Buffer.from('P6\n2 2\n255\n'), Buffer.from([1, 2, 3, 4, 5])]),
  'too_many.ppm': photo,
  'notes.txt': Buffer.from('Not a picture, nor PNM.\n'),
};

// Pictures of at most 256 colours, in each lossless format the browser reads.
const LOSSLESS = [
  {name: 'blocks.png', source: blocks, format: 'png'},
  {name: 'blocks.gif', source: blocks, format: 'gif'},
  {name: 'blocks.bmp', source: blocks, format: 'bmp'},
  {name: 'blocks.webp', source: blocks, format: 'webp', options: ['-define', 'webp:lossless=true']},
  {name: 'grays.png', source: grays, format: 'png'},
];

const PHOTOS = [
  {name: 'photo.png', format: 'png', dither: false},
  {name: 'photo.jpg', format: 'jpeg', dither: true},
];

function pixelsOf(ppmBytes) {
  const [image] = web.splitPpm(ppmBytes);
  return web.rgbToRgba(image.rgb);
}

function distinctColours(rgb) {
  const seen = new Set();
  for (let i = 0; i < rgb.length; i += 3) seen.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
  return seen.size;
}

describe('img files made on the page', {skip: skip ?? false}, () => {
  let browser;
  let server;
  let files;
  const pictures = {};

  before(async () => {
    browser = await web.launch();
    server = await web.serve();
    for (const c of LOSSLESS) pictures[c.name] = web.encode(c.source, 'ppm', c.format, c.options);
    for (const c of PHOTOS) pictures[c.name] = web.encode(photo, 'ppm', c.format);
    // Opaque red, nothing, and blue at half: img keeps none of the alpha.
    const pam = Buffer.concat([
      Buffer.from('P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'),
      Buffer.from([255, 0, 0, 255, 10, 20, 30, 0, 0, 0, 255, 128])]);
    pictures['alpha.png'] = web.encode(pam, 'pam', 'png');
    files = web.writeFiles({...PNM, ...pictures});
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    files?.remove();
  });

  async function make(names, {dither = false} = {}) {
    const session = await web.openPage(browser, {server});
    if (dither) await session.page.click('#dither');
    await web.choose(session.page, 'picture-files', names.map((name) => files.paths[name]));
    return session;
  }

  async function savedImg(session, name) {
    const base = name.replace(/\.[^.]*$/, '');
    const [saved] = await session.downloads(
        () => session.page.click(`button[aria-label="Save ${base}.img"]`));
    assert.equal(saved.name, `${base}.img`);
    return saved.bytes;
  }

  test('PNM files go to pnm_to_img as they are', async (t) => {
    const names = Object.keys(PNM);
    const session = await make(names);
    try {
      const shown = await web.shown(session.page);
      for (const [i, name] of names.entries()) {
        await t.test(name, async () => {
          const want = web.native('pnm_to_img', PNM[name]);
          const file = shown[i];
          assert.equal(file.name, name);
          assert.equal(file.report, want.stderr === '' ? null : want.stderr);
          assert.equal(file.saveImg, want.status === 0, 'an img file to save only on success');
          if (want.status !== 0) {
            assert.match(file.status, /stopped with an error \(exit status 1\)/);
            assert.equal(file.images.length, 0);
            // The page reduces the colours of pictures it reads itself, not PNM.
            assert.equal(file.notes.some((note) => /reduce its colours/.test(note)),
                         name === 'too_many.ppm', file.notes.join());
            return;
          }
          assert.ok((await savedImg(session, name)).equals(want.stdout), 'the native img bytes');
          // What img_convert reads back from the file made is drawn.
          const back = web.splitPpm(web.native('img_convert', want.stdout).stdout);
          assert.equal(file.images.length, back.length);
          back.forEach((image, k) => {
            assert.ok(file.images[k].canvas.rgba.equals(web.rgbToRgba(image.rgb)), `image ${k + 1}`);
          });
        });
      }
      session.check();
    } finally {
      await session.close();
    }
  });

  test('pictures of at most 256 colours give the native img bytes of their pixels', async (t) => {
    const names = LOSSLESS.map((c) => c.name);
    const session = await make(names);
    try {
      const shown = await web.shown(session.page);
      for (const [i, c] of LOSSLESS.entries()) {
        await t.test(c.name, async () => {
          const file = shown[i];
          assert.equal(file.report, null);
          assert.deepEqual(file.notes, [], 'nothing laid over white, nothing reduced');
          assert.equal(file.images.length, 1, 'the original alone');
          assert.ok(file.images[0].canvas.rgba.equals(pixelsOf(c.source)), 'the original drawn');
          const want = web.native('pnm_to_img', c.source);
          assert.equal(want.status, 0);
          assert.ok((await savedImg(session, c.name)).equals(want.stdout));
        });
      }
      session.check();
    } finally {
      await session.close();
    }
  });

  test('transparent pixels are laid over white, and the page says so', async () => {
    const session = await make(['alpha.png']);
    try {
      const [file] = await web.shown(session.page);
      assert.equal(file.notes.length, 1);
      assert.match(file.notes[0], /^2 pixels were transparent or partly so: laid over white/);
      const back = web.native('img_convert', await savedImg(session, 'alpha.png'));
      assert.equal(back.stderr, '');
      const [image] = web.splitPpm(back.stdout);
      const rgb = [...image.rgb];
      assert.deepEqual(rgb.slice(0, 6), [255, 0, 0, 255, 255, 255]);
      // Blue at alpha 128: the browser keeps alpha pictures premultiplied,
      // so a sample may be one off the exact blend.
      const blend = [0, 0, 255].map((c) => Math.round((c * 128 + 255 * 127) / 255));
      rgb.slice(6).forEach((v, k) => assert.ok(Math.abs(v - blend[k]) <= 1, `${v} ~ ${blend[k]}`));
      session.check();
    } finally {
      await session.close();
    }
  });

  for (const c of PHOTOS) {
    test(`a photograph (${c.name}, dither ${c.dither ? 'on' : 'off'}) is reduced to at most ` +
         '256 colours that img_convert reads without a warning', async () => {
      const session = await make([c.name], {dither: c.dither});
      try {
        const [file] = await web.shown(session.page);
        assert.equal(file.report, null);
        assert.equal(file.notes.length, 1);
        assert.match(file.notes[0], /more than 256 colours.* reduced to \d+ with image-q \(pnm_to_img said: “pnm_to_img: too many colors/);
        assert.deepEqual(file.images.map((image) => image.title.replace(/\d+ colours/, 'N colours')),
                         ['Original: 256 × 128', 'Reduced to N colours']);

        const back = web.native('img_convert', await savedImg(session, c.name));
        assert.deepEqual([back.status, back.stderr], [0, '']);
        const [image] = web.splitPpm(back.stdout);
        assert.deepEqual([image.width, image.height], [256, 128]);
        const colours = distinctColours(image.rgb);
        assert.ok(colours <= 256 && colours > 64, `${colours} colours`);
        assert.ok(file.images[1].canvas.rgba.equals(web.rgbToRgba(image.rgb)),
                  'the reduced picture shown is the one the img file holds');
        const palette = Number(/Reduced to (\d+) colours/.exec(file.images[1].title)[1]);
        assert.ok(palette >= colours && palette <= 256, `a palette of ${palette}`);

        // Still the photograph: near the original everywhere on average.
        const original = web.splitPpm(photo)[0].rgb;
        let error = 0;
        for (let k = 0; k < original.length; ++k) error += Math.abs(original[k] - image.rgb[k]);
        assert.ok(error / original.length < 8, `mean error ${error / original.length}`);
        session.check();
      } finally {
        await session.close();
      }
    });
  }
});
