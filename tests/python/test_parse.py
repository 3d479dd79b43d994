"""The four parse functions, native and pure, on the same tables; then a
differential run of both over generated texts."""

import pytest
from hypothesis import given, settings, strategies as st

from brevink_auth import _brevink_auth_core as native
from brevink_auth.entities import _compat as pure

IMPLEMENTATIONS = {
    "native": (native.parse_permission_args, native.parse_permission, native.parse_body, native.parse_sub_role),
    "pure": (
        pure.legacy_parse_permission_args,
        pure.legacy_parse_permission,
        pure.legacy_parse_body,
        pure.legacy_parse_sub_role,
    ),
}


@pytest.fixture(params=sorted(IMPLEMENTATIONS))
def impl(request):
    return IMPLEMENTATIONS[request.param]


def permission(actions, name, resource_args=(), args=None):
    return {
        "type": "permission",
        "actions": list(actions),
        "resource_name": name,
        "resource_args": list(resource_args),
        "args": args or {},
    }


def body_permission(actions, name, args=None):
    return {"type": "permission", "actions": set(actions), "resource_name": name, "args": args or {}}


PERMISSIONS = [
    ("r+w:jobs/acme,eu,{team=core}", permission("rw", "jobs", ["acme", "eu"], {"team": "core"})),
    ("r+w:jobs/a,b,{k=v}", permission("rw", "jobs", ["a", "b"], {"k": "v"})),
    ("r:jobs{k=v}", permission("r", "jobs{k=v}")),
    ("r:jobs,{k=v}", permission("r", "jobs", [], {"k": "v"})),
    ("r:jobs/x,{k=v}", permission("r", "jobs", ["x"], {"k": "v"})),
    ("r:a:b", permission("r", "a:b")),
    ("jobs", permission(["jobs"], "")),
    (":jobs", permission([], "jobs")),
    ("r++w", permission(["r", "", "w"], "")),
    ("r+r:jobs/", permission(["r", "r"], "jobs")),
    ("", permission([], "")),
    ("d:caf\u00e9/\u00fc,{\u00e4=\u3000x\u3000}", permission("d", "caf\u00e9", ["\u00fc"], {"\u00e4": "x"})),
]

BODIES = [
    (["r+w+r:jobs/a,{k=v}", "viewer/x"], [body_permission("rw", "jobs", {"k": "v"}), {"type": "sub_role", "sub_role_name": "viewer/x"}]),
    (["r:jobs{k=v}"], [body_permission("r", "jobs")]),
    (["r:jobs,{k=v}"], [body_permission("r", "jobs,", {"k": "v"})]),
    (["r:jobs/x,{k=v}"], [body_permission("r", "jobs", {"k": "v"})]),
    ([":jobs"], [body_permission([""], "jobs")]),
    (["admin/acme", "jobs"], [{"type": "sub_role", "sub_role_name": "admin/acme"}, {"type": "sub_role", "sub_role_name": "jobs"}]),
    ([], []),
    ("ab", [{"type": "sub_role", "sub_role_name": "a"}, {"type": "sub_role", "sub_role_name": "b"}]),
    (("r:x",), [body_permission("r", "x")]),
]

ARGUMENT_BLOCKS = [
    ("jobs/a,{k=v, m = n }", {"k": "v", "m": "n"}),
    ("jobs{k=v}", {}),
    ("jobs,{}", {}),
    ("jobs,{ a = 1 ,b=2}", {"a": "1", "b": "2"}),
    ("jobs,{a=1,a=2,b=3}", {"a": "2", "b": "3"}),
    ("jobs,{=x}", {"": "x"}),
    ("jobs,{a=}1}", {"a": "}1"}),
    ("jobs,{\x1fa\u3000=\u200bb\x1f}", {"a": "\u200bb"}),
]

SUB_ROLES = [
    ("viewer/x,,y", ["viewer", ["x", "", "y"]]),
    ("viewer", ["viewer", []]),
    ("viewer/", ["viewer", []]),
    ("a/b/c", ["a", ["b/c"]]),
]

GRAMMAR_ERRORS = [
    ("jobs,{a=1,}", ValueError, ("Invalid argument format in 'jobs,{a=1,}'. Expected key=value",)),
    ("jobs,{ }", ValueError, ("Invalid argument format in 'jobs,{ }'. Expected key=value",)),
    ("jobs,{a=1=2}", ValueError, ("too many values to unpack (expected 2)",)),
    ("jobs,{a=1", ValueError, ("Invalid permission string 'jobs,{a=1' ", "Missing closing brace")),
    ("jobs,{", ValueError, ("Invalid permission string 'jobs,{' ", "Missing closing brace")),
    ("jobs{a}{b}", ValueError, ("Invalid permission string 'jobs{a}{b}'. Multiple argument blocks found",)),
]


@pytest.mark.parametrize("clause, expected", PERMISSIONS)
def test_parse_permission(impl, clause, expected):
    assert impl[1](clause) == expected


