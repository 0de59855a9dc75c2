"""What both benchmarks share: finding a peer's program, and timing commands
with their output going where each run says, taking turns."""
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


def measure(runs, warmups, reps, memfile):
    for rep in range(warmups + reps):
        # Take turns, starting one further along each round.
        order = runs[rep % len(runs):] + runs[:rep % len(runs)]
        for run in order:
            elapsed, peak = run_once(run, memfile)
            if rep >= warmups:
                run.times.append(elapsed)
                run.peak_kib = max(run.peak_kib, peak)


def median_ms(run):
    return statistics.median(run.times) * 1e3
