"""img_convert, the Pillow plugin, over the build's libimgread and libimgwrite.

The programs it is held to come from the environment: IMG_CONVERT and
PNM_TO_IMG, the build's img_convert and pnm_to_img."""

import importlib.util
import io
import os
import pathlib
import re
import struct
import subprocess
import sys
import warnings

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

# Every plugin Pillow has is registered before img's, as in a program that
# used Pillow before importing img_convert: none of them may take an img file.
Image.init()
import img_convert  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SUITE = SOURCE / "suite"
IMG_CONVERT = os.environ.get("IMG_CONVERT", "img_convert")
PNM_TO_IMG = os.environ.get("PNM_TO_IMG", "pnm_to_img")


def _suite_maker():
    """suite/make.py, which makes the conformance files, holds the one
    reader of img_convert's PPM stream that the Python checks share."""
    found = importlib.util.spec_from_file_location("suite_make", SUITE / "make.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# The images of a stream of raw PPMs: (width, height, samples), the last
# one's samples short where the stream was cut inside it.
parse_ppm = _suite_maker().ppm_images


def load_truncated(im):
    """Loads what a cut file holds, as Pillow does once asked to."""
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    try:
        im.load()
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False


def img_convert_ppm(path):
    return subprocess.run([IMG_CONVERT, str(path)], capture_output=True, check=True).stdout


def pnm_to_img(pnm, *options):
    return subprocess.run([PNM_TO_IMG, *options, str(pnm)], capture_output=True, check=True).stdout


def signed(path):
    head = path.read_bytes()[:30]
    return img_convert._native.imgread.imgread_check_signature(head, len(head)) == 1


def suite_cases():
    for folder in ("good", "bad", "cut"):
        for img in sorted((SUITE / folder).glob("*.img")):
            yield pytest.param(img, id=f"{folder}/{img.stem}")


@pytest.mark.parametrize("img", suite_cases())
def test_suite(img):
    expected = parse_ppm(img.with_suffix(".ppm").read_bytes())
    log = img.with_suffix(".log").read_text().splitlines()
    failed = log[-1] == "exit 1"
    report = re.escape(log[-2].removeprefix("img_convert: ")) if failed else None
    if not signed(img):
        # Not img to a host that tells files by their content: another
        # format's (a PNG is a PNG), or none.
        try:
            other = Image.open(img)
        except UnidentifiedImageError:
            return
        with other:
            assert other.format != "IMG"
        return
    if not expected:
        with pytest.raises(OSError, match=report) as error:
            Image.open(img)
        assert not isinstance(error.value, UnidentifiedImageError)
        return
    if 0 in expected[0][:2]:
        with pytest.raises(OSError, match=r"empty image \(\d+ x \d+\)"):
            Image.open(img)
        return
    with Image.open(img) as im:
        assert im.format == "IMG"
        assert im.n_frames == len(expected)
        for frame, (width, height, samples) in enumerate(expected):
            im.seek(frame)
            assert im.tell() == frame
            assert im.size == (width, height)
            if len(samples) < width * height * 3:
                with pytest.raises(OSError, match=report):
                    im.load()
                load_truncated(im)
                assert im.convert("RGB").tobytes()[: len(samples)] == samples
                # Below the rows read: index 0 (whatever its colour) or black.
                assert im.tobytes()[len(samples) // 3 :] == bytes(width * height - len(samples) // 3)
            elif width and height:
                assert im.convert("RGB").tobytes() == samples
        with pytest.raises(EOFError) as past:
            im.seek(len(expected))
        if failed and len(expected[-1][2]) == expected[-1][0] * expected[-1][1] * 3:
            assert re.search(report, str(past.value))


@pytest.mark.parametrize(
    "img, frame, mode",
    [
        (SUITE / "good/gray_4x2.img", 0, "L"),
        (SUITE / "good/colormap_red_blue.img", 0, "P"),
        (SOURCE / "examples/two_images.img", 0, "L"),
        (SOURCE / "examples/two_images.img", 1, "P"),
        (SOURCE / "examples/rings.img", 0, "P"),
    ],
)
def test_modes(img, frame, mode):
    expected = parse_ppm(img_convert_ppm(img))[frame]
    with Image.open(img) as im:
        im.seek(frame)
        assert im.mode == mode
        im.load()
        if mode == "P":
            assert len(im.getpalette("RGB")) == 768
        assert im.convert("RGB").tobytes() == expected[2]


def img_bytes(*images):
    """An img file of the given images, each (width, height, cmaplen,
    colormap bytes or None, pixel bytes)."""
    out = b"IMGFILE1"
    for width, height, cmaplen, colormap, pixels in images:
        out += b"AT%8d%04d%04d%04d" % (12, width, height, cmaplen)
        if colormap is not None:
            out += b"CM%8d" % len(colormap) + colormap
        out += b"PD%8d" % len(pixels) + pixels
    return out


def rgb(*colours):
    return b"".join(bytes(colour) for colour in colours)


BLACK = (0, 0, 0)
RED = (255, 0, 0)
BLUE = (0, 0, 255)
GREY = (9, 9, 9)


# Each colormapped image: the file's bytes, the frame read, its indices, and
# the palette they select from (the colormap, then what the reader gives the
# entries past it).
@pytest.mark.parametrize(
    "data, frame, indices, palette",
    [
        pytest.param(
            (SUITE / "good/colormap_red_blue.img").read_bytes(), 0, bytes([0, 1, 1, 0, 2, 3, 1, 0]),
            rgb(RED, BLUE), id="suite file, indices past the colormap",
        ),
        # Entries used twice, and one used by no pixel: sorted by colour and
        # merged, they would give other indices.
        pytest.param(
            img_bytes((4, 2, 5, rgb(GREY, RED, GREY, BLUE, RED), bytes([4, 2, 0, 1, 4, 4, 2, 0]))),
            0, bytes([4, 2, 0, 1, 4, 4, 2, 0]), rgb(GREY, RED, GREY, BLUE, RED),
            id="unused and repeated entries",
        ),
        # A colormap shorter than announced ends in an entry cut short.
        pytest.param(
            img_bytes((3, 1, 4, rgb(BLUE, RED) + b"\x80", bytes([2, 1, 0]))),
            0, bytes([2, 1, 0]), rgb(BLUE, RED, (128, 0, 0)), id="short colormap",
        ),
        # A shorter colormap later leaves the earlier one's entries after its own.
        pytest.param(
            img_bytes((1, 1, 3, rgb(RED, BLUE, GREY), b"\0"), (3, 1, 1, rgb(BLACK), bytes([0, 1, 2]))),
            1, bytes([0, 1, 2]), rgb(BLACK, BLUE, GREY), id="entries of an earlier colormap",
        ),
    ],
)
def test_palette_and_indices_are_the_files(tmp_path, data, frame, indices, palette):
    path = tmp_path / "indexed.img"
    path.write_bytes(data)
    expected = parse_ppm(img_convert_ppm(path))[frame][2]
    with Image.open(path) as im:
        im.seek(frame)
        assert im.mode == "P"
        assert im.tobytes() == indices
        assert bytes(im.getpalette("RGB")) == palette + bytes(768 - len(palette))
        assert im.convert("RGB").tobytes() == expected


def test_truncated_colormapped_image_below_its_rows_is_index_0(tmp_path):
    path = tmp_path / "cut.img"
    path.write_bytes(img_bytes((2, 3, 2, rgb(GREY, RED), bytes([1, 0, 1, 1, 0])))[:-1])
    with Image.open(path) as im:
        with pytest.raises(OSError, match="truncated"):
            im.load()
        load_truncated(im)
        assert im.mode == "P"
        assert im.tobytes() == bytes([1, 0, 1, 1, 0, 0])
        assert im.convert("RGB").tobytes() == rgb(RED, GREY, RED, RED, GREY, GREY)


def test_seek_back_and_forth():
    img = SOURCE / "examples/two_images.img"
    frames = parse_ppm(img_convert_ppm(img))
    with Image.open(img) as im:
        assert im.is_animated
        for frame in (1, 0, 1, 1, 0):
            im.seek(frame)
            assert im.convert("RGB").tobytes() == frames[frame][2]
        with pytest.raises(EOFError):
            im.seek(-1)


def test_registered():
    assert Image.registered_extensions()[".img"] == "IMG"
    assert Image.MIME["IMG"] == "image/x-img-convert"
    with Image.open(SOURCE / "examples/rings.img") as im:
        assert im.get_format_mimetype() == "image/x-img-convert"


@pytest.mark.parametrize(
    "name, data",
    [
        ("png", (SUITE / "bad/png.img").read_bytes()),
        ("short", b"\0" * 8 + b"AT      12"),
        ("tag only", b"\0" * 8 + b"AT" + b"x" * 30),
    ],
)
def test_not_img(name, data):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data), formats=["IMG"])


