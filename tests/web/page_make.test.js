// The other way: PNM files and pictures made into img files on the page, in
// its Worker. A PNM file, or the pixels of a picture, must give the very bytes
// the native pnm_to_img writes (with --colors 256 for a picture); a
// photograph whose decoded pixels are not known here, an img file of at most
// 256 colours that the native img_convert reads without a word. A picture
// larger than img holds is refused from its header, and Cancel ends the
// Worker's run.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');
const web = require('./browser.js');

const skip = web.skipReason();

// The colormap entries of an img file's first image, as the reader in the
// page's img.js gives them; null where its library does not say.
async function colormapEntries(bytes) {
  const api = require(path.join(web.WEB_DIR, 'img.js'));
  const reader = await api.openReader();
  try {
    reader.push(bytes);
    reader.end();
    const image = reader.nextImage();
    assert.equal(image.status, api.READER.OK, reader.error());
    return image.colormapEntries;
  } finally {
    reader.free();
  }
}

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

// A JPEG with an Exif block whose one entry is its orientation (6: turn it
// a quarter clockwise to draw it).
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                            0, orientation, 0, 0, 0, 0, 0, 0]);
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, 0, payload.length + 2]), payload]);
  return Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]);
}

// The sign that the page, not its Worker, ran a program.
const ON_PAGE = /no background worker/;

