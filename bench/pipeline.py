#!/usr/bin/env python3
"""Times img_convert in a pipeline against the floor (cat of the same PPM
bytes) and against other converters of the same raw 8-bit data.

Usage: pipeline.py IMG_CONVERT WORKFOLDER [--smoke] [--no-peers]

Every command's output goes through a pipe to the same reader
(`cat > /dev/null`). Each command runs once to warm up, then several times,
the commands taking turns (in an order that rotates) so that drift of the
machine hits all of them alike. Printed: the median wall time, the ratio to
the floor and to the fastest peer, and the peak resident memory that
/usr/bin/time reports for the command itself.

Before any timing, img_convert's output must match the PPM that
make_workloads.py computed (itself checked against ImageMagick and Pillow
where they are installed); a wrong converter is not timed.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"
READER = ["cat"]
PYTHON = "/usr/bin/python3"

PILLOW_SCRIPT = r"""
import sys
from PIL import Image
raw, cols, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(raw, "rb") as f:
    data = f.read()
if len(sys.argv) > 4:
    image = Image.frombytes("P", (cols, rows), data)
    with open(sys.argv[4], "rb") as f:
        image.putpalette(f.read())
else:
    image = Image.frombytes("L", (cols, rows), data)
image.convert("RGB").save(sys.stdout.buffer, "PPM")
"""

WORKLOADS = [
    ("gray", "gray"),
    ("colormap", "colormap (256 entries)"),
    ("many", "many small images"),
    ("wide", "wide gray"),
]


def dims(work, name):
    with open(os.path.join(work, name + ".txt")) as f:
        cols, rows, images, cmaplen = (int(v) for v in f.read().split())
    return cols, rows, images, cmaplen


def title(work, name, label):
    cols, rows, images, _ = dims(work, name)
    if images > 1:
        return "%d images of %d x %d, %s" % (images, cols, rows, label)
    return "%d x %d, %s" % (cols, rows, label)


def find(program):
    """A peer's program, or None when it is not installed."""
    # /usr/bin first: the distribution's own ImageMagick, not a wrapper.
    for folder in ("/usr/bin", "/bin"):
        path = os.path.join(folder, program)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(program)


def pillow_present():
    if not os.access(PYTHON, os.X_OK):
        return False
    probe = subprocess.run([PYTHON, "-c", "import PIL"], capture_output=True)
    return probe.returncode == 0


def peers(work, name):
    """(label, argv, does the same conversion) for each installed peer; the
    colormap only Pillow can apply, the others convert the bytes as gray."""
    cols, rows, images, cmaplen = dims(work, name)
    if images != 1:
        return []
    raw = os.path.join(work, name + ".raw")
    size = "%dx%d" % (cols, rows)
    same = cmaplen == 0
    note = "" if same else " (gray, no colormap)"
    out = []
    convert = find("convert")
    if convert:
        out.append(("ImageMagick" + note,
                    [convert, "-size", size, "-depth", "8", "gray:" + raw, "ppm:-"], same))
    gm = find("gm")
    if gm:
        out.append(("GraphicsMagick" + note,
                    [gm, "convert", "-size", size, "-depth", "8", "gray:" + raw, "ppm:-"], same))
    ffmpeg = find("ffmpeg")
    if ffmpeg:
        out.append(("ffmpeg" + note,
                    [ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "gray",
                     "-s", size, "-i", raw, "-f", "image2pipe", "-c:v", "ppm", "-"], same))
    if pillow_present():
        argv = [PYTHON, "-c", PILLOW_SCRIPT, raw, str(cols), str(rows)]
        if cmaplen:
            argv.append(os.path.join(work, name + ".pal"))
        out.append(("Pillow", argv, True))
    return out


