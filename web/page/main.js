// The page: a shell around img.js. img files are read by libimgread, the
// library that reads them as img_convert does, and img files are made by
// pnm_to_img itself, in the page's Worker (img.js's pageWork, from
// worker.js), which also decodes the pictures made into img files; the page
// draws the rows read and saves.
//
// This module is the controls: the pickers, dropping and pasting, the zoom,
// Save all and Clear. The build bundles it and the modules it imports into
// app.js, one classic script, so that the page also works opened as a file.

import {announce, beginTask} from './busy.js';
import {byId, plural, why} from './dom.js';
import {applyZoomAll, setZoom} from './draw.js';
import {clearEntries, entries, nothingLeft, pageAlert} from './entries.js';
import {looksLikePnm, makeImg} from './make.js';
import {saveZip} from './save.js';
import {openImg} from './view.js';
import {api} from './work.js';

// Files opened one after another, each the way `how(file)` says.
async function openAll(files, how) {
  for (const file of files) {
    await (how(file) === 'make' ? makeImg(file) : openImg(file));
  }
}

// A dropped or pasted file goes the way its name or contents say.
async function routeDropped(file) {
  if (/\.img$/i.test(file.name)) return 'view';
  if (file.type.startsWith('image/') || /\.(pnm|pbm|pgm|ppm|pam)$/i.test(file.name)) return 'make';
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  return looksLikePnm(head) ? 'make' : 'view';
}

async function openRouted(files) {
  const ways = await Promise.all(files.map(routeDropped));
  await openAll(files, (file) => ways[files.indexOf(file)]);
}

function pickers() {
  byId('img-files').addEventListener('change', async (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    await openAll(files, () => 'view');
  });
  byId('picture-files').addEventListener('change', async (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    await openAll(files, () => 'make');
  });
  // Space opens a file picker in every browser, Enter only in some.
  for (const input of document.querySelectorAll('.file-input')) {
    input.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      input.click();
    });
  }
}

function dropping() {
  const dropSign = byId('drop-sign');
  let dragDepth = 0;
  const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    ++dragDepth;
    dropSign.hidden = false;
  });
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) dropSign.hidden = true;
  });
  window.addEventListener('drop', async (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth = 0;
    dropSign.hidden = true;
    await openRouted([...event.dataTransfer.files]);
  });
  // Files pasted go the way dropped ones do.
  window.addEventListener('paste', async (event) => {
    const files = [...(event.clipboardData?.files || [])];
    if (files.length === 0) return;
    event.preventDefault();
    await openRouted(files);
  });
}

function zoomChoices() {
  for (const radio of document.querySelectorAll('input[name="zoom"]')) {
    radio.addEventListener('change', () => setZoom(radio.value));
  }
  let resizeFrame = 0;
  window.addEventListener('resize', () => {
    cancelAnimationFrame(resizeFrame);
    resizeFrame = requestAnimationFrame(applyZoomAll);
  });
}

function saveAndClear() {
  const saveAll = byId('save-all');
  const saveMessage = byId('save-message');
  let zipping = false;
  saveAll.addEventListener('click', async () => {
    // Marked, not disabled, while at work: the focus stays on it.
    if (zipping) return;
    zipping = true;
    saveAll.setAttribute('aria-disabled', 'true');
    const task = beginTask('Making the zip…');
    try {
      const count = await saveZip(entries);
      saveMessage.classList.remove('error');
      saveMessage.textContent = `Saved ${plural(count, 'file', 'files')} as img_convert.zip.`;
    } catch (e) {
      saveMessage.classList.add('error');
      saveMessage.textContent = `Could not make the zip: ${why(e)}`;
    } finally {
      zipping = false;
      saveAll.removeAttribute('aria-disabled');
      if (entries.length === 0) nothingLeft();
      task.end();
    }
  });
  byId('clear').addEventListener('click', () => {
    clearEntries();
    saveMessage.textContent = '';
    announce('Cleared.');
  });
}

pickers();
dropping();
zoomChoices();
saveAndClear();
byId('version').textContent = api ? `version ${api.version}` : '';
if (!api) pageAlert('img.js, the converters, did not load: nothing can be converted.');
document.documentElement.dataset.ready = 'true';
