"""The build of the Python package pillow-img-convert (pyproject.toml).

It is setuptools' build, with two more steps: the project's CMake builds
libimgread and libimgwrite alone (IMG_CONVERT_LIBRARIES_ONLY), which go
inside the package beside _native, and _version.py gets the project's one
version, from CMakeLists.txt. The package reaches the libraries through
ctypes, not through Python's C interface, so one wheel serves every Python 3
of a platform: it is tagged py3-none-PLATFORM. On Linux PLATFORM is the
manylinux tag that the libraries are checked to meet (see
manylinux_platform), or linux_ARCH where they are not.

As a PEP 517 backend it is setuptools' own, but that it asks for CMake from
the package index where this machine has none recent enough.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import build_meta as _setuptools
from setuptools.command.build_py import build_py

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = "img_convert"
CMAKE_LEAST = (3, 25)

# The libraries a manylinux wheel's may need of the system, as every policy
# allows them (the dynamic loader, which thread-local storage calls into, is
# the C library's own part, in every process), and the architectures' names
# in platform tags.
MANYLINUX_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                       "libgcc_s.so.1",
                       "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "ld-linux.so.2", "ld64.so.1",
                       "ld64.so.2"}
# libgcc_s's symbol versions up to this one are in every policy's list.
LIBGCC_NEWEST = (4, 8, 0)
ELF_MACHINES = (("X86-64", "x86_64"), ("AArch64", "aarch64"), ("S/390", "s390x"),
                ("80386", "i686"), ("PowerPC64", "ppc64le"))


# --- the PEP 517 hooks -------------------------------------------------------

def _cmake_version():
    try:
        out = subprocess.run(["cmake", "--version"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    found = re.search(r"version (\d+)\.(\d+)", out)
    return (int(found[1]), int(found[2])) if found else None


def _cmake_wanted():
    version = _cmake_version()
    return [] if version and version >= CMAKE_LEAST else ["cmake>=%d.%d" % CMAKE_LEAST]


def get_requires_for_build_wheel(config_settings=None):
    return _setuptools.get_requires_for_build_wheel(config_settings) + _cmake_wanted()


def get_requires_for_build_editable(config_settings=None):
    return _setuptools.get_requires_for_build_editable(config_settings) + _cmake_wanted()


get_requires_for_build_sdist = _setuptools.get_requires_for_build_sdist
prepare_metadata_for_build_wheel = _setuptools.prepare_metadata_for_build_wheel
build_wheel = _setuptools.build_wheel
build_sdist = _setuptools.build_sdist
if hasattr(_setuptools, "build_editable"):
    prepare_metadata_for_build_editable = _setuptools.prepare_metadata_for_build_editable
    build_editable = _setuptools.build_editable


# --- what setup.py uses ------------------------------------------------------

def project_version():
    """The version in CMakeLists.txt's project(), the project's one."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*img_convert\s+VERSION\s+([0-9.]+)", text, re.M)
    if not found:
        raise RuntimeError("CMakeLists.txt gives no project VERSION")
    return found[1]


def _library_file(stem):
    """_native's own name for a library on this platform."""
    namespace = {}
    source = (ROOT / "python" / PACKAGE / "_native.py").read_text(encoding="utf-8")
    found = re.search(r"^def library_file\(.*?(?=^\S)", source, re.M | re.S)
    exec(compile(found[0], "_native.py", "exec"), {"sys": sys}, namespace)
    return namespace["library_file"](stem)


