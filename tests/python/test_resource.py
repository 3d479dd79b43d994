"""Resource, the run-time resource classes and their module functions."""

import gc
import pickle
import weakref

import pytest

from brevink_auth.entities import _compat
from brevink_auth.entities import resource as resource_module
from brevink_auth.enums import Wildcard
from pydantic_support import PYDANTIC_V2, dict_deprecated, needs_pydantic, pydantic

RULES = {"org": Wildcard.WILDCARD, "env": "specified"}


@pytest.fixture
def jobs(core):
    return core.make_resource("jobs", RULES)


@pytest.fixture
def no_validator(monkeypatch):
    def refuse(*args):
        raise AssertionError(f"validator called with {args}")

    monkeypatch.setattr(_compat, "validate_resource", refuse)


@pytest.fixture
def registered(monkeypatch):
    """Makes a private class findable by pickle under its module and name."""

    def register(cls):
        monkeypatch.setattr(resource_module, cls.__name__, cls, raising=False)
        return cls

    return register


# ---- run-time classes ----


def test_shared_classes_are_made_once_and_counted_once(core):
    before = core.resources_built()
    first = core.make_resource("shared_once", {"a": "wildcard", "b": Wildcard.SPECIFIED})
    again = core.make_resource("shared_once", {"b": "specified", "a": "wildcard"}, shared=True)
    assert first is again
    assert core.resources_built() == before + 1
    assert first.__mro__[1] is core.Resource


def test_private_classes_are_new_every_time_and_never_equal(core, jobs):
    before = core.resources_built()
    a = core.make_resource("jobs", RULES, shared=False)
    b = core.make_resource("jobs", RULES, False)
    assert a is not b and a is not jobs
    assert core.resources_built() == before + 2
    assert a(org="x", env="y") != b(org="x", env="y")


def test_run_time_class_declaration(jobs):
    assert (jobs.__name__, jobs.__qualname__, jobs.__module__) == ("jobs", "jobs", "brevink_auth.entities.resource")
    assert jobs.__doc__ is None and jobs.__slots__ == ()
    assert {"__slots__", "__module__", "__doc__", "__brevink_resource_type__"} <= set(jobs.__dict__)


@pytest.mark.parametrize(
    "args, kwargs, error, message, counted",
    [
        (("jobs", {1: "wildcard"}), {}, TypeError, "resource argument names must be strings", True),
        (("jobs", {"a": "nope"}), {}, KeyError, "'nope'", True),
        (("jobs", {"a": ["wildcard"]}), {}, TypeError, "unhashable type: 'list'", True),
        ((5, {"a": "wildcard"}), {}, TypeError, "type.__new__() argument 1 must be str, not int", True),
        (("jobs", 3), {}, AttributeError, "'int' object has no attribute 'keys'", True),
        (("jobs", RULES), {"shared": 1}, TypeError, "'int' object is not an instance of 'bool'", False),
        (("jobs",), {}, TypeError, "make_resource() missing 1 required positional argument: 'args'", False),
    ],
)
def test_make_resource_failures(core, args, kwargs, error, message, counted):
    before = core.resources_built()
    with pytest.raises(error) as info:
        core.make_resource(*args, **kwargs)
    assert str(info.value) == message
    assert core.resources_built() == before + counted
    if "shared" in kwargs:
        assert info.value.__notes__ == ["while processing 'shared'"]


def test_make_resource_reads_keys_then_items_before_the_name(core):
    calls = []

    class Args(dict):
        def keys(self):
            calls.append("keys")
            return super().keys()

        def items(self):
            calls.append("items")
            return super().items()

    with pytest.raises(TypeError, match="must be str, not NoneType"):
        core.make_resource(None, Args(a="wildcard"))
    assert calls == ["keys", "items"]


def test_subclass_statements_are_refused(core, jobs):
    for base in (core.Resource, jobs):
        with pytest.raises(TypeError) as info:

            class Jobs(base):
                pass

        assert str(info.value) == (
            "cannot subclass Resource (class 'Jobs'): resource classes are created by the engine; "
            "use ResourceDefinition(resource_name=..., args=...).get_resource()"
        )


def test_a_stolen_handle_does_not_make_a_class(core, jobs):
    handle = jobs.__dict__["__brevink_resource_type__"]
    with pytest.raises(TypeError, match="cannot subclass Resource"):
        type("jobs", (core.Resource,), {"__brevink_resource_type__": handle, "__slots__": ()})


def test_helper_classes_cannot_be_instantiated(jobs):
    handle_cls = type(jobs.__dict__["__brevink_resource_type__"])
    assert handle_cls.__name__ == "_ResourceType" and handle_cls.__module__ == "brevink_auth._brevink_auth_core"
    with pytest.raises(TypeError):
        handle_cls()


