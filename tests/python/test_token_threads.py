"""Token checks and role filters from eight threads over shared definitions,
while a ninth clears and resizes the caches, answer as one thread does."""

import sys
import threading

import pytest

from brevink_auth import _brevink_auth_core as core
from brevink_auth.exceptions import InsufficientRightsException
from definition_data import make_definitions, native_classes, resource_data, role_data

JOBS = resource_data("jobs", {"org": "wildcard", "env": "partial_wildcard"})
LOGS = resource_data("logs", {"org": "wildcard"})
READER = role_data("reader", [], [(["r"], "jobs", {}), (["r"], "logs", {})])
DEPLOYER = role_data("deployer", ["env"], [(["d", "w"], "jobs", {})], [READER])
ADMIN = role_data("admin", ["org"], [(["w"], "logs", {})], [DEPLOYER, READER])
DATA = {"resources": [JOBS, LOGS], "roles": [READER, DEPLOYER, ADMIN]}

CLAIMS = [[f"admin/org{i % 7}", f"deployer/e{i % 3}", "reader", "admin/(org1|org2)"] for i in range(12)]
PERMISSIONS = [[f"r:jobs/org{i % 9},e{i % 4}", f"w:logs/org{i % 5}"] for i in range(12)]
QUERIES = [({"env": "e1"}, None, ["env"]), ({"org": "org2"}, ["admin"], ["org"]), ({}, ["deployer"], [])]


def answers(roles, resources):
    out = []
    for claim in CLAIMS:
        for permissions in PERMISSIONS:
            try:
                out.append(core.assert_every(roles, resources, claim, permissions))
            except InsufficientRightsException:
                out.append("denied")
        for filters, targets, scope in QUERIES:
            found = core.filter_roles(roles, claim, filters, targets, scope)
            out.append([(role.name, dict(role.args), role) for role in found])
    return out


@pytest.fixture
def fast_switching():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def test_threads_agree_with_one_while_the_caches_are_cleared(fast_switching):
    roles, resources = make_definitions(DATA, native_classes(core))
    core.cache_clear()
    expected = answers(roles, resources)
    assert "denied" in expected and None in expected

    done = threading.Event()
    churned = []

    def churn():
        budgets = [(4096, 2048), (0, 0), (1 << 20, 1 << 18), (16777216, 4194304)]
        round = 0
        while not done.is_set():
            if round % 2:
                core.cache_clear()
            else:
                core.configure_caches(*budgets[round // 2 % len(budgets)])
            round += 1
        churned.append(round)

    results = [None] * 8

    def work(index):
        results[index] = [answers(roles, resources) for _ in range(3)]

    churner = threading.Thread(target=churn)
    workers = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    churner.start()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    done.set()
    churner.join()
    core.configure_caches(16777216, 4194304)
    assert churned[0] > 100
    for rounds in results:
        assert rounds == [expected] * 3
