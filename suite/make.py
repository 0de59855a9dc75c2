#!/usr/bin/env python3
"""Makes the img conformance suite: the .img files of good/, bad/ and cut/,
and, by running an img_convert, what it writes for each (NAME.ppm, its
standard output; NAME.log, its standard error and a last line "exit N"),
the table of README.md and the contact sheet good.png of the good images.

    suite/make.py --img-convert build/img_convert [--out DIR] [--no-sheet]

Python 3 standard library only; the same program gives the same files. The
sheet needs ImageMagick's montage.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- builders

ZERO_PREAMBLE = bytes(8)  # what pnm_to_img writes; nobody reads it


def header(value):
    """An 8-character length header, right-aligned as a writer pads it."""
    return b"%8d" % value


def chunk(tag, payload, length=None):
    """A chunk; length, when given, is the header's value or its 8 bytes."""
    if not isinstance(length, bytes):
        length = header(len(payload) if length is None else length)
    return tag + length + payload


def attributes(cols, rows, cmaplen):
    # Zero-padded: each number is read from at most four characters, and
    # blanks in front count among them.
    return chunk(b"AT", b"%04d%04d%04d" % (cols, rows, cmaplen))


def colormap(rgb):
    return chunk(b"CM", rgb)


def pixel_data(data):
    return chunk(b"PD", data)


def pattern(cols, rows):
    """cols * rows bytes that differ from row to row and column to column."""
    return bytes((r * 31 + c * 7) & 0xFF for r in range(rows) for c in range(cols))


def entries(count):
    """count colormap entries that differ from one another."""
    out = bytearray()
    for k in range(count):
        out += bytes((k & 0xFF, 255 - (k & 0xFF), (k * 7) & 0xFF))
    return bytes(out)


def img(*chunks, preamble=ZERO_PREAMBLE):
    return preamble + b"".join(chunks)


GRAY8 = bytes((0, 64, 128, 255, 1, 2, 3, 4))
OTHER8 = bytes((9, 8, 7, 6, 5, 4, 3, 2))
RED_BLUE = bytes((255, 0, 0, 0, 0, 255))
INDICES = bytes((0, 1, 1, 0, 2, 3, 1, 0))
ALL_BYTES = bytes(range(256))

# ---------------------------------------------------------------- the signature
# What tells an img file by its content (the same table as format/): the
# first 30 bytes hold one of the forms, each a list of rules (first offset,
# last offset, value, mask). The first length header is zero-padded or
# right-aligned in the one, left-aligned in the other.
SIGNATURE_FORMS = [
    [
        (8, 8, ord("A"), 0xFF),
        (9, 9, ord("T"), 0xFF),
        (10, 13, 0x20, 0xEF),
        (14, 16, 0x20, 0xE0),
        (17, 17, 0x30, 0xF0),
        (18, 29, 0x20, 0xE0),
    ],
    [
        (8, 8, ord("A"), 0xFF),
        (9, 9, ord("T"), 0xFF),
        (10, 10, 0x30, 0xF0),
        (11, 13, 0x20, 0xE0),
        (14, 17, ord(" "), 0xFF),
        (18, 29, 0x20, 0xE0),
    ],
]


def has_signature(data):
    if len(data) < 30:
        return False
    return any(
        all(
            data[i] & mask == value
            for first, last, value, mask in form
            for i in range(first, last + 1)
        )
        for form in SIGNATURE_FORMS
    )


# ---------------------------------------------------------------- non-img files


def fat_boot_sector():
    """The first sector of a FAT12 floppy as mkfs.fat writes it."""
    s = bytearray(512)
    s[0:3] = b"\xeb\x3c\x90"
    s[3:11] = b"mkfs.fat"
    s[11:13] = struct.pack("<H", 512)  # bytes per sector
    s[13] = 1  # sectors per cluster
    s[14:16] = struct.pack("<H", 1)  # reserved sectors
    s[16] = 2  # FATs
    s[17:19] = struct.pack("<H", 224)  # root entries
    s[19:21] = struct.pack("<H", 2880)  # sectors
    s[21] = 0xF0  # media
    s[22:24] = struct.pack("<H", 9)  # sectors per FAT
    s[24:26] = struct.pack("<H", 18)  # sectors per track
    s[26:28] = struct.pack("<H", 2)  # heads
    s[36] = 0x00  # drive
    s[38] = 0x29  # extended boot signature
    s[39:43] = struct.pack("<I", 0x1234ABCD)  # volume id
    s[43:54] = b"NO NAME    "
    s[54:62] = b"FAT12   "
    code = (
        b"\x0e\x1f\xbe\x5b\x7c\xac\x22\xc0\x74\x0b\x56\xb4\x0e\xbb\x07\x00"
        b"\xcd\x10\x5e\xeb\xf0\x32\xe4\xcd\x16\xcd\x19\xeb\xfe"
    )
    s[62 : 62 + len(code)] = code
    message = (
        b"This is not a bootable disk.  Please insert a bootable floppy and\r\n"
        b"press any key to try again ... \r\n"
    )
    s[91 : 91 + len(message)] = message
    s[510:512] = b"\x55\xaa"
    return bytes(s)


