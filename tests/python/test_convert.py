"""Host value conversions, through the probe module that runs each one."""

import pytest

from brevink_auth.enums import Action, Wildcard

NR = ("not representable",)


def value(v):
    return ("value", v)


def gen():
    yield "a"


@pytest.mark.parametrize(
    "kind, obj, expected",
    [
        ("str", "caf\u00e9", value("caf\u00e9")),
        ("str", b"x", NR),
        ("str_list", ["a", "b"], value(["a", "b"])),
        ("str_list", ("a",), value(["a"])),
        ("str_list", [], value([])),
        ("str_list", "ab", NR),
        ("str_list", {"a"}, NR),
        ("str_list", gen(), NR),
        ("str_list", ["a", 1], NR),
        ("str_map", {"k": "v", "a": "b"}, value({"k": "v", "a": "b"})),
        ("str_map", {1: "v"}, NR),
        ("str_map", {"k": 1}, NR),
        ("actions", ["r", Action.W, "r"], value({Action.R, Action.W})),
        ("actions", frozenset({"d"}), value({Action.D})),
        ("actions", (), value(set())),
        ("actions", ["r", "R"], NR),
        ("actions", {"r": 1}, NR),
        ("additional_actions", ["deploy", "r", "deploy"], value(["deploy", "r", "deploy"])),
        ("additional_actions", {"deploy"}, NR),
        ("action", Action.EXECUTE, 2),
        ("action", "w", 4),
        ("action", "W", 5),
        ("action", "\ud800", 5),
        ("action", 3, 5),
        ("wildcard", Wildcard.SPECIFIED, 2),
        ("wildcard", "partial_wildcard", 1),
        ("wildcard", "WILDCARD", 3),
    ],
)
def test_conversions(probe, kind, obj, expected):
    got = probe.convert(kind, obj)
    assert got == expected
    if kind == "str_map" and got[0] == "value":
        assert list(got[1]) == list(obj)


def test_unencodable_values_are_host_errors(probe):
    with pytest.raises(UnicodeEncodeError):
        probe.convert("str", "\ud800")
    with pytest.raises(UnicodeEncodeError):
        probe.convert("str_list", ["a", "\ud800"])
    # The encoding error wins even though the key is not a str.
    with pytest.raises(UnicodeEncodeError):
        probe.convert("str_map", {1: "\ud800"})


def test_iteration_errors_propagate(probe):
    class Broken(list):
        def __iter__(self):
            raise OSError("broken")

    with pytest.raises(OSError, match="broken"):
        probe.convert("actions", Broken())


class StrLike:
    def partition(self, sep):
        return ("", "", "")


class RaisingAttr:
    @property
    def split(self):
        raise ValueError("no split for you")


@pytest.mark.parametrize(
    "obj, method, what, exc_type, message",
    [
        (b"r", "partition", "role strings", TypeError, "role strings must be str, not 'bytes'"),
        (bytearray(b"r"), "partition", "permission strings", TypeError, "permission strings must be str, not 'bytearray'"),
        (5, "split", "token roles", AttributeError, "'int' object has no attribute 'split'"),
        (
            StrLike(),
            "partition",
            "role strings",
            AttributeError,
            "role strings must be str, not 'StrLike' (str-like objects are not supported)",
        ),
        (RaisingAttr(), "split", "token roles", ValueError, "no split for you"),
    ],
)
def test_require_str(probe, obj, method, what, exc_type, message):
    with pytest.raises(exc_type) as info:
        probe.require(obj, method, what)
    assert type(info.value) is exc_type and str(info.value) == message


def test_mapping_get_reads_exact_dicts_directly_and_others_by_protocol(probe):
    calls = []

    class Tracking(dict):
        def __contains__(self, key):
            calls.append(("contains", key))
            return super().__contains__(key)

        def __getitem__(self, key):
            calls.append(("getitem", key))
            return "override"

        def __missing__(self, key):
            raise AssertionError("never reached")

    assert probe.lookup({"admin": "x"}, "admin") == ("value", "x")
    assert probe.lookup({}, "admin") == ("absent",)
    assert probe.lookup(Tracking(admin="x"), "admin") == ("value", "override")
    assert probe.lookup(Tracking(), "viewer") == ("absent",)
    assert calls == [("contains", "admin"), ("getitem", "admin"), ("contains", "viewer")]


def test_mapping_get_membership_error_propagates(probe):
    class Failing(dict):
        def __contains__(self, key):
            raise LookupError("contains failed")

    with pytest.raises(LookupError, match="contains failed"):
        probe.lookup(Failing(), "admin")


def test_definition_type_error_message(probe):
    with pytest.raises(AttributeError) as info:
        probe.lookup({"it's": {}}, "it's")
    assert str(info.value) == "ROLES values must be RoleDefinition objects, not 'dict' (ROLES[\"it's\"])"
