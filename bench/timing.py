"""What the benchmarks share: finding a peer's program, timing commands
with their output going where each run says, taking turns, and saying how
busy the machine was meanwhile."""
import os
import shutil
import statistics
import subprocess
import sys
import time

TIME = "/usr/bin/time"
READER = ["cat"]


def find(program):
    """A peer's program, or None when it is not installed."""
    # /usr/bin first: the distribution's own ImageMagick, not a wrapper.
    for folder in ("/usr/bin", "/bin"):
        path = os.path.join(folder, program)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(program)


class Run:
    def __init__(self, label, argv, kind, sink="pipe", out_path=None):
        self.label = label
        self.argv = argv
        self.kind = kind  # "floor", "ours" or "peer"
        self.sink = sink  # "pipe", "file" or "null"
        self.out_path = out_path  # the regular file a "file" sink writes
        self.times = []
        self.peak_kib = 0


def run_once(run, memfile):
    """Wall time of argv with its output to the run's sink, and argv's peak
    RSS in KiB."""
    command = [TIME, "-f", "%M", "-o", memfile] + run.argv
    start = time.perf_counter()
    if run.sink == "pipe":
        writer = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        reader = subprocess.Popen(READER, stdin=writer.stdout, stdout=subprocess.DEVNULL)
        writer.stdout.close()
        reader.wait()
        writer.wait()
        failed = writer.returncode != 0 or reader.returncode != 0
    else:
        with open(run.out_path if run.sink == "file" else os.devnull, "wb") as out:
            writer = subprocess.Popen(command, stdout=out, stdin=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            writer.wait()
        failed = writer.returncode != 0
    elapsed = time.perf_counter() - start
    if failed:
        print("failed: %s" % " ".join(run.argv))
        sys.exit(1)
    with open(memfile) as f:
        # time may print a line about a signal first; the figure is last.
        peak = int(f.read().split()[-1])
    return elapsed, peak


class Load:
    """The 1-minute load averages seen while timing: with more runnable work
    than cores, the commands shared them, and their figures are slower and
    further apart than on a quiet machine."""

    def __init__(self):
        self.seen = []

    def sample(self):
        try:
            self.seen.append(os.getloadavg()[0])
        except OSError:
            pass

    def busy(self):
        return bool(self.seen) and max(self.seen) > (os.cpu_count() or 1)

    def describe(self):
        if not self.seen:
            return "load average: unknown"
        cores = os.cpu_count() or 1
        return "load average %.2f to %.2f on %d cores while timing: %s" % (
            min(self.seen), max(self.seen), cores,
            "BUSY, other work shared the cores: these figures are not a quiet machine's"
            if self.busy() else "quiet")


def measure(runs, warmups, reps, memfile, load=None):
    """Times each run warmups + reps times, taking turns; samples load, when
    given, before each round and after the last."""
    for rep in range(warmups + reps):
        if load is not None:
            load.sample()
        # Take turns, starting one further along each round.
        order = runs[rep % len(runs):] + runs[:rep % len(runs)]
        for run in order:
            elapsed, peak = run_once(run, memfile)
            if rep >= warmups:
                run.times.append(elapsed)
                run.peak_kib = max(run.peak_kib, peak)
    if load is not None:
        load.sample()


def median_ms(run):
    return statistics.median(run.times) * 1e3


def best_ms(run):
    return min(run.times) * 1e3


def worst_ms(run):
    return max(run.times) * 1e3
