"""Reference-leak run over the module (`make leaks`).

Each case of the table calls one module function (later: a class or method)
many times on the same argument objects, good input and bad. A case leaks when
a round of calls leaves an argument object with more references than before,
or when every measured round leaves the interpreter with more allocated blocks
than it started with (one round could grow by chance: a free list, a dict
resize; a leak grows every round).

To cover a new function or class, add its cases to CASES: `Case(label,
callable, *args, **kwargs)`. The arguments are made once, so they are the very
objects whose references are counted.
"""

import gc
import sys

import brevink_auth._brevink_auth_core as core
from brevink_auth.enums import Wildcard

# Enough for the interpreter's own free lists and caches to settle: a case
# that raises can still gain a few dozen blocks over its first thousands of
# calls, after which it gains none.
WARM_UP_CALLS = 2000
ROUND_CALLS = 1000
ROUNDS = 3
# Objects the interpreter allocates statically (small ints, the empty and the
# one-character strings; immortal from 3.12 on) start from a count at least
# this high. They are shared by all code, so their counts say nothing about
# one case and are not tracked.
SHARED_OBJECT_REFS = 1 << 28
# Blocks a round may gain without counting as growth: the measurement's own
# ints and the odd free-list refill, far below one block per call.
BLOCK_SLACK = 32


class Case:
    def __init__(self, label, call, *args, **kwargs):
        self.label, self.call, self.args, self.kwargs = label, call, args, kwargs

    def run(self, times):
        for _ in range(times):
            try:
                self.call(*self.args, **self.kwargs)
            except Exception:
                pass

    def tracked(self):
        arguments = list(self.args) + list(self.kwargs.values())
        return [obj for obj in arguments if sys.getrefcount(obj) < SHARED_OBJECT_REFS]


class LengthRefused:
    """An iterable body whose length methods raise."""

    def __iter__(self):
        return iter(["r:jobs", "role"])

    def __len__(self):
        raise RuntimeError("no length")


class Mapped(dict):
    """A dict subclass: read by membership, then item access."""


class Unencodable(str):
    """A claim entry the engine cannot read, whose role name the host computes."""

    def split(self, sep):
        return [self.role_name]


def unencodable(role_name):
    entry = Unencodable(role_name + "/\udc80")
    entry.role_name = role_name
    return entry


def token_definitions():
    jobs = core.ResourceDefinition(resource_name="jobs", args={"org": Wildcard.WILDCARD}, additional_actions=[])
    entry = ({"r"}, core.PermissionDefinition(resource_definition=jobs), {})
    viewer = core.RoleDefinition(name="viewer", permission_definitions=[entry], args=["org"], sub_role_definitions=[])
    editor = core.RoleDefinition(name="editor", permission_definitions=[], args=["org"], sub_role_definitions=[viewer])
    return {"viewer": viewer, "editor": editor}, {"jobs": jobs}


def cold_check(roles, resources, claim, permissions):
    core.cache_clear()
    core.assert_every(roles, resources, claim, permissions)


def token_cases():
    roles, resources = token_definitions()
    claim = ["ghost/x", unencodable("ghost"), "editor/beta", "editor/acme"]
    granted = ["r:jobs/acme", "r:jobs/beta"]
    return [
        Case("build_role", core.build_role, roles, "editor/acme"),
        Case("build_role unknown", core.build_role, roles, "ghost/acme"),
        Case("build_role missing argument", core.build_role, roles, "editor"),
        Case("build_role non-str", core.build_role, roles, b"editor"),
        Case("build_role unencodable", core.build_role, roles, "editor/\udc80"),
        Case("build_permission", core.build_permission, resources, "r:jobs/acme"),
        Case("build_permission unknown resource", core.build_permission, resources, "r:ghost/acme"),
        Case("build_permission refused value", core.build_permission, resources, "r:jobs"),
        Case("build_permission str-like", core.build_permission, resources, Mapped()),
        Case("auth_roles", core.auth_roles, roles, claim),
        Case("auth_roles mapping", core.auth_roles, Mapped(roles), claim),
        Case("auth_roles unencodable known", core.auth_roles, roles, [unencodable("viewer")]),
        Case("auth_roles not iterable", core.auth_roles, roles, 5),
        Case("assert_every grant", core.assert_every, roles, resources, claim, granted),
        Case("assert_every mappings", core.assert_every, Mapped(roles), Mapped(resources), claim, granted),
        Case("assert_every cold", cold_check, roles, resources, claim, granted),
        Case("assert_every denial", core.assert_every, roles, resources, claim, ["r:jobs/gamma"]),
        Case("assert_every unencodable permission", core.assert_every, roles, resources, claim, ["r:\udc80"]),
        Case("assert_every unencodable entry", core.assert_every, roles, resources, [unencodable("viewer")], granted),
        Case("assert_every non-str entry", core.assert_every, roles, resources, [5], granted),
        Case("assert_every wrong class", core.assert_every, {"viewer": 5}, resources, ["viewer/a"], granted),
        Case("assert_every nothing to check", core.assert_every, roles, resources, 5, []),
        Case("filter_roles", core.filter_roles, roles, claim, {"org": "acme"}, None, ["org"]),
        Case("filter_roles targets", core.filter_roles, roles, claim, {"org": "a*"}, ["viewer"], ["org"]),
        Case("filter_roles legacy", core.filter_roles, roles, claim, None, ["viewer"], ["org"]),
        Case("filter_roles unencodable filter", core.filter_roles, roles, claim, {"org": "\udc80"}, None, []),
        Case("filter_one_role", core.filter_one_role, roles["editor"], {"org": "a*"}, {"org": "acme"}, None, ["org"]),
        Case("filter_one_role legacy", core.filter_one_role, roles["editor"], {"org": 5}, {}, None, ["org"]),
        Case("filter_one_role bad pattern", core.filter_one_role, roles["editor"], {"org": "("}, {"org": "x"}, None,
             ["org"]),
    ]


