// Drawing images, and zoom: each image on a canvas of its own, drawn as it
// comes near the view and let go as it leaves it, at the size the zoom
// asks.

import {announce} from './busy.js';
import {canvasToPng, el, plural, why} from './dom.js';
import {Cancelled, runJob} from './work.js';

let zoom = 'fit';
const canvases = new Set();

// The scale of an image `width` × `height` pixels in a frame `room` CSS
// pixels wide: "fit" shrinks one larger than the room (or than most of the
// window's height) to fit, and leaves a smaller one at 1:1, as image
// viewers do; the others are so many screen pixels an image pixel.
export function zoomScale(zoomValue, width, height, room, windowHeight, ratio) {
  const oneToOne = 1 / ratio;
  if (zoomValue !== 'fit') return Number(zoomValue) * oneToOne;
  const tall = Math.max(windowHeight * 0.8, 120);
  return Math.min(oneToOne, Math.max(room, 1) / width, tall / height);
}

// A canvas holds the rows an image has; the rows a cut image lacks are an
// empty area after it (`.missing`), the image's whole height fitted.
function applyZoom(canvas) {
  const frame = canvas.parentElement;
  if (!frame) return;
  const ratio = window.devicePixelRatio || 1;
  const height = Number(canvas.dataset.height || canvas.height);
  const scale = zoomScale(zoom, canvas.width, height, frame.parentElement.clientWidth,
                          window.innerHeight, ratio);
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

export function applyZoomAll() {
  for (const canvas of canvases) {
    if (canvas.isConnected) applyZoom(canvas);
    else canvases.delete(canvas);
  }
}

export function setZoom(value) {
  zoom = value;
  applyZoomAll();
}

export function forgetAllCanvases() {
  canvases.clear();
}

// A canvas holding the rows the image has (a cut image's others take no
// memory), or a message saying why there is none. The rows come from the
// Worker as an ImageBitmap, which the canvas takes over as it is, with no
// copy drawn (or as RGBA, where the page read them itself without an
// OffscreenCanvas); the page never draws on a canvas of an image.
export function drawImage(image, canvas = document.createElement('canvas')) {
  let context = null;
  try {
    canvas.width = image.width;
    canvas.height = image.rows;
    context = canvas.getContext(image.bitmap ? 'bitmaprenderer' : '2d');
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
      // The canvas holds the pixels now; drawn again, they are read again.
      context.transferFromImageBitmap(image.bitmap);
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

export const hasPixels = (image) => !!(image.bitmap || image.rgba);

// Where an entry's images are read again from: its file, or the bytes of
// the img file made.
export const sourceOf = (entry) => (entry.file ? {file: entry.file} : {bytes: entry.img});

// An image's pixels, read again from the img file by the Worker once the
// canvas that held them has let them go; the entry's removal cancels the
// job, unless `signal` says otherwise.
export async function pixelsOf(entry, image, index, signal = entry.signal) {
  const job = {op: 'pixels', ...sourceOf(entry), images: [index]};
  const [read] = (await runJob(job, {signal})).images;
  if (!read || !(read.bitmap || read.rgba)) throw new Error('the image is no longer in the file');
  if (hasPixels(image)) read.bitmap?.close();
  else Object.assign(image, read);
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
// once near the view: an undrawn canvas holds no pixels. `item` holds the
// entry, the image, its index and the figure's caption, and gets the frame;
// `refused` is called where the browser gives no canvas to draw it on.
export function lazyFrame(item) {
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

export function forget(frame) {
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
      announce(`Could not draw an image of ${entry.name}: ${why(e)}`);
    });
    return;
  }
  const drawn = drawImage(image, canvas);
  if (drawn.canvas) {
    image.canvas = drawn.canvas;
    return;
  }
  forget(frame);
  frame.remove();
  item.refused(drawn.message);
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
export function pngOfCanvas(canvas) {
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