def _run(*command, cwd=None):
    print("running:", " ".join(str(part) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True, cwd=cwd)


def _elf(path, *options):
    return subprocess.run(["readelf", "--wide", *options, str(path)], capture_output=True,
                          text=True, check=True).stdout


def manylinux_platform(libraries):
    """The manylinux tag the libraries meet, with what was found; or None
    and the reason they meet none.

    Checked for each: an ELF shared library of one architecture; no RPATH or
    RUNPATH; needing no library beyond the C library's own and its loader
    and libgcc_s (the C++ runtime is linked in); of the versioned symbols it
    takes from them, only GLIBC_* ones, the newest of which gives the tag
    (manylinux_2_Y runs where glibc is 2.Y or later), and libgcc_s's GCC_*
    ones no newer than LIBGCC_NEWEST."""
    if not shutil.which("readelf"):
        return None, "readelf (binutils) is not there to check the libraries"
    newest = (2, 5)
    machines = set()
    for library in libraries:
        header = _elf(library, "--file-header")
        machine = re.search(r"Machine:\s+(.*)", header)[1]
        arch = next((arch for name, arch in ELF_MACHINES if name in machine), None)
        if arch == "ppc64le" and "little endian" not in header:
            arch = None
        if "DYN" not in re.search(r"Type:\s+(.*)", header)[1] or arch is None:
            return None, f"{library.name} is not a shared library of an architecture manylinux has"
        machines.add(arch)
        dynamic = _elf(library, "--dynamic")
        if re.search(r"\((RPATH|RUNPATH)\)", dynamic):
            return None, f"{library.name} has an RPATH or RUNPATH"
        needed = set(re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic))
        if needed - MANYLINUX_LIBRARIES:
            return None, f"{library.name} needs {', '.join(sorted(needed - MANYLINUX_LIBRARIES))}"
        versions = set(re.findall(r"Name: (\S+)\s+Flags", _elf(library, "--version-info")))
        for version in versions:
            gcc = re.fullmatch(r"GCC_(\d+)\.(\d+)(?:\.(\d+))?", version)
            if gcc and tuple(int(part or 0) for part in gcc.groups()) <= LIBGCC_NEWEST:
                continue
            glibc = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(?:\.\d+)?", version)
            if not glibc:
                return None, f"{library.name} takes symbols of version {version}"
            newest = max(newest, (int(glibc[1]), int(glibc[2])))
    if len(machines) != 1:
        return None, "the libraries are not of one architecture"
    return f"manylinux_{newest[0]}_{newest[1]}_{machines.pop()}", None


class BuildPy(build_py):
    """The modules, _version.py, and the two libraries built by CMake."""

    def run(self):
        super().run()
        if getattr(self, "editable_mode", False):
            raise RuntimeError("pillow-img-convert has no editable install: its libraries are built")
        package = pathlib.Path(self.build_lib) / PACKAGE
        template = (ROOT / "python" / PACKAGE / "_version.py.in").read_text(encoding="utf-8")
        (package / "_version.py").write_text(template.replace("@PROJECT_VERSION@", project_version()),
                                             encoding="utf-8")
        libraries = self.build_libraries(package)
        self.distribution.img_convert_platform = self.platform(libraries)

    def build_libraries(self, package):
        build = pathlib.Path(self.get_finalized_command("build").build_temp).resolve() / "cmake"
        generator = [] if (build / "CMakeCache.txt").exists() else ["-DCMAKE_BUILD_TYPE=Release"]
        _run("cmake", "-S", ROOT, "-B", build, "-DIMG_CONVERT_LIBRARIES_ONLY=ON", *generator)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        _run("cmake", "--build", build, "--config", "Release", "--target", "imgread", "imgwrite",
             "--parallel", jobs)
        built = (build / "libraries-Release.txt").read_text(encoding="utf-8").split()
        libraries = []
        for path, stem in zip(built, ("imgread", "imgwrite")):
            target = package / _library_file(stem)
            shutil.copyfile(path, target)
            if sys.platform.startswith("linux"):
                # No symbols but those programs call, and no search path
                # of the build's.
                if shutil.which("strip"):
                    _run("strip", "--strip-unneeded", target)
                if shutil.which("patchelf") and subprocess.run(
                        ["patchelf", "--print-rpath", target], capture_output=True,
                        text=True).stdout.strip():
                    _run("patchelf", "--remove-rpath", target)
            libraries.append(target)
        return libraries

    def platform(self, libraries):
        if not sys.platform.startswith("linux"):
            return None
        tag, reason = manylinux_platform(libraries)
        if tag is None:
            print(f"the wheel is not manylinux: {reason}", flush=True)
        else:
            print(f"the libraries meet {tag}", flush=True)
        return tag


def commands():
    """The setuptools commands of this build."""
    found = {"build_py": BuildPy}
    try:
        from setuptools.command.bdist_wheel import bdist_wheel
    except ImportError:
        try:
            from wheel.bdist_wheel import bdist_wheel  # setuptools before 70.1
        except ImportError:
            return found

    class BdistWheel(bdist_wheel):
        """One wheel for every Python 3 of the platform: py3-none-PLATFORM."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            platform = getattr(self.distribution, "img_convert_platform", None)
            if platform is None:
                platform = super().get_tag()[2]
            return "py3", "none", platform

    found["bdist_wheel"] = BdistWheel
    return found
