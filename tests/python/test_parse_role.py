"""parse_role over the package's host role table, against the pure
`legacy_parse_role` on the same cases, and the hand-over to it for what the
engine cannot represent."""

import threading

import pytest

from brevink_auth.entities import _compat
from entity_trees import record_calls


@pytest.fixture(params=["native", "legacy"])
def parse_role(request, core):
    return core.parse_role if request.param == "native" else _compat.legacy_parse_role


@pytest.fixture
def resources(core):
    return core.load_resources("{jobs: {team: specified}, services: {name: wildcard, additional_actions: [deploy]}}")


def role(body, args=()):
    return {"role_args": list(args), "role_body": list(body)}


def outline(definition):
    """name[args](actions:resource ...; sub-roles) of a definition tree."""
    permissions = " ".join(
        "+".join(sorted(action.value for action in actions)) + ":" + permission.resource_definition.resource_name
        for actions, permission, _ in definition.permission_definitions
    )
    subs = "".join(" " + outline(sub) for sub in definition.sub_role_definitions)
    return f"{definition.name}[{','.join(definition.args)}]({permissions};{subs})"


def test_resolves_the_root_by_its_whole_signature_and_sub_roles_by_name(parse_role, resources):
    table = {
        "admin/team": role(["r+w:jobs/team", "viewer/x", "deploy:services/x,{name=web}"], ["team"]),
        "viewer/scope": role(["r:jobs/scope"], ("scope",)),
    }
    admin = parse_role("admin/team", table, resources)
    assert outline(admin) == "admin[team](r+w:jobs deploy:services; viewer[scope](r:jobs;))"
    assert admin.permission_definitions[1][2] == {"name": "web"}


def test_a_sub_role_clause_takes_the_first_key_of_its_name(parse_role, resources):
    table = {"admin": role(["viewer/b"]), "viewer/a": role([], ["a"]), "viewer/b": role([], ["b"])}
    assert outline(parse_role("admin", table, resources)) == "admin[](; viewer[a](;))"


class FreshTexts(dict):
    """A role table whose `get` builds new body strs on every call, so that
    nothing but the resolver's own copy holds a parent's clause texts while
    its sub-roles are walked."""

    def get(self, key, default=None):
        found = super().get(key, default)
        if found is None:
            return None
        return role(["".join(list(text)) for text in found["role_body"]], found["role_args"])


def test_clause_texts_outlive_the_sub_roles_walked_between_them(parse_role, resources):
    table = FreshTexts({
        "admin": role(["r:jobs/team", "viewer", "w:jobs/team,{team=core}", "auditor", "deploy:services/x"]),
        "viewer": role(["r:services/x", "auditor"]),
        "auditor": role(["r+w:jobs/t"]),
    })
    admin = parse_role("admin", table, resources)
    assert outline(admin) == "admin[](r:jobs w:jobs deploy:services; viewer[](r:services; auditor[](r+w:jobs;)) auditor[](r+w:jobs;))"
    assert admin.permission_definitions[1][2] == {"team": "core"}


class Counting(dict):
    """A role table that counts its `get` and `keys` calls."""

    def __init__(self, *args):
        super().__init__(*args)
        self.gets, self.keys_calls = [], 0

    def get(self, key, default=None):
        self.gets.append(key)
        return super().get(key, default)

    def keys(self):
        self.keys_calls += 1
        return super().keys()


def test_a_shared_sub_role_is_resolved_once_and_shared(parse_role, probe, resources):
    table = Counting({"admin": role(["viewer", "ops", "viewer/again"]), "ops": role(["viewer/b"]), "viewer/a": role(["r:jobs"])})
    admin = parse_role("admin", table, resources)
    assert table.gets == ["admin", "viewer/a", "ops"]
    assert table.keys_calls == 4  # a fresh iteration for every sub-role clause
    viewer, ops, again = admin.sub_role_definitions
    assert probe.record_id(viewer) == probe.record_id(ops.sub_role_definitions[0]) == probe.record_id(again)
    assert viewer == again


