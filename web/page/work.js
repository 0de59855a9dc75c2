// The page's jobs: img.js's pageWork (worker.js), run in a Worker made from
// img.js's own text, so that the page goes on answering while a program
// runs. Only a browser that gives the page no Worker at all, refusing one
// or never starting one, has the page run its jobs itself.

import {showMainThreadSign} from './busy.js';
import {Cancelled, JobBridge} from './jobs.js';

export {Cancelled};

export const api = globalThis.imgConvert;

// A Worker left with no job for this long is ended, and what it holds let
// go; the next job starts a fresh one.
const IDLE_MS = 30000;

function startWorker() {
  const code = `${api.source}\nimgConvert.pageWork.serve(self);\n`;
  const url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
  try {
    return new Worker(url);
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function runHere(message, progress) {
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

const bridge = new JobBridge({start: startWorker, runHere, idleMs: IDLE_MS});

// A job's output; options.signal cancels it, options.progress(text) hears
// of each stage.
export const runJob = (message, options) => bridge.run(message, options);

// Whether a Cancel button can end a job: not where the page's own thread
// runs it, which would not even see the click.
export const cancellable = () => bridge.cancellable;
