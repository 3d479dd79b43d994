"""pydantic for the tests that need it. The entity classes construct, compare,
hash and pickle natively; only validation of refused input, the dumps with
arguments and use as a model field type go through pydantic. Where pydantic
cannot be imported (Debian's copy under Python 3.12 and 3.13) those tests skip
one by one, naming the reason, and the rest still run."""

import contextlib

import pytest

try:
    import pydantic
except ImportError as exc:
    pydantic = None
    MISSING = f"needs pydantic, which cannot be imported: {exc}"
else:
    MISSING = ""

PYDANTIC_V2 = pydantic is not None and int(pydantic.VERSION.split(".")[0]) >= 2
needs_pydantic = pytest.mark.skipif(pydantic is None, reason=MISSING)


def dict_deprecated():
    """Asserts the warning of an entity's `dict(...)` with arguments: pydantic 2
    deprecates a model's `dict()`, pydantic 1 does not."""
    if PYDANTIC_V2:
        return pytest.warns(pydantic.warnings.PydanticDeprecatedSince20, match="use `model_dump` instead")
    return contextlib.nullcontext()
