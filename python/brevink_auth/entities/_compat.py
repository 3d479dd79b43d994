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


# The engine's MAX_DEPTH: the deepest tree the pure walks enter.
_MAX_DEPTH = 1000


def _recursion_error():
    return RecursionError("maximum recursion depth exceeded")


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


def _enter_role(key, role_yaml, stack):
    if len(stack) >= _MAX_DEPTH or any(frame.key == key for frame in stack):
        raise _recursion_error()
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

    finished = {}
    stack = []
    _enter_role(role_signature, role_yaml, stack)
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
                _enter_role(key, role_yaml, stack)
                continue
            definition, depth = finished[key]
            if len(stack) + depth > _MAX_DEPTH:
                raise _recursion_error()
            frame.sub_roles.append(definition)
            frame.depth = max(frame.depth, depth + 1)


# The values a resource argument may hold under each rule: "*" alone or no "*"
# ("wildcard"), no "*" but a final one ("partial_wildcard"), no "*" at all
# ("specified"). The end anchor must not match before a trailing line feed.
_RULE_PATTERNS = {
    "wildcard": r"^(\*|[^*]*){end}",
    "partial_wildcard": r"^[^*]*\*?{end}",
    "specified": r"^[^*]*{end}",
}


def _is_v2():
    # Told by the API rather than by VERSION, which is only a text.
    import pydantic

    return hasattr(pydantic.BaseModel, "model_validate")


def _rule_type(rule):
    import pydantic

    if _is_v2():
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
    if _is_v2():
        return model.model_validate(values).model_dump()
    return model.parse_obj(values).dict()


# ---------------------------------------------------------------------------
# The entity classes' pydantic side. The native classes stand in for the
# package's pydantic models: dumps with arguments go through a pydantic
# "shadow" model that holds the instance's fields, and the class hooks let
# pydantic 1 and 2 type model fields with the native classes.


_SHADOW_MODELS = {}


def _any_shadow_model(name, fields):
    """A model whose fields hold any value, for a class without a shadow of its own."""
    import typing

    import pydantic

    key = (name, fields)
    model = _SHADOW_MODELS.get(key)
    if model is None:
        model = _SHADOW_MODELS[key] = pydantic.create_model(name, **{f: (typing.Any, ...) for f in fields})
    return model


def _construct(model, values):
    if _is_v2():
        return model.model_construct(**values)
    return model.construct(**values)


def _generic_shadow(instance):
    values = dict(instance)
    return _construct(_any_shadow_model(type(instance).__name__, tuple(values)), values)


# Class name -> function(instance) giving the shadow model instance that dumps
# as the legacy model of that class did.
SHADOW_BUILDERS = {}


def _shadow(instance):
    return SHADOW_BUILDERS.get(type(instance).__name__, _generic_shadow)(instance)


def _dump(model, method, args, kwargs):
    if not _is_v2():
        # pydantic 1 models only have dict(); model_dump() is its later name.
        method = "dict"
    return getattr(model, method)(*args, **kwargs)


def dump_entity(instance, method, args, kwargs):
    """`instance.dict(*args, **kwargs)` or `model_dump(...)`, as pydantic serializes it."""
    return _dump(_shadow(instance), method, args, kwargs)


def _not_an_instance(cls):
    if _is_v2():
        from pydantic_core import PydanticKnownError

        return PydanticKnownError("model_type", {"class_name": cls.__name__})
    from pydantic import errors

    return errors.DictError()


def _entity_validator(cls):
    """Keeps instances of the class; builds one from a dict with the class's own
    constructor, which validates."""

    def validate(value):
        if isinstance(value, cls):
            return value
        if isinstance(value, dict):
            return cls(**value)
        raise _not_an_instance(cls)

    return validate


def _native_dump(value):
    return value.dict()


def entity_core_schema(cls, handler):
    """pydantic 2: validate as the class does, dump as its native `dict()`."""
    from pydantic_core import core_schema

    return core_schema.no_info_plain_validator_function(
        _entity_validator(cls),
        serialization=core_schema.plain_serializer_function_ser_schema(_native_dump),
    )


