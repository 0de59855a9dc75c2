// img.js, the interface the page runs the programs through: in Node and in a
// page, every input must give what the native program gives, byte for byte,
// reports and status included.
//
//   IMG_WEB_DIR (default build-wasm/web) holds img.js; IMG_NATIVE_BIN
//   (default build) the native programs to compare with.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '../..');
const webDir = path.resolve(root, process.env.IMG_WEB_DIR || 'build-wasm/web');
const nativeDir = path.resolve(root, process.env.IMG_NATIVE_BIN || 'build');
const api = require(path.join(webDir, 'img.js'));

function native(program, input, args = []) {
  const run = spawnSync(path.join(nativeDir, program), args, {input, maxBuffer: 1 << 30});
  return {status: run.status, stdout: new Uint8Array(run.stdout), stderr: run.stderr.toString()};
}

// img files, built as a writer lays them out.
const img = {
  preamble: () => Buffer.from('IMGFILE1'),
  chunk: (tag, payload, length = payload.length) =>
    Buffer.concat([Buffer.from(tag + String(length).padStart(8)), Buffer.from(payload)]),
  attributes: (cols, rows, cmaplen) =>
    img.chunk('AT', [cols, rows, cmaplen].map((n) => String(n).padStart(4, '0')).join('')),
  file: (...parts) => Buffer.concat([img.preamble(), ...parts]),
};
const ramp = (n) => Buffer.from(Array.from({length: n}, (_, i) => (i * 37) & 255));
const redBlue = Buffer.from([255, 0, 0, 0, 0, 255]);

const imgInputs = {
  ...Object.fromEntries(fs.readdirSync(path.join(root, 'examples'))
                            .filter((f) => f.endsWith('.img'))
                            .map((f) => [f, fs.readFileSync(path.join(root, 'examples', f))])),
  'empty': Buffer.alloc(0),
  'not img': Buffer.from('P6\n1 1\n255\nabc'),
  'gray 4x2': img.file(img.attributes(4, 2, 0), img.chunk('PD', Buffer.from([0, 64, 128, 255, 1, 2, 3, 4]))),
  'colormap': img.file(img.attributes(2, 1, 2), img.chunk('CM', redBlue), img.chunk('PD', [1, 0])),
  'two images': img.file(img.attributes(2, 2, 0), img.chunk('PD', ramp(4)), img.attributes(3, 1, 0),
                         img.chunk('PD', ramp(3))),
  'length mismatch warning': img.file(img.attributes(4, 2, 0), img.chunk('PD', ramp(8), 10)),
  'cmaplen warning': img.file(img.attributes(2, 1, 4), img.chunk('CM', redBlue), img.chunk('PD', [0, 1])),
  'error after an image': Buffer.concat([
    img.file(img.attributes(2, 1, 0), img.chunk('PD', ramp(2)), img.attributes(4, 3, 0)),
    img.chunk('PD', ramp(12), 12).subarray(0, 10 + 7)]),
  'missing attributes': img.file(img.chunk('PD', ramp(2))),
  'zero rows': img.file(img.attributes(5, 0, 0), img.chunk('PD', [])),
  'zero columns': img.file(img.attributes(0, 5, 0), img.chunk('PD', []), img.attributes(1, 1, 0),
                           img.chunk('PD', [7])),
  'negative size': img.file(img.chunk('AT', '  -3   1   0'), img.chunk('PD', [])),
  'wide rows across the buffer': img.file(img.attributes(5000, 2, 0), img.chunk('PD', ramp(10000))),
  // More than the page's 1 MiB pieces of a file: rows and a chunk header
  // across their edges.
  'rows across the pieces of a file': img.file(
      img.attributes(1499, 800, 2), img.chunk('CM', redBlue), img.chunk('PD', ramp(1499 * 800)),
      img.attributes(3, 1, 0), img.chunk('PD', ramp(3))),
};

for (const [name, input] of Object.entries(imgInputs)) {
  test(`imgToPpm: ${name}`, async () => {
    const got = await api.imgToPpm(new Uint8Array(input));
    assert.deepEqual(got, native('img_convert', input));
  });
}

