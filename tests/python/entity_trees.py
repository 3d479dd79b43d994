"""Role and role-definition trees for the entity-class tests, made through
the public constructors."""

import sys
from contextlib import contextmanager

import pytest

RULES = {"org": "wildcard", "env": "specified"}

# Python 3.12's pickler nests within the interpreter's C recursion limit, which
# sys.setrecursionlimit does not raise: about 200 tree levels pickle there.
deep_pickling = pytest.mark.skipif(
    sys.version_info[:2] == (3, 12),
    reason="Python 3.12 pickles no tree deeper than its fixed C recursion limit allows",
)


def jobs_definition(core, **extra):
    return core.ResourceDefinition(resource_name="jobs", args=dict(RULES), **extra)


def definition_chain(core, levels, root_name="level"):
    """A chain of role definitions, each the only sub-role definition of the next."""
    chain = core.RoleDefinition(name="level", permission_definitions=[], args=[], sub_role_definitions=[])
    for i in range(1, levels):
        name = root_name if i == levels - 1 else "level"
        chain = core.RoleDefinition(name=name, permission_definitions=[], args=[], sub_role_definitions=[chain])
    return chain


def role_chain(core, levels, root_name="level", permissions=()):
    chain = core.Role(name="level", args={}, arg_list=[], permissions=list(permissions), sub_roles=[])
    for i in range(1, levels):
        name = root_name if i == levels - 1 else "level"
        chain = core.Role(name=name, args={}, arg_list=[], permissions=[], sub_roles=[chain])
    return chain


@contextmanager
def recursion_limit(limit):
    """The host pickler takes a few frames per tree level."""
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(max(old, limit))
    try:
        yield
    finally:
        sys.setrecursionlimit(old)


def record_calls(monkeypatch, name):
    """Records the arguments of a `_compat` helper, which still runs."""
    from brevink_auth.entities import _compat

    calls = []
    original = getattr(_compat, name)

    def record(*args):
        calls.append(args[0] if len(args) == 1 else args)
        return original(*args)

    monkeypatch.setattr(_compat, name, record)
    return calls
