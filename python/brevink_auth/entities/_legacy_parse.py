"""The parsers in plain Python: the module hands them every value its engine
cannot represent (a non-str clause, a body with a non-str item), so that such
a value fails, or parses, as the same call on a str would in pure Python.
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


def utf8_checked(text):
    """`text` itself, after the UTF-8 encoding the engine applies to every text:
    a lone surrogate fails here with the same `UnicodeEncodeError`."""
    if isinstance(text, str):
        text.encode("utf-8")
    return text


def _split(text, separator):
    return text.split(separator) if text else []


def legacy_parse_permission_args(resource_str):
    """`parse_permission_args(resource_str)`: the `{key=value}` block as a dict."""
    return _parse_argument_block(utf8_checked(resource_str))


def legacy_parse_permission(clause):
    """The pure form of `parse_permission`."""
    actions_text, _, resource_part = utf8_checked(clause).partition(":")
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
    clauses = [utf8_checked(clause) for clause in body]
    return [_parse_body_clause(clause) for clause in clauses]


def legacy_parse_sub_role(clause):
    """The pure form of `parse_sub_role`."""
    name, _, args = utf8_checked(clause).partition("/")
    return {"type": "role", "sub_role_name": name, "sub_role_args": _split(args, ",")}