// The PPM img_convert writes for images read through the page's reader:
// each header, then the rows each has.
function ppmOf(images) {
  return Buffer.concat(images.flatMap((image) => {
    const rgb = Buffer.alloc(3 * image.width * image.rows);
    for (let i = 0; i < image.width * image.rows; ++i) {
      rgb.set(image.rgba.subarray(4 * i, 4 * i + 3), 3 * i);
    }
    return [Buffer.from(`P6\n${image.width} ${image.height}\n255\n`), rgb];
  }));
}

for (const [name, input] of Object.entries(imgInputs)) {
  test(`the page's reading of an img file: ${name}`, async () => {
    const want = native('img_convert', input);
    const got = await api.pageWork.run({op: 'view', file: new Blob([input])}, () => {});
    assert.deepEqual([got.status, got.stderr], [want.status, want.stderr]);
    assert.ok(ppmOf(got.images).equals(want.stdout), 'img_convert\'s images');
    for (const image of got.images) {
      assert.equal(image.complete, image.rows === image.height);
      if (image.width * image.rows === 0) assert.ok(!image.rgba?.length, 'no pixels');
      else assert.equal(image.rgba.length, 4 * image.width * image.rows, 'no room beyond the rows');
    }
    // Saved, each image's PPM is img_convert's bytes for it.
    const {ppms} = await api.pageWork.run({op: 'ppm', bytes: new Uint8Array(input),
                                           images: [...got.images.keys()]}, () => {});
    assert.ok(Buffer.concat(ppms).equals(want.stdout), 'img_convert\'s bytes, image by image');
    const survey = await api.pageWork.run({op: 'survey', file: new Blob([input])}, () => {});
    assert.deepEqual(survey, {images: got.images.length,
                              pixels: got.images.reduce((sum, i) => sum + i.width * i.rows, 0)});
  });
}

// The reader pushed a file in pieces of a few bytes gives what it gives for
// the whole file at once: images, rows, warnings and error.
async function readAll(input, piece) {
  const reader = await api.openReader();
  const out = {images: [], warnings: [], error: ''};
  let at = 0;
  try {
    for (;;) {
      const next = reader.nextImage();
      out.warnings.push(...reader.warnings());
      if (next.status === api.READER.NEED_MORE) {
        if (at < input.length) reader.push(input.subarray(at, at += piece));
        else reader.end();
        continue;
      }
      if (next.status !== api.READER.OK) {
        out.error = reader.error();
        break;
      }
      const rows = [];
      for (;;) {
        const got = reader.readRows(3);
        rows.push(Buffer.from(got.rgba));
        if (got.status === api.READER.NEED_MORE) {
          if (at < input.length) reader.push(input.subarray(at, at += piece));
          else reader.end();
        } else if (got.status !== api.READER.OK) {
          break;
        }
      }
      out.images.push({width: next.width, height: next.height, colormap: next.colormap,
                       rgba: Buffer.concat(rows)});
    }
  } finally {
    reader.free();
  }
  return out;
}

test('the reader pushed a file a byte, or 7 bytes, at a time reads it as it reads it whole', async () => {
  for (const name of ['rings.img', 'two images', 'colormap', 'cmaplen warning', 'length mismatch warning',
                      'error after an image', 'wide rows across the buffer']) {
    const input = imgInputs[name];
    const whole = await readAll(input, input.length || 1);
    assert.ok(whole.images.length > 0, name);
    for (const piece of [1, 7]) assert.deepEqual(await readAll(input, piece), whole, `${name}, ${piece}`);
  }
});

test('the reader says which images came through a colormap', async () => {
  const input = img.file(img.attributes(2, 1, 0), img.chunk('PD', [1, 2]), img.attributes(2, 1, 2),
                         img.chunk('CM', redBlue), img.chunk('PD', [1, 0]), img.attributes(1, 1, 0),
                         img.chunk('PD', [1]));
  const {images} = await readAll(input, input.length);
  assert.deepEqual(images.map((image) => image.colormap), [false, true, true]);
});