ERRORS = [
    ({"admin": None}, "admin", KeyError, "Role admin not found in role definitions"),
    ({"admin": role([])}, "admin/team", KeyError, "Role admin/team not found in role definitions"),
    ({"admin": role(["ghost/x"])}, "admin", KeyError, "Sub-role ghost/x not found in role definitions"),
    ({"admin": role(["viewer"]), "viewer": None}, "admin", KeyError, "Role viewer not found in role definitions"),
    ({"admin": role(["admin"])}, "admin", RecursionError, "maximum recursion depth exceeded"),
    ({"a": role(["b"]), "b": role(["a/x"])}, "a", RecursionError, "maximum recursion depth exceeded"),
    ({"admin": role(["x+deploy:jobs"])}, "admin", ValueError, "Actions ['deploy', 'x'] not allowed for resource 'jobs'"),
    ({"admin": role(["r:nothing"])}, "admin", KeyError, "nothing"),
    ({"admin": role(["r:jobs,{k"])}, "admin", ValueError, ("Invalid permission string 'jobs,{k' ", "Missing closing brace")),
    ({"admin": role(["r:jobs:x"])}, "admin", ValueError, "too many values to unpack (expected 2)"),
    # An error deeper in the tree comes before the outer role's arguments are read.
    ({"admin": {"role_args": 5, "role_body": ["v"]}, "v": role(["r:ghost"])}, "admin", KeyError, "ghost"),
    ({"admin": {"role_body": []}}, "admin", KeyError, "role_args"),
]


@pytest.mark.parametrize("table, root, error, message", ERRORS)
def test_errors(parse_role, resources, table, root, error, message):
    with pytest.raises(error) as caught:
        parse_role(root, table, resources)
    args = caught.value.args
    assert (args[0] if len(args) == 1 else args) == message


@pytest.mark.parametrize(
    "role_args, args",
    [
        (lambda: ("a", "b"), ["a", "b"]),
        (lambda: {"a"}, ["a"]),
        (lambda: (x for x in "ab"), ["a", "b"]),
        (lambda: "ab", None),
        (lambda: 5, None),
    ],
    ids=["tuple", "set", "generator", "str", "int"],
)
def test_role_args_not_a_list_of_str_go_through_the_validator(parse_role, resources, role_args, args):
    pytest.importorskip("pydantic")  # the package's validator is a pydantic model
    table = {"admin": {"role_args": role_args(), "role_body": []}}
    if args is None:
        with pytest.raises(ValueError):  # pydantic's ValidationError
            parse_role("admin", table, resources)
    else:
        assert parse_role("admin", table, resources).args == args


@pytest.mark.parametrize("role_args", ["ab", 5, None, ["a", 5], ["a", None]])
def test_refused_role_args_fail_as_the_pure_resolution_does(core, resources, role_args):
    pydantic = pytest.importorskip("pydantic")
    table = {"admin": {"role_args": role_args, "role_body": []}}
    outcomes = []
    for parse in (core.parse_role, _compat.legacy_parse_role):
        try:
            outcomes.append(parse("admin", table, resources).args)
        except pydantic.ValidationError as error:
            outcomes.append(str(error))
    # pydantic 1 takes an int item as its str; every other case is refused.
    if outcomes[0] != ["a", "5"]:
        assert outcomes[0].startswith("1 validation error for RoleDefinition\n")
    assert outcomes[0] == outcomes[1]


def test_a_validator_result_that_is_still_not_a_list_of_str_is_refused(core, monkeypatch, resources):
    monkeypatch.setattr(_compat, "validate_role_definition_args", lambda role_args: "abc")
    with pytest.raises(TypeError, match="^role_args must be a list of strings$"):
        core.parse_role("admin", {"admin": {"role_args": None, "role_body": []}}, resources)


def chain(length):
    return {f"role_{i}": role([f"role_{i + 1}"] if i + 1 < length else ["r:jobs"]) for i in range(length)}


