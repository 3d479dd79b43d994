"""The module's token-side functions where only the module decides: what is
read from the caller's objects and when, the errors for non-str inputs, and
the caches behind the checks."""

from collections import UserDict

import pytest

from brevink_auth import _brevink_auth_core as core
from brevink_auth.exceptions import InsufficientRightsException
from definition_data import make_definitions, native_classes, resource_data, role_data

JOBS = resource_data("jobs", {"org": "wildcard"})
VIEWER = role_data("viewer", ["org"], [(["r"], "jobs", {})])
EDITOR = role_data("editor", ["org"], [(["w"], "jobs", {})], [VIEWER])


@pytest.fixture
def defs():
    return make_definitions({"resources": [JOBS], "roles": [VIEWER, EDITOR]}, native_classes(core))


@pytest.fixture(autouse=True)
def fresh_caches():
    core.cache_clear()


class StrLike:
    def partition(self, sep):
        return ("", "", "")

    split = partition


class Exploding:
    @property
    def partition(self):
        raise ValueError("no partition here")

    split = partition


def call(function, defs, value):
    roles, resources = defs
    if function == "build_role":
        return core.build_role(roles, value)
    if function == "build_permission":
        return core.build_permission(resources, value)
    if function == "assert_every":
        return core.assert_every(roles, resources, [], [value])
    return core.auth_roles(roles, [value])


@pytest.mark.parametrize(
    "function, what, method",
    [
        ("build_role", "role strings", "partition"),
        ("build_permission", "permission strings", "partition"),
        ("assert_every", "permission strings", "partition"),
        ("auth_roles", "token roles", "split"),
    ],
)
def test_non_str_inputs_raise_what_the_str_method_call_would(defs, function, what, method):
    for value in (b"viewer", bytearray(b"viewer")):
        with pytest.raises(TypeError) as raised:
            call(function, defs, value)
        assert str(raised.value) == f"{what} must be str, not '{type(value).__name__}'"
    with pytest.raises(AttributeError) as raised:
        call(function, defs, 5)
    assert str(raised.value) == f"'int' object has no attribute '{method}'"
    with pytest.raises(AttributeError) as raised:
        call(function, defs, StrLike())
    assert str(raised.value) == f"{what} must be str, not 'StrLike' (str-like objects are not supported)"
    with pytest.raises(ValueError, match="no partition here"):
        call(function, defs, Exploding())


@pytest.mark.parametrize("function", ["build_role", "build_permission"])
def test_an_unencodable_signature_or_permission_is_an_encoding_error(defs, function):
    with pytest.raises(UnicodeEncodeError):
        call(function, defs, "viewer/\udc80" if function == "build_role" else "r:jobs/\udc80")


def test_nothing_is_read_without_a_permission(defs):
    roles, resources = defs
    assert core.assert_every(roles, resources, object(), []) is None
    assert core.assert_every(roles, resources, object(), iter(())) is None
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        core.assert_every(roles, resources, ["viewer/acme"], 5)


def test_a_failing_permission_iteration_raises_after_the_checks_before_it(defs):
    roles, resources = defs

    def permissions():
        yield "r:jobs/acme"
        raise LookupError("permissions ran out")

    with pytest.raises(LookupError, match="permissions ran out"):
        core.assert_every(roles, resources, ["viewer/acme"], permissions())
    with pytest.raises(InsufficientRightsException):
        core.assert_every(roles, resources, ["viewer/beta"], permissions())


class NoLength:
    """A claim whose length cannot be asked: read through iter() alone."""

    def __iter__(self):
        return iter(["viewer/acme"])

    def __len__(self):
        raise RuntimeError("no length")


def test_the_claim_is_read_through_iteration_alone(defs):
    roles, resources = defs
    assert core.assert_every(roles, resources, NoLength(), ["r:jobs/acme"]) is None
    assert [role.name for role in core.auth_roles(roles, NoLength())] == ["viewer"]


class Recording(dict):
    """A dict subclass: read by membership, then item access; never __missing__."""

    def __init__(self, *args):
        super().__init__(*args)
        self.calls = []

    def __contains__(self, key):
        self.calls.append(("in", key))
        return super().__contains__(key)

    def __getitem__(self, key):
        self.calls.append(("get", key))
        return super().__getitem__(key)

    def __missing__(self, key):
        raise AssertionError("never reached")

    def get(self, key, default=None):
        raise AssertionError("never called")

    def keys(self):
        raise AssertionError("never called")


def test_mappings_other_than_exact_dicts_are_read_by_membership_then_item(defs):
    roles, resources = defs
    roles, resources = Recording(roles), Recording(resources)
    assert core.assert_every(roles, resources, ["ghost/x", "viewer/acme"], ["r:jobs/acme"]) is None
    assert resources.calls == [("in", "jobs"), ("get", "jobs")]
    assert roles.calls == [("in", "ghost"), ("in", "viewer"), ("get", "viewer")]
    with pytest.raises(InsufficientRightsException):
        core.build_permission(resources, "r:ghost/acme")
    assert core.build_role(UserDict(defs[0]), "viewer/acme").name == "viewer"