RESOURCES_TEXT = "{jobs: {team: specified, additional_actions: [deploy]}, svc: {}}"
ROLES_TEXT = "{admin/team: ['r+w:jobs/team', viewer, ops], ops: [viewer], viewer: ['r+deploy:jobs']}"


def role_cases():
    resources = core.load_resources(RESOURCES_TEXT)
    table = {
        "admin/team": {"role_args": ["team"], "role_body": ["r+w:jobs/team", "viewer/x", "ops"]},
        "ops": {"role_args": ("a",), "role_body": ["viewer"]},
        "viewer/scope": {"role_args": ["scope"], "role_body": ["r:jobs/scope"]},
    }
    return [
        Case("load_resources", core.load_resources, RESOURCES_TEXT),
        Case("load_resources format error", core.load_resources, "{jobs: {team: Specified}}"),
        Case("load_resources refused by PyYAML, named", core.load_resources, "a: [\n", "resources.yaml"),
        Case("load_resources non-str", core.load_resources, b"{}"),
        Case("load_roles", core.load_roles, ROLES_TEXT, resources),
        Case("load_roles missing sub-role", core.load_roles, "{admin: ['r:jobs', ghost]}", resources),
        Case("load_roles cycle", core.load_roles, "{a: [b], b: [a]}", resources),
        Case("load_roles missing resource", core.load_roles, "{admin: ['r:ghost']}", resources),
        Case("load_roles foreign resource", core.load_roles, "{admin: ['r:jobs']}", {"jobs": 5}),
        Case("parse_role", core.parse_role, "admin/team", table, resources),
        Case("parse_role missing", core.parse_role, "ghost", table, resources),
        Case("parse_role fallback", core.parse_role, "a", {"a": {"role_args": [], "role_body": [1]}}, resources),
        Case("parse_role validated args", core.parse_role, "a", {"a": {"role_args": {"x"}, "role_body": []}}, resources),
        Case("parse_role unencodable", core.parse_role, "a", {"a": {"role_args": [], "role_body": ["\ud800"]}}, resources),
    ]


def module_cases():
    return role_cases() + [
        Case("arg_matches match", core.arg_matches, "ab*", "abc"),
        Case("arg_matches miss", core.arg_matches, "ab*", "xbc"),
        Case("arg_matches bad pattern", core.arg_matches, "(", "x"),
        Case("arg_matches non-str", core.arg_matches, 5, "x"),
        Case("check_wildcard accepted", core.check_wildcard, Wildcard.SPECIFIED, "prod"),
        Case("check_wildcard refused", core.check_wildcard, Wildcard.SPECIFIED, "pro*"),
        Case("check_wildcard unknown rule", core.check_wildcard, "no such rule", "x"),
        Case("cache_clear", core.cache_clear),
        Case("configure_caches", core.configure_caches, 1 << 24, 1 << 22),
        Case("configure_caches bad", core.configure_caches, -1, "x"),
        Case("cache_info", core.cache_info),
        Case("parse_permission_args", core.parse_permission_args, "jobs,{k=v,a=b}"),
        Case("parse_permission_args bad", core.parse_permission_args, "jobs,{k=v"),
        Case("parse_permission", core.parse_permission, "r+w:jobs,a,{k=v}"),
        Case("parse_permission unpack", core.parse_permission, "r:jobs,{k=v=w}"),
        Case("parse_permission non-str", core.parse_permission, b"r:jobs"),
        Case("parse_permission unencodable", core.parse_permission, "r:\ud800"),
        Case("parse_body", core.parse_body, ["r+w:jobs,{k=v}", "role"]),
        Case("parse_body iterable", core.parse_body, LengthRefused()),
        Case("parse_body bad", core.parse_body, ["r:jobs,{k"]),
        Case("parse_body two colons", core.parse_body, ["r:jobs:x"]),
        Case("parse_body non-str item", core.parse_body, ["r:jobs", 5]),
        Case("parse_body not iterable", core.parse_body, 5),
        Case("parse_sub_role", core.parse_sub_role, "role/a,b"),
        Case("parse_sub_role keyword", core.parse_sub_role, clause="role/a"),
        Case("parse_sub_role bad keyword", core.parse_sub_role, nope="role"),
        Case("yaml_load", core.yaml_load, "a: [1, 2.5, x]\nb: {c: 2001-12-14}\n"),
        Case("yaml_load reader refusal", core.yaml_load, "a: '\tb'\n"),
        Case("yaml_load refused by PyYAML", core.yaml_load, "a: [\n"),
        Case("yaml_load non-str", core.yaml_load, b"a"),
        Case("check_enums", core.check_enums),
    ]


