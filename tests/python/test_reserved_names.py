"""Resource arguments and role keywords whose names pydantic reserves.

The validators and dumps hold each user-chosen name in a model field; a name
that is a member, a setting or a private attribute to pydantic 1 or 2 must
still validate, report its errors and dump under its own name, as the native
path handles it.
"""

import pytest

from brevink_auth.entities import _compat
from pydantic_support import dict_deprecated

pydantic = pytest.importorskip("pydantic")

RESERVED = [
    "dict", "json", "copy", "schema", "construct", "validate", "model_dump", "model_config", "Config", "fields",
    "parse_obj", "model_fields", "_private", "__dunder", "_fields_set", "field_0",
]
# Refused under both versions: a list is no str, and "*" is not allowed by "specified".
REFUSED_VALUES = [["x"], "a*"]


def refused_at(call):
    with pytest.raises(pydantic.ValidationError) as caught:
        call()
    return [error["loc"] for error in caught.value.errors()]


@pytest.fixture(params=RESERVED)
def name(request):
    return request.param


@pytest.fixture
def resource_class(core, name):
    return core.make_resource(f"reserved_{name}", {name: "specified"})


@pytest.fixture
def definitions(core, name):
    resource = core.ResourceDefinition(resource_name=f"reserved_{name}", args={name: "specified"})
    permission = core.PermissionDefinition(resource_definition=resource)
    role = core.RoleDefinition(name="viewer", permission_definitions=[], args=[name], sub_role_definitions=[])
    return permission, role


def test_the_validators_take_the_name(name):
    pairs = ((name, "specified"),)
    assert _compat.validate_resource("jobs", pairs, {name: "a"}) == {name: "a"}
    assert _compat.validate_role_kwargs({name: "a"}) == {name: "a"}


@pytest.mark.parametrize("value", REFUSED_VALUES)
def test_a_refused_value_is_reported_under_the_name(resource_class, definitions, name, value):
    permission, role = definitions
    assert refused_at(lambda: resource_class(**{name: value})) == [(name,)]
    assert refused_at(lambda: permission.build(actions=["r"], **{name: value})) == [(name,)]
    if not isinstance(value, str):
        assert refused_at(lambda: role.build(**{name: value})) == [(name,)]


def test_a_value_the_validator_accepts_builds(resource_class, definitions, name):
    permission, role = definitions
    assert dict(resource_class(**{name: "a"})) == {name: "a"}
    assert dict(permission.build(actions=["r"], **{name: "a"}).resource) == {name: "a"}
    assert dict(role.build(**{name: "a"}).args) == {name: "a"}


def test_dumps_with_arguments_use_the_name(core, resource_class, name):
    resource = resource_class(**{name: "a"})
    with dict_deprecated():
        assert resource.dict(include={name}) == {name: "a"}
    assert resource.model_dump(exclude={name}) == {}
    with dict_deprecated():
        assert resource.dict(exclude={"other"}) == {name: "a"}
    permission = core.Permission(actions=["r"], resource=resource, resource_name="jobs")
    expected = permission.dict()
    del expected["actions"]
    with dict_deprecated():
        assert permission.dict(exclude={"actions"}) == expected


def test_names_beside_the_internal_ones_keep_their_values():
    pairs = (("dict", "specified"), ("field_0", "specified"), ("field_0_", "specified"))
    values = {"dict": "a", "field_0": "b", "field_0_": "c"}
    assert _compat.validate_resource("jobs", pairs, values) == values
    assert _compat.validate_role_kwargs(values) == values
