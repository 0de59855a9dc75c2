#!/usr/bin/env python3
"""Many files into a folder (img_convert -d), each figure beside its anchor in
one run:

1. 1,200 small img files (the suite's good files and the examples, copied
   round and round) to PNG with -j 2, beside the xargs + ImageMagick recipe
   that did it before (`img_convert FILE | convert ppm:- FILE.png`, one
   process pair a file, -P as many as cores), and beside a shell loop running
   img_convert once a file to PPM.
2. Six 2048 x 2048 colormapped images to PPM with -j 2, beside `cp -r` of
   the same PPM bytes (the outputs of a native run, copied folder to folder).
3. PNG of one file: img_convert -f png beside ImageMagick's
   `convert x.ppm x.png`, in time and in size; and the sizes of every good
   file of the suite and every example beside ImageMagick's default PNG of the
   same pixels, at most 1.1 x.

Before anything is timed, each output is checked: every PNG decodes (Pillow)
to the pixels of img_convert's PPM of the same file, and the PPMs of the
folder run are byte for byte those computed here. Each command is timed
several times, the commands taking turns; the median is printed, and the
peak resident memory of img_convert's runs.

Usage: batch_bench.py BUILD_DIR WORK_DIR [--smoke]
"""
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

from make_workloads import attributes, chunk, expected_ppm, PREAMBLE
from timing import find

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
TIME = "/usr/bin/time"


