"""What a role cache holds resident against the bytes it is charged.

A cached role is charged the approximate bytes its build reports; what it
holds is its tree of built roles and, from its first grant test on, its grant
block, which is made then and kept for the role's life without being charged.
This measures both for every role of a workload, in a fresh interpreter:

- realistic: every distinct claim entry of the generated service of
  realistic_scenario.py (1x and 10x the definitions);
- large roles: 3,000 roles of 200 permissions each.

Each role is built through the role cache (with a budget that holds them all,
so nothing is evicted) and dropped by the caller, so that the cache holds the
only reference. Then each cached role answers one grant test (its own first
permission, tested with `in`), which makes its grant block. The figures are the
resident memory added over the bytes `cache_info()` charges, after the builds
and after the grant tests: a role cache full to its budget holds about that
multiple of its budget resident.

Run with `PYTHONPATH=python python bench/bench_cache_memory.py [workload ...]`.
"""

import gc
import json
import os
import pathlib
import subprocess
import sys
from script_output import run_main

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

WORKLOADS = ("realistic 1x", "realistic 10x", "large roles")
LARGE_ROLES = 3000
LARGE_ROLE_PERMISSIONS = 200
LARGE_ROLE_RESOURCES = 50
ROOMY_BUDGET = 1 << 32  # far above any workload here: no entry is evicted
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def realistic_definitions(scale):
    from realistic_scenario import Shape, generate

    scenario = generate(Shape().scaled(scale))
    entries = sorted({entry for claim in scenario.claims for entry in claim})
    return scenario.resources_yaml, scenario.roles_yaml, entries


def large_definitions():
    resources = "\n".join(f"res{k}: {{org: specified, item: specified}}" for k in range(LARGE_ROLE_RESOURCES))
    lines = []
    for i in range(LARGE_ROLES):
        lines.append(f"big{i}/org:")
        lines.extend(f"  - 'r+w:res{k % LARGE_ROLE_RESOURCES}/org,{{item=i{k}}}'"
                     for k in range(LARGE_ROLE_PERMISSIONS))
    return resources + "\n", "\n".join(lines) + "\n", [f"big{i}/acme" for i in range(LARGE_ROLES)]


def measure(workload):
    from brevink_auth import _brevink_auth_core as core

    if workload == "large roles":
        resources_yaml, roles_yaml, entries = large_definitions()
    else:
        resources_yaml, roles_yaml, entries = realistic_definitions(int(workload.split()[1].rstrip("x")))
    resources = core.load_resources(resources_yaml)
    roles = core.load_roles(roles_yaml, resources)
    default_budgets = tuple(core.cache_info()[name]["budget"] for name in ("roles", "permissions"))
    core.configure_caches(ROOMY_BUDGET, default_budgets[1])
    gc.collect()

    before = resident_bytes()
    for entry in entries:
        core.build_role(roles, entry)
    gc.collect()
    built = resident_bytes()
    info = core.cache_info()["roles"]
    for entry in entries:
        role = core.build_role(roles, entry)
        permissions = role.permissions
        if permissions:
            # Granted or not (a pattern value does not match itself), the test
            # reads the role's grants for that resource.
            permissions[0] in role  # noqa: B015
    gc.collect()
    tested = resident_bytes()
    after = core.cache_info()["roles"]
    if after["entries"] != info["entries"] or after["misses"] != info["misses"]:
        raise AssertionError("the grant tests changed the role cache")
    return {"entries": info["entries"], "charged": info["bytes"], "built": built - before,
            "tested": tested - before, "default_budget": default_budgets[0]}


def report(workload, m):
    per_role = {key: m[key] / m["entries"] for key in ("charged", "built", "tested")}
    print(f"{workload}: {m['entries']} cached roles, charged {per_role['charged']:,.0f} bytes each")
    print(f"  resident after the builds: {per_role['built']:,.0f} bytes a role, "
          f"{m['built'] / m['charged']:.2f}x the charge")
    grant_blocks = per_role["tested"] - per_role["built"]
    print(f"  resident after one grant test each: {per_role['tested']:,.0f} bytes a role "
          f"(grant blocks {grant_blocks:,.0f}), {m['tested'] / m['charged']:.2f}x the charge")
    print(f"  so a full default role cache ({m['default_budget'] >> 20} MiB) holds about "
          f"{m['built'] / m['charged'] * m['default_budget'] / 2**20:.0f} MiB resident, "
          f"{m['tested'] / m['charged'] * m['default_budget'] / 2**20:.0f} MiB once its roles are tested")


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        print(json.dumps(measure(sys.argv[2])))
        return
    print(f"python {sys.version.split()[0]}")
    for workload in sys.argv[1:] or WORKLOADS:
        out = subprocess.run([sys.executable, __file__, "--child", workload], check=True, capture_output=True,
                             text=True).stdout
        report(workload, json.loads(out.splitlines()[-1]))


if __name__ == "__main__":
    sys.exit(run_main(main))