def matches(argv, expected_path):
    """Whether argv exits 0 and writes exactly the bytes of expected_path."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    same = True
    with open(expected_path, "rb") as expected:
        while True:
            got = proc.stdout.read(1 << 20)
            want = expected.read(len(got)) if got else expected.read(1)
            if got != want:
                same = False
                break
            if not got:
                break
    proc.stdout.close()
    err = proc.stderr.read()
    proc.wait()
    return same and proc.returncode == 0 and not err


def check(binary, work, with_peers):
    """img_convert's output must be right before it is timed. Returns the
    peers whose output differs from the expected PPM."""
    failures = []
    for name, _ in WORKLOADS + [("mem_short", ""), ("mem_tall", "")]:
        expected = os.path.join(work, name + ".ppm")
        if not matches([binary, os.path.join(work, name + ".img")], expected):
            failures.append(name)
    if failures:
        print("img_convert writes wrong PPM bytes for: %s; not timing it." % ", ".join(failures))
        sys.exit(1)
    print("img_convert output: byte for byte as expected on every workload")

    # The expected PPM comes from make_workloads.py; the independent
    # decoders confirm it, and show that each peer does the same job.
    wrong_peers = set()
    for name, _ in WORKLOADS if with_peers else []:
        for label, argv, same in peers(work, name):
            if same and not matches(argv, os.path.join(work, name + ".ppm")):
                wrong_peers.add(label)
                print("note: %s output differs from the expected PPM on %s" % (label, name))
    return wrong_peers


class Run:
    def __init__(self, label, argv, kind):
        self.label = label
        self.argv = argv
        self.kind = kind  # "floor", "ours" or "peer"
        self.times = []
        self.peak_kib = 0


def run_once(run, memfile):
    """Wall time of argv | cat > /dev/null, and argv's peak RSS in KiB."""
    start = time.perf_counter()
    writer = subprocess.Popen([TIME, "-f", "%M", "-o", memfile] + run.argv,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    reader = subprocess.Popen(READER, stdin=writer.stdout, stdout=subprocess.DEVNULL)
    writer.stdout.close()
    reader.wait()
    writer.wait()
    elapsed = time.perf_counter() - start
    if writer.returncode != 0 or reader.returncode != 0:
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


def table(runs, wrong_peers):
    floor = next(r for r in runs if r.kind == "floor")
    floor_median = statistics.median(floor.times)
    peer_medians = [statistics.median(r.times) for r in runs if r.kind == "peer"]
    fastest_peer = min(peer_medians) if peer_medians else None
    print("| command | median ms | x floor | x fastest peer | peak RSS KiB |")
    print("| --- | ---: | ---: | ---: | ---: |")
    for r in runs:
        median = statistics.median(r.times)
        vs_peer = "%.3f" % (median / fastest_peer) if fastest_peer else "-"
        label = r.label + (" (output differs)" if r.label in wrong_peers else "")
        print("| %s | %.1f | %.2f | %s | %d |"
              % (label, median * 1e3, median / floor_median, vs_peer, r.peak_kib))
    ours = statistics.median(next(r for r in runs if r.kind == "ours").times)
    return ours / floor_median, (ours / fastest_peer if fastest_peer else None)


def main():
    binary, work = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    with_peers = "--no-peers" not in sys.argv[3:]
    warmups, reps = (0, 1) if smoke else (1, 11)

    print("machine: %d cpus, %s, Linux %s" % (os.cpu_count(), cpu_model(), os.uname().release))
    wrong_peers = check(binary, work, with_peers)
    print("runs: %d warm-up, %d timed per command, taking turns; reader: %s > /dev/null"
          % (warmups, reps, " ".join(READER)))
    print()

    memfile = tempfile.NamedTemporaryFile(prefix="bench-mem-", delete=False).name
    summary = []
    try:
        for name, label in WORKLOADS:
            ppm = os.path.join(work, name + ".ppm")
            runs = [Run("floor: cat of the PPM", ["cat", ppm], "floor"),
                    Run("img_convert", [binary, os.path.join(work, name + ".img")], "ours")]
            if with_peers:
                runs += [Run(lbl, argv, "peer") for lbl, argv, _ in peers(work, name)]
            measure(runs, warmups, reps, memfile)
            print("### %s (%d bytes of PPM)" % (title(work, name, label), os.path.getsize(ppm)))
            print()
            vs_floor, vs_peer = table(runs, wrong_peers)
            if with_peers and len(runs) == 2:
                print()
                print("Peers are not run on a file of many images: they take one raw image.")
            print()
            summary.append((name, vs_floor, vs_peer))

        memory = []
        for name in ("mem_short", "mem_tall"):
            run = Run("img_convert", [binary, os.path.join(work, name + ".img")], "ours")
            measure([run], 0, 1 if smoke else 3, memfile)
            cols, rows, _, _ = dims(work, name)
            memory.append((cols, rows, run.peak_kib))
    finally:
        os.unlink(memfile)

    print("### Peak resident memory of img_convert")
    print()
    print("| image | peak RSS KiB |")
    print("| --- | ---: |")
    for cols, rows, peak in memory:
        print("| %d x %d | %d |" % (cols, rows, peak))
    print()

    if smoke:
        print("Smoke run: the workloads are too small for the targets to mean anything.")
        return
    print("### Against the targets (figures of this run)")
    print()
    limits = {"gray": 1.3, "colormap": 1.3, "many": 1.5}
    for name, vs_floor, vs_peer in summary:
        if name in limits:
            print("- %s: %.2f x floor (at most %.1f): %s"
                  % (name, vs_floor, limits[name], verdict(vs_floor <= limits[name])))
        if vs_peer is not None:
            print("- %s: %.1f x faster than the fastest peer (at least 10): %s"
                  % (name, 1 / vs_peer, verdict(1 / vs_peer >= 10)))
    peaks = [peak for _, _, peak in memory]
    print("- peak memory %s KiB (under 4096): %s"
          % (" and ".join(str(p) for p in peaks), verdict(max(peaks) < 4096)))
    print("- growth from %d to %d rows: %d KiB (within 256): %s"
          % (memory[0][1], memory[1][1], peaks[1] - peaks[0],
             verdict(abs(peaks[1] - peaks[0]) <= 256)))


def verdict(met):
    return "met" if met else "NOT met"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    main()