def timed(argv, setup=None, env=None):
    """Wall time of argv (output to /dev/null) and its peak RSS in KiB."""
    if setup:
        setup()
    memfile = os.path.join(os.environ.get("TMPDIR", "/tmp"), "batch-bench-mem")
    start = time.perf_counter()
    proc = subprocess.run([TIME, "-f", "%M", "-o", memfile] + argv, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        print("failed (%d): %s\n%s" % (proc.returncode, " ".join(argv),
                                       proc.stderr.decode(errors="replace")[-2000:]))
        sys.exit(1)
    with open(memfile) as f:
        peak = int(f.read().split()[-1])
    os.unlink(memfile)
    return elapsed, peak


def race(commands, reps):
    """Each (label, argv, setup) reps times, taking turns; median seconds and
    peak KiB by label."""
    times = {label: [] for label, _, _ in commands}
    peaks = {label: 0 for label, _, _ in commands}
    for rep in range(reps):
        order = commands[rep % len(commands):] + commands[:rep % len(commands)]
        for label, argv, setup in order:
            elapsed, peak = timed(argv, setup)
            times[label].append(elapsed)
            peaks[label] = max(peaks[label], peak)
    return {label: statistics.median(t) for label, t in times.items()}, peaks


def fresh(folder):
    def setup():
        shutil.rmtree(folder, ignore_errors=True)
    return setup


def pillow_rgb(path):
    """The RGB bytes and size of a PNG, as Pillow reads it."""
    code = ("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
            "sys.stdout.write('%d %d\\n' % im.size); sys.stdout.flush()\n"
            "sys.stdout.buffer.write(im.convert('RGB').tobytes())\n")
    out = subprocess.run([PYTHON, "-c", code, path], capture_output=True, check=True).stdout
    head, rgb = out.split(b"\n", 1)
    return tuple(int(v) for v in head.split()), rgb


def ppm_images(data):
    """(cols, rows, rgb) of each raw PPM image of a stream."""
    images = []
    at = 0
    while at < len(data):
        fields = []
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        at += 1
        cols, rows = int(fields[1]), int(fields[2])
        images.append((cols, rows, data[at:at + 3 * cols * rows]))
        at += 3 * cols * rows
    return images


def small_files(work, count):
    """count img files copied from the suite's good files and the examples,
    each under a name of its own."""
    sources = sorted(os.path.join(ROOT, "suite", "good", n)
                     for n in os.listdir(os.path.join(ROOT, "suite", "good")) if n.endswith(".img"))
    sources += sorted(os.path.join(ROOT, "examples", n)
                      for n in os.listdir(os.path.join(ROOT, "examples")) if n.endswith(".img"))
    folder = os.path.join(work, "small")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(count):
        source = sources[i % len(sources)]
        shutil.copyfile(source, os.path.join(folder, "%04d-%s" % (i, os.path.basename(source))))
    return folder, sources


def large_files(work, side, count):
    """count colormapped images of side x side, and the PPM each must give."""
    folder = os.path.join(work, "large")
    expected = os.path.join(work, "large-expected")
    made = os.path.join(work, "large-made-%d-%d" % (side, count))
    if os.path.exists(made):
        return folder, expected
    for f in (folder, expected):
        shutil.rmtree(f, ignore_errors=True)
        os.makedirs(f)
    for i in range(count):
        rng = random.Random(i + 1)
        palette = rng.randbytes(768)
        # Pixels with some order, as pictures have: runs of an index.
        row = bytes((x // 3 * 7 + i) & 0xff for x in range(side))
        pixels = b"".join(row[y % 5:] + row[:y % 5] for y in range(side))
        img = PREAMBLE + attributes(side, side, 256) + chunk(b"CM", palette) + chunk(b"PD", pixels)
        with open(os.path.join(folder, "large%d.img" % i), "wb") as f:
            f.write(img)
        with open(os.path.join(expected, "large%d.ppm" % i), "wb") as f:
            f.write(expected_ppm(side, side, pixels, palette))
    open(made, "w").close()
    return folder, expected


def check_pngs(img_convert, inputs, folder):
    """Every input's PNGs, decoded by Pillow, are the pixels of its PPM."""
    checked = 0
    for path in inputs:
        name = os.path.basename(path)[:-4]
        ppm = subprocess.run([img_convert, "-q", path], capture_output=True).stdout
        images = ppm_images(ppm)
        for k, (cols, rows, rgb) in enumerate(images):
            if cols == 0 or rows == 0:
                continue  # a PNG holds no image of no pixels
            png = os.path.join(folder, name + ("-%d" % (k + 1) if len(images) > 1 else "") + ".png")
            size, got = pillow_rgb(png)
            if size != (cols, rows) or got != rgb:
                print("wrong pixels in %s" % png)
                sys.exit(1)
            checked += 1
    return checked


def ms(seconds):
    return "%.0f" % (seconds * 1e3)


def main():
    build, work = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    img_convert = os.path.abspath(os.path.join(build, "img_convert"))
    os.makedirs(work, exist_ok=True)
    convert = find("convert")
    have_pillow = subprocess.run([PYTHON, "-c", "import PIL"], capture_output=True).returncode == 0
    if not convert or not have_pillow:
        print("not run: ImageMagick (convert) and Pillow for %s are needed" % PYTHON)
        return
    cores = os.cpu_count()
    reps = 1 if smoke else 3

    # 1. Many small files.
    count = 24 if smoke else 1200
    small, sources = small_files(work, count)
    inputs = sorted(os.path.join(small, n) for n in os.listdir(small))
    out = os.path.join(work, "small-png")
    fresh(out)()
    ours = [img_convert, "-q", "-j", "2", "-f", "png", "-d", out] + inputs
    timed(ours)
    distinct = min(count, len(sources))
    checked = check_pngs(img_convert, inputs[:distinct], out)
    recipe_folder = os.path.join(work, "small-recipe")

    def recipe_setup():
        shutil.rmtree(recipe_folder, ignore_errors=True)
        shutil.copytree(small, recipe_folder)

    # ImageMagick's convert by its path: another may come first on PATH.
    recipe = ["bash", "-c",
              "export IMG_CONVERT=\"$2\" CONVERT=\"$3\"; "
              "find \"$1\" -name '*.img' -print0 | xargs -0 -P \"$(nproc)\" -I {} sh -c "
              "'\"$IMG_CONVERT\" \"$1\" 2>/dev/null | \"$CONVERT\" ppm:- \"${1%.img}.png\" "
              "2>/dev/null' _ {}; true", "_", recipe_folder, img_convert, convert]
    loop = ["bash", "-c",
            "for f in \"$1\"/*.img; do \"$2\" -q \"$f\" > \"${f%.img}.ppm\"; done; true",
            "_", recipe_folder, img_convert]
    medians, peaks = race([("ours", ours, fresh(out)),
                           ("recipe", recipe, recipe_setup),
                           ("loop", loop, recipe_setup)], reps)
    print("### %d small img files (the suite's good files and the examples, copied)" % count)
    print()
    print("Checked first: the PNGs of each of the %d distinct files decode (Pillow) to the pixels"
          % distinct)
    print("of img_convert's PPM (%d images)." % checked)
    print()
    print("| command | median ms | img_convert -d is faster by | target |")
    print("| --- | ---: | ---: | ---: |")
    print("| `img_convert -j 2 -f png -d OUT FILE...` | %s | | |" % ms(medians["ours"]))
    print("| xargs -P %d + `img_convert FILE \\| convert ppm:- FILE.png` | %s | %.1f x | 50 x |"
          % (cores, ms(medians["recipe"]), medians["recipe"] / medians["ours"]))
    print("| shell loop, `img_convert FILE > FILE.ppm` | %s | %.1f x | 5 x |"
          % (ms(medians["loop"]), medians["loop"] / medians["ours"]))
    print()
    print("img_convert -d peak RSS: %d KiB" % peaks["ours"])
    print()

    # 2. Large colormapped files to PPM, beside cp -r of the same PPM bytes.
    side, files = (64, 6) if smoke else (2048, 6)
    large, expected = large_files(work, side, files)
    large_inputs = sorted(os.path.join(large, n) for n in os.listdir(large))
    out = os.path.join(work, "large-ppm")
    copy_to = os.path.join(work, "large-copy")
    fresh(out)()
    ours = [img_convert, "-j", "2", "-d", out] + large_inputs
    timed(ours)
    for name in os.listdir(expected):
        if not filecmp.cmp(os.path.join(expected, name), os.path.join(out, name), shallow=False):
            print("wrong PPM bytes in %s" % name)
            sys.exit(1)
    copy = ["cp", "-r", expected, copy_to]
    medians, peaks = race([("ours", ours, fresh(out)), ("cp", copy, fresh(copy_to))],
                          1 if smoke else 7)
    ppm_bytes = sum(os.path.getsize(os.path.join(expected, n)) for n in os.listdir(expected))
    print("### %d colormapped images of %d x %d to PPM (%.1f MiB of PPM)"
          % (files, side, side, ppm_bytes / (1 << 20)))
    print()
    print("Checked first: the PPMs are byte for byte those computed here.")
    print()
    print("| command | median ms | x cp -r | target |")
    print("| --- | ---: | ---: | ---: |")
    print("| `cp -r` of the PPM files | %s | 1.00 | |" % ms(medians["cp"]))
    print("| `img_convert -j 2 -d OUT FILE...` | %s | %.2f | at most 1.5 |"
          % (ms(medians["ours"]), medians["ours"] / medians["cp"]))
    print()
    print("img_convert -d peak RSS: %d KiB" % peaks["ours"])
    print()

    # 3. PNG of one file, beside ImageMagick's.
    singles = [("examples/rings.img", os.path.join(ROOT, "examples", "rings.img")),
               ("%d x %d colormapped" % (side, side), large_inputs[0])]
    photo = photograph_img(build, work, smoke)
    if photo:
        singles.append(photo)
    print("### One file to PNG, beside ImageMagick's `convert x.ppm x.png`")
    print()
    print("Checked first: each PNG decodes (Pillow) to the pixels of img_convert's PPM.")
    print()
    print("| image | img_convert -f png ms | ImageMagick ms | img_convert bytes | "
          "ImageMagick bytes | size x ImageMagick |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    for label, path in singles:
        ppm = os.path.join(work, "single.ppm")
        ours_png = os.path.join(work, "single-ours.png")
        theirs_png = os.path.join(work, "single-im.png")
        with open(ppm, "wb") as f:
            f.write(subprocess.run([img_convert, path], capture_output=True, check=True).stdout)
        ours = ["bash", "-c", "exec \"$1\" -f png \"$2\" > \"$3\"", "_", img_convert, path,
                ours_png]
        theirs = [convert, ppm, theirs_png]
        timed(ours)
        (cols, rows, rgb), = ppm_images(open(ppm, "rb").read())
        if pillow_rgb(ours_png) != ((cols, rows), rgb):
            print("wrong PNG pixels for %s" % label)
            sys.exit(1)
        medians, _ = race([("ours", ours, None), ("im", theirs, None)], 1 if smoke else 5)
        a, b = os.path.getsize(ours_png), os.path.getsize(theirs_png)
        print("| %s | %s | %s | %d | %d | %.2f |"
              % (label, ms(medians["ours"]), ms(medians["im"]), a, b, a / b))
    print()

    # Every distinct small file's PNGs beside ImageMagick's of the same pixels.
    worst = 0.0
    worst_name = ""
    total_ours = total_theirs = 0
    folder = os.path.join(work, "small-png")
    for name in sorted(os.listdir(folder))[:80 if not smoke else 40]:
        png = os.path.join(folder, name)
        theirs = os.path.join(work, "im.png")
        subprocess.run([convert, png, theirs], check=True)
        a, b = os.path.getsize(png), os.path.getsize(theirs)
        total_ours += a
        total_theirs += b
        if a / b > worst:
            worst, worst_name = a / b, name
    print("The PNGs of the suite's good files and the examples beside ImageMagick's default PNG")
    print("of the same pixels: %d bytes against %d in all; the largest ratio %.2f (%s), at most 1.1."
          % (total_ours, total_theirs, worst, worst_name))
    if smoke:
        print()
        print("Smoke run: the workloads are too small for the targets to mean anything.")


def photograph_img(build, work, smoke):
    """The photograph as pnm_to_img --colors 256 makes it: (label, path), or
    None when there is none here."""
    import photograph
    made = photograph.make(os.path.join(work, "photo"), smoke)
    if not made:
        return None
    ppm, _, what = made
    img = os.path.join(work, "photo", "photograph.img")
    if not os.path.exists(img) or os.path.getmtime(img) < os.path.getmtime(ppm):
        with open(img, "wb") as f:
            subprocess.run([os.path.join(build, "pnm_to_img"), "--colors", "256", ppm], stdout=f,
                           check=True)
    return ("photograph, 256 colours (%s)" % what, img)


if __name__ == "__main__":
    main()
