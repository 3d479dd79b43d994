"""Role filtering from Python: `filter_roles` and `filter_one_role`.

Every case runs against each implementation the package has: the pure
`legacy_` functions of `_compat` over stand-in definitions, and, once the
module has them, the same functions over the module's definition classes and
the module's own functions.
"""

import re
from types import SimpleNamespace

import pytest
from hypothesis import HealthCheck, given, settings

from brevink_auth.entities import _compat
from definition_data import STAND_INS, make_definitions, native_classes, resource_data, role_data
from token_model import outcome
from token_strategies import filter_queries, scenarios

JOBS = resource_data("jobs", {"org": "wildcard", "team": "wildcard", "user": "wildcard"})
MEMBER = role_data("member", ["user"], [(["r"], "jobs", {})])
TEAM_LEAD = role_data("team_lead", ["team"], [(["w"], "jobs", {})], [MEMBER])
ORG_ADMIN = role_data("org_admin", ["org"], [(["d"], "jobs", {})], [TEAM_LEAD])
ALONE = role_data("alone", ["org"])
DATA = {"resources": [JOBS], "roles": [MEMBER, TEAM_LEAD, ORG_ADMIN, ALONE]}


def implementation(core, kind):
    if kind == "legacy on stand-ins":
        return SimpleNamespace(
            filter_roles=_compat.legacy_filter_roles, filter_one_role=_compat.legacy_filter_one_role, classes=STAND_INS
        )
    classes = native_classes(core)
    if kind == "legacy on native classes":
        return SimpleNamespace(
            filter_roles=_compat.legacy_filter_roles, filter_one_role=_compat.legacy_filter_one_role, classes=classes
        )
    return SimpleNamespace(filter_roles=core.filter_roles, filter_one_role=core.filter_one_role, classes=classes)


@pytest.fixture(params=["legacy on stand-ins", "legacy on native classes", "native"])
def impl(request, core):
    return implementation(core, request.param)


@pytest.fixture
def roles(impl):
    return make_definitions(DATA, impl.classes)[0]


def filter_roles(impl, roles, claim, filters, targets=None, scope=()):
    return [(role.name, dict(role.args)) for role in impl.filter_roles(roles, claim, filters, targets, list(scope))]


def filter_one(impl, role_def, args, filters, targets=None, scope=()):
    found = impl.filter_one_role(role_def, args, filters, targets, list(scope))
    assert type(found) is list
    return [(definition.name, dict(found_args)) for definition, found_args in found]


@pytest.mark.parametrize(
    "args, filters, targets, scope, expected",
    [
        # Untested roles pass their arguments down, "*" for what a sub-role adds.
        ({"org": "acme"}, {"team": "core"}, None, ["team"], [("team_lead", {"org": "acme", "team": "core"})]),
        (
            {"org": "acme"},
            {"user": "ann"},
            None,
            ["user", "user"],
            [("member", {"org": "acme", "team": "*", "user": "ann"})],
        ),
        # Nothing is tested without a scope, or with an empty target set.
        ({"org": "acme"}, {}, None, [], []),
        ({"org": "acme"}, {"org": "acme"}, [], ["org"], []),
        # A tested role ends its branch whatever the outcome.
        ({"org": "acme"}, {}, None, ["org", "team"], [("org_admin", {"org": "acme"})]),
        ({"org": "acme"}, {"org": "beta"}, ["org_admin", "team_lead"], ["org"], []),
        ({"org": "acme"}, {"org": "beta"}, ["team_lead"], ["org"], [("team_lead", {"org": "acme", "team": "*"})]),
        # A missing role value matches only an empty filter; a None filter compares nothing.
        ({}, {"org": ""}, None, ["org"], [("org_admin", {"org": ""})]),
        ({}, {"org": "x"}, None, ["org"], []),
        ({"org": "ac*"}, {"org": "acme"}, None, ["org"], [("org_admin", {"org": "acme"})]),
        ({"org": "(acme|beta)"}, {"org": "beta", "team": None}, None, ["org"], [("org_admin", {"org": "beta"})]),
    ],
)
def test_filter_one_role(impl, roles, args, filters, targets, scope, expected):
    assert filter_one(impl, roles["org_admin"], args, filters, targets, scope) == expected


def test_shared_sub_roles_are_selected_once_per_path(impl):
    leaf = role_data("leaf", ["org"])
    root = role_data("root", [], [], [role_data("left", [], [], [leaf]), role_data("right", [], [], [leaf])])
    roles = make_definitions({"resources": [], "roles": [root]}, impl.classes)[0]
    expected = [("leaf", {"org": "acme"})] * 2
    assert filter_one(impl, roles["root"], {"org": "a*"}, {"org": "acme"}, None, ["org"]) == expected