const pnmInputs = {
  ...Object.fromEntries(fs.readdirSync(path.join(root, 'fuzz/pnm_seeds'))
                            .map((f) => [f, fs.readFileSync(path.join(root, 'fuzz/pnm_seeds', f))])),
  'empty': Buffer.alloc(0),
  'not PNM': Buffer.from('IMGFILE1'),
  'gray': Buffer.concat([Buffer.from('P5\n3 2\n255\n'), ramp(6)]),
  'too many colours': Buffer.concat([Buffer.from('P6\n300 1\n255\n'),
                                     Buffer.from(Array.from({length: 900}, (_, i) => i % 3 ? 0 : i / 3 & 255)),
                                     Buffer.from(Array.from({length: 0}))]),
  'cut short': Buffer.from('P5\n4 4\n255\nab'),
};

for (const [name, input] of Object.entries(pnmInputs)) {
  test(`pnmToImg: ${name}`, async () => {
    const got = await api.pnmToImg(new Uint8Array(input));
    assert.deepEqual(got, native('pnm_to_img', input));
  });
}

test('each call starts from a fresh program state', async () => {
  // A colormap read in one run must not colour the gray image of the next,
  // and runs at the same time must not share anything.
  const coloured = img.file(img.attributes(2, 1, 2), img.chunk('CM', redBlue), img.chunk('PD', [1, 0]));
  const gray = img.file(img.attributes(2, 1, 0), img.chunk('PD', [1, 0]));
  const runs = await Promise.all([coloured, gray, coloured, gray].map((b) => api.imgToPpm(new Uint8Array(b))));
  const expected = [coloured, gray, coloured, gray].map((b) => native('img_convert', b));
  assert.deepEqual(runs, expected);
  assert.deepEqual([...runs[1].stdout.subarray(-6)], [1, 1, 1, 0, 0, 0]);
});

test('a round trip through both programs gives the pixels back', async () => {
  const pgm = Buffer.concat([Buffer.from('P5\n16 16\n255\n'), ramp(256)]);
  const made = await api.pnmToImg(new Uint8Array(pgm));
  assert.equal(made.status, 0);
  const back = await api.imgToPpm(made.stdout);
  const [image] = api.readPpm(back.stdout);
  assert.equal(image.width, 16);
  assert.deepEqual([...image.rgb.filter((_, i) => i % 3 === 0)], [...ramp(256)]);
});

test('readPpm gives each image, a cut one with its whole rows', () => {
  const ppm = Buffer.concat([Buffer.from('P6\n2 1\n255\n'), ramp(6), Buffer.from('P6\n0 4\n255\n'),
                             Buffer.from('P6\n# made here\n2 3\n255\n'), ramp(6 + 6 + 2)]);
  const images = api.readPpm(new Uint8Array(ppm));
  assert.deepEqual(images.map(({width, height, complete, rgb}) => [width, height, complete, rgb.length]),
                   [[2, 1, true, 6], [0, 4, true, 0], [2, 3, false, 12]]);
  assert.deepEqual([...images[0].rgb], [...ramp(6)]);
  assert.deepEqual(api.readPpm(new Uint8Array(0)), []);
  assert.throws(() => api.readPpm(new Uint8Array(Buffer.from('P3\n1 1\n255\n0 0 0\n'))), /raw PPM/);
  assert.throws(() => api.readPpm(new Uint8Array(Buffer.from('P6\n1 1\n65535\n'))), /maxval/);
});

// Arguments go to the program as the command line gives them; what would
// name a file is refused before the run, since a run here has none.
const wide = Buffer.concat([Buffer.from('P5\n4097 1\n255\n'), ramp(4097)]);
const passed = [
  ['imgToPpm', 'img_convert', ['-q'], imgInputs['length mismatch warning']],
  ['imgToPpm', 'img_convert', ['-'], imgInputs['gray 4x2']],
  ['imgToPpm', 'img_convert', ['--', '-'], imgInputs['gray 4x2']],
  ['imgToPpm', 'img_convert', ['--version'], Buffer.alloc(0)],
  ['imgToPpm', 'img_convert', ['-x'], Buffer.alloc(0)],
  ['pnmToImg', 'pnm_to_img', ['--quiet'], wide],
  ['pnmToImg', 'pnm_to_img', ['--help'], Buffer.alloc(0)],
];
for (const [call, program, args, input] of passed) {
  test(`${call}(bytes, ${JSON.stringify(args)}) gives the native run's bytes`, async () => {
    assert.deepEqual(await api[call](new Uint8Array(input), args), native(program, input, args));
  });
}

