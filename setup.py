"""The wheel's native part: the build step runs CMake for the extension module
alone (no core tests, benchmarks or probe), in Release and stripped, in a
temporary folder outside the source tree, and copies the module beside the
package's Python files. Project metadata lives in pyproject.toml; the version
and the package layout are given here, since setuptools warns that its
[tool.setuptools] table in pyproject.toml is beta.

CMAKE_BUILD_PARALLEL_LEVEL limits the compile jobs, as for any CMake build.

An interpreter without the `wheel` package (pyenv's, in a fresh venv) borrows
Debian's python3-wheel, which is pure Python: the package index may be out of
reach, so nothing is downloaded.
"""

import ast
import atexit
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent
MODULE = "brevink_auth._brevink_auth_core"
SYSTEM_PACKAGES = "/usr/lib/python3/dist-packages"
PACKAGE_DIR = "python"
PACKAGE_INIT = SOURCE_DIR / PACKAGE_DIR / "brevink_auth" / "__init__.py"


def package_version():
    """`brevink_auth.__version__`, read from the source without importing the
    package (which would need its dependencies at build time)."""
    for node in ast.parse(PACKAGE_INIT.read_text(encoding="utf-8")).body:
        if isinstance(node, ast.Assign) and any(getattr(target, "id", None) == "__version__" for target in node.targets):
            return ast.literal_eval(node.value)
    raise RuntimeError(f"{PACKAGE_INIT} sets no __version__")


def scratch_dir():
    """setuptools' own build and egg-info folders, kept out of the checkout."""
    path = tempfile.mkdtemp(prefix="brevink-setup-")
    atexit.register(shutil.rmtree, path, ignore_errors=True)
    return path


def wheel_command():
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        sys.path.append(SYSTEM_PACKAGES)
        from wheel.bdist_wheel import bdist_wheel
    return bdist_wheel


class CMakeExtension(Extension):
    """A module that CMake builds: setuptools compiles no sources for it, but
    its presence makes the wheel platform-specific."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        with tempfile.TemporaryDirectory(prefix="brevink-build-") as temp:
            build_dir = pathlib.Path(temp) / "build"
            module_dir = pathlib.Path(temp) / "module"
            subprocess.run(
                [
                    "cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_MODULE_LINKER_FLAGS=-s",
                    "-DBREVINK_MODULE=ON",
                    "-DBREVINK_TESTS=OFF",
                    f"-DPython3_EXECUTABLE={sys.executable}",
                    f"-DBREVINK_PACKAGE_DIR={module_dir}",
                ],
                check=True,
            )
            subprocess.run(["cmake", "--build", str(build_dir)], check=True)
            built = module_dir / ("_brevink_auth_core" + sysconfig.get_config_var("EXT_SUFFIX"))
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(built, target)
            os.chmod(target, 0o755)


SCRATCH = scratch_dir()

setup(
    version=package_version(),
    package_dir={"": PACKAGE_DIR},
    packages=["brevink_auth", "brevink_auth.entities"],
    include_package_data=False,
    package_data={"brevink_auth": ["py.typed", "*.pyi"]},
    options={"build": {"build_base": SCRATCH}, "egg_info": {"egg_base": SCRATCH}},
    ext_modules=[CMakeExtension(MODULE)],
    cmdclass={"build_ext": BuildWithCMake, "bdist_wheel": wheel_command()},
)