def png_2x2():
    def png_chunk(kind, data):
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)

    rows = b"\x00\xff\x00\x00\x00\xff\x00" + b"\x00\x00\x00\xff\xff\xff\xff"
    return (
        b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
        + png_chunk(b"IDAT", zlib.compress(rows, 9))
        + png_chunk(b"IEND", b"")
    )


# ---------------------------------------------------------------- the files
# Each: (folder, name, bytes, what it tests).


def good_files():
    at42 = attributes(4, 2, 0)
    yield "gray_4x2", img(at42, pixel_data(GRAY8)), (
        "gray levels 0, 64, 128, 255, 1, 2, 3, 4 without a colormap"
    )
    yield "gray_all_levels", img(attributes(16, 16, 0), pixel_data(ALL_BYTES)), (
        "every gray level, 0 to 255, in a 16 x 16 image"
    )
    yield "gray_1x1", img(attributes(1, 1, 0), pixel_data(b"\x80")), "the smallest image"
    yield "two_images", img(at42, pixel_data(GRAY8), pixel_data(OTHER8)), (
        "two pixel data chunks give two images, one after the other"
    )
    yield "attributes_between_images", img(
        at42, pixel_data(GRAY8), attributes(2, 4, 0), pixel_data(OTHER8)
    ), "an attributes chunk applies to the images after it only"
    yield "pixel_data_header_too_large", img(
        at42, chunk(b"PD", GRAY8, 10), pixel_data(OTHER8)
    ), "a pixel data header above cols x rows: a warning, and exactly cols x rows bytes are read"
    yield "pixel_data_header_too_small", img(
        at42, chunk(b"PD", GRAY8, 4), pixel_data(OTHER8)
    ), "a pixel data header below cols x rows: a warning, and still cols x rows bytes are read"
    yield "zero_rows", img(
        attributes(4, 0, 0), pixel_data(b""), at42, pixel_data(OTHER8)
    ), "an image of no rows: a PPM header of height 0, no pixel bytes read"
    yield "zero_columns", img(
        attributes(0, 3, 0), pixel_data(b""), at42, pixel_data(OTHER8)
    ), "an image of no columns: a PPM header of width 0, no pixel bytes read"
    yield "pixel_data_header_huge", img(at42, chunk(b"PD", GRAY8, 99999999)), (
        "pixel data of 8 bytes announced as 99999999: the warning, then the image"
    )
    yield "width_4096", img(
        attributes(4096, 3, 0), pixel_data(pattern(4096, 3)), at42, pixel_data(OTHER8)
    ), (
        "rows as wide as the work buffer; the image after shows where they ended"
    )
    yield "width_4097", img(
        attributes(4097, 3, 0), pixel_data(pattern(4097, 3)), at42, pixel_data(OTHER8)
    ), (
        "rows one byte wider than the work buffer; the image after shows where they ended"
    )
    yield "width_9999", img(
        attributes(9999, 2, 0), pixel_data(pattern(9999, 2)), at42, pixel_data(OTHER8)
    ), (
        "the widest rows the attributes can give; the image after shows where they ended"
    )
    # Colormaps.
    yield "colormap_red_blue", img(
        attributes(4, 2, 2), colormap(RED_BLUE), pixel_data(INDICES)
    ), "two colormap entries, red and blue; pixels 2 and 3 select entries no colormap wrote"
    yield "colormap_longer_than_announced", img(
        attributes(4, 2, 2), colormap(RED_BLUE + b"\x09\x09\x09"), pixel_data(INDICES)
    ), "a colormap longer than cmaplen entries: a warning, the bytes past them are ignored"
    yield "colormap_shorter_than_announced", img(
        attributes(4, 2, 4), colormap(RED_BLUE), colormap(RED_BLUE), pixel_data(INDICES)
    ), "a short colormap lowers cmaplen: a warning, and none for the same colormap again"
    yield "colormap_none_announced", img(
        attributes(4, 2, 0), colormap(RED_BLUE), pixel_data(INDICES)
    ), "cmaplen 0: a warning, no entry stored, yet pixels still go through the colormap"
    yield "colormap_negative_announced", img(
        attributes(4, 2, -1), colormap(RED_BLUE), pixel_data(INDICES)
    ), "cmaplen -1: as cmaplen 0, with -1 in the warning"
    yield "colormap_replaced_between_images", img(
        attributes(4, 2, 4),
        colormap(entries(4)),
        pixel_data(INDICES),
        attributes(4, 2, 1),
        colormap(b"\x07\x07\x07"),
        pixel_data(INDICES),
    ), "a second colormap colours the images after it; entries it does not reach keep theirs"
    yield "colormap_after_the_only_image", img(
        attributes(4, 2, 2), pixel_data(INDICES), colormap(RED_BLUE)
    ), "a colormap after the only image changes nothing: the image is gray"
    yield "colormap_256_entries", img(
        attributes(16, 16, 256), colormap(entries(256)), pixel_data(ALL_BYTES)
    ), "a full colormap of 256 entries, every entry used"
    yield "colormap_300_entries", img(
        attributes(16, 16, 300), colormap(entries(300)), pixel_data(ALL_BYTES)
    ), "a colormap of 300 entries: only 256 can be selected, the rest is read and ignored"
    yield "colormap_larger_than_work_buffer", img(
        attributes(16, 16, 2000), colormap(entries(2000)), pixel_data(ALL_BYTES)
    ), "a colormap payload of 6000 bytes, more than the work buffer"
    yield "colormap_four_bytes", img(
        attributes(4, 2, 2),
        colormap(entries(2)),
        attributes(4, 2, 2),
        colormap(b"\x0a\x14\x1e\x28"),
        pixel_data(INDICES),
    ), "a colormap of 4 bytes: entry 1 gets one sample, the rest of it is zero"
    yield "colormap_five_bytes", img(
        attributes(4, 2, 2),
        colormap(entries(2)),
        attributes(4, 2, 2),
        colormap(b"\x0a\x14\x1e\x28\x32"),
        pixel_data(INDICES),
    ), "a colormap of 5 bytes: entry 1 gets two samples, the rest of it is zero"
    # The attributes chunk and its headers.
    yield "attributes_blank_padded", img(
        chunk(b"AT", b"   4   2   0"), pixel_data(GRAY8)
    ), "attribute numbers padded with blanks rather than zeros"
    yield "attributes_cut_by_width", img(
        chunk(b"AT", b"0002000400000000"), pixel_data(GRAY8)
    ), "numbers are cut at four characters, not by value: \"0002000400000000\" gives 2 x 4"
    yield "attributes_signed", img(chunk(b"AT", b"+004+0020000"), pixel_data(GRAY8)), (
        "a plus sign counts among a number's four characters"
    )
    yield "attributes_trailing_text", img(
        chunk(b"AT", b"000400020000 and a comment"), pixel_data(GRAY8)
    ), "whatever follows the third number in the payload is ignored"
    yield "attributes_replaced", img(
        attributes(2, 2, 0), attributes(4, 2, 0), pixel_data(GRAY8)
    ), "a second attributes chunk replaces the first"
    yield "attributes_two_numbers", img(
        attributes(9, 9, 2), chunk(b"AT", b"0004   2    "), colormap(RED_BLUE),
        pixel_data(INDICES)
    ), "a payload of two numbers leaves cmaplen as it was: no warning for 2 entries"
    yield "header_zero_padded", img(
        chunk(b"AT", b"000400020000", length=b"00000012"), pixel_data(GRAY8)
    ), "a zero-padded length header"
    yield "header_left_aligned", img(
        at42, b"PD8       " + GRAY8
    ), "a length header written left-aligned, digits then blanks"
    yield "header_with_sign", img(
        at42, b"PD+8      " + GRAY8
    ), "a length header with a plus sign"
    # The scan for tags.
    yield "preamble_of_attributes_tags", img(
        at42, pixel_data(GRAY8), preamble=b"ATATATAT"
    ), "tags in the preamble are not chunks: the preamble is skipped whole"
    yield "preamble_of_colormap_tags", img(
        at42, pixel_data(GRAY8), preamble=b"CMCMCMCM"
    ), "colormap tags in the preamble are not chunks"
    yield "preamble_of_pixel_data_tags", img(
        at42, pixel_data(GRAY8), preamble=b"PDPDPDPD"
    ), "pixel data tags in the preamble are not chunks"
    yield "preamble_text", img(
        at42, pixel_data(GRAY8), preamble=b"IMGFILE1"
    ), "any eight bytes make a preamble"
    yield "stray_bytes_even", img(
        at42, b"xy", b"CmPd", pixel_data(GRAY8), b"zz"
    ), "an even number of bytes between chunks is skipped, tags in lower case with it"
    yield "stray_bytes_hide_a_tag", img(
        at42, pixel_data(GRAY8), b"x", pixel_data(OTHER8)
    ), "a tag after an odd number of stray bytes is not seen: one image"
    yield "trailing_byte", img(at42, pixel_data(GRAY8), b"!"), (
        "a single byte at the end of the input is ignored"
    )
    yield "tags_in_pixel_data", img(
        at42, pixel_data(b"PDATCMPD"), pixel_data(OTHER8)
    ), "pixel bytes that spell tags are pixels, not chunks"


