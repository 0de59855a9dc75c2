#!/usr/bin/env python3
"""Times pnm_to_img in a pipeline against the floor (cat of the larger of its
PNM input and its img output) and against other programs that write the same raw 8-bit bytes from
the same PNM: ImageMagick and GraphicsMagick to gray:, Pillow to raw L bytes
(gray) or P bytes (colour, its own palette).

Usage: pnm_bench.py PNM_TO_IMG WORKFOLDER [--smoke] [--no-peers]

The workloads are made here, with the img file each must become, computed
here on its own; pnm_to_img must write exactly that before it is timed.
Every command's output goes through a pipe to `cat > /dev/null`; each runs
once to warm up, then several times, the commands taking turns. Printed: the
median wall time, the ratio to the floor and to the fastest peer, and the
peak resident memory /usr/bin/time reports for the command itself.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from timing import Run, find, measure, median_ms

PYTHON = "/usr/bin/python3"

PILLOW_SCRIPT = r"""
import sys
from PIL import Image
image = Image.open(sys.argv[1])
if image.mode == "RGB":
    image = image.quantize(256)
sys.stdout.buffer.write(image.tobytes())
"""


def chunk(tag, payload):
    return tag + b"%8d" % len(payload) + payload


def attributes(cols, rows, cmaplen):
    return chunk(b"AT", b"%04d%04d%04d" % (cols, rows, cmaplen))


def gray_image(rng, cols, rows):
    """A P5 image of random levels, and its img chunks."""
    levels = rng.randbytes(cols * rows)
    pnm = b"P5\n%d %d\n255\n" % (cols, rows) + levels
    return pnm, attributes(cols, rows, 0) + chunk(b"PD", levels), levels


def colliding_palette(count):
    """count colours that all fall in one slot of a table of 2^14 slots
    hashed by multiplying by 0x9e3779b1 (Fibonacci hashing, as the colour
    table once was): the colours a hostile input would choose. Each is a key
    k < 2^24 with (k * 0x9e3779b1 mod 2^32) >> 18 == 0."""
    inverse = pow(0x9E3779B1, -1, 1 << 32)
    palette = []
    for h in range(1 << 18):
        k = h * inverse % (1 << 32)
        c = k.to_bytes(4, "big")[1:]
        if k < 1 << 24 and not (c[0] == c[1] == c[2]):
            palette.append(c)
            if len(palette) == count:
                return palette
    raise ValueError("not enough colliding colours")


def colour_image(rng, cols, rows, count, palette=None):
    """A P6 image of count colours (at random, or the palette given), each
    pixel a colour at random, and its img chunks: the colours in the order
    they first appear, and their indices."""
    if palette is None:
        palette = []
        seen = set()
        while len(palette) < count:
            c = rng.randbytes(3)
            if c not in seen and not (c[0] == c[1] == c[2]):
                seen.add(c)
                palette.append(c)
    picks = rng.randbytes(cols * rows) if count == 256 else bytes(
        rng.randrange(count) for _ in range(cols * rows))
    rgb = bytearray(3 * len(picks))
    for k in range(3):
        rgb[k::3] = picks.translate(bytes(palette[i][k] for i in range(count)) + bytes(256 - count))
    pnm = b"P6\n%d %d\n255\n" % (cols, rows) + bytes(rgb)
    order = []
    first = [None] * 256
    for p in picks:
        if first[p] is None:
            first[p] = len(order)
            order.append(p)
            if len(order) == count:
                break
    indices = picks.translate(bytes(first[i] if first[i] is not None else 0 for i in range(256)))
    cmap = b"".join(palette[p] for p in order)
    img = attributes(cols, rows, len(order)) + chunk(b"CM", cmap) + chunk(b"PD", indices)
    return pnm, img, None


def empty_images(count, maxvals):
    """count P5 images of 0 x 0 pixels, their maxvals taking turns from
    maxvals, and their img chunks."""
    return [(b"P5\n0 0\n%d\n" % maxvals[i % len(maxvals)],
             attributes(0, 0, 0) + chunk(b"PD", b""), None) for i in range(count)]


def write(folder, name, parts):
    """parts: (pnm, img chunks, raw bytes or None) for each image."""
    with open(os.path.join(folder, name + ".pnm"), "wb") as f:
        f.write(b"".join(p[0] for p in parts))
    with open(os.path.join(folder, name + ".img"), "wb") as f:
        f.write(bytes(8) + b"".join(p[1] for p in parts))
    if len(parts) == 1 and parts[0][2] is not None:
        with open(os.path.join(folder, name + ".raw"), "wb") as f:
            f.write(parts[0][2])


def make(folder, smoke):
    rng = random.Random(1)
    side = 64 if smoke else 4096
    many = 16 if smoke else 4096
    write(folder, "gray", [gray_image(rng, side, side)])
    write(folder, "colour", [colour_image(rng, side, side, 256)])
    write(folder, "many", [gray_image(rng, 64, 64) for _ in range(many)])
    write(folder, "mem_short", [gray_image(rng, side, side // 16)])
    write(folder, "mem_colour_short", [colour_image(rng, side, side // 16, 256)])
    # Shapes that a header or a choice of colours could make costly, each
    # beside its typical twin.
    write(folder, "colliding", [colour_image(rng, side, side, 256, colliding_palette(256))])
    empties = 1000 if smoke else 100000
    write(folder, "one_maxval", empty_images(empties, (65535, )))
    write(folder, "maxvals", empty_images(empties, (65535, 65534)))


# Every workload is held to at most 1.5 x its floor; a shape made to be
# costly, to at most 2 x its typical twin.
FLOOR_LIMIT = 1.5
TWIN_LIMIT = 2.0


def workloads(smoke):
    """(name, title, typical twin or None) of each timed workload."""
    side = 64 if smoke else 4096
    many = 16 if smoke else 4096
    empties = 1000 if smoke else 100000
    return [
        ("gray", "%d x %d gray P5" % (side, side), None),
        ("colour", "%d x %d P6, 256 colours at random" % (side, side), None),
        ("colliding", "%d x %d P6, 256 colours that collide in a multiplicative hash"
         % (side, side), "colour"),
        ("many", "%d images of 64 x 64, gray P5" % many, None),
        ("one_maxval", "%d images of 0 x 0 P5, one maxval" % empties, None),
        ("maxvals", "%d images of 0 x 0 P5, maxval 65535 and 65534 taking turns" % empties,
         "one_maxval"),
    ]


def larger(work, name):
    """The larger of a workload's input and output: moving those bytes
    through the pipe is what no writer can beat."""
    files = [os.path.join(work, name + suffix) for suffix in (".pnm", ".img")]
    return max(files, key=os.path.getsize)


def peers(work, name):
    """(label, argv, the raw bytes it must write or None) for each installed
    peer, on the single images drawn at random."""
    if name not in ("gray", "colour"):
        return []
    pnm = os.path.join(work, name + ".pnm")
    raw = os.path.join(work, name + ".raw")
    raw = raw if os.path.exists(raw) else None
    out = []
    convert = find("convert")
    if convert and subprocess.run([convert, "-version"], capture_output=True).stdout.startswith(
            b"Version: ImageMagick"):
        out.append(("ImageMagick to gray:", [convert, pnm, "-depth", "8", "gray:-"], raw))
    gm = find("gm")
    if gm:
        out.append(("GraphicsMagick to gray:", [gm, "convert", pnm, "-depth", "8", "gray:-"], raw))
    if os.access(PYTHON, os.X_OK) and subprocess.run([PYTHON, "-c", "import PIL"]).returncode == 0:
        label = "Pillow to L bytes" if raw else "Pillow to P bytes"
        out.append((label, [PYTHON, "-c", PILLOW_SCRIPT, pnm], raw))
    return out


def output_of(argv):
    proc = subprocess.run(argv, capture_output=True, stdin=subprocess.DEVNULL)
    return proc.returncode, proc.stdout, proc.stderr


def main():
    binary, work = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    with_peers = "--no-peers" not in sys.argv[3:]
    warmups, reps = (0, 1) if smoke else (1, 11)
    side = 64 if smoke else 4096
    timed = workloads(smoke)

    made = os.path.join(work, "made")
    if not os.path.exists(made) or os.path.getmtime(made) < os.path.getmtime(__file__):
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        make(work, smoke)
        open(made, "w").close()

    # pnm_to_img must be right before it is timed; each peer is checked
    # against the raw bytes it should write, where that is known.
    names = [w[0] for w in timed] + ["mem_short", "mem_colour_short"]
    for name in names:
        status, out, err = output_of([binary, os.path.join(work, name + ".pnm")])
        with open(os.path.join(work, name + ".img"), "rb") as f:
            want = f.read()
        if status != 0 or out != want:
            sys.exit("pnm_to_img writes wrong img bytes for %s (status %d, %s); not timing it."
                     % (name, status, err.decode(errors="replace").strip()))
    print("pnm_to_img output: byte for byte as expected on every workload")
    wrong = set()
    for name, _, _ in timed if with_peers else []:
        for label, argv, raw in peers(work, name):
            if raw is None:
                continue
            status, out, _ = output_of(argv)
            with open(raw, "rb") as f:
                if status != 0 or out != f.read():
                    wrong.add(label)
                    print("note: %s writes other bytes than expected on %s" % (label, name))
    print("runs: %d warm-up, %d timed per command, taking turns; reader: cat > /dev/null"
          % (warmups, reps))
    print()

    memfile = tempfile.NamedTemporaryFile(prefix="bench-mem-", delete=False).name
    summary = []
    try:
        medians = {}
        for name, label, twin in timed:
            img = os.path.join(work, name + ".img")
            floor_file = larger(work, name)
            floor_label = "floor: cat of the %s (the larger)" % (
                "PNM input" if floor_file.endswith(".pnm") else "img output")
            runs = [Run(floor_label, ["cat", floor_file], "floor"),
                    Run("pnm_to_img", [binary, os.path.join(work, name + ".pnm")], "ours")]
            if with_peers:
                runs += [Run(l, a, "peer") for l, a, _ in peers(work, name)]
            measure(runs, warmups, reps, memfile)
            print("### %s (%d bytes of PNM, %d of img)"
                  % (label, os.path.getsize(os.path.join(work, name + ".pnm")),
                     os.path.getsize(img)))
            print()
            print("| command | median ms | x floor | x fastest peer | peak RSS KiB |")
            print("| --- | ---: | ---: | ---: | ---: |")
            floor = median_ms(runs[0])
            peer_times = [median_ms(r) for r in runs if r.kind == "peer"]
            fastest = min(peer_times) if peer_times else None
            for r in runs:
                m = median_ms(r)
                print("| %s | %.1f | %.2f | %s | %d |"
                      % (r.label + (" (other bytes)" if r.label in wrong else ""), m,
                         m / floor, "%.3f" % (m / fastest) if fastest else "-", r.peak_kib))
            print()
            ours = median_ms(runs[1])
            medians[name] = ours
            summary.append((name, label, ours / floor, twin, fastest and fastest / ours,
                            runs[1].peak_kib))

        memory = []
        for name in ("mem_short", "gray", "mem_colour_short", "colour"):
            run = Run("pnm_to_img", [binary, os.path.join(work, name + ".pnm")], "ours")
            measure([run], 0, 1 if smoke else 3, memfile)
            memory.append((name, run.peak_kib))
    finally:
        os.unlink(memfile)

    print("### Peak resident memory of pnm_to_img")
    print()
    print("| image | peak RSS KiB |")
    print("| --- | ---: |")
    for name, peak in memory:
        rows = side // 16 if "short" in name else side
        print("| %d x %d %s | %d |" % (side, rows, "colour" if "colour" in name else "gray", peak))
    print()
    if smoke:
        print("Smoke run: the workloads are too small for the targets to mean anything.")
        return
    print("### Against the targets (figures of this run)")
    print()
    for name, label, vs_floor, twin, vs_peer, _ in summary:
        print("- %s: %.2f x floor (at most %.1f): %s"
              % (label, vs_floor, FLOOR_LIMIT, "met" if vs_floor <= FLOOR_LIMIT else "NOT met"))
        if twin:
            vs_twin = medians[name] / medians[twin]
            print("- %s: %.2f x its typical twin (at most %.1f): %s"
                  % (label, vs_twin, TWIN_LIMIT, "met" if vs_twin <= TWIN_LIMIT else "NOT met"))
        if vs_peer:
            print("- %s: %.1f x faster than the fastest peer (at least 10): %s"
                  % (label, vs_peer, "met" if vs_peer >= 10 else "NOT met"))
    grew = memory[1][1] - memory[0][1]
    print("- gray memory from %d to %d rows: %+d KiB (within 256): %s"
          % (side // 16, side, grew, "met" if abs(grew) <= 256 else "NOT met"))


if __name__ == "__main__":
    main()
