// The npm package as its users get it: installed from its tarball into an
// empty folder, with no registry, then loaded by require() and by import in
// Node, type-checked by TypeScript, and bundled by esbuild into a page run in
// headless Chromium. Every way must give the programs' exact bytes, reports
// and status, and img.js's refusals, and pnm_to_img's the img files of the
// suite's writing half; decode the conformance suite's pixels and reports,
// and encode the bytes the native pnm_to_img writes.
//
//   IMG_NPM_TARBALL the package; IMG_WEB_DIR img.js; IMG_NATIVE_BIN the
//   native programs; IMG_SUITE_DIR the conformance suite; NPM npm.
'use strict';
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('node:test');
const {pathToFileURL} = require('node:url');
const chromium = require('../web/chromium.js');

const root = path.resolve(__dirname, '../..');
const tarball = path.resolve(root, process.env.IMG_NPM_TARBALL || 'build-wasm/npm/img-convert-1.1.0.tgz');
const webDir = path.resolve(root, process.env.IMG_WEB_DIR || 'build-wasm/web');
const nativeDir = path.resolve(root, process.env.IMG_NATIVE_BIN || 'build');
const suiteDir = path.resolve(root, process.env.IMG_SUITE_DIR || 'suite');
const tools = path.join(root, 'node_modules');

// Runs the jobs through the package's members. Its text is put, as it is,
// into the scripts that load the package in Node and into the page.
async function runJobs(api, jobs) {
  const results = [];
  // An image decoded, its pixels as an array, and what holds them.
  const plain = (image) => ({...image, data: Array.from(image.data), dataType: image.data.constructor.name});
  for (const {call, input, args, imageData} of jobs) {
    try {
      if (call === 'decode') {
        try {
          results.push({images: (await api.decode(new Uint8Array(input))).map(plain)});
        } catch (e) {
          results.push({rejected: e.message, report: e.report, images: e.images.map(plain)});
        }
      } else if (call === 'encode') {
        // Each picture as a plain object, or as ImageData where asked and
        // there is one.
        const picture = ({width, height, data}) => (imageData && typeof ImageData === 'function'
          ? new ImageData(new Uint8ClampedArray(data), width, height)
          : {width, height, data: new Uint8ClampedArray(data)});
        const bytes = await api.encode(Array.isArray(input) ? input.map(picture) : picture(input), args);
        results.push({stdout: Array.from(bytes), type: bytes.constructor.name});
      } else if (call === 'openReader') {
        const reader = await api.openReader();
        reader.push(new Uint8Array(input));
        reader.end();
        const image = reader.nextImage();
        const rows = image.status === api.READER.OK ? reader.readRows(image.height) : null;
        results.push({image, rgba: rows && Array.from(rows.rgba), warnings: reader.warnings()});
        reader.free();
      } else {
        const run = await api[call](new Uint8Array(input), args);
        results.push({status: run.status, stdout: Array.from(run.stdout), stderr: run.stderr});
      }
    } catch (e) {
      results.push({error: `${e.name}: ${e.message}`});
    }
  }
  return {version: api.version, members: Object.keys(api).sort(), results};
}

const suite = (name) => fs.readFileSync(path.join(suiteDir, name));
// A 3x2 PPM of five colours, one of them twice.
const ppm = Buffer.concat([Buffer.from('P6\n3 2\n255\n'),
                          Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 255, 0, 0, 200, 100, 50])]);

// What each run must give: the suite's bytes and log, the native
// pnm_to_img's, or img.js's (its refusals, and libimgread's reading).
function fromSuite(name) {
  const log = suite(name + '.log').toString();
  const status = Number(/exit (\d+)\n$/.exec(log)[1]);
  return {status, stdout: Array.from(suite(name + '.ppm')), stderr: log.replace(/exit \d+\n$/, '')};
}

// A run refused for its arguments reads no input: it is given none (input
// null), since writing it would race the program's exit.
function nativePnmToImg(input, args) {
  const run = spawnSync(path.join(nativeDir, 'pnm_to_img'), args,
                        input ? {input} : {stdio: ['ignore', 'pipe', 'pipe']});
  assert.equal(run.error, undefined, `native pnm_to_img in ${nativeDir}`);
  return {status: run.status, stdout: Array.from(run.stdout), stderr: run.stderr.toString()};
}

