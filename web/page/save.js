// Saving: an image as PNG (what is shown) or PPM (the very bytes
// img_convert writes), a made img file, and everything as one zip.

import {announce} from './busy.js';
import {baseName, download, why} from './dom.js';
import {drawImage, hasPixels, pixelsOf, pngOfCanvas, sourceOf} from './draw.js';
import {Cancelled, runJob} from './work.js';

export function imageName(entry, index, count) {
  const base = baseName(entry.name);
  return count > 1 ? `${base}-${index + 1}` : base;
}

// What img_convert writes for images of an entry (by their places): the
// Worker reads them again from the img file, for the very bytes, with no
// canvas. The entry's removal cancels the job, unless `signal` says
// otherwise.
async function ppmsOf(entry, indices, signal = entry.signal) {
  return (await runJob({op: 'ppm', ...sourceOf(entry), images: indices}, {signal})).ppms;
}

export async function savePpm(entry, index, name) {
  try {
    const [bytes] = await ppmsOf(entry, [index]);
    download(new Blob([bytes], {type: 'image/x-portable-pixmap'}), `${name}.ppm`);
  } catch (e) {
    if (!(e instanceof Cancelled)) announce(`Could not save ${name}.ppm: ${why(e)}`);
  }
}

async function pngOf(entry, image, index, signal = entry.signal) {
  if (image.canvas) return pngOfCanvas(image.canvas);
  if (!hasPixels(image)) await pixelsOf(entry, image, index, signal);
  const drawn = drawImage(image);
  return drawn.canvas ? pngOfCanvas(drawn.canvas) : null;
}

export async function savePng(entry, image, index, name) {
  const png = await pngOf(entry, image, index);
  if (png) download(png, `${name}.png`);
}

export function saveImg(entry) {
  download(new Blob([entry.img], {type: 'application/octet-stream'}), entry.imgName);
}

// ---------------------------------------------------------------------------
// Everything as one zip.

function uniqueName(name, taken) {
  if (!taken.has(name)) {
    taken.add(name);
    return name;
  }
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 2; ; ++n) {
    const next = `${stem} (${n})${ext}`;
    if (!taken.has(next)) {
      taken.add(next);
      return next;
    }
  }
}

// The zip is made here, member by member and a piece at a time, by fflate's
// streaming zip, with a turn for the page between pieces: never a Worker
// for each member, as fflate's own asynchronous zip would start, all at
// once. Its pieces go straight into the Blob saved.
const ZIP_PIECE = 1 << 20;

async function zipFiles(files) {
  const {fflate} = globalThis;
  const pieces = [];
  let failed = null;
  const zip = new fflate.Zip((error, piece) => {
    if (error) failed = error;
    else pieces.push(piece);
  });
  for (const [name, {bytes, level}] of files) {
    const member = level === 0 ? new fflate.ZipPassThrough(name)
                               : new fflate.ZipDeflate(name, {level});
    zip.add(member);
    let at = 0;
    do {
      const end = Math.min(at + ZIP_PIECE, bytes.length);
      member.push(bytes.subarray(at, end), end === bytes.length);
      at = end;
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (failed) throw failed;
    } while (at < bytes.length);
  }
  zip.end();
  if (failed) throw failed;
  return new Blob(pieces, {type: 'application/zip'});
}

// Every entry's images in both forms, the made img files and the reports,
// saved as img_convert.zip; how many files it holds. An entry removed
// meanwhile is saved all the same: its jobs here are the zip's.
export async function saveZip(entries) {
  const files = [];
  const taken = new Set();
  const add = (name, bytes, level = 6) => {
    files.push([uniqueName(name, taken), {bytes, level}]);
  };
  const reportName = (name) => `${baseName(name)}.report.txt`;
  for (const entry of [...entries]) {
    if (entry.stderr) add(reportName(entry.name), new TextEncoder().encode(entry.stderr));
    if (entry.kind === 'made') {
      if (entry.img) add(entry.imgName, entry.img);
      continue;
    }
    const ppms = entry.images.length > 0 ? await ppmsOf(entry, [...entry.images.keys()], null) : [];
    for (const [index, image] of entry.images.entries()) {
      const name = imageName(entry, index, entry.images.length);
      if (image.rows > 0 && image.width > 0) {
        const png = await pngOf(entry, image, index, null);
        // PNG is compressed already.
        if (png) add(`${name}.png`, new Uint8Array(await png.arrayBuffer()), 0);
      }
      add(`${name}.ppm`, ppms[index]);
    }
  }
  download(await zipFiles(files), 'img_convert.zip');
  return files.length;
}
