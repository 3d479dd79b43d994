"""The Role class: construction, the role signature, containment, equality,
the merge of every permission and the depth guards."""

import pickle

import pytest

from brevink_auth.enums import Action
from entity_trees import deep_pickling, jobs_definition, record_calls, recursion_limit, role_chain
from pydantic_support import PYDANTIC_V2, needs_pydantic, pydantic


@pytest.fixture
def jobs(core):
    return jobs_definition(core).get_resource()


@pytest.fixture
def perm(core, jobs):
    def make(actions="r", org="acme", env="prod", cls=None):
        return core.Permission(actions=actions.split("+"), resource=(cls or jobs)(org=org, env=env),
                               resource_name="jobs")

    return make


@pytest.fixture
def role(core):
    def make(name="admin", args=None, arg_list=("project",), permissions=(), sub_roles=()):
        return core.Role(name=name, args={"project": "p1"} if args is None else args, arg_list=list(arg_list),
                         permissions=list(permissions), sub_roles=list(sub_roles))

    return make


@pytest.fixture
def built(core):
    """An engine-built role whose grant on env=dev comes from its sub-role."""
    pd = core.PermissionDefinition(resource_definition=jobs_definition(core))
    sub = core.RoleDefinition(name="deployer", permission_definitions=[(["w"], pd, {"env": "dev"})],
                              args=["org"], sub_role_definitions=[])
    top = core.RoleDefinition(name="lead", permission_definitions=[(["r"], pd, {"env": "prod"})],
                              args=["org"], sub_role_definitions=[sub])
    return top.build(org="acme")


@pytest.fixture
def validator_calls(monkeypatch):
    return record_calls(monkeypatch, "validate_role")


def test_native_construction_and_fields(core, role, perm, validator_calls):
    r = role(permissions=[perm()], sub_roles=(), args={"project": "p1", "extra": "x"})
    assert repr(r) == "admin/p1" and validator_calls == []
    assert r.name == "admin" and r.args == {"project": "p1", "extra": "x"} and r.arg_list == ["project"]
    assert r.permissions == [perm()] and r.sub_roles == []
    assert [name for name, _ in r] == ["name", "args", "arg_list", "permissions", "sub_roles"]
    assert str(r) == "name='admin' args={'project': 'p1', 'extra': 'x'} arg_list=['project'] permissions=[r:jobs/acme,prod] sub_roles=[]"
    with pytest.raises(TypeError, match="unhashable type: 'Role'"):
        hash(r)


@pytest.mark.parametrize(
    "permissions",
    [lambda p: (x for x in [p]), lambda p: {p}, lambda p: [p, {"actions": ["r"]}]],
    ids=["generator", "set", "dict-among-permissions"],
)
@needs_pydantic
def test_unconvertible_permissions_go_to_the_validator(core, perm, validator_calls, permissions):
    given = permissions(perm())
    try:
        core.Role(name="a", args={}, arg_list=[], permissions=given, sub_roles=[])
    except Exception as error:
        assert type(error).__name__ == "ValidationError"
    assert len(validator_calls) == 1 and validator_calls[0]["permissions"] is given


def test_signature_needs_every_declared_value(role):
    broken = role(args={}, arg_list=["project"])
    with pytest.raises(KeyError) as info:
        repr(broken)
    assert info.value.args == ("project",)
    assert dict(broken)["name"] == "admin" and vars(broken)["args"] == {} and "admin" in str(broken)
    assert repr(role(args={}, arg_list=[])) == "admin/"
    assert repr(role(args={"b": "2", "a": "1"}, arg_list=["a", "b"])) == "admin/1,2"


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (dict(args={"a": "1", "b": "2"}), dict(args={"b": "2", "a": "1"}), True),
        (dict(arg_list=["a", "b"]), dict(arg_list=["b", "a"]), False),
        (dict(permissions=["r", "w"]), dict(permissions=["w", "r"]), False),
        (dict(args={"a": "1"}), dict(args={"a": "1", "b": "2"}), False),
    ],
)
def test_equality(role, perm, left, right, equal):
    def make(spec):
        spec = dict(spec)
        if "permissions" in spec:
            spec["permissions"] = [perm(a) for a in spec["permissions"]]
        return role(**spec)

    assert (make(left) == make(right)) is equal
    assert (make(left) != make(right)) is not equal