// The images img_convert writes, each with its whole rows: header, then RGB.
function splitPpm(bytes) {
  const images = [];
  for (let at = 0; at < bytes.length;) {
    const head = /^P6\n(\d+) (\d+)\n255\n/.exec(bytes.subarray(at, at + 32).toString('latin1'));
    assert.ok(head, `a PPM header at byte ${at}`);
    const [width, height] = [Number(head[1]), Number(head[2])];
    at += head[0].length;
    const size = Math.min(width * height * 3, bytes.length - at);
    const rows = width > 0 ? Math.floor(size / (3 * width)) : height;
    images.push({width, height, rows, rgb: bytes.subarray(at, at + rows * width * 3)});
    at += size;
  }
  return images;
}

// What decode must give for a file of the suite: the images img_convert
// writes, opaque RGBA, a cut one with the rows it has; the report's
// warnings, and its error where the file fails. `colormaps` says which came
// through a colormap, or null not to ask; the warnings of the files given
// are all about their last image.
function decodedFromSuite(name, colormaps = null) {
  const {status, stdout, stderr} = fromSuite(name);
  const lines = stderr.split(/(?<=\n)/).filter((line) => line !== '');
  const warnings = (status === 0 ? lines : lines.slice(0, -1)).map((line) => line.slice(0, -1));
  const images = splitPpm(Buffer.from(stdout)).map((image, i, all) => {
    const decoded = {width: image.width, height: image.rows, data: [], colormap: colormaps?.[i],
                     warnings: i === all.length - 1 ? warnings : [], dataType: 'Uint8ClampedArray'};
    for (let p = 0; p < image.rgb.length; p += 3) decoded.data.push(...image.rgb.subarray(p, p + 3), 255);
    if (image.rows < image.height) decoded.announcedHeight = image.height;
    if (colormaps === null) delete decoded.colormap;
    return decoded;
  });
  return status === 0 ? {images} : {rejected: lines.at(-1).slice(0, -1), report: stderr, images};
}

// RGBA pictures, and the PPM the page makes of them: transparency over white.
const pictures = {
  // Opaque, clear, and half-clear pixels of three colours.
  alpha: {width: 3, height: 2, data: [255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128,
                                      9, 9, 9, 255, 200, 100, 50, 1, 255, 0, 0, 255]},
  // 400 colours: more than img holds, reduced.
  many: {width: 20, height: 20, data: Array.from({length: 400}, (_, i) => [i % 20 * 13, Math.floor(i / 20) * 13, 7, 255]).flat()},
};
function overWhite({width, height, data}) {
  const rgb = [];
  for (let i = 0; i < data.length; i += 4) {
    const a = data[i + 3];
    for (const c of data.slice(i, i + 3)) rgb.push(Math.round((c * a + 255 * (255 - a)) / 255));
  }
  return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), Buffer.from(rgb)]);
}
const encoded = (input, args) => ({stdout: nativePnmToImg(input, args).stdout, type: 'Uint8Array'});

