"""Module benchmarks: the native functions against their pure-Python twins.

Run with `make bench`. Prints one line per comparison with the speed ratio.
"""

import random
import sys
import timeit

from brevink_auth import _brevink_auth_core as core
from brevink_auth.entities import _compat
from script_output import run_main


def best_of(fn, repeat=5, number=1):
    return min(timeit.repeat(fn, repeat=repeat, number=number))


def best_of_interleaved(first, second, rounds):
    """The best times of two functions timed in turns, so that both see the
    same load of a shared machine."""
    best = [float("inf"), float("inf")]
    for _ in range(rounds):
        for i, fn in enumerate((first, second)):
            best[i] = min(best[i], best_of(fn, repeat=1))
    return best


def permission_strings(count, seed=7):
    rng = random.Random(seed)
    actions = ["r", "w", "d", "deploy", "execute"]
    resources = ["jobs", "pipelines", "secrets", "clusters", "datasets"]
    out = []
    for _ in range(count):
        acts = "+".join(rng.sample(actions, rng.randint(1, 3)))
        args = ",".join(rng.choice(["acme", "eu-west-1", "prod", "*", "team-42"]) for _ in range(rng.randint(0, 3)))
        text = f"{acts}:{rng.choice(resources)}"
        if args:
            text += f"/{args}"
        if rng.random() < 0.3:
            text += ",{team=core, env = prod}"
        out.append(text)
    return out


def compare(label, native, pure):
    native_time = best_of(native)
    pure_time = best_of(pure)
    print(f"{label}: native {native_time * 1e3:.2f} ms, pure {pure_time * 1e3:.2f} ms, ratio {pure_time / native_time:.1f}x")


def bench_parse_permission():
    texts = permission_strings(5000)
    parse, legacy = core.parse_permission, _compat.legacy_parse_permission
    compare(
        f"parse_permission on {len(texts)} permission strings",
        lambda: [parse(t) for t in texts],
        lambda: [legacy(t) for t in texts],
    )


def sized_text(block_lines, target_bytes):
    """Joins the blocks block_lines(n) gives for n = 0, 1, ... until the text
    reaches target_bytes."""
    parts, size, n = [], 0, 0
    while size < target_bytes:
        block = "\n".join(block_lines(n)) + "\n"
        parts.append(block)
        size += len(block)
        n += 1
    return "".join(parts)


def roles_text(target_bytes=1 << 20, seed=11):
    rng = random.Random(seed)

    def role(n):
        lines = [f"role_{n}/org,env:"]
        for _ in range(rng.randint(3, 12)):
            lines.append(f"  - {permission_strings(1, seed=rng.random())[0]}")
        if rng.random() < 0.3:
            lines.append(f"  - role_{rng.randint(0, max(n, 1))}/acme,prod")
        return lines

    return sized_text(role, target_bytes)


def resources_text(target_bytes=1 << 20, seed=17):
    """Resource definitions: the same few keys over and over, as in a real file."""
    rng = random.Random(seed)
    fields = ["org", "env", "team", "region", "name", "project"]
    rules = ["wildcard", "specified", "partial_wildcard"]

    def resource(n):
        lines = [f"resource_{n}:", "  args:"]
        lines += [f"    {field}: {rng.choice(rules)}" for field in rng.sample(fields, rng.randint(1, 4))]
        if rng.random() < 0.5:
            lines.append(f"  additional_actions: [{', '.join(rng.sample(['deploy', 'execute', 'approve'], 2))}]")
        return lines

    return sized_text(resource, target_bytes)


def mixed_scalars_text(target_bytes=1 << 20, seed=13):
    rng = random.Random(seed)
    scalars = [
        lambda: str(rng.randint(-10**9, 10**9)),
        lambda: f"{rng.uniform(-1e6, 1e6):.6f}",
        lambda: rng.choice(["true", "false", "yes", "no", "~", "null"]),
        lambda: f"2024-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}",
        lambda: f"2024-05-{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:07.25 +02:00",
        lambda: repr(f"quoted {rng.randint(0, 999)}"),
        lambda: f"plain text {rng.randint(0, 99999)}",
    ]

    def entry(n):
        lines = [f"entry_{n}:"]
        lines += [f"  field_{k}: {rng.choice(scalars)()}" for k in range(rng.randint(2, 6))]
        lines.append("  nested:")
        lines += [f"    - {{id: {rng.randint(0, 999)}, value: {rng.choice(scalars)()}}}" for _ in range(rng.randint(1, 4))]
        return lines

    return sized_text(entry, target_bytes)


