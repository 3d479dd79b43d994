"""A `load_roles` of a large text hands the C heap's free pages back before it
returns. The load's scratch (the YAML tree, the tables of role signatures) is
freed in the middle of the heap, where glibc keeps it resident until asked,
so without the trim a process that loaded a large file once would keep that
memory for good.

The check is differential, in a fresh interpreter: once the load has returned,
a further `malloc_trim(0)` must find little left to hand back, as a share of
what the load grew the process by. The result is still held when it runs:
dropping it first would let `free()` cut the heap's top by itself and hide
what the load left behind."""

import ctypes.util
import os
import platform
import subprocess
import sys
import textwrap

import pytest

CHILD = """
    import ctypes
    import gc
    import os

    import brevink_auth._brevink_auth_core as core

    # About 2.5 MB: each role a few clauses and a sub-role, in a tree log2(n) deep.
    ROLES = 30_000
    ROLE = "role_{n}/org,env:\\n  - r+w:jobs/org,env\\n  - r:svc/org,env,{{team=core}}\\n  - role_{sub}/acme,prod\\n"

    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    text = "role_0/org,env:\\n  - r:jobs/org,env\\n" + "".join(
        ROLE.format(n=n, sub=n // 2) for n in range(1, ROLES))
    libc = ctypes.CDLL(None)
    libc.malloc_trim.argtypes = [ctypes.c_size_t]
    resources = core.load_resources("{jobs: {org: specified, env: specified}, "
                                    "svc: {org: specified, env: wildcard, team: wildcard}}")
    gc.collect()
    before = resident_bytes()
    roles = core.load_roles(text, resources)
    loaded = resident_bytes()
    libc.malloc_trim(0)
    trimmed = resident_bytes()
    print(len(text), len(roles), loaded - before, loaded - trimmed)
"""

# After the load's own trim a further one finds a few pages at most; without
# it, the load's freed scratch, a large share of the growth. The limit lies far
# from both.
LEFT_FOR_A_FURTHER_TRIM = 0.05


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator stands in for glibc's heap, so there is nothing "
                           "for malloc_trim to hand back")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
@pytest.mark.skipif(platform.libc_ver()[0] != "glibc" or not ctypes.util.find_library("c"),
                    reason="malloc_trim is glibc's")
def test_a_large_load_leaves_no_free_heap_resident():
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(CHILD)], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    text_bytes, roles, growth, released = map(int, result.stdout.split())
    assert text_bytes >= 2 << 20 and roles > 0 and growth > 0
    assert released <= LEFT_FOR_A_FURTHER_TRIM * growth, (
        f"a further malloc_trim released {released / 2**20:.1f} MiB of the load's "
        f"{growth / 2**20:.1f} MiB ({released / growth:.2f})")
