"""The token-side functions on hand cases, run against both the pure-Python
model (over stand-in definitions) and the module (over its own classes); and
the module against the model on generated scenarios and call sequences, with
results, errors and both caches' counters compared after every call."""

import contextlib
from collections.abc import Mapping
from types import SimpleNamespace

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from brevink_auth.exceptions import InsufficientRightsException
from definition_data import STAND_INS, make_definitions, native_classes, resource_data, role_data
from token_model import ACTION_BITS, NATIVE_TYPES, PERMISSION_BUDGET, ROLE_BUDGET, TokenModel, outcome, text_of
from token_strategies import scenarios

JOBS = resource_data("jobs", {"org": "partial_wildcard", "env": "wildcard"}, ["deploy"])
SECRETS = resource_data("secrets", {"org": "specified"})
VIEWER = role_data("viewer", ["org"], [(["r"], "jobs", {})])
OPERATOR = role_data("operator", ["org", "env"], [(["r", "deploy"], "jobs", {})], [VIEWER])
KEEPER = role_data("keeper", ["org"], [(["r", "w"], "secrets", {})])
DATA = {"resources": [JOBS, SECRETS], "roles": [VIEWER, OPERATOR, KEEPER]}


def implementation(core, kind):
    if kind == "model":
        model = TokenModel(role_type=STAND_INS.RoleDefinition, resource_type=STAND_INS.ResourceDefinition)
        return SimpleNamespace(
            build_role=model.build_role,
            build_permission=model.build_permission,
            auth_roles=model.auth_roles,
            assert_every=model.assert_every,
            classes=STAND_INS,
        )
    classes = native_classes(core)
    return SimpleNamespace(
        build_role=core.build_role,
        build_permission=core.build_permission,
        auth_roles=core.auth_roles,
        assert_every=core.assert_every,
        classes=classes,
    )


@pytest.fixture(params=["model", "native"])
def model(request, core):
    return implementation(core, request.param)


@pytest.fixture
def defs(model):
    return make_definitions(DATA, model.classes)


def check(model, defs, claim, permissions):
    roles, resources = defs
    return model.assert_every(roles, resources, claim, permissions)


@pytest.mark.parametrize(
    "claim, permissions",
    [
        (["viewer/acme"], ["r:jobs/acme,prod"]),
        (["viewer/ac*"], ["r:jobs/acme,prod", "r:jobs/ace,{env=x}", "r:jobs/ac*,x"]),
        (["viewer/(acme|beta)"], ["r:jobs/beta,prod"]),
        (["viewer/*"], ["r:jobs/anything,else"]),
        (["ghost/acme", "viewer/beta", "operator/acme,prod"], ["deploy+r:jobs/acme,prod"]),
        # The sub-role's permission is merged into the operator's own.
        (["operator/acme,staging"], ["r:jobs/acme,staging", ":jobs/acme,staging"]),
        (["keeper/acme", "keeper/null"], ["w:secrets/acme", "r:secrets/None"]),
        ([], []),
        (5, []),
    ],
)
def test_grants(model, defs, claim, permissions):
    assert check(model, defs, claim, permissions) is None


@pytest.mark.parametrize(
    "claim, permissions",
    [
        (["viewer/acme"], ["w:jobs/acme,prod"]),
        (["viewer/acme"], ["r:jobs/acmeX,prod"]),
        (["viewer/ac*"], ["r:jobs/bac,prod"]),
        (["viewer/acme"], ["r:ghost/acme"]),
        # "None" becomes "null" in a permission string only.
        (["keeper/None"], ["r:secrets/None"]),
        ([], ["r:jobs/acme,prod"]),
        (["ghost/acme"], ["r:jobs/acme,prod"]),
        (["viewer/acme"], ["r:jobs/acme,prod", "w:jobs/acme,prod"]),
        (["viewer/\udc80", "viewer/acme"], ["r:jobs/acme,prod"]),
        (["viewer/acme"], ["r:jobs/\udc80,prod"]),
    ],
)
def test_denials_carry_no_arguments(model, defs, claim, permissions):
    with pytest.raises(InsufficientRightsException) as denied:
        check(model, defs, claim, permissions)
    assert denied.value.args == ()


