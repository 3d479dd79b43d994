"""The binder must raise the interpreter's own messages for a `def` of the same signature."""

import pytest


def sig_one(a):
    pass


def sig_two(a, b):
    pass


def sig_opt(a, b=None):
    pass


def sig_three(a, b, c):
    pass


def sig_opt_two(a, b=None, c=None):
    pass


CALLS = [
    ((), {}),
    ((1,), {}),
    ((1, 2), {}),
    ((1, 2, 3), {}),
    ((1, 2, 3, 4), {}),
    ((), {"a": 1}),
    ((), {"b": 1}),
    ((), {"c": 1}),
    ((1,), {"a": 2}),
    ((1,), {"b": 2}),
    ((1, 2), {"b": 3}),
    ((1,), {"y": 2}),
    ((1, 2, 3), {"a": 1}),
    ((1, 2, 3, 4), {"y": 1}),
    ((), {"c": 1, "b": 2, "a": 3}),
    ((), {"b": 1, "c": 2}),
]


def outcome(fn, args, kwargs):
    try:
        return ("ok", fn(*args, **kwargs))
    except TypeError as exc:
        return ("TypeError", str(exc))


@pytest.mark.parametrize("name", ["sig_one", "sig_two", "sig_opt", "sig_three", "sig_opt_two"])
def test_binder_matches_def(probe, name):
    native = getattr(probe, name)
    pure = globals()[name]
    params = pure.__code__.co_varnames[: pure.__code__.co_argcount]
    for args, kwargs in CALLS:
        want = outcome(pure, args, kwargs)
        got = outcome(native, args, kwargs)
        if want[0] == "ok":
            bound = dict(zip(params, args), **kwargs)
            assert got == ("ok", tuple(bound.get(p) for p in params)), (args, kwargs)
        else:
            assert got == want, (args, kwargs)


def test_conversion_error_gets_argument_note(probe):
    with pytest.raises(ValueError) as info:
        probe.noted(ValueError("bad"), "clause")
    assert info.value.__notes__ == ["while processing 'clause'"]
