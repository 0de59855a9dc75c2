"""Saving a photograph as img through the desktop's image stacks (GdkPixbuf
with the img loader, Qt 5 and Qt 6 with the img plugin), each beside saving
it as PNG through the same stack, in one run, both with the format's
defaults (img: 256 colours, no dither): the best time of several saves in
one process, the process's peak memory above what it held with the picture
loaded, and the size of the file.

Before anything is timed, each stack's img must be byte for byte what
`pnm_to_img --colors 256` writes of the same pixels, and its PNG must decode
(in Pillow) to the photograph's pixels.

    python3 bench/desktop_save_bench.py BUILD_DIR WORK_DIR [--smoke]
"""
import os
import sys

import photograph
from desktop_bench import parse_ppm, pixels, run, stacks


def png_pixels(path):
    from PIL import Image

    with Image.open(path) as image:
        return image.mode, image.size, image.tobytes()


def fail(message):
    sys.stdout.flush()
    sys.exit(message)


def size(n):
    return "%.1f MiB" % (n / 1048576) if n >= 1048576 else "%.1f KiB" % (n / 1024)


def main():
    build, work = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    repeats = 1 if smoke else 5
    made = photograph.prepare(work, smoke)
    if not made:
        return
    ppm, _, what = made
    expected_img = run([os.path.join(build, "pnm_to_img"), "--colors", "256", ppm])
    (width, height), rgb = pixels(ppm)
    width, height = int(width), int(height)
    expected_png = ("RGB", (width, height), rgb)

    found = stacks(build, work, "save")
    if not found:
        print("not run: the build made neither the GdkPixbuf loader nor a Qt plugin")
        return

    print("%d x %d pixels, %s; each format's defaults (img: 256 colours, no dither); best of %d "
          "saves in one process; memory is the process's peak above what it held with the "
          "picture loaded." % (width, height, what, repeats))
    print()
    print("| stack | img | PNG | img / PNG time | img memory | PNG memory | img file | PNG file |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for name, argv, env in found:
        figures = {}
        for kind in ("img", "png"):
            out = os.path.join(work, "saved." + kind)
            if os.path.exists(out):
                os.unlink(out)
            run(argv + [ppm, kind, out, "1"], env)
            if kind == "img":
                with open(out, "rb") as f:
                    if f.read() != expected_img:
                        fail("%s saves %s as img otherwise than pnm_to_img --colors 256 "
                                 "(kept: %s)" % (name, ppm, out))
            elif png_pixels(out) != expected_png:
                fail("%s saves a PNG that does not decode to the photograph's pixels "
                         "(kept: %s)" % (name, out))
            lines = run(argv + [ppm, kind, out, str(repeats)], env).decode().split("\n")
            values = dict(line.split() for line in lines if line)
            figures[kind] = (float(values["seconds"]), int(values["peak_kib"]),
                             os.path.getsize(out))
        (it, im, isize), (pt, pm, psize) = figures["img"], figures["png"]
        print("| %s | %.1f ms | %.1f ms | %.2f | %.1f MiB | %.1f MiB | %s | %s |" %
              (name, it * 1000, pt * 1000, it / pt, im / 1024, pm / 1024, size(isize),
               size(psize)))


if __name__ == "__main__":
    main()
