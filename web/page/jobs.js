// A bridge to a Worker that runs jobs: one job a call, each with an abort
// signal of its own, the Worker started at the first job and ended once it
// has been idle a while.
//
// The Worker's protocol: it says {ready: true} once it runs, then takes
// {id, ...message} and answers {id, progress} any number of times, then
// {id, out} or {id, error}. It runs its jobs side by side, and a program it
// runs cannot be stopped from outside: a job is cancelled by ending the
// Worker, and the jobs it held besides go to a fresh one, which runs them
// from their start.

// A job that was cancelled rejects with this.
export class Cancelled extends Error {
  constructor() {
    super('cancelled');
    this.name = 'Cancelled';
  }
}

export class JobBridge {
  #start;
  #runHere;
  #idleMs;
  #worker = null;
  // No Worker can be had here: jobs run through runHere.
  #broken = false;
  #jobs = new Map();
  #nextId = 1;
  #idleTimer = null;

  // start() makes a Worker, or returns null or throws where there is none;
  // runHere(message, progress) runs a job without one; a Worker idle for
  // idleMs is ended.
  constructor({start, runHere, idleMs}) {
    this.#start = start;
    this.#runHere = runHere;
    this.#idleMs = idleMs;
  }

  // Whether a job can be cancelled: not once jobs run on the caller's own
  // thread, which would not even see the abort until the job is over.
  get cancellable() {
    return !this.#broken;
  }

  // A Promise of the job's output. progress(text) hears of each stage; an
  // abort of signal rejects it with Cancelled and leaves every other job to
  // go on.
  run(message, {signal = null, progress = () => {}} = {}) {
    if (signal?.aborted) return Promise.reject(new Cancelled());
    clearTimeout(this.#idleTimer);
    if (!this.#worker && !this.#broken) this.#worker = this.#startWorker();
    if (!this.#worker) return this.#runHere(message, progress);
    return new Promise((resolve, reject) => {
      const id = this.#nextId++;
      const job = {message, progress, resolve, reject, signal, onAbort: null};
      if (signal) {
        job.onAbort = () => this.#cancel(id);
        signal.addEventListener('abort', job.onAbort, {once: true});
      }
      this.#jobs.set(id, job);
      this.#worker.postMessage({id, ...message});
    });
  }

  #startWorker() {
    let made;
    try {
      made = this.#start();
    } catch (e) {
      made = null;
    }
    if (!made) {
      this.#broken = true;
      return null;
    }
    // Whether it ever started: it says so before any job.
    let started = false;
    made.onmessage = (event) => {
      if (event.data.ready) {
        started = true;
        return;
      }
      const {id, progress, error, out} = event.data;
      const job = this.#jobs.get(id);
      if (!job || made !== this.#worker) return;
      if (progress !== undefined) job.progress(progress);
      else if (error !== undefined) this.#settle(id, job).reject(new Error(error));
      else this.#settle(id, job).resolve(out);
    };
    made.onerror = (event) => {
      event.preventDefault();
      if (made !== this.#worker) return;
      this.#end();
      const jobs = [...this.#jobs.entries()];
      if (!started) {
        // This browser starts no Worker: the jobs run here.
        this.#broken = true;
        for (const [id, job] of jobs) {
          this.#settle(id, job);
          this.#runHere(job.message, job.progress).then(job.resolve, job.reject);
        }
        return;
      }
      const why = event.message ? `: ${event.message}` : '';
      for (const [id, job] of jobs) {
        this.#settle(id, job).reject(new Error(`the background worker stopped${why}`));
      }
    };
    return made;
  }

  // The job taken off the list, its abort no longer heard; an idle Worker
  // ended in a while.
  #settle(id, job) {
    this.#jobs.delete(id);
    job.signal?.removeEventListener('abort', job.onAbort);
    if (this.#jobs.size === 0 && this.#worker) {
      clearTimeout(this.#idleTimer);
      this.#idleTimer = setTimeout(() => {
        if (this.#jobs.size === 0) this.#end();
      }, this.#idleMs);
    }
    return job;
  }

  #end() {
    clearTimeout(this.#idleTimer);
    this.#worker?.terminate();
    this.#worker = null;
  }

  // The job ends with the Worker's run; the others start again in a fresh
  // Worker, in the order they came.
  #cancel(id) {
    const job = this.#jobs.get(id);
    if (!job) return;
    this.#settle(id, job).reject(new Cancelled());
    this.#end();
    const others = [...this.#jobs.entries()];
    if (others.length === 0) return;
    this.#worker = this.#startWorker();
    for (const [otherId, other] of others) {
      if (this.#worker) {
        this.#worker.postMessage({id: otherId, ...other.message});
      } else {
        this.#settle(otherId, other);
        this.#runHere(other.message, other.progress).then(other.resolve, other.reject);
      }
    }
  }
}
