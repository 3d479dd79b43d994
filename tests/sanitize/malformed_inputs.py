"""Malformed permission texts, claims and role signatures through every token-side
and grammar function, for the sanitizer build (`make asan`).

The test suite checks what each function answers; this run checks that no
input, however broken, reaches undefined behaviour on the way to its answer.
It feeds a fixed list of hand-picked texts and a seeded stream of texts put
together from the grammars' own separators, each through every function twice
(the second call meets what the first left in the caches and the key-str
table). Any exception the host can raise is an answer; a `SystemError` (a
failure the module did not report properly) or a sanitizer stop is a fault.

Then seeded role trees, whose sub-roles declare long argument lists, are
built each on a thread of its own, whose build memory starts empty and grows
in the middle of the build, and again on the main thread: both must answer
alike.

    python malformed_inputs.py [count] [seed]
"""

import random
import sys
import threading
import warnings

import brevink_auth._brevink_auth_core as core

RESOURCES_YAML = """\
jobs:
  org: wildcard
  env: partial_wildcard
  additional_actions: [deploy, execute]
secrets:
  org: specified
  team: specified
"""

ROLES_YAML = """\
viewer/org:
  - r:jobs/org
operator/org,env:
  - r+execute:jobs/org,env
  - viewer
keeper/org,team:
  - r+w+d:secrets/org,team
  - r:jobs/org,{env=prod}
"""

# Texts that once broke, or sit on an edge of a grammar: no ":", empty parts,
# open and doubled blocks, stray separators, unencodable and NUL characters.
FIXED_TEXTS = [
    "", "x", "r", ":", "::", "r:", ":jobs", "/", "r:/", "r:jobs/", "x/y", ",", "{", "}", "{}",
    "r:jobs,{", "r:jobs,{}", "r:jobs,{=}", "r:jobs,{a=1=2}", "r:jobs{a}{b}", "r:jobs,{a=1,}",
    "r:jobs/*", "r:jobs/**", "r:jobs/.*", "r:jobs/(", "r:jobs/[", "r:jobs/\\", "viewer/",
    "viewer/*", "viewer/,", "operator/a", "operator/a,b,c", "keeper/,", "+", "++:jobs",
    "r+w+d+deploy+execute:jobs/a,b", "r:secrets/*,*", "r:secrets/a,b,{team=x}",
    "\udc80", "r:jobs/\udc80", "viewer/\ud800", "\x00", "r:jobs/\x00", "r:\x00", "é:jobs/é",
    "r:jobs/" + "a" * 100, "viewer/" + "," * 50, "r:" + "x" * 70,
]

# The pieces the seeded texts are made of: actions, names, every separator of
# the three grammars, pattern characters and a few awkward characters.
PIECES = [
    "r", "w", "d", "deploy", "execute", "x", "", "jobs", "secrets", "viewer", "operator",
    "keeper", "acme", "prod", ":", "+", "/", ",", "{", "}", "=", ",{", "*", ".*", "(", ")",
    "[", "]", "\\", "?", " ", "\t", "\n", "é", "\udc80", "\x00", "a" * 40,
]
MAX_PIECES = 10

NON_STR_ENTRIES = [None, 5, b"r:jobs", ["viewer"], ("a",), {"k": "v"}, 1.5]


