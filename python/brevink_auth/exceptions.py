"""Exceptions of the package."""


class InsufficientRightsException(Exception):
    """A token's roles do not grant a requested permission."""
