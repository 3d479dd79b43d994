"""Definition-file benchmarks: load_resources + load_roles on a roles file of
about 1 MB, against reading the same two texts with yaml_load alone (the cost
of the definitions over the YAML) and against PyYAML's CSafeLoader followed by
a plain-Python construction of the same definitions.

Run with `make bench`. Prints one line with both ratios, measured in one run.
"""

import random
import sys
import timeit

import yaml

from brevink_auth import _brevink_auth_core as core
from brevink_auth.entities._compat import legacy_parse_body
from script_output import run_main

ROLES_BYTES = 1 << 20
RESOURCE_COUNT = 40
ACTIONS = ("d", "deploy", "execute", "r", "w")
RULES = ("wildcard", "partial_wildcard", "specified")
BASE_ACTIONS = frozenset({"d", "r", "w"})
MAX_DEPTH = 1000


def resources_text(rng):
    lines = []
    for k in range(RESOURCE_COUNT):
        lines.append(f"res_{k}:")
        for arg in ("org", "env", "name")[: rng.randint(1, 3)]:
            lines.append(f"  {arg}: {rng.choice(RULES)}")
        extra = rng.sample(["deploy", "execute"], rng.randint(0, 2))
        if extra:
            lines.append(f"  additional_actions: [{', '.join(extra)}]")
    return "\n".join(lines) + "\n"


def roles_text(rng, resources, size=ROLES_BYTES):
    """Roles with 3 to 12 clauses each: permissions on the resources with
    actions they allow, and now and then a sub-role defined earlier, until the
    text holds `size` bytes."""
    names = list(resources)
    allowed = {name: sorted(BASE_ACTIONS | {a.value for a in definition.additional_actions})
               for name, definition in resources.items()}
    parts, n = [], 0
    written = 0
    while written < size:
        lines = [f"role_{n}/org,env:"]
        for _ in range(rng.randint(3, 12)):
            if n and rng.random() < 0.1:
                lines.append(f"  - role_{rng.randrange(n)}/acme,prod")
                continue
            name = rng.choice(names)
            actions = "+".join(rng.sample(allowed[name], rng.randint(1, 3)))
            block = ",{team=core, env = prod}" if rng.random() < 0.3 else ""
            lines.append(f"  - {actions}:{name}/org,env{block}")
        block = "\n".join(lines) + "\n"
        parts.append(block)
        written += len(block)
        n += 1
    return "".join(parts)


# The same definitions in plain Python, from the format of the two files.


class ResourceDefinition:
    __slots__ = ("resource_name", "args", "additional_actions")

    def __init__(self, resource_name, args, additional_actions):
        self.resource_name, self.args, self.additional_actions = resource_name, args, additional_actions


class PermissionDefinition:
    __slots__ = ("resource_definition",)

    def __init__(self, resource_definition):
        self.resource_definition = resource_definition


class RoleDefinition:
    __slots__ = ("name", "permission_definitions", "args", "sub_role_definitions", "depth")

    def __init__(self, name, permission_definitions, args, sub_role_definitions):
        self.name, self.permission_definitions, self.args = name, permission_definitions, args
        self.sub_role_definitions = sub_role_definitions
        self.depth = 1 + max((sub.depth for sub in sub_role_definitions), default=0)


def top_mapping(document, label):
    if document is None:
        raise TypeError(f"{label}: the document is empty, expected a mapping at the top level")
    if not isinstance(document, dict):
        raise TypeError(f"{label}: expected a mapping at the top level, found {type(document).__name__}")
    return document


def py_load_resources(text):
    out = {}
    for name, spec in top_mapping(yaml.load(text, Loader=yaml.CSafeLoader), "resources").items():
        if not isinstance(name, str):
            raise TypeError(f"resource names must be strings, found {type(name).__name__}")
        if not isinstance(spec, dict):
            raise TypeError(f"resource '{name}': expected a mapping of arguments, found {type(spec).__name__}")
        args, extra = {}, []
        for key, value in spec.items():
            if not isinstance(key, str):
                raise TypeError(f"resource '{name}': argument names must be strings, found {type(key).__name__}")
            if key == "additional_actions":
                if not isinstance(value, list):
                    raise TypeError(f"resource '{name}': additional_actions must be a list, found {type(value).__name__}")
                for item in value:
                    if not isinstance(item, str) or item not in ACTIONS:
                        raise ValueError(f"resource '{name}': invalid additional action")
                    extra.append(item)
            elif isinstance(value, str) and value in RULES:
                args[key] = value
            else:
                raise ValueError(f"resource '{name}': argument '{key}' must be one of 'wildcard', "
                                 "'partial_wildcard' or 'specified'")
        out[name] = ResourceDefinition(name, args, extra)
    return out


