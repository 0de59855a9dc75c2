"""Writing Pillow images as img files, one image or several to a file."""

import ctypes
import functools
import numbers

from PIL import Image, ImageSequence

from . import _native as native

# What each mode is written as: rows of gray levels, of palette entries, or
# of RGB. Modes with alpha are laid over white first; the rest become RGB.
_ALPHA_MODES = {"RGBA": "RGB", "RGBa": "RGB", "PA": "RGB", "LA": "L", "La": "L"}


def _options(info):
    colors = info.get("colors", 256)
    if isinstance(colors, bool) or not isinstance(colors, numbers.Integral) or not 2 <= colors <= 256:
        raise ValueError(f"colors must be a whole number from 2 to 256, not {colors!r}")
    dither = info.get("dither", False)
    if dither not in (True, False):
        raise ValueError(f"dither must be True or False, not {dither!r}")
    return int(colors), bool(dither)


def _over_white(image, base):
    alpha = image.getchannel("A")
    return Image.composite(image.convert(base), Image.new(base, image.size, "white"), alpha)


@functools.cache
def _scale16():
    # A 16-bit sample v becomes the 8-bit level nearest v * 255 / 65535,
    # as pnm_to_img scales a PGM of maxval 65535.
    return [(v * 255 + 32767) // 65535 for v in range(65536)]


def _gray16(image):
    """A 16-bit gray image (mode "I", in which Pillow opens 16-bit PGM and
    PNG, or "I;16" and its kin) as 8-bit levels. Samples of an "I" image
    outside 0 to 65535 are taken as the nearer end."""
    if image.mode != "I":
        image = image.convert("I")
    return image.point(_scale16(), "L")


def _palette_alpha(image):
    # A palette of RGBA entries (as quantize() gives an image with alpha)
    # carries alpha without a "transparency" key.
    return "transparency" in image.info or getattr(image.palette, "mode", "RGB") == "RGBA"


def _rows(image):
    """The image as imgwrite takes it: its format, its pixel bytes, the
    bytes a row and its palette (None but for indexed rows)."""
    mode = image.mode
    if mode == "P" and _palette_alpha(image):
        image, mode = image.convert("RGBA"), "RGBA"
    if mode == "I" or mode.startswith("I;16"):
        image, mode = _gray16(image), "L"
    if mode in _ALPHA_MODES:
        image = _over_white(image.convert("LA" if _ALPHA_MODES[mode] == "L" else "RGBA"),
                            _ALPHA_MODES[mode])
    elif mode == "1":
        image = image.convert("L")
    elif mode not in ("L", "P", "RGB"):
        image = image.convert("RGB")
    width = image.width
    if image.mode == "L":
        return native.IMGWRITE_GRAY, image, width, None
    if image.mode == "P":
        # Every index has an entry: what Pillow's palette leaves out is black.
        palette = bytes(image.getpalette("RGB") or b"")[:768]
        palette += bytes(768 - len(palette))
        return native.IMGWRITE_INDEXED, image, width, palette
    return native.IMGWRITE_RGB, image, width * 3, None


# Rows are handed over a strip at a time: the library keeps what it needs,
# and the bytes of a whole image (twice over while Pillow joins them) would
# be a second copy of it beside the library's.
_STRIP_ROWS = 256


class _Writer:
    """A libimgwrite writer whose file is held here until it is whole."""

    def __init__(self):
        self.chunks = []
        self.callback = native.WRITE_FN(self._take)
        self.handle = native.imgwrite.imgwrite_new_callback(self.callback, None)
        if not self.handle:
            raise MemoryError("no memory for an img writer")

    def _take(self, _user, data, size):
        try:
            self.chunks.append(ctypes.string_at(data, size))
        except MemoryError:
            return 1
        return 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        native.imgwrite.imgwrite_free(self.handle)

    def check(self, status):
        if status == native.IMGWRITE_OK:
            return
        code = native.imgwrite.imgwrite_error_code(self.handle)
        message = native.text(native.imgwrite.imgwrite_error(self.handle))
        if code == native.IMGWRITE_E_OUT_OF_MEMORY:
            raise MemoryError(message)
        if code in (native.IMGWRITE_E_WRITE_ERROR, native.IMGWRITE_E_CREATE, native.IMGWRITE_E_NO_IMAGE):
            raise OSError(message)
        raise ValueError(f"cannot write this image as img: {message}")

    def add(self, image):
        kind, image, stride, palette = _rows(image)
        entries = 256 if palette is not None else 0
        width, height = image.size
        self.check(native.imgwrite.imgwrite_begin_image(self.handle, width, height, kind, palette,
                                                        entries))
        for top in range(0, height, _STRIP_ROWS):
            bottom = min(height, top + _STRIP_ROWS)
            strip = image.crop((0, top, width, bottom)).tobytes()
            # Read in place: c_char_p points into the bytes, copying nothing.
            base = ctypes.cast(ctypes.c_char_p(strip), ctypes.c_void_p).value
            for y in range(bottom - top):
                self.check(native.imgwrite.imgwrite_write_row(self.handle, base + y * stride, stride))

    def finish(self):
        """The file's bytes, in the pieces the library gave them."""
        self.check(native.imgwrite.imgwrite_finish(self.handle))
        return self.chunks


def _write(images, fp, info):
    colors, dither = _options(info)
    with _Writer() as writer:
        writer.check(native.imgwrite.imgwrite_set_colors(writer.handle, colors, int(dither)))
        for image in images:
            writer.add(image)
        pieces = writer.finish()
    # Nothing reaches the file before every image is written: a failure
    # leaves it as Pillow left it, empty (or removed, if Pillow made it).
    for piece in pieces:
        fp.write(piece)


def save(image, fp, filename):
    _write([image], fp, image.encoderinfo)


def save_all(image, fp, filename):
    info = image.encoderinfo
    _options(info)
    start = image.tell()
    try:
        frames = []
        for sequence in [image, *info.get("append_images", [])]:
            for frame in ImageSequence.Iterator(sequence):
                frames.append(frame.copy())
    finally:
        image.seek(start)
    _write(frames, fp, info)
