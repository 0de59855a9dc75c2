"""img_convert.convert() and python3 -m img_convert: many img files into a
folder, named and reported as img_convert -d names and reports them, the
PPM img_convert's bytes and the PNG its pixels.

The programs come from the environment, as for test_img_convert.py."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest
from PIL import Image

import img_convert
from test_img_convert import IMG_CONVERT, SUITE, img_bytes, img_convert_ppm, parse_ppm

GRAY = img_bytes((2, 2, 0, None, bytes([0, 85, 170, 255])))
RED_BLUE = bytes([255, 0, 0, 0, 0, 255])
COLOURED = img_bytes((3, 1, 2, RED_BLUE, bytes([0, 1, 0])))
TWO = GRAY + COLOURED[8:]


def leftovers(folder):
    """What is in a folder beside the outputs: temporaries left behind."""
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if p.name.endswith(".part"))


def write(folder, name, data):
    path = pathlib.Path(folder) / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return str(path)


def complete_images(data):
    """img_convert's whole images: a cut one's rows are left out."""
    return [image for image in parse_ppm(data) if len(image[2]) == 3 * max(image[0], 0) * max(image[1], 0)]


# Each file's name, its content, and the names of what it becomes.
@pytest.mark.parametrize(
    "name, data, outputs",
    [
        ("x.img", GRAY, ["x.png"]),
        ("X.IMG", GRAY, ["X.png"]),
        ("x.Img", GRAY, ["x.png"]),
        ("x.bin", GRAY, ["x.bin.png"]),
        ("no_extension", GRAY, ["no_extension.png"]),
        (".img", GRAY, [".img.png"]),
        ("a.img.img", GRAY, ["a.img.png"]),
        ("two.img", TWO, ["two-1.png", "two-2.png"]),
    ],
)
def test_names(tmp_path, name, data, outputs):
    path = write(tmp_path / "in", name, data)
    out = tmp_path / "out"
    [result] = img_convert.convert([path], str(out))
    assert result.ok and result.file == path and not result.warnings
    assert result.written == [f"{out}/{o}" for o in outputs]
    assert sorted(os.listdir(out)) == sorted(outputs)


def suite_files(*folders):
    return [str(p) for folder in folders for p in sorted((SUITE / folder).glob("*.img"))]


def test_ppm_is_img_convert_s_bytes(tmp_path):
    files = suite_files("good", "bad", "cut")
    results = img_convert.convert(files, str(tmp_path), format="ppm", jobs=1)
    for path, result in zip(files, results):
        written = b"".join(pathlib.Path(p).read_bytes() for p in result.written)
        expected = complete_images(img_convert_ppm(path) if result.ok else
                                   subprocess.run([IMG_CONVERT, path], capture_output=True).stdout)
        assert parse_ppm(written) == expected, path
        if result.ok:
            assert written == img_convert_ppm(path), path
    assert leftovers(tmp_path) == []


def png_kind(path, frame):
    """What the PNG of a file's image holds: gray where every pixel must be
    gray (no colormap, or every entry of it gray), else colour; None where
    Pillow opens no such image of the file."""
    try:
        with Image.open(path) as im:
            im.seek(frame)
            if im.mode == "L":
                return "L"
            palette = im.getpalette("RGB")
    except (OSError, EOFError):
        return None
    return "L" if palette[0::3] == palette[1::3] == palette[2::3] else "colour"


def test_png_is_img_convert_s_pixels(tmp_path):
    made = (("gray_colormap.img", img_bytes((2, 1, 2, bytes([7, 7, 7, 9, 9, 9]), b"\0\1"))),
            ("large.img", img_bytes((64, 64, 2, RED_BLUE, bytes(range(2)) * 2048))))
    files = suite_files("good", "cut") + [write(tmp_path / "in", name, data) for name, data in made]
    results = img_convert.convert(files, str(tmp_path / "out"), jobs=1)
    for path, result in zip(files, results):
        ppm = subprocess.run([IMG_CONVERT, path], capture_output=True).stdout
        # A PNG has no image of no pixels.
        expected = [(frame, image) for frame, image in enumerate(complete_images(ppm))
                    if image[0] and image[1]]
        assert len(result.written) == len(expected), path
        for png, (frame, (width, height, samples)) in zip(result.written, expected):
            with Image.open(png) as im:
                assert im.format == "PNG" and im.size == (width, height)
                assert im.convert("RGB").tobytes() == samples, png
                kind = png_kind(path, frame)
                if kind is not None:
                    assert (im.mode == "L") == (kind == "L"), png
    assert leftovers(tmp_path / "out") == []


# A file that fails keeps the images it completed, named by how many it
# began; the image the failure fell in is not written.
@pytest.mark.parametrize(
    "name, report, outputs",
    [
        ("cut/first_row", "EOF / read error", []),
        ("cut/second_image", "EOF / read error", ["second_image-1.png"]),
        ("cut/second_header", "bad pixel data header", ["second_header.png"]),
        ("bad/negative_after_a_good_image", r"cannot write an image of negative size (4 x -1)",
         ["negative_after_a_good_image.png"]),
        ("bad/empty", "missing pixel data header", []),
    ],
)
def test_a_failed_file_keeps_what_it_completed(tmp_path, name, report, outputs):
    path = str(SUITE / f"{name}.img")
    good = write(tmp_path / "in", "good.img", GRAY)
    results = img_convert.convert([path, good], str(tmp_path / "out"))
    assert results[0].error == f"{path}: {report}"
    assert results[0].written == [f"{tmp_path}/out/{o}" for o in outputs]
    assert results[1].ok and results[1].written == [f"{tmp_path}/out/good.png"]
    assert sorted(os.listdir(tmp_path / "out")) == sorted(outputs + ["good.png"])


def test_reports_and_warnings_name_the_file(tmp_path):
    missing = str(tmp_path / "missing.img")
    folder = str(tmp_path / "a_folder.img")
    os.mkdir(folder)
    warned = str(SUITE / "good/colormap_five_bytes.img")
    empty_image = str(SUITE / "good/zero_columns.img")
    results = img_convert.convert([missing, folder, warned, empty_image], str(tmp_path / "out"))
    assert [r.error for r in results[:2]] == [
        f"{missing}: cannot open '{missing}': No such file or directory",
        f"{folder}: cannot open '{folder}': Is a directory",
    ]
    assert results[2].ok and results[2].warnings == [
        f"{warned}: cmaplen (2) and colormap buf length (5) do not match"]
    # A PNG has no image of no pixels: none is written, and the next keeps
    # its number.
    assert results[3].warnings == [
        f"{empty_image}: a PNG cannot hold an image of 0 x 3 pixels: none is written for it"]
    assert results[3].written == [f"{tmp_path}/out/zero_columns-2.png"]
    assert img_convert.convert([empty_image], str(tmp_path / "ppm"), "ppm")[0].written == [
        f"{tmp_path}/ppm/zero_columns-1.ppm", f"{tmp_path}/ppm/zero_columns-2.ppm"]


def test_what_stands_at_an_output_s_name(tmp_path):
    out = tmp_path / "out"
    (out / "folder.png").mkdir(parents=True)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (out / "linked.png").symlink_to(elsewhere / "target.png")
    folder = write(tmp_path / "in", "folder.img", GRAY)
    linked = write(tmp_path / "in", "linked.img", GRAY)
    results = img_convert.convert([folder, linked], str(out))
    assert results[0].error == f"{folder}: cannot create '{out}/folder.png': Is a directory"
    # A link of the name is followed: what it leads to is written.
    assert results[1].ok and results[1].written == [f"{out}/linked.png"]
    assert (out / "linked.png").is_symlink()
    with Image.open(elsewhere / "target.png") as im:
        assert im.tobytes() == bytes([0, 85, 170, 255])
    assert leftovers(out) == [] and leftovers(elsewhere) == []


def test_the_same_name_twice_fails_the_later_file(tmp_path):
    first = write(tmp_path / "a", "x.img", GRAY)
    second = write(tmp_path / "b", "x.img", COLOURED)
    other_case = write(tmp_path / "b", "X.img", COLOURED)
    results = img_convert.convert([first, second, other_case, first], str(tmp_path / "out"))
    assert results[0].ok
    assert results[1].error == f"{second}: its output would have the name of the output of '{first}'"
    assert results[1].written == []
    # The same file given twice is no exception.
    assert results[3].error == f"{first}: its output would have the name of the output of '{first}'"
    # Names differ in case on this system's files.
    assert results[2].ok and results[2].written == [f"{tmp_path}/out/X.png"]
    with Image.open(tmp_path / "out/x.png") as im:
        assert im.mode == "L"


@pytest.mark.parametrize("jobs", [1, 2])
def test_an_image_s_name_is_the_earlier_file_s(tmp_path, jobs):
    """x.img's second image and x-2.img's only one take one name: the file
    given first keeps it, and the other fails there, keeping what it put
    in place before, however the work is shared out."""
    several = write(tmp_path / "in", "x.img", TWO)
    only = write(tmp_path / "in", "x-2.img", GRAY)
    out = tmp_path / "out"
    first, second = img_convert.convert([several, only], str(out / "a"), jobs=jobs)
    assert first.ok and first.written == [f"{out}/a/x-1.png", f"{out}/a/x-2.png"]
    assert second.error == f"{only}: its output would have the name of the output of '{several}'"
    assert second.written == []
    first, second = img_convert.convert([only, several], str(out / "b"), jobs=jobs)
    assert first.ok and first.written == [f"{out}/b/x-2.png"]
    assert second.error == f"{several}: its output would have the name of the output of '{only}'"
    assert second.written == [f"{out}/b/x-1.png"]
    with Image.open(out / "a/x-2.png") as a, Image.open(out / "b/x-2.png") as b:
        assert (a.mode, b.mode) == ("RGB", "L")
    assert leftovers(out / "a") == [] and leftovers(out / "b") == []


def test_an_input_is_never_replaced(tmp_path):
    out = tmp_path / "out"
    # An input named as another's output, and one linked under such a name.
    named = write(out, "y.png", GRAY)
    to_name = write(tmp_path / "in", "y.img", COLOURED)
    linked = write(tmp_path / "in", "z.img", COLOURED)
    os.link(linked, out / "z.png")
    results = img_convert.convert([named, to_name, linked], str(out))
    assert results[0].ok and results[0].written == [f"{out}/y.png.png"]
    assert results[1].error == f"{to_name}: cannot create '{out}/y.png': it is one of the input files"
    assert results[2].error == f"{linked}: cannot create '{out}/z.png': it is one of the input files"
    assert (out / "y.png").read_bytes() == GRAY and (out / "z.png").read_bytes() == COLOURED
    assert leftovers(out) == []


def test_processes_give_the_same_bytes(tmp_path):
    files = suite_files("good", "bad", "cut")
    one = img_convert.convert(files, str(tmp_path / "one"), jobs=1)
    two = img_convert.convert(files, str(tmp_path / "two"), jobs=2)
    assert [(r.file, r.error, r.warnings) for r in one] == [(r.file, r.error, r.warnings) for r in two]
    for a, b in zip(one, two):
        assert [os.path.basename(p) for p in a.written] == [os.path.basename(p) for p in b.written]
        for p, q in zip(a.written, b.written):
            assert pathlib.Path(p).read_bytes() == pathlib.Path(q).read_bytes()


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"format": "gif"}, "format takes ppm or png"),
        ({"jobs": 0}, "jobs takes a number"),
        ({"jobs": "2"}, "jobs takes a number"),
        ({"jobs": 2, "client": object()}, "give jobs or client, not both"),
    ],
)
def test_bad_arguments(tmp_path, arguments, error):
    with pytest.raises(ValueError, match=error):
        img_convert.convert([str(SUITE / "good/gray_1x1.img")], str(tmp_path), **arguments)
    assert os.listdir(tmp_path) == []


def test_one_path_and_path_objects(tmp_path):
    [result] = img_convert.convert(SUITE / "good/gray_1x1.img", tmp_path / "made/here", "ppm")
    assert result.ok and result.written == [f"{tmp_path}/made/here/gray_1x1.ppm"]
    assert img_convert.convert([], tmp_path / "none") == [] and not (tmp_path / "none").exists()


def run_module(*arguments, cwd=None):
    return subprocess.run([sys.executable, "-m", "img_convert", *arguments], capture_output=True,
                          text=True, cwd=cwd)


# The shell's way: status 0 when every file converted, 1 when one failed,
# 2 for a usage error; each report on standard error, as img_convert -d
# writes it.
@pytest.mark.parametrize(
    "arguments, status, reports",
    [
        (["-d", "out", "good.img"], 0, []),
        (["-d", "out", "-f", "ppm", "-j", "2", "good.img", "cut.img"], 1,
         ["img_convert: cut.img: EOF / read error", "img_convert: 1 of 2 files converted, 1 failed"]),
        (["-d", "out", "--format=png", "warned.img"], 0,
         ["img_convert: warned.img: cmaplen (2) and colormap buf length (5) do not match"]),
        (["-q", "-d", "out", "warned.img"], 0, []),
        (["good.img"], 2, None),
        (["-d", "out", "-j", "0", "good.img"], 2, None),
        (["-d", "out", "-"], 2, None),
        (["-d", "good.img/out", "good.img"], 1, None),
    ],
)
def test_module(tmp_path, arguments, status, reports):
    write(tmp_path, "good.img", GRAY)
    shutil.copy(SUITE / "cut/second_image.img", tmp_path / "cut.img")
    shutil.copy(SUITE / "good/colormap_five_bytes.img", tmp_path / "warned.img")
    run = run_module(*arguments, cwd=tmp_path)
    assert run.returncode == status, run.stderr
    assert run.stdout == ""
    if reports is not None:
        assert run.stderr.splitlines() == reports
    else:
        assert run.stderr.strip()
    if status == 0:
        assert os.listdir(tmp_path / "out")


def test_module_version():
    run = run_module("--version")
    assert run.returncode == 0 and run.stdout.split()[-1] == img_convert.__version__


def test_version_is_the_project_s():
    cmake = (SUITE.parent / "CMakeLists.txt").read_text()
    assert f"project(img_convert VERSION {img_convert.__version__} " in cmake


def batch_cli():
    """Whether img_convert has -d, to hold convert() to it."""
    run = subprocess.run([IMG_CONVERT, "--help"], capture_output=True, text=True)
    return "--output-dir" in run.stdout


@pytest.mark.skipif(not batch_cli(), reason="this img_convert converts no folder (-d)")
@pytest.mark.parametrize("format", ["ppm", "png"])
def test_as_img_convert_d(tmp_path, monkeypatch, format):
    """Against img_convert -d: the same names, the same reports, and for PPM
    the same bytes."""
    monkeypatch.chdir(tmp_path)
    os.mkdir("in")
    files = suite_files("good", "bad", "cut") + [str(p) for p in sorted(SUITE.parent.glob("examples/[gr]*.img"))]
    for f in files:
        shutil.copy(f, "in")
    shutil.copy(SUITE / "good/gray_1x1.img", "in/GRAY_1X1.IMG")
    # Few colours on many pixels, and on a few more than a palette pays for.
    write(".", "in/few_colours.img", img_bytes((10, 10, 2, RED_BLUE, bytes(100))))
    write(".", "in/just_rgb.img", img_bytes((6, 7, 2, RED_BLUE, bytes(42))))
    # An image's name that an earlier file's has.
    write(".", "in/x.img", TWO)
    write(".", "in/x-2.img", GRAY)
    names = [f"in/{os.path.basename(f)}" for f in files] + [
        "in/GRAY_1X1.IMG", "in/gray_1x1.img", "in/few_colours.img", "in/just_rgb.img", "in/x.img",
        "in/x-2.img"]
    run = subprocess.run([IMG_CONVERT, "-q", "-j", "2", "-f", format, "-d", "cli", *names],
                         capture_output=True, text=True)
    results = img_convert.convert(names, "py", format)
    assert sorted(os.listdir("py")) == sorted(os.listdir("cli"))
    reports = [line.removeprefix("img_convert: ") for line in run.stderr.splitlines()]
    failed = sum(1 for r in results if r.error)
    assert reports[-1] == f"{len(names) - failed} of {len(names)} files converted, {failed} failed"
    assert sorted(r.error for r in results if r.error) == sorted(reports[:-1])
    for result in results:
        assert result.written == [f"py/{os.path.basename(p)}" for p in result.written]
    for name in os.listdir("cli"):
        if format == "ppm":
            assert pathlib.Path("py", name).read_bytes() == pathlib.Path("cli", name).read_bytes()
            continue
        # The same pixels, stored the same way: gray, a palette of as many
        # entries (in as few bits), or RGB.
        with Image.open(f"py/{name}") as ours, Image.open(f"cli/{name}") as theirs:
            assert (ours.mode, ours.info.get("bits")) == (theirs.mode, theirs.info.get("bits")), name
            if ours.mode == "P":
                assert ours.getpalette() == theirs.getpalette(), name
            assert ours.convert("RGB").tobytes() == theirs.convert("RGB").tobytes(), name


def test_on_a_dask_client(tmp_path):
    distributed = pytest.importorskip("distributed")
    files = suite_files("good", "cut")
    with distributed.Client(processes=False, n_workers=1, threads_per_worker=2,
                            dashboard_address=None) as client:
        on_cluster = img_convert.convert(files, str(tmp_path / "dask"), "ppm", client=client)
    here = img_convert.convert(files, str(tmp_path / "here"), "ppm", jobs=1)
    assert [(r.error, r.warnings) for r in on_cluster] == [(r.error, r.warnings) for r in here]
    for a, b in zip(on_cluster, here):
        assert [pathlib.Path(p).read_bytes() for p in a.written] == [
            pathlib.Path(p).read_bytes() for p in b.written]
