"""Checks an installed img_convert Python package against the installed
programs: it reads the samples as img_convert converts them, and what it
writes of their images img_convert gives back exactly.

    python_check.py EXAMPLES_DIR IMG_CONVERT
"""

import pathlib
import subprocess
import sys
import tempfile

from PIL import Image

import img_convert

examples, program = pathlib.Path(sys.argv[1]), sys.argv[2]


def converted(path):
    return subprocess.run([program, str(path)], capture_output=True, check=True).stdout


assert Image.registered_extensions()[".img"] == img_convert.FORMAT
with tempfile.TemporaryDirectory() as scratch:
    for img in sorted(examples.glob("*.img")):
        expected = converted(img)
        ppm = bytearray()
        with Image.open(img) as im:
            for frame in range(im.n_frames):
                im.seek(frame)
                rgb = im.convert("RGB")
                ppm += b"P6\n%d %d\n255\n" % rgb.size + rgb.tobytes()
            if bytes(ppm) != expected:
                sys.exit(f"the package reads {img.name} otherwise than img_convert")
            again = pathlib.Path(scratch) / img.name
            im.save(again, save_all=True)
        if converted(again) != expected:
            sys.exit(f"the package writes {img.name}'s images otherwise than they were")
print(f"img_convert {img_convert.__file__}: libraries {img_convert.library_versions()}")
