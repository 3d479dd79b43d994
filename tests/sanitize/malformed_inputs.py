"""Malformed permission texts, claims and role signatures through every token-side
and grammar function, for the sanitizer build (`make asan`).

The test suite checks what each function answers; this run checks that no
input, however broken, reaches undefined behaviour on the way to its answer.
It feeds a fixed list of hand-picked texts and a seeded stream of texts put
together from the grammars' own separators, each through every function twice
(the second call meets what the first left in the caches and the key-str
table). Any exception the host can raise is an answer; a `SystemError` (a
failure the module did not report properly) or a sanitizer stop is a fault.

    python malformed_inputs.py [count] [seed]
"""

import random
import sys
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
    print(f"malformed inputs: {len(texts)} texts and {len(NON_STR_ENTRIES)} non-str entries, no fault")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
