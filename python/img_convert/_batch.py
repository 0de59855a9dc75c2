"""Many img files converted into a folder, as `img_convert -d DIR` converts
them: the same names, the same reports, each output whole or not at all.

The files are read with libimgread, a row at a time, and written as PPM
(the bytes img_convert writes) or as PNG through Pillow. They are converted
in this process, in processes of this machine (jobs), or on the workers of
a Dask cluster (client); Dask itself is never imported here.
"""

import concurrent.futures
import ctypes
import errno
import os
import secrets
import sys

from PIL import Image

from . import _native as native

FORMATS = ("png", "ppm")

# A PNG keeps a colormap that is not all gray as its palette where the image
# has this many pixels for each of the palette's entries: below that the
# entries, 3 bytes each and stored as they are, cost more than RGB, which
# small images deflate well. img_convert decides so.
PIXELS_PER_ENTRY = 16

# Each task a process or a worker is given holds several files, so that
# sending it costs little beside its work; there are this many tasks for
# each process or worker thread, so that the last ones end close together.
TASKS_PER_WORKER = 8

# Where an image ends before its rows: libimgread's word for it.
SHORT_PIXEL_DATA = "EOF / read error"


class Converted:
    """What became of one file given to convert().

    file: the file, as it was given.
    written: the paths written for it, its images in order (the output
        folder as it was given, joined with each file's name).
    error: the report of why it failed, "FILE: TEXT" as img_convert -d
        writes it (without the program's name), or None when it converted
        whole. The images converted before a failure are kept in written.
    warnings: the reports that did not stop it, as "FILE: TEXT".
    """

    __slots__ = ("file", "written", "error", "warnings")

    def __init__(self, file, written, error, warnings):
        self.file = file
        self.written = written
        self.error = error
        self.warnings = warnings

    @property
    def ok(self):
        return self.error is None

    def __repr__(self):
        return (f"Converted(file={self.file!r}, written={self.written!r}, "
                f"error={self.error!r}, warnings={self.warnings!r})")


def printable(name):
    """A name as a report shows it: every control character a '?'."""
    return "".join("?" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in name)


def output_stem(path):
    """The name of a file's outputs before "-K" and the extension: its base
    name, less a final ".img" in any letter case."""
    base = os.path.basename(path)
    if len(base) > 4 and base[-4:].lower() == ".img":
        return base[:-4]
    return base


def _names_ignore_case():
    # Windows' file systems take two names that differ in case for one.
    return os.name == "nt"


def _joined(folder, name):
    # As img_convert joins them: with "/", which every system takes.
    return folder + name if folder.endswith(("/", "\\")) else f"{folder}/{name}"


# The errors of making a file that are its folder's fault: missing, or not
# writable.
FOLDER_ERRORS = frozenset((errno.ENOENT, errno.ENOTDIR, errno.EACCES, errno.EROFS))


def _folder_of(name):
    """The folder of a name, as img_convert shows it."""
    cut = max(name.rfind("/"), name.rfind("\\") if os.name == "nt" else -1)
    if cut < 0:
        return "."
    return name[:cut] or name[0]


def _identity(path):
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (info.st_dev, info.st_ino)


class _Failed(Exception):
    """A file's conversion ends: the text says why."""