const cases = [
  {name: 'decode, through a colormap, with a warning', call: 'decode',
   input: suite('good/colormap_five_bytes.img'), want: () => decodedFromSuite('good/colormap_five_bytes', [true])},
  {name: 'decode, gray levels', call: 'decode', input: suite('good/gray_4x2.img'),
   want: () => decodedFromSuite('good/gray_4x2', [false])},
  {name: 'decode, cut inside the second image', call: 'decode', input: suite('cut/second_image.img'),
   want: () => decodedFromSuite('cut/second_image', [true, true])},
  {name: 'decode, no image', call: 'decode', input: suite('bad/empty.img'), want: () => decodedFromSuite('bad/empty')},
  {name: 'encode, transparency over white', call: 'encode', input: pictures.alpha,
   want: () => encoded(overWhite(pictures.alpha), ['--colors', '256'])},
  {name: 'encode ImageData, where there is one', call: 'encode', input: pictures.alpha, imageData: true,
   want: () => encoded(overWhite(pictures.alpha), ['--colors', '256'])},
  {name: 'encode, more than 256 colours reduced', call: 'encode', input: pictures.many,
   want: () => encoded(overWhite(pictures.many), ['--colors', '256'])},
  {name: 'encode two pictures, two colours, dithered', call: 'encode', input: [pictures.many, pictures.alpha],
   args: {colors: 2, dither: true},
   want: () => encoded(Buffer.concat([overWhite(pictures.many), overWhite(pictures.alpha)]),
                       ['--colors', '2', '--dither'])},
  {name: 'encode, colors refused', call: 'encode', input: pictures.alpha, args: {colors: 300},
   want: 'img.js', refused: true},
  {name: 'encode, data too short refused', call: 'encode', input: {...pictures.alpha, height: 3},
   want: 'img.js', refused: true},

  {name: 'img to PPM, through a colormap, with a warning', call: 'imgToPpm',
   input: suite('good/colormap_five_bytes.img'), args: [], want: () => fromSuite('good/colormap_five_bytes')},
  {name: 'img to PPM, two images', call: 'imgToPpm', input: suite('good/two_images.img'), args: [],
   want: () => fromSuite('good/two_images')},
  {name: 'img to PPM, an error after an image', call: 'imgToPpm',
   input: suite('bad/negative_after_a_good_image.img'), args: [],
   want: () => fromSuite('bad/negative_after_a_good_image')},
  {name: 'img to PPM, quiet', call: 'imgToPpm', input: suite('good/colormap_five_bytes.img'), args: ['-q'],
   want: () => ({...fromSuite('good/colormap_five_bytes'), stderr: ''})},
  {name: 'PPM to img', call: 'pnmToImg', input: ppm, args: [], want: () => nativePnmToImg(ppm, [])},
  {name: 'PPM to img, reduced and dithered', call: 'pnmToImg', input: ppm, args: ['--colors', '2', '--dither'],
   want: () => nativePnmToImg(ppm, ['--colors', '2', '--dither'])},
  {name: 'PPM to img, a usage error', call: 'pnmToImg', input: ppm, args: ['--colours'],
   want: () => nativePnmToImg(null, ['--colours'])},
  {name: 'an operand refused', call: 'pnmToImg', input: ppm, args: ['photo.ppm'], want: 'img.js', refused: true},
  {name: '-o refused', call: 'imgToPpm', input: ppm, args: ['-o', 'out.ppm'], want: 'img.js', refused: true},
  {name: 'arguments not an array', call: 'imgToPpm', input: ppm, args: '-q', want: 'img.js', refused: true},
  {name: 'libimgread', call: 'openReader', input: suite('good/colormap_five_bytes.img'),
   want: 'img.js'},
];
// The writing half of the suite: each picture pnm_to_img is given
// (suite/write/pictures.tsv), with the case's options, must give the
// recorded img file.
const [writeHeader, ...writeRows] = suite('write/pictures.tsv').toString().split('\n')
  .filter((line) => line).map((line) => line.split('\t'));
for (const row of writeRows) {
  const field = (name) => row[writeHeader.indexOf(name)];
  cases.push({name: `PNM to img, suite/write/${field('# img')}`, call: 'pnmToImg',
              input: suite(`write/${field('pnm_to_img')}`),
              args: field('options').split(' ').filter((option) => option),
              want: () => ({status: 0, stdout: Array.from(suite(`write/${field('# img')}`)), stderr: ''})});
}
const jobs = cases.map(({call, input, args, imageData}) =>
  ({call, input: Buffer.isBuffer(input) ? Array.from(input) : input, args, imageData}));

let expected;
let folder;
let installed;

before(async () => {
  const imgJs = require(path.join(webDir, 'img.js'));
  const fromImgJs = (await runJobs(imgJs, jobs)).results;
  expected = {
    version: imgJs.version,
    members: ['READER', 'decode', 'encode', 'imgToPpm', 'openReader', 'pnmToImg', 'readPpm', 'version'],
    results: cases.map((c, i) => (c.want === 'img.js' ? fromImgJs[i] : c.want())),
  };
  for (const [i, c] of cases.entries()) {
    assert.equal(Boolean(fromImgJs[i].error), Boolean(c.refused), `img.js: ${c.name}`);
  }

  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'img-npm-'));
  fs.writeFileSync(path.join(folder, 'package.json'), '{"private": true}\n');
  // No registry, and a cache of the test's own: a package with
  // dependencies would fail here.
  const install = spawnSync(process.env.NPM || 'npm',
                            ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts',
                             '--no-package-lock', tarball],
                            {cwd: folder, encoding: 'utf8',
                             env: {...process.env, npm_config_registry: 'http://127.0.0.1:9/',
                                   npm_config_cache: path.join(folder, 'npm-cache')}});
  assert.equal(install.status, 0, install.stderr);
  installed = path.join(folder, 'node_modules', 'img-convert');
});

