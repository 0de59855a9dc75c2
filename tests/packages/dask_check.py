"""The Python package on a running Dask cluster: its two workers are the
processes given, running the package of this venv; the suite's good files,
a few large ones and a bad one, converted on them, come out as img_convert
converts them (every PNG its pixels), and the bad one is reported under its
name.

    dask_check.py SCHEDULER_ADDRESS WORKER_PID WORKER_PID SOURCE_DIR IMG_CONVERT WORK_DIR
"""

import importlib.util
import os
import pathlib
import random
import shutil
import subprocess
import sys

from distributed import Client, get_task_stream
from PIL import Image

import img_convert

address, pids, source, program, work = (sys.argv[1], {int(p) for p in sys.argv[2:4]},
                                        pathlib.Path(sys.argv[4]), sys.argv[5], pathlib.Path(sys.argv[6]))
suite = source / "suite"
module_source = importlib.util.spec_from_file_location("suite_make", suite / "make.py")
suite_make = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(suite_make)


def fail(text):
    sys.exit(f"dask_check: {text}")


def large_files(folder):
    """Three large files: gray, colormapped, and two colormapped images."""
    generator = random.Random(7)

    def image(width, height, colormap):
        pixels = generator.randbytes(width * height)
        attributes = b"AT%8d%04d%04d%04d" % (12, width, height, len(colormap) // 3)
        chunk = b"CM%8d" % len(colormap) + colormap if colormap else b""
        return attributes + chunk + b"PD%8d" % len(pixels) + pixels

    colours = generator.randbytes(768)
    made = {"large_gray.img": image(2048, 2048, b""),
            "large_colormapped.img": image(2048, 2048, colours),
            "large_two.img": image(1024, 1536, colours) + image(1536, 1024, colours[:300])}
    folder.mkdir(parents=True)
    for name, data in made.items():
        (folder / name).write_bytes(b"IMGFILE1" + data)
    return [str(folder / name) for name in made]


# The scheduler answering, then both workers registered: waits on each,
# bounded.
with Client(address, timeout=60) as client:
    client.wait_for_workers(2, timeout=120)
    where = client.run(lambda: (os.getpid(), sys.prefix, img_convert.__file__))
    if {pid for pid, _, _ in where.values()} != pids:
        fail(f"the workers are processes {sorted(p for p, _, _ in where.values())}, not {sorted(pids)}")
    for pid, prefix, package in where.values():
        if prefix != sys.prefix or not package.startswith(sys.prefix):
            fail(f"worker {pid} runs {package} under {prefix}, not this venv's package")

    good = [str(p) for p in sorted((suite / "good").glob("*.img"))]
    bad = work / "in" / "bad file.img"
    bad.parent.mkdir(parents=True)
    shutil.copy(suite / "bad/random_bytes.img", bad)
    files = good + large_files(work / "large") + [str(bad)]
    with get_task_stream(client) as tasks:
        results = img_convert.convert(files, str(work / "out"), client=client)
    ran_on = {task["worker"] for task in tasks.data}
    if len(ran_on) != 2:
        fail(f"the files were converted on {len(ran_on)} worker(s), not on both")

report = (suite / "bad/random_bytes.log").read_text().splitlines()[-2].removeprefix("img_convert: ")
if results[-1].error != f"{bad}: {report}" or results[-1].written:
    fail(f"the bad file gives {results[-1]}, not the report '{bad}: {report}'")
for path, result in zip(files[:-1], results):
    if not result.ok:
        fail(f"{path} fails on the cluster: {result.error}")
    ppm = subprocess.run([program, path], capture_output=True, check=True).stdout
    expected = [image for image in suite_make.ppm_images(ppm) if image[0] and image[1]]
    if len(result.written) != len(expected):
        fail(f"{path} gives {len(result.written)} PNG files for {len(expected)} images")
    for png, (width, height, samples) in zip(result.written, expected):
        with Image.open(png) as im:
            if im.format != "PNG" or im.size != (width, height) or im.convert("RGB").tobytes() != samples:
                fail(f"{png} is not img_convert's pixels of {path}")
print(f"dask_check: {len(files)} files on workers {sorted(pids)}: "
      f"{sum(len(r.written) for r in results)} PNG files, exact; the bad one reported")
