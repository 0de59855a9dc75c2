"""Pillow over the writing half of the conformance suite (suite/write).

Each picture its column of suite/write/pictures.tsv gives, opened by Pillow
itself (a PGM as "L", or "I" at 16 bits; a PBM as "1"; a PPM as "RGB"; a
PNG as "L", "LA", "P", "P" with transparency, "RGBA"), saved as img with
the case's colors= and dither= (several with save_all), must be the
recorded img file byte for byte, in a stream and in a file alike."""

import contextlib
import io
import pathlib

import pytest
from PIL import Image

Image.init()
import img_convert  # noqa: E402

WRITE = pathlib.Path(__file__).resolve().parents[2] / "suite" / "write"


def write_cases():
    """(img file, pnm_to_img's options, the files Pillow is given), for each
    case Pillow writes."""
    header, *lines = (WRITE / "pictures.tsv").read_text(encoding="utf-8").splitlines()
    columns = header.split("\t")
    for line in lines:
        row = dict(zip(columns, line.split("\t"), strict=True))
        if row["pillow"] != "-":
            yield pytest.param(row["# img"], row["options"].split(), row["pillow"].split(),
                               id=row["# img"][: -len(".img")])


def save_options(options):
    """pnm_to_img's options as the plugin's keywords."""
    keywords = {}
    if "--colors" in options:
        keywords["colors"] = int(options[options.index("--colors") + 1])
    if "--dither" in options:
        keywords["dither"] = True
    return keywords


@pytest.mark.parametrize("img, options, given", write_cases())
def test_pillow_writes_the_suite(tmp_path, img, options, given):
    expected = (WRITE / img).read_bytes()
    with contextlib.ExitStack() as opened:
        images = [opened.enter_context(Image.open(WRITE / name)) for name in given]
        keywords = save_options(options)
        if len(images) > 1:
            keywords.update(save_all=True, append_images=images[1:])
        stream = io.BytesIO()
        images[0].save(stream, format=img_convert.FORMAT, **keywords)
        images[0].save(tmp_path / img, **keywords)
    assert stream.getvalue() == expected, "the bytes differ from pnm_to_img's"
    assert (tmp_path / img).read_bytes() == expected, "the file differs from pnm_to_img's"