def bench_yaml_load():
    try:
        import yaml
    except ImportError:
        print("yaml_load: PyYAML not installed, skipped")
        return
    inputs = (("roles file", roles_text()), ("resources file", resources_text()), ("mixed scalars", mixed_scalars_text()))
    for label, text in inputs:
        assert core.yaml_load(text) == yaml.load(text, Loader=yaml.CSafeLoader)
        native_time, c_time = best_of_interleaved(
            lambda: core.yaml_load(text), lambda: yaml.load(text, Loader=yaml.CSafeLoader), rounds=6
        )
        py_time = best_of(lambda: yaml.safe_load(text), repeat=1)
        mb = len(text.encode()) / 1e6
        print(
            f"yaml_load on a {mb:.2f} MB {label}: native {native_time * 1e3:.1f} ms ({mb / native_time:.1f} MB/s); "
            f"{c_time / native_time:.1f}x CSafeLoader, {py_time / native_time:.1f}x safe_load"
        )


def interleaved(*fns, number=20_000, rounds=25):
    """The best time per call of each function, measured in turns so that a
    busy machine slows them all alike."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            best[i] = min(best[i], timeit.timeit(fn, number=number) / number)
    return best


def bench_permission_construction():
    import typing

    import pydantic

    from brevink_auth.enums import Action

    jobs = core.make_resource("jobs", {"org": "wildcard", "env": "specified"})
    resource = jobs(org="acme", env="prod")
    actions = ["r", "w"]
    fields = {"actions": (typing.Set[Action], ...), "resource": (typing.Any, ...), "resource_name": (str, ...)}
    if hasattr(pydantic.BaseModel, "model_validate"):
        frozen = pydantic.create_model("Permission", __config__=pydantic.ConfigDict(frozen=True), **fields)
    else:
        frozen = pydantic.create_model("Permission", __config__=type("Config", (), {"frozen": True}), **fields)
    Permission = core.Permission
    native, model, floor = interleaved(
        lambda: Permission(actions=actions, resource=resource, resource_name="jobs"),
        lambda: frozen(actions=actions, resource=resource, resource_name="jobs"),
        lambda: dict(actions=actions, resource=resource, resource_name="jobs"),
    )
    print(
        f"Permission(**3 keywords): native {native * 1e9:.0f} ns, frozen pydantic {pydantic.VERSION} model "
        f"{model * 1e9:.0f} ns ({model / native:.1f}x), dict(...) floor {floor * 1e9:.0f} ns "
        f"(native is {native / floor:.1f}x the floor)"
    )


def bench_permission_identity():
    """hash(), == and `in` between two permissions: time, and the peak of
    interpreter allocations while they run (0 means none)."""
    import itertools
    import tracemalloc

    jobs = core.make_resource("jobs", {"org": "partial_wildcard", "env": "specified"})

    def permission(org, actions):
        return core.Permission(actions=actions, resource=jobs(org=org, env="prod"), resource_name="jobs")

    granting, requested, equal = permission("acme-*", ["r", "w"]), permission("acme-eu", ["r"]), permission("acme-eu", ["r"])
    in_set = {equal}  # membership runs the hash slot and ==, without making a hash int

    def loop(rounds):
        for _ in rounds:
            requested in in_set
            requested == equal
            requested in granting

    loop(itertools.repeat(None, 10))
    rounds = itertools.repeat(None, 100_000)  # made before tracing starts
    tracemalloc.start()
    base = tracemalloc.get_traced_memory()[0]
    tracemalloc.reset_peak()
    loop(rounds)
    peak = tracemalloc.get_traced_memory()[1] - base
    tracemalloc.stop()
    per = min(timeit.repeat(lambda: loop(itertools.repeat(None, 10_000)), number=1, repeat=5)) / 10_000
    print(
        f"permission hash + == + in (one round): {per * 1e9:.0f} ns; "
        f"interpreter heap allocated while 100000 rounds ran: {peak} bytes"
    )


def main():
    print(f"python {sys.version.split()[0]}")
    bench_permission_construction()
    bench_permission_identity()
    bench_parse_permission()
    bench_yaml_load()


if __name__ == "__main__":
    sys.exit(run_main(main))