def seeded_texts(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        yield "".join(rng.choice(PIECES) for _ in range(rng.randint(0, MAX_PIECES)))


def definitions():
    resources = core.load_resources(RESOURCES_YAML)
    return core.load_roles(ROLES_YAML, resources), resources


def calls_for(text, roles, resources):
    """Every function over `text` in each place a text goes."""
    role_yaml = {
        text: {"role_args": [], "role_body": [text, "r:jobs/org"]},
        "plain/org": {"role_args": ["org"], "role_body": [text]},
    }
    return [
        lambda: core.assert_every(roles, resources, [text], ["r:jobs/acme"]),
        lambda: core.assert_every(roles, resources, ["viewer/acme", text], [text]),
        lambda: core.assert_every({}, {}, [text], [text]),
        lambda: core.auth_roles(roles, [text, "viewer/acme"]),
        lambda: core.build_role(roles, text),
        lambda: core.build_permission(resources, text),
        lambda: core.parse_permission(text),
        lambda: core.parse_permission_args(text),
        lambda: core.parse_sub_role(text),
        lambda: core.parse_body([text, "r:jobs", text]),
        lambda: core.parse_role(text, role_yaml, resources),
        lambda: core.parse_role("plain/org", role_yaml, resources),
        lambda: core.filter_roles(roles, [text, "operator/acme,prod"], {"org": text}, None, ["org"]),
        lambda: core.filter_roles(roles, ["keeper/a,b"], {"team": "*"}, [text], ["org", text]),
        lambda: core.arg_matches(text, text),
        lambda: core.arg_matches("*", text),
        lambda: core.load_roles(f"{text}:\n  - {text!r}\n", resources),
    ]


def non_str_calls(entry, roles, resources):
    return [
        lambda: core.assert_every(roles, resources, [entry], ["r:jobs/acme"]),
        lambda: core.assert_every(roles, resources, ["viewer/acme"], [entry]),
        lambda: core.auth_roles(roles, [entry]),
        lambda: core.build_role(roles, entry),
        lambda: core.build_permission(resources, entry),
        lambda: core.filter_roles(roles, [entry], {"org": "a"}, None, ["org"]),
    ]


# Argument names of the seeded role trees: the reserved ones, and enough
# others that a sub-role's new names outgrow a fresh thread's build memory.
TREE_RESERVED_NAMES = ["org", "env", "team", "self", "actions"]
TREE_OTHER_NAMES = 12
TREE_BODIES = ["r:jobs", "w:jobs/acme,prod", "r+w:jobs/acme"]
MAX_TREE_ROLES = 5
MAX_TREE_ARGS = 24
ROLE_TREES = 400


def tree_arg_name(rng):
    """Seldom a name the build treats specially, which ends it at once."""
    if rng.random() < 0.02:
        return rng.choice(TREE_RESERVED_NAMES)
    return f"n{rng.randrange(TREE_OTHER_NAMES)}"


def seeded_role_trees(count, seed):
    """Roles files whose roles each take sub-roles among those before them,
    with the last role's signature."""
    rng = random.Random(seed)
    for _ in range(count):
        lines = []
        roles = rng.randint(1, MAX_TREE_ROLES)
        for index in range(roles):
            # Short lists and long ones, so that a sub-role often adds names
            # that a middle level does not declare; often led by names of the
            # role's own, which grow the build memory before any shared name.
            own = rng.choice([0, rng.randint(1, MAX_TREE_ARGS)])
            length = rng.choice([0, 1, 2, rng.randint(0, MAX_TREE_ARGS)])
            args = [f"u{index}x{i}" for i in range(own)] + [tree_arg_name(rng) for _ in range(length)]
            lines.append(f"t{index}/{','.join(args)}:" if args else f"t{index}:")
            lines.extend(f"  - {rng.choice(TREE_BODIES)}" for _ in range(rng.randint(0, 2)))
            lines.extend(f"  - t{rng.randrange(index)}" for _ in range(rng.randint(0, 2) if index else 0))
            if lines[-1].endswith(":"):
                lines.append("  - r:jobs")
        # Mostly one value per declared argument, so that most builds get past
        # the root's check.
        given = len(args) if rng.random() < 0.8 else rng.randint(0, MAX_TREE_ARGS)
        values = ",".join(rng.choice(["acme", "eu", "*"]) for _ in range(given))
        yield "\n".join(lines) + "\n", f"t{roles - 1}/{values}"


def build_outcome(roles, signature):
    """The built role, or the type and text of the error; always a fresh build."""
    core.cache_clear()
    try:
        return core.build_role(roles, signature)
    except SystemError:
        raise
    except Exception as error:
        return type(error).__name__, str(error)


def check_role_trees(count, seed, resources):
    """Each tree built on a fresh thread and on the main thread answers alike."""
    built = 0
    for text, signature in seeded_role_trees(count, seed):
        try:
            roles = core.load_roles(text, resources)
        except SystemError:
            raise
        except Exception:
            continue
        fresh = []
        thread = threading.Thread(target=lambda: fresh.append(build_outcome(roles, signature)))
        thread.start()
        thread.join()
        if fresh != [build_outcome(roles, signature)]:
            raise AssertionError(f"a fresh thread answers otherwise for {signature!r} of:\n{text}")
        built += 1
    return built


def answer(call):
    """Runs `call`; a SystemError means the module failed without a proper error."""
    try:
        call()
    except SystemError:
        raise
    except Exception:
        pass


def main(argv):
    count = int(argv[1]) if len(argv) > 1 else 4000
    seed = int(argv[2]) if len(argv) > 2 else 16
    # re warns of patterns that may change meaning later; they are inputs here.
    warnings.simplefilter("ignore", FutureWarning)
    roles, resources = definitions()
    texts = FIXED_TEXTS + list(seeded_texts(count, seed))
    for text in texts:
        for call in calls_for(text, roles, resources):
            answer(call)
            answer(call)
    for entry in NON_STR_ENTRIES:
        for call in non_str_calls(entry, roles, resources):
            answer(call)
            answer(call)
    trees = check_role_trees(ROLE_TREES, seed, resources)
    print(f"malformed inputs: {len(texts)} texts and {len(NON_STR_ENTRIES)} non-str entries, no fault")
    print(f"role trees: {trees} built on fresh threads and on the main thread alike")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
