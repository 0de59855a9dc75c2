// Small helpers the page's modules share: elements, names and downloads.

export const byId = (id) => document.getElementById(id);

// An element with its attributes (`class`, `text`, `on<event>` handlers and
// the rest as they are; false, null and undefined leave one out) and
// children (falsy ones left out).
export function el(tag, attributes = {}, ...children) {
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

export function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name || 'image';
}

export function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

// The text of what was thrown, for a status line.
export const why = (e) => (e && e.message) || String(e);

export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = el('a', {href: url, download: name, hidden: ''});
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function canvasToPng(canvas) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('no PNG'))), 'image/png');
  });
}
