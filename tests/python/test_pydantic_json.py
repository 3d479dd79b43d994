"""Models with entity-typed fields as a web service uses them: a JSON dump,
parsing it back, and a JSON schema that describes the dump, under whichever
pydantic version the interpreter has; and the entities' own dumps with
arguments, which warn only where a pydantic model's would."""

import enum
import json
import typing
import warnings

import pytest

pydantic = pytest.importorskip("pydantic")

V2 = int(pydantic.VERSION.split(".")[0]) >= 2


def samples(core):
    """One instance of every entity class, each permission with one action (so
    that a set's order cannot matter) and a bare resource (the one a dump can
    be parsed back into, as its class is not in the dump)."""
    jobs = core.make_resource("json_jobs", {"org": "wildcard", "env": "specified"})
    permission = core.Permission(actions=["r"], resource=core.Resource(), resource_name="jobs")
    viewer = core.Role(name="viewer", args={"org": "acme"}, arg_list=["org"], permissions=[], sub_roles=[])
    resource_definition = core.ResourceDefinition(
        resource_name="jobs", args={"org": "wildcard", "env": "partial_wildcard"}, additional_actions=["deploy"]
    )
    permission_definition = core.PermissionDefinition(resource_definition=resource_definition)
    leaf = core.RoleDefinition(name="viewer", permission_definitions=[], args=[], sub_role_definitions=[])
    return {
        "Resource": core.Resource(),
        "run-time resource class": jobs(org="acme", env="prod"),
        "Permission": permission,
        "Role": core.Role(
            name="admin", args={"org": "acme"}, arg_list=["org"], permissions=[permission], sub_roles=[viewer]
        ),
        "ResourceDefinition": resource_definition,
        "PermissionDefinition": permission_definition,
        "RoleDefinition": core.RoleDefinition(
            name="admin",
            permission_definitions=[({"w"}, permission_definition, {"env": "prod"})],
            args=["org"],
            sub_role_definitions=[leaf],
        ),
    }


SAMPLE_NAMES = [
    "Resource", "run-time resource class", "Permission", "Role", "ResourceDefinition", "PermissionDefinition",
    "RoleDefinition",
]


@pytest.fixture(params=SAMPLE_NAMES)
def sample(request, core):
    return samples(core)[request.param]


def holder(cls):
    return pydantic.create_model("Holder", one=(cls, ...), many=(typing.List[cls], ...))


def to_json(model):
    return model.model_dump_json() if V2 else model.json()


def from_json(model_class, text):
    return model_class.model_validate_json(text) if V2 else model_class.parse_raw(text)


def json_schema(model_class, mode):
    if V2:
        return model_class.model_json_schema(mode=mode)
    return json.loads(model_class.schema_json())


def plain(value):
    """The JSON form of a native dump's values: sets and tuples as lists, enum members as their values."""
    if isinstance(value, enum.Enum):
        return value.value
    if isinstance(value, (set, frozenset, tuple)):
        return list(value)
    raise TypeError(type(value).__name__)


def test_model_dump_with_arguments_is_silent(sample):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        dumped = sample.model_dump(exclude={"absent"})
        if not V2:  # pydantic 1's dict() is not deprecated
            assert sample.dict(exclude={"absent"}) == dumped


@pytest.mark.skipif(not V2, reason="pydantic 1 does not deprecate dict()")
def test_dict_with_arguments_warns_at_the_callers_line(sample):
    """As a model's own `dict()` does, so that the warning points at the code to change."""
    with pytest.warns(pydantic.warnings.PydanticDeprecatedSince20, match="use `model_dump` instead") as caught:
        dumped = sample.dict(exclude={"absent"})
    assert [warning.filename for warning in caught] == [__file__]
    assert dumped == sample.model_dump(exclude={"absent"})


def test_a_json_dump_holds_the_native_dump_and_parses_back(sample):
    model_class = holder(type(sample))
    text = to_json(model_class(one=sample, many=[sample, sample]))
    expected = json.loads(json.dumps(sample.dict(), default=plain))
    assert json.loads(text) == {"one": expected, "many": [expected, expected]}
    parsed = from_json(model_class, text)
    assert type(parsed.one) is type(sample)
    assert parsed.one == sample and parsed.many == [sample, sample]


@pytest.mark.parametrize("mode", ["validation", "serialization"])
def test_the_json_schema_describes_the_dump(sample, mode):
    jsonschema = pytest.importorskip("jsonschema")
    model_class = holder(type(sample))
    schema = json_schema(model_class, mode)
    validator = (jsonschema.Draft202012Validator if V2 else jsonschema.Draft7Validator)(schema)
    validator.check_schema(schema)
    validator.validate(json.loads(to_json(model_class(one=sample, many=[sample]))))
    for wrong in ({"one": 5, "many": []}, {"one": [], "many": []}, {"many": []}):
        assert not validator.is_valid(wrong)


@pytest.mark.parametrize(
    "name, wrong",
    [
        ("Permission", {"actions": ["x"], "resource": {}, "resource_name": "jobs"}),
        ("Permission", {"actions": ["r"], "resource": {"org": 5}, "resource_name": "jobs"}),
        ("Role", {"name": "a", "args": {}, "arg_list": [], "permissions": [{}], "sub_roles": []}),
        ("ResourceDefinition", {"resource_name": "jobs", "args": {"org": "any"}, "additional_actions": []}),
        ("PermissionDefinition", {"resource_definition": {"resource_name": "jobs"}}),
        ("RoleDefinition", {"name": "a", "permission_definitions": [[["r"], {}]], "args": [], "sub_role_definitions": []}),
    ],
)
def test_the_json_schema_refuses_what_no_dump_gives(core, name, wrong):
    jsonschema = pytest.importorskip("jsonschema")
    schema = json_schema(holder(getattr(core, name)), "serialization")
    validator = (jsonschema.Draft202012Validator if V2 else jsonschema.Draft7Validator)(schema)
    assert not validator.is_valid({"one": wrong, "many": []})


@pytest.mark.skipif(not V2, reason="pydantic 1 describes every resource class as the base class")
def test_a_resource_class_is_described_by_its_fields(core):
    jobs = core.make_resource("json_schema_jobs", {"org": "wildcard", "env": "specified"})
    field = json_schema(holder(jobs), "validation")["properties"]["one"]
    assert field["properties"] == {"org": {"type": "string"}, "env": {"type": "string"}}
    assert field["required"] == ["org", "env"]
