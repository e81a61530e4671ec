"""Builds the vudu Python package: CMake builds the module's target for the Python that runs the build,
and setuptools packs it with python/vudu/*.py.

    pip install --no-build-isolation .            (or '.[corpus]' for Dask)
    python3 -m build --no-isolation --wheel

environment: VUDU_CMAKE_BUILD_DIR  a CMake build tree to reuse (default: one under build-pip/)
             CMAKE_BUILD_PARALLEL_LEVEL  compile jobs (default: one per core)
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.errors import SetupError

ROOT = os.path.dirname(os.path.abspath(__file__))
# Not build/: that is where the project's own CMake build usually lives.
BUILD_BASE = "build-pip"


def project_version():
    """The version CMake's project() gives, so that the package and the library agree."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", f.read())
    if not match:
        raise SetupError("CMakeLists.txt gives no project version")
    return match.group(1)


class CMakeBuild(build_ext):
    """Builds the module's CMake target instead of compiling sources itself."""

    def build_extension(self, ext):
        build_dir = os.environ.get("VUDU_CMAKE_BUILD_DIR") or os.path.join(os.path.abspath(self.build_temp), "cmake")
        # A tree built before for another Python keeps what CMake found for that one (its headers above
        # all): forgotten first, so that the module is built for this Python.
        configure = ["cmake", "-S", ROOT, "-B", build_dir, "-U", "Python3_*", "-U", "_Python3_*",
                     "-DCMAKE_BUILD_TYPE=Release", "-DVUDU_TESTS=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
        # Where pybind11 comes from pip rather than from Debian's pybind11-dev, its CMake files say so.
        try:
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        # The module's target leaves the name of the file it builds here; one that was skipped (no
        # Python headers or pybind11) leaves none.
        module_path = os.path.join(build_dir, "vudu_python_module.txt")
        if os.path.exists(module_path):
            os.remove(module_path)
        self._run(configure)
        if not os.path.exists(module_path):
            raise SetupError(f"CMake found no Python headers or no pybind11 for {sys.executable} "
                             "(on Debian: apt-get install python3-dev pybind11-dev)")
        build = ["cmake", "--build", build_dir, "--target", "vudu_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(self.parallel or os.cpu_count() or 1)]
        self._run(build)

        with open(module_path, encoding="utf-8") as f:
            built = f.read().strip()
        if not built.endswith(sysconfig.get_config_var("EXT_SUFFIX")) or not os.path.exists(built):
            raise SetupError(f"CMake built {built}, which is no module for {sys.executable}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)

    @staticmethod
    def _run(command):
        print(" ".join(command), flush=True)
        try:
            subprocess.run(command, check=True)
        except FileNotFoundError:
            raise SetupError("cmake is not installed (on Debian: apt-get install cmake g++ make)") from None
        except subprocess.CalledProcessError as e:
            raise SetupError(f"{command[0]} {command[1]} failed with status {e.returncode}") from None


# egg_info writes beside the build rather than into the checkout.
os.makedirs(os.path.join(ROOT, BUILD_BASE), exist_ok=True)
setup(
    version=project_version(),
    packages=["vudu"],
    package_dir={"vudu": "python/vudu"},
    package_data={"vudu": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("vudu._vudu", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
    zip_safe=False,
)
