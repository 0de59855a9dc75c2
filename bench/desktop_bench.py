"""Loading an img file through the desktop's image stacks (GdkPixbuf with the
img loader, Qt 5 and Qt 6 with the img plugin), each beside the same pixels
as a BMP through the same stack, in one run: the best time of several loads
in one process, and the process's peak memory above its start.

The pixels each stack gives are checked against img_convert's (and the
BMP's against the picture it was made from) before anything is timed.

    python3 bench/desktop_bench.py BUILD_DIR WORK_DIR [--smoke]
"""
import os
import shutil
import subprocess
import sys

from timing import find

TARGET = 1.25  # at most this many times BMP's time and memory, through the same stack


def run(argv, env=None):
    result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), result.stderr.decode(errors="replace")))
    return result.stdout


def picture(path, size):
    """A PPM of 256 colours that is not one flat run: bands of a gradient
    with a diagonal ripple, so that every row differs."""
    import numpy

    y, x = numpy.mgrid[0:size, 0:size]
    v = ((x * 7 + y * 3) // 16 + (x ^ y) // 512) & 0xFF
    rgb = numpy.stack([v, (v * 5) & 0xFF, 255 - v], axis=-1).astype(numpy.uint8)
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (size, size))
        f.write(rgb.tobytes())


def parse_ppm(data):
    """The size and pixel bytes of a P6 image with a plain header (no
    comments), as the writers here write it."""
    fields, offset = [], 0
    while len(fields) < 4:
        while data[offset:offset + 1].isspace():
            offset += 1
        start = offset
        while not data[offset:offset + 1].isspace():
            offset += 1
        fields.append(data[start:offset])
    return fields[1:3], data[offset + 1:]


def pixels(path):
    with open(path, "rb") as f:
        return parse_ppm(f.read())


def stacks(build, work, action):
    """(name, argv, environment) of each stack the build can run the
    benchmark's program for ACTION ("load" or "save") through: GdkPixbuf with
    the build's loader, Qt 5 and Qt 6 with the build's plugins."""
    found = []
    loader = os.path.join(build, "desktop", "libpixbufloader-img.so")
    if os.path.exists(os.path.join(build, "bench", "gdk_" + action)) and os.path.exists(loader):
        query = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_query_loaders", "gdk-pixbuf-2.0"],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
        moduledir = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_moduledir", "gdk-pixbuf-2.0"],
                                   stdout=subprocess.PIPE, text=True).stdout.strip()
        cache = os.path.join(work, "loaders.cache")
        with open(cache, "wb") as f:
            f.write(run([query, loader, os.path.join(moduledir, "libpixbufloader-bmp.so")]))
        # GdkPixbuf picks a loader by the type GIO gives the bytes: a MIME
        # database that knows img files, as the package installs it.
        share = os.path.join(work, "share")
        os.makedirs(os.path.join(share, "mime", "packages"), exist_ok=True)
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        shutil.copy(os.path.join(source, "desktop", "mime", "img-convert.xml"),
                    os.path.join(share, "mime", "packages"))
        run(["update-mime-database", os.path.join(share, "mime")], dict(os.environ, XDG_DATA_HOME=share))
        env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache, XDG_DATA_HOME=share)
        found.append(("GdkPixbuf", [os.path.join(build, "bench", "gdk_" + action)], env))
    for version in (5, 6):
        program = os.path.join(build, "bench", "qt%d_%s" % (version, action))
        if os.path.exists(program):
            env = dict(os.environ, QT_PLUGIN_PATH=os.path.join(build, "desktop", "qt", "qt%d" % version),
                       QT_QPA_PLATFORM="offscreen")
            found.append(("Qt %d" % version, [program], env))
    return found


def main():
    build, work = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    size, repeats = (256, 1) if smoke else (4096, 5)
    os.makedirs(work, exist_ok=True)
    ppm = os.path.join(work, "picture.ppm")
    img = os.path.join(work, "picture.img")
    bmp = os.path.join(work, "picture.bmp")
    made = os.path.join(work, "made-%d" % size)
    if not os.path.exists(made):
        picture(ppm, size)
        with open(ppm, "rb") as f, open(img, "wb") as out:
            subprocess.run([os.path.join(build, "pnm_to_img")], stdin=f, stdout=out, check=True)
        convert = find("convert")
        if not convert:
            print("not run: ImageMagick's convert, which makes the BMP, is not installed")
            return
        # A 24-bit BMP, the plainest image a stack reads.
        run([convert, ppm, "-type", "TrueColor", "BMP3:" + bmp])
        open(made, "w").close()
    expected_img = parse_ppm(run([os.path.join(build, "img_convert"), img]))
    expected_bmp = pixels(ppm)

    stacks_found = stacks(build, work, "load")
    if not stacks_found:
        print("not run: the build made neither the GdkPixbuf loader nor a Qt plugin")
        return

    print("%d x %d pixels (%d colours, colormapped in the img file), best of %d loads in one "
          "process; memory is the process's peak above its start." % (size, size, 256, repeats))
    print()
    print("| stack | img | BMP | img / BMP time | img memory | BMP memory | img / BMP memory |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    for name, argv, env in stacks_found:
        figures = {}
        for kind, path, expected in (("img", img, expected_img), ("bmp", bmp, expected_bmp)):
            out = os.path.join(work, "loaded.ppm")
            run(argv + [path, "1", out], env)
            if pixels(out) != expected:
                sys.exit("%s loads %s otherwise than %s" %
                         (name, path, "img_convert" if kind == "img" else "the picture it was made from"))
            lines = run(argv + [path, str(repeats)], env).decode().split("\n")
            values = dict(line.split() for line in lines if line)
            figures[kind] = (float(values["seconds"]), int(values["peak_kib"]))
        (it, im), (bt, bm) = figures["img"], figures["bmp"]
        time_ratio, memory_ratio = it / bt, im / max(bm, 1)
        mark = lambda ratio: "" if ratio <= TARGET else " (over %.2f)" % TARGET
        print("| %s | %.1f ms | %.1f ms | %.2f%s | %.1f MiB | %.1f MiB | %.2f%s |" %
              (name, it * 1000, bt * 1000, time_ratio, mark(time_ratio), im / 1024, bm / 1024,
               memory_ratio, mark(memory_ratio)))


if __name__ == "__main__":
    main()
