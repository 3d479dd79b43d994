"""Each engine error kind becomes its host exception, through the real translation."""

import sys

import pytest

from brevink_auth.exceptions import InsufficientRightsException



@pytest.mark.parametrize(
    "kind, text, texts, exc_type, args",
    [
        ("InsufficientRights", "", [], InsufficientRightsException, ()),
        ("Value", "bad value", [], ValueError, ("bad value",)),
        ("MissingClosingBrace", "jobs,{a=1", [], ValueError, ("Invalid permission string 'jobs,{a=1' ", "Missing closing brace")),
        ("Key", "role", [], KeyError, ("role",)),
        ("Assertion", "", [], AssertionError, ()),
        ("Type", "not a str", [], TypeError, ("not a str",)),
        ("Attribute", "no attr", [], AttributeError, ("no attr",)),
        ("Recursion", "", [], RecursionError, ("maximum recursion depth exceeded",)),
        ("Unpack", "", ["a", "b", "c"], ValueError, ("too many values to unpack (expected 2)",)),
        ("Unpack", "", ["a"], ValueError, ("not enough values to unpack (expected 2, got 1)",)),
        ("ActionsNotAllowed", "jobs", ["deploy", "x"], ValueError, ("Actions ['deploy', 'x'] not allowed for resource 'jobs'",)),
        ("Regex", "bad pattern", [], ValueError, ("bad pattern",)),
        ("LegacyFallback", "", [], RuntimeError, ("brevink_auth: unexpected host error",)),
    ],
)
def test_kind_to_exception(probe, kind, text, texts, exc_type, args):
    with pytest.raises(BaseException) as info:
        probe.engine_error(kind, text, texts)
    assert type(info.value) is exc_type
    assert info.value.args == args


def test_missing_brace_str_shows_both_args(probe):
    with pytest.raises(ValueError) as info:
        probe.engine_error("MissingClosingBrace", "jobs,{a=1")
    assert str(info.value) == "(\"Invalid permission string 'jobs,{a=1' \", 'Missing closing brace')"


def test_yaml_error_has_position_suffix(probe):
    yaml = pytest.importorskip("yaml")
    with pytest.raises(yaml.YAMLError) as info:
        probe.engine_error("Yaml", "found a tab", [], 3, 14)
    assert type(info.value) is yaml.YAMLError
    assert info.value.args == ("found a tab (line 3, column 14)",)


def test_yaml_error_without_yaml_is_value_error(probe, monkeypatch):
    monkeypatch.setitem(sys.modules, "yaml", None)
    with pytest.raises(ValueError) as info:
        probe.engine_error("Yaml", "found a tab", [], 1, 2)
    assert type(info.value) is ValueError
    assert info.value.args == ("found a tab (line 1, column 2)",)


def test_unpack_helper_that_returns_gives_fixed_error(probe, monkeypatch):
    from brevink_auth.entities import _compat

    monkeypatch.setattr(_compat, "unpack_pair", lambda parts: None)
    with pytest.raises(ValueError, match=r"^too many values to unpack \(expected 2\)$"):
        probe.engine_error("Unpack", "", ["a"])


def test_denial_without_exceptions_module_raises_import_error(run_isolated):
    run_isolated(
        """
        import sys
        import _brevink_probe as probe
        sys.modules["brevink_auth.exceptions"] = None
        try:
            probe.engine_error("InsufficientRights")
        except ImportError as exc:
            assert "brevink_auth.exceptions" in str(exc), exc
        else:
            raise AssertionError("no ImportError")
        del sys.modules["brevink_auth.exceptions"]
        from brevink_auth.exceptions import InsufficientRightsException
        try:
            probe.engine_error("InsufficientRights")
        except InsufficientRightsException as exc:
            assert exc.args == ()
        """
    )


def test_invalid_resource_value_goes_to_the_validator(probe, monkeypatch):
    from brevink_auth.entities import _compat

    calls = []

    def validate_resource(name, pairs, values):
        calls.append((name, pairs, values))
        raise LookupError("from the validator")

    monkeypatch.setattr(_compat, "validate_resource", validate_resource)
    with pytest.raises(LookupError, match="from the validator"):
        probe.engine_error("InvalidResourceValue", "jobs", ["env", "*", "org", "acme", "env", "prod"])
    assert calls == [("jobs", (("org", "wildcard"), ("env", "specified")), {"env": "prod", "org": "acme"})]
    assert list(calls[0][2]) == ["env", "org"]

    monkeypatch.setattr(_compat, "validate_resource", lambda *args: {})
    with pytest.raises(ValueError, match=r"^invalid value for resource 'jobs'$"):
        probe.engine_error("InvalidResourceValue", "jobs", [])


def test_invalid_resource_value_raises_pydantics_error(probe):
    pydantic = pytest.importorskip("pydantic")
    with pytest.raises(pydantic.ValidationError) as info:
        probe.engine_error("InvalidResourceValue", "jobs", ["org", "acme", "env", "*"])
    assert "env" in str(info.value)


def test_invalid_permission_goes_to_the_validator(probe, monkeypatch):
    from brevink_auth.entities import _compat

    calls = []
    monkeypatch.setattr(_compat, "validate_permission", lambda values: calls.append(values))
    with pytest.raises(ValueError, match=r"^invalid permission actions$"):
        probe.engine_error("InvalidPermission", "jobs-name", ["r", "x"])
    [values] = calls
    assert list(values) == ["actions", "resource", "resource_name"]
    assert values["actions"] == {"r", "x"} and all(type(action) is str for action in values["actions"])
    resource = values["resource"]
    assert type(resource).__name__ == "jobs" and vars(resource) == {"org": "acme", "env": "prod"}
    assert values["resource_name"] == "jobs-name"


def test_invalid_permission_raises_pydantics_error(probe):
    pydantic = pytest.importorskip("pydantic")
    with pytest.raises(pydantic.ValidationError) as info:
        probe.engine_error("InvalidPermission", "jobs", ["r", "x"])
    assert "actions" in str(info.value)