def picture(mode, size=(37, 23), colours=None):
    """A picture of mode: a pattern of colours (at most that many), or of
    many where colours is None, with alpha that varies."""
    width, height = size
    rgba = bytearray()
    for y in range(height):
        for x in range(width):
            if colours is None:
                pixel = ((x * 7 + y) % 256, (y * 11) % 256, (x * y) % 256, (x * 13 + y * 5) % 256)
            else:
                k = (x + 3 * y) % colours
                pixel = (k * 97 % 256, k * 31 % 256, 255 - k, 255 if k % 3 else k * 40 % 256)
            rgba += bytes(pixel)
    image = Image.frombytes("RGBA", size, bytes(rgba))
    if mode in ("RGBA", "LA"):
        return image.convert(mode)
    if mode == "PA":
        return image.convert("P").convert("PA")
    return image.convert("RGB").convert(mode)


def over_white(image):
    """What the pixels of an image with alpha become: laid over white."""
    base = "L" if image.mode == "LA" else "RGB"
    white = Image.new(base, image.size, "white")
    return Image.composite(image.convert(base), white, image.getchannel("A"))


def expected_rgb(image):
    # A palette's alpha, of a "transparency" key or of RGBA entries, is
    # alpha too: Pillow's RGBA of the image holds every kind.
    if image.mode in ("P", "PA"):
        image = image.convert("RGBA")
    if image.mode in ("RGBA", "LA"):
        image = over_white(image)
    return image.convert("RGB").tobytes()