after(() => {
  if (folder) fs.rmSync(folder, {recursive: true, force: true});
});

function assertResults(got, how) {
  assert.equal(got.version, expected.version, how);
  assert.deepEqual(got.members, expected.members, how);
  for (const [i, c] of cases.entries()) assert.deepEqual(got.results[i], expected.results[i], `${how}: ${c.name}`);
}

test('package.json: its own files, no dependencies and no scripts', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json')));
  assert.equal(manifest.name, 'img-convert');
  assert.equal(manifest.version, expected.version);
  assert.equal(manifest.license, 'MIT');
  assert.equal(manifest.engines.node, '>=20');
  assert.equal(manifest.homepage, manifest.bugs.url.replace(/issues$/, ''));
  assert.match(manifest.repository.url, /^git\+https:\/\/.+\.git$/);
  assert.equal(manifest.repository.directory, 'web/npm');
  for (const field of ['dependencies', 'peerDependencies', 'optionalDependencies', 'scripts']) {
    assert.equal(manifest[field], undefined, field);
  }
  assert.deepEqual(fs.readdirSync(installed).sort(),
                   ['LICENSE', 'README.md', 'index.cjs', 'index.d.mts', 'index.d.ts', 'index.mjs', 'package.json']);
});

// The loading script's first lines, then the jobs run and their results
// written where the test reads them.
for (const [kind, load] of [
  ['require', "const api = require('img-convert');\nconst fs = require('node:fs');"],
  ['import', "import * as api from 'img-convert';\nimport fs from 'node:fs';"],
]) {
  test(`Node, by ${kind}`, () => {
    const script = path.join(folder, kind === 'require' ? 'use.cjs' : 'use.mjs');
    fs.writeFileSync(path.join(folder, 'jobs.json'), JSON.stringify(jobs));
    fs.writeFileSync(script, `${load}
${runJobs}
runJobs(api, JSON.parse(fs.readFileSync('jobs.json', 'utf8')))
  .then((got) => fs.writeFileSync('got-${kind}.json', JSON.stringify(got)));
`);
    const run = spawnSync(process.execPath, [script], {cwd: folder, encoding: 'utf8'});
    assert.equal(run.status, 0, run.stderr);
    assertResults(JSON.parse(fs.readFileSync(path.join(folder, `got-${kind}.json`))), kind);
  });
}

// Every reader runs the same conformance files: decode gives each file's
// pixels as img_convert writes them, and its report, line for line.
test('decode: every file of the conformance suite, as img_convert converts it', async () => {
  const api = require(installed);
  const names = ['good', 'bad', 'cut'].flatMap((dir) => fs.readdirSync(path.join(suiteDir, dir))
    .filter((file) => file.endsWith('.img')).map((file) => `${dir}/${file.slice(0, -4)}`));
  assert.ok(names.length > 50, `${names.length} files in ${suiteDir}`);
  // The images' sizes and pixels, and the whole report.
  const outline = ({images, rejected, report}) => ({
    images: images.map(({width, height, announcedHeight, data}) =>
      ({width, height, announcedHeight, data: Buffer.from(data).toString('base64')})),
    report: report ?? images.flatMap((image) => image.warnings).map((line) => line + '\n').join(''),
    rejected: rejected ?? null,
  });
  for (const name of names) {
    let got;
    try {
      got = {images: await api.decode(suite(`${name}.img`))};
    } catch (e) {
      got = {images: e.images, rejected: e.message, report: e.report};
    }
    assert.deepEqual(outline(got), outline(decodedFromSuite(name)), name);
  }
  // An ArrayBuffer is read as its bytes are.
  const bytes = suite('good/two_images.img');
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
  assert.deepEqual(outline({images: await api.decode(buffer)}), outline(decodedFromSuite('good/two_images')));
  await assert.rejects(api.decode('two_images.img'), TypeError);
});