def permission_entry(clause, resources):
    resource = resources[clause["resource_name"]]
    invalid = clause["actions"] - BASE_ACTIONS - set(resource.additional_actions)
    if invalid:
        raise ValueError(f"Actions {sorted(invalid)} not allowed for resource '{resource.resource_name}'")
    return clause["actions"], PermissionDefinition(resource), clause["args"]


def resolve(root, table, first_by_name, resources, memo):
    """The roles file's resolution: depth first with an explicit stack, each
    signature once per memo."""
    if root in memo:
        return memo[root]
    stack = []

    def enter(key):
        if len(stack) >= MAX_DEPTH or any(frame[0] == key for frame in stack):
            raise RecursionError("maximum recursion depth exceeded")
        body, args = table[key]
        stack.append((key, args, iter(legacy_parse_body(body)), [], []))

    enter(root)
    while True:
        key, args, clauses, permissions, subs = stack[-1]
        clause = next(clauses, None)
        if clause is None:
            definition = memo[key] = RoleDefinition(key.split("/", 1)[0], permissions, args, subs)
            stack.pop()
            if not stack:
                return definition
            stack[-1][4].append(definition)
        elif clause["type"] == "permission":
            permissions.append(permission_entry(clause, resources))
        else:
            found = first_by_name.get(clause["sub_role_name"].split("/", 1)[0])
            if found is None:
                raise KeyError(f"Sub-role {clause['sub_role_name']} not found in role definitions")
            if found not in memo:
                enter(found)
            elif len(stack) + memo[found].depth > MAX_DEPTH:
                raise RecursionError("maximum recursion depth exceeded")
            else:
                subs.append(memo[found])


def py_load_roles(text, resources):
    table, first_by_name = {}, {}
    for signature, body in top_mapping(yaml.load(text, Loader=yaml.CSafeLoader), "roles").items():
        if not isinstance(body, list):
            continue
        if not isinstance(signature, str):
            raise TypeError(f"role signatures must be strings, found {type(signature).__name__}")
        for item in body:
            if not isinstance(item, str):
                raise TypeError(f"role '{signature}': body items must be strings, found {type(item).__name__}")
        _, slash, rest = signature.partition("/")
        table[signature] = (body, rest.split(",") if rest else [])
        first_by_name.setdefault(signature.split("/", 1)[0], signature)
    memo, out = {}, {}
    for signature in table:
        out[signature.split("/", 1)[0]] = resolve(signature, table, first_by_name, resources, memo)
    return out


def interleaved(fns, rounds):
    """The best time of each function, measured in turns so that a busy
    machine slows them all alike."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            best[i] = min(best[i], timeit.timeit(fn, number=1))
    return best


def main():
    print(f"python {sys.version.split()[0]}")
    rng = random.Random(17)
    resources_yaml = resources_text(rng)
    roles_yaml = roles_text(rng, core.load_resources(resources_yaml))

    def native():
        return core.load_roles(roles_yaml, core.load_resources(resources_yaml))

    def yaml_alone():
        return core.yaml_load(resources_yaml), core.yaml_load(roles_yaml)

    def pure():
        return py_load_roles(roles_yaml, py_load_resources(resources_yaml))

    def parse_alone():
        return yaml.load(resources_yaml, Loader=yaml.CSafeLoader), yaml.load(roles_yaml, Loader=yaml.CSafeLoader)

    assert list(native()) == list(pure())
    native_time, yaml_time = interleaved([native, yaml_alone], rounds=15)
    pure_time, parse_time = interleaved([pure, parse_alone], rounds=3)
    mb = (len(resources_yaml.encode()) + len(roles_yaml.encode())) / 1e6
    print(
        f"load_resources + load_roles on {mb:.2f} MB ({len(native())} roles): native {native_time * 1e3:.1f} ms; "
        f"yaml_load of both texts {yaml_time * 1e3:.1f} ms (loading costs {native_time / yaml_time:.2f}x the YAML alone); "
        f"CSafeLoader + Python construction {pure_time * 1e3:.1f} ms ({pure_time / native_time:.1f}x slower than native; "
        f"CSafeLoader alone {parse_time * 1e3:.1f} ms, {parse_time / native_time:.1f}x)"
    )


if __name__ == "__main__":
    sys.exit(run_main(main))