class _File:
    """The conversion of one file."""

    def __init__(self, task, shared):
        self.path, self.shown, self.stem = task[:3]
        self.folder, self.shown_folder, self.format, self.inputs, self.input_paths = shared
        self.written = []
        self.warnings = []

    def warn(self, text):
        self.warnings.append(f"{self.shown}: {text}")

    def output_name(self, image):
        number = f"-{image}" if image else ""
        return f"{self.stem}{number}.{self.format}"

    def output_path(self, image):
        """Where the file's image goes: the name in the folder, or what a
        link of that name leads to; and the name as reports show it."""
        name = self.output_name(image)
        path = os.path.join(self.folder, name)
        shown = _joined(self.shown_folder, name)
        if os.path.islink(path):
            path = os.path.realpath(path)
            return path, shown, os.path.dirname(path)
        return path, shown, _folder_of(shown)

    @staticmethod
    def cannot_create(shown, folder, error):
        """The report of an output that could not be made: the folder's
        fault, where it is missing or not writable, or the file's."""
        if error.errno in FOLDER_ERRORS:
            return _Failed(f"cannot create '{printable(shown)}': folder '{printable(folder)}': "
                           f"{error.strerror}")
        return _Failed(f"cannot create '{printable(shown)}': {error.strerror}")

    def create_temporary(self, image):
        """A new file beside where the image is expected to go, which no
        one else has: (its path, a binary stream on it)."""
        path, shown, folder = self.output_path(image)
        for _ in range(100):
            name = os.path.join(os.path.dirname(path),
                                f".img_convert-{os.getpid()}-{secrets.token_hex(6)}.part")
            try:
                fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0),
                             0o666)
            except FileExistsError:
                continue
            except OSError as error:
                raise self.cannot_create(shown, folder, error) from None
            return name, os.fdopen(fd, "wb", buffering=1 << 16)
        raise self.cannot_create(shown, folder, FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST)))

    def place(self, temporary, image, claim):
        """Puts a whole temporary in place as the file's image (0: its only
        one), once claim(name) has let it have the name. An input is never
        replaced, by any name."""
        path, shown, folder = self.output_path(image)
        there = _identity(path)
        try:
            if there is not None and (there in self.inputs or os.path.realpath(path) in self.input_paths):
                raise _Failed(f"cannot create '{printable(shown)}': it is one of the input files")
            claim(self.output_name(image))
        except _Failed:
            os.unlink(temporary)
            raise
        try:
            os.replace(temporary, path)
        except OSError as error:
            os.unlink(temporary)
            raise self.cannot_create(shown, folder, error) from None
        self.written.append(shown)

    def write_image(self, reader, info, image_number):
        """Writes the reader's current image to a temporary beside where it
        is expected to go (image_number: 0 for an only one): its path, or
        None for an image that gets no output."""
        width, height = info.width, info.height
        if self.format == "png" and (width == 0 or height == 0):
            self.warn(f"a PNG cannot hold an image of {width} x {height} pixels: none is written for it")
            return None
        if self.format == "png":
            # Pillow encodes a whole image: it is read before the
            # temporary is made, so that a cut image leaves nothing.
            image = _png_image(reader, info)
        temporary, out = self.create_temporary(image_number)
        try:
            try:
                if self.format == "png":
                    image.save(out, "PNG")
                else:
                    _write_ppm(reader, info, out)
                out.close()
            except OSError as error:
                if isinstance(error, _ReadFailed):
                    raise _Failed(str(error)) from None
                raise _Failed(f"write error: {error.strerror or error}") from None
        except BaseException:
            if not out.closed:
                try:
                    out.close()
                except OSError:
                    pass
            os.unlink(temporary)
            raise
        return temporary

    def convert(self):
        """Converts the file's images, each to a temporary beside where it
        goes: ([(its number, 0 for an only image; its temporary)], the
        report of the conversion's failure or None). The images the
        failure fell in has none; those before it have theirs."""
        try:
            source = open(self.path, "rb", buffering=0)
        except OSError as error:
            return [], f"{self.shown}: cannot open '{self.shown}': {error.strerror}"
        outputs = []
        error = None
        try:
            with source, _Reader(source, self.warn) as reader:
                began = 0
                while (info := reader.next_image()) is not None:
                    began += 1
                    temporary = self.write_image(reader, info, 0 if began == 1 else began)
                    if temporary is not None:
                        outputs.append([began, temporary])
        except _Failed as failure:
            error = f"{self.shown}: {failure}"
        except BaseException:
            _remove(temporary for _, temporary in outputs)
            raise
        # The first image takes the name of an only one when no other began.
        if outputs and outputs[0][0] == 1 and began == 1:
            outputs[0][0] = 0
        return [tuple(output) for output in outputs], error

    def settle(self, outputs, error, claimed, index, files):
        """Puts the outputs in place, in order, as one run of img_convert
        would: the report of the file's failure, or None. An output whose
        name an earlier file's output has fails the file, and so does one
        that cannot be put in place; the images after it are not kept. An
        only image is put in place after the conversion failed, whose report
        comes first; the first of several when the second began, before."""
        def claim(name):
            owner = claimed.setdefault(name.lower() if _names_ignore_case() else name, index)
            if owner != index:
                raise _Failed(f"its output would have the name of the output of '{printable(files[owner])}'")

        outputs = list(outputs)
        try:
            while outputs:
                image, temporary = outputs.pop(0)
                self.place(temporary, image, claim)
        except _Failed as failure:
            if error is None or image != 0:
                error = f"{self.shown}: {failure}"
        finally:
            _remove(temporary for _, temporary in outputs)
        return error


def _remove(paths):
    for path in paths:
        try:
            os.unlink(path)
        except OSError:
            pass


class _ReadFailed(OSError):
    """The reader's error, inside an image's rows."""


