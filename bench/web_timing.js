// What bench/web_bench.js and bench/web_trace.js both run in a tab before
// its scripts, to time the page as a person sees it.
'use strict';

// Run in each tab before its scripts: the time from a file input's change
// to the frame after the file's pixels are drawn. On the page, that is the
// frame after its section is done and its first image drawn on its canvas;
// on the BMP's own tab, the browser opens the file itself (createImageBitmap)
// and draws it (drawImage) on a canvas of its size.
function timingHooks() {
  document.addEventListener('change', async (event) => {
    window.__chosen = performance.now();
    window.__shown = null;
    if (event.target.id !== 'bmp') return;
    let bitmap;
    try {
      bitmap = await createImageBitmap(event.target.files[0]);
    } catch (e) {
      console.error(`the browser did not open the BMP: ${e.message}`);
      return;
    }
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    bitmap.close();
    document.body.append(canvas);
    requestAnimationFrame(() => {
      window.__shown = performance.now();
    });
  }, true);
  const done = () => {
    const section = document.querySelector('section.file');
    return section && !section.hasAttribute('aria-busy') &&
           (section.querySelector('canvas[data-drawn]') || !section.querySelector('canvas'));
  };
  new MutationObserver(() => {
    if (window.__chosen && !window.__shown && !window.__waiting && done()) {
      window.__waiting = true;
      requestAnimationFrame(() => {
        window.__shown = performance.now();
      });
    }
  }).observe(document, {subtree: true, attributes: true, attributeFilter: ['aria-busy', 'data-drawn']});
}

module.exports = {timingHooks};
