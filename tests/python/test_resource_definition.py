"""The ResourceDefinition class."""

import pickle

import pytest

from brevink_auth.enums import Action, Wildcard
from entity_trees import RULES, jobs_definition, record_calls
from pydantic_support import needs_pydantic


@pytest.fixture
def validator_calls(monkeypatch):
    return record_calls(monkeypatch, "validate_resource_definition")


@pytest.mark.parametrize(
    "extra, fields_set, pickled_keys",
    [
        ({}, {"resource_name", "args"}, ["resource_name", "args"]),
        ({"additional_actions": []}, {"resource_name", "args", "additional_actions"},
         ["resource_name", "args", "additional_actions"]),
    ],
)
def test_the_explicit_flag_decides_fields_set_and_pickling(core, extra, fields_set, pickled_keys):
    d = jobs_definition(core, **extra)
    assert d.model_fields_set == fields_set
    assert d.additional_actions == []
    assert d.allowed_actions == {"d", "r", "w"}
    assert "additional_actions" in d.dict()
    rebuild, (cls, kwargs) = d.__reduce__()
    assert rebuild is core._rebuild and cls is core.ResourceDefinition
    assert list(kwargs) == pickled_keys
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        copy = pickle.loads(pickle.dumps(d, protocol))
        assert copy == d and copy.model_fields_set == fields_set
    assert d == jobs_definition(core)


def test_fields_are_members_and_repeats_are_kept(core):
    d = jobs_definition(core, additional_actions=["deploy", Action.DEPLOY])
    assert d.additional_actions == [Action.DEPLOY, Action.DEPLOY]
    assert all(type(a) is Action for a in d.additional_actions)
    assert d.args == {"org": Wildcard.WILDCARD, "env": Wildcard.SPECIFIED}
    assert d.allowed_actions == {"d", "deploy", "r", "w"}
    assert repr(d) == (
        "ResourceDefinition(resource_name='jobs', args={'org': <Wildcard.WILDCARD: 'wildcard'>, "
        "'env': <Wildcard.SPECIFIED: 'specified'>}, additional_actions=[<Action.DEPLOY: 'deploy'>, "
        "<Action.DEPLOY: 'deploy'>])"
    )
    assert str(d).startswith("resource_name='jobs' args=")
    assert dict(iter(d)) == vars(d) == d.dict()


@pytest.mark.parametrize(
    "kwargs",
    [
        {"resource_name": "jobs", "args": RULES, "additional_actions": {"deploy"}},
        {"resource_name": "jobs", "args": {"org": "WILDCARD"}},
        {"resource_name": "jobs", "args": [("org", "wildcard")]},
        {"args": RULES},
    ],
    ids=["actions-as-set", "upper-case-rule", "args-not-a-dict", "missing-name"],
)
@needs_pydantic
def test_unconvertible_keywords_go_to_the_validator(core, validator_calls, kwargs):
    try:
        core.ResourceDefinition(**kwargs)
    except Exception as error:
        assert type(error).__name__ == "ValidationError"
    assert validator_calls == [kwargs]


@needs_pydantic
def test_validated_set_of_actions_keeps_the_callers_flag(core, validator_calls):
    d = jobs_definition(core, additional_actions={"deploy"})
    assert d.additional_actions == [Action.DEPLOY]
    assert "additional_actions" in d.model_fields_set
    assert len(validator_calls) == 1


def test_get_resource_is_the_one_class_of_the_interned_type(core):
    before = core.resources_built()
    cls = core.ResourceDefinition(resource_name="rd_class", args={"a": "wildcard", "b": "specified"}).get_resource()
    again = core.ResourceDefinition(resource_name="rd_class", args={"b": "specified", "a": "wildcard"}).get_resource()
    assert cls is again and issubclass(cls, core.Resource) and cls.__name__ == "rd_class"
    assert core.resources_built() == before + 1


@pytest.mark.parametrize(
    "actions, error, message",
    [
        (["r", "w"], None, None),
        ("rw", None, None),
        ([Action.R, Action.D], None, None),
        ({"x", "deploy"}, ValueError, "Actions ['deploy', 'x'] not allowed for resource 'jobs'"),
        ([1, "x"], TypeError, "'<' not supported"),
        (5, TypeError, "'int' object is not iterable"),
    ],
)
def test_assert_actions_allowed_uses_host_set_and_sort(core, actions, error, message):
    d = jobs_definition(core)
    if error is None:
        assert d.assert_actions_allowed(actions) is None
        return
    with pytest.raises(error) as info:
        d.assert_actions_allowed(actions=actions)
    assert message in str(info.value)


class Shown:
    """An action-like item whose repr is any text, lone surrogates included."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


@pytest.mark.parametrize("shown", ["x\udc80y", "\ud800", "caf\u00e9", "\U0001f600"])
def test_the_refusal_carries_any_repr_as_python_formats_it(core, shown):
    item = Shown(shown)
    with pytest.raises(ValueError) as info:
        jobs_definition(core).assert_actions_allowed([item, "r"])
    assert str(info.value) == f"Actions {sorted({item})} not allowed for resource 'jobs'"


@pytest.mark.parametrize(
    "left, right, equal",
    [
        ({"args": {"a": "wildcard", "b": "specified"}}, {"args": {"b": "specified", "a": "wildcard"}}, True),
        ({"additional_actions": ["r", "w"]}, {"additional_actions": ["w", "r"]}, False),
        ({"args": {"a": "wildcard"}}, {"args": {"a": "specified"}}, False),
        ({"resource_name": "jobs"}, {"resource_name": "tasks"}, False),
    ],
)
def test_equality(core, left, right, equal):
    def make(over):
        kwargs = {"resource_name": "jobs", "args": {"a": "wildcard"}}
        kwargs.update(over)
        return core.ResourceDefinition(**kwargs)

    assert (make(left) == make(right)) is equal
    assert (make(left) != make(right)) is not equal


def test_foreign_comparisons_and_hash(core):
    d = jobs_definition(core)
    pd = core.PermissionDefinition(resource_definition=d)
    assert (d == pd) is False and (d != d.dict()) is True
    with pytest.raises(TypeError):
        d < d
    with pytest.raises(TypeError, match="unhashable type: 'ResourceDefinition'"):
        hash(d)
