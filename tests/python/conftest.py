"""Fixtures of the Python suite, and its path when run without make.

`python -m pytest tests/python` from the checkout tests the package in
python/ with the module and the probe module of the build folder _build
(`make build`). The make targets name their package and probe folders in
PYTHONPATH instead (the sanitizer build has its own), and that is kept.

`make demo` builds the module without the probe: the tests that reach the
binding's internals through the probe then skip, saying so, and the rest run.
"""

import importlib
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
CHECKOUT_PATH = [str(CHECKOUT / "python"), str(CHECKOUT / "_build" / "probe")]

if not os.environ.get("PYTHONPATH"):
    sys.path[:0] = CHECKOUT_PATH
    # Snippets run in fresh interpreters (run_isolated) see the same folders.
    os.environ["PYTHONPATH"] = os.pathsep.join(CHECKOUT_PATH)


@pytest.fixture
def core():
    return importlib.import_module("brevink_auth._brevink_auth_core")


PROBE = "_brevink_probe"
PROBE_MISSING = f"needs the probe module {PROBE}, which `make build` builds"


def require_probe():
    """The probe module; without it the test skips, or fails under CI, where
    every make target builds it."""
    try:
        return importlib.import_module(PROBE)
    except ModuleNotFoundError as error:
        if error.name != PROBE:
            raise
        if os.environ.get("CI"):
            pytest.fail(f"{PROBE_MISSING} (required under CI)")
        pytest.skip(PROBE_MISSING)


@pytest.fixture
def probe():
    return require_probe()


@pytest.fixture
def run_isolated():
    """Runs a snippet in a fresh interpreter, for behaviour that depends on
    process-wide state made once (handles, enum members)."""

    def run(code):
        if PROBE in code:
            require_probe()
        result = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True,
            text=True,
            env=os.environ.copy(),
            timeout=120,
        )
        assert result.returncode == 0, result.stderr
        return result.stdout

    return run


@pytest.fixture
def testdata():
    """Gives the path of a folder of the shared test data (the build option
    BREVINK_TESTDATA_DIR, written beside the probe module). When the folder is
    absent the test skips, naming the path; under CI it fails instead."""

    def folder(name):
        try:
            from brevink_testdata import TESTDATA_DIR
        except ImportError:
            path, missing = None, f"test data folder unknown (no brevink_testdata module), needed: {name}"
        else:
            path = pathlib.Path(TESTDATA_DIR) / name
            missing = f"test data not found: {path}"
        if path is not None and path.is_dir():
            return path
        if os.environ.get("CI"):
            pytest.fail(f"{missing} (required under CI)")
        pytest.skip(missing)

    return folder
