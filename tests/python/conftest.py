import importlib

import pytest


@pytest.fixture
def core():
    return importlib.import_module("brevink_auth._brevink_auth_core")


@pytest.fixture
def probe():
    return importlib.import_module("_brevink_probe")
