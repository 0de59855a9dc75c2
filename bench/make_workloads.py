#!/usr/bin/env python3
"""Writes the benchmark's workloads into a folder.

For each workload NAME it writes:
  NAME.img   the img file img_convert reads
  NAME.ppm   the PPM images img_convert must write, computed here on its own,
             which is also what the floor (cat) moves through the pipe
  NAME.raw   the pixel bytes alone, for the peers (single-image workloads)
  NAME.pal   the colormap as 768 RGB bytes (colormap workloads)
  NAME.txt   one line: cols rows images cmaplen

Usage: make_workloads.py FOLDER [--smoke]
"""
import os
import random
import sys

PREAMBLE = b"IMGFILE1"


def chunk(tag, payload):
    return tag + b"%8d" % len(payload) + payload


def attributes(cols, rows, cmaplen):
    # Zero-padded: a blank-padded 0 would run into a four-digit number after it.
    return chunk(b"AT", b"%04d%04d%04d" % (cols, rows, cmaplen))


def expected_ppm(cols, rows, pixels, palette):
    """The raw PPM of one image: each byte becomes its colormap entry, or a
    gray pixel when there is no colormap."""
    n = cols * rows
    rgb = bytearray(3 * n)
    if palette is None:
        rgb[0::3] = pixels
        rgb[1::3] = pixels
        rgb[2::3] = pixels
    else:
        for k in range(3):
            rgb[k::3] = pixels.translate(bytes(palette[k::3]))
    return b"P6\n%d %d\n255\n" % (cols, rows) + bytes(rgb)


TAGS = (b"AT", b"CM", b"PD")


def save(folder, name, files):
    for suffix, data in files.items():
        with open(os.path.join(folder, name + suffix), "wb") as f:
            f.write(data)


def write(folder, name, cols, rows, images=1, colormap=False, seed=1):
    rng = random.Random(seed)
    palette = rng.randbytes(768) if colormap else None
    img = [PREAMBLE, attributes(cols, rows, 256 if colormap else 0)]
    if colormap:
        img.append(chunk(b"CM", palette))
    ppm = []
    first = None
    for _ in range(images):
        pixels = rng.randbytes(cols * rows)
        first = first or pixels
        img.append(chunk(b"PD", pixels))
        ppm.append(expected_ppm(cols, rows, pixels, palette))
    files = {
        ".img": b"".join(img),
        ".ppm": b"".join(ppm),
        ".txt": b"%d %d %d %d\n" % (cols, rows, images, 256 if colormap else 0),
    }
    if images == 1:
        files[".raw"] = first
    if colormap:
        files[".pal"] = palette
    save(folder, name, files)


def stray_bytes(size, rng):
    """size random bytes (size even) in which no tag starts at an even
    offset; tags at odd offsets stay, and must stay unseen."""
    data = bytearray(rng.randbytes(size))
    for tag in TAGS:
        at = data.find(tag)
        while at >= 0:
            if at % 2 == 0:
                data[at] = ord("x")
            at = data.find(tag, at + 1)
    return bytes(data)


def write_stray(folder, name, size):
    """size bytes of stray data between the preamble and a 4 x 2 image."""
    pixels = bytes([0, 64, 128, 255, 1, 2, 3, 4])
    img = PREAMBLE + stray_bytes(size, random.Random(2)) + attributes(4, 2, 0) + chunk(
        b"PD", pixels)
    save(folder, name, {
        ".img": img,
        ".ppm": expected_ppm(4, 2, pixels, None),
        ".txt": b"4 2 1 0\n",
    })


def write_zero_width(folder, name, size):
    """Attributes of 0 x 9999, then empty pixel data chunks (10 bytes each)
    up to size bytes: one PPM header each, and nothing else."""
    count = size // 10
    save(folder, name, {
        ".img": PREAMBLE + attributes(0, 9999, 0) + chunk(b"PD", b"") * count,
        ".ppm": b"P6\n0 9999\n255\n" * count,
        ".txt": b"0 9999 %d 0\n" % count,
    })


def main():
    folder = sys.argv[1]
    smoke = "--smoke" in sys.argv[2:]
    os.makedirs(folder, exist_ok=True)
    if smoke:
        # Tiny, but each still takes its own path: wide rows, a colormap,
        # many images in one file.
        write(folder, "gray", 64, 48)
        write(folder, "colormap", 64, 48, colormap=True)
        write(folder, "many", 8, 8, images=16)
        write(folder, "wide", 9999, 3)
        write(folder, "tiny", 1, 1, images=16)
        write_stray(folder, "stray", 1 << 16)
        write_zero_width(folder, "zero_width", 10000)
        write(folder, "mem_short", 4096, 4)
        write(folder, "mem_tall", 4096, 16)
    else:
        write(folder, "gray", 4096, 4096)
        write(folder, "colormap", 4096, 4096, colormap=True)
        write(folder, "many", 64, 64, images=4096)
        write(folder, "wide", 9999, 1600)
        write(folder, "tiny", 1, 1, images=4096)
        write_stray(folder, "stray", 64 << 20)
        write_zero_width(folder, "zero_width", 1000000)
        write(folder, "mem_short", 4096, 256)
        write(folder, "mem_tall", 4096, 8192)


if __name__ == "__main__":
    main()