def test_every_name_finds_its_own_definition_among_many(defs):
    # More names than the look-ups keep strs for, so names share and retake
    # slots; non-ASCII and long names take the other paths.
    names = [f"r{i}" for i in range(3000)] + ["rôle", "ロール", "r" * 65, "r" * 64]
    roles = make_definitions({"resources": [JOBS], "roles": [role_data(name, ["org"]) for name in names]},
                             native_classes(core))[0]
    for _ in range(2):
        for name in names:
            assert core.build_role(roles, f"{name}/acme").name == name
    with pytest.raises(KeyError):
        core.build_role(roles, "r3000")


class Broken(dict):
    def __contains__(self, key):
        raise OSError("mapping unavailable")


@pytest.mark.parametrize("function", ["build_role", "build_permission", "assert_every", "auth_roles"])
def test_a_failing_mapping_raises_its_own_exception(defs, function):
    roles, resources = defs
    with pytest.raises(OSError, match="mapping unavailable"):
        if function == "build_role":
            core.build_role(Broken(roles), "viewer/acme")
        elif function == "build_permission":
            core.build_permission(Broken(resources), "r:jobs/acme")
        elif function == "assert_every":
            core.assert_every(Broken(roles), resources, ["viewer/acme"], ["r:jobs/acme"])
        else:
            core.auth_roles(Broken(roles), ["viewer/acme"])


def test_values_of_the_wrong_class_name_their_table_twice(defs):
    roles, resources = defs
    with pytest.raises(AttributeError) as wrong:
        core.build_role({"vi'ewer": resources["jobs"]}, "vi'ewer/acme")
    assert str(wrong.value) == (
        "ROLES values must be RoleDefinition objects, not 'ResourceDefinition' (ROLES[\"vi'ewer\"])"
    )
    with pytest.raises(AttributeError) as wrong:
        core.assert_every(roles, {"jobs": None}, ["viewer/acme"], ["r:jobs/acme"])
    assert str(wrong.value) == "RESOURCES values must be ResourceDefinition objects, not 'NoneType' (RESOURCES['jobs'])"


class OddEntry(str):
    """An entry the engine cannot read, whose role name the host computes."""

    def split(self, sep):
        return [self.name]


def odd(name, fail=None):
    entry = OddEntry(name + "/\udc80")
    entry.name = name
    if fail:
        def split(sep):
            raise fail
        entry.split = split
    return entry


def test_unencodable_claim_entries(defs):
    roles, resources = defs
    assert core.auth_roles(roles, [odd("ghost"), "viewer/acme"])[0].name == "viewer"
    assert core.assert_every(roles, resources, [odd("ghost"), "viewer/acme"], ["r:jobs/acme"]) is None
    with pytest.raises(UnicodeEncodeError):
        core.auth_roles(roles, ["viewer/acme", odd("viewer")])
    with pytest.raises(InsufficientRightsException) as denied:
        core.assert_every(roles, resources, [odd("viewer"), "viewer/acme"], ["r:jobs/acme"])
    assert denied.value.args == ()
    # Entries after the granting role are not read.
    assert core.assert_every(roles, resources, ["viewer/acme", odd("viewer")], ["r:jobs/acme"]) is None
    with pytest.raises(KeyError, match="split failed"):
        core.assert_every(roles, resources, [odd("viewer", KeyError("split failed"))], ["r:jobs/acme"])


def test_an_unencodable_permission_is_a_denial_not_an_error(defs):
    roles, resources = defs
    with pytest.raises(InsufficientRightsException) as denied:
        core.assert_every(roles, resources, ["editor/*"], ["r:jobs/acme", "r:jobs/\udc80"])
    assert denied.value.args == ()


@pytest.mark.parametrize("permission", ["r", "", ":", "r:", "x/y", "r:/"])
def test_texts_without_a_resource_name_are_denied_every_time(permission):
    # The first check fills the key-str table's slot for the empty name; the
    # later ones compare against it (a null view there was undefined behaviour).
    for _ in range(3):
        with pytest.raises(InsufficientRightsException):
            core.assert_every({}, {}, ["x"], [permission])


def test_checks_again_are_cache_hits(defs):
    roles, resources = defs
    claim, permissions = ["ghost", "viewer/beta", "editor/acme"], ["r:jobs/acme", "w:jobs/acme"]
    core.assert_every(roles, resources, claim, permissions)
    cold = core.cache_info()
    assert cold["permissions"]["misses"] == 2 and cold["roles"]["misses"] == 2
    for _ in range(5):
        core.assert_every(roles, resources, claim, permissions)
    warm = core.cache_info()
    assert warm["permissions"]["misses"] == cold["permissions"]["misses"]
    assert warm["roles"]["misses"] == cold["roles"]["misses"]
    assert warm["permissions"]["hits"] == 10 and warm["roles"]["hits"] == cold["roles"]["hits"] + 20
    assert core.build_role(roles, "editor/acme") == core.auth_roles(roles, ["editor/acme"])[0]


def test_arguments_by_keyword(defs):
    roles, resources = defs
    assert core.assert_every(
        permissions=["r:jobs/acme"], token_roles_claim=["viewer/acme"], resources=resources, roles=roles
    ) is None
    assert core.build_permission(permission="r:jobs/acme", resources=resources).resource_name == "jobs"
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'permissions'"):
        core.assert_every(roles, resources, [])
