"""The helpers the native module calls, under the names it looks them up by.

The module calls each with positional arguments only. They raise the
interpreter's or pydantic's own errors, so that a call the engine hands over
fails with the same type and message as the same call in pure Python. Each
job lives in a private module of its own; this module is the one place the
native module (and a test that replaces a helper) reaches them.

How pydantic 1 is told from 2 here, and why the native module reads it
differently: `_pydantic_api.is_v2`.
"""

from brevink_auth.entities._dump import dump_entity, dump_resource
from brevink_auth.entities._legacy_filter import legacy_filter_one_role, legacy_filter_roles
from brevink_auth.entities._legacy_parse import (
    legacy_parse_body,
    legacy_parse_permission,
    legacy_parse_permission_args,
    legacy_parse_sub_role,
    unpack_pair,
)
from brevink_auth.entities._legacy_roles import legacy_parse_role
from brevink_auth.entities._schema import (
    entity_core_schema,
    register_with_pydantic_v1,
    resource_core_schema,
    v1_entity_validators,
)
from brevink_auth.entities._validators import (
    validate_permission,
    validate_permission_definition,
    validate_resource,
    validate_resource_definition,
    validate_role,
    validate_role_definition,
    validate_role_definition_args,
    validate_role_kwargs,
)

__all__ = [
    "dump_entity",
    "dump_resource",
    "entity_core_schema",
    "legacy_filter_one_role",
    "legacy_filter_roles",
    "legacy_parse_body",
    "legacy_parse_permission",
    "legacy_parse_permission_args",
    "legacy_parse_role",
    "legacy_parse_sub_role",
    "resource_core_schema",
    "unpack_pair",
    "v1_entity_validators",
    "validate_permission",
    "validate_permission_definition",
    "validate_resource",
    "validate_resource_definition",
    "validate_role",
    "validate_role_definition",
    "validate_role_definition_args",
    "validate_role_kwargs",
]

register_with_pydantic_v1()
