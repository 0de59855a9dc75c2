"""Checks an installed img_convert Python package against the installed
programs: it has their version, reads the samples as img_convert converts
them, what it writes of their images img_convert gives back exactly, and
it converts them into a folder, from Python and from the shell
(python3 -m img_convert), as img_convert's PPM.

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
    program_version = subprocess.run([program, "--version"], capture_output=True, text=True,
                                     check=True).stdout.split()[-1]
    if img_convert.__version__ != program_version:
        sys.exit(f"the package is version {img_convert.__version__}, img_convert {program_version}")
    samples = sorted(examples.glob("*.img"))
    for how, folder in (("convert()", pathlib.Path(scratch) / "from_python"),
                        ("python3 -m img_convert", pathlib.Path(scratch) / "from_shell")):
        if how == "convert()":
            if not all(r.ok for r in img_convert.convert(samples, folder, "ppm")):
                sys.exit("convert() fails on the samples")
        else:
            subprocess.run([sys.executable, "-m", "img_convert", "-f", "ppm", "-d", str(folder),
                            *map(str, samples)], check=True)
        written = b"".join(p.read_bytes() for p in sorted(folder.iterdir()))
        if written != b"".join(converted(img) for img in samples):
            sys.exit(f"{how} converts the samples otherwise than img_convert")
print(f"img_convert {img_convert.__version__} {img_convert.__file__}: "
      f"libraries {img_convert.library_versions()}")
