"""The class protocol every entity class shares, through the probe's one-field
entity: constructor path, renderings, dump dispatch, pickling and the pydantic
hooks, and the argument checks of the build() methods."""

import inspect
import pickle
import weakref

import pytest

from brevink_auth.entities import _compat
from pydantic_support import PYDANTIC_V2, dict_deprecated, needs_pydantic, pydantic


@pytest.fixture
def entity(probe):
    return probe.ProbeEntity


@pytest.fixture
def validator(monkeypatch):
    """Installs `_compat.validate_probe_entity` and records what it receives."""
    calls = []

    def install(result):
        def validate(kwargs):
            calls.append(kwargs)
            if isinstance(result, Exception):
                raise result
            return result(kwargs) if callable(result) else result

        monkeypatch.setattr(_compat, "validate_probe_entity", validate, raising=False)
        return calls

    return install


def test_fast_path_ignores_extra_keys_and_skips_the_validator(entity, validator):
    calls = validator(ValueError("not expected"))
    assert repr(entity(name="a", other=1)) == "ProbeEntity(name='a')"
    assert calls == []


@pytest.mark.parametrize("args", [(1,), ("a", "b")])
def test_positional_arguments_refused_before_keywords(entity, validator, args):
    calls = validator(ValueError("not expected"))
    with pytest.raises(TypeError) as info:
        entity(*args, name="a")
    assert str(info.value) == f"BaseModel.__init__() takes 1 positional argument but {len(args) + 1} were given"
    assert calls == []


def test_validator_result_converted_again(entity, validator):
    calls = validator(lambda kwargs: {"name": str(kwargs["name"])})
    assert str(entity(name=5)) == "name='5'"
    assert calls == [{"name": 5}]


def test_validator_called_with_an_empty_dict_without_keywords(entity, validator):
    calls = validator({"name": "v"})
    assert entity().dict() == {"name": "v"}
    assert calls == [{}]


@pytest.mark.parametrize(
    "result, message",
    [
        ([("name", "a")], "'list' object is not an instance of 'dict'"),
        (None, "'None' is not an instance of 'dict'"),
        ({"name": 1}, "brevink_auth: could not convert the validated probe entity"),
    ],
)
def test_validator_results_that_do_not_convert(entity, validator, result, message):
    validator(lambda kwargs: result)
    with pytest.raises(TypeError, match=f"^{message}$"):
        entity(name=1)


def test_validator_error_propagates_unchanged(entity, validator):
    error = ValueError("from the validator")
    validator(error)
    with pytest.raises(ValueError) as info:
        entity(name=1)
    assert info.value is error


def test_renderings(entity):
    e = entity(name="it's")
    assert repr(e) == 'ProbeEntity(name="it\'s")'
    assert str(e) == 'name="it\'s"'
    assert list(e) == [("name", "it's")]
    assert vars(e) == e.__dict__ == {"name": "it's"}
    assert e.__dict__ is not e.__dict__


def test_dump_dispatch(entity, monkeypatch):
    e = entity(name="a")
    seen = []
    monkeypatch.setattr(_compat, "dump_entity", lambda *call: seen.append(call) or "dumped")
    assert e.dict() == e.model_dump() == e.dict(**{}) == {"name": "a"}
    assert seen == []
    assert e.dict(exclude={"name"}) == "dumped"
    assert e.model_dump("python") == "dumped"
    assert seen == [(e, "dict", (), {"exclude": {"name"}}), (e, "model_dump", ("python",), {})]


@needs_pydantic
def test_dump_with_arguments_goes_through_pydantic(entity):
    e = entity(name="a")
    with dict_deprecated():
        assert e.dict(exclude={"name"}) == {}
    assert e.model_dump(include={"name"}) == {"name": "a"}


def test_pickle_round_trip_through_rebuild(core, entity):
    e = entity(name="a")
    rebuild, (cls, kwargs) = e.__reduce__()
    assert rebuild is core._rebuild and cls is entity and kwargs == {"name": "a"}
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert repr(pickle.loads(pickle.dumps(e, protocol))) == repr(e)


def test_rebuild_calls_the_class_with_the_keywords(core, entity):
    assert repr(core._rebuild(entity, {"name": "b"})) == "ProbeEntity(name='b')"
    assert core._rebuild(dict, {"a": 1}) == {"a": 1}


@pytest.mark.parametrize("args, note", [((1, {}), "cls"), ((dict, [("a", 1)]), "kwargs")])
def test_rebuild_refuses_malformed_arguments(core, args, note):
    with pytest.raises(TypeError) as info:
        core._rebuild(*args)
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_instances_are_frozen_unhashable_and_weakly_referenced(entity):
    e = entity(name="a")
    with pytest.raises(AttributeError):
        e.name = "b"
    with pytest.raises(TypeError, match="unhashable"):
        hash(e)
    ref = weakref.ref(e)
    assert ref() is e
    del e
    assert ref() is None


def test_text_signatures(entity):
    assert str(inspect.signature(entity(name="a").dict)) == "(*args, **kwargs)"
    assert str(inspect.signature(entity.__get_pydantic_core_schema__)) == "(_source, handler)"
    assert str(inspect.signature(entity.__get_validators__)) == "()"


@needs_pydantic
def test_pydantic_model_with_an_entity_field(entity):
    Model = pydantic.create_model("Model", item=(entity, ...))
    built = Model(item=entity(name="a"))
    from_dict = Model(item={"name": "a"})
    assert repr(built.item) == repr(from_dict.item) == "ProbeEntity(name='a')"
    with pytest.raises(pydantic.ValidationError):
        Model(item=3)
    if PYDANTIC_V2:
        assert built.model_dump() == {"item": {"name": "a"}}
        assert repr(Model.model_validate(built.model_dump()).item) == repr(built.item)
    else:
        assert built.dict()["item"] is built.item


@pytest.mark.parametrize(
    "method, args, kwargs, required, message",
    [
        ("RoleDefinition.build", (1,), {}, None, "RoleDefinition.build() takes 1 positional argument but 2 were given"),
        (
            "PermissionDefinition.build",
            (1,),
            {"actions": []},
            "actions",
            "PermissionDefinition.build() takes 1 positional argument but 2 positional arguments "
            "(and 1 keyword-only argument) were given",
        ),
        (
            "PermissionDefinition.build",
            (),
            {},
            "actions",
            "PermissionDefinition.build() missing 1 required keyword-only argument: 'actions'",
        ),
        ("RoleDefinition.build", (1,), {"self": 1}, None, "RoleDefinition.build() got multiple values for argument 'self'"),
    ],
)
def test_build_argument_checks(probe, method, args, kwargs, required, message):
    with pytest.raises(TypeError) as info:
        probe.check_build(method, args, kwargs, required)
    assert str(info.value) == message


def test_build_arguments_accepted(probe):
    assert probe.check_build("PermissionDefinition.build", (), {"actions": []}, "actions") is None
    assert probe.check_build("RoleDefinition.build", (), None) is None