def test_a_chain_of_max_depth_resolves_and_one_more_is_refused(parse_role, resources):
    outcome = []
    thread = threading.Thread(target=lambda: outcome.append(parse_role("role_0", chain(1000), resources)))
    thread.start()
    thread.join()
    deepest = outcome[0]
    for _ in range(999):
        (deepest,) = deepest.sub_role_definitions
    assert deepest.name == "role_999"
    with pytest.raises(RecursionError):
        parse_role("role_0", chain(1001), resources)


# What the engine cannot represent: the call starts over in the pure form.


@pytest.fixture
def legacy_calls(monkeypatch):
    return record_calls(monkeypatch, "legacy_parse_role")


class Foreign:
    """A resource that is not a ResourceDefinition."""

    def assert_actions_allowed(self, actions):
        raise LookupError("the pure form was asked")


@pytest.mark.parametrize(
    "signature, table, foreign",
    [
        (5, {5: role([])}, False),
        ("admin", {"admin": role([1, "r:jobs,{k"])}, False),
        ("admin", {"admin": role(["r:jobs,{k", 1])}, False),
        ("admin", {"admin": role(["viewer"]), "viewer": role([]), 1: role([])}, False),
        ("admin", {"admin": role(["viewer"]), "viewer": role(["r:jobs"])}, True),
    ],
    ids=["signature", "item before a malformed clause", "item after it", "key", "resource"],
)
def test_what_the_engine_cannot_represent_goes_to_the_pure_form(core, resources, legacy_calls, signature, table, foreign):
    if foreign:
        resources = {"jobs": Foreign()}
    try:
        outcome = core.parse_role(signature, table, resources)
    except Exception as error:
        outcome = error
    (call,) = legacy_calls
    assert all(received is given for received, given in zip(call, (signature, table, resources)))
    try:
        expected = _compat.legacy_parse_role(signature, table, resources)
    except Exception as error:
        assert type(outcome) is type(error) and outcome.args == error.args
    else:
        assert outcome == expected


def test_keys_are_only_read_for_a_sub_role_clause(core, resources, legacy_calls):
    definition = core.parse_role("admin", {1: None, "admin": role(["r:jobs"])}, resources)
    assert legacy_calls == [] and definition.name == "admin"


@pytest.mark.parametrize(
    "signature, table",
    [
        ("\ud800", {"\ud800": role([])}),
        ("admin", {"admin": role(["r:jobs", "\ud800", 1])}),
        ("admin", {"admin": role(["viewer"]), "viewer": role([]), "\ud800": role([]), 1: role([])}),
    ],
    ids=["signature", "body item", "key"],
)
def test_unencodable_texts_raise_instead_of_falling_back(core, resources, legacy_calls, signature, table):
    with pytest.raises(UnicodeEncodeError):
        core.parse_role(signature, table, resources)
    assert legacy_calls == []


class Raising(dict):
    def __init__(self, *args, failing):
        super().__init__(*args)
        self.failing = failing

    def get(self, key, default=None):
        if self.failing == "get":
            raise LookupError("get failed")
        return super().get(key, default)

    def keys(self):
        if self.failing == "keys":
            raise LookupError("keys failed")
        return super().keys()


class BrokenBody:
    def __iter__(self):
        yield "r:jobs"
        raise LookupError("iteration failed")


@pytest.mark.parametrize(
    "table, message",
    [
        (Raising({"admin": role([])}, failing="get"), "get failed"),
        (Raising({"admin": role(["viewer"]), "viewer": role([])}, failing="keys"), "keys failed"),
        ({"admin": {"role_args": [], "role_body": BrokenBody()}}, "iteration failed"),
    ],
)
def test_host_errors_propagate_unchanged(core, resources, legacy_calls, table, message):
    with pytest.raises(LookupError, match=f"^{message}$"):
        core.parse_role("admin", table, resources)
    assert legacy_calls == []


def test_arguments_bind_by_keyword(core, resources):
    definition = core.parse_role(resources=resources, role_yaml={"a/x": role(["r:jobs"], ["x"])}, role_signature="a/x")
    assert outline(definition) == "a[x](r:jobs;)"
