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
    if classes is None:
        pytest.skip("the module has no definition classes yet")
    if kind == "legacy on native classes":
        return SimpleNamespace(
            filter_roles=_compat.legacy_filter_roles, filter_one_role=_compat.legacy_filter_one_role, classes=classes
        )
    if not hasattr(core, "filter_roles"):
        pytest.skip("the module has no filter functions yet")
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