def v1_entity_validators(cls):
    """pydantic 1: the validators of a field typed with the class."""
    return [_entity_validator(cls)]


def resource_core_schema(cls, name, pairs, handler):
    """pydantic 2, for a resource class: validated by the class's constructor
    (with `validate_resource` behind it), dumped as its field dict."""
    return entity_core_schema(cls, handler)


_RESOURCE_SHADOWS = {}


def _resource_shadow_base():
    model = _RESOURCE_SHADOWS.get(None)
    if model is None:
        import pydantic

        model = _RESOURCE_SHADOWS[None] = pydantic.create_model("Resource")
    return model


def _resource_shadow_model(name, pairs):
    import pydantic

    key = (name, pairs)
    model = _RESOURCE_SHADOWS.get(key)
    if model is None:
        fields = {field: (str, ...) for field, _ in pairs}
        model = _RESOURCE_SHADOWS[key] = pydantic.create_model(name, __base__=_resource_shadow_base(), **fields)
    return model


def _resource_shadow(resource, name=None, pairs=None):
    if name is None:
        name = type(resource).__name__
        pairs = tuple((field, "specified") for field, _ in resource)
    return _construct(_resource_shadow_model(name, tuple(tuple(pair) for pair in pairs)), dict(resource))


def dump_resource(instance, name, pairs, method, args, kwargs):
    """A resource's `dict(...)` or `model_dump(...)` with arguments, as pydantic serializes it."""
    return _dump(_resource_shadow(instance, name, pairs), method, args, kwargs)


_PERMISSION_MODELS = {}


def _permission_model(resource_type, name):
    """The legacy Permission model, its resource field typed `resource_type`."""
    import typing

    import pydantic

    from brevink_auth.enums import Action

    model = _PERMISSION_MODELS.get(name)
    if model is None:
        fields = {
            "actions": (typing.Set[Action], ...),
            "resource": (resource_type, ...),
            "resource_name": (str, ...),
        }
        if _is_v2():
            model = pydantic.create_model("Permission", __config__=pydantic.ConfigDict(frozen=True), **fields)
        else:

            class Config:
                frozen = True
                arbitrary_types_allowed = True

            model = pydantic.create_model("Permission", __config__=Config, **fields)
        _PERMISSION_MODELS[name] = model
    return model


def _permission_shadow(permission):
    model = _permission_model(_resource_shadow_base(), "shadow")
    return _construct(
        model,
        {
            "actions": permission.actions,
            "resource": _resource_shadow(permission.resource),
            "resource_name": permission.resource_name,
        },
    )


SHADOW_BUILDERS["Permission"] = _permission_shadow


def validate_permission(values):
    """Validate a permission's keywords: raises pydantic's ValidationError, or
    returns the dict of its fields (actions as `Action` members)."""
    from brevink_auth._brevink_auth_core import Resource

    model = _permission_model(Resource, "validator")
    if _is_v2():
        validated = model.model_validate(values)
    else:
        validated = model.parse_obj(values)
    return {
        "actions": set(validated.actions),
        "resource": validated.resource,
        "resource_name": validated.resource_name,
    }


# Role filtering in plain Python, for arguments the engine cannot represent.
# Definitions are read through their attributes only (`name`, `args`,
# `sub_role_definitions`, `build`), so any object that has them will do.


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


# ---------------------------------------------------------------------------
# Validators of the role and definition classes: the constructors and build()
# hand over keywords their native conversion cannot take. Each validates with
# a pydantic model of the legacy class's fields (raising pydantic's own
# ValidationError) and returns the fields as a dict the native conversion
# takes: entity instances stay instances, enums stay members.

_ENTITY_MODELS = {}


def _entity_model(name):
    model = _ENTITY_MODELS.get(name)
    if model is None:
        import pydantic

        model = _ENTITY_MODELS[name] = pydantic.create_model(name, **_ENTITY_FIELDS[name]())
    return model