@pytest.mark.parametrize(
    "claim, filters, expected",
    [
        # The wildcard entry selects the filter text: a repeat of the first.
        (
            ["org_admin/beta", "unknown/x", "org_admin/acme", "org_admin/beta", "org_admin/*"],
            {"org": "beta"},
            [("org_admin", {"org": "beta"})],
        ),
        (["org_admin/beta", "org_admin/acme", "org_admin/beta"], {}, [
            ("org_admin", {"org": "beta"}),
            ("org_admin", {"org": "acme"}),
        ]),
        (["alone/x", "org_admin/x"], {"org": "x"}, [("alone", {"org": "x"}), ("org_admin", {"org": "x"})]),
        (["unknown/\udc80"], {}, []),
    ],
)
def test_filter_roles(impl, roles, claim, filters, expected):
    assert filter_roles(impl, roles, claim, filters, None, ["team", "org"]) == expected


def test_filter_roles_builds_from_every_argument_of_the_selection(impl, roles):
    found = impl.filter_roles(roles, ["org_admin/acme"], {"team": "core"}, None, ["team"])
    assert [(role.name, dict(role.args)) for role in found] == [("team_lead", {"org": "acme", "team": "core"})]
    assert [(sub.name, dict(sub.args)) for sub in found[0].sub_roles] == [
        ("member", {"org": "acme", "team": "core", "user": "*"})
    ]


def test_an_unencodable_known_entry_fails_before_any_comparison(impl, roles):
    with pytest.raises(UnicodeEncodeError):
        impl.filter_roles(roles, ["org_admin/(bad", "org_admin/\udc80"], {"org": "x"}, None, ["org"])
    with pytest.raises(Exception) as bad_pattern:
        impl.filter_roles(roles, ["org_admin/(bad"], {"org": "x"}, None, ["org"])
    assert isinstance(bad_pattern.value, re.error)


class StrLike:
    def split(self, separator):
        return ["org_admin"]


@pytest.mark.parametrize("filters", [{"org": "acme"}, None], ids=["filters the engine takes", "filters it hands over"])
@pytest.mark.parametrize(
    "claim, odd_value, error, message",
    [
        ([b"org_admin/acme"], None, TypeError, "token roles must be str, not 'bytes'"),
        (["org_admin/acme", bytearray(b"x")], None, TypeError, "token roles must be str, not 'bytearray'"),
        ([5], None, AttributeError, "'int' object has no attribute 'split'"),
        ([StrLike()], None, AttributeError, "token roles must be str, not 'StrLike' (str-like objects are not supported)"),
        (["org_admin/acme", "odd/x"], 5, AttributeError,
         "ROLES values must be RoleDefinition objects, not 'int' (ROLES['odd'])"),
        (["odd"], {"name": "odd", "args": []}, AttributeError,
         "ROLES values must be RoleDefinition objects, not 'dict' (ROLES['odd'])"),
    ],
)
def test_a_claim_the_module_refuses_fails_alike_everywhere(impl, roles, filters, claim, odd_value, error, message):
    roles = dict(roles, odd=odd_value) if odd_value is not None else roles
    with pytest.raises(error) as caught:
        impl.filter_roles(roles, claim, filters, None, ["org"])
    assert str(caught.value) == message


def test_depth_is_limited_but_a_tested_root_stops_the_walk(impl):
    chain = role_data("leaf")
    for _ in range(1000):
        chain = role_data("level", [], [], [chain])
    roles = make_definitions({"resources": [], "roles": [chain]}, impl.classes)[0]
    with pytest.raises(RecursionError, match="maximum recursion depth exceeded"):
        impl.filter_one_role(roles["level"], {}, {}, ["leaf"], [])
    assert filter_one(impl, roles["level"], {}, {}, ["level"]) == [("level", {})]


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(scenario=scenarios(), query=filter_queries())
def test_the_module_filters_as_the_pure_functions_do(core, scenario, query):
    pytest.importorskip("pydantic")  # refused values reach the package's pydantic validator
    impl = implementation(core, "native")
    roles = make_definitions(scenario, impl.classes)[0]
    filters, targets, scope = query
    claim = scenario["claim"]
    assert outcome(lambda: filter_roles(impl, roles, claim, filters, targets, scope)) == outcome(
        lambda: [(r.name, dict(r.args)) for r in _compat.legacy_filter_roles(roles, claim, filters, targets, scope)]
    )
    for definition in roles.values():
        args = {name: "acme" for name in definition.args}
        assert outcome(lambda: filter_one(impl, definition, args, filters, targets, scope)) == outcome(
            lambda: [(d.name, a) for d, a in _compat.legacy_filter_one_role(definition, args, filters, targets, scope)]
        )


@pytest.fixture
def legacy_calls(monkeypatch):
    """Records the calls handed to the pure twins; each answers its own name."""
    calls = []

    def twin(name):
        def record(*args):
            calls.append((name, args))
            return [name]

        return record

    for name in ("legacy_filter_roles", "legacy_filter_one_role"):
        monkeypatch.setattr(_compat, name, twin(name))
    return calls


@pytest.fixture
def native_roles(core):
    return make_definitions(DATA, implementation(core, "native").classes)[0]


