"""img images in Pillow, read with libimgread and written with libimgwrite.

Importing the package registers the format: Image.open reads an img file
(told by its content), each of its images a frame; im.save("x.img") writes
one, with colors= (2 to 256) and dither= for pictures of more colours, and
save_all=True (with append_images=) writes several to a file.

convert(files, out_dir) converts many img files into a folder, as PNG or
PPM, named as img_convert -d names them, in processes of this machine or on
a Dask cluster's workers; python3 -m img_convert does the same from a shell.
"""

from PIL import Image

from . import _native, _reader, _writer
from ._batch import Converted, convert
from ._reader import ImgImageFile
from ._version import __version__

__all__ = ["ImgImageFile", "FORMAT", "MIME_TYPE", "library_versions", "convert", "Converted",
           "__version__"]

FORMAT = _reader.FORMAT
MIME_TYPE = "image/x-img-convert"


def library_versions():
    """The versions of libimgread and libimgwrite this process runs with."""
    return (_native.text(_native.imgread.imgread_version()),
            _native.text(_native.imgwrite.imgwrite_version()))


Image.register_open(FORMAT, ImgImageFile, _reader._accept)
Image.register_save(FORMAT, _writer.save)
Image.register_save_all(FORMAT, _writer.save_all)
Image.register_extension(FORMAT, ".img")
Image.register_mime(FORMAT, MIME_TYPE)
