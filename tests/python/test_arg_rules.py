"""arg_matches and check_wildcard against the package's own expressions."""

import re

import pytest
from hypothesis import example, given, settings, strategies as st

from brevink_auth import _brevink_auth_core as native
from brevink_auth.enums import Wildcard

# Patterns such as "[[" make the host warn about nested sets; both sides warn alike.
pytestmark = pytest.mark.filterwarnings("ignore::FutureWarning")

ROLE_CHARS = "ab*\n.$()+?[]\\^{}|é日"
VALUE_CHARS = "ab*\n.Xé日"


def expected_match(role_value, filter_value):
    return bool(re.fullmatch(role_value.replace("*", ".*"), filter_value))


def outcome(fn, *args):
    try:
        return ("ok", fn(*args))
    except Exception as exc:  # the same exception type must come out of both
        return ("raises", type(exc))


@settings(max_examples=800, deadline=None)
@given(
    st.one_of(
        st.text(alphabet="ab*é日\n", max_size=8),
        st.text(alphabet=ROLE_CHARS, max_size=8),
    ),
    st.text(alphabet=VALUE_CHARS, max_size=10),
)
@example("", "")
@example("ab*", "ab\n")
@example("a*b*", "aXbY")
@example("(", "x")
@example("+*", "x")
def test_arg_matches_agrees_with_the_host_expression(role_value, filter_value):
    assert outcome(native.arg_matches, role_value, filter_value) == outcome(
        expected_match, role_value, filter_value
    )


def test_arg_matches_host_errors_pass_through(core):
    with pytest.raises(re.error):
        core.arg_matches("a(", "a")
    with pytest.raises(TypeError):
        core.arg_matches("a", 5)
    with pytest.raises(TypeError):
        core.arg_matches(b"a*", "a")
    with pytest.raises(AttributeError):
        core.arg_matches(5, "5")


@pytest.mark.parametrize("role_value, filter_value", [("\ud800*", "\ud800x"), ("a*", "a\udc80"), ("x", "\ud800")])
def test_arg_matches_unencodable_strings_use_the_host(core, role_value, filter_value):
    assert core.arg_matches(role_value, filter_value) is expected_match(role_value, filter_value)


def test_arg_matches_returns_bools_and_binds_keywords(core):
    assert core.arg_matches(role_value="a*", filter_value="abc") is True
    assert core.arg_matches("a.c", "abd") is False


WILDCARD_CHECK = {
    "wildcard": lambda v: v == "*" or "*" not in v,
    "partial_wildcard": lambda v: bool(re.fullmatch(r"(^[^\*]*$)|(^[^\*]*\*$)", v)),
    "specified": lambda v: "*" not in v,
}


@settings(max_examples=300, deadline=None)
@given(st.sampled_from(sorted(WILDCARD_CHECK)), st.text(alphabet="a*\n\ud800", max_size=6))
def test_check_wildcard_agrees_with_the_three_rules_on_str(rule, value):
    for wildcard in (rule, Wildcard(rule)):
        if WILDCARD_CHECK[rule](value):
            assert native.check_wildcard(wildcard, value) is value
        else:
            with pytest.raises(AssertionError) as info:
                native.check_wildcard(wildcard, value)
            assert info.value.args == ()


class AlwaysEqual:
    def __eq__(self, other):
        return True

    def __contains__(self, item):
        raise AssertionError("not reached")


@pytest.mark.parametrize(
    "rule, value, outcome_type",
    [
        ("specified", ["*"], AssertionError),
        ("specified", ["a"], None),
        ("wildcard", ["*"], AssertionError),
        ("wildcard", 5, TypeError),
        ("wildcard", AlwaysEqual(), None),
        ("partial_wildcard", b"a*", TypeError),
        ("partial_wildcard", ["a"], TypeError),
    ],
)
def test_check_wildcard_evaluates_other_values_with_host_operations(core, rule, value, outcome_type):
    if outcome_type is None:
        assert core.check_wildcard(rule, value) is value
    else:
        with pytest.raises(outcome_type):
            core.check_wildcard(rule, value)


@pytest.mark.parametrize("wildcard", ["nope", "WILDCARD", 3, None])
def test_check_wildcard_unknown_rule_is_a_key_error_of_the_argument(core, wildcard):
    with pytest.raises(KeyError) as info:
        core.check_wildcard(wildcard, "x")
    assert info.value.args == (wildcard,)
