"""The type stubs (_brevink_auth_core.pyi) against the module they describe:
every exported name has a stub, function parameters match the module's text
signatures, the constructors and build() methods take the keywords their
docstrings name, every parameter the stubs let be None takes None, and a type
checker accepts the calls that work and refuses those that fail. A stub that
drifts from the module misleads every editor and type checker silently, so
the comparison is exact."""

import ast
import inspect
import os
import pathlib
import re
import shutil
import subprocess

import pytest

import brevink_auth
from pydantic_support import needs_pydantic

STUBS = pathlib.Path(brevink_auth.__file__).with_name("_brevink_auth_core.pyi")
CLASS_NAMES = ["Resource", "Permission", "Role", "ResourceDefinition", "PermissionDefinition", "RoleDefinition"]
# Members the interpreter supplies to every class; the stubs name only those a
# class defines itself.
INHERITED = set(vars(object)) | {"__module__", "__doc__", "__slots__", "__weakref__"}
# Methods whose text signature is (*args, **kwargs) though they take named
# keywords only: their stubs are checked against the docstring's call form.
KEYWORD_METHODS = {"build"}
# A call form in backticks at the start of a docstring line: `Name(a=..., *, b, **kwargs)`.
CALL_FORM = re.compile(r"`(\w+)\(([^`]*)\)`")


@pytest.fixture(scope="module")
def stubs():
    return ast.parse(STUBS.read_text(encoding="utf-8"), filename=str(STUBS))


