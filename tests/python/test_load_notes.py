"""The notes a load adds to the exceptions it raises: where the failing role
is, the file's name only when it is a str (nothing of the name's is called to
write one), and one note on an exception however often it is raised."""

import json
import re

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

RESOURCES_TEXT = "{jobs: {team: specified}, svc: {}}"
ROLES_TEXT = "{viewer: ['r:jobs/x']}"
VIEWER_NOTE = "while loading role 'viewer' (line 1, column 2)"


@pytest.fixture
def resources(core):
    return core.load_resources(RESOURCES_TEXT)


class Raising:
    """A resources mapping that raises the very same exception object on
    every look-up."""

    def __init__(self, exception):
        self.exception = exception

    def __getitem__(self, key):
        raise self.exception


def caught_from(call):
    try:
        call()
    except BaseException as exc:  # noqa: BLE001 - any exception is the subject here
        return exc
    raise AssertionError("nothing raised")


def with_notes(exception, notes):
    exception.__notes__ = notes
    return exception


# How a note goes on an exception of any class is in test_notes.py; here, the
# plain cases of a load.
@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: LookupError("jobs"), id="no notes"),
        pytest.param(lambda: with_notes(LookupError("jobs"), ["mine"]), id="notes of its own"),
        pytest.param(lambda: type("Mine", (KeyError,), {})("jobs"), id="a subclass"),
    ],
)
def test_an_exception_raised_again_gets_the_note_once(core, make):
    exception = make()
    own = list(getattr(exception, "__notes__", []))
    for _ in range(3):
        raised = caught_from(lambda: core.load_roles(ROLES_TEXT, Raising(exception)))
        assert raised is exception and raised.args == ("jobs",)
        assert raised.__notes__ == own + [VIEWER_NOTE]


class CountedName:
    """A file name that counts how often its str() is taken."""

    def __init__(self):
        self.reads = 0

    def __str__(self):
        self.reads += 1
        return "defs/roles.yaml"


class LoudStr(str):
    def __str__(self):
        raise RuntimeError("str() called")


# The name is passed on for PyYAML's re-run; a note writes it only when it is a
# str, read as stored: nothing of the caller's is called for a note.
@pytest.mark.parametrize(
    "name, place",
    [
        pytest.param(7, "", id="an int"),
        pytest.param(CountedName(), "", id="an object with __str__"),
        pytest.param(LoudStr("defs/roles.yaml"), "defs/roles.yaml, ", id="a str subclass"),
        pytest.param("defs/\udcffroles.yaml", "defs/\\udcffroles.yaml, ", id="a surrogate escape"),
    ],
)
def test_a_note_names_the_file_only_when_name_is_a_str(core, resources, name, place):
    raised = caught_from(lambda: core.load_roles("{viewer: ['r:ghost']}", resources, name=name))
    assert type(raised) is KeyError
    assert raised.__notes__ == [f"while loading role 'viewer' ({place}line 1, column 2)"]
    assert getattr(name, "reads", 0) == 0


@pytest.mark.parametrize("load", ["load_resources", "load_roles"])
@pytest.mark.parametrize(
    "name, notes",
    [
        pytest.param(7, None, id="an int"),
        pytest.param(CountedName(), None, id="an object with __str__"),
        pytest.param(LoudStr("defs/x.yaml"), ["while loading defs/x.yaml"], id="a str subclass"),
    ],
)
def test_a_reader_refusal_names_only_a_str_file(core, load, name, notes):
    args = ["a: |\n x\n"] + ([{}] if load == "load_roles" else [])
    raised = caught_from(lambda: getattr(core, load)(*args, name=name))
    assert type(raised) is ValueError
    assert getattr(raised, "__notes__", None) == notes
    assert getattr(name, "reads", 0) == 0


# A clause whose pair cannot be unpacked fails through the host's own unpacking
# error, which is noted like every other resolution error.
@pytest.mark.parametrize("clause", ["r:a:b", "r:jobs,{a=1=2}", "r+w:jobs:x:y"])
def test_an_unpacking_error_names_its_role(core, resources, clause):
    raised = caught_from(lambda: core.load_roles(json.dumps({"viewer": [], "a": ["viewer", clause]}), resources))
    assert type(raised) is ValueError
    assert raised.__notes__ == ["while loading role 'a' (line 1, column 16)"]


SIGNATURES = ["admin", "viewer/x", "ops/a,b"]
CLAUSE_PIECES = st.sampled_from(["r", "w", "+", ":", "jobs", "svc", "ghost", "/", ",", "{", "}", "=", "a", "1", "admin", "viewer", "ops", " "])
CLAUSES = st.lists(CLAUSE_PIECES, min_size=1, max_size=8).map("".join)
NOTE = re.compile(r"while loading role '(admin|viewer/x|ops/a,b)' \(line 1, column \d+\)")


# Broken files whose format is valid: every error comes from resolving a role,
# and each carries one note naming a role of the file.
@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(bodies=st.lists(st.lists(CLAUSES, max_size=4), min_size=3, max_size=3))
def test_every_resolution_error_of_a_broken_file_has_one_note(core, bodies):
    resources = core.load_resources(RESOURCES_TEXT)
    text = json.dumps(dict(zip(SIGNATURES, bodies)))
    try:
        core.load_roles(text, resources)
    except Exception as exc:  # noqa: BLE001 - every resolution error is checked
        assert len(exc.__notes__) == 1 and NOTE.fullmatch(exc.__notes__[0]), (text, exc, exc.__notes__)
