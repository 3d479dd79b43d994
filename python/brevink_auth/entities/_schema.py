"""The hooks that let pydantic 1 and 2 type a model field with an entity
class: an instance is kept, a dict is handed to the class's own constructor
(which validates), and a field dumps as the instance's native `dict()`.
"""

from brevink_auth.entities import _pydantic_api as api


def _not_an_instance(cls):
    if api.is_v2():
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