def transparent_entry():
    image = picture("P", colours=6)
    image.info["transparency"] = image.getpixel((0, 0))
    return image


def rgba_palette():
    # Palette entries of every alpha, and no "transparency" key.
    image = Image.new("P", (4, 2))
    image.putdata([0, 1, 2, 3, 3, 2, 1, 0])
    image.putpalette(rgb((255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0), (10, 20, 30, 40)), "RGBA")
    return image


def near_colours():
    # Colours closer than Pillow's palette cache tells apart.
    image = Image.new("RGB", (4, 2))
    image.putdata([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (2, 2, 2), (3, 3, 3), (255, 255, 254), (255, 255, 255)])
    return image


@pytest.mark.parametrize(
    "image",
    [
        pytest.param(picture("L", colours=None), id="L"),
        pytest.param(picture("1", colours=None), id="1"),
        pytest.param(picture("P", colours=40), id="P"),
        pytest.param(picture("RGB", colours=200), id="RGB"),
        pytest.param(picture("RGBA", colours=50), id="RGBA"),
        pytest.param(picture("LA", colours=None), id="LA"),
        pytest.param(picture("PA", colours=30), id="PA"),
        pytest.param(transparent_entry(), id="P with transparency"),
        pytest.param(rgba_palette(), id="P with an RGBA palette"),
        # Pillow's quantize() keeps alpha in the palette's entries.
        pytest.param(picture("RGBA", colours=30).quantize(), id="quantized RGBA"),
        pytest.param(picture("CMYK", colours=20), id="CMYK"),
        pytest.param(near_colours(), id="near colours"),
        pytest.param(Image.new("RGB", (1, 1), (9, 8, 7)), id="1x1"),
    ],
)
def test_round_trip(tmp_path, image):
    path = tmp_path / "out.img"
    image.save(path)
    pixels = expected_rgb(image)
    assert parse_ppm(img_convert_ppm(path)) == [(image.width, image.height, pixels)]
    with Image.open(path) as back:
        assert back.mode == ("L" if image.mode in ("L", "1", "LA") else "P")
        assert back.convert("RGB").tobytes() == pixels