def test_rebuild_resource_matches_values_by_field_name(core, jobs):
    rebuilt = core._rebuild_resource("jobs", [("env", "specified"), ("org", "wildcard")], ["prod", "*"])
    assert type(rebuilt) is jobs and rebuilt == jobs(org="*", env="prod")


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("jobs", (("org", "wildcard"), ("env", "specified")), ["a"]), ValueError, "invalid pickled values for resource 'jobs'"),
        (("jobs", (("org", "wildcard"), ("env", "specified")), ["a", "*"]), ValueError, "invalid pickled values for resource 'jobs'"),
        (("jobs", (("org", "glob"),), ["a"]), ValueError, "unknown wildcard rule glob"),
    ],
)
def test_rebuild_resource_refuses_bad_values(core, args, error, message):
    with pytest.raises(error) as info:
        core._rebuild_resource(*args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "args, note",
    [
        ((1, (), []), "name"),
        (("jobs", "ab", []), "fields"),
        (("jobs", [["a", "wildcard"]], []), "fields"),
        (("jobs", [("a", "wildcard", "x")], []), "fields"),
        (("jobs", [("a", 1)], []), "fields"),
        (("jobs", (), "ab"), "values"),
        (("jobs", (), [1]), "values"),
        (("jobs", (), {"a"}), "values"),
    ],
)
def test_rebuild_resource_refuses_malformed_arguments(core, args, note):
    with pytest.raises(TypeError) as info:
        core._rebuild_resource(*args)
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_rebuild_resource_takes_any_sequence(core, jobs):
    import collections

    values = collections.UserList(["a", "b"])
    assert core._rebuild_resource("jobs", (("org", "wildcard"), ("env", "specified")), values) == jobs(org="a", env="b")


# ---- instances ----


def test_bare_resource(core):
    bare = core.Resource(anything=1)
    assert repr(bare) == "Resource()" and str(bare) == ""
    assert bare.dict() == {} and list(bare) == []
    assert bare.__reduce__() == (core.Resource, ())
    assert bare == core.Resource() and hash(bare) == hash(core.Resource())
    assert pickle.loads(pickle.dumps(bare)) == bare


def test_keyword_fast_path(jobs, no_validator):
    job = jobs(org="acme", env="prod", unknown=[1])
    assert (repr(job), str(job)) == ("jobs(org='acme', env='prod')", "org='acme' env='prod'")
    assert (job.org, job.env) == ("acme", "prod")
    assert list(job) == [("org", "acme"), ("env", "prod")]
    assert vars(job) == job.dict() == job.model_dump() == {"org": "acme", "env": "prod"}


def test_validator_receives_name_rules_and_keywords(jobs, monkeypatch):
    calls = []
    monkeypatch.setattr(_compat, "validate_resource", lambda *args: calls.append(args) or {"org": "a", "env": "b"})
    assert jobs(org="a", env="*") == jobs(org="a", env="b")
    assert calls == [("jobs", (("org", "wildcard"), ("env", "specified")), {"org": "a", "env": "*"})]


@needs_pydantic
@pytest.mark.parametrize("kwargs", [{"org": "a", "env": "*"}, {"org": "a"}])
def test_invalid_keywords_raise_pydantics_error(jobs, kwargs):
    with pytest.raises(pydantic.ValidationError):
        jobs(**kwargs)


@needs_pydantic
def test_non_str_values_are_pydantics_to_judge(jobs):
    if PYDANTIC_V2:
        with pytest.raises(pydantic.ValidationError):
            jobs(org="a", env=1)
    else:
        assert jobs(org="a", env=1).env == "1"  # pydantic 1 coerces


def test_validated_values_that_still_do_not_convert(jobs, monkeypatch):
    monkeypatch.setattr(_compat, "validate_resource", lambda *args: {"org": "a"})
    with pytest.raises(TypeError, match="^brevink_auth: could not convert the validated resource$"):
        jobs(org="a")


def test_unencodable_value_raises_the_encoding_error(jobs, no_validator):
    with pytest.raises(UnicodeEncodeError):
        jobs(org="\ud800", env="prod")


def test_seeds_skip_validation_for_their_own_type_only(probe):
    assert repr(probe.construct_from_seed(True)) == "seed_a(x='*')"
    with pytest.raises(TypeError, match="^resource seed of another resource type$"):
        probe.construct_from_seed(False)


@pytest.mark.parametrize("args", [("acme",), ("acme", "x")])
def test_positional_arguments_are_refused(jobs, args):
    with pytest.raises(TypeError, match=f"^BaseModel.__init__\\(\\) takes 1 positional argument but {len(args) + 1} were given$"):
        jobs(*args, org="a", env="b")


def test_field_named_like_a_method_is_shadowed_on_attribute_access(core):
    odd = core.make_resource("odd", {"dict": "wildcard"})
    instance = odd(dict="x")
    assert callable(instance.dict)
    assert list(instance) == [("dict", "x")] and vars(instance) == {"dict": "x"} == instance.dict()


