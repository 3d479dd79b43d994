"""Token-check benchmark: `assert_every` against the pure-Python model of the
token check (tests/python/token_model.py, with its two budget caches) on one
realistic scenario, warm and cold, measured in turns in the same run.

The scenario: dozens of resource types, over a hundred roles whose sub-role
chains run several levels deep, claims of a few roles and requests of one to
three permissions, most of them granted. Warm checks find their roles and
permissions in the caches; cold checks clear the caches (the module's and the
model's) before each check. The model runs over plain Python definitions, so
it pays nothing for reading the module's classes.

Run with `make bench`. Prints the per-check times and the ratios.
"""

import pathlib
import random
import sys
import timeit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))

from brevink_auth import _brevink_auth_core as core  # noqa: E402
from brevink_auth.exceptions import InsufficientRightsException  # noqa: E402
from definition_data import STAND_INS, make_definitions, native_classes  # noqa: E402
from token_model import TokenModel  # noqa: E402
from script_output import run_main  # noqa: E402

RESOURCE_TYPES = 36
ROLES = 120
CHAIN = 4  # every CHAIN-th role starts a new chain; the others include the one before
REQUESTS = 400
ROUNDS = 5
TURN_SECONDS = 0.3
ORGS = ["acme", "globex", "initech", "umbrella", "hooli", "stark"]
FIELDS = ["org", "env", "team", "region"]
ACTIONS = ["d", "r", "w", "deploy", "execute"]
ROLE_ARGS = ["org", "env"]


def scenario(rng):
    resources = []
    for i in range(RESOURCE_TYPES):
        fields = ["org"] + rng.sample(FIELDS[1:], rng.randint(0, 2))
        # Claims hold prefixes of org and env, which only "partial_wildcard" admits.
        rules = {field: "partial_wildcard" if field in ROLE_ARGS else rng.choice(["wildcard", "partial_wildcard"])
                 for field in fields}
        resources.append({"resource_name": f"res{i:02d}", "args": rules, "additional_actions": ["deploy", "execute"]})
    roles = []
    for i in range(ROLES):
        permissions = []
        for _ in range(rng.randint(1, 4)):
            resource = rng.choice(resources)
            fixed = {}
            if "team" in resource["args"] and rng.random() < 0.5:
                fixed["team"] = rng.choice(["core", "data", "web"])
            permissions.append((rng.sample(ACTIONS, rng.randint(1, 3)), resource["resource_name"], fixed))
        subs = [roles[i - 1]] if i % CHAIN else []
        if roles and rng.random() < 0.3:
            subs.append(rng.choice(roles))
        roles.append({"name": f"role{i:03d}", "args": ROLE_ARGS, "permissions": permissions, "sub_roles": subs})
    return {"resources": resources, "roles": roles}


def grants_of(role):
    """(actions, resource name, fixed) of the role and its sub-roles."""
    found, stack = [], [role]
    while stack:
        item = stack.pop()
        found.extend(item["permissions"])
        stack.extend(item["sub_roles"])
    return found


def levels(role):
    """Levels of a role-definition tree, the role itself included."""
    deepest, stack = 0, [(role, 1)]
    while stack:
        item, level = stack.pop()
        deepest = max(deepest, level)
        stack.extend((sub, level + 1) for sub in item["sub_roles"])
    return deepest


def requests(rng, data):
    by_name = {r["resource_name"]: r for r in data["resources"]}
    out = []
    for _ in range(REQUESTS):
        claimed = rng.sample(data["roles"], rng.randint(2, 4))
        org = rng.choice(ORGS)
        claim = [f"{role['name']}/{rng.choice([org, org[:2] + '*', '*'])},{rng.choice(['prod', 'stag*', '*'])}"
                 for role in claimed]
        permissions = []
        for _ in range(rng.randint(1, 3)):
            actions, name, fixed = rng.choice(grants_of(rng.choice(claimed)))
            values = []
            for field in by_name[name]["args"]:
                values.append(fixed.get(field) or {"org": org, "env": rng.choice(["prod", "staging"])}.get(field, "x1"))
            permissions.append(f"{'+'.join(rng.sample(actions, 1))}:{name}/{','.join(values)}")
        out.append((claim, permissions))
    return out


def run(check, cases, clear=None):
    def every():
        for claim, permissions in cases:
            if clear:
                clear()
            try:
                check(claim, permissions)
            except InsufficientRightsException:
                pass

    return every


def best_in_turns(first, second, rounds=ROUNDS):
    """Best times per call of two functions timed in turns, so both see the
    same load. Each turn repeats its function for TURN_SECONDS, so that what
    the other left in the processor's caches does not decide the figure."""
    numbers = [max(1, int(TURN_SECONDS / min(timeit.repeat(fn, number=1, repeat=2)))) for fn in (first, second)]
    best = [float("inf"), float("inf")]
    for _ in range(rounds):
        for i, fn in enumerate((first, second)):
            best[i] = min(best[i], timeit.timeit(fn, number=numbers[i]) / numbers[i])
    return best


def main():
    rng = random.Random(11)
    data = scenario(rng)
    cases = requests(rng, data)
    roles, resources = make_definitions(data, native_classes(core))
    model_roles, model_resources = make_definitions(data, STAND_INS)
    model = TokenModel()

    def native_check(claim, permissions):
        core.assert_every(roles, resources, claim, permissions)

    def model_check(claim, permissions):
        model.assert_every(model_roles, model_resources, claim, permissions)

    outcomes = []
    for check in (native_check, model_check):
        granted = 0
        for claim, permissions in cases:
            try:
                check(claim, permissions)
                granted += 1
            except InsufficientRightsException:
                pass
        outcomes.append(granted)
    assert outcomes[0] == outcomes[1], outcomes
    depth = max(levels(role) for role in data["roles"])
    print(f"python {sys.version.split()[0]}; {RESOURCE_TYPES} resource types, {ROLES} roles (trees up to {depth} levels deep), "
          f"{len(cases)} requests of 1-3 permissions, {outcomes[0]} granted")

    warm_native, warm_model = best_in_turns(run(native_check, cases), run(model_check, cases))
    cold_native, cold_model = best_in_turns(
        run(native_check, cases, core.cache_clear), run(model_check, cases, model.cache_clear)
    )
    per = 1e6 / len(cases)
    print(f"assert_every warm: {warm_native * per:.2f} µs per check, model {warm_model * per:.2f} µs, "
          f"ratio {warm_model / warm_native:.1f}x (target 25x)")
    print(f"assert_every cold: {cold_native * per:.2f} µs per check, model {cold_model * per:.2f} µs, "
          f"ratio {cold_model / cold_native:.1f}x (target 20x)")
    info = core.cache_info()
    print(f"caches after the cold runs: roles {info['roles']['entries']} entries, "
          f"permissions {info['permissions']['entries']} entries")


if __name__ == "__main__":
    sys.exit(run_main(main))