@pytest.mark.parametrize(
    "options, arguments",
    [
        ({}, ["--colors", "256"]),
        ({"colors": 256, "dither": True}, ["--colors", "256", "--dither"]),
        ({"colors": 16}, ["--colors", "16"]),
        ({"colors": 16, "dither": True}, ["--colors", "16", "--dither"]),
        ({"colors": 2, "dither": False}, ["--colors", "2"]),
    ],
)
@pytest.mark.parametrize("mode", ["RGB", "RGBA"])
def test_many_colours_as_pnm_to_img(tmp_path, options, arguments, mode):
    image = picture(mode, size=(64, 48))
    assert image.convert("RGB").getcolors(256) is None
    image.save(tmp_path / "out.img", **options)
    Image.frombytes("RGB", image.size, expected_rgb(image)).save(tmp_path / "same.ppm")
    assert (tmp_path / "out.img").read_bytes() == pnm_to_img(tmp_path / "same.ppm", *arguments)


def test_gray_is_not_reduced(tmp_path):
    image = picture("L", size=(256, 3))
    image.save(tmp_path / "out.img", colors=2)
    image.save(tmp_path / "same.pgm")
    assert (tmp_path / "out.img").read_bytes() == pnm_to_img(tmp_path / "same.pgm", "--colors", "2")


def test_save_all(tmp_path):
    first = picture("RGB", colours=12)
    others = [picture("L", size=(5, 9)), picture("RGBA", size=(300, 2))]
    path = tmp_path / "all.img"
    first.save(path, save_all=True, append_images=others, colors=8, dither=True)
    # Each image as pnm_to_img writes a stream of them.
    stream = tmp_path / "all.pnm"
    with open(stream, "wb") as out:
        for image in (first, others[0]):
            image.save(out, format="PPM")
        Image.frombytes("RGB", others[1].size, expected_rgb(others[1])).save(out, format="PPM")
    assert path.read_bytes() == pnm_to_img(stream, "--colors", "8", "--dither")
    with Image.open(path) as back:
        assert back.n_frames == 3
        assert [back.seek(i) or back.size for i in range(3)] == [(37, 23), (5, 9), (300, 2)]


def test_save_all_of_an_img_file(tmp_path):
    img = SOURCE / "examples/two_images.img"
    with Image.open(img) as im:
        im.seek(1)
        im.save(tmp_path / "again.img", save_all=True)
        assert im.tell() == 1
        im.save(tmp_path / "second.img")
    assert img_convert_ppm(tmp_path / "again.img") == img_convert_ppm(img)
    assert parse_ppm(img_convert_ppm(tmp_path / "second.img")) == parse_ppm(img_convert_ppm(img))[1:]


def test_save_to_a_stream():
    out = io.BytesIO()
    picture("P", colours=5).save(out, format="IMG")
    out.seek(0)
    with Image.open(out) as back:
        assert back.convert("RGB").tobytes() == picture("P", colours=5).convert("RGB").tobytes()


@pytest.mark.parametrize(
    "options, message",
    [
        ({"colors": 1}, "colors must be"),
        ({"colors": 257}, "colors must be"),
        ({"colors": "16"}, "colors must be"),
        ({"colors": 16.0}, "colors must be"),
        ({"colors": True}, "colors must be"),
        ({"dither": "yes"}, "dither must be"),
        ({"dither": 2}, "dither must be"),
        ({"save_all": True, "colors": 0}, "colors must be"),
        # Refused before any frame is copied, which a closed one cannot be.
        ({"save_all": True, "colors": 1, "append_images": "closed"}, "colors must be"),
    ],
)
def test_bad_arguments(tmp_path, options, message):
    if options.get("append_images") == "closed":
        closed = Image.new("RGB", (2, 2))
        closed.close()
        options = {**options, "append_images": [closed]}
    path = tmp_path / "out.img"
    with pytest.raises(ValueError, match=message):
        picture("RGB").save(path, **options)
    assert not path.exists()


@pytest.mark.parametrize("size", [(10000, 1), (1, 10000), (0, 3)])
def test_bad_size(tmp_path, size):
    path = tmp_path / "out.img"
    with pytest.raises(ValueError, match="cannot write this image as img"):
        Image.new("L", size).save(path)
    assert not path.exists()


