"""Role-definition resolution in plain Python: `parse_role` hands over every
value its engine cannot represent (a non-str signature, a role table that is
not a mapping of str to records, ...), so that it resolves, or fails, as the
same call on representable values would in pure Python.
"""

from brevink_auth.entities._depth import max_depth, recursion_error
from brevink_auth.entities._legacy_parse import legacy_parse_body


def _role_name(signature):
    return signature.split("/", 1)[0] if isinstance(signature, str) else signature


class _RoleFrame:
    """One role under way: its clauses still to handle and what the others made."""

    __slots__ = ("key", "role_args", "clauses", "permissions", "sub_roles", "depth")

    def __init__(self, key, role_args, clauses):
        self.key = key
        self.role_args = role_args
        self.clauses = iter(clauses)
        self.permissions = []
        self.sub_roles = []
        self.depth = 1


def _enter_role(key, role_yaml, stack, limit):
    if len(stack) >= limit or any(frame.key == key for frame in stack):
        raise recursion_error()
    role_def = role_yaml.get(key)
    if role_def is None:
        raise KeyError(f"Role {key} not found in role definitions")
    role_args = role_def["role_args"]
    body = list(role_def["role_body"])
    stack.append(_RoleFrame(key, role_args, legacy_parse_body(body)))


def _sub_role_key(role_yaml, clause):
    # A key that is not a str names no role.
    name = _role_name(clause)
    for key in role_yaml.keys():
        if isinstance(key, str) and _role_name(key) == name:
            return key
    raise KeyError(f"Sub-role {clause} not found in role definitions")


def legacy_parse_role(role_signature, role_yaml, resources):
    """The pure form of `parse_role`.

    The role stored under the whole `role_signature`; each sub-role clause names
    the first key of `role_yaml` with its role name, and each key is resolved once,
    so a sub-role reached twice is one definition. Iterative, under the same depth
    limit as the engine.
    """
    from brevink_auth._brevink_auth_core import PermissionDefinition, RoleDefinition

    limit = max_depth()
    finished = {}
    stack = []
    _enter_role(role_signature, role_yaml, stack, limit)
    while True:
        frame = stack[-1]
        clause = next(frame.clauses, None)
        if clause is None:
            definition = RoleDefinition(
                name=_role_name(frame.key),
                permission_definitions=frame.permissions,
                args=frame.role_args,
                sub_role_definitions=frame.sub_roles,
            )
            finished[frame.key] = (definition, frame.depth)
            stack.pop()
            if not stack:
                return definition
            stack[-1].sub_roles.append(definition)
            stack[-1].depth = max(stack[-1].depth, frame.depth + 1)
        elif clause["type"] == "permission":
            resource = resources[clause["resource_name"]]
            resource.assert_actions_allowed(clause["actions"])
            permission = PermissionDefinition(resource_definition=resource)
            frame.permissions.append((clause["actions"], permission, clause["args"]))
        else:
            key = _sub_role_key(role_yaml, clause["sub_role_name"])
            if key not in finished:
                _enter_role(key, role_yaml, stack, limit)
                continue
            definition, depth = finished[key]
            if len(stack) + depth > limit:
                raise recursion_error()
            frame.sub_roles.append(definition)
            frame.depth = max(frame.depth, depth + 1)