const refused = [
  [['picture.img'], /cannot take the operand "picture.img": .* reads its bytes, not a file/],
  [['-q', '--', '-q'], /cannot take the operand "-q"/],
  [['-o', 'out.ppm'], /cannot take "-o": .* it writes no file/],
  [['-oout.ppm'], /cannot take "-oout.ppm"/],
  [['--output', 'out.ppm'], /cannot take "--output"/],
  [['--output=out.ppm'], /cannot take "--output=out.ppm"/],
  [['-o', '-'], /cannot take "-o"/],
];
for (const [args, message] of refused) {
  test(`imgToPpm(bytes, ${JSON.stringify(args)}) is refused`, async () => {
    await assert.rejects(api.imgToPpm(new Uint8Array(imgInputs['gray 4x2']), args),
                         (e) => e instanceof Error && /^img\.js: img_convert /.test(e.message) &&
                                message.test(e.message));
  });
}

test('the value of --colors is not taken for an operand', async () => {
  // Whatever pnm_to_img makes of the option, img.js passes it on.
  const args = ['--colors', '16'];
  const input = Buffer.concat([Buffer.from('P5\n3 2\n255\n'), ramp(6)]);
  assert.deepEqual(await api.pnmToImg(new Uint8Array(input), args), native('pnm_to_img', input, args));
  await assert.rejects(api.imgToPpm(new Uint8Array(0), args), /the operand "16"/);
});

test('a compile that failed is tried again by the next run', async () => {
  // A fresh img.js, which has compiled nothing yet.
  const file = require.resolve(path.join(webDir, 'img.js'));
  delete require.cache[file];
  const fresh = require(file);
  delete require.cache[file];
  const compile = WebAssembly.compile;
  WebAssembly.compile = () => Promise.reject(new RangeError('out of memory'));
  try {
    await assert.rejects(fresh.imgToPpm(new Uint8Array(imgInputs['gray 4x2'])), /out of memory/);
  } finally {
    WebAssembly.compile = compile;
  }
  assert.deepEqual(await fresh.imgToPpm(new Uint8Array(imgInputs['gray 4x2'])),
                   native('img_convert', imgInputs['gray 4x2']));
});

test('arguments must be an array of strings', async () => {
  await assert.rejects(api.imgToPpm(new Uint8Array(0), '-q'), TypeError);
  await assert.rejects(api.pnmToImg(new Uint8Array(0), [16]), TypeError);
});

test('bytes must be a Uint8Array', async () => {
  await assert.rejects(api.imgToPpm('IMGFILE1'), TypeError);
  await assert.rejects(api.pnmToImg([1, 2]), TypeError);
});

test('the version is the project\'s', () => {
  const cmake = fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8');
  assert.equal(api.version, /project\(img_convert VERSION ([0-9.]+)/.exec(cmake)[1]);
});

// The same interface in a page opened as a file, where nothing may be
// fetched: the same bytes as Node and the native program.
test('in a page, img.js gives the native bytes', async (t) => {
  const browser = await require('./chromium.js').launch(t);
  if (!browser) return;
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    const html = path.join(webDir, 'interface_probe.html');
    fs.writeFileSync(html, '<!doctype html><meta charset="utf-8"><script src="img.js"></script>');
    try {
      await page.goto('file://' + html);
      for (const name of ['rings.img', 'two images', 'error after an image', 'empty']) {
        const input = imgInputs[name];
        const got = await page.evaluate(async (b64) => {
          const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
          const r = await imgConvert.imgToPpm(bytes);
          let text = '';
          for (const b of r.stdout) text += String.fromCharCode(b);
          return {status: r.status, stdout: btoa(text), stderr: r.stderr};
        }, input.toString('base64'));
        const want = native('img_convert', input);
        assert.deepEqual({...got, stdout: new Uint8Array(Buffer.from(got.stdout, 'base64'))}, want, name);
      }
    } finally {
      fs.rmSync(html);
    }
    assert.deepEqual(errors, []);
    assert.deepEqual(requests.filter((u) => !u.startsWith('file://')), []);
  } finally {
    await browser.close();
  }
});
