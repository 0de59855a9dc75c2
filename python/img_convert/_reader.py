"""Reading img files into Pillow images, a frame for each image of a file."""

import ctypes

from PIL import Image, ImageFile, ImagePalette

from . import _native as native

FORMAT = "IMG"
DESCRIPTION = "img image"


def _accept(prefix):
    # Pillow hands over only the first 16 bytes, too few for libimgread's
    # check: the tag after the preamble picks the candidates, and _open
    # checks the whole signature.
    if len(prefix) >= native.SIGNATURE_SIZE:
        return native.imgread.imgread_check_signature(prefix, len(prefix)) == 1
    return prefix[8:10] == b"AT"


class _Reader(native.Reader):
    """A libimgread reader over bytes that outlive it."""

    def __init__(self, data):
        self.failure = _ReadError
        self.data = data
        self._take(native.imgread.imgread_new_memory(data, len(data)))

    def rows(self, info):
        """The image's bytes as the file holds them, a byte a pixel (colormap
        indices, or gray levels): (pixels, the rows read whole, the error
        that cut them short or None). Each pixel is a byte of the file, so
        no more is held than the file's bytes could fill: an image that
        announces more is cut short, and its rows past the file are never
        allocated."""
        width, height = info.width, info.height
        if width == 0 or height == 0:
            # No row to read: libimgread has none to give (IMGREAD_END).
            return bytearray(), height, None
        held = min(height, len(self.data) // width)
        pixels = bytearray(width * held)
        for y in range(held):
            # Each row lands in place: the image is held once, not a row
            # list and its join besides.
            row = (ctypes.c_ubyte * width).from_buffer(pixels, y * width)
            if native.imgread.imgread_read_index_row(self.handle, row, width) != native.IMGREAD_OK:
                return pixels, y, self.error() or "EOF / read error"
        if held < height:
            # The file ends before this row: the reader says how.
            row = (ctypes.c_ubyte * width)()
            native.imgread.imgread_read_index_row(self.handle, row, width)
            return pixels, held, self.error() or "EOF / read error"
        return pixels, height, None

    def pass_rows(self, info):
        """Reads the image's rows, keeping none; raises the error that cuts
        them short."""
        if info.width == 0:
            return
        row = (ctypes.c_ubyte * info.width)()
        for _ in range(info.height):
            if native.imgread.imgread_read_index_row(self.handle, row, info.width) != native.IMGREAD_OK:
                raise _CutError(self.error() or "EOF / read error")


class _ReadError(Exception):
    pass


class _CutError(_ReadError):
    """An image's rows cut short."""


class ImgImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = DESCRIPTION
    _close_exclusive_fp_after_loading = False

    def _open(self):
        head = self.fp.read(native.SIGNATURE_SIZE)
        if native.imgread.imgread_check_signature(head, len(head)) != 1:
            raise SyntaxError("not an img file")
        self._data = head + self.fp.read()
        # Every image is found now, which reads through the file once
        # without keeping its pixels: n_frames is known, and an error before
        # the first image fails the open.
        self._frames = []
        self._trailing_error = None
        with _Reader(self._data) as reader:
            try:
                while True:
                    info = reader.next_image()
                    if info is None:
                        break
                    self._frames.append((info.width, info.height, bool(info.colormapped)))
            except _ReadError as error:
                self._trailing_error = str(error)
        if not self._frames:
            raise OSError(f"bad img file: {self._trailing_error}")
        width, height, _ = self._frames[0]
        if width == 0 or height == 0:
            # Pillow holds no image of no pixels.
            raise OSError(f"img file of an empty image ({width} x {height})")
        self._frame = -1
        self._loaded = None
        self._select(0)

    @property
    def n_frames(self):
        return len(self._frames)

    @property
    def is_animated(self):
        return len(self._frames) > 1

    def _select(self, frame):
        width, height, colormapped = self._frames[frame]
        mode = "P" if colormapped else "L"
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode
        self._size = (width, height)
        self.palette = None
        self.im = None
        self._frame = frame

    def seek(self, frame):
        if frame == self._frame:
            return
        if not 0 <= frame < len(self._frames):
            reason = f" (the file ends in an error: {self._trailing_error})" if self._trailing_error else ""
            raise EOFError(f"no image {frame} in this img file of {len(self._frames)}{reason}")
        # Pillow held the first image to its size limit on open; every
        # other is held to it here, before the image chosen changes.
        width, height, _ = self._frames[frame]
        Image._decompression_bomb_check((width, height))
        self._select(frame)

    def tell(self):
        return self._frame

    def load(self):
        if self._loaded != self._frame or self.im is None:
            self._decode()
        return Image.Image.load(self)

    def verify(self):
        """Fails unless the file converts whole: every image's rows there,
        and no error after the last. The pixels are kept nowhere, and the
        image loads after, from the bytes read on open."""
        super().verify()
        try:
            with _Reader(self._data) as reader:
                while (info := reader.next_image()) is not None:
                    reader.pass_rows(info)
        except _CutError as error:
            raise OSError(f"image file is truncated: {error}") from None
        except _ReadError as error:
            raise OSError(f"bad img file: {error}") from None

    def _decode(self):
        width, height, colormapped = self._frames[self._frame]
        with _Reader(self._data) as reader:
            for _ in range(self._frame + 1):
                info = reader.next_image()
            # All 256 entries, not the colormap's length: a byte past it
            # selects an entry too (black, or one an earlier colormap of the
            # file left), and a colormap cut short ends in an entry past its
            # length. The palette then gives every index the colour
            # img_convert gives it.
            palette = reader.colormap() if colormapped else None
            pixels, whole, error = reader.rows(info)
        if error is not None and not ImageFile.LOAD_TRUNCATED_IMAGES:
            raise OSError(f"image file is truncated: {error}")
        if width == 0 or height == 0:
            # Pillow makes no image of no pixels from bytes.
            image = Image.new(self.mode, (width, height))
        elif whole < height:
            # The rows the file holds, and zeros below them, as Pillow's
            # own formats leave what a truncated file lacks: index 0 in a
            # "P" image (whatever colour the colormap gives it), black in
            # an "L" one.
            image = Image.new(self.mode, (width, height))
            if whole:
                image.paste(Image.frombuffer(self.mode, (width, whole), pixels, "raw", self.mode, 0, 1))
        else:
            # The image maps the bytes read, which it keeps, rather than
            # copying them: Pillow copies a mapped image before it changes.
            image = Image.frombuffer(self.mode, (width, height), pixels, "raw", self.mode, 0, 1)
        self.im = image.im
        self.palette = ImagePalette.raw("RGB", palette) if colormapped else None
        self._loaded = self._frame
        if self._exclusive_fp and self.fp is not None and len(self._frames) == 1:
            self.fp.close()
            self.fp = None