def test_foreign_comparisons(core, role):
    r = role()
    definition = core.RoleDefinition(name="admin", permission_definitions=[], args=[], sub_role_definitions=[])
    assert (r == definition) is False and (r != "admin/p1") is True
    with pytest.raises(TypeError):
        r < r


def test_deep_equality_limits(core):
    deep = role_chain(core, 1001)
    assert deep == deep
    with pytest.raises(RecursionError):
        deep == role_chain(core, 1001)
    assert (role_chain(core, 1001, "a") == role_chain(core, 1001, "b")) is False
    assert role_chain(core, 1000) == role_chain(core, 1000)


def test_containment_uses_the_merged_list(core, built, perm, jobs):
    assert perm("w", env="dev") in built and perm("r") in built
    assert perm("r+w", env="dev") not in built
    # Another type record of the same name is matched field by field.
    private = core.make_resource("jobs", {"env": "specified", "org": "wildcard"}, shared=False)
    assert perm("w", env="dev", cls=private) in built
    narrow = core.make_resource("jobs", {"org": "wildcard"}, shared=False)
    request = core.Permission(actions=["w"], resource=narrow(org="acme"), resource_name="jobs")
    with pytest.raises(AttributeError, match="^'jobs' object has no attribute 'env'$"):
        request in built


def test_a_constructed_role_does_not_merge_its_sub_roles(core, role, perm):
    sub = role("sub", permissions=[perm("w")])
    top = role("top", permissions=[perm("r")], sub_roles=[sub])
    assert top.get_all_permissions() == {perm("r+w")}
    assert top.permissions == [perm("r")]
    assert perm("w") not in top


def test_foreign_objects_follow_the_host_expression(role, perm):
    class Like:
        actions = {Action.R}
        resource_name = "jobs"

        def __init__(self, resource):
            self.resource = resource

    p = perm("r+w")
    assert Like(p.resource) in role(permissions=[p])
    assert Like(perm(org="other").resource) not in role(permissions=[p])
    assert object() not in role(permissions=[])
    with pytest.raises(AttributeError):
        object() in role(permissions=[p])


@needs_pydantic
def test_a_shared_sub_role_merges_once_and_dumps_twice(role, perm):
    shared = role("shared", permissions=[perm("w")], sub_roles=[role("leaf", permissions=[perm("d")])])
    top = role("top", permissions=[perm("r")], sub_roles=[shared, shared])
    assert top.get_all_permissions() == {perm("d+r+w")}
    dumped = top.dict()
    first, second = dumped["sub_roles"]
    assert first == second and first is not second
    assert first["sub_roles"][0]["name"] == "leaf"
    assert dumped["permissions"][0]["resource_name"] == "jobs"


@pytest.mark.parametrize("levels, refused", [(1000, False), (1001, True)])
def test_depth_limits(core, levels, refused):
    chain = role_chain(core, levels)
    for operation in (chain.dict, chain.model_dump, chain.__reduce__, chain.get_all_permissions):
        if refused:
            with pytest.raises(RecursionError, match="maximum recursion depth exceeded"):
                operation()
        else:
            operation()
    assert repr(chain) == "level/" and len(chain.sub_roles) == 1 and len(dict(chain)) == 5


def test_pickled_engine_role_is_equal_and_unmerged(built):
    with recursion_limit(5000):
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            copy = pickle.loads(pickle.dumps(built, protocol))
            assert copy == built
            assert copy.permissions == built.permissions
            assert copy.get_all_permissions() == built.get_all_permissions()


@deep_pickling
def test_a_deep_role_pickles(core, perm):
    chain = role_chain(core, 300, permissions=[perm()])
    with recursion_limit(10_000):
        copy = pickle.loads(pickle.dumps(chain, pickle.HIGHEST_PROTOCOL))
    assert copy == chain and copy.get_all_permissions() == {perm()}


@needs_pydantic
def test_pydantic_model_with_a_role_field(core, built):
    Model = pydantic.create_model("Model", role=(core.Role, ...))
    model = Model(role=built)
    assert model.role is built
    if PYDANTIC_V2:
        assert model.model_dump()["role"] == built.dict()
    else:
        assert model.dict()["role"] is built