def _role_fields():
    import typing

    from brevink_auth._brevink_auth_core import Permission, Role

    return {
        "name": (str, ...),
        "args": (typing.Dict[str, str], ...),
        "arg_list": (typing.List[str], ...),
        "permissions": (typing.List[Permission], ...),
        "sub_roles": (typing.List[Role], ...),
    }


def _resource_definition_fields():
    import typing

    from brevink_auth.enums import Action, Wildcard

    return {
        "resource_name": (str, ...),
        "args": (typing.Dict[str, Wildcard], ...),
        "additional_actions": (typing.List[Action], []),
    }


def _permission_definition_fields():
    from brevink_auth._brevink_auth_core import ResourceDefinition

    return {"resource_definition": (ResourceDefinition, ...)}


def _role_definition_fields():
    import typing

    from brevink_auth._brevink_auth_core import PermissionDefinition, RoleDefinition
    from brevink_auth.enums import Action

    entry = typing.Tuple[typing.Set[Action], PermissionDefinition, typing.Dict[str, str]]
    return {
        "name": (str, ...),
        "permission_definitions": (typing.List[entry], ...),
        "args": (typing.List[str], ...),
        "sub_role_definitions": (typing.List[RoleDefinition], ...),
    }


_ENTITY_FIELDS = {
    "Role": _role_fields,
    "ResourceDefinition": _resource_definition_fields,
    "PermissionDefinition": _permission_definition_fields,
    "RoleDefinition": _role_definition_fields,
}


def _validated_fields(model, values):
    validated = model.model_validate(values) if _is_v2() else model.parse_obj(values)
    fields = model.model_fields if _is_v2() else model.__fields__
    return {field: getattr(validated, field) for field in fields}


def validate_role(values):
    """`Role(**values)` as the legacy model validated it."""
    return _validated_fields(_entity_model("Role"), values)


def validate_resource_definition(values):
    """`ResourceDefinition(**values)` as the legacy model validated it."""
    return _validated_fields(_entity_model("ResourceDefinition"), values)


def validate_permission_definition(values):
    """`PermissionDefinition(**values)` as the legacy model validated it."""
    return _validated_fields(_entity_model("PermissionDefinition"), values)


def validate_role_definition(values):
    """`RoleDefinition(**values)` as the legacy model validated it."""
    return _validated_fields(_entity_model("RoleDefinition"), values)


def validate_role_kwargs(kwargs):
    """The keyword arguments of `RoleDefinition.build`, each validated as a str."""
    import pydantic

    model = pydantic.create_model("RoleArguments", **{name: (str, ...) for name in kwargs})
    return _validated_fields(model, kwargs)


def validate_role_definition_args(role_args):
    """A role table's `role_args` as the legacy model's `args` field validated it."""
    import typing

    model = _ENTITY_MODELS.get("RoleDefinitionArgs")
    if model is None:
        import pydantic

        model = _ENTITY_MODELS["RoleDefinitionArgs"] = pydantic.create_model(
            "RoleDefinitionArgs", args=(typing.List[str], ...)
        )
    return _validated_fields(model, {"args": role_args})["args"]


def _shadow_value(value):
    """Nested entity instances as shadow models, so that a dump with arguments
    recurses into them (and `include`/`exclude` reach them) as the legacy
    nested models did."""
    from brevink_auth import _brevink_auth_core as core

    if isinstance(value, (core.Permission, core.Role, core.ResourceDefinition, core.PermissionDefinition,
                          core.RoleDefinition)):
        return _shadow(value)
    if isinstance(value, (list, tuple)):
        return type(value)(_shadow_value(item) for item in value)
    if isinstance(value, dict):
        return {key: _shadow_value(item) for key, item in value.items()}
    return value


def _nested_shadow(instance):
    values = {field: _shadow_value(value) for field, value in instance}
    return _construct(_any_shadow_model(type(instance).__name__, tuple(values)), values)


for _name in ("Role", "ResourceDefinition", "PermissionDefinition", "RoleDefinition"):
    SHADOW_BUILDERS[_name] = _nested_shadow