class OwnNote(LookupError):
    def add_note(self, note):
        super().add_note(note)


class RefusedNote(LookupError):
    def add_note(self, note):
        raise RuntimeError("no notes here")


class NoteRaisesItself(LookupError):
    """Raising itself inside add_note makes the interpreter write a traceback
    and a __context__ on it, which the module puts back."""

    def add_note(self, note):
        try:
            raise RuntimeError("inside add_note")
        except RuntimeError:
            raise self


class TupleNotes(LookupError):
    def __init__(self, *args):
        super().__init__(*args)
        self.__notes__ = ("mine",)


class FreshRaiser:
    """Raises a new instance of `cls` on every item look-up and index
    conversion: an object raised again would lengthen its own traceback."""

    def __init__(self, cls):
        self.cls = cls

    def __getitem__(self, key):
        raise self.cls(key)

    def __index__(self):
        raise self.cls("index")


def note_cases():
    """A note on a caller's exception, through add_note of each kind."""
    classes = [OwnNote, RefusedNote, NoteRaisesItself, TupleNotes]
    return [
        case
        for cls in classes
        for case in (
            Case(f"note on load: {cls.__name__}", core.load_roles, "{viewer: ['r:jobs/x']}", FreshRaiser(cls)),
            Case(f"note on conversion: {cls.__name__}", core.configure_caches, FreshRaiser(cls), 1),
        )
    ]


def probe_cases():
    """Every error kind through the real translation, when the probe is built."""
    try:
        import _brevink_probe as probe
    except ImportError:
        return []
    # The arguments each kind needs to make its exception; a kind not listed
    # takes none. Every kind the probe makes is translated.
    arguments = {
        "Value": ("bad",),
        "MissingClosingBrace": ("jobs,{a",),
        "Key": ("role",),
        "Type": ("not a str",),
        "Attribute": ("no attr",),
        "Unpack": ("", ["a", "b", "c"]),
        "ActionsNotAllowed": ("jobs", ["x"]),
        "InvalidResourceValue": ("jobs", ["org", "acme"]),
        "InvalidPermission": ("jobs", ["r", "x"]),
        "Yaml": ("bad", [], 1, 2),
        "Regex": ("bad pattern",),
    }
    kinds = {kind: (kind, *arguments.get(kind, ())) for kind in probe.error_kinds}
    cases = [Case(f"translation: {label}", probe.engine_error, *args) for label, args in kinds.items()]
    cases.append(Case("translation: not an exception", probe.noted, 5, "value"))
    return cases


def blocks():
    gc.collect()
    return sys.getallocatedblocks()


def leaks(case):
    """What the case leaks, as a list of findings (empty when clean)."""
    case.run(WARM_UP_CALLS)
    tracked = case.tracked()
    refs_before = [sys.getrefcount(obj) for obj in tracked]
    growth = []
    for _ in range(ROUNDS):
        start = blocks()
        case.run(ROUND_CALLS)
        growth.append(blocks() - start)
    findings = []
    refs_after = [sys.getrefcount(obj) for obj in tracked]
    for index, (before, after) in enumerate(zip(refs_before, refs_after)):
        if after != before:
            findings.append(f"{tracked[index]!r} went from {before} to {after} references")
    if all(delta > BLOCK_SLACK for delta in growth):
        findings.append(f"allocated blocks grew by {growth} over rounds of {ROUND_CALLS} calls")
    return findings


def main():
    cases = module_cases() + token_cases() + note_cases() + probe_cases()
    failed = 0
    for case in cases:
        for finding in leaks(case):
            failed += 1
            print(f"LEAK {case.label}: {finding}")
    calls = len(cases) * (WARM_UP_CALLS + ROUNDS * ROUND_CALLS)
    verdict = "FAIL" if failed else "PASS"
    print(f"leaks: {verdict}: {len(cases)} cases, {calls} calls, {failed} findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
