"""The calls that pydantic 1 and 2 name differently, behind one name each.

pydantic is imported on first use only: the package imports, and its pure
twins run, where pydantic is not installed.
"""


def is_v2():
    """Whether the installed pydantic has the version 2 API.

    The helpers ask for the API they are about to call (`model_validate`),
    so the question and the call cannot disagree, whatever the version text
    says. The native module reads `pydantic.VERSION` instead: it calls none of
    pydantic's API and only needs the major version, to choose the shape of a
    permission's native dump, with a fixed failure for a text it cannot read.
    """
    import pydantic

    return hasattr(pydantic.BaseModel, "model_validate")


def validate(model, values):
    """A new instance of `model` validated from the dict `values`."""
    return model.model_validate(values) if is_v2() else model.parse_obj(values)


def construct(model, values):
    """A new instance of `model` holding `values` without validation."""
    return model.model_construct(**values) if is_v2() else model.construct(**values)


def field_names(model):
    """The names of the model's fields, in declaration order."""
    return tuple(model.model_fields if is_v2() else model.__fields__)


def dump_method(method):
    """The model method of that name: pydantic 1 models only have `dict()`,
    which `model_dump()` renames."""
    return method if is_v2() else "dict"
