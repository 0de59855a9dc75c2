// The page: a shell around img.js. img files are read by libimgread, the
// library that reads them as img_convert does, and img files are made by
// pnm_to_img itself, in the page's Worker (img.js's pageWork, from
// worker.js), which also decodes the pictures made into img files; the page
// draws the rows read and saves.
'use strict';

(function page() {
  const api = globalThis.imgConvert;
  const byId = (id) => document.getElementById(id);

  // How many images of one file are drawn before the page asks: a file may
  // hold thousands, and every canvas costs memory.
  const BATCH = 48;
  // Work that takes longer than this shows a sign that it is under way.
  const BUSY_DELAY_MS = 200;
  // pnm_to_img's report for a picture of more than 256 colours, after which
  // the page reduces the colours and runs it again.
  const TOO_MANY_COLOURS = 'too many colors for a colormap';

  // ---------------------------------------------------------------------------
  // The page's jobs (img.js's pageWork), in a Worker: the page goes on
  // answering while a program runs, and Cancel ends the Worker's run. A
  // Worker that was ended, or stopped, is followed by a fresh one for the
  // next job; its own jobs fail, saying so. Only a browser that gives the
  // page no Worker at all, refusing one or never starting one, has the page
  // run its jobs itself.

  let worker = null;
  let workerBroken = false;
  const pending = new Map();
  let nextJob = 1;

  class Cancelled extends Error {}

  function startWorker() {
    const code = `${api.source}\nimgConvert.pageWork.serve(self);\n`;
    try {
      const url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
      const made = new Worker(url);
      URL.revokeObjectURL(url);
      // Whether it ever started: it says so before any job.
      let started = false;
      made.onmessage = (event) => {
        if (event.data.ready) {
          started = true;
          return;
        }
        const {id, progress, error, out} = event.data;
        const job = pending.get(id);
        if (!job) return;
        if (progress !== undefined) {
          job.progress(progress);
          return;
        }
        pending.delete(id);
        if (error !== undefined) job.reject(new Error(error));
        else job.resolve(out);
      };
      made.onerror = (event) => {
        event.preventDefault();
        if (worker === made) worker = null;
        made.terminate();
        const jobs = [...pending.values()];
        pending.clear();
        if (!started) {
          // This browser starts no Worker: the page does the work itself.
          workerBroken = true;
          for (const job of jobs) runOnPage(job.message, job.progress).then(job.resolve, job.reject);
          return;
        }
        const why = event.message ? `: ${event.message}` : '';
        for (const job of jobs) job.reject(new Error(`the background worker stopped${why}`));
      };
      return made;
    } catch (e) {
      return null;
    }
  }

  async function runOnPage(message, progress) {
    // The page stops answering while a program runs here: let the sign that
    // says so be drawn first.
    showMainThreadSign(true);
    await new Promise((resolve) => setTimeout(resolve, 30));
    try {
      const out = await api.pageWork.run(message, progress);
      delete out.transfer;
      return out;
    } finally {
      showMainThreadSign(false);
    }
  }

  // A job's output; progress(text) hears of each stage.
  function runJob(message, progress = () => {}) {
    if (!worker && !workerBroken) {
      worker = startWorker();
      if (!worker) workerBroken = true;
    }
    if (!worker) return runOnPage(message, progress);
    return new Promise((resolve, reject) => {
      const id = nextJob++;
      pending.set(id, {resolve, reject, message, progress});
      worker.postMessage({id, ...message});
    });
  }

  // Ends the Worker's run, and with it its jobs, which fail as Cancelled.
  function cancelJobs() {
    if (!worker) return;
    worker.terminate();
    worker = null;
    const jobs = [...pending.values()];
    pending.clear();
    for (const job of jobs) job.reject(new Cancelled('cancelled'));
  }

  // A Cancel button after a file's status line while its job runs, or null
  // where the page's own thread runs it, which would not even see the click.
  function cancelButton(status, name) {
    if (workerBroken) return null;
    const button = el('button', {type: 'button', class: 'button cancel', text: 'Cancel',
                                 'aria-label': `Cancel ${name}`, onclick: cancelJobs});
    status.after(button);
    return button;
  }
  // ---------------------------------------------------------------------------
  // Signs of work under way.

  const busy = byId('busy');
  const tasks = new Map();
  let mainThreadWork = 0;

  // One line a task, each with its <progress>; not a live region, so that a
  // screen reader hears each task's start and end (announce) and not every
  // stage between.
  function renderBusy() {
    const lines = [...tasks.values()].filter((task) => task.shown).map((task) => task.text);
    if (mainThreadWork > 0) lines.unshift('Working… (this browser gives the page no ' +
                                          'background worker: it may not answer until done)');
    busy.hidden = lines.length === 0;
    busy.replaceChildren(...lines.map((line, i) =>
      el('div', {class: 'busy-line'}, el('progress', {'aria-label': line}),
         el('span', {text: (i > 0 ? '\n' : '') + line}))));
  }

  function showMainThreadSign(on) {
    mainThreadWork += on ? 1 : -1;
    document.body.classList.toggle('working', mainThreadWork > 0);
    renderBusy();
  }

  function beginTask(text) {
    const task = {text, shown: false};
    const key = Symbol(text);
    tasks.set(key, task);
    task.timer = setTimeout(() => {
      task.shown = true;
      announce(text);
      renderBusy();
    }, BUSY_DELAY_MS);
    document.body.setAttribute('aria-busy', 'true');
    return {
      update(next) {
        task.text = next;
        if (task.shown) renderBusy();
      },
      end() {
        clearTimeout(task.timer);
        tasks.delete(key);
        if (tasks.size === 0) document.body.removeAttribute('aria-busy');
        renderBusy();
      },
    };
  }

  // Told to screen readers, not shown: what the results list now holds.
  function announce(text) {
    byId('announce').textContent = text;
  }

  // ---------------------------------------------------------------------------
  // Small helpers.

  function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (name === 'class') node.className = value;
      else if (name === 'text') node.textContent = value;
      else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
      else if (value !== false && value !== null && value !== undefined) node.setAttribute(name, value);
    }
    for (const child of children) if (child) node.append(child);
    return node;
  }

  function baseName(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name || 'image';
  }

  function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = el('a', {href: url, download: name, hidden: ''});
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function canvasToPng(canvas) {
    return new Promise((resolve, reject) => {
      canvas.toBlob((blob) => blob ? resolve(blob) : reject(new Error('no PNG')), 'image/png');
    });
  }

  // ---------------------------------------------------------------------------
  // Drawing, and zoom.

  let zoom = 'fit';
  const canvases = new Set();

  // A canvas holds the rows an image has; the rows a cut image lacks are an
  // empty area after it (`.missing`), the image's whole height fitted.
  function applyZoom(canvas) {
    const frame = canvas.parentElement;
    if (!frame) return;
    const ratio = window.devicePixelRatio || 1;
    const height = Number(canvas.dataset.height || canvas.height);
    let scale;
    if (zoom === 'fit') {
      const room = Math.max(frame.parentElement.clientWidth, 1);
      const tall = Math.max(window.innerHeight * 0.8, 120);
      scale = Math.min(room / canvas.width, tall / height);
    } else {
      scale = Number(zoom) / ratio;
    }
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
    const missing = canvas.nextElementSibling;
    if (missing && missing.classList.contains('missing')) {
      missing.style.width = canvas.style.width;
      missing.style.height = `${(height - canvas.height) * scale}px`;
    }
    // Enlarged pixels stay sharp squares, as the file holds them.
    canvas.classList.toggle('enlarged', scale * ratio > 1);
    const scrolls = frame.scrollWidth > frame.clientWidth + 1 ||
                    frame.scrollHeight > frame.clientHeight + 1;
    if (scrolls) frame.setAttribute('tabindex', '0');
    else frame.removeAttribute('tabindex');
  }

  function applyZoomAll() {
    for (const canvas of canvases) {
      if (canvas.isConnected) applyZoom(canvas);
      else canvases.delete(canvas);
    }
  }

  // A canvas holding the rows the image has (a cut image's others take no
  // memory), or a message saying why there is none. The rows come from the
  // Worker as an ImageBitmap, which the entry keeps (or as RGBA, where the
  // page read them itself without an OffscreenCanvas).
  function drawImage(entry, image, canvas = document.createElement('canvas')) {
    let context = null;
    try {
      canvas.width = image.width;
      canvas.height = image.rows;
      context = canvas.getContext('2d');
    } catch (e) {
      context = null;
    }
    const refused = `This browser refused a canvas of ${image.width} × ${image.rows} ` +
                    'pixels, too large for it to draw. Save PPM still saves the image.';
    if (!context || canvas.width !== image.width || canvas.height !== image.rows ||
        (context.isContextLost && context.isContextLost())) {
      return {message: refused};
    }
    try {
      if (image.bitmap) {
        context.drawImage(image.bitmap, 0, 0);
        // The canvas holds the pixels now; drawn again, they are read again.
        image.bitmap.close();
        image.bitmap = null;
      } else {
        context.putImageData(new ImageData(image.rgba, image.width, image.rows), 0, 0);
      }
    } catch (e) {
      return {message: refused};
    }
    canvas.dataset.height = String(image.height);
    canvas.dataset.drawn = 'true';
    return {canvas};
  }

  // Images are drawn as they come near the view, and let go as they leave
  // it, so that a file of a million images costs what is on screen. Near is
  // within one and a half screens above or below.
  const NEAR_VIEW = '150% 0px';
  const lazy = new Map();
  const lazyObserver = new IntersectionObserver((seen) => {
    for (const {target, isIntersecting} of seen) {
      const item = lazy.get(target);
      if (!item) continue;
      item.near = isIntersecting;
      if (isIntersecting) paint(item);
      else unpaint(item);
    }
  }, {rootMargin: NEAR_VIEW});

  // A frame with a canvas of the size of the rows the image has, drawn only
  // once near the view: an undrawn canvas holds no pixels.
  function lazyFrame(item) {
    const {image} = item;
    const canvas = el('canvas', {width: image.width, height: image.rows, 'data-height': image.height});
    const lacking = image.height - image.rows;
    const missing = lacking > 0
      ? el('div', {class: 'missing', role: 'img',
                   'aria-label': `${plural(lacking, 'missing row', 'missing rows')}`},
           el('span', {text: `${plural(lacking, 'row', 'rows')} missing`}))
      : null;
    item.frame = el('div', {class: 'frame'}, canvas, missing);
    canvases.add(canvas);
    lazy.set(item.frame, item);
    lazyObserver.observe(item.frame);
    return item.frame;
  }

  function forget(frame) {
    lazyObserver.unobserve(frame);
    lazy.delete(frame);
    for (const canvas of frame.querySelectorAll('canvas')) canvases.delete(canvas);
  }

  function paint(item) {
    const {entry, image, frame} = item;
    const canvas = frame.querySelector('canvas');
    if (!canvas || canvas.dataset.drawn) return;
    if (!hasPixels(image)) {
      // Let go once drawn: read again, then drawn if still near the view.
      if (item.reading) return;
      item.reading = pixelsOf(entry, image, item.index).then(() => {
        item.reading = null;
        if (lazy.has(frame) && item.near) paint(item);
      }, (e) => {
        item.reading = null;
        if (e instanceof Cancelled) return;
        announce(`Could not draw an image of ${entry.name}: ${e && e.message || e}`);
      });
      return;
    }
    const drawn = drawImage(entry, image, canvas);
    if (drawn.canvas) {
      image.canvas = drawn.canvas;
      return;
    }
    // Refused: the figure says why, and offers what still saves.
    forget(frame);
    frame.remove();
    item.savePng.remove();
    item.caption.insertBefore(el('p', {class: 'note error', role: 'alert', text: drawn.message}),
                              item.caption.querySelector('.image-actions'));
  }

  // The pixels let go: a fresh, undrawn canvas of the same size and look.
  function unpaint(item) {
    const canvas = item.frame.querySelector('canvas');
    if (!canvas || !canvas.dataset.drawn) return;
    const fresh = canvas.cloneNode(false);
    delete fresh.dataset.drawn;
    canvas.replaceWith(fresh);
    canvases.delete(canvas);
    canvases.add(fresh);
    item.image.canvas = null;
  }

  // A PNG of the whole image: a cut one's missing rows transparent, on a
  // canvas made for the while.
  function pngOfCanvas(canvas) {
    const height = Number(canvas.dataset.height || canvas.height);
    if (height === canvas.height) return canvasToPng(canvas);
    const whole = document.createElement('canvas');
    whole.width = canvas.width;
    whole.height = height;
    const context = whole.getContext('2d');
    if (!context) return Promise.reject(new Error(`no canvas of ${canvas.width} × ${height}`));
    context.drawImage(canvas, 0, 0);
    return canvasToPng(whole).finally(() => {
      whole.width = 0;
      whole.height = 0;
    });
  }

  // ---------------------------------------------------------------------------
  // What was opened: one entry a file, kept for saving everything.

  const entries = [];
  const results = byId('results');
  const saveAll = byId('save-all');
  const clear = byId('clear');
  const saveMessage = byId('save-message');

  function addEntry(entry) {
    entries.push(entry);
    results.append(entry.section);
    saveAll.disabled = false;
    clear.disabled = false;
  }

  // Disables a button, first moving the focus it may have to `next`: focus
  // on a disabled button would fall to the page itself.
  function disable(button, next) {
    if (document.activeElement === button) next.focus();
    button.disabled = true;
  }

  // After the last file's results go, focus goes to the picker of img files.
  function nothingLeft() {
    disable(saveAll, byId('img-files'));
    disable(clear, byId('img-files'));
  }

  // One file's results, gone; the focus to the next file's heading, or the
  // one before, or the picker.
  function removeEntry(section) {
    const at = entries.findIndex((entry) => entry.section === section);
    if (at < 0) return;
    const [entry] = entries.splice(at, 1);
    const near = entries[at] || entries[at - 1];
    for (const frame of section.querySelectorAll('.frame')) forget(frame);
    section.remove();
    if (near) near.section.querySelector('.file-name').focus();
    else nothingLeft();
    announce(`Removed ${entry.name}.`);
  }

  function fileSection(name, kindLabel) {
    const heading = el('h2', {class: 'file-name', tabindex: '-1'}, el('span', {text: name}),
                       el('span', {class: 'kind', text: kindLabel}));
    const status = el('p', {class: 'file-status', text: 'Opening…'});
    const section = el('section', {class: 'file', 'aria-busy': 'true'}, heading, status);
    const remove = el('button', {type: 'button', class: 'button remove', text: 'Remove',
                                 'aria-label': `Remove ${name}`,
                                 onclick: () => removeEntry(section)});
    heading.after(remove);
    return {section, status};
  }

  function reportBlock(stderr, failed) {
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
      const item = {entry, image, caption, index};
      const frame = lazyFrame(item);
      const canvas = frame.querySelector('canvas');
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `${label} of ${entry.name}, ` +
                          `${image.width} by ${image.height} pixels`);
      figure.insertBefore(frame, caption);
      item.savePng = el('button', {type: 'button', class: 'button',
                                   text: 'Save PNG', 'aria-label': `Save ${name}.png`,
                                   onclick: () => savePng(entry, image, index, name)});
      buttons.append(item.savePng);
    }
    buttons.append(el('button', {type: 'button', class: 'button',
                                 text: 'Save PPM', 'aria-label': `Save ${name}.ppm`,
                                 onclick: () => savePpm(entry, index, name)}));
    caption.append(buttons);
    return figure;
  }

  function imageName(entry, index, count) {
    const base = baseName(entry.name);
    return count > 1 ? `${base}-${index + 1}` : base;
  }

  // What img_convert writes for images of an entry (by their places): the
  // Worker reads them again from the img file, for the very bytes, with no
  // canvas.
  const hasPixels = (image) => !!(image.bitmap || image.rgba);

  // An image's pixels, read again from the img file by the Worker once the
  // canvas that held them has let them go.
  async function pixelsOf(entry, image, index) {
    const from = entry.file ? {file: entry.file} : {bytes: entry.img};
    const [read] = (await runJob({op: 'pixels', ...from, images: [index]})).images;
    if (!read || !(read.bitmap || read.rgba)) throw new Error('the image is no longer in the file');
    if (hasPixels(image)) read.bitmap?.close();
    else Object.assign(image, read);
  }

  async function ppmsOf(entry, indices) {
    const from = entry.file ? {file: entry.file} : {bytes: entry.img};
    return (await runJob({op: 'ppm', ...from, images: indices})).ppms;
  }

  async function savePpm(entry, index, name) {
    try {
      const [bytes] = await ppmsOf(entry, [index]);
      download(new Blob([bytes], {type: 'image/x-portable-pixmap'}), `${name}.ppm`);
    } catch (e) {
      if (!(e instanceof Cancelled)) announce(`Could not save ${name}.ppm: ${e && e.message || e}`);
    }
  }

  async function savePng(entry, image, index, name) {
    const png = await pngOf(entry, image, index);
    if (png) download(png, `${name}.png`);
  }

  function showImages(entry, into) {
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

  // ---------------------------------------------------------------------------
  // img files to images.

  // What a file's images would take here, before it is converted: the
  // reader says how many pixels they give, and each pixel is held about
  // this many bytes at once (the Worker's canvas, whose bitmap is kept for
  // drawing again, the page's canvas, and a PPM while saved).
  const BYTES_A_PIXEL = 16;
  // A browser tab on a phone or a small laptop is ended well before it
  // holds much more than a gigabyte.
  const MEMORY_BUDGET = 1 << 30;
  const MiB = (bytes) => Math.ceil(bytes / (1 << 20));

  // An img file, converted at once if its images give work within the
  // budget; otherwise the file's section says what it would take and waits
  // for "Open anyway". Each pixel is a byte of the file: one whose bytes
  // are within the budget is not read through first.
  async function openImg(file) {
    const {section, status} = fileSection(file.name, 'img file');
    const entry = {kind: 'img', name: file.name, file, section, images: [], stderr: ''};
    addEntry(entry);
    const cancel = cancelButton(status, file.name);
    let need = file.size * BYTES_A_PIXEL;
    try {
      if (need > MEMORY_BUDGET) need = (await runJob({op: 'survey', file})).pixels * BYTES_A_PIXEL;
    } catch (e) {
      cancel?.remove();
      couldNotConvert(entry, status, e);
      section.removeAttribute('aria-busy');
      return;
    }
    if (need <= MEMORY_BUDGET) {
      await convertImg(file, entry, status, cancel);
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
                                 convertImg(file, entry, status,
                                            cancelButton(status, file.name));
                               }});
    status.after(goOn);
    section.removeAttribute('aria-busy');
    announce(status.textContent);
  }

  function couldNotConvert(entry, status, e) {
    entry.failed = true;
    status.textContent = e instanceof Cancelled ? `Cancelled: ${entry.name} was not converted.`
                                                : `Could not convert ${entry.name}: ` +
                                                  `${e && e.message || e}`;
    status.classList.add('error');
    announce(status.textContent);
  }

  async function convertImg(file, entry, status, cancel) {
    const section = entry.section;
    status.textContent = 'Converting…';
    const task = beginTask(`Converting ${file.name}…`);
    try {
      // The file itself goes to the Worker, which reads it: the page holds
      // no copy.
      const out = await runJob({op: 'view', file});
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
      couldNotConvert(entry, status, e);
    } finally {
      section.removeAttribute('aria-busy');
      task.end();
    }
  }

  // ---------------------------------------------------------------------------
  // Pictures and PNM files to img files, all of the work in the Worker.

  function looksLikePnm(bytes) {
    return bytes.length >= 2 && bytes[0] === 0x50 && bytes[1] >= 0x31 && bytes[1] <= 0x37;
  }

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
           `4096 bytes cannot read img rows wider than 4096 pixels. Untick “${scaleLabel}” ` +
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

  const scaleLabel = byId('scale-wide').parentElement.textContent.trim().replace(/\s+/g, ' ');

  async function makeImg(file) {
    const {section, status} = fileSection(file.name, 'to img');
    const entry = {kind: 'made', name: file.name, section, images: [], stderr: '', img: null};
    addEntry(entry);
    const task = beginTask(`Making an img file of ${file.name}…`);
    const cancel = cancelButton(status, file.name);
    const stage = (text) => {
      status.textContent = `${text}…`;
      task.update(`${file.name}: ${text}…`);
    };
    const notes = el('ul', {class: 'notes'});
    const note = (text) => notes.append(el('li', {text}));
    try {
      const pnm = looksLikePnm(new Uint8Array(await file.slice(0, 2).arrayBuffer()));
      const out = await runJob({op: 'make', file, pnm, dither: byId('dither').checked,
                                scaleWide: byId('scale-wide').checked}, stage);
      cancel?.remove();
      makeNotes(out, pnm, note);
      entry.stderr = out.stderr;
      entry.status = out.status;
      entry.failed = out.status !== 0;
      if (!entry.failed) {
        entry.img = out.img;
        status.textContent = `img file made: ${plural(out.img.length, 'byte', 'bytes')}.`;
        const name = `${baseName(file.name)}.img`;
        entry.imgName = name;
        const save = el('button', {type: 'button', class: 'button primary', text: 'Save img file',
                                   'aria-label': `Save ${name}`,
                                   onclick: () => download(new Blob([entry.img],
                                     {type: 'application/octet-stream'}), name)});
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
                       failed: back.status !== 0};
        showImages(shown, section);
      }
      applyZoomAll();
      announce(`${file.name}: ${status.textContent}`);
    } catch (e) {
      cancel?.remove();
      entry.failed = true;
      status.textContent = e instanceof Cancelled
        ? `Cancelled: no img file was made of ${file.name}.`
        : `Could not make an img file of ${file.name}: ${e && e.message || e}`;
      status.classList.add('error');
      announce(status.textContent);
    } finally {
      section.removeAttribute('aria-busy');
      task.end();
    }
  }

  // ---------------------------------------------------------------------------
  // Saving everything as one zip.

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

  async function pngOf(entry, image, index) {
    if (image.canvas) return pngOfCanvas(image.canvas);
    if (!hasPixels(image)) await pixelsOf(entry, image, index);
    const drawn = drawImage(entry, image);
    return drawn.canvas ? pngOfCanvas(drawn.canvas) : null;
  }

  // The zip is made here, member by member and a piece at a time, by fflate's
  // streaming zip, with a turn for the page between pieces: never a Worker
  // for each member, as fflate's own asynchronous zip would start, all at
  // once. Its pieces go straight into the Blob saved.
  const ZIP_PIECE = 1 << 20;

  async function zipFiles(files) {
    const pieces = [];
    let failed = null;
    const zip = new globalThis.fflate.Zip((error, piece) => {
      if (error) failed = error;
      else pieces.push(piece);
    });
    for (const [name, {bytes, level}] of files) {
      const member = level === 0 ? new globalThis.fflate.ZipPassThrough(name)
                                 : new globalThis.fflate.ZipDeflate(name, {level});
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

  let zipping = false;

  async function saveEverything() {
    // Marked, not disabled, while at work: the focus stays on it.
    if (zipping) return;
    zipping = true;
    saveAll.setAttribute('aria-disabled', 'true');
    const task = beginTask('Making the zip…');
    try {
      const files = [];
      const taken = new Set();
      const add = (name, bytes, level = 6) => {
        files.push([uniqueName(name, taken), {bytes, level}]);
      };
      const reportName = (name) => `${baseName(name)}.report.txt`;
      for (const entry of entries) {
        if (entry.stderr) add(reportName(entry.name), new TextEncoder().encode(entry.stderr));
        if (entry.kind === 'made') {
          if (entry.img) add(entry.imgName, entry.img);
          continue;
        }
        const ppms = entry.images.length > 0 ? await ppmsOf(entry, [...entry.images.keys()]) : [];
        for (const [index, image] of entry.images.entries()) {
          const name = imageName(entry, index, entry.images.length);
          if (image.rows > 0 && image.width > 0) {
            const png = await pngOf(entry, image, index);
            // PNG is compressed already.
            if (png) add(`${name}.png`, new Uint8Array(await png.arrayBuffer()), 0);
          }
          add(`${name}.ppm`, ppms[index]);
        }
      }
      download(await zipFiles(files), 'img_convert.zip');
      saveMessage.classList.remove('error');
      saveMessage.textContent = `Saved ${plural(files.length, 'file', 'files')} ` +
                                'as img_convert.zip.';
    } catch (e) {
      saveMessage.classList.add('error');
      saveMessage.textContent = `Could not make the zip: ${e && e.message || e}`;
    } finally {
      zipping = false;
      saveAll.removeAttribute('aria-disabled');
      if (entries.length === 0) nothingLeft();
      task.end();
    }
  }

  // ---------------------------------------------------------------------------
  // Opening files: the pickers and dropping.

  async function openAll(files, how) {
    for (const file of files) {
      await (how(file) === 'make' ? makeImg(file) : openImg(file));
    }
  }

  // A dropped file goes the way its name or contents say.
  async function routeDropped(file) {
    if (/\.img$/i.test(file.name)) return 'view';
    if (file.type.startsWith('image/') || /\.(pnm|pbm|pgm|ppm|pam)$/i.test(file.name)) return 'make';
    const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
    return looksLikePnm(head) ? 'make' : 'view';
  }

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
    const files = [...event.dataTransfer.files];
    const ways = await Promise.all(files.map(routeDropped));
    await openAll(files, (file) => ways[files.indexOf(file)]);
  });

  // Files pasted go the way dropped ones do.
  window.addEventListener('paste', async (event) => {
    const files = [...(event.clipboardData?.files || [])];
    if (files.length === 0) return;
    event.preventDefault();
    const ways = await Promise.all(files.map(routeDropped));
    await openAll(files, (file) => ways[files.indexOf(file)]);
  });

  for (const radio of document.querySelectorAll('input[name="zoom"]')) {
    radio.addEventListener('change', () => {
      zoom = radio.value;
      applyZoomAll();
    });
  }
  let resizeFrame = 0;
  window.addEventListener('resize', () => {
    cancelAnimationFrame(resizeFrame);
    resizeFrame = requestAnimationFrame(applyZoomAll);
  });

  saveAll.addEventListener('click', saveEverything);
  clear.addEventListener('click', () => {
    entries.length = 0;
    for (const frame of results.querySelectorAll('.frame')) forget(frame);
    results.replaceChildren();
    canvases.clear();
    nothingLeft();
    saveMessage.textContent = '';
    announce('Cleared.');
  });

  byId('version').textContent = api ? `version ${api.version}` : '';
  if (!api) {
    results.append(el('p', {class: 'note error', role: 'alert',
                            text: 'img.js, the converters, did not load: nothing can be converted.'}));
  }
  document.documentElement.dataset.ready = 'true';
})();
