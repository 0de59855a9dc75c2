// Where the page's time goes opening a 4096 x 4096 img file: each run in a
// fresh tab of headless Chromium, traced through the DevTools protocol, from
// the file chosen to the frame after its pixels are drawn, as
// bench/web_bench.js times it. For each run, the time of each stage on the
// thread that does it: the Worker's start (its script read and run), the
// WebAssembly compiled (on the Worker, and tiered up on the pool's threads),
// the file read, the rows put on the Worker's canvas, the rows' transfer to
// the page, the drawing on the page's canvas and its frame, and the garbage
// collector; then the runs from the fastest to the slowest, so that a fast
// run and a slow one can be set side by side. Prints figures; never fails on
// timing.
//
//   node bench/web_trace.js WORK WEB_DIR [--runs N] [--samples] [--keep DIR] [--workload NAME]
//
// WORK holds the workloads bench/make_workloads.py made (colormap.img by
// default), WEB_DIR the page. --samples adds the JavaScript profiler's
// samples, which say what the Worker's own time went to (putting rows on
// its canvas, libimgread, the file's pieces) but make every isolate's start
// slower. --keep DIR keeps each run's trace there, to open in a trace
// viewer.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {launch} = require('../tests/web/chromium.js');
const {timingHooks} = require('./web_timing.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const [, value] = args.splice(at, 2);
  return value;
};
const runs = Number(option('--runs', '7'));
const withSamples = args.includes('--samples');
if (withSamples) args.splice(args.indexOf('--samples'), 1);
const keep = option('--keep', null);
const workload = option('--workload', 'colormap');
const [work, webDir] = args;
if (!work || !webDir || !(runs > 0)) {
  console.error('usage: node bench/web_trace.js WORK WEB_DIR [--runs N] [--keep DIR] [--workload NAME]');
  process.exit(2);
}

const CATEGORIES = [
  '-*', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'v8.execute',
  'disabled-by-default-v8.gc', 'v8.wasm', 'disabled-by-default-v8.compile', 'blink', 'cc',
  'toplevel', 'loading', ...(withSamples ? ['disabled-by-default-v8.cpu_profiler'] : []),
];

// The JavaScript profiler's samples on a thread, in ms, by what they were
// in: the functions named, WebAssembly, the collector, or anything else.
function sampled(trace, pid, thread, from, to, buckets) {
  const all = trace.traceEvents || trace;
  const tids = new Set(all.filter((e) => e.ph === 'M' && e.name === 'thread_name' &&
                                         e.pid === pid && e.args.name === thread).map((e) => e.tid));
  const out = Object.fromEntries(Object.keys(buckets).map((k) => [k, 0]));
  for (const profile of all.filter((e) => e.name === 'Profile' && e.pid === pid && tids.has(e.tid))) {
    const nodes = new Map();
    let t = profile.args.data.startTime;
    for (const chunk of all.filter((e) => e.name === 'ProfileChunk' && e.id === profile.id)) {
      const data = chunk.args.data;
      for (const node of data.cpuProfile?.nodes || []) nodes.set(node.id, node);
      const samples = data.cpuProfile?.samples || [];
      const deltas = data.timeDeltas || [];
      for (let i = 0; i < samples.length; ++i) {
        t += deltas[i];
        const next = deltas[i + 1] || 0;
        if (t < from || t > to) continue;
        const name = nodes.get(samples[i])?.callFrame.functionName || '';
        for (const [bucket, test] of Object.entries(buckets)) {
          if (test.test(name)) {
            out[bucket] += next / 1000;
            break;
          }
        }
      }
    }
  }
  return out;
}

