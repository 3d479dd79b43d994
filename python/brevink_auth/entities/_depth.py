"""The engine's depth limit, as the pure walks apply it: a walk that would go
past `MAX_DEPTH` levels fails with the error the engine raises there."""


def max_depth():
    """The module's own `MAX_DEPTH`, so that the pure walks can never disagree
    with the engine about where a tree becomes too deep."""
    from brevink_auth._brevink_auth_core import MAX_DEPTH

    return MAX_DEPTH


def recursion_error():
    return RecursionError("maximum recursion depth exceeded")