// Pictures a side of which img cannot hold, cut after the header that says
// so: decoded, they would fail otherwise, or not at all.
function headerOnly(bytes, format) {
  if (format !== 'jpeg') return bytes.subarray(0, {png: 33, gif: 13, bmp: 54, webp: 30}[format]);
  for (let at = 2; ;) {
    const marker = bytes[at + 1];
    if (marker >= 0xc0 && marker <= 0xc3) return bytes.subarray(0, at + 10);
    at += 2 + bytes.readUInt16BE(at + 2);
  }
}
const TOO_LARGE = [
  {name: 'huge.png', format: 'png', width: 10000, height: 10},
  {name: 'tall.gif', format: 'gif', width: 2, height: 10000},
  {name: 'wide.bmp', format: 'bmp', width: 10000, height: 2},
  {name: 'wide.webp', format: 'webp', width: 10000, height: 2,
   options: ['-define', 'webp:lossless=true']},
  {name: 'tall.jpg', format: 'jpeg', width: 3, height: 12000},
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
    pictures['photo.png'] = web.encode(photo, 'ppm', 'png');
    pictures['photo.jpg'] = web.encode(photo, 'ppm', 'jpeg');
    for (const c of TOO_LARGE) {
      const full = web.encode(ppm(c.width, c.height, (x, y) => [x & 255, y & 255, 9]), 'ppm',
                              c.format, c.options);
      pictures[c.name] = headerOnly(full, c.format);
    }
    // Random noise: many colours and slow to reduce, so that there is time to cancel.
    let seed = 1;
    const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
    pictures['noise.png'] = web.encode(ppm(1600, 1600, () => [random(), random(), random()]),
                                       'ppm', 'png');
    // Wider than a 4096-byte row buffer.
    const wide = ppm(4100, 3, (x, y) => [x >> 4, y * 60, 7]);
    pictures['wide.png'] = web.encode(wide, 'ppm', 'png');
    pictures['turned.jpg'] = withOrientation(web.encode(wide, 'ppm', 'jpeg'), 6);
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

  // The page with the files chosen and made; `workers` counts the Workers
  // it started, `ended` those that were ended.
  async function make(names, {dither = false, keepWide = false, before = null} = {}) {
    const session = await web.openPage(browser, {server, before});
    session.workers = 0;
    session.ended = 0;
    session.page.on('workercreated', () => ++session.workers);
    session.page.on('workerdestroyed', () => ++session.ended);
    if (dither) await session.page.click('#dither');
    if (keepWide) await session.page.click('#scale-wide');
    if (names.length > 0) {
      await web.choose(session.page, 'picture-files', names.map((name) => files.paths[name]));
    }
    return session;
  }

  // The work was done in a Worker, and never on the page's own thread.
  async function assertInWorker(session) {
    assert.ok(session.workers >= 1, 'a Worker ran');
    const signs = await session.busySigns();
    assert.ok(!signs.some((sign) => ON_PAGE.test(sign)), signs.join(' | '));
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
          assert.equal(file.images.length, 1, 'the img file read back');
          assert.ok(file.images[0].canvas.rgba.equals(pixelsOf(c.source)), 'its pixels drawn');
          // At most 256 colours: the same bytes as without --colors.
          const want = web.native('pnm_to_img', c.source);
          assert.equal(want.status, 0);
          assert.ok((await savedImg(session, c.name)).equals(want.stdout));
        });
      }
      await assertInWorker(session);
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
      // Blue at alpha 128, exactly. The browser keeps the picture
      // premultiplied, but a sample multiplied by its alpha and divided again,
      // each rounded, gives the same blend as the sample itself
      // (suite/write's pictures hold the page to it at every kind of alpha).
      assert.deepEqual(rgb.slice(6), [0, 0, 255].map((c) => Math.round((c * 128 + 255 * 127) / 255)));
      session.check();
    } finally {
      await session.close();
    }
  });

  // A photograph's decoded pixels are known where the format is lossless:
  // the img file is then the native one of them, byte for byte.
  for (const dither of [false, true]) {
    test(`a photograph (PNG, dither ${dither ? 'on' : 'off'}) gives the native ` +
         `pnm_to_img --colors 256${dither ? ' --dither' : ''} bytes, made in the Worker`, async () => {
      const session = await make(['photo.png'], {dither});
      try {
        const args = ['--colors', '256', ...(dither ? ['--dither'] : [])];
        const want = web.native('pnm_to_img', photo, args);
        assert.equal(want.status, 0, want.stderr);
        const [file] = await web.shown(session.page);
        assert.equal(file.report, null);
        assert.equal(file.notes.length, 1, file.notes.join());
        // The entries the attributes give, where the page's reader says them.
        const colormap = Number(want.stdout.subarray(26, 30).toString());
        const entries = await colormapEntries(want.stdout);
        if (entries !== null) assert.equal(entries, colormap);
        assert.equal(file.notes[0], 'The picture has more than 256 colours, more than an img ' +
                     `image holds: pnm_to_img ${args.join(' ')} reduced them to ` +
                     `${entries === null ? 'at most 256' : colormap}.`);
        assert.ok((await savedImg(session, 'photo.png')).equals(want.stdout), 'the native bytes');
        const back = web.splitPpm(web.native('img_convert', want.stdout).stdout);
        assert.equal(file.images.length, 1);
        assert.equal(file.images[0].title, 'Image: 256 × 128, through a colormap');
        assert.ok(file.images[0].canvas.rgba.equals(web.rgbToRgba(back[0].rgb)), 'the img drawn');
        await assertInWorker(session);
        session.check();
      } finally {
        await session.close();
      }
    });
  }

  test('a photograph (JPEG) is reduced to at most 256 colours near the original', async () => {
    const session = await make(['photo.jpg']);
    try {
      const [file] = await web.shown(session.page);
      assert.equal(file.report, null);
      assert.match(file.notes.join(), /^The picture has more than 256 colours.*--colors 256 reduced them to (\d+|at most 256)\.$/);
      const back = web.native('img_convert', await savedImg(session, 'photo.jpg'));
      assert.deepEqual([back.status, back.stderr], [0, '']);
      const [image] = web.splitPpm(back.stdout);
      assert.deepEqual([image.width, image.height], [256, 128]);
      const colours = distinctColours(image.rgb);
      assert.ok(colours <= 256 && colours > 64, `${colours} colours`);
      assert.ok(file.images[0].canvas.rgba.equals(web.rgbToRgba(image.rgb)), 'the img drawn');
      // Still the photograph: near the original everywhere on average.
      const original = web.splitPpm(photo)[0].rgb;
      let error = 0;
      for (let k = 0; k < original.length; ++k) error += Math.abs(original[k] - image.rgb[k]);
      assert.ok(error / original.length < 8, `mean error ${error / original.length}`);
      await assertInWorker(session);
      session.check();
    } finally {
      await session.close();
    }
  });

  test('a picture beyond 9999 a side is refused from its header, before decoding', async (t) => {
    const session = await make(TOO_LARGE.map((c) => c.name));
    try {
      const shown = await web.shown(session.page);
      for (const [i, c] of TOO_LARGE.entries()) {
        await t.test(c.name, () => {
          const format = {png: 'PNG', gif: 'GIF', bmp: 'BMP', webp: 'WebP', jpeg: 'JPEG'}[c.format];
          assert.equal(shown[i].status, `Could not make an img file of ${c.name}: The ${format} ` +
                       `picture is ${c.width} × ${c.height} pixels, more than an img image ` +
                       'holds (9999 × 9999 at most)');
          assert.equal(shown[i].saveImg, false);
          assert.deepEqual(shown[i].images, []);
        });
      }
      session.check();
    } finally {
      await session.close();
    }
  });

  const SCALED = /^The picture is 4100 × 3: it was scaled to 4096 × 3, since readers that hold a row in 4096 bytes cannot read img rows wider than 4096 pixels\. Untick “Scale pictures wider than 4096 pixels to 4096” to keep its size\.$/;
  const WIDE = [
    {name: 'wide.png', keepWide: false, size: [4096, 3], report: null, note: SCALED},
    {name: 'wide.png', keepWide: true, size: [4100, 3], note: null,
     report: 'pnm_to_img: image width 4100: readers with a 4096-byte row buffer cannot read it\n'},
    // Stored 4100 wide, drawn a quarter turned: 3 wide, nothing to scale.
    {name: 'turned.jpg', keepWide: false, size: [3, 4100], report: null, note: null},
  ];
  for (const c of WIDE) {
    test(`${c.name}, ${c.keepWide ? 'kept as it is' : 'scaled where wider than 4096'}, gives ` +
         `an img of ${c.size.join(' × ')}`, async () => {
      const session = await make([c.name], {keepWide: c.keepWide});
      try {
        const [file] = await web.shown(session.page);
        assert.equal(file.report, c.report);
        const scaled = file.notes.filter((text) => /scaled/.test(text));
        if (c.note) assert.match(scaled.join(), c.note);
        else assert.deepEqual(scaled, []);
        const back = web.native('img_convert', await savedImg(session, c.name));
        assert.deepEqual([back.status, back.stderr], [0, '']);
        const [image] = web.splitPpm(back.stdout);
        assert.deepEqual([image.width, image.height], c.size);
        session.check();
      } finally {
        await session.close();
      }
    });
  }

  test('Cancel ends the Worker\'s run, and a fresh Worker makes the next file', async () => {
    // Cancel must come while the page still waits, however fast the machine.
    const session = await make([], {before: web.holdFirstWorkersAnswers});
    try {
      const {page} = session;
      const input = await page.$('#picture-files');
      await input.uploadFile(files.paths['noise.png']);
      // While pnm_to_img reduces its colours.
      await page.waitForFunction(() => /^Reducing the colours/.test(
          document.querySelector('section.file .file-status').textContent), {polling: 10});
      await web.press(page, 'button[aria-label="Cancel noise.png"]');
      await page.waitForFunction(() => !document.querySelector('section.file[aria-busy]'));
      await web.choose(page, 'picture-files', [files.paths['blocks.png']]);
      const [cancelled, next] = await web.shown(page);
      assert.equal(cancelled.status, 'Cancelled: no img file was made of noise.png.');
      assert.deepEqual([cancelled.saveImg, cancelled.images, cancelled.report], [false, [], null]);
      assert.equal(await page.$('button.cancel'), null, 'no Cancel left');
      assert.equal(next.saveImg, true);
      assert.ok((await savedImg(session, 'blocks.png')).equals(web.native('pnm_to_img', blocks).stdout));
      await web.eventually(() => session.ended === 1, 'the first Worker ended');
      assert.equal(session.workers, 2);
      await assertInWorker(session);
      session.check();
    } finally {
      await session.close();
    }
  });
});
