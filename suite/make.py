#!/usr/bin/env python3
"""Makes the img conformance suite: the .img files of good/, bad/ and cut/,
and, by running an img_convert, what it writes for each (NAME.ppm, its
standard output; NAME.log, its standard error and a last line "exit N");
the pictures of write/ for the writers, and, by running a pnm_to_img, the
img file it writes of each (NAME.img); the tables of README.md and the
contact sheet good.png of the good images.

    suite/make.py --img-convert build/img_convert [--pnm-to-img PROGRAM]
                  [--out DIR] [--no-sheet]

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
    yield "first_header_left_aligned", img(
        chunk(b"AT", b"   4   2   0", length=b"12      "), pixel_data(GRAY8)
    ), "the file's first length header left-aligned (`12      `): the signature takes it too"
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

# ---------------------------------------------------------------- the writing half
# Pictures for every writer of img files to write, each with the exact img
# bytes pnm_to_img writes of it (write/NAME.img), and the table of what each
# writer takes to make them (write/pictures.tsv).


def over_white(sample, alpha):
    """A sample laid over white as every writer lays it: rounded to the
    nearest (the sum is never half way: 255 is odd)."""
    return (sample * alpha + 255 * (255 - alpha) + 127) // 255


def to_8_bits(value, maxval):
    """A sample scaled as pnm_to_img scales it: round(value * 255 / maxval)."""
    return (2 * value * 255 + maxval) // (2 * maxval)


class Picture:
    """A picture: kind is gray, rgb (1 or 3 samples a pixel, 8 or 16 bits
    as depth says), bilevel (gray 0 and 255, a PBM), gray_alpha, rgba, or
    palette (indices into entries, with alphas for the first entries where
    given). parts: a stream of other pictures, one image each."""

    def __init__(self, name, kind, width=0, height=0, samples=(), depth=8, entries=(),
                 alphas=(), parts=()):
        self.name, self.kind, self.width, self.height = name, kind, width, height
        self.samples, self.depth = list(samples), depth
        self.entries, self.alphas, self.parts = list(entries), list(alphas), list(parts)

    @property
    def png_only(self):
        """PNM cannot hold it: NAME.png is the picture, NAME.ppm (.pgm) its
        colours as a host makes them, laid over white."""
        return self.kind in ("gray_alpha", "rgba", "palette")

    @property
    def see_through(self):
        return self.kind in ("gray_alpha", "rgba") or (self.kind == "palette" and bool(self.alphas))

    def pnm_name(self):
        if self.parts:
            return self.name + ".pnm"
        if self.kind == "bilevel":
            return self.name + ".pbm"
        return self.name + (".pgm" if self.kind in ("gray", "gray_alpha") else ".ppm")

    def eight_bit_name(self):
        """The picture a host of 8 bits a sample holds in its place."""
        return self.name + "_8bit" + os.path.splitext(self.pnm_name())[1]

    def rgb_pixels(self):
        """The colours an img file keeps, 8 bits, gray as one sample."""
        s = self.samples
        if self.kind in ("gray", "rgb", "bilevel"):
            return [to_8_bits(v, 65535) for v in s] if self.depth == 16 else s
        if self.kind == "gray_alpha":
            return [over_white(s[i], s[i + 1]) for i in range(0, len(s), 2)]
        if self.kind == "rgba":
            return [over_white(s[i + c], s[i + 3]) for i in range(0, len(s), 4) for c in range(3)]
        out = []
        for index in s:
            alpha = self.alphas[index] if index < len(self.alphas) else 255
            out += [over_white(sample, alpha) for sample in self.entries[index]]
        return out

    def pnm(self, eight_bits=False):
        """NAME's PNM: the picture itself, or what a host makes of it."""
        if self.parts:
            return b"".join(part.pnm() for part in self.parts)
        if self.kind == "bilevel":
            row_bytes = (self.width + 7) // 8
            out = bytearray(b"P4\n%d %d\n" % (self.width, self.height))
            for y in range(self.height):
                row = bytearray(row_bytes)
                for x in range(self.width):
                    if self.samples[y * self.width + x] == 0:  # black is 1
                        row[x // 8] |= 0x80 >> (x % 8)
                out += row
            return bytes(out)
        magic = b"P5" if self.kind in ("gray", "gray_alpha") else b"P6"
        if self.depth == 16 and not eight_bits:
            data = b"".join(struct.pack(">H", v) for v in self.samples)
            return b"%s\n%d %d\n65535\n" % (magic, self.width, self.height) + data
        return b"%s\n%d %d\n255\n" % (magic, self.width, self.height) + bytes(self.rgb_pixels())

    def png(self):
        """The picture as PNG, 8 bits a sample (a 16-bit one rounded)."""
        types = {"gray": 0, "bilevel": 0, "rgb": 2, "palette": 3, "gray_alpha": 4, "rgba": 6}
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[types[self.kind]]
        samples = self.rgb_pixels() if self.depth == 16 else self.samples
        extra = []
        if self.kind == "palette":
            extra.append((b"PLTE", bytes(v for entry in self.entries for v in entry)))
            if self.alphas:
                extra.append((b"tRNS", bytes(self.alphas)))
        return png_file(self.width, self.height, types[self.kind], channels, samples, extra)


def png_chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def png_file(width, height, color_type, channels, samples, extra=()):
    """A PNG of 8-bit samples, each row unfiltered, with nothing that asks a
    reader to change its colours (no gamma, no profile)."""
    stride = width * channels
    rows = b"".join(b"\0" + bytes(samples[y * stride:(y + 1) * stride]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
            + b"".join(png_chunk(kind, data) for kind, data in extra)
            + png_chunk(b"IDAT", zlib.compress(rows, 9))
            + png_chunk(b"IEND", b""))


def colour(k):
    """Colour number k: no two of the first 256 alike."""
    return ((k * 37) & 0xFF, (k * 101 // 3) & 0xFF, (k * 59 + 13) & 0xFF)


# 16-bit levels where rounding and cutting to 8 bits part: 257k + 128 is
# rounded down, 257k + 129 up; 1000 is 3.89.
LEVELS_16 = [0, 1, 128, 129, 255, 256, 257, 385, 386, 1000, 32767, 32768, 65406, 65407, 65534, 65535]


def write_pictures():
    p = {}
    p["gray"] = Picture("gray", "gray", 19, 14, [(i * 97) % 256 for i in range(19 * 14)])
    p["gray16"] = Picture("gray16", "gray", 13, 5, depth=16, samples=(
        LEVELS_16 + [(i * 1009 + 7) % 65536 for i in range(13 * 5 - len(LEVELS_16))]))
    rgb16 = []
    for i in range(11 * 3):
        k = i % 9
        rgb16 += [LEVELS_16[(k * 5) % 16], LEVELS_16[(k * 3 + 7) % 16], LEVELS_16[(15 - k) % 16]]
    p["rgb16"] = Picture("rgb16", "rgb", 11, 3, rgb16, depth=16)
    p["bilevel"] = Picture("bilevel", "bilevel", 11, 6, [
        0 if (x * 3 + y * 5) % 7 < 3 else 255 for y in range(6) for x in range(11)])
    p["gray_in_rgb"] = Picture("gray_in_rgb", "rgb", 7, 5, [
        (i * 53) % 256 for i in range(7 * 5) for _ in range(3)])
    seven = [(200, 30, 30), (30, 200, 30), (90, 90, 90), (30, 30, 200), (255, 255, 0),
             (0, 0, 0), (12, 34, 56)]
    p["few_colors"] = Picture("few_colors", "rgb", 13, 5, [
        v for y in range(5) for x in range(13) for v in seven[(x * 3 + y * 5) % 7]])
    p["colors_256"] = Picture("colors_256", "rgb", 23, 12, [
        v for i in range(23 * 12) for v in colour((i * 7) % 256)])
    p["colors_257"] = Picture("colors_257", "rgb", 23, 12, [
        v for i in range(23 * 12) for v in (colour(i % 257) if i % 257 < 256 else (1, 2, 3))])
    p["many_colors"] = Picture("many_colors", "rgb", 29, 19, [
        v for y in range(19) for x in range(29)
        for v in (x * 255 // 28, y * 255 // 18, (x * y * 7) % 256)])
    alpha = []
    for rgb in [(0, 0, 0), (255, 0, 0), (10, 200, 99), (255, 255, 255)]:
        for a in [0, 1, 127, 128, 254, 255]:
            alpha += [*rgb, a]
    p["alpha"] = Picture("alpha", "rgba", 6, 4, alpha)
    gray_alpha = []
    for i in range(5 * 3):
        gray_alpha += [(i * 41) % 256, [255, 0, 1, 127, 128, 254, 200][i % 7]]
    p["gray_alpha"] = Picture("gray_alpha", "gray_alpha", 5, 3, gray_alpha)
    # Twelve entries out of the order the pixels first use them: entry 7
    # repeats entry 2, a gray entry among the colours, the last three unused.
    entries = [(200, 30, 30), (30, 200, 30), (9, 9, 90), (128, 128, 128), (255, 255, 255),
               (0, 0, 0), (250, 128, 7), (9, 9, 90), (1, 2, 3), (77, 0, 77), (0, 77, 77),
               (77, 77, 0)]
    p["palette"] = Picture("palette", "palette", 9, 4, [
        [5, 7, 2, 3, 0, 6, 1, 4][(x + 3 * y) % 8] for y in range(4) for x in range(9)],
        entries=entries)
    p["palette_gray"] = Picture("palette_gray", "palette", 6, 3, [
        (x * 2 + y) % 5 for y in range(3) for x in range(6)],
        entries=[(200, 200, 200), (0, 0, 0), (17, 17, 17), (255, 255, 255), (99, 99, 99)])
    # Transparency for the first three entries: the others are opaque.
    p["palette_alpha"] = Picture("palette_alpha", "palette", 7, 3, [
        (x + 2 * y) % 5 for y in range(3) for x in range(7)],
        entries=[(255, 0, 0), (0, 0, 255), (9, 9, 9), (200, 100, 50), (255, 255, 255)],
        alphas=[255, 128, 0])
    p["sequence"] = Picture("sequence", "stream", parts=[
        p["few_colors"], p["gray"], p["many_colors"], p["bilevel"]])
    return p


# Each img file of write/: (name, picture, pnm_to_img's options, what it tests).
def write_cases(p):
    reduce = lambda n, dither=False: ["--colors", str(n)] + (["--dither"] if dither else [])
    return [
        ("gray", p["gray"], [], "every gray level: gray levels, no colormap"),
        ("gray16", p["gray16"], [],
         "16-bit gray levels, each rounded to 8 bits (1000 is 4, 32768 128), not cut"),
        ("rgb16", p["rgb16"], [], "16-bit colour samples, each rounded to 8 bits, not cut"),
        ("bilevel", p["bilevel"], [], "black and white: gray levels 0 and 255, no colormap"),
        ("gray_in_rgb", p["gray_in_rgb"], [],
         "colour pixels that are all gray: gray levels, no colormap"),
        ("few_colors", p["few_colors"], [],
         "7 colours, a gray among them: a colormap of exactly them, in the order the pixels "
         "first use them"),
        ("few_colors_4_dither", p["few_colors"], reduce(4, True),
         "7 colours reduced to 4, with error diffusion"),
        ("colors_256", p["colors_256"], [], "256 colours, the most a colormap holds: none reduced"),
        ("colors_257_256", p["colors_257"], reduce(256), "257 colours, one too many, reduced to 256"),
        ("many_colors_256", p["many_colors"], reduce(256),
         "a smooth picture of %d colours reduced to 256, as the hosts do by default"),
        ("many_colors_256_dither", p["many_colors"], reduce(256, True),
         "the same with error diffusion"),
        ("many_colors_16", p["many_colors"], reduce(16), "the same reduced to 16"),
        ("many_colors_16_dither", p["many_colors"], reduce(16, True),
         "the same reduced to 16, with error diffusion"),
        ("many_colors_2", p["many_colors"], reduce(2), "the same reduced to 2, the fewest"),
        ("alpha", p["alpha"], [],
         "alpha 0, 1, 127, 128, 254 and 255 over four colours: laid over white, rounded"),
        ("gray_alpha", p["gray_alpha"], [], "gray with alpha: laid over white, still gray"),
        ("palette", p["palette"], [],
         "a palette out of the pixels' order, an entry repeated, a gray entry and three unused: "
         "the colormap of the colours used, in the order the pixels first use them"),
        ("palette_gray", p["palette_gray"], [], "a palette of gray entries: gray levels, no colormap"),
        ("palette_alpha", p["palette_alpha"], [],
         "a palette of which some entries are transparent: laid over white"),
        ("sequence_16_dither", p["sequence"], reduce(16, True),
         "four images in one file, reduced to 16 with error diffusion: 7 colours kept, a gray "
         "image after a colour one (its colormap maps each level to itself), one reduced, then "
         "black and white"),
    ]


# The writers, with the column each has in write/pictures.tsv (npm's
# package runs pnm_to_img, the same program: it takes what pnm_to_img takes).
WRITERS = [
    ("pnm_to_img", "pnm_to_img and npm"),
    ("libimgwrite", "libimgwrite"),
    ("gdk-pixbuf", "GdkPixbuf"),
    ("qt", "Qt 5 and 6"),
    ("pillow", "Pillow"),
    ("page", "the page"),
]

# Why a writer takes another picture, or none: the notes of the table.
WRITE_NOTES = {
    "eight_bits": "holds 8 bits a sample: it takes the picture rounded to 8 bits as pnm_to_img "
                  "rounds it (`NAME_8bit`), whose img is the same",
    "over_white": "takes no alpha: it takes the picture laid over white (`NAME.ppm` or "
                  "`NAME.pgm`, as every writer lays it), whose img is the same",
    "pnm": "reads PNM, which holds no palette and no alpha (pnm_to_img refuses a PAM with "
           "alpha): it takes the picture's colours laid over white",
    "one_image": "writes one image a file",
    "page_colors": "reduces colours to 256, with or without error diffusion, and to no other "
                   "number",
    "pillow_rgb16": "has no mode of 16-bit colour samples: it takes the picture rounded to 8 "
                    "bits (`NAME_8bit`), whose img is the same",
}


def writer_takes(writer, picture, options):
    """What the writer is given to write: file names in write/ (several for
    a stream of images), or None; and the note that says why, if any."""
    if writer == "pnm_to_img":
        return [picture.pnm_name()], ("pnm" if picture.png_only else None)
    if picture.parts:
        if writer in ("libimgwrite", "pillow"):
            return [part.pnm_name() for part in picture.parts], None
        return None, "one_image"
    if writer == "page" and options not in ([], ["--colors", "256"], ["--colors", "256", "--dither"]):
        return None, "page_colors"
    if picture.depth == 16:
        if writer == "qt" or (writer == "pillow" and picture.kind == "gray"):
            return [picture.pnm_name()], None
        note = "pillow_rgb16" if writer == "pillow" else "eight_bits"
        if writer == "page":
            return [picture.name + "_8bit.png"], note
        return [picture.eight_bit_name()], note
    if writer == "libimgwrite" and picture.see_through:
        return [picture.pnm_name()], "over_white"
    if writer == "page" or picture.png_only:
        return [picture.name + ".png"], None
    return [picture.pnm_name()], None


def write_files(p):
    """Every file of write/ but the img files: name -> bytes."""
    files = {}
    for picture in p.values():
        files[picture.pnm_name()] = picture.pnm()
        if picture.parts:
            continue
        files[picture.name + ("_8bit.png" if picture.depth == 16 else ".png")] = picture.png()
        if picture.depth == 16:
            files[picture.eight_bit_name()] = picture.pnm(eight_bits=True)
    return files


def colours_in(picture):
    rgb = picture.rgb_pixels()
    if picture.kind in ("gray", "bilevel", "gray_alpha"):
        return len(set(rgb))
    return len({tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)})


def make_write(out, pnm_to_img):
    """Writes write/ and returns the rows of its table: (name, options,
    what, {writer: (files or None, note)}). Exits when pnm_to_img gives the
    same bytes of a picture and of what a writer takes in its place."""
    folder = os.path.join(out, "write")
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    p = write_pictures()
    failures = []
    # What the cases say of them.
    for name, count in [("few_colors", 7), ("colors_256", 256), ("colors_257", 257),
                        ("palette", 7)]:
        if colours_in(p[name]) != count:
            failures.append("write/%s: %d colours, not %d" % (name, colours_in(p[name]), count))
    if colours_in(p["many_colors"]) <= 256:
        failures.append("write/many_colors: no more than 256 colours")
    files = write_files(p)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    def run(name, options):
        done = subprocess.run([pnm_to_img, *options, os.path.join(folder, name)],
                              capture_output=True, check=False)
        if done.returncode != 0 or done.stderr:
            failures.append("write/%s %s: %s" % (name, " ".join(options), done.stderr.decode()))
        return done.stdout

    rows = []
    tsv = "# img\toptions\t%s\n" % "\t".join(key for key, _ in WRITERS)
    for name, picture, options, what in write_cases(p):
        if "%d" in what:
            what = what % colours_in(picture)
        img = run(picture.pnm_name(), options)
        with open(os.path.join(folder, name + ".img"), "wb") as f:
            f.write(img)
        takes = {writer: writer_takes(writer, picture, options) for writer, _ in WRITERS}
        # A picture taken in this one's place must give the same img.
        for given, _ in takes.values():
            for other in given or []:
                if other.endswith(("_8bit.pgm", "_8bit.ppm")) and run(other, options) != img:
                    failures.append("write/%s: not the img of %s" % (other, picture.pnm_name()))
        rows.append((name, options, what, takes))
        tsv += "%s.img\t%s\t%s\n" % (name, " ".join(options), "\t".join(
            " ".join(takes[writer][0]) if takes[writer][0] else "-" for writer, _ in WRITERS))
    if failures:
        sys.exit("make.py: " + "\n".join(failures))
    with open(os.path.join(folder, "pictures.tsv"), "w", encoding="utf-8") as f:
        f.write(tsv)
    return rows


def write_table(rows):
    """The table of write/ for README.md: each img file, what it tests, and
    what each writer takes to write it, with the notes that say why."""
    numbers = {}
    out = "| File | pnm_to_img's options | What it tests | %s |\n" % " | ".join(
        label for _, label in WRITERS)
    out += "|---|---|---|%s\n" % ("---|" * len(WRITERS))
    for name, options, what, takes in rows:
        cells = []
        for writer, _ in WRITERS:
            given, note = takes[writer]
            mark = ""
            if note:
                numbers.setdefault(note, len(numbers) + 1)
                mark = " (%d)" % numbers[note]
            cells.append(("`%s`" % "`, `".join(given) if given else "none") + mark)
        out += "| `%s.img` | %s | %s | %s |\n" % (
            name, "`%s`" % " ".join(options) if options else "", what.replace("|", "\\|"),
            " | ".join(cells))
    out += "\n"
    for note, number in numbers.items():
        out += "%d. The writer %s.\n" % (number, WRITE_NOTES[note])
    return out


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
    parser.add_argument("--pnm-to-img", help="the pnm_to_img to record write/ with "
                        "(default: the one beside img_convert)")
    parser.add_argument("--out", default=HERE, help="where to write (default: beside make.py)")
    parser.add_argument("--no-sheet", action="store_true", help="do not make good.png")
    options = parser.parse_args()
    program = os.path.abspath(options.img_convert)
    pnm_to_img = os.path.abspath(options.pnm_to_img or os.path.join(
        os.path.dirname(program), "pnm_to_img" + os.path.splitext(program)[1]))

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
    written = make_write(options.out, pnm_to_img)

    with open(os.path.join(HERE, "README.in.md"), encoding="utf-8") as f:
        readme = f.read()
    for folder, _, what in FOLDERS:
        readme = readme.replace(
            "@%s@" % folder, "Folder `%s/`: %s.\n\n%s" % (folder, what, markdown_table(tables[folder]))
        )
    readme = readme.replace("@write@", write_table(written))
    with open(os.path.join(options.out, "README.md"), "w", encoding="utf-8") as f:
        f.write(readme)

    if not options.no_sheet:
        names = [name for name, _, _ in tables["good"]]
        contact_sheet(os.path.join(options.out, "good"), names,
                      os.path.join(options.out, "good.png"))


if __name__ == "__main__":
    main()
