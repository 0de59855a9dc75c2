#!/usr/bin/env python3
"""Writes the bundled img files into the folder this script is in.

An img file is an 8-byte preamble, then chunks: a 2-letter tag ("AT", "CM",
"PD"), an 8-character decimal length, and that many payload bytes.
"""
import hashlib
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(tag, payload):
    return tag + b"%8d" % len(payload) + payload


def attributes(cols, rows, cmaplen):
    return chunk(b"AT", b"%4d%4d%4d" % (cols, rows, cmaplen))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# What img_convert must write for each sample, worked out here on its own.
expected = {}


def ppm(cols, rows, pixels, palette=None):
    """The raw PPM of one image: each byte becomes its colormap entry (black
    where the colormap has none), or a gray pixel when there is no colormap."""
    out = b"P6\n%d %d\n255\n" % (cols, rows)
    for b in pixels:
        if palette is None:
            out += bytes([b, b, b])
        else:
            entry = palette[3 * b : 3 * b + 3]
            out += entry + bytes(3 - len(entry))
    return out


PREAMBLE = b"IMGFILE1"

# A gray ramp, dark at the left, light at the right.
cols, rows = 256, 64
ramp = bytes(c for r in range(rows) for c in range(cols))
write("gradient.img", PREAMBLE + attributes(cols, rows, 0) + chunk(b"PD", ramp))
expected["gradient"] = ppm(cols, rows, ramp)

# Rings coloured through a 256-entry rainbow colormap.
cols, rows = 320, 200
rainbow = b""
for i in range(256):
    hue = i / 256 * 2 * math.pi
    rainbow += bytes(int(127.5 + 127.5 * math.cos(hue + shift)) for shift in (0, 2.094, 4.189))
rings = bytes(
    int(math.hypot(c - cols / 2, r - rows / 2) * 3) % 256 for r in range(rows) for c in range(cols)
)
write("rings.img", PREAMBLE + attributes(cols, rows, 256) + chunk(b"CM", rainbow) + chunk(b"PD", rings))
expected["rings"] = ppm(cols, rows, rings, rainbow)

# Two images in one file: a 4 x 2 gray image, then the same bytes coloured.
pixels = bytes([0, 64, 128, 255, 1, 2, 3, 4])
palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255])
write(
    "two_images.img",
    PREAMBLE
    + attributes(4, 2, 5)
    + chunk(b"PD", pixels)
    + chunk(b"CM", palette)
    + chunk(b"PD", bytes([0, 1, 2, 3, 4, 3, 2, 1])),
)
expected["two_images"] = ppm(4, 2, pixels) + ppm(4, 2, bytes([0, 1, 2, 3, 4, 3, 2, 1]), palette)

# "sha256sum -c SHA256SUMS" in a folder of NAME.ppm files made from NAME.img
# tells whether a build of img_convert converts the samples right.
write(
    "SHA256SUMS",
    b"".join(
        b"%s  %s.ppm\n" % (hashlib.sha256(data).hexdigest().encode(), name.encode())
        for name, data in sorted(expected.items())
    ),
)
