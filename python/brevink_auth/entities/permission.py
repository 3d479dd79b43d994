"""The `Permission` class (whose instances pickle under this module's name)."""

from brevink_auth._brevink_auth_core import Permission

__all__ = ["Permission"]