// Complete events (B/E pairs joined) with their thread's name, each with its
// self time: its own less its children's on the same thread.
function eventsOf(trace) {
  const all = trace.traceEvents || trace;
  const names = new Map();
  for (const e of all) {
    if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  }
  const open = new Map();
  const done = [];
  for (const e of all) {
    const key = `${e.pid}:${e.tid}`;
    if (e.ph === 'X') {
      done.push({...e, key});
    } else if (e.ph === 'B') {
      if (!open.has(key)) open.set(key, []);
      open.get(key).push(e);
    } else if (e.ph === 'E') {
      const begin = open.get(key)?.pop();
      if (begin) done.push({...begin, key, ph: 'X', dur: e.ts - begin.ts});
    }
  }
  const byThread = new Map();
  for (const e of done) {
    e.dur = e.dur || 0;
    e.thread = names.get(e.key) || '';
    if (!byThread.has(e.key)) byThread.set(e.key, []);
    byThread.get(e.key).push(e);
  }
  for (const list of byThread.values()) {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const stack = [];
    for (const e of list) {
      e.self = e.dur;
      while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) {
        stack.pop();
      }
      e.parent = stack[stack.length - 1] || null;
      if (e.parent) e.parent.self -= e.dur;
      stack.push(e);
    }
  }
  return done;
}

const GC = /^(MajorGC|MinorGC|V8\.GC|BlinkGC|ThreadState::|CppGC)/;
const within = (e, names) => {
  for (let p = e; p; p = p.parent) if (names.test(p.name)) return true;
  return false;
};

// The stages of one run, in ms, from its trace, up to `took` ms after the
// change, when the page was seen done: the tab's renderer is the process
// whose main thread saw the file input's change.
function stages(trace, took) {
  const events = eventsOf(trace);
  const change = events.find((e) => e.name === 'EventDispatch' && e.args?.data?.type === 'change');
  if (!change) return null;
  const pid = change.pid;
  const start = change.ts;
  const end = start + took * 1000;
  const mine = events.filter((e) => e.pid === pid && e.ts >= start && e.ts <= end);
  const main = mine.filter((e) => e.thread === 'CrRendererMain');
  const worker = mine.filter((e) => e.thread === 'DedicatedWorker thread');
  const pool = mine.filter((e) => /ThreadPool|TileWorker/.test(e.thread));
  const sum = (list, test) => list.reduce((total, e) => total + (test(e) ? e.self : 0), 0) / 1000;
  const evaluated = worker.find((e) => e.name === 'EvaluateScript');
  const firstWorker = worker.length ? Math.min(...worker.map((e) => e.ts)) : start;
  // The page hears of the Worker's progress, then of its result, last.
  const messages = main.filter((e) => e.name === 'HandlePostMessage');
  const result = messages[messages.length - 1];
  const wasm = /^(wasm\.|v8\.wasm|WasmModule|V8\.Wasm)/;
  const gc = (list) => sum(list, (e) => GC.test(e.name) || within(e, GC));
  const isGc = (e) => within(e, GC);
  const workerJs = withSamples
    ? sampled(trace, pid, 'DedicatedWorker thread', start, end, {
      put: /^(put|putImageData)$/, read: /^(next|read|slice|arrayBuffer)$/,
      wasm: /^wasm-function|^js-to-wasm/,
    })
    : {put: NaN, read: NaN, wasm: NaN};
  return {
    putSampled: workerJs.put, readSampled: workerJs.read, wasmSampled: workerJs.wasm,
    // The Worker made and its script (img.js, the WebAssembly inline) read
    // and run, from the change.
    workerStart: evaluated ? (evaluated.ts + evaluated.dur - start) / 1000 : NaN,
    workerWaited: (firstWorker - start) / 1000,
    compileOnWorker: sum(worker, (e) => wasm.test(e.name) && !isGc(e)),
    compileTierUp: sum(pool, (e) => wasm.test(e.name)),
    workerBusy: sum(worker, (e) => !isGc(e)),
    workerGc: gc(worker),
    transfer: sum(worker, (e) => /SerializedScriptValue|SchedulePostMessage/.test(e.name)) +
              sum(main, (e) => /SerializedScriptValue/.test(e.name)),
    resultAt: result ? (result.ts - start) / 1000 : NaN,
    draw: sum(main, (e) => e.ts >= (result ? result.ts : start) && !isGc(e)),
    produce: sum(main, (e) => /ProduceCanvasResource|FinalizeFrame/.test(e.name)),
    mainBusy: sum(main, (e) => !isGc(e)),
    mainGc: gc(main),
  };
}

