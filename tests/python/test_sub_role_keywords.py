"""A sub-role's argument that its parent passes on as a keyword without
declaring it: the build is refused on every thread, including a thread's
first builds, whose working memory grows while the sub-role's names are added."""

import threading

CLASH = "brevink_auth.entities.role.RoleDefinition.build() got multiple values for keyword argument '{}'"


def clash_tree(core, held, clash, added):
    """top declares `held`, mid passes them on, leaf adds `added` then `clash`."""
    RD = core.RoleDefinition
    leaf = RD(name="leaf", permission_definitions=[], args=[*added, clash], sub_role_definitions=[])
    mid = RD(name="mid", permission_definitions=[], args=[], sub_role_definitions=[leaf])
    return RD(name="top", permission_definitions=[], args=held, sub_role_definitions=[mid])


def test_the_reported_tree_is_refused_in_a_fresh_process(run_isolated):
    out = run_isolated(
        """
        import brevink_auth._brevink_auth_core as core
        RD = core.RoleDefinition
        leaf = RD(name="leaf", permission_definitions=[], args=["org", "env"], sub_role_definitions=[])
        mid = RD(name="mid", permission_definitions=[], args=[], sub_role_definitions=[leaf])
        top = RD(name="top", permission_definitions=[], args=["env"], sub_role_definitions=[mid])
        for _ in range(2):
            try:
                core.build_role({"top": top}, "top/eu")
                print("built")
            except Exception as error:
                print(type(error).__name__, error)
        """
    )
    assert out.splitlines() == [f"TypeError {CLASH.format('env')}"] * 2


def test_each_fresh_thread_refuses_the_clash_wherever_its_memory_grows(core):
    outcomes = {}

    def build(case):
        held_count, clash_at, added_count = case
        held = [f"k{i}" for i in range(held_count)]
        top = clash_tree(core, held, held[clash_at], [f"n{i}" for i in range(added_count)])
        try:
            core.build_role({"top": top}, "top/" + ",".join("v" * held_count))
            outcomes[case] = "built"
        except TypeError as error:
            outcomes[case] = str(error)

    cases = [(held, at, added) for held in range(1, 10) for at in range(held) for added in range(10)]
    for case in cases:
        thread = threading.Thread(target=build, args=(case,))
        thread.start()
        thread.join()
    wrong = {case: got for case, got in outcomes.items() if got != CLASH.format(f"k{case[1]}")}
    assert len(outcomes) == len(cases)
    assert wrong == {}
