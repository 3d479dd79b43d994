"""Token checks on a generated, realistic service (bench/realistic_scenario.py):
`assert_every` against two pure-Python checks over the same definitions and
the same request stream, measured in turns in one run.

- the realistic check (bench/pure_token_check.py): what a service's developer
  writes without the module, an LRU of built roles keyed by the claim entry
  and an index of each role's permissions by resource name;
- the model (tests/python/token_model.py, as bench_token_checks.py uses it):
  the plainest reading of the check, over plain Python definitions.

The module reads the definitions through `load_resources` and `load_roles`, as
a service does. Before anything is timed, every request must get the same
answer (granted or denied) from all three. Granted and denied requests are
timed apart, warm (after a pass over the whole stream) and cold (every cache
cleared before each check), at 1x and 10x the definitions, with the default
cache budgets and with budgets that hold the whole working set (the model
takes the module's budgets, as it charges its entries the module's costs; the
realistic check keeps its developer's bound of 4,096 roles with the default
budgets and has none with the large ones). Each figure is
the best of several passes over the stream, with the garbage collector off
during a pass, as timeit does.

The time per check at 10x against 1x is measured apart, the two scales taking
turns with their working-set budgets: the scales' own sections run a minute or
more apart, and on a shared machine that alone moved the ratio from 1.05x to
1.96x between runs of the same build.

Run with `make bench`, or `PYTHONPATH=python python bench/bench_realistic_tokens.py [scale ...]`.
"""

import functools
import gc
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))

from brevink_auth import _brevink_auth_core as core  # noqa: E402
from brevink_auth.exceptions import InsufficientRightsException  # noqa: E402
from definition_data import STAND_INS, make_definitions  # noqa: E402
from pure_token_check import DEFAULT_ROLE_CACHE_SIZE, PureTokenCheck  # noqa: E402
from realistic_scenario import Shape, describe, generate  # noqa: E402
from token_model import TokenModel  # noqa: E402
from script_output import run_main  # noqa: E402

SCALES = (1, 10)
WARM_ROUNDS = 9
COLD_ROUNDS = 3
SCALE_ROUNDS = 7
UNBOUNDED = 2**40  # budgets far above any working set, to measure it
WORKING_SET_HEADROOM = 1.25
MIB = 1 << 20
TARGETS = {"pure": 10.0, "model": 25.0}  # warm, the module's speed-up at least
COLD_MODEL_TARGET = 20.0
SCALE_TARGET = 1.3  # 10x the definitions, working-set budgets, against 1x


class Contender:
    def __init__(self, name, check, clear):
        self.name = name
        self.check = check
        self.clear = clear


def contenders(scenario, pure_cache_size, budgets):
    """The three checks; the model's caches get the module's budgets, as it charges entries as the module does."""
    resources = core.load_resources(scenario.resources_yaml, name="resources.yaml")
    roles = core.load_roles(scenario.roles_yaml, resources, name="roles.yaml")
    pure = PureTokenCheck(scenario.resources_yaml, scenario.roles_yaml, role_cache_size=pure_cache_size)
    model = TokenModel()
    model.configure_caches(*budgets)
    model_roles, model_resources = make_definitions(scenario.data, STAND_INS)
    return [
        Contender("module", functools.partial(core.assert_every, roles, resources), core.cache_clear),
        Contender("pure", pure.assert_every, pure.cache_clear),
        Contender("model", functools.partial(model.assert_every, model_roles, model_resources), model.cache_clear),
    ]


def answers(contender, requests):
    granted = []
    for claim, permissions in requests:
        try:
            contender.check(claim, permissions)
            granted.append(True)
        except InsufficientRightsException:
            granted.append(False)
    return granted


def split_by_answer(scenario, field):
    """(granted requests, denied requests), once all contenders agree on each."""
    expected = answers(field[0], scenario.requests)
    for contender in field[1:]:
        got = answers(contender, scenario.requests)
        wrong = [i for i, (a, b) in enumerate(zip(expected, got)) if a != b]
        if wrong:
            claim, permissions = scenario.requests[wrong[0]]
            sys.exit(f"{contender.name} disagrees with the module on {len(wrong)} requests, first {claim} {permissions}: "
                     f"module {'grants' if expected[wrong[0]] else 'denies'}")
    granted = [request for request, ok in zip(scenario.requests, expected) if ok]
    denied = [request for request, ok in zip(scenario.requests, expected) if not ok]
    return granted, denied


def timed_pass(contender, requests, cold):
    check, clear = contender.check, contender.clear if cold else None
    gc.disable()
    try:
        start = time.perf_counter()
        for claim, permissions in requests:
            if clear is not None:
                clear()
            try:
                check(claim, permissions)
            except InsufficientRightsException:
                pass
        return (time.perf_counter() - start) / len(requests)
    finally:
        gc.enable()


def best_in_turns(field, requests, cold, rounds):
    """{name: best seconds per request}, the contenders taking turns each round."""
    best = {contender.name: float("inf") for contender in field}
    for _ in range(rounds):
        for contender in field:
            best[contender.name] = min(best[contender.name], timed_pass(contender, requests, cold))
    return best


