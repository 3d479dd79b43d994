"""Module benchmarks: the native functions against their pure-Python twins.

Run with `make bench`. Prints one line per comparison with the speed ratio.
"""

import random
import sys
import timeit

from brevink_auth import _brevink_auth_core as core
from brevink_auth.entities import _compat


def best_of(fn, repeat=5, number=1):
    return min(timeit.repeat(fn, repeat=repeat, number=number))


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


def main():
    print(f"python {sys.version.split()[0]}")
    bench_parse_permission()


if __name__ == "__main__":
    main()
