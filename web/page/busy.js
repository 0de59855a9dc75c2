// Signs of work under way: a line for each task that takes longer than a
// moment, a sign while the page's own thread runs a program, and what a
// screen reader is told.

import {byId, el} from './dom.js';

// Work that takes longer than this shows a sign that it is under way.
const BUSY_DELAY_MS = 200;

const busy = byId('busy');
const tasks = new Map();
let mainThreadWork = 0;

// Told to screen readers, not shown: what the results list now holds.
export function announce(text) {
  byId('announce').textContent = text;
}

// One line a task, each with its <progress>; not a live region, so that a
// screen reader hears each task's start and end (announce) and not every
// stage between.
function renderBusy() {
  const lines = [...tasks.values()].filter((task) => task.shown).map((task) => task.text);
  if (mainThreadWork > 0) {
    lines.unshift('Working… (this browser gives the page no background worker: it may not ' +
                  'answer until done)');
  }
  busy.hidden = lines.length === 0;
  busy.replaceChildren(...lines.map((line, i) =>
    el('div', {class: 'busy-line'}, el('progress', {'aria-label': line}),
       el('span', {text: (i > 0 ? '\n' : '') + line}))));
}

export function showMainThreadSign(on) {
  mainThreadWork += on ? 1 : -1;
  document.body.classList.toggle('working', mainThreadWork > 0);
  renderBusy();
}

// A task under way: update(text) says what it does now; end() once it is
// over, however it ended.
export function beginTask(text) {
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
