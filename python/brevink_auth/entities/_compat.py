"""Pure-Python helpers the native engine hands calls to.

The engine calls these with positional arguments only. They raise the
interpreter's or pydantic's own errors, so that the native module and the pure
implementation report failures with the same types and messages.
"""


def unpack_pair(parts):
    """Unpack exactly two parts, raising the interpreter's own unpacking error."""
    first, second = parts
    return first, second


def _parse_argument_block(s):
    if s.count("{") >= 2:
        raise ValueError(f"Invalid permission string '{s}'. Multiple argument blocks found")
    start = s.find(",{")
    if start == -1:
        return {}
    if not s.endswith("}") or start + 2 == len(s):
        raise ValueError(f"Invalid permission string '{s}' ", "Missing closing brace")
    args = {}
    body = s[start + 2 : -1]
    if not body:
        return args
    for item in body.split(","):
        if "=" not in item:
            raise ValueError(f"Invalid argument format in '{s}'. Expected key=value")
        key, value = item.split("=")
        args[key.strip()] = value.strip()
    return args


def _utf8(text):
    # The engine reads texts as UTF-8: a lone surrogate fails the same way here.
    if isinstance(text, str):
        text.encode("utf-8")
    return text


def _split(text, separator):
    return text.split(separator) if text else []


def legacy_parse_permission_args(resource_str):
    """`parse_permission_args(resource_str)`: the `{key=value}` block as a dict."""
    return _parse_argument_block(_utf8(resource_str))


def legacy_parse_permission(clause):
    """The pure form of `parse_permission`."""
    actions_text, _, resource_part = _utf8(clause).partition(":")
    args = _parse_argument_block(resource_part)
    head = resource_part.split(",{", 1)[0]
    resource_name, _, resource_args = head.partition("/")
    return {
        "type": "permission",
        "actions": _split(actions_text, "+"),
        "resource_name": resource_name,
        "resource_args": _split(resource_args, ","),
        "args": args,
    }


def _parse_body_clause(clause):
    if ":" not in clause:
        return {"type": "sub_role", "sub_role_name": clause}
    actions_text, resource_part = clause.split(":")
    args = _parse_argument_block(resource_part)
    return {
        "type": "permission",
        "actions": set(actions_text.split("+")),
        "resource_name": resource_part.split("{", 1)[0].split("/", 1)[0],
        "args": args,
    }


def legacy_parse_body(body):
    """The pure form of `parse_body`."""
    clauses = [_utf8(clause) for clause in body]
    return [_parse_body_clause(clause) for clause in clauses]


def legacy_parse_sub_role(clause):
    """The pure form of `parse_sub_role`."""
    name, _, args = _utf8(clause).partition("/")
    return {"type": "role", "sub_role_name": name, "sub_role_args": _split(args, ",")}


# The values a resource argument may hold under each rule: "*" alone or no "*"
# ("wildcard"), no "*" but a final one ("partial_wildcard"), no "*" at all
# ("specified"). The end anchor must not match before a trailing line feed.
_RULE_PATTERNS = {
    "wildcard": r"^(\*|[^*]*){end}",
    "partial_wildcard": r"^[^*]*\*?{end}",
    "specified": r"^[^*]*{end}",
}


def _pydantic_major():
    import pydantic

    return int(str(pydantic.VERSION).split(".", 1)[0])


def _rule_type(rule):
    import pydantic

    if _pydantic_major() >= 2:
        return pydantic.constr(pattern=_RULE_PATTERNS[rule].format(end="$"))
    return pydantic.constr(regex=_RULE_PATTERNS[rule].format(end=r"\Z"))


_RESOURCE_MODELS = {}


def _resource_model(name, pairs):
    import pydantic

    key = (name, pairs)
    model = _RESOURCE_MODELS.get(key)
    if model is None:
        fields = {field: (_rule_type(rule), ...) for field, rule in pairs}
        model = _RESOURCE_MODELS[key] = pydantic.create_model(name, **fields)
    return model


def validate_resource(name, pairs, values):
    """Validate a resource's argument values against its fields' rules.

    Raises pydantic's ValidationError for a missing value or one its rule
    refuses; returns the dict of field values otherwise.
    """
    model = _resource_model(name, tuple(tuple(pair) for pair in pairs))
    if _pydantic_major() >= 2:
        return model.model_validate(values).model_dump()
    return model.parse_obj(values).dict()


# Role filtering in plain Python, for arguments the engine cannot represent.
# Definitions are read through their attributes only (`name`, `args`,
# `sub_role_definitions`, `build`), so any object that has them will do.

# The engine's MAX_DEPTH: the deepest tree a walk enters.
_MAX_DEPTH = 1000


def _filter_tree(role_def, start_args, filters, target_roles, scope_dims):
    import re

    records = []
    stack = [(dict(start_args), role_def, 1)]
    while stack:
        args, definition, depth = stack.pop()
        if depth > _MAX_DEPTH:
            raise RecursionError("maximum recursion depth exceeded")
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


def _claim_starts(roles, token_roles_claim):
    starts = []
    for entry in token_roles_claim:
        name = entry.split("/")[0]
        if name not in roles:
            continue
        _utf8(entry)
        definition = roles[name]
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
