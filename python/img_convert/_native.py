"""libimgread and libimgwrite through ctypes.

The libraries are loaded by their SONAME, so the ones the system's loader
finds are used: the installed packages', or a build's through
LD_LIBRARY_PATH.
"""

import ctypes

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


def _declare(lib, name, restype, *argtypes):
    try:
        function = getattr(lib, name)
    except AttributeError as error:
        # A library older than the functions this package calls.
        raise ImportError(f"img_convert needs {lib._name} with {name}: {error}") from error
    function.restype = restype
    function.argtypes = list(argtypes)


def _load(soname):
    try:
        return ctypes.CDLL(soname)
    except OSError as error:
        raise ImportError(f"img_convert needs {soname}, which cannot be loaded: {error}") from error


imgread = _load("libimgread.so.1")
_p = ctypes.c_void_p
_declare(imgread, "imgread_new_memory", _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_next_image", ctypes.c_int, _p, ctypes.POINTER(ImgreadInfo))
_declare(imgread, "imgread_read_row", ctypes.c_int, _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_read_index_row", ctypes.c_int, _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_colormap", ctypes.c_int, _p, _p, ctypes.c_size_t)
_declare(imgread, "imgread_error", ctypes.c_char_p, _p)
_declare(imgread, "imgread_free", None, _p)
_declare(imgread, "imgread_check_signature", ctypes.c_int, _p, ctypes.c_size_t)
_declare(imgread, "imgread_version", ctypes.c_char_p)

imgwrite = _load("libimgwrite.so.1")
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
