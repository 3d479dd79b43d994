import importlib
import os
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
