"""The pure `legacy_parse_role`, over stand-ins for the entity classes: it
only constructs them by keyword and asks a resource to check its actions, so
stand-ins show its walk apart from the native classes."""

import pytest

from brevink_auth import _brevink_auth_core as native
from brevink_auth.entities._compat import legacy_parse_role


class Made:
    """Records the keywords it was constructed with."""

    def __init__(self, **kwargs):
        self.__dict__.update(kwargs)


class RoleDefinition(Made):
    pass


class PermissionDefinition(Made):
    pass


class Resource:
    def __init__(self, name, extra=()):
        self.name = name
        self.allowed = {"d", "r", "w", *extra}

    def assert_actions_allowed(self, actions):
        invalid = set(actions) - self.allowed
        if invalid:
            raise ValueError(f"Actions {sorted(invalid)} not allowed for resource '{self.name}'")


@pytest.fixture(autouse=True)
def stand_ins(monkeypatch):
    monkeypatch.setattr(native, "RoleDefinition", RoleDefinition, raising=False)
    monkeypatch.setattr(native, "PermissionDefinition", PermissionDefinition, raising=False)


RESOURCES = {"jobs": Resource("jobs"), "services": Resource("services", {"deploy"})}


def role(body, args=()):
    return {"role_args": list(args), "role_body": list(body)}


def describe(definition):
    permissions = " ".join(
        "+".join(sorted(actions)) + ":" + permission.resource_definition.name
        for actions, permission, _ in definition.permission_definitions
    )
    subs = "".join(" " + describe(sub) for sub in definition.sub_role_definitions)
    return f"{definition.name}[{','.join(definition.args)}]({permissions};{subs})"


def test_resolves_the_whole_signature_and_sub_roles_by_name():
    table = {
        "admin/team": role(["r+w:jobs/team", "viewer/x", "deploy:services"], ["team"]),
        "viewer/scope": role(["r:jobs/scope"], ["scope"]),
    }
    assert describe(legacy_parse_role("admin/team", table, RESOURCES)) == (
        "admin[team](r+w:jobs deploy:services; viewer[scope](r:jobs;))"
    )


def test_a_sub_role_reached_twice_is_one_definition():
    table = {"admin": role(["viewer", "ops"]), "ops": role(["viewer/b"]), "viewer/a": role(["r:jobs"])}
    admin = legacy_parse_role("admin", table, RESOURCES)
    viewer, ops = admin.sub_role_definitions
    assert ops.sub_role_definitions[0] is viewer


def test_keys_that_are_not_strings_name_no_role():
    table = {1: role([]), "admin": role(["viewer"]), 2.5: role([]), "viewer/a": role([], ["a"])}
    assert describe(legacy_parse_role("admin", table, RESOURCES)) == "admin[](; viewer[a](;))"


@pytest.mark.parametrize(
    "table, root, error, message",
    [
        ({"admin": None}, "admin", KeyError, "Role admin not found in role definitions"),
        ({"admin": role(["ghost/x"])}, "admin", KeyError, "Sub-role ghost/x not found in role definitions"),
        ({"admin": role(["admin"])}, "admin", RecursionError, "maximum recursion depth exceeded"),
        ({"a": role(["b"]), "b": role(["a"])}, "a", RecursionError, "maximum recursion depth exceeded"),
        ({"admin": role(["x+deploy:jobs"])}, "admin", ValueError, "Actions ['deploy', 'x'] not allowed for resource 'jobs'"),
        ({"admin": role(["r:nothing"])}, "admin", KeyError, "nothing"),
    ],
)
def test_errors(table, root, error, message):
    with pytest.raises(error) as raised:
        legacy_parse_role(root, table, RESOURCES)
    assert message in str(raised.value)


def chain(length):
    return {f"role_{i}": role([f"role_{i + 1}"] if i + 1 < length else []) for i in range(length)}


def test_a_chain_of_max_depth_resolves_and_one_more_is_refused():
    definition = legacy_parse_role("role_0", chain(1000), RESOURCES)
    for _ in range(999):
        (definition,) = definition.sub_role_definitions
    assert definition.name == "role_999"
    with pytest.raises(RecursionError):
        legacy_parse_role("role_0", chain(1001), RESOURCES)


def test_a_resolved_sub_role_too_deep_for_its_new_parent_is_refused():
    table = chain(999)
    table["top"] = role(["role_0", "mid"])
    table["mid"] = role(["role_0"])
    with pytest.raises(RecursionError):
        legacy_parse_role("top", table, RESOURCES)
    table["top"] = role(["role_1", "mid"])
    table["mid"] = role(["role_1"])
    top = legacy_parse_role("top", table, RESOURCES)
    assert top.sub_role_definitions[1].sub_role_definitions[0] is top.sub_role_definitions[0]
