"""Models with a field per user-chosen name (a resource argument, a role
keyword). Such a name may be anything: `dict`, `schema`, `model_config`,
`Config` or a name beginning with "_" is a member, a setting or a private
attribute to pydantic 1 or 2, and a field of that name breaks the model. Such
a name is held by an internal field whose alias is the name, so that the
model validates, reports errors and (dumped by alias) serializes under the
user's name.
"""

import collections

# A model and, for each of its fields, the user's name that field holds.
NamedModel = collections.namedtuple("NamedModel", "model names")

_INTERNAL_PREFIX = "field_"


def _is_plain(name):
    import pydantic

    reserved = name.startswith(("_", "model_")) or name == "Config"
    return not reserved and not hasattr(pydantic.BaseModel, name)


def _internal_name(position, taken):
    name = f"{_INTERNAL_PREFIX}{position}"
    while name in taken:
        name += "_"
    return name


def named_model(title, fields, plain_names_as_fields, base=None):
    """A model titled `title` (derived from `base`, when given) with a field
    per (name, type, default) of `fields`. Every name is held by an internal field, except that with
    `plain_names_as_fields` a name that is safe as a field name is the field
    itself (so that `include`/`exclude` of a dump can name it at any depth)."""
    import pydantic

    fields = list(fields)
    taken = {name for name, _, _ in fields}
    definitions = {}
    names = {}
    for position, (name, annotation, default) in enumerate(fields):
        if plain_names_as_fields and _is_plain(name):
            field = name
            definitions[field] = (annotation, default)
        else:
            field = _internal_name(position, taken)
            taken.add(field)
            definitions[field] = (annotation, pydantic.Field(default, alias=name))
        names[field] = name
    return NamedModel(pydantic.create_model(title, __base__=base, **definitions), names)


def user_values(named, instance):
    """The instance's field values under the users' names."""
    return {name: getattr(instance, field) for field, name in named.names.items()}


def field_values(named, values):
    """`values`, keyed by users' names, keyed by the fields that hold them."""
    return {field: values[name] for field, name in named.names.items()}


def field_keys(named, selection):
    """An `include`/`exclude` selection naming users' names, naming the fields
    instead; keys that name no field are kept as they are."""
    fields = {name: field for field, name in named.names.items()}
    if isinstance(selection, (set, frozenset)):
        return {fields.get(key, key) for key in selection}
    if isinstance(selection, dict):
        return {fields.get(key, key): value for key, value in selection.items()}
    return selection