TEXT_NOTES = {
    "text_meeting": b"MEETING AT 10:30:00 in room 5\n",
    "text_call_me": b"Call me AT 555-1234 after six\n",
    "text_located": b"LOCATED AT 52.5200, 13.4050\n",
}


def bad_files():
    at42 = attributes(4, 2, 0)
    # Not img at all.
    yield "empty", b"", "an empty file"
    yield "zeros", bytes(512), "512 zero bytes"
    yield "fat_boot_sector", fat_boot_sector(), "the boot sector of a FAT12 floppy"
    yield "random_bytes", random.Random(20261217).randbytes(1024), (
        "1024 random bytes (seeded)"
    )
    yield "png", png_2x2(), "a 2 x 2 PNG image"
    yield "text_meeting", TEXT_NOTES["text_meeting"], "a text note with \"AT\" at offset 8"
    yield "text_call_me", TEXT_NOTES["text_call_me"], "a text note with \"AT\" at offset 8"
    yield "text_located", TEXT_NOTES["text_located"], "a text note with \"AT\" at offset 8"
    # img, but no image.
    yield "preamble_only", ZERO_PREAMBLE, "a preamble and nothing else"
    yield "attributes_only", img(at42), "attributes and no pixel data"
    yield "attributes_and_colormap_only", img(attributes(4, 2, 2), colormap(RED_BLUE)), (
        "attributes and a colormap, no pixel data"
    )
    yield "no_tags", img(b"xyzzy, no tags here"), "stray bytes and no chunk"
    yield "tag_off_the_step", img(b"x", at42, pixel_data(GRAY8)), (
        "an odd stray byte puts every tag off the two-byte step: none is seen"
    )
    yield "tags_in_lower_case", img(
        b"at" + header(12) + b"000400020000", b"pd" + header(8) + GRAY8
    ), "tags are case-sensitive"
    # Chunks in the wrong order.
    yield "pixel_data_before_attributes", img(pixel_data(GRAY8), at42), (
        "pixel data before any attributes"
    )
    yield "colormap_before_attributes", img(colormap(RED_BLUE), at42, pixel_data(GRAY8)), (
        "a colormap before any attributes"
    )
    # Lying headers.
    yield "attributes_header_blank", img(b"AT        " + b"000400020000"), (
        "an attributes header of eight blanks announces 0 bytes"
    )
    yield "attributes_header_zero", img(
        chunk(b"AT", b"", 0), pixel_data(GRAY8)
    ), "an attributes header of 0"
    yield "attributes_header_negative", img(
        chunk(b"AT", b"000400020000", -12), pixel_data(GRAY8)
    ), "a negative attributes header"
    yield "attributes_header_not_a_number", img(
        b"ATtwelve!!000400020000", pixel_data(GRAY8)
    ), "an attributes header that is not a number announces 0 bytes"
    yield "attributes_too_long", img(chunk(b"AT", b" " * 5000), pixel_data(GRAY8)), (
        "an attributes payload of 5000 bytes, more than the work buffer"
    )
    yield "attributes_header_too_large", img(
        chunk(b"AT", b"000400020000", 99999999)
    ), "an attributes header of 99999999 bytes in a small file"
    yield "colormap_header_zero", img(
        attributes(4, 2, 2), chunk(b"CM", b"", 0), pixel_data(INDICES)
    ), "a colormap header of 0"
    yield "colormap_header_negative", img(
        attributes(4, 2, 2), chunk(b"CM", RED_BLUE, -6), pixel_data(INDICES)
    ), "a negative colormap header"
    yield "colormap_header_too_large", img(
        attributes(4, 2, 2), chunk(b"CM", RED_BLUE, 6000), pixel_data(INDICES)
    ), "a colormap header longer than the rest of the file"
    yield "negative_height", img(attributes(4, -1, 0), pixel_data(b"")), (
        "a negative height: refused before anything of the image is written"
    )
    yield "negative_width", img(attributes(-2, 3, 0), pixel_data(b""), pixel_data(OTHER8)), (
        "a negative width: refused before anything of the image is written"
    )
    yield "negative_after_a_good_image", img(
        at42, pixel_data(GRAY8), attributes(4, -1, 0), chunk(b"PD", b"", -4)
    ), "a good image, then one of negative height: the first image stays"


