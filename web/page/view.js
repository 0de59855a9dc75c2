// img files to images: read by libimgread in the Worker, as img_convert
// converts them, and shown with img_convert's report.

import {announce, beginTask} from './busy.js';
import {el, plural, why} from './dom.js';
import {addEntry, cancelButton, reportBlock, showImages} from './entries.js';
import {Cancelled, runJob} from './work.js';

// What a file's images would take here, before it is converted: the
// reader says how many pixels they give, and each pixel is held about
// this many bytes at once (the Worker's canvas, whose bitmap is kept for
// drawing again, the page's canvas, and a PPM while saved).
const BYTES_A_PIXEL = 16;
// A browser tab on a phone or a small laptop is ended well before it
// holds much more than a gigabyte.
const MEMORY_BUDGET = 1 << 30;
const MiB = (bytes) => Math.ceil(bytes / (1 << 20));

function couldNotConvert(entry, e) {
  if (entry.removed) return;
  const status = entry.statusLine;
  entry.failed = true;
  status.textContent = e instanceof Cancelled ? `Cancelled: ${entry.name} was not converted.`
                                              : `Could not convert ${entry.name}: ${why(e)}`;
  status.classList.add('error');
  announce(status.textContent);
}

// An img file, converted at once if its images give work within the
// budget; otherwise the file's section says what it would take and waits
// for "Open anyway". Each pixel is a byte of the file: one whose bytes
// are within the budget is not read through first.
export async function openImg(file) {
  const entry = addEntry('img', file.name, 'img file', {file});
  const {section, statusLine: status} = entry;
  const cancel = cancelButton(entry);
  let need = file.size * BYTES_A_PIXEL;
  try {
    if (need > MEMORY_BUDGET) {
      need = (await runJob({op: 'survey', file}, {signal: entry.signal})).pixels * BYTES_A_PIXEL;
    }
  } catch (e) {
    cancel?.remove();
    couldNotConvert(entry, e);
    section.removeAttribute('aria-busy');
    return;
  }
  if (need <= MEMORY_BUDGET) {
    await convertImg(entry, cancel);
    return;
  }
  cancel?.remove();
  status.textContent = `${file.name} announces images that would take about ${MiB(need)} MiB ` +
                       `here, more than the ${MiB(MEMORY_BUDGET)} MiB this page takes without ` +
                       'asking: the browser may run out of memory and end the page.';
  status.classList.add('warning');
  const goOn = el('button', {type: 'button', class: 'button', text: 'Open anyway',
                             'aria-label': `Open ${file.name} anyway`,
                             onclick: () => {
                               goOn.remove();
                               status.classList.remove('warning');
                               section.setAttribute('aria-busy', 'true');
                               convertImg(entry, cancelButton(entry));
                             }});
  status.after(goOn);
  section.removeAttribute('aria-busy');
  announce(status.textContent);
}

async function convertImg(entry, cancel) {
  const {file, section, statusLine: status} = entry;
  status.textContent = 'Converting…';
  const task = beginTask(`Converting ${file.name}…`);
  try {
    // The file itself goes to the Worker, which reads it: the page holds
    // no copy.
    const out = await runJob({op: 'view', file}, {signal: entry.signal});
    cancel?.remove();
    entry.stderr = out.stderr;
    entry.status = out.status;
    entry.failed = out.status !== 0;
    entry.images = out.images;
    const count = out.images.length;
    const cut = out.images.filter((image) => !image.complete).length;
    let text = count === 0 ? 'No image.' : `${plural(count, 'image', 'images')}.`;
    if (cut) text += ` The last one is cut short.`;
    if (entry.failed) {
      text = `img_convert stopped with an error (exit status ${out.status}). ` +
             (count ? `${plural(count, 'image was', 'images were')} converted before it.`
                    : 'No image was converted.');
    } else if (out.stderr) {
      text += ' With warnings.';
    }
    status.textContent = text;
    status.classList.toggle('error', entry.failed);
    const report = reportBlock(out.stderr, entry.failed);
    if (report) section.append(report);
    showImages(entry, section);
    announce(`${file.name}: ${text}`);
  } catch (e) {
    cancel?.remove();
    couldNotConvert(entry, e);
  } finally {
    section.removeAttribute('aria-busy');
    task.end();
  }
}
