"""The PermissionDefinition class and its build()."""

import pickle

import pytest

from brevink_auth.enums import Action
from entity_trees import jobs_definition, record_calls
from pydantic_support import needs_pydantic


@pytest.fixture
def recorded(monkeypatch):
    return lambda name: record_calls(monkeypatch, name)


@pytest.fixture
def pd(core):
    return core.PermissionDefinition(resource_definition=jobs_definition(core))


@pytest.fixture
def open_pd(core):
    """A definition whose one argument takes "*"."""
    d = core.ResourceDefinition(resource_name="open_jobs", args={"org": "wildcard"})
    return core.PermissionDefinition(resource_definition=d)


def test_build_fills_wildcards_and_ignores_unknown_keywords(open_pd, recorded):
    calls = recorded("validate_resource")
    for p in (open_pd.build(actions=["r"]), open_pd.build(actions=["r"], other="x")):
        assert p.actions == {Action.R}
        assert dict(p.resource) == {"org": "*"}
        assert p.resource_name == "open_jobs"
    assert calls == []


@needs_pydantic
def test_a_specified_argument_not_given_reaches_validate_resource(core, pd, recorded):
    calls = recorded("validate_resource")
    with pytest.raises(Exception) as info:
        pd.build(actions=["r"], org="acme")
    assert type(info.value).__name__ == "ValidationError"
    assert calls == [("jobs", (("org", "wildcard"), ("env", "specified")), {"org": "acme", "env": "*"})]


@needs_pydantic
def test_a_non_str_value_reaches_validate_resource_with_every_keyword(pd, recorded):
    calls = recorded("validate_resource")
    try:
        pd.build(actions=["r"], env=5, other=1)
    except Exception as error:
        assert type(error).__name__ == "ValidationError"
    assert calls[0][2] == {"env": 5, "other": 1, "org": "*"}


@needs_pydantic
def test_actions_not_a_container_reach_validate_permission(pd, recorded):
    calls = recorded("validate_permission")
    with pytest.raises(Exception) as info:
        pd.build(actions="r", env="prod")
    assert type(info.value).__name__ == "ValidationError"
    values = calls[0]
    assert list(values) == ["actions", "resource", "resource_name"]
    assert values["actions"] == "r" and dict(values["resource"]) == {"org": "*", "env": "prod"}


def test_actions_are_not_checked_against_the_definition(pd):
    assert pd.build(actions=["deploy"], env="prod").actions == {Action.DEPLOY}


def test_an_unencodable_value_raises_before_any_validator(pd, recorded):
    calls = recorded("validate_resource")
    with pytest.raises(UnicodeEncodeError):
        pd.build(actions=["r"], env="\ud800")
    assert calls == []


@pytest.mark.parametrize(
    "method, args, kwargs, message",
    [
        ("pd", (1,), {"actions": ["r"]},
         "PermissionDefinition.build() takes 1 positional argument but 2 positional arguments "
         "(and 1 keyword-only argument) were given"),
        ("pd", (1,), {}, "PermissionDefinition.build() takes 1 positional argument but 2 were given"),
        ("pd", (), {}, "PermissionDefinition.build() missing 1 required keyword-only argument: 'actions'"),
        ("pd", (1,), {"actions": ["r"], "self": 1}, "PermissionDefinition.build() got multiple values for argument 'self'"),
        ("rd", (1,), {}, "RoleDefinition.build() takes 1 positional argument but 2 were given"),
        ("rd", (), {"self": 1}, "RoleDefinition.build() got multiple values for argument 'self'"),
    ],
)
def test_build_argument_errors(core, pd, method, args, kwargs, message):
    rd = core.RoleDefinition(name="r", permission_definitions=[], args=[], sub_role_definitions=[])
    target = pd if method == "pd" else rd
    with pytest.raises(TypeError) as info:
        target.build(*args, **kwargs)
    assert str(info.value) == message


def test_fields_renderings_and_equality(core, pd):
    d = jobs_definition(core)
    first, second = pd.resource_definition, pd.resource_definition
    assert first is not second and first == second == d
    assert core.PermissionDefinition(resource_definition=jobs_definition(core)) == pd
    other = core.ResourceDefinition(resource_name="tasks", args={})
    assert core.PermissionDefinition(resource_definition=other) != pd
    assert repr(pd) == f"PermissionDefinition(resource_definition={d!r})"
    assert str(pd) == f"resource_definition={d!r}"
    assert (pd == d) is False
    with pytest.raises(TypeError):
        hash(pd)


def test_dump_holds_additional_actions_while_pickling_keeps_the_flag(pd):
    assert "additional_actions" in pd.dict()["resource_definition"]
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        copy = pickle.loads(pickle.dumps(pd, protocol))
        assert copy == pd
        assert copy.resource_definition.model_fields_set == {"resource_name", "args"}


@needs_pydantic
def test_a_dict_goes_to_the_validator(core, recorded):
    calls = recorded("validate_permission_definition")
    d = jobs_definition(core)
    pd = core.PermissionDefinition(resource_definition=d.dict())
    assert pd.resource_definition == d and len(calls) == 1
