"""The Permission class."""

import pickle
import weakref

import pytest

from brevink_auth.entities import _compat
from brevink_auth.enums import Action
from pydantic_support import PYDANTIC_V2, dict_deprecated, needs_pydantic, pydantic

RULES = {"org": "wildcard", "env": "partial_wildcard"}


@pytest.fixture
def jobs(core):
    return core.make_resource("jobs", RULES)


@pytest.fixture
def perm(core, jobs):
    def make(actions="r", org="acme", env="prod", name="jobs", cls=None):
        resource = (cls or jobs)(org=org, env=env)
        return core.Permission(actions=list(actions.split("+")) if actions else [], resource=resource, resource_name=name)

    return make


@pytest.fixture
def no_validator(monkeypatch):
    def refuse(*args):
        raise AssertionError(f"validator called with {args}")

    monkeypatch.setattr(_compat, "validate_permission", refuse)


def test_fast_path_takes_mixed_actions_and_ignores_extra_keys(core, jobs, no_validator):
    resource = jobs(org="acme", env="prod")
    p = core.Permission(actions=["r", Action.W, "r"], resource=resource, resource_name="jobs", extra=1)
    assert p.actions == {Action.R, Action.W}
    assert repr(p) == "r+w:jobs/acme,prod"
    assert p.resource == resource and type(p.resource) is jobs and p.resource is not resource
    assert p.resource_name == "jobs"
    assert str(p) == "actions={} resource={!r} resource_name='jobs'".format(repr(p.actions), resource)
    assert [name for name, _ in p] == ["actions", "resource", "resource_name"]
    assert vars(p) == {"actions": p.actions, "resource": resource, "resource_name": "jobs"}


def test_resource_name_is_free_and_repr_writes_empty_parts(core, jobs, no_validator):
    other = core.Permission(actions=frozenset(["d"]), resource=jobs(org="a", env="b"), resource_name="other")
    assert repr(other) == "d:other/a,b"
    bare = core.Permission(actions=(), resource=core.Resource(), resource_name="jobs")
    assert repr(bare) == ":jobs/"


@pytest.mark.parametrize(
    "change",
    [
        {"actions": ["r", "x"]},
        {"actions": "r"},
        {"resource": {"org": "a", "env": "b"}},
        {"resource_name": 5},
        {"resource_name": None},
    ],
)
def test_not_representable_keywords_go_to_the_validator(core, jobs, monkeypatch, change):
    kwargs = {"actions": ["r"], "resource": jobs(org="a", env="b"), "resource_name": "jobs", **change}
    calls = []
    monkeypatch.setattr(_compat, "validate_permission", lambda values: calls.append(values) or values)
    with pytest.raises(TypeError, match="^brevink_auth: could not convert the validated permission$"):
        core.Permission(**kwargs)
    assert calls == [kwargs]


@needs_pydantic
def test_the_package_validator(core, jobs):
    with pytest.raises(pydantic.ValidationError):
        core.Permission(actions=["r", "x"], resource=jobs(org="a", env="b"), resource_name="jobs")
    converted = core.Permission(actions=["r"], resource={"org": "a"}, resource_name="jobs")
    assert converted.resource == core.Resource()  # a dict validates as the bare legacy model


def test_positional_arguments_are_refused_first(core, no_validator):
    with pytest.raises(TypeError, match="^BaseModel.__init__\\(\\) takes 1 positional argument but 2 were given$"):
        core.Permission("r:jobs")


@pytest.mark.parametrize(
    "other",
    [
        dict(actions="r+w"),
        dict(org="other"),
        dict(env="pro*"),
        dict(name="pipelines"),
    ],
)
def test_equality_and_hash(perm, other):
    assert perm() == perm() and hash(perm()) == hash(perm()) and not perm() != perm()
    assert perm() != perm(**other) and not perm() == perm(**other)


def test_private_types_and_foreign_comparisons(core, perm):
    a = core.make_resource("jobs", RULES, shared=False)
    b = core.make_resource("jobs", RULES, shared=False)
    assert perm(cls=a) != perm(cls=b)
    assert (perm() == "r:jobs/acme,prod") is False and (perm() != "x") is True
    with pytest.raises(TypeError):
        perm() < perm()
    assert hash(perm()) != -1


@pytest.mark.parametrize(
    "granting, requested, contained",
    [
        (dict(actions="r+w"), dict(actions="r"), True),
        (dict(actions="r"), dict(actions="r+w"), False),
        (dict(actions="r+w"), dict(actions="r", name="other"), False),
        (dict(env="pro*"), dict(env="prod1"), True),
        (dict(env="prod1"), dict(env="pro*"), False),
        (dict(org="*"), dict(org="acme"), True),
        (dict(actions=""), dict(actions=""), True),
    ],
)
def test_permission_in_permission(perm, granting, requested, contained):
    assert (perm(**requested) in perm(**granting)) is contained