def cut_files():
    # One file of every chunk, and a second image: cut at each place of it.
    first = bytes((0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2))
    whole = img(
        attributes(4, 3, 4),
        colormap(entries(4)),
        pixel_data(first),
        pixel_data(bytes(reversed(first))),
    )
    cm_at = 8 + 22
    pd_at = cm_at + 10 + 12
    rows_at = pd_at + 10
    second_at = rows_at + 12
    places = [
        ("preamble", 5, "inside the preamble"),
        ("tag", 9, "inside the first tag"),
        ("attributes_header", 14, "inside the attributes header"),
        ("attributes", 25, "inside the attributes payload"),
        ("colormap_tag", cm_at + 1, "inside the colormap tag"),
        ("colormap_header", cm_at + 6, "inside the colormap header"),
        ("colormap", cm_at + 10 + 7, "inside the colormap payload"),
        ("pixel_data_header", pd_at + 4, "inside the pixel data header"),
        ("first_row", rows_at + 2, "inside the first row"),
        ("middle_row", rows_at + 4 + 3, "inside the middle row"),
        ("last_row", rows_at + 8 + 1, "inside the last row"),
        ("before_last_row", rows_at + 8, "between the middle and the last row"),
        ("between_images", second_at + 1, "after the first image, inside the next tag"),
        ("second_header", second_at + 5, "after the first image, inside the next header"),
        ("second_image", second_at + 10 + 5, "inside the second image's rows"),
    ]
    for name, at, what in places:
        yield name, whole[:at], "cut %s (%d bytes)" % (what, at)
    long_colormap = img(attributes(4, 2, 2000), chunk(b"CM", entries(1500), 6000))
    yield "long_colormap", long_colormap, (
        "a colormap of 6000 bytes announced, cut after 4500: more than the work buffer came"
    )
    wide = img(attributes(9999, 3, 0), pixel_data(pattern(9999, 3)))
    yield "wide_row", wide[: 8 + 22 + 10 + 9999 + 5000], (
        "cut inside the second row of rows wider than the work buffer"
    )


