#!/usr/bin/env python3
"""Times pnm_to_img reducing real photographs to 256 colours, with and
without dither, beside pngquant and ImageMagick doing the same, and measures
how close each result is to the photograph: PSNR over R, G and B and the mean
CIE76 Delta E (see quality.py).

Usage: reduce_bench.py PNM_TO_IMG IMG_CONVERT WORKFOLDER [--smoke] [--no-peers]

PNM_TO_IMG is run as `PNM_TO_IMG --colors 256 [--dither] photo.ppm`, its img
written to a file: reading the PPM and writing the img count on our side.
The peers read the photograph as PNG and write PNG: that counts on theirs.
Any program that takes those arguments and writes an img file can stand in
for pnm_to_img. One built without --colors is not timed, and the peers are
still measured.

Each output is checked before anything is timed: our img, decoded by
IMG_CONVERT, and each peer's PNG, decoded by Pillow, must be the photograph's
size with at most 256 colours. Then the commands take turns, a few runs each,
and the best, median and worst wall times are printed with the peak
resident memory that /usr/bin/time reports for the command, and the load
average while they ran: on a busy machine (more runnable work than cores)
the figures are slower and further apart, and the output says so. The
targets are printed, never enforced: PSNR no lower and Delta E no higher
than pngquant --nofs, and at least 5 times its speed, best run against best
run.

The photographs come from the Debian package mate-backgrounds; --smoke takes
a crop of one, and runs each command once.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

import quality
from timing import Load, Run, best_ms, find, measure, median_ms, worst_ms

PHOTOS = "/usr/share/backgrounds/mate"
# (name, file under PHOTOS): a 1.3 Mpx, a 2.5, a 4.1 of many colours for its
# size, a 4.9 and a phone photo's 17.9 Mpx.
FULL = [
    ("GreenMeadow", "nature/GreenMeadow.jpg"),
    ("Storm", "nature/Storm.jpg"),
    ("LadyBird", "nature/LadyBird.jpg"),
    ("Wood", "nature/Wood.jpg"),
    ("Elephants", "abstract/Elephants_5640x3172.jpg"),
]
# Enough of a photograph to have thousands of colours, small enough for CI.
SMOKE = [("GreenMeadow-crop", "nature/GreenMeadow.jpg")]
SMOKE_CROP = (480, 384, 800, 624)

COLORS = 256
BIG_PIXELS = 10_000_000
SPEED_TARGET = 5.0
BASELINE = "pngquant --nofs"


def make(work, smoke):
    """Each photograph as PPM (our input) and PNG (the peers'), made once."""
    made = os.path.join(work, "made")
    if os.path.exists(made) and os.path.getmtime(made) >= os.path.getmtime(__file__):
        return
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name, path in SMOKE if smoke else FULL:
        with Image.open(os.path.join(PHOTOS, path)) as image:
            image = image.convert("RGB")
            if smoke:
                image = image.crop(SMOKE_CROP)
            image.save(os.path.join(work, name + ".ppm"))
            image.save(os.path.join(work, name + ".png"))
    open(made, "w").close()


def has_colors(binary, work):
    """Whether the program knows --colors; a program that does must then
    reduce without fault, or the run fails."""
    probe = os.path.join(work, "probe.ppm")
    with open(probe, "wb") as f:
        f.write(b"P6\n2 1\n255\n" + bytes([255, 0, 0, 0, 0, 255]))
    proc = subprocess.run([binary, "--colors", "2", probe], capture_output=True,
                          stdin=subprocess.DEVNULL)
    return b"unknown option" not in proc.stderr


def commands(binary, work, name, with_ours, with_peers):
    """(label, argv, kind, output file) of each command on one photograph."""
    ppm = os.path.join(work, name + ".ppm")
    png = os.path.join(work, name + ".png")
    out = os.path.join(work, "out", name + "-")
    runs = []
    if with_ours:
        runs.append(("pnm_to_img --colors 256", [binary, "--colors", str(COLORS), ppm], "ours",
                     out + "ours.img"))
        runs.append(("pnm_to_img --colors 256 --dither",
                     [binary, "--colors", str(COLORS), "--dither", ppm], "ours",
                     out + "ours-dither.img"))
    if not with_peers:
        return runs
    pngquant = find("pngquant")
    if pngquant:
        runs.append((BASELINE, [pngquant, "--nofs", "--force", "--output", out + "pq-nofs.png",
                                str(COLORS), png], "peer", out + "pq-nofs.png"))
        runs.append(("pngquant (dither)", [pngquant, "--force", "--output", out + "pq.png",
                                           str(COLORS), png], "peer", out + "pq.png"))
    convert = find("convert")
    if convert and subprocess.run([convert, "-version"], capture_output=True).stdout.startswith(
            b"Version: ImageMagick"):
        # The dither setting must come before -colors, which it governs:
        # after it, ImageMagick has already dithered (by its default method).
        runs.append(("ImageMagick +dither -colors 256",
                     [convert, png, "+dither", "-colors", str(COLORS), out + "im.png"], "peer",
                     out + "im.png"))
        runs.append(("ImageMagick -dither FloydSteinberg -colors 256",
                     [convert, png, "-dither", "FloydSteinberg", "-colors", str(COLORS),
                      out + "im-dither.png"], "peer", out + "im-dither.png"))
    return runs


def colour_count(rgb):
    packed = (rgb[..., 0].astype(np.uint32) << 16) | (rgb[..., 1].astype(np.uint32) << 8) \
        | rgb[..., 2]
    return int(np.count_nonzero(np.bincount(packed.ravel(), minlength=1 << 24)))


def fail(message):
    sys.stdout.flush()
    sys.exit(message)


def check(label, argv, kind, out_path, img_convert, original):
    """Runs the command once, checks its output, and gives its PSNR and
    Delta E against the original, or exits with what is wrong."""
    if kind == "ours":
        with open(out_path, "wb") as out:
            proc = subprocess.run(argv, stdout=out, stderr=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL)
    else:
        proc = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
    if proc.returncode != 0:
        fail("%s fails (status %d): %s; not timing it."
             % (label, proc.returncode, proc.stderr.decode(errors="replace").strip()))
    try:
        rgb = quality.load_rgb(out_path, img_convert)
    except (OSError, ValueError) as e:
        fail("%s writes a file that does not decode (%s); not timing it." % (label, e))
    if rgb.shape != original.shape:
        fail("%s writes a %d x %d image for a %d x %d photograph; not timing it."
             % (label, rgb.shape[1], rgb.shape[0], original.shape[1], original.shape[0]))
    count = colour_count(rgb)
    if count > COLORS:
        fail("%s leaves %d colours, more than %d; not timing it." % (label, count, COLORS))
    return quality.psnr(original, rgb), quality.mean_delta_e(original, rgb), count


def versions():
    out = []
    pngquant = find("pngquant")
    if pngquant:
        v = subprocess.run([pngquant, "--version"], capture_output=True, text=True).stdout
        out.append("pngquant " + v.split()[0] if v else "pngquant")
    convert = find("convert")
    if convert:
        v = subprocess.run([convert, "-version"], capture_output=True, text=True).stdout
        if v.startswith("Version: ImageMagick"):
            out.append("ImageMagick " + v.split()[2])
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 3:
        sys.exit("usage: reduce_bench.py PNM_TO_IMG IMG_CONVERT WORKFOLDER [--smoke] [--no-peers]")
    binary, img_convert, work = args
    smoke = "--smoke" in sys.argv[1:]
    with_peers = "--no-peers" not in sys.argv[1:]
    warmups, reps = (0, 1) if smoke else (0, 5)

    if not os.path.isdir(PHOTOS):
        print("not run: the photographs are not installed (apt-get install mate-backgrounds)")
        return
    make(work, smoke)
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    with_ours = has_colors(binary, work)
    if not with_ours:
        print("not run for pnm_to_img: %s has no --colors; the peers alone:" % binary)
    if not with_ours and not with_peers:
        return
    print("peers: %s" % (", ".join(versions()) if with_peers else "none (--no-peers)"))
    print("runs: %d timed per command (at most 3 above %d Mpx), taking turns, after the run that "
          "checks the output (which warms the caches)" % (reps, BIG_PIXELS // 1_000_000))
    print("times: the best, median and worst of each command's runs; speed: pngquant's over ours, "
          "best against best and median against median")
    print("output: every file the photograph's size, at most %d colours" % COLORS)
    print()

    memfile = tempfile.NamedTemporaryFile(prefix="bench-mem-", delete=False).name
    results = []
    everything = Load()
    try:
        for name, path in SMOKE if smoke else FULL:
            ppm = os.path.join(work, name + ".ppm")
            original = quality.load_rgb(ppm)
            pixels = original.shape[0] * original.shape[1]
            runs = []
            figures = {}
            for label, argv, kind, out_path in commands(binary, work, name, with_ours,
                                                        with_peers):
                figures[label] = check(label, argv, kind, out_path, img_convert, original)
                sink = "file" if kind == "ours" else "null"
                runs.append(Run(label, argv, kind, sink, out_path))
            # A phone photo's peers take seconds a run: fewer runs keep the
            # benchmark within minutes.
            load = Load()
            measure(runs, warmups, min(reps, 3) if pixels > BIG_PIXELS else reps, memfile, load)
            everything.seen += load.seen

            print("### %s: %d x %d (%.1f Mpx)%s, %d colours"
                  % (name, original.shape[1], original.shape[0], pixels / 1e6,
                     ", a crop of " + path if smoke else ", " + path, colour_count(original)))
            print()
            print("| command | best ms | median ms | worst ms | x faster than %s (best, median) "
                  "| PSNR dB | mean dE | colours | peak RSS KiB |" % BASELINE)
            print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
            base = next((r for r in runs if r.label == BASELINE), None)
            for r in runs:
                p, e, count = figures[r.label]
                speed = "%.2f, %.2f" % (best_ms(base) / best_ms(r), median_ms(base) / median_ms(r)) \
                    if base else "-"
                print("| %s | %.1f | %.1f | %.1f | %s | %.2f | %.3f | %d | %d |"
                      % (r.label, best_ms(r), median_ms(r), worst_ms(r), speed, p, e, count,
                         r.peak_kib))
            print()
            print(load.describe())
            print()
            results.append((name, pixels, runs, figures))
    finally:
        os.unlink(memfile)

    if smoke:
        print("Smoke run: one crop, one run each: too small for the targets to mean anything.")
        return
    if not with_ours or not with_peers:
        print("The targets need both pnm_to_img --colors and pngquant: not judged.")
        return
    print("### Against the targets (figures of this run)")
    print()
    print(everything.describe())
    print()

    def verdict(ok):
        return "met" if ok else "NOT met"

    for name, pixels, runs, figures in results:
        by = {r.label: r for r in runs}
        if BASELINE not in by:
            print("- %s: pngquant is not installed: not judged" % name)
            continue
        ours, base = "pnm_to_img --colors 256", BASELINE
        p, e, _ = figures[ours]
        bp, be, _ = figures[base]
        print("- %s: PSNR %.2f dB against %.2f for %s (no lower): %s"
              % (name, p, bp, base, verdict(p >= bp)))
        print("- %s: mean dE %.3f against %.3f (no higher): %s" % (name, e, be, verdict(e <= be)))
        for mine, theirs in ((ours, base), (ours + " --dither", "pngquant (dither)")):
            speed = best_ms(by[theirs]) / best_ms(by[mine])
            print("- %s: %s %.1f x faster than %s, best runs (at least %.0f): %s; medians %.1f x, "
                  "worst runs %.1f x"
                  % (name, mine, speed, theirs, SPEED_TARGET, verdict(speed >= SPEED_TARGET),
                     median_ms(by[theirs]) / median_ms(by[mine]),
                     worst_ms(by[theirs]) / worst_ms(by[mine])))
        print("- %s: pnm_to_img's peak memory %d KiB, %.1f bytes a pixel in all (aimed at: "
              "the image at about 4 bytes a pixel or less, plus fixed tables)"
              % (name, by[ours].peak_kib, by[ours].peak_kib * 1024 / pixels))


if __name__ == "__main__":
    main()
