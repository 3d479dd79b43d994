import importlib
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def core():
    return importlib.import_module("brevink_auth._brevink_auth_core")


@pytest.fixture
def probe():
    return importlib.import_module("_brevink_probe")


@pytest.fixture
def run_isolated():
    """Runs a snippet in a fresh interpreter, for behaviour that depends on
    process-wide state made once (handles, enum members)."""

    def run(code):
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