class _Reader(native.Reader):
    """A libimgread reader over an open file, read as it goes."""

    def __init__(self, source, warn):
        def read(_user, buffer, size):
            try:
                got = source.readinto((ctypes.c_char * size).from_address(buffer))
            except OSError:
                return native.READ_FAILED
            return got or 0

        def warning(_user, _code, text):
            warn(native.text(text))

        # Kept here for as long as the reader may call them.
        self._read = native.READ_FN(read)
        self._warning = native.WARNING_FN(warning)
        self._size = os.fstat(source.fileno()).st_size
        self.failure = _Failed
        self._take(native.imgread.imgread_new_callback(self._read, None))
        native.imgread.imgread_set_warning_handler(self.handle, self._warning, None)

    def error(self):
        return super().error() or SHORT_PIXEL_DATA

    def index_rows(self, info):
        """The image's bytes as the file holds them, a byte a pixel; raises
        _Failed where they are cut short. No more is allocated ahead than
        the file's bytes can fill."""
        width, height = info.width, info.height
        pixels = bytearray(width * min(height, max(self._size, 1) // width))
        for y in range(height):
            if (y + 1) * width > len(pixels):
                pixels.extend(bytes(width))
            # Each row lands in place; the view on it goes before the next
            # row may grow the bytes.
            row = (ctypes.c_ubyte * width).from_buffer(pixels, y * width)
            status = native.imgread.imgread_read_index_row(self.handle, row, width)
            del row
            if status != native.IMGREAD_OK:
                raise _Failed(self.error())
        return pixels


def _palette(colormap):
    """The colormap as a PNG palette, as img_convert makes it: each colour
    once, in the order the colormap first has it (the entries past a short
    colormap take one entry, not one each); and each byte's index into it,
    as a table for bytes.translate."""
    entries, index_of = {}, bytearray(256)
    for byte in range(256):
        colour = colormap[3 * byte:3 * byte + 3]
        index_of[byte] = entries.setdefault(colour, len(entries))
    return b"".join(entries), bytes(index_of)


def _png_image(reader, info):
    """The reader's current image as Pillow holds it for PNG, as img_convert
    stores it: gray levels where every pixel must be gray (no colormap, or
    a colormap all of whose entries are gray), else the colormap as a
    palette where the image is large enough for it to pay (Pillow packs the
    indices into as few bits as the palette needs), else RGB. The kind is
    told from the colormap, not from the entries the pixels select."""
    size = (info.width, info.height)
    pixels = reader.index_rows(info)
    if not info.colormapped:
        return Image.frombuffer("L", size, pixels, "raw", "L", 0, 1)
    colormap = reader.colormap()
    reds, greens, blues = colormap[0::3], colormap[1::3], colormap[2::3]
    if reds == greens == blues:
        return Image.frombuffer("L", size, pixels.translate(reds), "raw", "L", 0, 1)
    palette, index_of = _palette(colormap)
    if info.width * info.height >= PIXELS_PER_ENTRY * (len(palette) // 3):
        image = Image.frombuffer("P", size, pixels.translate(index_of), "raw", "P", 0, 1)
        image.putpalette(palette, "RGB")
        return image
    image = Image.frombuffer("P", size, pixels, "raw", "P", 0, 1)
    image.putpalette(colormap, "RGB")
    return image.convert("RGB")


def _write_ppm(reader, info, out):
    """The image as img_convert writes it: a raw PPM header, then its rows
    as RGB, a row at a time."""
    width, height = info.width, info.height
    out.write(b"P6\n%d %d\n255\n" % (width, height))
    if width == 0 or height == 0:
        return
    row = (ctypes.c_ubyte * (width * 3))()
    for _ in range(height):
        if native.imgread.imgread_read_row(reader.handle, row, len(row)) != native.IMGREAD_OK:
            raise _ReadFailed(reader.error())
        out.write(row)


def _convert_tasks(tasks, shared):
    """Converts files in turn, each image to a temporary beside where it
    goes: for each, (its images' numbers and temporaries, the report of its
    failure or None, its warnings). Run by a process or a worker; what it
    wrote is put in place by the caller of convert(), file by file."""
    results = []
    try:
        for task in tasks:
            if task[3] is not None:
                results.append(([], None, []))
                continue
            one = _File(task, shared)
            try:
                outputs, error = one.convert()
            except MemoryError:
                outputs, error = [], f"{one.shown}: out of memory"
            results.append((outputs, error, one.warnings))
    except BaseException:
        _remove(temporary for outputs, _, _ in results for _, temporary in outputs)
        raise
    return results


def _chunks(items, count):
    size = -(-len(items) // count)
    return [items[i:i + size] for i in range(0, len(items), size)]


def convert_each(files, out_dir, format="png", jobs=None, client=None):
    """convert(), giving each file's Converted as soon as it is known, in
    the order of the files."""
    if isinstance(files, (str, bytes, os.PathLike)):
        files = [files]
    files = [os.fsdecode(os.fspath(f)) for f in files]
    out_dir = os.fsdecode(os.fspath(out_dir))
    if format not in FORMATS:
        raise ValueError(f"format takes ppm or png, not {format!r}")
    if client is not None and jobs is not None:
        raise ValueError("give jobs or client, not both")
    if jobs is None:
        jobs = os.cpu_count() or 1
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1:
        raise ValueError(f"jobs takes a number of processes from 1 up, not {jobs!r}")
    if not files:
        return
    os.makedirs(out_dir, exist_ok=True)

    # Which files' outputs would take the same names: the later ones fail,
    # naming the first. The inputs are known by what they are, so that no
    # output replaces one by any name or link.
    first_of = {}
    tasks = []
    inputs = set()
    input_paths = set()
    fold = _names_ignore_case()
    for index, path in enumerate(files):
        stem = output_stem(path)
        first = first_of.setdefault(stem.lower() if fold else stem, index)
        tasks.append((os.path.abspath(path), printable(path), stem,
                      None if first == index else files[first]))
        identity = _identity(path)
        if identity is not None:
            inputs.add(identity)
            input_paths.add(os.path.realpath(path))
    shared = (os.path.abspath(out_dir), out_dir, format, frozenset(inputs), frozenset(input_paths))

    pool = futures = None
    if client is not None:
        workers = max(1, sum(client.nthreads().values()))
        futures = client.map(_convert_tasks, _chunks(tasks, workers * TASKS_PER_WORKER),
                             shared=shared, pure=False)
    elif jobs > 1 and len(tasks) > 1:
        pool = concurrent.futures.ProcessPoolExecutor(min(jobs, len(tasks)))
        futures = [pool.submit(_convert_tasks, batch, shared)
                   for batch in _chunks(tasks, min(jobs, len(tasks)) * TASKS_PER_WORKER)]
    # The outputs are put in place here, file by file in their order, so
    # that where two files' images would take one name the earlier file has
    # it, however the work was shared out.
    claimed = {}
    index = 0
    taken = 0
    results = []
    try:
        while index < len(tasks):
            if futures is None:
                results = _convert_tasks([tasks[index]], shared)
            else:
                results = futures[taken].result()
                taken += 1
            while results:
                outputs, error, warnings = results.pop(0)
                task = tasks[index]
                one = _File(task, shared)
                if task[3] is not None:
                    error = f"{task[1]}: its output would have the name of the output of " \
                            f"'{printable(task[3])}'"
                else:
                    error = one.settle(outputs, error, claimed, index, files)
                index += 1
                yield Converted(files[index - 1], one.written, error, warnings)
    finally:
        # Left off early: what was written and not put in place goes, with
        # what the work not taken up wrote, where it has ended.
        _remove(temporary for outputs, _, _ in results for _, temporary in outputs)
        if pool is not None:
            pool.shutdown(cancel_futures=True)
        if futures is not None:
            _abandon(futures[taken:])


def _abandon(futures):
    """What the work not taken up wrote is removed, where it has ended."""
    for future in futures:
        future.cancel()
    for future in futures:
        try:
            if future.done() and not future.cancelled():
                _remove(temporary for outputs, _, _ in future.result()
                        for _, temporary in outputs)
        except Exception:  # noqa: BLE001 (its failure is no one's now)
            pass


def convert(files, out_dir, format="png", jobs=None, client=None):
    """Converts img files into the folder out_dir (made if need be), as
    `img_convert -d out_dir -f format` does, and returns a Converted for
    each file, in their order.

    A file of one image becomes NAME.png (or .ppm), one of several
    NAME-1.png, NAME-2.png, ...; NAME is the file's base name less a final
    ".img" in any letter case ("x.bin" gives "x.bin.png"). Each output is
    written to a temporary beside it and put in place whole. A file that
    fails does not stop the others: what it converted before the failure
    is kept, the image the failure fell in is not written, and its error
    says why. A file whose outputs would take the names of an earlier
    file's fails, and so does an output that would replace an input.

    format: "png" (8-bit gray, or RGB or a palette, the pixels img_convert
    gives) or "ppm" (img_convert's own bytes).
    jobs: how many processes of this machine convert at once (default: one
    for each core); 1 converts in this process.
    client: a Dask distributed.Client, whose workers convert the files
    instead; they must have this package installed, and see the files and
    the folder under the same paths.
    """
    return list(convert_each(files, out_dir, format, jobs, client))
