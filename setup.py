"""The Python package's build, which pyproject.toml describes: the steps
beyond setuptools' own are in python/img_convert_build.py."""

import os
import sys

from setuptools import setup
from setuptools.dist import Distribution

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "python"))
import img_convert_build  # noqa: E402


class LibrariesInside(Distribution):
    """A package that carries native libraries: installed and packed as one
    for a platform."""

    def has_ext_modules(self):
        return True


# What the build makes goes to build-python/, beside the other builds, not
# into the sources (setuptools' own build/ is the CMake preset's).
os.makedirs("build-python", exist_ok=True)
setup(
    version=img_convert_build.project_version(),
    cmdclass=img_convert_build.commands(),
    distclass=LibrariesInside,
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
