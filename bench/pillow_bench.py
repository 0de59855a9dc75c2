"""Pillow with the img_convert package (python/img_convert, over the build's
libimgread and libimgwrite) opening an img file, its pixels loaded, and
saving a photograph as img, beside Pillow opening and saving the same
photograph as PNG, in one run, each format with its defaults (img: 256
colours, no dither; PNG: compression level 6): the best time of several in
one process, the process's peak memory above what it held before the first
(with the picture loaded, for a save), and the size of the file.

The img opened is what `pnm_to_img --colors 256` makes of the photograph;
the PNG opened is the photograph's. Before anything is timed: the pixels
Pillow gives for the img must be img_convert's (and for the PNG, the
photograph's), the img Pillow saves must be byte for byte pnm_to_img's, and
the PNG it saves must decode to the photograph's pixels.

    /usr/bin/python3 bench/pillow_bench.py BUILD_DIR WORK_DIR [--smoke]

Each measurement runs in a process of its own, this script again, which
checks its first open or save against EXPECTED before it times REPEATS
more (the checking itself is not counted in the peak: the peak is taken
before it, and brought down to the resident size after it through
/proc/self/clear_refs):

    pillow_bench.py --child open|save IMG|PNG SOURCE OUT EXPECTED REPEATS

open: SOURCE is opened and loaded; EXPECTED is the PPM of its pixels. save:
the PPM SOURCE is saved to OUT; EXPECTED is the img file it must be, or for
PNG the PPM it must decode to. Prints the best time and the peak.
"""
import os
import sys
import time

from desktop_bench import parse_ppm, pixels, run

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def peak_kib():
    """The process's peak resident size (VmHWM)."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def reset_peak():
    """Brings the peak down to what the process holds now, so that the
    checked run's peak is not counted; False where Linux does not let it."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def rgb(image):
    return [b"%d" % image.width, b"%d" % image.height], image.convert("RGB").tobytes()


def child(action, kind, source, out, expected, repeats):
    from PIL import Image

    import img_convert  # noqa: F401  (registers IMG)

    def fail(message):
        sys.exit("Pillow %s: kept %s" % (message, out if action == "save" else source))

    before = peak_kib()
    if action == "open":
        with Image.open(source) as image:
            image.load()
            first = peak_kib() - before
            if image.format != kind:
                fail("opens %s as %s, not %s" % (source, image.format, kind))
            if rgb(image) != pixels(expected):
                fail("opens %s otherwise than %s" %
                     (source, "img_convert" if kind == "IMG" else "the photograph"))
        picture = None
    else:
        picture = Image.open(source)
        picture.load()
        before = peak_kib()
        picture.save(out, format=kind)
        first = peak_kib() - before
        if kind == "IMG":
            with open(out, "rb") as f, open(expected, "rb") as e:
                if f.read() != e.read():
                    fail("saves %s as img otherwise than pnm_to_img --colors 256" % source)
        else:
            with Image.open(out) as image:
                if image.mode != "RGB" or rgb(image) != pixels(expected):
                    fail("saves a PNG that does not decode to the photograph's pixels")

    # The check held more than the run it checks: the timed runs' peak is
    # counted from what the process holds after it.
    later = 0
    measured = reset_peak()
    before = peak_kib()
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        if picture:
            picture.save(out, format=kind)
        else:
            with Image.open(source) as image:
                image.load()
        best = min(best, time.perf_counter() - start)
    if measured:
        later = peak_kib() - before
    print("seconds %.6f\npeak_kib %d" % (best, max(first, later)))


def size(n):
    return "%.1f MiB" % (n / 1048576) if n >= 1048576 else "%.1f KiB" % (n / 1024)


def main():
    if sys.argv[1:2] == ["--child"]:
        action, kind, source, out, expected, repeats = sys.argv[2:8]
        child(action, kind, source, out, expected, int(repeats))
        return

    import photograph

    build, work = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    repeats = 1 if smoke else 5
    libraries = [os.path.join(build, part) for part in ("imgread", "imgwrite")]
    if not all(os.path.exists(os.path.join(folder, "lib%s.so.1" % os.path.basename(folder)))
               for folder in libraries):
        print("not run: the build made neither libimgread nor libimgwrite")
        return
    made = photograph.prepare(work, smoke)
    if not made:
        return
    from PIL import __version__ as pillow
    ppm, png, what = made
    img = os.path.join(work, "photograph.img")
    with open(img, "wb") as f:
        f.write(run([os.path.join(build, "pnm_to_img"), "--colors", "256", ppm]))
    decoded = os.path.join(work, "photograph-img.ppm")
    with open(decoded, "wb") as f:
        f.write(run([os.path.join(build, "img_convert"), img]))

    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"), PYTHONDONTWRITEBYTECODE="1",
               LD_LIBRARY_PATH=os.pathsep.join(
                   libraries + [p for p in [os.environ.get("LD_LIBRARY_PATH")] if p]))
    figures = {}
    for kind, opened, expected_open, expected_save in (("IMG", img, decoded, img),
                                                       ("PNG", png, ppm, ppm)):
        saved = os.path.join(work, "saved." + kind.lower())
        for action, source, out, expected in (("open", opened, "-", expected_open),
                                              ("save", ppm, saved, expected_save)):
            if out != "-" and os.path.exists(out):
                os.unlink(out)
            argv = [sys.executable, os.path.abspath(__file__), "--child", action, kind, source,
                    out, expected, str(repeats)]
            lines = run(argv, env).decode().split("\n")
            values = dict(line.split() for line in lines if line)
            figures[action, kind] = (float(values["seconds"]), int(values["peak_kib"]))
        figures["size", kind] = os.path.getsize(saved)

    width, height = (int(v) for v in parse_ppm(open(ppm, "rb").read(64))[0])
    print("Pillow %s, %d x %d pixels, %s; each format's defaults; best of %d in one process, "
          "after one that is checked; memory is the process's peak above what it held before "
          "the first (with the picture loaded, to save it)." % (pillow, width, height, what, repeats))
    print()
    print("| Pillow | img | PNG | img / PNG time | img memory | PNG memory | img file | PNG file |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for action, label in (("open", "open, pixels loaded"), ("save", "save")):
        (it, im), (pt, pm) = figures[action, "IMG"], figures[action, "PNG"]
        print("| %s | %.1f ms | %.1f ms | %.2f | %.1f MiB | %.1f MiB | %s | %s |" %
              (label, it * 1000, pt * 1000, it / pt, im / 1024, pm / 1024,
               size(figures["size", "IMG"]), size(figures["size", "PNG"])))


if __name__ == "__main__":
    main()
