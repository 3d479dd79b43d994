"""Dumps with arguments (`dict(exclude=...)`, `model_dump(mode="json")`, ...):
the instance's fields go into a "shadow" pydantic model of the class, built
without validation, and pydantic serializes that, so every argument pydantic
takes means what it means for a pydantic model of the class.
"""

import inspect
import typing
import warnings

from brevink_auth.entities import _pydantic_api as api
from brevink_auth.entities._named_fields import field_keys, field_values, named_model
from brevink_auth.entities._validators import permission_model

# The selections of a dump that name fields.
_SELECTIONS = ("include", "exclude")

_SHADOW_MODELS = {}


def _any_shadow_model(name, fields):
    """A model whose fields hold any value, for a class without a shadow of its own."""
    import pydantic

    key = (name, fields)
    model = _SHADOW_MODELS.get(key)
    if model is None:
        model = _SHADOW_MODELS[key] = pydantic.create_model(name, **{f: (typing.Any, ...) for f in fields})
    return model


def _generic_shadow(instance):
    values = dict(instance)
    return api.construct(_any_shadow_model(type(instance).__name__, tuple(values)), values)


# Class name -> function(instance) giving the shadow model instance that dumps
# as a pydantic model of that class would.
SHADOW_BUILDERS = {}


def _shadow(instance):
    return SHADOW_BUILDERS.get(type(instance).__name__, _generic_shadow)(instance)


# pydantic 2's own words when a model's `dict()` is called.
_DICT_DEPRECATED = "The `dict` method is deprecated; use `model_dump` instead."
# The frames from the warning to the line that called the entity's `dict(...)`:
# `_deprecated_dict`, `_dump`, then `dump_entity` or `dump_resource`, which the
# native method calls without a frame of its own.
_CALLER_STACKLEVEL = 4


def _dump(model, method, args, kwargs):
    # A resource's field that holds a name pydantic reserves serializes under
    # its alias, the resource's own name for it.
    kwargs = dict(kwargs, by_alias=True)
    if method == "dict" and api.is_v2():
        return _deprecated_dict(model, args, kwargs)
    return getattr(model, api.dump_method(method))(*args, **kwargs)


def _deprecated_dict(model, args, kwargs):
    """pydantic 2's `dict(...)` of the shadow model, warning as a model's own
    `dict()` does but at the line that called the entity's `dict(...)`: the
    shadow's `dict()` would name this module."""
    from pydantic.warnings import PydanticDeprecatedSince20

    try:
        inspect.signature(type(model).dict).bind(model, *args, **kwargs)
    except TypeError:
        # Arguments pydantic's `dict()` refuses: its own TypeError, raised before it warns.
        return model.dict(*args, **kwargs)
    warnings.warn(_DICT_DEPRECATED, PydanticDeprecatedSince20, stacklevel=_CALLER_STACKLEVEL)
    return model.model_dump(*args, **kwargs)


def dump_entity(instance, method, args, kwargs):
    """`instance.dict(*args, **kwargs)` or `model_dump(...)`, as pydantic serializes it."""
    return _dump(_shadow(instance), method, args, kwargs)


_RESOURCE_SHADOWS = {}


def _resource_shadow_base():
    model = _RESOURCE_SHADOWS.get(None)
    if model is None:
        import pydantic

        model = _RESOURCE_SHADOWS[None] = pydantic.create_model("Resource")
    return model


def _resource_shadow_model(name, fields):
    key = (name, fields)
    named = _RESOURCE_SHADOWS.get(key)
    if named is None:
        fields = [(field, str, ...) for field in fields]
        named = named_model(name, fields, plain_names_as_fields=True, base=_resource_shadow_base())
        _RESOURCE_SHADOWS[key] = named
    return named


def _resource_shadow(resource, name=None, pairs=None):
    """The shadow of a resource and the named model it was built with."""
    if name is None:
        name = type(resource).__name__
        pairs = tuple(resource)
    named = _resource_shadow_model(name, tuple(pair[0] for pair in pairs))
    return api.construct(named.model, field_values(named, dict(resource))), named


def dump_resource(instance, name, pairs, method, args, kwargs):
    """A resource's `dict(...)` or `model_dump(...)` with arguments, as pydantic serializes it."""
    shadow, named = _resource_shadow(instance, name, pairs)
    selections = {key: field_keys(named, kwargs[key]) for key in _SELECTIONS if key in kwargs}
    return _dump(shadow, method, args, dict(kwargs, **selections))


def _permission_shadow(permission):
    # The resource field is typed with the bare resource model: under
    # pydantic 2 it dumps as `{}`, as a field of a base-class type does.
    model = permission_model(_resource_shadow_base(), "shadow")
    return api.construct(
        model,
        {
            "actions": permission.actions,
            "resource": _resource_shadow(permission.resource)[0],
            "resource_name": permission.resource_name,
        },
    )


SHADOW_BUILDERS["Permission"] = _permission_shadow


def _shadow_value(value):
    """Nested entity instances as shadow models, so that a dump with arguments
    recurses into them (and `include`/`exclude` reach them) as into nested
    pydantic models."""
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
    return api.construct(_any_shadow_model(type(instance).__name__, tuple(values)), values)


for _name in ("Role", "ResourceDefinition", "PermissionDefinition", "RoleDefinition"):
    SHADOW_BUILDERS[_name] = _nested_shadow