def test_unknown_attribute_and_immutability(jobs):
    job = jobs(org="a", env="b")
    with pytest.raises(AttributeError, match="^'jobs' object has no attribute 'team'$"):
        job.team
    for mutate in (lambda: setattr(job, "org", "x"), lambda: delattr(job, "org"), lambda: setattr(job, "new", 1)):
        with pytest.raises(AttributeError, match="^'jobs' object is immutable$"):
            mutate()


def test_equality_and_hash(core, jobs):
    a, b = jobs(org="a", env="b"), jobs(org="a", env="b")
    assert a == b and not a != b and hash(a) == hash(b)
    assert a != jobs(org="a", env="c")
    assert a != "text" and not (a == "text")
    with pytest.raises(TypeError):
        a < b
    private = core.make_resource("jobs", RULES, shared=False)
    assert a != private(org="a", env="b")
    assert hash(a) != -1


def test_weak_references_and_no_instance_dict(jobs, core):
    job = jobs(org="a", env="b")
    ref = weakref.ref(job)
    assert ref() is job
    del job
    gc.collect()
    assert ref() is None
    bare = core.Resource()
    bare_ref = weakref.ref(bare)
    del bare
    assert bare_ref() is None


@pytest.mark.parametrize(
    "granting, requested, contained",
    [
        ({"org": "*", "env": "prod"}, {"org": "acme", "env": "prod"}, True),
        ({"org": "acme", "env": "prod"}, {"org": "*", "env": "prod"}, False),
        ({"org": "acme", "env": "prod"}, {"org": "acme", "env": "dev"}, False),
    ],
)
def test_resource_in_resource(jobs, granting, requested, contained):
    assert (jobs(**requested) in jobs(**granting)) is contained


def test_containment_of_foreign_objects(core, jobs):
    job = jobs(org="a.c", env="prod")

    class Titled:
        def __init__(self, title, **fields):
            self.title, self.__dict__ = title, {**fields, "title": title}

        def schema(self):
            return {"title": self.title}

    assert Titled("jobs", org="abc", env="prod") in job  # the "." matches any character
    assert Titled("jobs", org="abc", env="dev") not in job
    assert Titled("other", org="a.c", env="prod") not in job
    with pytest.raises(AttributeError):
        Titled("jobs", org="abc") in job
    with pytest.raises(AttributeError):
        object() in job
    permission = core.Permission(actions=[], resource=job, resource_name="jobs")
    assert permission not in job  # its title "Permission" is not "jobs"


def test_pickle_interned_and_private_classes(core, jobs, registered):
    job = jobs(org="a", env="b")
    assert job.__reduce__() == (core._rebuild_resource, ("jobs", (("org", "wildcard"), ("env", "specified")), ["a", "b"]))
    private = registered(core.make_resource("private_jobs", RULES, shared=False))
    secret = private(org="a", env="b")
    assert secret.__reduce__() == (core._rebuild, (private, {"org": "a", "env": "b"}))
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        for original in (job, secret):
            copy = pickle.loads(pickle.dumps(original, protocol))
            assert type(copy) is type(original) and copy == original


@needs_pydantic
def test_dump_with_arguments(core, jobs, monkeypatch):
    job = jobs(org="a", env="b")
    with dict_deprecated():
        assert job.dict(exclude={"org"}) == {"env": "b"}
    assert job.model_dump(include={"org"}) == {"org": "a"}
    seen = []
    monkeypatch.setattr(_compat, "dump_resource", lambda *call: seen.append(call))
    job.model_dump("python")
    assert seen == [(job, "jobs", (("org", "wildcard"), ("env", "specified")), "model_dump", ("python",), {})]


def test_core_schema_hook_arguments(core, jobs, monkeypatch):
    seen = []
    monkeypatch.setattr(_compat, "resource_core_schema", lambda *call: seen.append(call) or "schema")
    assert core.Resource.__get_pydantic_core_schema__(None, "handler") == "schema"
    assert jobs.__get_pydantic_core_schema__(_source=None, handler="h") == "schema"
    assert seen == [(core.Resource, "Resource", (), "handler"), (jobs, "jobs", (("org", "wildcard"), ("env", "specified")), "h")]


@needs_pydantic
def test_pydantic_model_with_a_resource_field(core, jobs):
    Model = pydantic.create_model("Model", job=(jobs, ...), any_resource=(core.Resource, ...))
    job = jobs(org="a", env="b")
    model = Model(job={"org": "a", "env": "b"}, any_resource=job)
    assert model.job == job and model.any_resource is job
    with pytest.raises(pydantic.ValidationError):
        Model(job={"org": "a", "env": "*"}, any_resource=job)
    if PYDANTIC_V2:
        dumped = model.model_dump()
        assert dumped == {"job": {"org": "a", "env": "b"}, "any_resource": {"org": "a", "env": "b"}}
        assert Model.model_validate(dumped).job == job
    else:
        assert Model(**model.dict()) == model
