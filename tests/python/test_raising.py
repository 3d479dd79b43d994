"""How the module hands its exceptions to the interpreter: only real exceptions,
and chained to the exception being handled, as a Python `raise` would."""

import textwrap

import pytest


NOT_AN_EXCEPTION = "exceptions must derive from BaseException"

# Each snippet replaces a host hook with something that is not an exception and
# then makes the module raise through it. Run in a fresh interpreter: the
# denial class is read once per process, and a fault here ends the process.
HOOKS = {
    "YAMLError is a plain class": """
        import yaml
        import brevink_auth._brevink_auth_core as core
        class NotAnError:
            def __init__(self, *args):
                pass
        yaml.YAMLError = NotAnError
        call = lambda: core.yaml_load("a: '\\tb'\\n")
        """,
    "YAMLError makes a non-exception": """
        import yaml
        import _brevink_probe as probe
        class Odd(Exception):
            def __new__(cls, *args):
                return 5
        yaml.YAMLError = Odd
        call = lambda: probe.engine_error("Yaml", "bad", [], 1, 2)
        """,
    "InsufficientRightsException is a plain class": """
        import brevink_auth.exceptions
        import _brevink_probe as probe
        brevink_auth.exceptions.InsufficientRightsException = type("Denied", (), {})
        call = lambda: probe.engine_error("InsufficientRights")
        """,
    "a caught object that is not an exception": """
        import _brevink_probe as probe
        call = lambda: probe.noted(5, "value")
        """,
}

CHECK_RAISED = """
    for _ in range(3):
        try:
            call()
        except TypeError as exc:
            assert str(exc) == "exceptions must derive from BaseException", repr(exc)
            assert exc.__traceback__ is not None
        else:
            raise AssertionError("no TypeError")
    """


@pytest.mark.parametrize("hook", sorted(HOOKS))
def test_a_hook_that_is_not_an_exception_gives_type_error(run_isolated, hook):
    run_isolated(textwrap.dedent(HOOKS[hook]) + textwrap.dedent(CHECK_RAISED))


def test_the_replacement_type_error_keeps_the_notes(probe):
    with pytest.raises(TypeError, match=NOT_AN_EXCEPTION) as info:
        probe.noted(5, "value")
    assert info.value.__notes__ == ["while processing 'value'"]


def raised_while_handling(call):
    """Calls `call` inside an `except` block; returns (handled, raised)."""
    try:
        raise KeyError("handled")
    except KeyError as handled:
        with pytest.raises(BaseException) as info:
            call()
        return handled, info.value


@pytest.mark.parametrize(
    "kind, texts",
    [
        ("InsufficientRights", []),
        ("Value", []),
        ("MissingClosingBrace", []),
        ("Assertion", []),
        ("Recursion", []),
        ("Unpack", ["a", "b", "c"]),
        ("ActionsNotAllowed", ["x"]),
        ("Yaml", []),
        ("Regex", []),
        ("LegacyFallback", []),
    ],
)
def test_translated_exceptions_carry_the_handled_one(probe, kind, texts):
    handled, raised = raised_while_handling(lambda: probe.engine_error(kind, "jobs", texts, 1, 1))
    assert raised.__context__ is handled


@pytest.mark.parametrize(
    "call",
    [
        lambda core: core.parse_permission("r:jobs,{a"),
        lambda core: core.parse_body(["r:jobs,{a=1=2}"]),
        lambda core: core.check_wildcard("no such rule", "x"),
        lambda core: core.parse_body(5),
        lambda core: core.yaml_load(b"a"),
    ],
    ids=["translated", "from the helper", "made by the binding", "from the interpreter", "argument"],
)
def test_module_functions_chain_every_error(core, call):
    handled, raised = raised_while_handling(lambda: call(core))
    assert raised.__context__ is handled
    assert not raised.__suppress_context__


def jobs_resource(core):
    from brevink_auth.enums import Wildcard

    return core.make_resource("jobs", {"org": Wildcard("wildcard")}, shared=False)(org="acme")


def empty_role(core):
    return core.Role(name="r", args={}, arg_list=[], permissions=[], sub_roles=[])


@pytest.mark.parametrize(
    "call, exc_type",
    [
        (lambda core: core.make_resource("jobs", {"org": "bogus"}), KeyError),
        (lambda core: core.make_resource("jobs", {1: "wildcard"}), TypeError),
        (lambda core: jobs_resource(core).nope, AttributeError),
        (lambda core: setattr(jobs_resource(core), "org", "other"), AttributeError),
        (lambda core: empty_role(core) in jobs_resource(core), KeyError),
        (lambda core: core._rebuild_resource("jobs", [("org", "bogus")], ["a"]), ValueError),
        (lambda core: core._rebuild(5, {}), TypeError),
        (lambda core: core.check_wildcard(x=1), TypeError),
    ],
    ids=[
        "unknown rule",
        "field name not a str",
        "unknown attribute",
        "immutable resource",
        "untitled containment",
        "pickled rule",
        "argument conversion",
        "keyword binding",
    ],
)
def test_errors_the_binding_raises_itself_chain(core, call, exc_type):
    handled, raised = raised_while_handling(lambda: call(core))
    assert type(raised) is exc_type
    assert raised.__context__ is handled


def test_a_caught_exception_keeps_its_own_context(probe, monkeypatch):
    from brevink_auth.entities import _compat

    def unpack_pair(parts):
        try:
            raise LookupError("inside the helper")
        except LookupError:
            raise ValueError("from the helper")

    monkeypatch.setattr(_compat, "unpack_pair", unpack_pair)
    handled, raised = raised_while_handling(lambda: probe.engine_error("Unpack", "", ["a"]))
    assert str(raised) == "from the helper"
    assert type(raised.__context__) is LookupError
    assert raised.__context__.__context__ is handled


def test_raising_the_handled_exception_itself_makes_no_cycle(probe):
    try:
        raise KeyError("handled")
    except KeyError as exc:
        handled = exc
        with pytest.raises(KeyError) as info:
            probe.noted(handled, "value")
    assert info.value is handled and handled.__context__ is None


def test_outside_an_except_block_there_is_no_context(core):
    with pytest.raises(ValueError) as info:
        core.parse_permission("r:jobs,{a")
    assert info.value.__context__ is None
