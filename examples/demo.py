"""A short tour of the native engine: the enum check, the YAML reader on the
example definition files, and the grammars of permission strings and role bodies."""

import pathlib
import time

from brevink_auth import _brevink_auth_core as core

HERE = pathlib.Path(__file__).resolve().parent


def load(name):
    text = (HERE / name).read_text(encoding="utf-8")
    start = time.perf_counter()
    value = core.yaml_load(text)
    elapsed = (time.perf_counter() - start) * 1e6
    print(f"{name}: {len(text)} bytes read in {elapsed:.0f} µs")
    return value


def main():
    core.check_enums()
    print(f"enums agree with the engine: actions {core.ACTION_VALUES}, rules {core.WILDCARD_VALUES}")

    resources = load("resources.yaml")
    for name, spec in resources.items():
        args = ", ".join(f"{arg} ({rule})" for arg, rule in spec["args"].items())
        extra = spec.get("additional_actions", [])
        print(f"  resource {name}: {args}" + (f"; also {'+'.join(extra)}" if extra else ""))

    roles = load("roles.yaml")
    for signature, body in roles.items():
        role = core.parse_sub_role(signature)
        print(f"  role {role['sub_role_name']} taking {role['sub_role_args']}:")
        for item in core.parse_body(body):
            if item["type"] == "permission":
                print(f"    grants {'+'.join(sorted(item['actions']))} on {item['resource_name']}")
            else:
                print(f"    includes {item['sub_role_name']}")

    permission = core.parse_permission("r+execute:jobs/acme,prod")
    print(f"a token asking {permission['actions']} on {permission['resource_name']}{permission['resource_args']}")
    print("operator/acme,prod admits env prod:", core.arg_matches("prod", permission["resource_args"][1]))
    print("release-* admits release-42:", core.arg_matches("release-*", "release-42"))
    print("cache state:", core.cache_info())


if __name__ == "__main__":
    main()
