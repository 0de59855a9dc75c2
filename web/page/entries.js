// What was opened: one entry a file, each with its section of the results
// (its name, status line, report and images), kept for saving everything.
// An entry's jobs end with it: its Cancel button, or its removal, aborts
// them, and no other's.

import {announce} from './busy.js';
import {byId, el} from './dom.js';
import {applyZoomAll, forget, forgetAllCanvases, lazyFrame} from './draw.js';
import {imageName, savePng, savePpm} from './save.js';
import {cancellable} from './work.js';

// How many images of one file are drawn before the page asks: a file may
// hold thousands, and every canvas costs memory.
const BATCH = 48;

export const entries = [];
const results = byId('results');
const saveAll = byId('save-all');
const clearAll = byId('clear');

// Disables a button, first moving the focus it may have to `next`: focus
// on a disabled button would fall to the page itself.
function disable(button, next) {
  if (document.activeElement === button) next.focus();
  button.disabled = true;
}

// After the last file's results go, focus goes to the picker of img files.
export function nothingLeft() {
  disable(saveAll, byId('img-files'));
  disable(clearAll, byId('img-files'));
}

// An entry of `kind` ('img' or 'made') for a file, its section shown at
// the end of the results, saying it is being opened. `signal` is aborted
// by its Cancel button or its removal.
export function addEntry(kind, name, kindLabel, fields = {}) {
  const heading = el('h2', {class: 'file-name', tabindex: '-1'}, el('span', {text: name}),
                     el('span', {class: 'kind', text: kindLabel}));
  const status = el('p', {class: 'file-status', text: 'Opening…'});
  const section = el('section', {class: 'file', 'aria-busy': 'true'}, heading, status);
  const controller = new AbortController();
  const entry = {kind, name, section, statusLine: status, images: [], stderr: '', controller,
                 signal: controller.signal, removed: false, ...fields};
  heading.after(el('button', {type: 'button', class: 'button remove', text: 'Remove',
                              'aria-label': `Remove ${name}`, onclick: () => removeEntry(entry)}));
  entries.push(entry);
  results.append(section);
  saveAll.disabled = false;
  clearAll.disabled = false;
  return entry;
}

// A Cancel button after the entry's status line while its jobs run, or
// null where the page's own thread runs them, which would not even see
// the click.
export function cancelButton(entry) {
  if (!cancellable()) return null;
  const button = el('button', {type: 'button', class: 'button cancel', text: 'Cancel',
                               'aria-label': `Cancel ${entry.name}`,
                               onclick: () => entry.controller.abort()});
  entry.statusLine.after(button);
  return button;
}

function letGo(entry) {
  entry.removed = true;
  entry.controller.abort();
  for (const frame of entry.section.querySelectorAll('.frame')) forget(frame);
}

// One file's results, gone, and its jobs with them; the focus to the next
// file's heading, or the one before, or the picker.
function removeEntry(entry) {
  const at = entries.indexOf(entry);
  if (at < 0) return;
  entries.splice(at, 1);
  const near = entries[at] || entries[at - 1];
  letGo(entry);
  entry.section.remove();
  if (near) near.section.querySelector('.file-name').focus();
  else nothingLeft();
  announce(`Removed ${entry.name}.`);
}

export function clearEntries() {
  for (const entry of entries.splice(0)) letGo(entry);
  results.replaceChildren();
  forgetAllCanvases();
  nothingLeft();
}

// A message the page shows above the results, for all to see.
export function pageAlert(text) {
  results.append(el('p', {class: 'note error', role: 'alert', text}));
}

export function reportBlock(stderr, failed) {
  if (!stderr) return null;
  return el('pre', {class: failed ? 'report error' : 'report warning', text: stderr});
}

function imageFigure(entry, image, index, count) {
  const what = [];
  const label = count > 1 ? `Image ${index + 1} of ${count}` : 'Image';
  what.push(`${image.width} × ${image.height}`);
  if (image.colormap === true) what.push('through a colormap');
  else if (image.colormap === false) what.push('gray levels');
  const caption = el('figcaption', {},
                     el('span', {class: 'image-title', text: `${label}: ${what.join(', ')}`}));
  const figure = el('figure', {class: 'image'}, caption);
  const marks = el('p', {class: 'marks'});
  if (!image.complete) {
    figure.classList.add('cut');
    marks.append(el('span', {class: 'mark cut-mark',
                             text: `Cut short: ${image.rows} of ${image.height} rows`}));
  }
  if (entry.failed) {
    marks.append(el('span', {class: 'mark error-mark', text: 'Converted before the error'}));
  }
  if (marks.childElementCount > 0) caption.append(marks);

  const buttons = el('div', {class: 'image-actions'});
  const name = imageName(entry, index, count);
  if (image.width === 0 || image.height === 0) {
    caption.append(el('p', {class: 'note', text: 'No pixels to draw.'}));
  } else if (image.rows === 0) {
    caption.append(el('p', {class: 'note', text: 'No whole row to draw.'}));
  } else {
    const savePngButton = el('button', {type: 'button', class: 'button',
                                        text: 'Save PNG', 'aria-label': `Save ${name}.png`,
                                        onclick: () => savePng(entry, image, index, name)});
    // Refused a canvas: the figure says why, and offers what still saves.
    const refused = (message) => {
      savePngButton.remove();
      caption.insertBefore(el('p', {class: 'note error', role: 'alert', text: message}), buttons);
    };
    const frame = lazyFrame({entry, image, index, refused});
    const canvas = frame.querySelector('canvas');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `${label} of ${entry.name}, ` +
                        `${image.width} by ${image.height} pixels`);
    figure.insertBefore(frame, caption);
    buttons.append(savePngButton);
  }
  buttons.append(el('button', {type: 'button', class: 'button',
                               text: 'Save PPM', 'aria-label': `Save ${name}.ppm`,
                               onclick: () => savePpm(entry, index, name)}));
  caption.append(buttons);
  return figure;
}

// The entry's images into `into`, BATCH at a time, with a button for more.
export function showImages(entry, into) {
  const list = el('div', {class: 'images'});
  into.append(list);
  let shown = 0;
  const more = el('button', {type: 'button', class: 'button more'});
  const showMore = () => {
    const end = Math.min(shown + BATCH, entry.images.length);
    for (; shown < end; ++shown) {
      list.append(imageFigure(entry, entry.images[shown], shown, entry.images.length));
    }
    more.remove();
    const left = entry.images.length - shown;
    if (left > 0) {
      more.textContent = `Show ${Math.min(left, BATCH)} more images (${left} not shown)`;
      into.append(more);
    }
    applyZoomAll();
  };
  more.addEventListener('click', () => {
    const focusFrom = shown;
    showMore();
    // Keyboard users go on from the first image just shown.
    const next = list.children[focusFrom];
    if (next) next.querySelector('button, .frame[tabindex]')?.focus();
  });
  showMore();
}
