"""The RoleDefinition class: construction, build() through the role cache,
equality and the depth guards of its tree operations."""

import pickle
import threading

import pytest

from brevink_auth.enums import Action
from entity_trees import deep_pickling, definition_chain, jobs_definition, record_calls, recursion_limit
from pydantic_support import PYDANTIC_V2, dict_deprecated, needs_pydantic, pydantic

SMALL_STACK = 256 * 1024


@pytest.fixture
def pd(core):
    return core.PermissionDefinition(resource_definition=jobs_definition(core))


@pytest.fixture
def make(core, pd):
    def make(name="viewer", entries=None, args=(), subs=()):
        if entries is None:
            entries = [(["r"], pd, {"env": "prod"})]
        return core.RoleDefinition(
            name=name, permission_definitions=entries, args=list(args), sub_role_definitions=list(subs)
        )

    return make


@pytest.fixture
def validator_calls(monkeypatch):
    return lambda name: record_calls(monkeypatch, name)


def test_native_construction_and_getters_round_trip(core, make, validator_calls):
    calls = validator_calls("validate_role_definition")
    d = make(entries=[({"r", "w"}, core.PermissionDefinition(resource_definition=jobs_definition(core)), {"org": "a"})],
             args=["org"], subs=[make("sub")])
    again = core.RoleDefinition(name=d.name, permission_definitions=d.permission_definitions, args=d.args,
                                sub_role_definitions=d.sub_role_definitions)
    assert again == d and calls == []
    actions, first, args = d.permission_definitions[0]
    assert actions == {Action.R, Action.W} and args == {"org": "a"}
    assert first is not d.permission_definitions[0][1] and first == d.permission_definitions[0][1]
    assert [s.name for s in d.sub_role_definitions] == ["sub"]


@pytest.mark.parametrize(
    "entries",
    [
        lambda pd: (e for e in [(["r"], pd, {})]),
        lambda pd: [{"actions": ["r"], "definition": pd}],
        lambda pd: [(["r"], pd)],
        lambda pd: [(["r"], pd, {"org": 1})],
    ],
    ids=["generator", "entry-as-dict", "two-items", "non-str-argument"],
)
@needs_pydantic
def test_unconvertible_keywords_go_to_the_validator(core, pd, validator_calls, entries):
    calls = validator_calls("validate_role_definition")
    given = entries(pd)
    try:
        core.RoleDefinition(name="v", permission_definitions=given, args=[], sub_role_definitions=[])
    except Exception as error:
        assert type(error).__name__ == "ValidationError"
    assert len(calls) == 1 and calls[0]["permission_definitions"] is given


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (dict(entries=[(["r"], "pd", {"a": "1", "b": "2"})]), dict(entries=[(["r"], "pd", {"b": "2", "a": "1"})]), True),
        (dict(args=["a", "b"]), dict(args=["b", "a"]), False),
        (dict(entries=[(["r"], "pd", {}), (["w"], "pd", {})]), dict(entries=[(["w"], "pd", {}), (["r"], "pd", {})]), False),
        (dict(subs=["x", "y"]), dict(subs=["y", "x"]), False),
        (dict(name="a"), dict(name="b"), False),
    ],
)
def test_equality(make, pd, left, right, equal):
    def build(spec):
        spec = dict(spec)
        if "entries" in spec:
            spec["entries"] = [(a, pd, args) for a, _, args in spec["entries"]]
        if "subs" in spec:
            spec["subs"] = [make(name) for name in spec["subs"]]
        return make(**spec)

    assert (build(left) == build(right)) is equal
    assert (build(left) != build(right)) is not equal


def test_foreign_comparisons_and_hash(core, make):
    d = make()
    role = core.Role(name="viewer", args={}, arg_list=[], permissions=[], sub_roles=[])
    assert (d == role) is False and (d != "viewer") is True
    with pytest.raises(TypeError):
        hash(d)


@pytest.mark.parametrize(
    "levels, refused",
    [
        (256, set()),
        (257, {"repr", "str"}),
        (1000, {"repr", "str"}),
        (1001, {"repr", "str", "dict", "model_dump", "reduce", "equal", "build"}),
    ],
)
def test_depth_limits(core, levels, refused):
    chain = definition_chain(core, levels)
    other = definition_chain(core, levels)
    operations = {
        "repr": lambda: repr(chain),
        "str": lambda: str(chain),
        "dict": chain.dict,
        "model_dump": chain.model_dump,
        "reduce": chain.__reduce__,
        "equal": lambda: chain == other,
        "build": chain.build,
    }
    for name, operation in operations.items():
        if name in refused:
            with pytest.raises(RecursionError, match="maximum recursion depth exceeded"):
                operation()
        else:
            operation()
    assert chain == chain
    assert [n for n, _ in chain] == ["name", "permission_definitions", "args", "sub_role_definitions"]
    assert chain.sub_role_definitions[0].name == "level"


