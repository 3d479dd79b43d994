"""Checks that no engine stage library uses a symbol that only a higher stage defines.

The include roots stop a lower stage from including a higher stage's headers,
but a header of a lower stage may still declare a function that a higher stage
defines; the whole engine links either way, since every stage is on the link
line, and a build that links fewer stages (a fuzz target) then fails. Each
argument is STAGE=ARCHIVE:BELOW,... with the stages STAGE stands on directly.
"""

import subprocess
import sys


def symbols(nm, archive, *flags):
    out = subprocess.run([nm, *flags, archive], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(maxsplit=2)
        if len(parts) == 3 and parts[1] not in "UVWuvw":
            names.add(parts[2])
        elif len(parts) == 2 and parts[0] == "U":
            names.add(parts[1])
    return names


def demangled(name):
    try:
        return subprocess.run(["c++filt", name], check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return name


def stands_on(stage, below):
    seen, todo = set(), list(below[stage])
    while todo:
        lower = todo.pop()
        if lower not in seen:
            seen.add(lower)
            todo.extend(below[lower])
    return seen


def main(nm, specs):
    archives, below = {}, {}
    for spec in specs:
        stage, rest = spec.split("=", 1)
        archive, _, lower = rest.rpartition(":")
        archives[stage] = archive
        below[stage] = [name for name in lower.split(",") if name]
    defined = {stage: symbols(nm, archive, "--defined-only", "-g") for stage, archive in archives.items()}
    faults = []
    for stage, archive in archives.items():
        allowed = stands_on(stage, below) | {stage}
        for name in sorted(symbols(nm, archive, "-u")):
            owners = [other for other in archives if other not in allowed and name in defined[other]]
            faults += [f"{stage} uses {demangled(name)}, defined in {owner}" for owner in owners]
    print("\n".join(faults) or f"{len(archives)} stages: no symbol from a higher stage")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