def test_a_failed_image_writes_nothing(tmp_path):
    # The second image fails: the first, already made, is not written either.
    out = io.BytesIO()
    with pytest.raises(ValueError):
        picture("RGB").save(out, format="IMG", save_all=True, append_images=[Image.new("L", (10000, 1))])
    assert out.getvalue() == b""


# Image 0 of a pixel, and image 1 announcing 9999 x 9999 in 123 bytes all told.
BOMB = img_bytes((1, 1, 0, None, b"\0"), (9999, 9999, 0, None, b"x" * 50))


def a_frame_of(size):
    width, height = size
    return img_bytes((1, 1, 0, None, b"\0"), (width, height, 0, None, bytes(width * height)))


@pytest.mark.parametrize(
    "data, limit, outcome",
    [
        pytest.param(a_frame_of((40, 40)), 1600, None, id="at the limit"),
        pytest.param(a_frame_of((40, 40)), 1000, Image.DecompressionBombWarning, id="past it"),
        pytest.param(a_frame_of((40, 40)), 799, Image.DecompressionBombError, id="past twice it"),
        pytest.param(BOMB, 1000, Image.DecompressionBombError, id="9999 x 9999"),
    ],
)
def test_seek_checks_the_size_limit(tmp_path, monkeypatch, data, limit, outcome):
    path = tmp_path / "two.img"
    path.write_bytes(data)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit)
    with Image.open(path) as im, warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        if outcome is Image.DecompressionBombError:
            with pytest.raises(outcome):
                im.seek(1)
            # Refused, the image stays where it was.
            assert (im.tell(), im.size) == (0, (1, 1))
            return
        im.seek(1)
        im.load()
    assert [type(w.message) for w in warned] == ([outcome] if outcome else [])