FOLDERS = [
    ("good", good_files, "images every reader must give exactly"),
    ("bad", bad_files, "files every reader must refuse, with img_convert's report"),
    ("cut", cut_files, "files cut short inside each kind of chunk and inside the rows"),
]

# ---------------------------------------------------------------- running


def record(program, path):
    """What the program writes for the file on its standard input."""
    with open(path, "rb") as stdin:
        done = subprocess.run([program], stdin=stdin, capture_output=True, check=False)
    return done.stdout, done.stderr + b"exit %d\n" % done.returncode


def ppm_images(data):
    """The (width, height, samples) of each image in raw PPM output."""
    images = []
    at = 0
    while at < len(data):
        fields = []
        while len(fields) < 4:
            while data[at : at + 1].isspace():
                at += 1
            start = at
            while at < len(data) and not data[at : at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        at += 1
        width, height = int(fields[1]), int(fields[2])
        size = 3 * max(width, 0) * max(height, 0)
        images.append((width, height, data[at : at + size]))
        at += size
    return images


def scaled(width, height, samples, box=96):
    """Nearest-neighbour scaling into a box: small images grow whole pixels."""
    if max(width, height) <= box:
        factor = box // max(width, height)
        new_w, new_h = width * factor, height * factor
    else:
        new_w = max(1, width * box // max(width, height))
        new_h = max(1, height * box // max(width, height))
    out = bytearray()
    for y in range(new_h):
        row = samples[3 * width * (y * height // new_h) :]
        for x in range(new_w):
            at = 3 * (x * width // new_w)
            out += row[at : at + 3]
    return new_w, new_h, bytes(out)


FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def contact_sheet(folder, names, sheet):
    work = tempfile.mkdtemp(prefix="img_suite_sheet.")
    try:
        args = ["montage", "-background", "#c0c0c0", "-fill", "black", "-pointsize", "10"]
        # ImageMagick's default font is often not installed.
        if os.path.exists(FONT):
            args += ["-font", FONT]
        for name in names:
            data = open(os.path.join(folder, name + ".ppm"), "rb").read()
            images = ppm_images(data)
            for number, (width, height, samples) in enumerate(images):
                label = name if len(images) == 1 else "%s #%d" % (name, number + 1)
                if width <= 0 or height <= 0:
                    label += " (%d x %d)" % (width, height)
                    width, height, samples = 1, 1, b"\xc0\xc0\xc0"
                w, h, pixels = scaled(width, height, samples)
                path = os.path.join(work, "%s_%d.ppm" % (name, number))
                with open(path, "wb") as f:
                    f.write(b"P6\n%d %d\n255\n" % (w, h) + pixels)
                args += ["-label", label, path]
        args += ["-tile", "5x", "-geometry", "230x96+4+4>", "-strip",
                 "-define", "png:exclude-chunks=date,time", sheet]
        subprocess.run(args, check=True)
    finally:
        shutil.rmtree(work)


def markdown_table(rows):
    out = "| File | What it tests | img_convert |\n|---|---|---|\n"
    for name, what, result in rows:
        out += "| `%s` | %s | %s |\n" % (name, what.replace("|", "\\|"), result)
    return out


def outcome(log):
    lines = log.decode("utf-8", "replace").splitlines()
    status = lines[-1]
    reports = ["\"%s\"" % line.split(": ", 1)[-1] for line in lines[:-1]]
    return "; ".join(reports + [status])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--img-convert", required=True, help="the img_convert to record")
    parser.add_argument("--out", default=HERE, help="where to write (default: beside make.py)")
    parser.add_argument("--no-sheet", action="store_true", help="do not make good.png")
    options = parser.parse_args()
    program = os.path.abspath(options.img_convert)

    tables = {}
    failures = []
    for folder, files, _ in FOLDERS:
        path = os.path.join(options.out, folder)
        if os.path.isdir(path):
            shutil.rmtree(path)
        os.makedirs(path)
        rows = []
        for name, data, what in files():
            img_path = os.path.join(path, name + ".img")
            with open(img_path, "wb") as f:
                f.write(data)
            out, log = record(program, img_path)
            with open(os.path.join(path, name + ".ppm"), "wb") as f:
                f.write(out)
            with open(os.path.join(path, name + ".log"), "wb") as f:
                f.write(log)
            rows.append((name, what, outcome(log)))
            failed = not log.endswith(b"exit 0\n")
            # Each folder's promise, held here so that a wrong file cannot
            # be recorded as right.
            if folder == "good" and (failed or not has_signature(data)):
                failures.append("good/%s: fails, or lacks the signature" % name)
            if folder == "bad" and not failed:
                failures.append("bad/%s: converts" % name)
            if folder == "bad" and name in TEXT_NOTES and has_signature(data):
                failures.append("bad/%s: has the signature" % name)
            if folder == "cut" and len(data) >= 30 and not has_signature(data):
                failures.append("cut/%s: lacks the signature" % name)
        tables[folder] = rows
    if failures:
        sys.exit("make.py: " + "\n".join(failures))

    with open(os.path.join(HERE, "README.in.md"), encoding="utf-8") as f:
        readme = f.read()
    for folder, _, what in FOLDERS:
        readme = readme.replace(
            "@%s@" % folder, "Folder `%s/`: %s.\n\n%s" % (folder, what, markdown_table(tables[folder]))
        )
    with open(os.path.join(options.out, "README.md"), "w", encoding="utf-8") as f:
        f.write(readme)

    if not options.no_sheet:
        names = [name for name, _, _ in tables["good"]]
        contact_sheet(os.path.join(options.out, "good"), names,
                      os.path.join(options.out, "good.png"))


if __name__ == "__main__":
    main()
