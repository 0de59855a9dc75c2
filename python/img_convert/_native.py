"""libimgread and libimgwrite through ctypes.

Each library is loaded from beside this module first, where a wheel puts
it, and else by the name the system's loader finds it under (the installed
packages', or a build's through LD_LIBRARY_PATH).
"""

import ctypes
import os
import sys

IMGREAD_OK = 0
IMGREAD_END = 1
IMGREAD_ERROR = -1

IMGWRITE_OK = 0
IMGWRITE_RGB = 0
IMGWRITE_GRAY = 1
IMGWRITE_INDEXED = 2

# imgwrite_code values. A refused call is the caller's fault but for memory;
# a failed run is the output's.
IMGWRITE_E_WRITE_ERROR = 1
IMGWRITE_E_CREATE = 2
IMGWRITE_E_OUT_OF_MEMORY = 18
IMGWRITE_E_NO_IMAGE = 19

# The first bytes imgread_check_signature needs; it says no to fewer.
SIGNATURE_SIZE = 30

# The bytes imgread_colormap gives: 256 entries, red, green and blue.
COLORMAP_SIZE = 768


class ImgreadInfo(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("colormapped", ctypes.c_int),
        ("colormap_entries", ctypes.c_int),
    ]


WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
# A reader's source: fills the buffer, returns the bytes given, 0 at the
# end, READ_FAILED when reading failed.
READ_FN = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
READ_FAILED = ctypes.c_size_t(-1).value
# A warning: the user pointer, its code and its text.
WARNING_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p)


def _declare(lib, name, restype, *argtypes):
    try:
        function = getattr(lib, name)
    except AttributeError as error:
        # A library older than the functions this package calls.
        raise ImportError(f"img_convert needs {lib._name} with {name}: {error}") from error
    function.restype = restype
    function.argtypes = list(argtypes)


def library_file(stem, platform=sys.platform):
    """The name a library of major version 1 has on a platform."""
    if platform in ("win32", "cygwin"):
        return f"lib{stem}.dll"
    if platform == "darwin":
        return f"lib{stem}.1.dylib"
    return f"lib{stem}.so.1"


def _load(stem):
    name = library_file(stem)
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    tried = []
    for candidate in (beside, name) if os.path.exists(beside) else (name,):
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(str(error))
    raise ImportError(f"img_convert needs {name}, which cannot be loaded: {'; '.join(tried)}")


imgread = _load("imgread")
_p = ctypes.c_void_p
_declare(imgread, "imgread_new_memory", _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_new_callback", _p, READ_FN, _p)
_declare(imgread, "imgread_set_warning_handler", ctypes.c_int, _p, WARNING_FN, _p)
_declare(imgread, "imgread_next_image", ctypes.c_int, _p, ctypes.POINTER(ImgreadInfo))
_declare(imgread, "imgread_read_row", ctypes.c_int, _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_read_index_row", ctypes.c_int, _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_colormap", ctypes.c_int, _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_error", ctypes.c_char_p, _p)
_declare(imgread, "imgread_free", None, _p)
_declare(imgread, "imgread_check_signature", ctypes.c_int, _p, ctypes.c_size_t)
_declare(imgread, "imgread_version", ctypes.c_char_p)

imgwrite = _load("imgwrite")
_declare(imgwrite, "imgwrite_new_callback", _p, WRITE_FN, _p)
_declare(imgwrite, "imgwrite_set_colors", ctypes.c_int, _p, ctypes.c_int, ctypes.c_int)
_declare(imgwrite, "imgwrite_begin_image", ctypes.c_int, _p, ctypes.c_int, ctypes.c_int,
         ctypes.c_int, _p, ctypes.c_int)
_declare(imgwrite, "imgwrite_write_row", ctypes.c_int, _p, _p, ctypes.c_size_t)
_declare(imgwrite, "imgwrite_finish", ctypes.c_int, _p)
_declare(imgwrite, "imgwrite_error", ctypes.c_char_p, _p)
_declare(imgwrite, "imgwrite_error_code", ctypes.c_int, _p)
_declare(imgwrite, "imgwrite_free", None, _p)
_declare(imgwrite, "imgwrite_version", ctypes.c_char_p)


def text(raw):
    return raw.decode("utf-8", "replace") if raw else ""


class Reader:
    """A libimgread reader, freed when its with block ends. A subclass
    makes the reader (taken by _take) and names the exception its errors
    raise (failure)."""

    failure = OSError

    def _take(self, handle):
        if not handle:
            raise MemoryError("no memory for an img reader")
        self.handle = handle

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        imgread.imgread_free(self.handle)

    def error(self):
        return text(imgread.imgread_error(self.handle))

    def next_image(self):
        """The next image's info, None after the last; raises failure with
        the reader's error."""
        info = ImgreadInfo()
        status = imgread.imgread_next_image(self.handle, ctypes.byref(info))
        if status == IMGREAD_OK:
            return info
        if status == IMGREAD_END:
            return None
        raise self.failure(self.error())

    def colormap(self):
        """The current image's colormap: 768 bytes, the colour of each index."""
        rgb = (ctypes.c_ubyte * COLORMAP_SIZE)()
        if imgread.imgread_colormap(self.handle, rgb, COLORMAP_SIZE) != IMGREAD_OK:
            raise self.failure(self.error())
        return bytes(rgb)
