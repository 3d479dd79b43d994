"""The JSON-schema form of each entity class: the shape of the class's dump
(`dict()`, and what a model field of the class serializes to), so that a
model with such a field can describe itself (an OpenAPI document, say).

Each form is written out in full, with no references to shared definitions:
pydantic 1 takes a class's form as a fixed dict, with no way to add
definitions beside it. A tree's sub-trees (`sub_roles`,
`sub_role_definitions`) are therefore described as objects of the class,
without their fields.
"""

from brevink_auth.enums import Action, Wildcard

_STR = {"type": "string"}


def _enum(enum):
    return {"title": enum.__name__, "enum": [member.value for member in enum], "type": "string"}


def _array(items, unique=False):
    schema = {"type": "array", "items": items}
    if unique:
        schema["uniqueItems"] = True
    return schema


def _tuple(items, v2):
    # pydantic 2 writes JSON Schema 2020-12 (`prefixItems`); pydantic 1 and
    # OpenAPI 3.0 give the positions as a list under `items`.
    key = "prefixItems" if v2 else "items"
    return {"type": "array", key: items, "minItems": len(items), "maxItems": len(items)}


def _str_map(values=_STR):
    return {"type": "object", "additionalProperties": values}


def _object(title, properties):
    return {"title": title, "type": "object", "properties": properties, "required": list(properties)}


def _sub_tree(title):
    return {"title": title, "type": "object"}


def resource_schema(name=None, fields=None):
    """A resource: its fields, each a str; without fields, any field names."""
    if fields is None:
        return dict(_str_map(), title=name or "Resource")
    return _object(name, {field: _STR for field in fields})


def _permission():
    # Under pydantic 2 the dump's resource is `{}`, which this form admits.
    return _object(
        "Permission",
        {"actions": _array(_enum(Action), unique=True), "resource": resource_schema(), "resource_name": _STR},
    )


def _role():
    return _object(
        "Role",
        {
            "name": _STR,
            "args": _str_map(),
            "arg_list": _array(_STR),
            "permissions": _array(_permission()),
            "sub_roles": _array(_sub_tree("Role")),
        },
    )


def _resource_definition():
    return _object(
        "ResourceDefinition",
        {"resource_name": _STR, "args": _str_map(_enum(Wildcard)), "additional_actions": _array(_enum(Action))},
    )


def _permission_definition():
    return _object("PermissionDefinition", {"resource_definition": _resource_definition()})


def _role_definition(v2):
    entry = _tuple([_array(_enum(Action), unique=True), _permission_definition(), _str_map()], v2)
    return _object(
        "RoleDefinition",
        {
            "name": _STR,
            "permission_definitions": _array(entry),
            "args": _array(_STR),
            "sub_role_definitions": _array(_sub_tree("RoleDefinition")),
        },
    )


_FORMS = {
    "Resource": lambda v2: resource_schema(),
    "Permission": lambda v2: _permission(),
    "Role": lambda v2: _role(),
    "ResourceDefinition": lambda v2: _resource_definition(),
    "PermissionDefinition": lambda v2: _permission_definition(),
    "RoleDefinition": _role_definition,
}

CLASS_NAMES = tuple(_FORMS)


def class_schema(name, v2):
    """A new JSON-schema dict for the entity class of that name."""
    return _FORMS[name](v2)