test('TypeScript: the types of either way of loading it', () => {
  const tsc = path.join(tools, 'typescript', 'bin', 'tsc');
  assert.ok(fs.existsSync(tsc), 'typescript is not installed (npm ci)');
  const names = 'imgToPpm, pnmToImg, readPpm, openReader, READER, decode, encode, version';
  const types = 'type RunResult = api.RunResult;\ntype PpmImage = api.PpmImage;\n' +
                'type DecodedImage = api.DecodedImage;\ntype DecodeError = api.DecodeError;\n';
  // Wrong uses marked as errors: types that let anything through fail.
  const use = `
const bytes = new Uint8Array(8);
async function main(): Promise<number> {
  const {status, stdout, stderr}: RunResult = await imgToPpm(bytes, ['-q']);
  const images: PpmImage[] = readPpm(stdout);
  const made = await pnmToImg(bytes);
  const reader = await openReader();
  reader.push(made.stdout);
  reader.end();
  const image = reader.nextImage();
  if (image.status === READER.OK) {
    const rows = reader.readRows(image.height);
    const counted: {count: number; rgba?: Uint8Array} = reader.readRows(1, false);
    return rows.rgba.length + image.width + (image.colormapEntries ?? 0) + counted.count;
  }
  // @ts-expect-error: no size without an image
  image.width;
  // @ts-expect-error: the arguments are strings
  await pnmToImg(bytes, ['--colors', 256]);
  // @ts-expect-error: bytes, not a name
  await imgToPpm('picture.img');
  const decoded: DecodedImage[] = await decode(bytes.buffer);
  const {width, height, data, colormap, warnings} = decoded[0];
  const clamped: Uint8ClampedArray = data;
  const img: Uint8Array = await encode({width, height, data: clamped}, {colors: 16, dither: colormap});
  await encode([decoded[0], {width: 1, height: 1, data: new Uint8Array(4)}]);
  try {
    await decode(img);
  } catch (e) {
    const failed = e as DecodeError;
    return failed.report.length + failed.images.length + (failed.images[0]?.announcedHeight ?? 0);
  }
  // @ts-expect-error: a picture has its size
  await encode({data: clamped});
  // @ts-expect-error: colors is a number
  await encode(decoded[0], {colors: '16'});
  return status + stderr.length + images.length + version.length + warnings.length;
}
main();
`;
  fs.writeFileSync(path.join(folder, 'check.mts'),
                   `import * as api from 'img-convert';\nimport {${names}} from 'img-convert';\n${types}${use}`);
  fs.writeFileSync(path.join(folder, 'check.cts'),
                   `import api = require('img-convert');\nconst {${names}} = api;\n${types}${use}`);
  const run = spawnSync(process.execPath, [tsc, '--noEmit', '--strict', '--module', 'nodenext', '--target', 'es2022',
                                           'check.mts', 'check.cts'],
                        {cwd: folder, encoding: 'utf8'});
  assert.equal(run.status, 0, run.stdout + run.stderr);
});

test('a page bundled by esbuild, in headless Chromium', async (t) => {
  assert.ok(fs.existsSync(path.join(tools, 'esbuild')), 'esbuild is not installed (npm ci)');
  const esbuild = require(path.join(tools, 'esbuild'));
  fs.writeFileSync(path.join(folder, 'page.js'), `import * as api from 'img-convert';
${runJobs}
window.runJobs = (jobs) => runJobs(api, jobs);
`);
  const built = await esbuild.build({
    absWorkingDir: folder, entryPoints: ['./page.js'], bundle: true, format: 'iife', platform: 'browser',
    outfile: 'page.bundle.js', logLevel: 'silent',
  });
  assert.deepEqual(built.warnings, []);
  fs.writeFileSync(path.join(folder, 'index.html'),
                   '<!doctype html><meta charset="utf-8"><script src="page.bundle.js"></script>\n');

  const browser = await chromium.launch(t);
  if (!browser) return;
  try {
    const page = await browser.newPage();
    const problems = [];
    const base = pathToFileURL(folder).href + '/';
    page.on('request', (r) => {
      if (!r.url().startsWith(base)) problems.push(`request: ${r.url()}`);
    });
    page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
    await page.goto(base + 'index.html', {waitUntil: 'load'});
    assertResults(await page.evaluate((list) => window.runJobs(list), jobs), 'page');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