@pytest.mark.parametrize("body, expected", BODIES)
def test_parse_body(impl, body, expected):
    assert impl[2](body) == expected


@pytest.mark.parametrize("text, expected", ARGUMENT_BLOCKS)
def test_parse_permission_args(impl, text, expected):
    got = impl[0](text)
    assert got == expected and list(got) == list(expected)


@pytest.mark.parametrize("clause, expected", SUB_ROLES)
def test_parse_sub_role(impl, clause, expected):
    assert impl[3](clause) == {"type": "role", "sub_role_name": expected[0], "sub_role_args": expected[1]}


@pytest.mark.parametrize("text, exc_type, args", GRAMMAR_ERRORS)
def test_grammar_errors(impl, text, exc_type, args):
    for call in (lambda: impl[0](text), lambda: impl[1]("r:" + text), lambda: impl[2](["r:" + text])):
        with pytest.raises(exc_type) as info:
            call()
        assert info.value.args == args


def test_body_clause_with_two_colons_is_an_unpack_error(impl):
    with pytest.raises(ValueError, match=r"^too many values to unpack \(expected 2\)$"):
        impl[2](["r:a:b"])


def test_unencodable_text_raises_encoding_error(impl):
    for call in (lambda: impl[0]("a\ud800"), lambda: impl[1]("r:\ud800"), lambda: impl[3]("\udfff")):
        with pytest.raises(UnicodeEncodeError):
            call()


@pytest.mark.parametrize(
    "fn, helper",
    [
        ("parse_permission_args", "legacy_parse_permission_args"),
        ("parse_permission", "legacy_parse_permission"),
        ("parse_sub_role", "legacy_parse_sub_role"),
    ],
)
def test_non_str_goes_to_the_pure_helper(monkeypatch, fn, helper):
    seen = []
    monkeypatch.setattr(pure, helper, lambda arg: seen.append(arg) or "from helper")
    arg = b"r:jobs"
    assert getattr(native, fn)(arg) == "from helper"
    assert seen == [arg] and seen[0] is arg


def test_the_pure_helpers_run_their_own_code_on_non_str():
    with pytest.raises(TypeError, match="a bytes-like object is required"):
        native.parse_permission(b"r:jobs")
    with pytest.raises(TypeError, match="argument of type 'int' is not iterable"):
        native.parse_body([5])


def test_parse_body_hands_a_new_list_of_the_items_to_the_helper(monkeypatch):
    seen = []
    monkeypatch.setattr(pure, "legacy_parse_body", lambda items: seen.append(items) or "from helper")
    body = ("r:jobs", 5)
    assert native.parse_body(body) == "from helper"
    assert seen == [["r:jobs", 5]] and type(seen[0]) is list
    assert native.parse_body(clause for clause in [5, "\ud800"]) == "from helper"
    with pytest.raises(UnicodeEncodeError):
        native.parse_body(["\ud800", 5])


def test_parse_body_of_non_iterable_is_the_iteration_error():
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        native.parse_body(5)


def test_keyword_arguments_and_conversion_notes():
    assert native.parse_permission(clause="r:x")["resource_name"] == "x"
    assert native.parse_body(body=[]) == []
    with pytest.raises(TypeError, match=r"^parse_sub_role\(\) got an unexpected keyword argument 'x'$"):
        native.parse_sub_role(x="a")


def outcome(fn, arg):
    try:
        return ("ok", fn(arg))
    except Exception as exc:  # the differential compares whatever either side raises
        return (type(exc), exc.args)


GRAMMAR_TEXT = st.text(
    alphabet=st.sampled_from(list(",{}=:+/* \t\u3000\x1fabrwd\u00e9\u4e2d") + ["\ud800", "\udfff"]),
    max_size=24,
)


@settings(max_examples=400, deadline=None)
@given(GRAMMAR_TEXT)
def test_native_agrees_with_pure_on_generated_texts(text):
    for name in range(4):
        arg = [text, text[::-1]] if name == 2 else text
        assert outcome(IMPLEMENTATIONS["native"][name], arg) == outcome(IMPLEMENTATIONS["pure"][name], arg)


class SizeRefused:
    """A body that iterates fine but refuses to tell its size."""

    def __init__(self, *items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


class LenRefused(SizeRefused):
    def __len__(self):
        raise RuntimeError("__len__ asked")


class HintRefused(SizeRefused):
    def __length_hint__(self):
        raise RuntimeError("__length_hint__ asked")


@pytest.mark.parametrize("body_type", [LenRefused, HintRefused])
def test_parse_body_drains_through_iter_alone(impl, body_type):
    parse_body = impl[2]
    assert parse_body(body_type("r:jobs", "role")) == [
        body_permission(["r"], "jobs"),
        {"type": "sub_role", "sub_role_name": "role"},
    ]
    assert parse_body(body_type()) == []
