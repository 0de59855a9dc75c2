// The memory a browser holds, for its tests and the benchmark: the
// proportional set size of all its processes, from /proc (Linux only).
'use strict';
const fs = require('node:fs');

// The browser's processes: its own and every descendant.
function processTree(root) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch (e) {
      continue;
    }
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(name));
  }
  const all = [];
  for (const queue = [root]; queue.length > 0;) {
    const pid = queue.pop();
    all.push(pid);
    queue.push(...(children.get(pid) || []));
  }
  return all;
}

// Proportional set size of the browser's processes, in bytes: shared pages
// counted once between them.
function browserMemory(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
    } catch (e) {
      // A process that ended meanwhile.
    }
  }
  return total;
}

// browserMemory once it has settled: no more than a MiB up or down over
// half a second (ten seconds at most). A browser starts processes of its
// own after a page opens (a spare renderer for the next one, say), which
// would otherwise be counted against what the page does next.
async function settled(root) {
  const pause = () => new Promise((resolve) => setTimeout(resolve, 100));
  const start = Date.now();
  let level = browserMemory(root);
  let since = Date.now();
  for (;;) {
    await pause();
    const now = browserMemory(root);
    if (Math.abs(now - level) > 1048576) {
      level = now;
      since = Date.now();
    } else if (Date.now() - since >= 500 || Date.now() - start >= 10000) {
      return now;
    }
  }
}

// The peak of browserMemory while `action` runs, above what it was before,
// once settled.
async function peakAbove(root, action) {
  const idle = await settled(root);
  let peak = idle;
  const timer = setInterval(() => {
    peak = Math.max(peak, browserMemory(root));
  }, 20);
  try {
    const result = await action();
    peak = Math.max(peak, browserMemory(root));
    return {result, above: peak - idle};
  } finally {
    clearInterval(timer);
  }
}

// Whether this system shows it.
const measurable = fs.existsSync('/proc/self/smaps_rollup');

module.exports = {browserMemory, peakAbove, measurable};