@pytest.mark.parametrize(
    "filters, targets, handed_over",
    [
        (None, None, True),
        ({"org": 5}, None, True),
        ({"org": None}, None, False),
        ({5: 5, "org": "acme"}, None, False),
        ({"org": "acme"}, "org_admin", True),
        ({"org": "acme"}, ["org_admin", 5], False),
        ({"org": "acme"}, ("org_admin",), False),
        ({"org": "acme"}, {"org_admin": 1}, False),
        ({"org": "acme"}, frozenset({"org_admin"}), False),
        ({"org": "acme"}, (name for name in ["org_admin"]), True),
    ],
)
def test_filter_roles_hands_unrepresentable_arguments_to_its_twin(
    core, native_roles, legacy_calls, filters, targets, handed_over
):
    claim = iter(["org_admin/acme"])
    found = core.filter_roles(native_roles, claim, filters, targets, ["org"])
    if handed_over:
        assert found == ["legacy_filter_roles"]
        (name, args), = legacy_calls
        assert args[0] is native_roles and args[1] is claim and args[2] is filters and args[3] is targets
        # The claim is not read on the way.
        assert next(claim) == "org_admin/acme"
    else:
        assert legacy_calls == []
        assert [(role.name, dict(role.args)) for role in found] == [("org_admin", {"org": "acme"})]


def test_filter_roles_edge_arguments_stay_native(core, native_roles, legacy_calls):
    assert core.filter_roles(native_roles, ["org_admin/acme"], {"org": "acme"}, [], ["org"]) == []
    # A str is an iterable of scope dimensions: its characters.
    assert core.filter_roles(native_roles, ["alone/x"], {}, None, "org") == []
    with pytest.raises(AttributeError, match="'int' object has no attribute 'split'"):
        core.filter_roles(native_roles, [5], {}, None, ["org"])
    assert legacy_calls == []


@pytest.mark.parametrize(
    "args, error",
    [
        # Conversion errors are raised before any hand-over.
        (({"org": "\udc80"}, "org_admin", ["org"]), UnicodeEncodeError),
        ((None, ["\udc80"], ["org"]), UnicodeEncodeError),
        (({}, None, ["\udc80"]), UnicodeEncodeError),
        (({}, None, 5), TypeError),
    ],
)
def test_conversion_errors_are_raised_not_handed_over(core, native_roles, legacy_calls, args, error):
    with pytest.raises(error):
        core.filter_roles(native_roles, ["org_admin/acme"], *args)
    assert legacy_calls == []


@pytest.mark.parametrize(
    "role_def, role_args, handed_over",
    [
        ({"name": "org_admin"}, {"org": "acme"}, True),
        (None, {"org": "acme"}, True),
        ("org_admin", {"org": 5}, True),
        ("org_admin", {"org": "acme"}, False),
    ],
)
def test_filter_one_role_hands_over_what_it_cannot_represent(
    core, native_roles, legacy_calls, role_def, role_args, handed_over
):
    role_def = native_roles.get(role_def, role_def) if isinstance(role_def, str) else role_def
    found = core.filter_one_role(role_def, role_args, {"org": "acme"}, None, ["org"])
    if handed_over:
        assert found == ["legacy_filter_one_role"]
        assert legacy_calls[0][1][:2] == (role_def, role_args)
    else:
        (definition, args), = found
        assert definition == native_roles["org_admin"] and args == {"org": "acme"}


def test_filter_one_role_converts_every_argument_before_handing_over(core, legacy_calls):
    with pytest.raises(UnicodeEncodeError):
        core.filter_one_role({}, {"org": "\udc80"}, None, None, [])
    with pytest.raises(UnicodeEncodeError):
        core.filter_one_role({}, None, None, {"\udc80"}, [])
    assert legacy_calls == []


@pytest.mark.parametrize("result, message", [((), "'tuple' object is not an instance of 'list'"),
                                             (None, "'None' is not an instance of 'list'")])
def test_a_twin_must_answer_with_a_list(core, monkeypatch, result, message):
    monkeypatch.setattr(_compat, "legacy_filter_roles", lambda *args: result)
    monkeypatch.setattr(_compat, "legacy_filter_one_role", lambda *args: result)
    with pytest.raises(TypeError) as raised:
        core.filter_roles({}, [], None, None, [])
    assert str(raised.value) == message
    with pytest.raises(TypeError) as raised:
        core.filter_one_role({}, {}, {}, None, [])
    assert str(raised.value) == message


def test_filter_roles_reads_roles_by_membership_then_item(core, native_roles):
    class Recording(dict):
        calls = []

        def __contains__(self, key):
            self.calls.append(key)
            return super().__contains__(key)

        def __missing__(self, key):
            raise AssertionError("never reached")

    roles = Recording(native_roles)
    found = core.filter_roles(roles, ["ghost/x", "org_admin/acme"], {}, ["org_admin"], [])
    assert [role.name for role in found] == ["org_admin"]
    assert Recording.calls == ["ghost", "org_admin"]