def test_deep_chain_on_a_small_stack(core):
    """Made, compared and released without native recursion."""
    outcome = {}

    def body():
        chain = definition_chain(core, 100_000)
        outcome["self"] = chain == chain
        try:
            chain == definition_chain(core, 100_000)
        except RecursionError:
            outcome["refused"] = True
        del chain
        outcome["released"] = True

    previous = threading.stack_size(SMALL_STACK)
    try:
        thread = threading.Thread(target=body)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    assert outcome == {"self": True, "refused": True, "released": True}


def test_shared_sub_definition_dumps_once_per_occurrence(make):
    shared = make("shared")
    dumped = make("top", subs=[shared, make("mid", subs=[shared])]).dict()
    first = dumped["sub_role_definitions"][0]
    second = dumped["sub_role_definitions"][1]["sub_role_definitions"][0]
    assert first == second and first is not second
    assert first["permission_definitions"][0][1]["resource_definition"]["resource_name"] == "jobs"


@pytest.mark.parametrize("levels", [1, pytest.param(257, marks=deep_pickling)])
def test_pickle_round_trips(core, make, levels):
    trees = [make(args=["org"], subs=[make("sub")]), definition_chain(core, levels)]
    with recursion_limit(10 * levels + 1000):
        for tree in trees:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                assert pickle.loads(pickle.dumps(tree, protocol)) == tree


@needs_pydantic
def test_build_checks_declared_arguments_then_converts(core, make, validator_calls):
    d = make(args=["org"], entries=[(["r"], core.PermissionDefinition(resource_definition=jobs_definition(core)),
                                      {"env": "prod"})])
    with pytest.raises(AssertionError) as info:
        d.build()
    assert info.value.args == ()
    with pytest.raises(AssertionError):
        d.build(env="x")
    role = d.build(org="acme", extra="x")
    assert isinstance(role, core.Role) and role.args == {"org": "acme", "extra": "x"}
    assert repr(role) == "viewer/acme"
    calls = validator_calls("validate_role_kwargs")
    try:
        d.build(org=1)
    except Exception as error:
        assert type(error).__name__ == "ValidationError"
    assert calls == [{"org": 1}]
    assert repr(make(entries=[]).build()) == "viewer/"


def test_a_second_build_is_a_cache_hit(core, make):
    core.cache_clear()
    d = make(args=["org"])
    first = d.build(org="acme")
    after_first = core.cache_info()["roles"]
    second = d.build(org="acme")
    after_second = core.cache_info()["roles"]
    assert first == second
    assert (after_first["hits"], after_first["misses"]) == (0, 1)
    assert (after_second["hits"], after_second["misses"]) == (1, 1)


@needs_pydantic
def test_pydantic_model_with_a_role_definition_field(core, make):
    Model = pydantic.create_model("Model", definition=(core.RoleDefinition, ...))
    d = make(subs=[make("sub")])
    model = Model(definition=d)
    assert model.definition is d
    with pytest.raises(pydantic.ValidationError):
        Model(definition="viewer")
    if PYDANTIC_V2:
        dumped = model.model_dump()
        assert dumped["definition"] == d.dict()
        assert Model.model_validate(dumped).definition == d
    else:
        assert model.dict()["definition"] is d
        assert Model(definition=d.dict()).definition == d


@pytest.mark.parametrize(
    "name, module, fields",
    [
        ("Role", "brevink_auth.entities.role", "name=..., args=..., arg_list=..., permissions=..., sub_roles=..."),
        ("ResourceDefinition", "brevink_auth.entities.resource", "resource_name=..., args=..., additional_actions=[]"),
        ("PermissionDefinition", "brevink_auth.entities.permission", "resource_definition=..."),
        ("RoleDefinition", "brevink_auth.entities.role",
         "name=..., permission_definitions=..., args=..., sub_role_definitions=..."),
    ],
)
def test_class_declarations(core, name, module, fields):
    import importlib
    import inspect

    cls = getattr(core, name)
    assert cls.__module__ == module and cls.__qualname__ == name
    assert getattr(importlib.import_module(module), name) is cls
    assert cls.__hash__ is None and fields in cls.__doc__
    assert str(inspect.signature(cls)) == "(*args, **kwargs)"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@needs_pydantic
def test_dumps_with_arguments_nest_like_the_native_dumps(core, make):
    d = make(subs=[make("sub")])
    role = d.build()
    for instance in (d.permission_definitions[0][1].resource_definition, d.permission_definitions[0][1], d, role):
        with dict_deprecated():
            assert instance.dict(by_alias=False) == instance.dict()
        assert instance.model_dump(by_alias=False) == instance.model_dump()
    with dict_deprecated():
        assert "name" not in d.dict(exclude={"name"})
