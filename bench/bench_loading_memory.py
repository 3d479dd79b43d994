"""Memory and time of loading the definition files, on generated roles files
of about 1 MB and 20 MB (the generator of bench_definition_files.py), in two
shapes: the generator's own, whose few `{key=value}` blocks repeat from clause
to clause, and the same roles with a block of its own on every permission
clause (a load reads a block once per distinct text, so there the blocks are
as many as the clauses).

Each shape and size runs in a fresh interpreter, so that no earlier load has
grown the heap, and reads its baseline after a load that trims the heap, so
that the baseline holds nothing freed while the text was made. Within that
run it measures:
- peak: the resident memory's high-water mark while `load_roles` runs, above
  the resident memory just before, as a multiple of the roles text's size;
- held: the resident memory the returned result adds (records and host
  objects), as a multiple of the text's size;
- after release: the resident memory once the result is deleted and
  collected, against the resident memory before the load, and the share of
  what the result held that is still resident;
- after the next large load: the same once a second `load_roles`, of a text
  just large enough that its load ends with a trim of the C heap (one role and
  comments), has run and its result is dropped: what that trim gives back;
- time: `load_resources` + `load_roles` against `yaml_load` of the same two
  texts, best of a few interleaved rounds;
- teardown: the share of a reload (load a new result, then drop the old one)
  spent dropping the old one.

Run with `PYTHONPATH=python python bench/bench_loading_memory.py [MB ...]`.
"""

import gc
import itertools
import json
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_definition_files import resources_text, roles_text  # noqa: E402
from script_output import run_main  # noqa: E402

SIZES_MB = (1, 20)
DISTINCT_BLOCKS = "distinct blocks"
SHAPES = ("repeated blocks", DISTINCT_BLOCKS)
ROUNDS = 3
PAGE = os.sysconf("SC_PAGE_SIZE")
PEAK_TARGET = 8.0
RELEASE_TARGET = 1.10
TIME_TARGET = 1.5
# The smallest roles text whose load ends with a trim of the C heap.
TRIMMING_LOAD_BYTES = 256 << 10
# A permission clause of the generator (actions, resource and its two
# positional values), with the block it may carry.
PERMISSION_CLAUSE = re.compile(r"^(  - [a-z+]+:\w+/org,env)(?:,\{[^}\n]*\})?$", re.MULTILINE)
ROLE_HEADER = "\nrole_"


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def reset_peak():
    """Sets VmHWM back to the current resident size (Linux 4.0 and later)."""
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")


def peak_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def best_of(fn, rounds):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def with_distinct_blocks(text, size):
    """`text` with a block of its own on every permission clause, cut after
    the role that holds its byte `size` (a role names only earlier roles as
    sub-roles, so the cut text still loads)."""
    numbers = itertools.count()
    text = PERMISSION_CLAUSE.sub(lambda clause: f"{clause.group(1)},{{team=team-{next(numbers)}}}", text)
    cut = text.find(ROLE_HEADER, size)
    return text if cut < 0 else text[: cut + 1]


def roles_of_shape(shape, rng, resources, size):
    text = roles_text(rng, resources, size)
    return with_distinct_blocks(text, size) if shape == DISTINCT_BLOCKS else text


def trimming_load_text():
    """One small role padded with comments to the size whose load trims the
    heap: a load that gives back what is free and keeps next to nothing."""
    comment = "# " + "-" * 77 + "\n"
    return comment * (TRIMMING_LOAD_BYTES // len(comment) + 1) + "viewer: []\n"


def measure(shape, size_mb):
    from brevink_auth import _brevink_auth_core as core

    rng = random.Random(17)
    resources_yaml = resources_text(rng)
    resources = core.load_resources(resources_yaml)
    roles_yaml = roles_of_shape(shape, rng, resources, size_mb << 20)
    size = len(roles_yaml.encode())
    trimming_yaml = trimming_load_text()
    gc.collect()
    core.load_roles(trimming_yaml, resources)

    before = resident_bytes()
    reset_peak()
    roles = core.load_roles(roles_yaml, resources)
    peak = peak_bytes()
    held_bytes = resident_bytes() - before
    count = len(roles)
    del roles
    gc.collect()
    after = resident_bytes()
    core.load_roles(trimming_yaml, resources)
    gc.collect()
    trimmed = resident_bytes()

    def native():
        return core.load_roles(roles_yaml, core.load_resources(resources_yaml))

    def yaml_alone():
        return core.yaml_load(resources_yaml), core.yaml_load(roles_yaml)

    native_time = yaml_time = float("inf")
    for _ in range(ROUNDS):
        native_time = min(native_time, best_of(native, 1))
        yaml_time = min(yaml_time, best_of(yaml_alone, 1))

    held = core.load_roles(roles_yaml, resources)
    reload_time = teardown_time = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        fresh = core.load_roles(roles_yaml, resources)
        loaded = time.perf_counter()
        held = fresh
        del fresh
        done = time.perf_counter()
        reload_time = min(reload_time, done - start)
        teardown_time = min(teardown_time, done - loaded)
    del held

    return {
        "size": size, "roles": count, "before": before, "peak": peak, "after": after, "trimmed": trimmed,
        "held": held_bytes,
        "native": native_time, "yaml": yaml_time, "reload": reload_time, "teardown": teardown_time,
    }


def report(shape, m):
    mb = m["size"] / 1e6
    peak = (m["peak"] - m["before"]) / m["size"]
    held = m["held"] / m["size"]
    release = m["after"] / m["before"]
    kept = (m["after"] - m["before"]) / m["held"]
    trimmed = m["trimmed"] / m["before"]
    ratio = m["native"] / m["yaml"]
    print(f"roles file {mb:.1f} MB, {shape} ({m['roles']} roles):")
    print(f"  peak during load_roles: {peak:.1f}x the text (target <= {PEAK_TARGET:g}x)")
    print(f"  resident memory held by the result: {held:.1f}x the text")
    print(f"  resident after release: {m['after'] / 2**20:.1f} MiB vs {m['before'] / 2**20:.1f} MiB before: "
          f"{release:.3f}x (target <= {RELEASE_TARGET:g}x); {kept:.2f} of what the result held")
    print(f"  resident after the next large load: {m['trimmed'] / 2**20:.1f} MiB: {trimmed:.3f}x before")
    print(f"  load_resources + load_roles {m['native'] * 1e3:.1f} ms vs yaml_load {m['yaml'] * 1e3:.1f} ms: "
          f"{ratio:.2f}x (target <= {TIME_TARGET:g}x)")
    print(f"  reload {m['reload'] * 1e3:.1f} ms, of which dropping the old result "
          f"{m['teardown'] * 1e3:.1f} ms ({100 * m['teardown'] / m['reload']:.0f}%)")


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--child":
        print(json.dumps(measure(sys.argv[2], int(sys.argv[3]))))
        return
    print(f"python {sys.version.split()[0]}")
    for size_mb in [int(a) for a in sys.argv[1:]] or SIZES_MB:
        for shape in SHAPES:
            out = subprocess.run([sys.executable, __file__, "--child", shape, str(size_mb)], check=True,
                                 capture_output=True, text=True).stdout
            report(shape, json.loads(out.splitlines()[-1]))


if __name__ == "__main__":
    sys.exit(run_main(main))
