"""cache_clear, configure_caches and cache_info."""

import pytest

ROLE_BUDGET = 16777216
PERMISSION_BUDGET = 4194304
COUNTERS = ["entries", "bytes", "budget", "hits", "misses"]


@pytest.fixture
def caches(core):
    yield core
    core.configure_caches(ROLE_BUDGET, PERMISSION_BUDGET)


def zeros(budget):
    return {"entries": 0, "bytes": 0, "budget": budget, "hits": 0, "misses": 0}


def test_fresh_process_reports_default_budgets_and_zeros(run_isolated):
    out = run_isolated(
        """
        from brevink_auth import _brevink_auth_core as core
        info = core.cache_info()
        print(list(info), [list(v) for v in info.values()])
        print(info)
        """
    )
    keys, info = out.splitlines()
    assert keys == str(["roles", "permissions"]) + " " + str([COUNTERS, COUNTERS])
    assert info == str({"roles": zeros(ROLE_BUDGET), "permissions": zeros(PERMISSION_BUDGET)})


def test_configure_sets_budgets_and_clear_keeps_them(caches):
    caches.configure_caches(role_bytes=1, permission_bytes=2)
    assert caches.cache_info() == {"roles": zeros(1), "permissions": zeros(2)}
    assert caches.cache_clear() is None
    assert caches.cache_info() == {"roles": zeros(1), "permissions": zeros(2)}
    caches.configure_caches(True, 18446744073709551615)
    info = caches.cache_info()
    assert info["roles"]["budget"] == 1
    assert info["permissions"]["budget"] == 18446744073709551615
    assert all(type(value) is int for counters in info.values() for value in counters.values())


class Index:
    def __index__(self):
        return 7


def test_configure_takes_index_conversions(caches):
    caches.configure_caches(Index(), 0)
    assert caches.cache_info()["roles"]["budget"] == 7


@pytest.mark.parametrize(
    "args, error, name",
    [
        ((-1, 0), OverflowError, "role_bytes"),
        ((-1, "x"), OverflowError, "role_bytes"),
        ((0, 18446744073709551616), OverflowError, "permission_bytes"),
        ((1.5, 0), TypeError, "role_bytes"),
        ((0, "10"), TypeError, "permission_bytes"),
    ],
)
def test_configure_refuses_bad_budgets_before_touching_the_caches(caches, args, error, name):
    caches.configure_caches(100, 200)
    with pytest.raises(error) as info:
        caches.configure_caches(*args)
    assert getattr(info.value, "__notes__", []) == [f"while processing '{name}'"]
    assert caches.cache_info() == {"roles": zeros(100), "permissions": zeros(200)}


def test_cache_info_is_a_new_dict_each_time(caches):
    first = caches.cache_info()
    first["roles"]["budget"] = 5
    first["extra"] = 1
    assert caches.cache_info() == {"roles": zeros(ROLE_BUDGET), "permissions": zeros(PERMISSION_BUDGET)}
    assert caches.cache_info() is not caches.cache_info()


def test_no_argument_functions_refuse_arguments(core):
    with pytest.raises(TypeError):
        core.cache_info(1)
    with pytest.raises(TypeError):
        core.cache_clear(1)
    with pytest.raises(TypeError):
        core.configure_caches(1)
