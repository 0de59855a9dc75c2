// The page's bridge to its Worker, with a Worker of the test's own: a job
// cancelled ends the Worker's run and no other job, which a fresh Worker
// runs from its start; an idle Worker is ended; a Worker that never starts
// leaves the jobs to the page, and one that stops fails its jobs.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const {before, test} = require('node:test');
const {pathToFileURL} = require('node:url');

let JobBridge;
let Cancelled;
before(async () => {
  ({JobBridge, Cancelled} = await import(
    pathToFileURL(path.join(__dirname, '..', '..', 'web', 'page', 'jobs.js')).href));
});

const IDLE_MS = 1000;

// A bridge over Workers that keep what they are sent and answer when told;
// runHere answers {here: message}.
function bridgeFor({startFails = false} = {}) {
  const workers = [];
  const here = [];
  const bridge = new JobBridge({
    start() {
      if (startFails) throw new Error('refused');
      const worker = {
        posted: [],
        terminated: false,
        postMessage(message) {
          this.posted.push(message);
        },
        terminate() {
          this.terminated = true;
        },
        tell(data) {
          this.onmessage({data});
        },
        fail(message) {
          this.onerror({message, preventDefault() {}});
        },
      };
      workers.push(worker);
      return worker;
    },
    runHere: async (message) => {
      here.push(message);
      return {here: message};
    },
    idleMs: IDLE_MS,
  });
  return {bridge, workers, here};
}

// Whether a Promise has settled, and how.
function watch(promise) {
  const state = {settled: false};
  promise.then((value) => Object.assign(state, {settled: true, value}),
               (error) => Object.assign(state, {settled: true, error}));
  return state;
}
const turn = () => new Promise((resolve) => setImmediate(resolve));

test('a job cancelled ends its Worker; the others start again in a fresh one and finish',
     async () => {
  const {bridge, workers} = bridgeFor();
  const controllers = [0, 1, 2].map(() => new AbortController());
  const progress = [];
  const jobs = controllers.map((controller, i) => watch(bridge.run(
      {op: 'view', n: i}, {signal: controller.signal, progress: (text) => progress.push([i, text])})));
  workers[0].tell({ready: true});
  assert.deepEqual(workers[0].posted.map((m) => m.n), [0, 1, 2]);
  controllers[1].abort();
  await turn();
  assert.ok(jobs[1].error instanceof Cancelled);
  assert.ok(workers[0].terminated);
  assert.deepEqual(workers[1].posted, [workers[0].posted[0], workers[0].posted[2]],
                   'the same ids and messages, in order');
  // The ended Worker's last words are not heard.
  workers[0].tell({id: workers[0].posted[0].id, out: 'stale'});
  workers[1].tell({ready: true});
  workers[1].tell({id: workers[1].posted[1].id, progress: 'reading'});
  for (const {id, n} of workers[1].posted) workers[1].tell({id, out: `done ${n}`});
  await turn();
  assert.deepEqual([jobs[0].value, jobs[2].value], ['done 0', 'done 2']);
  assert.deepEqual(progress, [[2, 'reading']]);
  // Aborts after the answer change nothing.
  controllers[0].abort();
  assert.equal(workers[1].terminated, false);
  assert.equal(workers.length, 2);
});

test('a signal aborted before the call sends nothing', async () => {
  const {bridge, workers} = bridgeFor();
  const controller = new AbortController();
  controller.abort();
  await assert.rejects(bridge.run({op: 'view'}, {signal: controller.signal}), Cancelled);
  assert.equal(workers.length, 0);
});

test('a Worker idle for a while is ended, and the next job starts a fresh one', async (t) => {
  t.mock.timers.enable({apis: ['setTimeout']});
  const {bridge, workers} = bridgeFor();
  const first = watch(bridge.run({op: 'ppm'}));
  workers[0].tell({ready: true});
  workers[0].tell({id: workers[0].posted[0].id, out: 1});
  await turn();
  assert.equal(first.value, 1);
  t.mock.timers.tick(IDLE_MS - 1);
  // A job within the while keeps the Worker, and its idle time starts again.
  const second = watch(bridge.run({op: 'ppm'}));
  t.mock.timers.tick(IDLE_MS);
  assert.equal(workers[0].terminated, false, 'not while a job runs');
  workers[0].tell({id: workers[0].posted[1].id, out: 2});
  await turn();
  assert.equal(second.value, 2);
  t.mock.timers.tick(IDLE_MS - 1);
  assert.equal(workers[0].terminated, false);
  t.mock.timers.tick(1);
  assert.equal(workers[0].terminated, true);
  bridge.run({op: 'ppm'});
  assert.equal(workers.length, 2);
  assert.equal(workers[1].posted.length, 1);
});

const FAILURES = [
  {how: 'a Worker that cannot be made', startFails: true, fail: () => {}},
  {how: 'a Worker that fails before it is ready', fail: (worker) => worker.fail('no script')},
];
for (const c of FAILURES) {
  test(`${c.how}: the jobs run here, and can no longer be cancelled`, async () => {
    const {bridge, workers, here} = bridgeFor({startFails: c.startFails});
    const job = bridge.run({op: 'view', n: 1}, {signal: new AbortController().signal});
    if (workers[0]) c.fail(workers[0]);
    assert.deepEqual(await job, {here: {op: 'view', n: 1}});
    assert.equal(bridge.cancellable, false);
    assert.deepEqual(await bridge.run({op: 'view', n: 2}), {here: {op: 'view', n: 2}});
    assert.equal(here.length, 2);
    assert.ok(workers.length <= 1);
  });
}

test('a Worker that stops once ready fails its jobs, saying so; the next job gets a fresh one',
     async () => {
  const {bridge, workers, here} = bridgeFor();
  const jobs = [watch(bridge.run({op: 'view'})), watch(bridge.run({op: 'make'}))];
  workers[0].tell({ready: true});
  workers[0].fail('it died');
  await turn();
  for (const job of jobs) assert.equal(job.error.message, 'the background worker stopped: it died');
  assert.ok(bridge.cancellable);
  bridge.run({op: 'view'});
  assert.equal(workers.length, 2);
  assert.deepEqual(here, []);
});
