"""Pure-Python helpers the native engine hands calls to.

The engine calls these with positional arguments only. They raise the
interpreter's or pydantic's own errors, so that the native module and the pure
implementation report failures with the same types and messages.
"""


def unpack_pair(parts):
    """Unpack exactly two parts, raising the interpreter's own unpacking error."""
    first, second = parts
    return first, second