# Loads image 1 of the file named and prints the error, then how far the
# process's peak memory grew in the load, in KiB.
LOAD_AND_MEASURE = """
import resource, sys, warnings
from PIL import Image
import img_convert
warnings.simplefilter("ignore", Image.DecompressionBombWarning)
with Image.open(sys.argv[1]) as im:
    im.seek(1)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        im.load()
    except OSError as error:
        print(error)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


def test_a_cut_image_is_not_allocated_whole(tmp_path):
    assert len(BOMB) == 123
    path = tmp_path / "bomb.img"
    path.write_bytes(BOMB)
    # A process of its own: this one's peak is whatever the tests before took.
    run = subprocess.run([sys.executable, "-c", LOAD_AND_MEASURE, str(path)],
                         capture_output=True, text=True, check=True)
    error, grown = run.stdout.splitlines()
    assert error == "image file is truncated: EOF / read error"
    # The announced image takes 95 MiB; what 123 bytes can fill, and the
    # interpreter's own work, stays far below 8 MiB.
    assert int(grown) < 8 * 1024


def pgm16(samples):
    return b"P5\n%d 1\n65535\n" % len(samples) + struct.pack(f">{len(samples)}H", *samples)


SAMPLES16 = [0, 1000, 32768, 65535, 128, 129, 257, 65407]


@pytest.mark.parametrize(
    "mode, pack",
    [
        ("I", None),  # the mode Pillow opens a 16-bit PGM in
        ("I;16", "<"),
        ("I;16L", "<"),
        ("I;16B", ">"),
    ],
)
def test_16_bit_gray_is_scaled_as_pnm_to_img_scales_it(tmp_path, mode, pack):
    pgm = tmp_path / "gray16.pgm"
    pgm.write_bytes(pgm16(SAMPLES16))
    if pack is None:
        image = Image.open(pgm)
    else:
        raw = struct.pack(f"{pack}{len(SAMPLES16)}H", *SAMPLES16)
        image = Image.frombytes(mode, (len(SAMPLES16), 1), raw)
    with image:
        assert image.mode == mode
        image.save(tmp_path / "out.img")
    assert (tmp_path / "out.img").read_bytes() == pnm_to_img(pgm)
    with Image.open(tmp_path / "out.img") as back:
        assert back.tobytes()[:4] == bytes([0, 4, 128, 255])


def test_an_i_image_past_16_bits_is_taken_at_the_nearer_end(tmp_path):
    image = Image.new("I", (4, 1))
    image.putdata([-5, 70000, 2**31 - 1, 32768])
    image.save(tmp_path / "out.img")
    pgm = tmp_path / "same.pgm"
    pgm.write_bytes(pgm16([0, 65535, 65535, 32768]))
    assert (tmp_path / "out.img").read_bytes() == pnm_to_img(pgm)


def test_images_of_no_pixels_after_the_first(tmp_path):
    path = tmp_path / "empty.img"
    path.write_bytes(img_bytes(
        (2, 1, 0, None, b"\x10\x20"),
        (0, 3, 0, None, b""),
        (3, 0, 1, rgb(RED), b""),
        (1, 2, 1, rgb(BLUE), b"\0\0"),
    ))
    expected = parse_ppm(img_convert_ppm(path))
    with Image.open(path) as im:
        assert im.n_frames == 4
        for frame in (1, 2, 3, 0, 1):
            im.seek(frame)
            width, height, samples = expected[frame]
            im.load()
            assert im.size == (width, height)
            assert im.convert("RGB").tobytes() == samples


WHOLE = img_bytes((2, 2, 0, None, bytes([1, 2, 3, 4])), (3, 1, 1, rgb(RED), bytes(3)))


@pytest.mark.parametrize(
    "data, error",
    [
        pytest.param(WHOLE, None, id="whole"),
        pytest.param(WHOLE[:-1], "image file is truncated: EOF / read error", id="last image cut"),
        pytest.param(img_bytes((2, 2, 0, None, bytes(3))), "image file is truncated: EOF / read error",
                     id="only image cut"),
        pytest.param(WHOLE + b"AT   12", "bad img file: bad attributes header", id="error after the last"),
    ],
)
def test_verify(tmp_path, data, error):
    path = tmp_path / "file.img"
    path.write_bytes(data)
    with Image.open(path) as im:
        if error is None:
            im.verify()
        else:
            with pytest.raises(OSError, match=re.escape(error)):
                im.verify()


@pytest.mark.parametrize("by_name", [True, False], ids=["named", "file object"])
def test_load_closes_only_a_file_it_opened(tmp_path, by_name):
    # As Pillow's own formats do: a file of one image, opened by its name, is
    # closed once the image is loaded; the caller's own file stays open.
    path = tmp_path / "one.img"
    path.write_bytes(img_bytes((2, 2, 0, None, bytes([1, 2, 3, 4]))))
    with open(path, "rb") as given:
        im = Image.open(path if by_name else given)
        fp = im.fp
        im.load()
        assert fp.closed == by_name
        assert im.tobytes() == bytes([1, 2, 3, 4])
        im.close()


@pytest.mark.parametrize("name", ["examples/rings.img", "examples/two_images.img"])
def test_load_after_verify(name):
    # Pillow's verify() closes a file it opened: the image loads from the
    # bytes read on open.
    expected = parse_ppm(img_convert_ppm(SOURCE / name))
    with Image.open(SOURCE / name) as im:
        im.verify()
        for frame in reversed(range(im.n_frames)):
            im.seek(frame)
            assert im.convert("RGB").tobytes() == expected[frame][2]


@pytest.mark.parametrize("height", [257, 600])
@pytest.mark.parametrize(
    "mode, colours, arguments",
    [
        pytest.param("L", None, [], id="gray"),
        pytest.param("P", 40, [], id="indexed"),
        pytest.param("RGB", 200, [], id="RGB"),
        pytest.param("RGB", None, ["--colors", "256"], id="RGB reduced"),
    ],
)
def test_tall_pictures(tmp_path, mode, colours, arguments, height):
    # Taller than a strip of rows: the rows go over in several.
    image = picture(mode, size=(5, height), colours=colours)
    assert (image.convert("RGB").getcolors(256) is None) == bool(arguments)
    image.save(tmp_path / "out.img")
    same = tmp_path / ("same.pgm" if mode == "L" else "same.ppm")
    image.convert(mode if mode == "L" else "RGB").save(same)
    assert (tmp_path / "out.img").read_bytes() == pnm_to_img(same, *arguments)
