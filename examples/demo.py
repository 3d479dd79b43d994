"""A short tour of the native engine: the example definition files become
resource and role definitions, a few tokens are checked against them, and a
warm run shows what the caches hold.
"""

import pathlib
import time

from brevink_auth import _brevink_auth_core as core
from brevink_auth.exceptions import InsufficientRightsException

HERE = pathlib.Path(__file__).resolve().parent
WARM_CHECKS = 20000

# (who, the token's roles claim, the permissions a request needs)
REQUESTS = [
    ("ann", ["viewer/acme"], ["r:jobs/acme,prod"]),
    ("ann", ["viewer/acme"], ["w:jobs/acme,prod"]),
    ("ben", ["release-manager/acme"], ["deploy:jobs/acme,prod", "r+w:pipelines/acme,release-7"]),
    ("ben", ["release-manager/acme"], ["deploy:jobs/acme,staging"]),
    ("cid", ["viewer/beta", "operator/acme,staging-*"], ["execute:jobs/acme,staging-eu"]),
    ("cid", ["viewer/beta", "operator/acme,staging-*"], ["execute:jobs/beta,staging-eu"]),
    ("dee", ["secret-keeper/acme,payments"], ["r+w:secrets/acme,payments", "r:secrets/acme,*"]),
    ("eve", ["auditor/acme"], ["r:jobs/acme,prod"]),
]


def read(name):
    return (HERE / name).read_text(encoding="utf-8")


def verdict(roles, resources, claim, permissions):
    """"granted", or "denied" with the reason."""
    try:
        core.assert_every(roles, resources, claim, permissions)
        return "granted"
    except InsufficientRightsException:
        # The exception says nothing more: find the first permission no role grants.
        for permission in permissions:
            try:
                core.assert_every(roles, resources, claim, [permission])
            except InsufficientRightsException:
                return f"denied: no role of the token grants {permission}"
    except ValueError as error:
        first_line = str(error).splitlines()[0]
        return f"denied: the request is invalid ({type(error).__name__}: {first_line})"
    return "denied"


def main():
    core.check_enums()
    resources = core.load_resources(read("resources.yaml"), "resources.yaml")
    roles = core.load_roles(read("roles.yaml"), resources, "roles.yaml")
    print(f"resources: {', '.join(resources)}")
    for name, role in roles.items():
        subs = ", ".join(sub.name for sub in role.sub_role_definitions)
        print(f"  role {name}({', '.join(role.args)})" + (f" includes {subs}" if subs else ""))

    print("\ntoken checks:")
    for who, claim, permissions in REQUESTS:
        print(f"  {who} {claim} asks {permissions}: {verdict(roles, resources, claim, permissions)}")

    claim = ["operator/acme,staging-*", "release-manager/acme"]
    found = core.filter_roles(roles, claim, {"env": "staging-eu"}, None, ["env"])
    print(f"\nroles of {claim} scoped to env staging-eu:")
    for role in found:
        print(f"  {role!r}")

    core.cache_clear()
    start = time.perf_counter()
    for i in range(WARM_CHECKS):
        _, claim, permissions = REQUESTS[i % 3 * 2]
        core.assert_every(roles, resources, claim, permissions)
    elapsed = time.perf_counter() - start
    print(f"\n{WARM_CHECKS} granted checks in {elapsed * 1e3:.1f} ms ({elapsed / WARM_CHECKS * 1e6:.2f} µs each)")
    for cache, counters in core.cache_info().items():
        print(f"  {cache} cache: " + ", ".join(f"{key} {value}" for key, value in counters.items()))


if __name__ == "__main__":
    main()