def test_the_claim_is_read_once_and_only_when_a_permission_is_checked(model, defs):
    reads = []

    def claim():
        reads.append(1)
        yield "viewer/acme"

    check(model, defs, claim(), ["r:jobs/acme,a", "r:jobs/acme,b"])
    assert reads == [1]
    with pytest.raises(TypeError, match="not iterable"):
        check(model, defs, 5, [object()])


def test_entries_are_read_only_up_to_the_granting_role(model, defs):
    assert check(model, defs, ["viewer/acme", 5], ["r:jobs/acme,prod"]) is None
    with pytest.raises(AttributeError, match="'int' object has no attribute 'split'"):
        check(model, defs, [5, "viewer/acme"], ["r:jobs/acme,prod"])


@pytest.mark.parametrize(
    "permission, error, message",
    [
        (b"r:jobs", TypeError, "permission strings must be str, not 'bytes'"),
        (5, AttributeError, "'int' object has no attribute 'partition'"),
        ("r:jobs,{a=1", ValueError, "Missing closing brace"),
    ],
)
def test_an_unreadable_permission_raises_before_the_claim_is_walked(model, defs, permission, error, message):
    with pytest.raises(error, match=message):
        check(model, defs, [], [permission])


def test_a_refused_value_raises_the_package_validator_error(model, defs):
    pytest.importorskip("pydantic")  # the package's validator is a pydantic model
    with pytest.raises(ValueError) as refused:
        check(model, defs, ["keeper/acme"], ["r:secrets/ac*"])
    assert type(refused.value).__name__ == "ValidationError"
    # A role value that no rule admits fails the role's own build.
    for claim, permission in [(["viewer/a*e"], "r:jobs/ace,prod"), (["viewer/acme"], "r:jobs/acme")]:
        with pytest.raises(ValueError) as invalid:
            check(model, defs, claim, [permission])
        assert type(invalid.value).__name__ == "ValidationError"


def action_bits(permission):
    """A permission's actions as the model's bits, whether it holds bits or action members."""
    if isinstance(permission.actions, int):
        return permission.actions
    return sum(ACTION_BITS[text_of(action)] for action in permission.actions)


def role_view(role):
    """(name, args, [(resource name, actions as bits)], [sub-role views])."""
    return (
        role.name,
        dict(role.args),
        [(permission.resource_name, action_bits(permission)) for permission in role.permissions],
        [role_view(sub) for sub in role.sub_roles],
    )


def permission_view(permission):
    """(resource name, actions as bits, the resource's (field, value) pairs in its type's order)."""
    resource = permission.resource
    if isinstance(permission.actions, int):
        fields = [field for field, _ in resource.type.fields]
        return permission.resource_name, permission.actions, list(zip(fields, resource.values))
    return permission.resource_name, action_bits(permission), list(resource.model_dump().items())


def test_roles_are_built_from_the_whole_signature(model, defs):
    roles, _ = defs
    first = model.build_role(roles, "operator/acme,prod")
    viewer = ("viewer", {"org": "acme", "env": "prod"}, [("jobs", 8)], [])
    assert role_view(first) == ("operator", {"org": "acme", "env": "prod"}, [("jobs", 2 | 8)], [viewer])
    assert role_view(model.build_role(roles, "operator/acme,prod")) == role_view(first)
    built = model.auth_roles(roles, ["operator/acme,prod", "ghost", "operator/acme,prod"])
    assert [role_view(role) for role in built] == [role_view(first)] * 2
    with pytest.raises(KeyError) as missing:
        model.build_role(roles, "ghost/acme")
    assert missing.value.args == ("ghost",)


