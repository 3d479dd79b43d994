"""Role benchmarks: RoleDefinition.build through the role cache and
`permission in role`, each against a plain Python method call measured in the
same run, and the equality of two equal deep trees that share nothing.

Run with `make bench`. Prints one line per measurement.
"""

import sys
import timeit

from brevink_auth import _brevink_auth_core as core
from script_output import run_main

CALLS = 200_000


def per_call(fn, number=CALLS, repeat=5):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


class Floor:
    """The floor: a method call on a small Python object with the same
    arguments, doing nothing."""

    def build(self, **kwargs):
        return self

    def __contains__(self, item):
        return True


def against_floor(label, native, floor):
    native_time, floor_time = per_call(native), per_call(floor)
    print(f"{label}: {native_time * 1e9:.0f} ns, floor {floor_time * 1e9:.0f} ns, ratio {native_time / floor_time:.1f}x")


def fixtures():
    jobs = core.ResourceDefinition(resource_name="jobs", args={"org": "wildcard", "env": "specified"})
    pd = core.PermissionDefinition(resource_definition=jobs)
    entries = [(["r"], pd, {"env": f"env{i}"}) for i in range(10)]
    sub = core.RoleDefinition(name="sub", permission_definitions=entries, args=["org"], sub_role_definitions=[])
    admin = core.RoleDefinition(
        name="admin", permission_definitions=[(["r", "w"], pd, {"env": "prod"})], args=["org"], sub_role_definitions=[sub]
    )
    return admin, pd


def bench_build_and_contains():
    admin, pd = fixtures()
    floor = Floor()
    role = admin.build(org="acme")
    against_floor("RoleDefinition.build(org=...) cache hit", lambda: admin.build(org="acme"),
                  lambda: floor.build(org="acme"))
    granted = pd.build(actions=["w"], org="acme", env="prod")
    assert granted in role
    against_floor("permission in role", lambda: granted in role, lambda: granted in floor)


def definition_chain(levels):
    chain = core.RoleDefinition(name="level", permission_definitions=[], args=["org"], sub_role_definitions=[])
    for _ in range(1, levels):
        chain = core.RoleDefinition(name="level", permission_definitions=[], args=["org"], sub_role_definitions=[chain])
    return chain


def bench_deep_equality():
    per_level = {}
    for levels in (10, 100, 1000):
        left, right = definition_chain(levels), definition_chain(levels)
        per_level[levels] = per_call(lambda: left == right, number=2000) / levels
        print(f"RoleDefinition == on two equal {levels}-deep chains: {per_level[levels] * 1e9:.1f} ns per level")
    print(f"per-level cost, 1000 deep against 10 deep: {per_level[1000] / per_level[10]:.2f}x")


def main():
    print(f"python {sys.version.split()[0]}")
    bench_build_and_contains()
    bench_deep_equality()


if __name__ == "__main__":
    sys.exit(run_main(main))