def top_level(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names[node.target.id] = node
    return names


def class_members(class_node, tree):
    """The members a class's stub declares, its stub bases' included."""
    stubbed = top_level(tree)
    members = {}
    for base in class_node.bases:
        if isinstance(base, ast.Name) and isinstance(stubbed.get(base.id), ast.ClassDef):
            members.update(class_members(stubbed[base.id], tree))
    for node in class_node.body:
        if isinstance(node, ast.FunctionDef):
            members[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            members[node.target.id] = node
    return members


def stub_parameters(function_node, drop_first=False):
    """(name, kind, has default) of each parameter, in the kinds inspect uses."""
    arguments = function_node.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [False] * (len(positional) - len(arguments.defaults)) + [True] * len(arguments.defaults)
    params = []
    for index, arg in enumerate(positional):
        kind = "POSITIONAL_ONLY" if index < len(arguments.posonlyargs) else "POSITIONAL_OR_KEYWORD"
        params.append((arg.arg, kind, defaults[index]))
    if arguments.vararg:
        params.append((arguments.vararg.arg, "VAR_POSITIONAL", False))
    for arg, default in zip(arguments.kwonlyargs, arguments.kw_defaults):
        params.append((arg.arg, "KEYWORD_ONLY", default is not None))
    if arguments.kwarg:
        params.append((arguments.kwarg.arg, "VAR_KEYWORD", False))
    return params[1:] if drop_first else params


def runtime_parameters(callable_object, drop_first=False):
    params = [(p.name, p.kind.name, p.default is not p.empty) for p in inspect.signature(callable_object).parameters.values()]
    return params[1:] if drop_first else params


def documented_call(docstring, name):
    """The parameters of the first `name(...)` call form in a docstring, each
    a keyword (with or without a default) after an optional bare `*`."""
    for found, text in CALL_FORM.findall(docstring or ""):
        if found != name:
            continue
        params = []
        for part in filter(None, (p.strip() for p in text.split(","))):
            if part == "*":
                continue
            if part.startswith("**"):
                params.append((part[2:], "VAR_KEYWORD", False))
            else:
                key, _, value = part.partition("=")
                params.append((key, "KEYWORD_ONLY", bool(value) and value != "..."))
        return params
    raise AssertionError(f"no `{name}(...)` in the docstring {docstring!r}")


def test_every_exported_name_has_a_stub(core, stubs):
    stubbed = top_level(stubs)
    assert [name for name in core.__all__ if name not in stubbed] == []
    # And no stub promises a public name the module does not export.
    public = [name for name in stubbed if not name.startswith("_") or name in ("_rebuild", "_rebuild_resource")]
    assert [name for name in public if name not in core.__all__ and name != "__all__"] == []


def test_function_parameters_match_the_text_signatures(core, stubs):
    stubbed = top_level(stubs)
    functions = [name for name in core.__all__ if inspect.isbuiltin(getattr(core, name))]
    assert functions
    mismatched = {
        name: (stub_parameters(stubbed[name]), runtime_parameters(getattr(core, name)))
        for name in functions
        if stub_parameters(stubbed[name]) != runtime_parameters(getattr(core, name))
    }
    assert mismatched == {}


def test_constants_are_annotated_stubs(core, stubs):
    stubbed = top_level(stubs)
    constants = [name for name in core.__all__ if not callable(getattr(core, name))]
    assert constants
    assert [name for name in constants if not isinstance(stubbed[name], ast.AnnAssign)] == []


@pytest.mark.parametrize("class_name", CLASS_NAMES)
def test_class_members_have_stubs(core, stubs, class_name):
    cls = getattr(core, class_name)
    stubbed = class_members(top_level(stubs)[class_name], stubs)
    defined = [name for name in vars(cls) if name not in INHERITED or vars(cls)[name] is None]
    assert [name for name in defined if name not in stubbed] == []
    # An unhashable class says so in its stub, a hashable one stubs __hash__ as a method.
    if cls.__hash__ is None:
        assert isinstance(stubbed["__hash__"], ast.AnnAssign)
    else:
        assert isinstance(stubbed["__hash__"], ast.FunctionDef)


@pytest.mark.parametrize("class_name", CLASS_NAMES)
def test_method_parameters_match_the_text_signatures(core, stubs, class_name):
    cls = getattr(core, class_name)
    stubbed = class_members(top_level(stubs)[class_name], stubs)
    mismatched = {}
    for name, member in vars(cls).items():
        signature = getattr(member, "__text_signature__", None)
        if signature is None or name not in stubbed or name in KEYWORD_METHODS:
            continue
        stub = stub_parameters(stubbed[name], drop_first=True)
        # A method read from the class keeps its self; a class method comes bound.
        runtime = runtime_parameters(getattr(cls, name))
        if runtime and runtime[0][0] == "self":
            runtime = runtime[1:]
        if stub != runtime:
            mismatched[name] = (stub, runtime)
    assert mismatched == {}


@pytest.mark.parametrize("class_name", [name for name in CLASS_NAMES if name != "Resource"])
def test_constructor_keywords_match_the_class_docstring(core, stubs, class_name):
    cls = getattr(core, class_name)
    init = class_members(top_level(stubs)[class_name], stubs)["__init__"]
    assert stub_parameters(init, drop_first=True) == documented_call(cls.__doc__, class_name)


@pytest.mark.parametrize("class_name", ["PermissionDefinition", "RoleDefinition"])
def test_build_keywords_match_the_docstring(core, stubs, class_name):
    build = class_members(top_level(stubs)[class_name], stubs)["build"]
    assert stub_parameters(build, drop_first=True) == documented_call(getattr(core, class_name).build.__doc__, "build")


def stub_aliases(tree):
    """The module-level aliases of the stubs (`_Roles = Mapping[...]`), by name."""
    return {
        node.targets[0].id: node.value
        for node in tree.body
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name)
    }


def allows_none(annotation, aliases):
    """Whether None is one of the annotation's own alternatives (`X | None`,
    through aliases); a None inside a subscript (`Mapping[str, str | None]`)
    is about the items, not the parameter."""
    if isinstance(annotation, ast.Constant):
        return annotation.value is None
    if isinstance(annotation, ast.BinOp) and isinstance(annotation.op, ast.BitOr):
        return allows_none(annotation.left, aliases) or allows_none(annotation.right, aliases)
    if isinstance(annotation, ast.Name) and annotation.id in aliases:
        return allows_none(aliases[annotation.id], aliases)
    return isinstance(annotation, ast.Subscript) and getattr(annotation.value, "id", None) == "Optional"


def parameters_allowing_none(tree):
    """`function.parameter` or `Class.method.parameter` for every parameter whose stub lets it be None."""
    aliases = stub_aliases(tree)
    functions = [("", node) for node in tree.body if isinstance(node, ast.FunctionDef)]
    functions += [
        (f"{cls.name}.", node)
        for cls in tree.body if isinstance(cls, ast.ClassDef)
        for node in cls.body if isinstance(node, ast.FunctionDef)
    ]
    found = set()
    for prefix, function in functions:
        arguments = function.args
        for arg in arguments.posonlyargs + arguments.args + arguments.kwonlyargs:
            if arg.annotation is not None and allows_none(arg.annotation, aliases):
                found.add(f"{prefix}{function.name}.{arg.arg}")
    return found


def working_calls(core):
    """Keyword arguments of a call that works, for each function with a
    parameter the stubs let be None."""
    resources = core.load_resources("jobs: {org: wildcard}")
    roles = core.load_roles("viewer/org: ['r:jobs/org']", resources)
    filtering = {"filters": {"org": "acme"}, "target_roles": ["viewer"], "scope_dims": ["org"]}
    return {
        "filter_roles": {"roles": roles, "token_roles_claim": ["viewer/acme"], **filtering},
        "filter_one_role": {"role_def": roles["viewer"], "role_args": {"org": "acme"}, **filtering},
        "load_resources": {"text": "jobs: {org: wildcard}", "name": "resources.yaml"},
        "load_roles": {"text": "viewer/org: ['r:jobs/org']", "resources": resources, "name": "roles.yaml"},
    }


def test_every_parameter_the_stubs_let_be_none_takes_none(core, stubs):
    """A stub that allows None where the module fails on it lets a type
    checker pass a call that raises (None filters once reached the pure
    twin, which called None.get)."""
    calls = working_calls(core)
    allowed = parameters_allowing_none(stubs)
    assert {name.rpartition(".")[0] for name in allowed} == set(calls)
    for name in sorted(allowed):
        function, _, parameter = name.rpartition(".")
        getattr(core, function)(**dict(calls[function], **{parameter: None}))


def test_allows_none_reads_only_the_parameters_own_alternatives():
    tree = ast.parse(
        "_Maybe = list[str] | None\n_Items = dict[str, str | None]\n"
        "def f(a: _Maybe, b: _Items, c: Optional[int], d: int | None = None, *, e: str, f: None) -> None: ...\n"
    )
    assert parameters_allowing_none(tree) == {"f.a", "f.c", "f.d", "f.f"}


# Calls a type checker must accept, and those it must refuse (marked), through the stubs.
TYPED_USE = '''
from brevink_auth import _brevink_auth_core as core

resources = core.load_resources("jobs: {org: wildcard}", name="resources.yaml")
roles = core.load_roles("viewer/org: ['r:jobs/org']", resources)
core.assert_every(roles, resources, ["viewer/acme"], ["r:jobs/acme"])
permission = core.build_permission(resources, "r:jobs/acme")
granted: bool = permission in core.build_role(roles, "viewer/acme")
definition = core.PermissionDefinition(resource_definition=resources["jobs"])
built: core.Permission = definition.build(actions=["r"], org="x")
names: list[str] = [role.name for role in core.auth_roles(roles, ["viewer/acme"])]
core.load_roles(1, resources)  # refused
core.filter_roles(roles, ["viewer/acme"], {"org": "acme", "env": None}, None, ["org"])
core.filter_one_role(roles["viewer"], {"org": "acme"}, {"org": "acme"}, {"viewer": 1}, ("org",))
core.filter_one_role(roles["viewer"], {"org": "acme"}, None, None, ["org"])  # refused
core.filter_roles(roles, ["viewer/acme"], {"org": "acme"}, (name for name in ["viewer"]), ["org"])  # refused
dumped: dict[str, object] = permission.model_dump(exclude={"actions"})
permission.model_dump({"actions"})  # refused
core.Permission(actions=("r",), resource={"org": "acme"}, resource_name="jobs")
core.PermissionDefinition(resource_definition={"resource_name": "jobs", "args": {"org": "wildcard"}})
core.RoleDefinition(name="x", permission_definitions=[(["r"], definition, {})], args=("org",), sub_role_definitions=[])
copy: core.Role = core._rebuild(core.Role, dict(core.build_role(roles, "viewer/acme")))
core._rebuild_resource("jobs", [("org", "wildcard")], ["acme"])
core._rebuild_resource("jobs", "org", ["acme"])  # refused
'''
REFUSED = "  # refused"


@pytest.mark.skipif(shutil.which("mypy") is None, reason="mypy is not installed")
def test_a_type_checker_reads_the_stubs(tmp_path):
    """The stubs themselves type-check, and calls are checked against them:
    exactly the marked lines are refused."""
    (tmp_path / "use.py").write_text(TYPED_USE, encoding="utf-8")
    result = subprocess.run(
        ["mypy", "--strict", "--no-incremental", "--python-version", "3.11", "--cache-dir", str(tmp_path / "cache"),
         str(STUBS), str(tmp_path / "use.py")],
        capture_output=True, text=True, cwd=tmp_path, env={**os.environ, "MYPYPATH": str(STUBS.parent.parent)},
        timeout=300,
    )
    refused = {number for number, line in enumerate(TYPED_USE.splitlines(), 1) if line.endswith(REFUSED)}
    errors = re.findall(r"use\.py:(\d+): error:", result.stdout)
    assert {int(number) for number in errors} == refused, result.stdout
    assert [line for line in result.stdout.splitlines() if ": error:" in line and "use.py" not in line] == []


@needs_pydantic
def test_the_accepted_typed_calls_run(core):
    """The calls the type checker accepts work at run time (dumps with
    arguments and constructors given dicts go through pydantic)."""
    accepted = "\n".join(line for line in TYPED_USE.splitlines() if not line.endswith(REFUSED))
    exec(compile(accepted, "use.py", "exec"), {})
