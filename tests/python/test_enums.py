"""The enum mirror check runs in a fresh interpreter per scenario chain: a success
is kept for the life of the process."""

SETUP = """
import enum, sys, types
import pytest
import brevink_auth._brevink_auth_core as core

def install(action_values, wildcard_values=("wildcard", "partial_wildcard", "specified")):
    fake = types.ModuleType("brevink_auth.enums")
    fake.Action = enum.Enum("Action", [(f"M{i}", v) for i, v in enumerate(action_values)], type=str)
    fake.Wildcard = enum.Enum("Wildcard", [(f"M{i}", v) for i, v in enumerate(wildcard_values)], type=str)
    sys.modules["brevink_auth.enums"] = fake
    return fake
"""


def test_mismatches_are_reported_then_a_fix_succeeds_and_sticks(run_isolated):
    run_isolated(
        SETUP
        + """
sys.modules["brevink_auth.enums"] = None
with pytest.raises(ImportError, match="import of brevink_auth.enums halted"):
    core.check_enums()

install(["d", "execute", "r", "w", "x"])
with pytest.raises(ImportError) as info:
    core.check_enums()
assert str(info.value) == (
    "brevink_auth.enums.Action does not match the native engine's copy "
    "(members only in Python: ['x'], members only in the native engine: ['deploy']): "
    "add or remove them in src/engine/model/action.h too and rebuild the extension"
), info.value

fake = types.ModuleType("brevink_auth.enums")
class Action(enum.Enum):
    D = 1
    X = "x"
fake.Action = Action
sys.modules["brevink_auth.enums"] = fake
with pytest.raises(ImportError, match=r"^brevink_auth.enums.Action has a member whose value is not a str: 1$"):
    core.check_enums()

install(["d", "deploy", "execute", "r", "w"], ["wildcard", "specified"])
with pytest.raises(ImportError, match=r"^brevink_auth.enums.Wildcard does not match .*\\[\\], members only in the native engine: \\['partial_wildcard'\\]\\)"):
    core.check_enums()

fake = types.ModuleType("brevink_auth.enums")
class Action(str, enum.Enum):
    W = "w"
    R = "r"
    EXECUTE = "execute"
    DEPLOY = "deploy"
    D = "d"
    DELETE = "d"  # an alias adds no value
fake.Action = Action
fake.Wildcard = install(["d"]).Wildcard
sys.modules["brevink_auth.enums"] = fake
assert core.check_enums() is None

install(["d"])  # a later change is not seen
assert core.check_enums() is None
"""
    )


def test_member_lists_follow_engine_order(run_isolated):
    # Conversions read the members in engine order whatever order the enum declares.
    run_isolated(
        SETUP
        + """
fake = install(["w", "r", "execute", "deploy", "d"])
core.check_enums()
names = ["d", "deploy", "execute", "r", "w"]
definition = core.ResourceDefinition(resource_name="jobs", args={}, additional_actions=names)
members = definition.additional_actions
assert [member.value for member in members] == names, members
assert all(type(member) is fake.Action for member in members)
"""
    )
