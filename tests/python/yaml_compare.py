"""Comparing yaml_load with PyYAML: identical values and types throughout, and
the same sharing of sub-objects."""

import math


def assert_same_tree(got, want, path="root", pairs=None):
    """Equal values of identical types (bool is not int, date is not datetime,
    NaN equals NaN), dicts in the same order, and objects shared in one tree
    shared alike in the other."""
    pairs = {} if pairs is None else pairs
    assert type(got) is type(want), f"{path}: {type(got).__name__} != {type(want).__name__}"
    if isinstance(want, (list, dict)):
        seen = pairs.get(id(want))
        if seen is not None:
            assert seen is got, f"{path}: sharing differs"
            return
        pairs[id(want)] = got
    if isinstance(want, float):
        assert (math.isnan(got) and math.isnan(want)) or got == want, f"{path}: {got!r} != {want!r}"
    elif isinstance(want, list):
        assert len(got) == len(want), f"{path}: lengths {len(got)} != {len(want)}"
        for i, (g, w) in enumerate(zip(got, want)):
            assert_same_tree(g, w, f"{path}[{i}]", pairs)
    elif isinstance(want, dict):
        assert len(got) == len(want), f"{path}: sizes {len(got)} != {len(want)}"
        for (gk, gv), (wk, wv) in zip(got.items(), want.items()):
            assert_same_tree(gk, wk, f"{path} key", pairs)
            assert_same_tree(gv, wv, f"{path}[{wk!r}]", pairs)
    else:
        assert got == want, f"{path}: {got!r} != {want!r}"
        if hasattr(want, "tzinfo"):
            assert got.tzinfo == want.tzinfo, f"{path}: zones {got.tzinfo!r} != {want.tzinfo!r}"


def outcome(load, text):
    try:
        return ("ok", load(text))
    except Exception as exc:  # whatever either side raises is compared by type
        return ("raised", exc)
