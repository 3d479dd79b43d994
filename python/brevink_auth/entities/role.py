"""The `Role` and `RoleDefinition` classes (whose instances pickle under this
module's name)."""

from brevink_auth._brevink_auth_core import Role, RoleDefinition

__all__ = ["Role", "RoleDefinition"]