def test_foreign_objects_follow_the_host_expression(core, jobs, perm):
    class Foreign:
        actions = frozenset([Action.R])
        resource_name = "jobs"
        resource = jobs(org="acme", env="prod")

    assert Foreign() in perm("r+w")
    Foreign.resource_name = "other"
    assert Foreign() not in perm("r+w")
    with pytest.raises(AttributeError):
        object() in perm()


def test_weak_references(perm):
    p = perm()
    ref = weakref.ref(p)
    assert ref() is p
    del p
    assert ref() is None


@needs_pydantic
def test_native_dump_follows_the_pydantic_version(perm):
    p = perm("r+w")
    resource = {} if PYDANTIC_V2 else {"org": "acme", "env": "prod"}
    assert p.dict() == p.model_dump() == {"actions": {Action.R, Action.W}, "resource": resource, "resource_name": "jobs"}
    assert list(p.dict()) == ["actions", "resource", "resource_name"]
    with dict_deprecated():
        assert p.dict(exclude={"actions", "resource"}) == {"resource_name": "jobs"}


@pytest.mark.parametrize(
    "version, outcome",
    [
        ("v2", "cannot read the pydantic version v2"),
        (" 2 .5", "v2"),
        ("+2.0", "v2"),
        ("1.10.4", "v1"),
        ("-2", "cannot read the pydantic version -2"),
        ("", "cannot read the pydantic version "),
        ("99999999999.1", "cannot read the pydantic version 99999999999.1"),
    ],
)
@needs_pydantic
def test_pydantic_version_reading(run_isolated, version, outcome):
    out = run_isolated(
        f"""
        import pydantic
        from brevink_auth._brevink_auth_core import Permission, make_resource
        p = Permission(actions=["r"], resource=make_resource("jobs", {{"a": "wildcard"}})(a="x"), resource_name="jobs")
        real = pydantic.VERSION
        pydantic.VERSION = {version!r}
        p.dict(exclude=set())  # dumps with arguments never read the version
        try:
            dumped = p.dict()
        except RuntimeError as exc:
            print(exc)
            pydantic.VERSION = real
            p.dict()  # the flag stayed unset: read again
        else:
            print("v2" if dumped["resource"] == {{}} else "v1")
        """
    )
    assert out.splitlines()[0] == ("brevink_auth: " + outcome if "cannot" in outcome else outcome)


def test_pickle_round_trips(core, perm):
    p = perm("r+w")
    rebuild, (cls, kwargs) = p.__reduce__()
    assert rebuild is core._rebuild and cls is core.Permission
    assert kwargs == {"actions": {Action.R, Action.W}, "resource": p.resource, "resource_name": "jobs"}
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(p, protocol)) == p


@needs_pydantic
def test_pydantic_model_with_permission_and_resource_fields(core, jobs, perm):
    Model = pydantic.create_model("Model", permission=(core.Permission, ...), job=(jobs, ...))
    p = perm()
    model = Model(permission=p, job={"org": "a", "env": "b"})
    assert model.permission is p and model.job == jobs(org="a", env="b")
    with pytest.raises(pydantic.ValidationError):
        Model(permission="r:jobs", job={"org": "a", "env": "b"})
    if PYDANTIC_V2:
        dumped = model.model_dump()
        assert dumped["permission"] == {"actions": {Action.R}, "resource": {}, "resource_name": "jobs"}
        again = Model.model_validate(dumped)
        # The legacy model dumped the resource as {} under pydantic 2, so it
        # comes back as the bare resource.
        assert again.permission.resource == core.Resource() and again.job == model.job
        assert Model.model_validate_json(model.model_dump_json()).job == model.job
    else:
        assert Model(**model.dict()) == model


def test_without_keywords_the_validator_gets_an_empty_dict(core, monkeypatch):
    calls = []
    monkeypatch.setattr(_compat, "validate_permission", lambda values: calls.append(values) or values)
    with pytest.raises(TypeError, match="could not convert the validated permission"):
        core.Permission()
    assert calls == [{}]


def test_keywords_from_a_dict_subclass_and_rebuild(core, jobs, no_validator):
    class Keywords(dict):
        pass

    kwargs = Keywords(actions={"r"}, resource=jobs(org="a", env="b"), resource_name="jobs")
    assert core.Permission(**kwargs) == core._rebuild(core.Permission, kwargs)


def test_class_declaration(core):
    import inspect

    assert (core.Permission.__module__, core.Permission.__qualname__) == ("brevink_auth.entities.permission", "Permission")
    assert str(inspect.signature(core.Permission)) == "(*args, **kwargs)"
    with pytest.raises(TypeError):

        class Sub(core.Permission):
            pass