def working_set_budgets(field, requests, default_budgets):
    """Budgets that hold every role and permission of the stream, never below the defaults."""
    core.configure_caches(UNBOUNDED, UNBOUNDED)
    timed_pass(field[0], requests, cold=False)
    info = core.cache_info()
    return tuple(max(default, -(-int(info[name]["bytes"] * WORKING_SET_HEADROOM) // MIB) * MIB)
                 for name, default in zip(("roles", "permissions"), default_budgets))


def hit_rate(info):
    looked_up = info["hits"] + info["misses"]
    return info["hits"] / looked_up if looked_up else 0.0


def print_rows(label, times, counts):
    for kind in ("granted", "denied"):
        row = times[kind]
        module = row["module"]
        print(f"  {label:<38} {kind:<8} {counts[kind]:>5}  module {module * 1e6:6.2f} µs   "
              f"pure {row['pure'] * 1e6:7.2f} µs ({row['pure'] / module:5.1f}x)   "
              f"model {row['model'] * 1e6:7.2f} µs ({row['model'] / module:5.1f}x)")


def measure_scale(scale, default_budgets):
    shape = Shape().scaled(scale)
    scenario = generate(shape)
    field = contenders(scenario, pure_cache_size=None, budgets=default_budgets)
    granted, denied = split_by_answer(scenario, field)
    subsets = {"granted": granted, "denied": denied}
    counts = {kind: len(requests) for kind, requests in subsets.items()}
    figures = describe(scenario, PureTokenCheck(scenario.resources_yaml, scenario.roles_yaml))
    print(f"\n{scale}x: " + "; ".join(f"{name} {value:.3g}" if isinstance(value, float) else f"{name} {value}"
                                    for name, value in figures.items()))
    print(f"  {counts['granted']} granted ({counts['granted'] / len(scenario.requests):.0%}), {counts['denied']} denied")
    budgets = {
        "default budgets": default_budgets,
        "working-set budgets": working_set_budgets(field, scenario.requests, default_budgets),
    }
    results = {"prepared": (scenario, subsets, budgets["working-set budgets"])}
    for label, (role_bytes, permission_bytes) in budgets.items():
        core.configure_caches(role_bytes, permission_bytes)
        pure_size = None if label.startswith("working") else DEFAULT_ROLE_CACHE_SIZE
        field = contenders(scenario, pure_cache_size=pure_size, budgets=(role_bytes, permission_bytes))
        for contender in field:
            timed_pass(contender, scenario.requests, cold=False)
        times = {kind: best_in_turns(field, requests, False, WARM_ROUNDS) for kind, requests in subsets.items()}
        info = core.cache_info()
        results[label] = times
        print_rows(f"warm, {label} ({role_bytes // MIB}/{permission_bytes // MIB} MiB)", times, counts)
        print(f"  {'':<38} role cache {info['roles']['entries']} entries, {hit_rate(info['roles']):.1%} hits; "
              f"permission cache {info['permissions']['entries']} entries, {hit_rate(info['permissions']):.1%} hits")
    core.configure_caches(*default_budgets)
    field = contenders(scenario, pure_cache_size=None, budgets=default_budgets)
    cold = {kind: best_in_turns(field, requests, True, COLD_ROUNDS) for kind, requests in subsets.items()}
    results["cold"] = cold
    print_rows("cold (caches cleared before each)", cold, counts)
    return results


def scales_in_turns(results, rounds):
    """{scale: {kind: {name: best seconds}}} for the module and the pure check, the scales taking turns."""
    best = {}
    for _ in range(rounds):
        for scale, by_config in results.items():
            scenario, subsets, budgets = by_config["prepared"]
            core.cache_clear()
            core.configure_caches(*budgets)
            field = [contender for contender in contenders(scenario, pure_cache_size=None, budgets=budgets)
                     if contender.name in ("module", "pure")]
            for contender in field:
                timed_pass(contender, scenario.requests, cold=False)
            for kind, requests in subsets.items():
                for contender in field:
                    seconds = timed_pass(contender, requests, cold=False)
                    row = best.setdefault(scale, {}).setdefault(kind, {})
                    row[contender.name] = min(row.get(contender.name, float("inf")), seconds)
    return best


def print_targets(results):
    print("\ntargets (module speed-up, warm at least 10x pure and 25x model, cold 20x model):")
    for scale, by_config in results.items():
        for kind in ("granted", "denied"):
            warm = by_config["working-set budgets"][kind]
            cold = by_config["cold"][kind]
            print(f"  {scale}x {kind:<8} warm vs pure {warm['pure'] / warm['module']:5.1f}x (target {TARGETS['pure']:.0f}x), "
                  f"vs model {warm['model'] / warm['module']:5.1f}x (target {TARGETS['model']:.0f}x); "
                  f"cold vs model {cold['model'] / cold['module']:5.1f}x (target {COLD_MODEL_TARGET:.0f}x)")
    if 1 in results and 10 in results:
        turns = scales_in_turns({scale: results[scale] for scale in (1, 10)}, SCALE_ROUNDS)
        for kind in ("granted", "denied"):
            small, large = turns[1][kind], turns[10][kind]
            default = results[10]["default budgets"][kind]["module"]
            print(f"  10x/1x per {kind} check, the scales in turns with working-set budgets: "
                  f"{large['module'] / small['module']:.2f}x (target at most {SCALE_TARGET}x; "
                  f"{small['module'] * 1e6:.2f} against {large['module'] * 1e6:.2f} µs), the pure check "
                  f"{large['pure'] / small['pure']:.2f}x; with the default budgets, from the sections above, "
                  f"{default / results[1]['working-set budgets'][kind]['module']:.2f}x")


def main(argv):
    scales = [int(arg) for arg in argv] or list(SCALES)
    info = core.cache_info()
    default_budgets = (info["roles"]["budget"], info["permissions"]["budget"])
    print(f"python {sys.version.split()[0]}; per-request times, best of {WARM_ROUNDS} warm and {COLD_ROUNDS} cold passes; "
          "ratios are each check's time over the module's")
    results = {scale: measure_scale(scale, default_budgets) for scale in scales}
    print_targets(results)
    core.configure_caches(*default_budgets)


if __name__ == "__main__":
    sys.exit(run_main(main, sys.argv[1:]))
