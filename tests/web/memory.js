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

// The peak of browserMemory while `action` runs, above what it was before.
async function peakAbove(root, action) {
  await new Promise((resolve) => setTimeout(resolve, 500));
  const idle = browserMemory(root);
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
