"""Slots under an address-space limit: a C++ allocation that fails inside a
slot must raise MemoryError like any other allocation failure, never end the
process. Each case runs in a child interpreter that makes its objects first,
then lowers RLIMIT_AS to a little above what it uses, so that the slot's own
copy of a large value is the allocation that fails."""

import os
import subprocess
import sys
import textwrap

import pytest

SETUP = """
    import resource
    import brevink_auth._brevink_auth_core as core
    from brevink_auth.enums import Action, Wildcard

    SIZE = 64 * 2**20
    # Every "." is a regular-expression character: a match against this value
    # first builds a pattern of its size.
    big = "." * SIZE
    jobs = core.make_resource("jobs", {"org": Wildcard("wildcard")}, shared=False)
    granting, requested = jobs(org=big), jobs(org="acme")
    read = {Action("r")}
    grant = core.Permission(actions=read, resource=granting, resource_name="jobs")
    asked = core.Permission(actions=read, resource=requested, resource_name="jobs")
    role = core.Role(name="r", args={}, arg_list=[], permissions=[grant], sub_roles=[])
    long_named = core.make_resource("j" * SIZE, {}, shared=False)()

    def mapped_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * resource.getpagesize()

    resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + SIZE // 2, resource.RLIM_INFINITY))
"""

CHECK = """
    try:
        call()
    except MemoryError:
        print("MemoryError")
    else:
        print("no error")
"""

SLOTS = {
    "resource in": "call = lambda: requested in granting",
    "permission in": "call = lambda: asked in grant",
    "role in": "call = lambda: asked in role",
    "setattr": "call = lambda: setattr(long_named, 'org', 'x')",
    "unknown attribute": "call = lambda: long_named.org",
}


def sanitized():
    return "asan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.skipif(sanitized(), reason="the sanitizer's shadow memory cannot live under an address-space limit")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
@pytest.mark.parametrize("slot", sorted(SLOTS))
def test_a_failed_allocation_in_a_slot_is_memory_error(slot):
    code = textwrap.dedent(SETUP) + SLOTS[slot] + "\n" + textwrap.dedent(CHECK)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "MemoryError"
