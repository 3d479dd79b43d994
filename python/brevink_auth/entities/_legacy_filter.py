"""Role filtering in plain Python: `filter_roles` and `filter_one_role` hand
over every call whose filters, target roles, starting arguments or definition
their engine cannot represent, with the caller's arguments unchanged.

Definitions are read through their attributes only (`name`, `args`,
`sub_role_definitions`, `build`), so any object that has them will do; a
claim entry or a role table value the module would refuse fails here with
the module's error.
"""

import re

from brevink_auth.entities._depth import max_depth, recursion_error
from brevink_auth.entities._legacy_parse import utf8_checked


def _filter_tree(role_def, start_args, filters, target_roles, scope_dims):
    limit = max_depth()
    records = []
    stack = [(dict(start_args), role_def, 1)]
    while stack:
        args, definition, depth = stack.pop()
        if depth > limit:
            raise recursion_error()
        scoped = [name for name in dict.fromkeys(definition.args) if name in scope_dims]
        tested = definition.name in target_roles if target_roles is not None else bool(scoped)
        if not tested:
            for sub_role in reversed(definition.sub_role_definitions):
                sub_args = dict(args)
                for name in sub_role.args:
                    sub_args.setdefault(name, "*")
                stack.append((sub_args, sub_role, depth + 1))
            continue
        candidate = dict(args)
        for name in scoped:
            filter_value = filters.get(name)
            if filter_value is None:
                continue
            if not re.fullmatch(args.get(name, "").replace("*", ".*"), filter_value):
                break
            candidate[name] = filter_value
        else:
            records.append((definition, candidate))
    return records


def legacy_filter_one_role(role_def, role_args, filters, target_roles, scope_dims):
    """`filter_one_role` for arguments the engine cannot represent: the
    (definition, arguments) of every tested role of the tree that matches."""
    return _filter_tree(role_def, role_args, filters, target_roles, list(scope_dims))


# What the walk reads of a definition: a value without them is refused as a
# role table's value of the wrong class.
_DEFINITION_ATTRIBUTES = ("name", "args", "sub_role_definitions", "build")


def _type_name(value):
    name = getattr(type(value), "__name__", None)
    return name if isinstance(name, str) else "object"


def _not_a_str(entry):
    """The error of a claim entry that is not a str, as the module's claim
    reading raises it."""
    type_name = _type_name(entry)
    if isinstance(entry, (bytes, bytearray)):
        return TypeError(f"token roles must be str, not '{type_name}'")
    try:
        getattr(entry, "split")
    except AttributeError:
        return AttributeError(f"'{type_name}' object has no attribute 'split'")
    return AttributeError(f"token roles must be str, not '{type_name}' (str-like objects are not supported)")


def _role_definition(roles, name):
    from brevink_auth._brevink_auth_core import RoleDefinition

    definition = roles[name]
    if not isinstance(definition, RoleDefinition) and not all(
        hasattr(definition, attribute) for attribute in _DEFINITION_ATTRIBUTES
    ):
        raise AttributeError(
            f"ROLES values must be RoleDefinition objects, not '{_type_name(definition)}' (ROLES[{name!r}])"
        )
    return definition


def _claim_starts(roles, token_roles_claim):
    starts = []
    for entry in token_roles_claim:
        if not isinstance(entry, str):
            raise _not_a_str(entry)
        name = entry.split("/")[0]
        if name not in roles:
            continue
        utf8_checked(entry)
        definition = _role_definition(roles, name)
        _, _, values = entry.partition("/")
        starts.append((definition, dict(zip(definition.args, values.split(",") if values else []))))
    return starts


def _selection_key(definition, args):
    return definition.name + "/" + ",".join(args.get(name, "*") for name in definition.args)


def legacy_filter_roles(roles, token_roles_claim, filters, target_roles, scope_dims):
    """`filter_roles` for arguments the engine cannot represent: the token's
    roles that match, each distinct selection built once, in claim order."""
    claim = list(token_roles_claim)
    scope = list(scope_dims)
    selected = []
    for definition, args in _claim_starts(roles, claim):
        selected.extend(_filter_tree(definition, args, filters, target_roles, scope))
    built = []
    seen = set()
    for definition, args in selected:
        key = _selection_key(definition, args)
        if key not in seen:
            seen.add(key)
            built.append(definition.build(**args))
    return built
