"""The `Permission` and `PermissionDefinition` classes (whose instances pickle under this module's name)."""

from brevink_auth._brevink_auth_core import Permission, PermissionDefinition

__all__ = ["Permission", "PermissionDefinition"]
