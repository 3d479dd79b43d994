"""The hooks that let pydantic 1 and 2 type a model field with an entity
class: an instance is kept, a dict is handed to the class's own constructor
(which validates), and a field dumps as the instance's native `dict()`.
"""

import enum

from brevink_auth.entities import _pydantic_api as api
from brevink_auth.entities._json_schema import CLASS_NAMES, class_schema, resource_schema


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


def _json_dump(value):
    """The native dump in JSON's own types: an encoder's result is written as
    it is by some callers (FastAPI's), so nothing in it may need encoding."""
    return _json_types(value.dict())


def _json_types(value):
    if isinstance(value, enum.Enum):
        return value.value
    if isinstance(value, dict):
        return {key: _json_types(item) for key, item in value.items()}
    if isinstance(value, (list, tuple, set, frozenset)):
        return [_json_types(item) for item in value]
    return value


def _core_schema(cls, json_schema):
    """Validation and dumps as the class's own; `json_schema()` gives the
    field's JSON-schema form, in both of pydantic's modes, as the dump's shape."""
    from pydantic_core import core_schema

    return core_schema.no_info_plain_validator_function(
        _entity_validator(cls),
        serialization=core_schema.plain_serializer_function_ser_schema(_native_dump),
        metadata={"pydantic_js_functions": [lambda _schema, _handler: json_schema()]},
    )


def entity_core_schema(cls, handler):
    """pydantic 2: validate as the class does, dump as its native `dict()`."""
    return _core_schema(cls, lambda: class_schema(cls.__name__, v2=True))


def v1_entity_validators(cls):
    """pydantic 1: the validators of a field typed with the class."""
    return [_entity_validator(cls)]


def resource_core_schema(cls, name, pairs, handler):
    """pydantic 2, for a resource class: validated by the class's constructor
    (with `validate_resource` behind it), dumped as its field dict. A field
    typed with the base class takes an instance of any resource class."""
    from brevink_auth._brevink_auth_core import Resource

    fields = None if cls is Resource else [field for field, _ in pairs]
    return _core_schema(cls, lambda: resource_schema(name, fields))


def register_with_pydantic_v1():
    """Lets pydantic 1 describe and serialize fields of the entity classes.

    pydantic 1 looks a field's JSON-schema form up in its table of classes
    (`pydantic.schema.field_class_to_schema`) and JSON-encodes a value by its
    class (`pydantic.json.ENCODERS_BY_TYPE`); both tables are searched by
    subclass too, so the base `Resource` entry covers every resource class.
    Registering there adds no attribute to the classes. Without pydantic, or
    under pydantic 2 (which asks the classes' own hook), nothing is done.
    """
    try:
        if api.is_v2():
            return
    except ImportError:
        return
    from pydantic import json, schema

    from brevink_auth import _brevink_auth_core as core

    classes = [getattr(core, name) for name in CLASS_NAMES]
    known = {entry[0] for entry in schema.field_class_to_schema}
    added = tuple((cls, class_schema(cls.__name__, v2=False)) for cls in classes if cls not in known)
    schema.field_class_to_schema = added + tuple(schema.field_class_to_schema)
    for cls in classes:
        json.ENCODERS_BY_TYPE.setdefault(cls, _json_dump)
