// Pictures and PNM files to img files, all of the work in the Worker: a PNM
// file goes to pnm_to_img as it is; a picture is decoded, laid over white
// and its colours reduced by pnm_to_img; the img file made is read back as
// img_convert reads it.

import {announce, beginTask} from './busy.js';
import {baseName, byId, el, plural, why} from './dom.js';
import {applyZoomAll} from './draw.js';
import {addEntry, cancelButton, reportBlock, showImages} from './entries.js';
import {saveImg} from './save.js';
import {Cancelled, runJob} from './work.js';

// pnm_to_img's report for a picture of more than 256 colours, after which
// the page reduces the colours and runs it again.
const TOO_MANY_COLOURS = 'too many colors for a colormap';

export function looksLikePnm(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x50 && bytes[1] >= 0x31 && bytes[1] <= 0x37;
}

const scaleLabel = () => byId('scale-wide').parentElement.textContent.trim().replace(/\s+/g, ' ');

function makeNotes(out, pnm, note) {
  const picture = out.picture;
  if (!picture) {
    if (!pnm) {
      // Neither a picture the browser reads nor PNM.
      note('The browser could not read this file as a picture; it went to pnm_to_img as it is.');
    } else if (out.status !== 0 && out.stderr.includes(TOO_MANY_COLOURS)) {
      note('The page reduces the colours of pictures it reads itself, not of PNM files: ' +
           'reduce its colours first, or open it as PNG.');
    }
    return;
  }
  if (picture.scaledFrom) {
    note(`The picture is ${picture.scaledFrom.width} × ${picture.scaledFrom.height}: it was ` +
         `scaled to ${picture.width} × ${picture.height}, since readers that hold a row in ` +
         `4096 bytes cannot read img rows wider than 4096 pixels. Untick “${scaleLabel()}” ` +
         'to keep its size.');
  }
  if (picture.seeThrough > 0) {
    note(`${plural(picture.seeThrough, 'pixel was', 'pixels were')} transparent or partly ` +
         'so: laid over white, since img has no transparency.');
  }
  if (picture.manyColours && out.status === 0) {
    note(`The picture has more than 256 colours, more than an img image holds: ` +
         `pnm_to_img ${out.args.join(' ')} reduced them to ${out.colormap ?? 'at most 256'}.`);
  }
}

export async function makeImg(file) {
  const entry = addEntry('made', file.name, 'to img', {img: null});
  const {section, statusLine: status} = entry;
  const task = beginTask(`Making an img file of ${file.name}…`);
  const cancel = cancelButton(entry);
  const stage = (text) => {
    status.textContent = `${text}…`;
    task.update(`${file.name}: ${text}…`);
  };
  const notes = el('ul', {class: 'notes'});
  const note = (text) => notes.append(el('li', {text}));
  try {
    const pnm = looksLikePnm(new Uint8Array(await file.slice(0, 2).arrayBuffer()));
    const out = await runJob({op: 'make', file, pnm, dither: byId('dither').checked,
                              scaleWide: byId('scale-wide').checked},
                             {signal: entry.signal, progress: stage});
    cancel?.remove();
    makeNotes(out, pnm, note);
    entry.stderr = out.stderr;
    entry.status = out.status;
    entry.failed = out.status !== 0;
    if (!entry.failed) {
      entry.img = out.img;
      status.textContent = `img file made: ${plural(out.img.length, 'byte', 'bytes')}.`;
      entry.imgName = `${baseName(file.name)}.img`;
      const save = el('button', {type: 'button', class: 'button primary', text: 'Save img file',
                                 'aria-label': `Save ${entry.imgName}`,
                                 onclick: () => saveImg(entry)});
      section.append(el('div', {class: 'image-actions'}, save));
    } else {
      status.textContent = `pnm_to_img stopped with an error (exit status ${out.status}); ` +
                           'no img file was made.';
      status.classList.add('error');
    }
    const report = reportBlock(out.stderr, entry.failed);
    if (report) section.append(report);
    if (notes.childElementCount > 0) section.append(notes);
    // What img_convert reads back from the file made, as a reader sees it.
    const back = out.back;
    if (back && back.images.length > 0) {
      section.append(el('h3', {class: 'subhead', text: 'The img file, as img_convert reads it'}));
      const shown = {kind: 'readback', name: entry.imgName, img: out.img, images: back.images,
                     failed: back.status !== 0, signal: entry.signal};
      showImages(shown, section);
    }
    applyZoomAll();
    announce(`${file.name}: ${status.textContent}`);
  } catch (e) {
    cancel?.remove();
    entry.failed = true;
    if (!entry.removed) {
      status.textContent = e instanceof Cancelled
        ? `Cancelled: no img file was made of ${file.name}.`
        : `Could not make an img file of ${file.name}: ${why(e)}`;
      status.classList.add('error');
      announce(status.textContent);
    }
  } finally {
    section.removeAttribute('aria-busy');
    task.end();
  }
}
