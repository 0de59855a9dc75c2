#!/usr/bin/env python3
"""Times img_convert against the floor (cat of the same bytes into the same
output) and against other converters of the same raw 8-bit data.

Usage: pipeline.py IMG_CONVERT WORKFOLDER [--smoke] [--no-peers]

Each workload names where the output goes: through a pipe to a reader
(`cat > /dev/null`), into a regular file, or, where reading the input is the
whole cost (stray data), to /dev/null. The floor is cat of the expected PPM
into the same output, or cat of the input into /dev/null. Each command runs
once to warm up, then several times,
the commands taking turns (in an order that rotates) so that drift of the
machine hits all of them alike. Printed: the median wall time, the ratio to
the floor and to the fastest peer, and the peak resident memory that
/usr/bin/time reports for the command itself.

Before any timing, img_convert's output must match the PPM that
make_workloads.py computed (itself checked against ImageMagick and Pillow
where they are installed); a wrong converter is not timed.
"""
import filecmp
import os
import subprocess
import sys
import tempfile

from timing import READER, Run, find, measure, median_ms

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

class Workload:
    def __init__(self, name, label, sink, limit, peers=False):
        self.name = name
        self.label = label
        # Where the output goes: "pipe" (read by cat > /dev/null), "file" (a
        # regular file) or "null" (/dev/null, where the input is the cost).
        self.sink = sink
        self.limit = limit  # the target: at most this many times the floor
        self.peers = peers


WORKLOADS = [
    Workload("gray", "{size}, gray", "pipe", 1.3, peers=True),
    Workload("colormap", "{size}, 256-entry colormap", "pipe", 1.3, peers=True),
    Workload("many", "{size}", "pipe", 1.5),
    Workload("wide", "{size} gray", "pipe", 1.5, peers=True),
    Workload("tiny", "{size}", "pipe", 1.5),
    Workload("zero_width", "{size} (10-byte chunks)", "pipe", 1.5),
    Workload("stray", "{stray} of stray bytes, then a 4 x 2 image", "null", 2.0),
    Workload("gray", "{size}, gray", "file", 1.5),
    Workload("many", "{size}", "file", 1.5),
]

# The zero-width file must convert in under this many milliseconds.
ZERO_WIDTH_MS = 100

SINKS = {"pipe": "pipe", "file": "file", "null": "/dev/null"}


def dims(work, name):
    with open(os.path.join(work, name + ".txt")) as f:
        cols, rows, images, cmaplen = (int(v) for v in f.read().split())
    return cols, rows, images, cmaplen


def amount(size):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale:
            return "%g %s" % (round(size / scale, 1), unit)
    return "%d bytes" % size


def title(work, w):
    cols, rows, images, _ = dims(work, w.name)
    size = "%d x %d" % (cols, rows)
    if images > 1:
        size = "%d images of %s" % (images, size)
    # The stray bytes are all of the input but a few dozen.
    stray = amount(os.path.getsize(os.path.join(work, w.name + ".img")))
    return w.label.format(size=size, stray=stray)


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
    names = sorted({w.name for w in WORKLOADS} | {"mem_short", "mem_tall"})
    for name in names:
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
    for w in WORKLOADS:
        if not (with_peers and w.peers and w.sink == "pipe"):
            continue
        for label, argv, same in peers(work, w.name):
            if same and not matches(argv, os.path.join(work, w.name + ".ppm")):
                wrong_peers.add(label)
                print("note: %s output differs from the expected PPM on %s" % (label, w.name))
    return wrong_peers


def table(runs, wrong_peers):
    floor = median_ms(next(r for r in runs if r.kind == "floor"))
    peer_medians = [median_ms(r) for r in runs if r.kind == "peer"]
    fastest_peer = min(peer_medians) if peer_medians else None
    print("| command | median ms | x floor | x fastest peer | peak RSS KiB |")
    print("| --- | ---: | ---: | ---: | ---: |")
    for r in runs:
        median = median_ms(r)
        vs_peer = "%.3f" % (median / fastest_peer) if fastest_peer else "-"
        label = r.label + (" (output differs)" if r.label in wrong_peers else "")
        print("| %s | %.1f | %.2f | %s | %d |"
              % (label, median, median / floor, vs_peer, r.peak_kib))


def floor_run(work, w, out_path):
    """cat of the very bytes the workload moves, to the same sink: the
    expected PPM, or for stray data the input itself."""
    if w.sink == "null":
        return Run("floor: cat of the input > /dev/null",
                   ["cat", os.path.join(work, w.name + ".img")], "floor", "null")
    where = "a pipe" if w.sink == "pipe" else "a file"
    return Run("floor: cat of the PPM into " + where, ["cat", os.path.join(work, w.name + ".ppm")],
               "floor", w.sink, out_path)


PEER_COLUMNS = ("ImageMagick", "GraphicsMagick", "ffmpeg", "Pillow")