async function main() {
  const file = path.resolve(work, workload + '.img');
  if (!fs.existsSync(file)) {
    console.error(`web_trace: no ${file}: run bench/make_workloads.py first`);
    process.exit(1);
  }
  const browser = await launch({skip() {}});
  if (!browser) {
    console.log('not run: no Chromium');
    return;
  }
  const scratch = keep || fs.mkdtempSync(path.join(os.tmpdir(), 'img-web-trace-'));
  fs.mkdirSync(scratch, {recursive: true});
  const rows = [];
  try {
    for (let i = 0; i < runs; ++i) {
      const tab = await browser.newPage();
      try {
        await tab.setViewport({width: 1280, height: 900});
        await tab.evaluateOnNewDocument(timingHooks);
        await tab.goto('file://' + path.resolve(webDir, 'index.html'));
        const input = await tab.waitForSelector('#img-files');
        await tab.waitForSelector('html[data-ready="true"]');
        const tracePath = path.join(scratch, `run-${i + 1}.json`);
        await tab.tracing.start({path: tracePath, categories: CATEGORIES});
        await input.uploadFile(file);
        await tab.waitForFunction(() => window.__shown != null && window.__chosen != null,
                                  {timeout: 120000, polling: 50});
        const took = await tab.evaluate(() => window.__shown - window.__chosen);
        await tab.tracing.stop();
        const found = stages(JSON.parse(fs.readFileSync(tracePath, 'utf8')), took);
        if (!keep) fs.rmSync(tracePath);
        rows.push({run: i + 1, took, ...found, load: os.loadavg()[0]});
      } finally {
        await tab.close();
      }
    }
  } finally {
    await browser.close();
    if (!keep) fs.rmSync(scratch, {recursive: true, force: true});
  }
  rows.sort((a, b) => a.took - b.took);
  const f = (v) => (Number.isFinite(v) ? v.toFixed(0) : '-');
  console.log(`### The page opening ${workload}.img (${path.basename(file)}), traced: ms a stage, ` +
              'fastest run first\n');
  console.log('Worker start: from the change to its script run. WebAssembly: compiled on the ' +
              'Worker / tiered up on other threads. Busy: each thread\'s time at work, and of it ' +
              'the garbage collector\'s. Result at: when the page got the rows. Page after: its ' +
              'time at work once it has them, and of it making the canvas\'s frame.' +
              (withSamples ? ' Rows put, libimgread, file read: the JavaScript profiler\'s ' +
                             'samples in putImageData, in WebAssembly and in reading the file.'
                           : '') + '\n');
  const sampledColumns = withSamples ? ' rows put | libimgread | file read |' : '';
  console.log('| run | total ms | Worker start | WebAssembly | Worker busy (GC) |' + sampledColumns +
              ' result at | transfer | page after (frame) | page busy (GC) | load |');
  console.log('| ---: | ---: | ---: | ---: | ---: |' + (withSamples ? ' ---: | ---: | ---: |' : '') +
              ' ---: | ---: | ---: | ---: | ---: |');
  for (const r of rows) {
    const samples = withSamples ? ` ${f(r.putSampled)} | ${f(r.wasmSampled)} | ${f(r.readSampled)} |` : '';
    console.log(`| ${r.run} | ${f(r.took)} | ${f(r.workerStart)} | ` +
                `${f(r.compileOnWorker)} / ${f(r.compileTierUp)} | ${f(r.workerBusy)} ` +
                `(${f(r.workerGc)}) |${samples} ${f(r.resultAt)} | ${f(r.transfer)} | ` +
                `${f(r.draw)} (${f(r.produce)}) | ${f(r.mainBusy)} (${f(r.mainGc)}) | ` +
                `${r.load.toFixed(1)} |`);
  }
  const cores = os.cpus().length;
  const busy = rows.some((r) => r.load > cores);
  console.log(`\nload average ${Math.min(...rows.map((r) => r.load)).toFixed(2)} to ` +
              `${Math.max(...rows.map((r) => r.load)).toFixed(2)} on ${cores} cores: ` +
              (busy ? 'BUSY, other work shared the cores' : 'quiet'));
}

main().catch((e) => {
  console.error('web_trace: ' + (e.stack || e));
  process.exit(1);
});
