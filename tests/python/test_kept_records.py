"""What one record kept from a large roles file holds resident: its role's
records and what they reach, never the rest of the file. A service that
reloads its roles file and keeps one role per load (a caller's reference, a
cache entry, or both) must not grow by a file's worth of records each time.
Each case runs in a fresh interpreter, which reads its own resident size."""

import os
import subprocess
import sys
import textwrap

import pytest

CHILD = """
    import gc
    import os
    import random
    import sys

    import brevink_auth._brevink_auth_core as core

    KEEP = sys.argv[1]
    ROLES_BYTES = 4 << 20
    WARM_LOADS, MEASURED_LOADS = 2, 8
    PAGE = os.sysconf("SC_PAGE_SIZE")

    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * PAGE

    def roles_text(rng):
        parts, n, written = [], 0, 0
        while written < ROLES_BYTES:
            lines = [f"role_{n}/org,env:"]
            for _ in range(rng.randint(3, 12)):
                if n and rng.random() < 0.1:
                    lines.append(f"  - role_{rng.randrange(n)}/acme,prod")
                else:
                    block = ",{team=core}" if rng.random() < 0.3 else ""
                    lines.append(f"  - r+w:{rng.choice(('jobs', 'svc'))}/org,env{block}")
            parts.append("\\n".join(lines) + "\\n")
            written += len(parts[-1])
            n += 1
        return "".join(parts), n

    resources = core.load_resources("{jobs: {org: specified, env: specified, team: wildcard}, "
                                    "svc: {org: specified, env: wildcard, team: wildcard}}")
    text, count = roles_text(random.Random(5))
    kept = []

    def load_and_keep_one(load):
        roles = core.load_roles(text, resources)
        name = f"role_{count - 1 - 97 * load}"
        if KEEP == "role and cache entry":
            kept.append(core.build_role(roles, name + "/acme,prod"))
        elif KEEP == "role":
            kept.append(core.build_role(roles, name + "/acme,prod"))
            core.cache_clear()
        elif KEEP == "cache entry":
            core.build_role(roles, name + "/acme,prod")
        elif KEEP == "definition":
            kept.append(roles[name])
        elif KEEP == "permission definition":
            kept.append(roles[name].permission_definitions[0])
        del roles
        gc.collect()

    for load in range(WARM_LOADS):
        load_and_keep_one(load)
    before = resident_bytes()
    for load in range(WARM_LOADS, WARM_LOADS + MEASURED_LOADS):
        load_and_keep_one(load)
    print(len(text), resident_bytes() - before)
"""

# A file's records take about three times its text: one file kept per load
# would grow by tens of MiB a load.
GROWTH_LIMIT = 8 << 20


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator keeps freed memory in quarantine")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
@pytest.mark.parametrize("keep", ["role and cache entry", "role", "cache entry", "definition",
                                  "permission definition"])
def test_a_record_kept_from_each_reload_keeps_resident_memory_flat(keep):
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(CHILD), keep], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    text_bytes, growth = map(int, result.stdout.split())
    assert text_bytes >= 4 << 20
    assert growth < GROWTH_LIMIT, f"{growth / 2**20:.1f} MiB more resident after 8 reloads"