def summary_table(results, with_peers):
    """One row per workload, in the form doc/performance.md shows."""
    head = ["workload", "output", "floor", "img_convert", "x floor", "target"]
    if with_peers:
        head += list(PEER_COLUMNS) + ["x faster than fastest peer"]
    head.append("img_convert peak RSS")
    print("| " + " | ".join(head) + " |")
    print("| --- | --- |" + " ---: |" * (len(head) - 2))
    for workload_title, w, runs in results:
        floor = median_ms(next(r for r in runs if r.kind == "floor"))
        ours = next(r for r in runs if r.kind == "ours")
        cells = [workload_title, SINKS[w.sink], "%.1f" % floor, "%.1f" % median_ms(ours),
                 "%.2f" % (median_ms(ours) / floor), "%.1f" % w.limit]
        if with_peers:
            peer = {r.label.split(" ")[0]: median_ms(r) for r in runs if r.kind == "peer"}
            cells += ["%.1f" % peer[c] if c in peer else "-" for c in PEER_COLUMNS]
            cells.append("%.1f" % (min(peer.values()) / median_ms(ours)) if peer else "-")
        cells.append("%d KiB" % ours.peak_kib)
        print("| " + " | ".join(cells) + " |")


def main():
    binary, work = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    with_peers = "--no-peers" not in sys.argv[3:]
    warmups, reps = (0, 1) if smoke else (1, 11)

    print("machine: %d cpus, %s, Linux %s" % (os.cpu_count(), cpu_model(), os.uname().release))
    wrong_peers = check(binary, work, with_peers)
    print("runs: %d warm-up, %d timed per command, taking turns; pipe reader: %s > /dev/null"
          % (warmups, reps, " ".join(READER)))
    print()

    memfile = tempfile.NamedTemporaryFile(prefix="bench-mem-", delete=False).name
    # Each writes a file of its own, so that what img_convert wrote can be
    # checked after the timing.
    floor_out = os.path.join(work, "floor-out.ppm")
    ours_out = os.path.join(work, "img_convert-out.ppm")
    results = []
    try:
        for w in WORKLOADS:
            ppm = os.path.join(work, w.name + ".ppm")
            runs = [floor_run(work, w, floor_out),
                    Run("img_convert", [binary, os.path.join(work, w.name + ".img")], "ours",
                        w.sink, ours_out)]
            if with_peers and w.peers and w.sink == "pipe":
                runs += [Run(lbl, argv, "peer", "pipe") for lbl, argv, _ in peers(work, w.name)]
            measure(runs, warmups, reps, memfile)
            if w.sink == "file" and not filecmp.cmp(ours_out, ppm, shallow=False):
                print("img_convert wrote wrong PPM bytes into a file for %s" % w.name)
                sys.exit(1)
            workload_title = title(work, w)
            print("### %s, output to %s (%s of output)"
                  % (workload_title, SINKS[w.sink], amount(os.path.getsize(ppm))))
            print()
            table(runs, wrong_peers)
            print()
            results.append((workload_title, w, runs))

        memory = []
        for name in ("mem_short", "mem_tall"):
            run = Run("img_convert", [binary, os.path.join(work, name + ".img")], "ours", "pipe")
            measure([run], 0, 1 if smoke else 3, memfile)
            cols, rows, _, _ = dims(work, name)
            memory.append((cols, rows, run.peak_kib))
    finally:
        os.unlink(memfile)
        for path in (floor_out, ours_out):
            if os.path.exists(path):
                os.unlink(path)

    print("### Peak resident memory of img_convert")
    print()
    print("| image | peak RSS KiB |")
    print("| --- | ---: |")
    for cols, rows, peak in memory:
        print("| %d x %d | %d |" % (cols, rows, peak))
    print()

    print("### Summary: median wall time in ms")
    print()
    print("The floor is cat of the expected PPM into the same output, or for stray data cat of")
    print("the input into /dev/null.")
    print()
    summary_table(results, with_peers)
    print()

    if smoke:
        print("Smoke run: the workloads are too small for the targets to mean anything.")
        return
    print("### Against the targets (figures of this run)")
    print()
    for workload_title, w, runs in results:
        floor = median_ms(next(r for r in runs if r.kind == "floor"))
        ours = median_ms(next(r for r in runs if r.kind == "ours"))
        print("- %s, to %s: %.2f x floor (at most %.1f): %s"
              % (w.name, SINKS[w.sink], ours / floor, w.limit, verdict(ours / floor <= w.limit)))
        if w.name == "zero_width" and w.sink == "pipe":
            print("- %s: %.1f ms (under %d): %s"
                  % (w.name, ours, ZERO_WIDTH_MS, verdict(ours < ZERO_WIDTH_MS)))
        peer_medians = [median_ms(r) for r in runs if r.kind == "peer"]
        if peer_medians:
            print("- %s: %.1f x faster than the fastest peer (at least 10): %s"
                  % (w.name, min(peer_medians) / ours, verdict(min(peer_medians) / ours >= 10)))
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
