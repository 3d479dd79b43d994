"""Memory under a stream of distinct tokens: one million checks through
`assert_every`, each with a claim and a permission never seen before, so both
caches miss, store and evict on every check. The caches must stay within
their byte budgets and the process's resident memory must stay flat once the
caches have filled.

Run with `PYTHONPATH=python python bench/token_memory.py [checks]`. Prints
the caches and the resident memory at each tenth of the run.
"""

import os
import resource
import sys
import time

from brevink_auth import _brevink_auth_core as core
from brevink_auth.exceptions import InsufficientRightsException

CHECKS = 1_000_000
WARM_UP = 0.2  # the share of the run after which memory must stay flat
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def definitions():
    jobs = core.ResourceDefinition(resource_name="jobs", args={"org": "wildcard", "env": "partial_wildcard"})
    logs = core.ResourceDefinition(resource_name="logs", args={"org": "wildcard"})
    reader = core.RoleDefinition(
        name="reader",
        permission_definitions=[({"r"}, core.PermissionDefinition(resource_definition=logs), {})],
        args=["org"],
        sub_role_definitions=[],
    )
    deployer = core.RoleDefinition(
        name="deployer",
        permission_definitions=[({"r", "deploy"}, core.PermissionDefinition(resource_definition=jobs), {})],
        args=["org", "env"],
        sub_role_definitions=[reader],
    )
    return {"reader": reader, "deployer": deployer}, {"jobs": jobs, "logs": logs}


def main():
    checks = int(sys.argv[1]) if len(sys.argv) > 1 else CHECKS
    roles, resources = definitions()
    core.cache_clear()
    samples = []
    denied = 0
    start = time.perf_counter()
    for i in range(checks):
        org = f"org-{i:07d}"
        claim = [f"reader/{org}", f"deployer/{org},env-{i % 13}*"]
        permission = f"deploy:jobs/{org},env-{i % 13}-{i}" if i % 2 else f"r:logs/{org}"
        try:
            core.assert_every(roles, resources, claim, [permission])
        except InsufficientRightsException:
            denied += 1
        if (i + 1) % (checks // 10) == 0:
            samples.append((i + 1, resident_bytes(), core.cache_info()))
    elapsed = time.perf_counter() - start
    print(f"{checks} checks of distinct tokens in {elapsed:.1f} s ({elapsed / checks * 1e6:.2f} µs each), "
          f"{denied} denied")
    for done, rss, info in samples:
        caches = ", ".join(
            f"{name} {c['entries']} entries {c['bytes']}/{c['budget']} bytes" for name, c in info.items()
        )
        print(f"  after {done:>8}: resident {rss / 2**20:7.1f} MiB; {caches}")
    over = [info for _, _, info in samples if any(c["bytes"] > c["budget"] for c in info.values())]
    settled = [rss for done, rss, _ in samples if done > checks * WARM_UP]
    growth = (max(settled) - min(settled)) / 2**20
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"caches over budget: {len(over)} of {len(samples)} samples; resident memory after warm-up varies "
          f"by {growth:.1f} MiB (peak {peak:.1f} MiB)")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
