"""The validators the constructors and `build()` hand over to: keywords their
native conversion cannot take are validated here with a pydantic model of the
class's fields, raising pydantic's own ValidationError, and come back as a
dict the native conversion takes (entity instances stay instances, enum
members stay members).
"""

import typing

from brevink_auth.entities import _pydantic_api as api
from brevink_auth.entities._named_fields import named_model, user_values

# The values a resource argument may hold under each rule: "*" alone or no "*"
# ("wildcard"), no "*" but a final one ("partial_wildcard"), no "*" at all
# ("specified"). The end anchor must not match before a trailing line feed.
_RULE_PATTERNS = {
    "wildcard": r"^(\*|[^*]*){end}",
    "partial_wildcard": r"^[^*]*\*?{end}",
    "specified": r"^[^*]*{end}",
}


def _rule_type(rule):
    import pydantic

    if api.is_v2():
        return pydantic.constr(pattern=_RULE_PATTERNS[rule].format(end="$"))
    return pydantic.constr(regex=_RULE_PATTERNS[rule].format(end=r"\Z"))


_RESOURCE_MODELS = {}


def _resource_model(name, pairs):
    key = (name, pairs)
    named = _RESOURCE_MODELS.get(key)
    if named is None:
        fields = [(field, _rule_type(rule), ...) for field, rule in pairs]
        named = _RESOURCE_MODELS[key] = named_model(name, fields, plain_names_as_fields=False)
    return named


def validate_resource(name, pairs, values):
    """Validate a resource's argument values against its fields' rules.

    Raises pydantic's ValidationError for a missing value or one its rule
    refuses; returns the dict of field values otherwise.
    """
    named = _resource_model(name, tuple(tuple(pair) for pair in pairs))
    return user_values(named, api.validate(named.model, values))


_PERMISSION_MODELS = {}


def permission_model(resource_type, name):
    """The model of a permission's fields, its resource field typed
    `resource_type`; `name` keys the cache of one model per resource type."""
    import pydantic

    from brevink_auth.enums import Action

    model = _PERMISSION_MODELS.get(name)
    if model is None:
        fields = {
            "actions": (typing.Set[Action], ...),
            "resource": (resource_type, ...),
            "resource_name": (str, ...),
        }
        if api.is_v2():
            model = pydantic.create_model("Permission", __config__=pydantic.ConfigDict(frozen=True), **fields)
        else:

            class Config:
                frozen = True
                arbitrary_types_allowed = True

            model = pydantic.create_model("Permission", __config__=Config, **fields)
        _PERMISSION_MODELS[name] = model
    return model


def validate_permission(values):
    """Validate a permission's keywords: raises pydantic's ValidationError, or
    returns the dict of its fields (actions as `Action` members)."""
    from brevink_auth._brevink_auth_core import Resource

    validated = api.validate(permission_model(Resource, "validator"), values)
    return {
        "actions": set(validated.actions),
        "resource": validated.resource,
        "resource_name": validated.resource_name,
    }


_ENTITY_MODELS = {}


def _entity_model(name):
    model = _ENTITY_MODELS.get(name)
    if model is None:
        import pydantic

        model = _ENTITY_MODELS[name] = pydantic.create_model(name, **_ENTITY_FIELDS[name]())
    return model


def _role_fields():
    from brevink_auth._brevink_auth_core import Permission, Role

    return {
        "name": (str, ...),
        "args": (typing.Dict[str, str], ...),
        "arg_list": (typing.List[str], ...),
        "permissions": (typing.List[Permission], ...),
        "sub_roles": (typing.List[Role], ...),
    }


def _resource_definition_fields():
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
    validated = api.validate(model, values)
    return {field: getattr(validated, field) for field in api.field_names(model)}


def validate_role(values):
    """The keywords of `Role(**values)`, validated."""
    return _validated_fields(_entity_model("Role"), values)


def validate_resource_definition(values):
    """The keywords of `ResourceDefinition(**values)`, validated."""
    return _validated_fields(_entity_model("ResourceDefinition"), values)


def validate_permission_definition(values):
    """The keywords of `PermissionDefinition(**values)`, validated."""
    return _validated_fields(_entity_model("PermissionDefinition"), values)


def validate_role_definition(values):
    """The keywords of `RoleDefinition(**values)`, validated."""
    return _validated_fields(_entity_model("RoleDefinition"), values)


def validate_role_kwargs(kwargs):
    """The keyword arguments of `RoleDefinition.build`, each validated as a str."""
    named = named_model("RoleArguments", [(name, str, ...) for name in kwargs], plain_names_as_fields=False)
    return user_values(named, api.validate(named.model, kwargs))


def validate_role_definition_args(role_args):
    """A role table's `role_args`, validated as `RoleDefinition`'s `args` field.

    The model carries the class's name, which titles pydantic's error: a
    refused `role_args` reads as the same `RoleDefinition` error whether the
    engine resolves the role or `legacy_parse_role` does.
    """
    model = _ENTITY_MODELS.get("RoleDefinition.args")
    if model is None:
        import pydantic

        model = _ENTITY_MODELS["RoleDefinition.args"] = pydantic.create_model(
            "RoleDefinition", args=(typing.List[str], ...)
        )
    return _validated_fields(model, {"args": role_args})["args"]