def test_an_unencodable_known_entry_fails_auth_roles_and_an_unknown_one_is_skipped(model, defs):
    roles, _ = defs
    assert model.auth_roles(roles, ["ghost/\udc80"]) == []
    with pytest.raises(UnicodeEncodeError):
        model.auth_roles(roles, ["viewer/\udc80"])


def test_a_resource_type_keeps_the_field_order_of_the_definition_made_first(model):
    # A name of this test alone: types are interned for the whole process.
    made_first = model.classes.ResourceDefinition(resource_name="ordered_jobs", args={"org": "wildcard", "env": "wildcard"})
    used = model.classes.ResourceDefinition(resource_name="ordered_jobs", args={"env": "wildcard", "org": "wildcard"})
    permission = model.build_permission({"ordered_jobs": used}, "r:ordered_jobs/prod,acme")
    assert permission_view(permission) == ("ordered_jobs", 8, [("org", "acme"), ("env", "prod")])
    assert made_first.args == {"org": "wildcard", "env": "wildcard"}


class ReadOnly(Mapping):
    """A mapping that is not a dict: read by membership, then item access."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, key):
        return self.items[key]

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)


def test_mappings_other_than_dict_and_values_of_the_wrong_class(model, defs):
    roles, resources = defs
    assert model.assert_every(ReadOnly(roles), ReadOnly(resources), ["viewer/acme"], ["r:jobs/acme,x"]) is None
    with pytest.raises(AttributeError) as wrong:
        model.assert_every({"viewer": {}}, resources, ["viewer/acme"], ["r:jobs/acme,x"])
    assert str(wrong.value) == "ROLES values must be RoleDefinition objects, not 'dict' (ROLES['viewer'])"
    with pytest.raises(AttributeError) as wrong:
        model.build_permission({"jobs": roles["viewer"]}, "r:jobs/acme,x")
    assert str(wrong.value).startswith("RESOURCES values must be ResourceDefinition objects, not '")


@pytest.fixture
def native(core):
    return native_classes(core)


# Resource names of this test alone: the model mirrors the module's process-wide
# type registry only for the definitions it is told of.
MIRRORED_RESOURCE_NAMES = ["mirror_batch", "mirror_stream", "mirror_vault", "mirror_ledger"]
# Besides the defaults and disabled caches, budgets small enough that entries
# are refused (above a 32nd of the budget) or evicted.
BUDGETS = st.sampled_from([(ROLE_BUDGET, PERMISSION_BUDGET), (0, 0)]) | st.tuples(
    st.integers(0, 60_000), st.integers(0, 12_000)
)


@contextlib.contextmanager
def mirrored_caches(core, native, probe, budgets):
    """A model over the module's classes, both under `budgets`; the module's
    defaults come back afterwards."""
    model = TokenModel(role_type=native.RoleDefinition, resource_type=native.ResourceDefinition,
                       types=NATIVE_TYPES, identity=probe.record_id)
    core.configure_caches(*budgets)
    model.configure_caches(*budgets)
    try:
        yield model
    finally:
        core.configure_caches(ROLE_BUDGET, PERMISSION_BUDGET)


def token_calls(api, roles, resources, scenario):
    """(label, call) of every token-side call on the scenario, in turn; the
    whole request runs again at the end, now through warm caches."""
    claim, permissions = scenario["claim"], scenario["permissions"]
    calls = [("assert_every", lambda: api.assert_every(roles, resources, claim, permissions))]
    for permission in permissions:
        calls.append((f"assert_every {permission!r}", lambda p=permission: api.assert_every(roles, resources, claim, [p])))
        calls.append((f"build_permission {permission!r}",
                      lambda p=permission: permission_view(api.build_permission(resources, p))))
    calls.append(("auth_roles", lambda: [role_view(role) for role in api.auth_roles(roles, claim)]))
    for entry in claim:
        calls.append((f"build_role {entry!r}", lambda e=entry: role_view(api.build_role(roles, e))))
    calls.append(("assert_every again", calls[0][1]))
    return calls


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(scenario=scenarios(MIRRORED_RESOURCE_NAMES), budgets=BUDGETS)
def test_the_module_agrees_with_the_model(core, native, probe, scenario, budgets):
    pytest.importorskip("pydantic")  # refused values reach the package's pydantic validator
    roles, resources = make_definitions(scenario, native)
    for item in scenario["resources"]:
        NATIVE_TYPES.intern(resources[item["resource_name"]])
    with mirrored_caches(core, native, probe, budgets) as model:
        native_calls = token_calls(core, roles, resources, scenario)
        model_calls = token_calls(model, roles, resources, scenario)
        for (label, native_call), (_, model_call) in zip(native_calls, model_calls):
            assert (label, outcome(native_call)) == (label, outcome(model_call))
            assert (label, core.cache_info()) == (label, model.cache_info())


def mirror_data(rules):
    jobs = resource_data("mirror_jobs", rules, ["deploy"])
    viewer = role_data("viewer", ["org", "env"], [(["r"], "mirror_jobs", {})])
    operator = role_data("operator", ["org"], [(["r", "deploy"], "mirror_jobs", {"env": "prod"})], [viewer])
    return {"resources": [jobs], "roles": [viewer, operator]}


# Two sets of definitions of the same names, the second resource of other rules
# in another field order: the same texts against the other set's records are
# other role-cache keys, and permission-cache hits that must build again.
MIRROR_SETS = [mirror_data({"org": "partial_wildcard", "env": "wildcard"}), mirror_data({"env": "wildcard", "org": "wildcard"})]
DISTINCT_TEXTS = 60  # enough entries to overflow any budget that admits one
KINDS = ["permission", "role"]


def sequence_call(api, defs, step):
    """Call `step` of a sequence: which kind, against which set, with which of the distinct texts."""
    kind, which, value = KINDS[step // (2 * DISTINCT_TEXTS)], step // DISTINCT_TEXTS % 2, step % DISTINCT_TEXTS
    roles, resources = defs[which]
    if kind == "role":
        signature = f"{'operator' if value % 2 else 'viewer'}/org{value},env{value % 7}"
        return lambda: role_view(api.build_role(roles, signature))
    return lambda: permission_view(api.build_permission(resources, f"r:mirror_jobs/org{value},env{value % 5}"))


@settings(max_examples=100, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    steps=st.lists(st.integers(0, 4 * DISTINCT_TEXTS - 1), min_size=DISTINCT_TEXTS, max_size=300),
    budgets=st.tuples(st.integers(40_000, 200_000), st.integers(6_000, 20_000)),
)
def test_the_caches_refuse_and_evict_as_the_model_does(core, native, probe, steps, budgets):
    sets = []
    for data in MIRROR_SETS:
        roles, resources = make_definitions(data, native)
        NATIVE_TYPES.intern(resources["mirror_jobs"])
        sets.append((roles, resources))
    with mirrored_caches(core, native, probe, budgets) as model:
        for position, step in enumerate(steps):
            label = (position, step)
            assert (label, outcome(sequence_call(core, sets, step))) == (label, outcome(sequence_call(model, sets, step)))
            assert (label, core.cache_info()) == (label, model.cache_info())


@settings(max_examples=200, deadline=None)
@given(scenario=scenarios())
def test_every_permission_is_decided_alone_as_in_the_whole_request(scenario):
    pytest.importorskip("pydantic")  # refused values reach the package's pydantic validator
    roles, resources = make_definitions(scenario, STAND_INS)
    model = TokenModel()
    claim, permissions = scenario["claim"], scenario["permissions"]
    whole = outcome(lambda: model.assert_every(roles, resources, claim, permissions))
    for permission in permissions:
        alone = outcome(lambda: model.assert_every(roles, resources, claim, [permission]))
        if alone != ("returned", None):
            assert whole == alone
            return
    assert whole == ("returned", None)
