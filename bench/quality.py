#!/usr/bin/env python3
"""How close a picture with its colours reduced is to the original: PSNR
over R, G and B (dB), and the mean CIE76 colour difference (Delta E, sRGB to
CIELAB under D65). Higher PSNR and lower Delta E are closer.

Usage: quality.py ORIGINAL REDUCED [--img-convert PROGRAM]

Either file may be anything Pillow reads (PNM, PNG, JPEG, ...), or an img
file (by its .img name), which img_convert decodes first: the one named, or
else build-bench/, build-release/ or build/ under the project root, the first
there. Transparency is laid over white, as the page does. Prints one line:

    PSNR 40.21 dB  mean dE 1.72

As a module (python3 with numpy and Pillow, /usr/bin/python3 here):
load_rgb(path) gives an image as an H x W x 3 uint8 array, and
psnr(a, b) and mean_delta_e(a, b) compare two such arrays of one shape.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Rows compared at once: the Lab arrays of a whole 17.9 Mpx photo would take
# gigabytes in floating point.
BLOCK_PIXELS = 1 << 20


def find_img_convert():
    for folder in ("build-bench", "build-release", "build"):
        path = os.path.join(ROOT, folder, "img_convert")
        if os.access(path, os.X_OK):
            return path
    sys.exit("quality.py: no img_convert built (build-bench/, build-release/ or build/): "
             "name one with --img-convert")


def load_rgb(path, img_convert=None):
    """An image file as an H x W x 3 uint8 array. An img file is decoded by
    img_convert; of a stream of several images, the first is taken."""
    if path.endswith(".img"):
        program = img_convert or find_img_convert()
        with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
            proc = subprocess.run([program, "-o", ppm.name, path], capture_output=True)
            if proc.returncode != 0:
                raise ValueError("%s cannot decode %s: %s"
                                 % (program, path, proc.stderr.decode(errors="replace").strip()))
            return load_rgb(ppm.name)
    with Image.open(path) as image:
        if image.mode in ("RGBA", "LA", "PA") or (image.mode == "P"
                                                   and "transparency" in image.info):
            image = image.convert("RGBA")
            white = Image.new("RGBA", image.size, (255, 255, 255, 255))
            image = Image.alpha_composite(white, image)
        return np.asarray(image.convert("RGB"))


def _check(a, b):
    if a.shape != b.shape:
        raise ValueError("the images differ in size: %s and %s"
                         % ("x".join(map(str, a.shape[1::-1])), "x".join(map(str, b.shape[1::-1]))))


def _blocks(a, b):
    """The two images, a band of rows at a time, flattened to N x 3."""
    rows = max(1, BLOCK_PIXELS // max(1, a.shape[1]))
    for top in range(0, a.shape[0], rows):
        yield a[top:top + rows].reshape(-1, 3), b[top:top + rows].reshape(-1, 3)


def psnr(a, b):
    """PSNR in dB over all R, G and B samples (infinite for equal images)."""
    _check(a, b)
    total = 0
    for x, y in _blocks(a, b):
        d = x.astype(np.int32) - y.astype(np.int32)
        total += int(np.einsum("ij,ij->", d, d, dtype=np.int64))
    if total == 0:
        return float("inf")
    mse = total / a.size
    return 10 * np.log10(255.0**2 / mse)


# sRGB (8-bit) to linear light, one entry per sample value.
_LINEAR = np.array([c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055)**2.4
                    for c in (np.arange(256) / 255.0)])
# Linear sRGB to XYZ (D65), each row divided by the white point's
# coordinate so that the white is (1, 1, 1).
_TO_XYZ = np.array([[0.4124564, 0.3575761, 0.1804375],
                    [0.2126729, 0.7151522, 0.0721750],
                    [0.0193339, 0.1191920, 0.9503041]])
_WHITE = np.array([0.95047, 1.0, 1.08883])
_TO_XYZ_WHITE = _TO_XYZ / _WHITE[:, None]


def to_lab(rgb):
    """N x 3 uint8 sRGB to N x 3 CIELAB (D65)."""
    xyz = _LINEAR[rgb] @ _TO_XYZ_WHITE.T
    eps = 216 / 24389
    kappa = 24389 / 27
    f = np.where(xyz > eps, np.cbrt(xyz), (kappa * xyz + 16) / 116)
    return np.stack([116 * f[:, 1] - 16, 500 * (f[:, 0] - f[:, 1]), 200 * (f[:, 1] - f[:, 2])],
                    axis=1)


def mean_delta_e(a, b):
    """Mean CIE76 Delta E (Euclidean distance in CIELAB) over all pixels."""
    _check(a, b)
    total = 0.0
    count = 0
    for x, y in _blocks(a, b):
        # Pixels whose colour is unchanged add nothing; a reduced photo
        # keeps few of them, so all are converted.
        d = to_lab(x) - to_lab(y)
        total += float(np.sqrt(np.einsum("ij,ij->i", d, d)).sum())
        count += len(x)
    return total / count if count else 0.0


def main():
    args = sys.argv[1:]
    img_convert = None
    if "--img-convert" in args:
        i = args.index("--img-convert")
        if i + 1 >= len(args):
            sys.exit("usage: quality.py ORIGINAL REDUCED [--img-convert PROGRAM]")
        img_convert = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit("usage: quality.py ORIGINAL REDUCED [--img-convert PROGRAM]")
    try:
        a = load_rgb(args[0], img_convert)
        b = load_rgb(args[1], img_convert)
        print("PSNR %.2f dB  mean dE %.2f" % (psnr(a, b), mean_delta_e(a, b)))
    except (OSError, ValueError) as e:
        sys.exit("quality.py: %s" % e)


if __name__ == "__main__":
    main()
