"""load_resources and load_roles: the two definition files, their format
errors with the offending node's position, and the definitions they make."""

import gc
import threading
from collections.abc import Mapping

import pytest
import yaml

RESOURCES_TEXT = "{jobs: {team: specified, job: partial_wildcard, additional_actions: [deploy, r, deploy]}, svc: {}}"


@pytest.fixture
def resources(core):
    return core.load_resources(RESOURCES_TEXT)


def raised(call, *args):
    with pytest.raises(Exception) as caught:
        call(*args)
    return type(caught.value), caught.value.args[0] if len(caught.value.args) == 1 else caught.value.args


def test_resources_file_gives_definitions_in_document_order(core, resources):
    from brevink_auth.enums import Action, Wildcard

    assert list(resources) == ["jobs", "svc"]
    jobs = resources["jobs"]
    assert jobs == core.ResourceDefinition(
        resource_name="jobs",
        args={"team": Wildcard.SPECIFIED, "job": Wildcard.PARTIAL_WILDCARD},
        additional_actions=[Action.DEPLOY, Action.R, Action.DEPLOY],
    )
    assert resources["svc"] == core.ResourceDefinition(resource_name="svc", args={}, additional_actions=[])
    assert core.load_resources("{}") == {}


def test_loaded_definitions_share_the_interned_resource_classes(core, resources):
    made = core.make_resource("jobs", {"team": "specified", "job": "partial_wildcard"})
    assert resources["jobs"].get_resource() is made
    again = core.load_resources(RESOURCES_TEXT)
    assert again["jobs"].get_resource() is made


@pytest.mark.parametrize(
    "text, error, message",
    [
        ("", TypeError, "resources: the document is empty, expected a mapping at the top level"),
        ("# only a comment\n", TypeError, "resources: the document is empty, expected a mapping at the top level"),
        ("[a]", TypeError, "resources: expected a mapping at the top level, found list (line 1, column 1)"),
        ("{1: {}}", TypeError, "resource names must be strings, found int (line 1, column 2)"),
        ("{jobs: [a]}", TypeError, "resource 'jobs': expected a mapping of arguments, found list (line 1, column 8)"),
        ("jobs:\n", TypeError, "resource 'jobs': expected a mapping of arguments, found NoneType (line 1, column 6)"),
        ("jobs: 2001-12-14", TypeError, "resource 'jobs': expected a mapping of arguments, found date (line 1, column 7)"),
        (
            "jobs: 2001-12-14 21:59:43",
            TypeError,
            "resource 'jobs': expected a mapping of arguments, found datetime (line 1, column 7)",
        ),
        ("{jobs: {1: wildcard}}", TypeError, "resource 'jobs': argument names must be strings, found int (line 1, column 9)"),
        (
            "{jobs: {additional_actions: deploy}}",
            TypeError,
            "resource 'jobs': additional_actions must be a list, found str (line 1, column 29)",
        ),
        ("{jobs: {additional_actions: [d, x]}}", ValueError, "resource 'jobs': invalid additional action (line 1, column 33)"),
        ("{jobs: {additional_actions: [d, 1]}}", ValueError, "resource 'jobs': invalid additional action (line 1, column 33)"),
        (
            "{jobs: {team: Specified}}",
            ValueError,
            "resource 'jobs': argument 'team' must be one of 'wildcard', 'partial_wildcard' or 'specified' (line 1, column 15)",
        ),
        (
            "jobs:\n  team: null\n",
            ValueError,
            "resource 'jobs': argument 'team' must be one of 'wildcard', 'partial_wildcard' or 'specified' (line 2, column 9)",
        ),
        ("a: |\n  x\n", ValueError, "YAML block scalars ('|', '>') are not supported (line 1, column 4)"),
    ],
)
def test_malformed_resources_files(core, text, error, message):
    assert raised(core.load_resources, text) == (error, message)


def test_repeated_keys_keep_the_last_value(core):
    (jobs,) = core.load_resources("{jobs: {team: specified}, jobs: {x: wildcard}}").values()
    assert list(jobs.args) == ["x"]


ROLES_TEXT = """\
admin/team:
  - r+w:jobs/team
  - viewer
  - ops
ops/region,zone:
  - viewer/ignored
viewer:
  - r:jobs
not_a_role: {a: 1}
1: x
"""


def test_roles_file_resolves_every_role_and_skips_non_list_pairs(core, resources):
    from brevink_auth.enums import Action

    roles = core.load_roles(ROLES_TEXT, resources)
    assert list(roles) == ["admin", "ops", "viewer"]
    admin = roles["admin"]
    assert admin.args == ["team"] and roles["ops"].args == ["region", "zone"]
    ((actions, permission, fixed),) = admin.permission_definitions
    assert actions == {Action.R, Action.W} and fixed == {}
    assert permission.resource_definition == resources["jobs"]
    assert [sub.name for sub in admin.sub_role_definitions] == ["viewer", "ops"]


def test_a_shared_sub_role_is_one_record_resolved_once(core, probe, resources):
    class Counting(dict):
        reads = 0

        def __getitem__(self, key):
            Counting.reads += 1
            return super().__getitem__(key)

    roles = core.load_roles(ROLES_TEXT, Counting(resources))
    assert Counting.reads == 2  # admin's clause and viewer's, once each
    admin, ops, viewer = roles.values()
    from_admin, from_ops = admin.sub_role_definitions[0], ops.sub_role_definitions[0]
    assert probe.record_id(from_admin) == probe.record_id(from_ops) == probe.record_id(viewer)
    assert probe.record_id(admin.sub_role_definitions[1]) == probe.record_id(ops)
    assert from_admin == viewer


@pytest.mark.parametrize(
    "text, args",
    [
        ("'admin/x,y': []", ["x", "y"]),
        ("'admin/x,,': []", ["x", "", ""]),
        ("{admin/: []}", []),
        ("{admin: []}", []),
    ],
)
def test_declared_arguments_come_from_the_signature(core, text, args):
    assert core.load_roles(text, {})["admin"].args == args


def test_signatures_sharing_a_name_keep_the_first_position_and_the_last_definition(core, resources):
    roles = core.load_roles("{admin/a: ['r:jobs'], viewer: [], admin/b: ['w:jobs']}", resources)
    assert list(roles) == ["admin", "viewer"]
    ((actions, _, _),) = roles["admin"].permission_definitions
    assert roles["admin"].args == ["b"] and {a.value for a in actions} == {"w"}


def test_a_sub_role_clause_takes_the_first_signature_of_its_name(core):
    roles = core.load_roles("{admin: [viewer/b], viewer/a: [], viewer/b: []}", {})
    assert roles["admin"].sub_role_definitions[0].args == ["a"]


def test_resources_are_read_by_item_access_only_when_a_clause_needs_them(core, resources):
    class Table(Mapping):
        def __init__(self):
            self.asked = []

        def __getitem__(self, key):
            self.asked.append(key)
            return resources[key]

        def __iter__(self):
            raise AssertionError("iterated")

        def __len__(self):
            raise AssertionError("measured")

        def __contains__(self, key):
            raise AssertionError("membership tested")

    table = Table()
    roles = core.load_roles("{a: ['r:jobs', 'w:jobs'], b: [a]}", table)
    assert table.asked == ["jobs", "jobs"]
    assert roles["b"].sub_role_definitions[0] == roles["a"]
    assert list(core.load_roles("{a: [b], b: []}", object())) == ["a", "b"]


class Failing(Mapping):
    def __getitem__(self, key):
        raise LookupError(f"no {key} here")

    def __iter__(self):
        return iter(())

    def __len__(self):
        return 0


@pytest.mark.parametrize(
    "text, table, error, message",
    [
        ("", {}, TypeError, "roles: the document is empty, expected a mapping at the top level"),
        ("[a]", {}, TypeError, "roles: expected a mapping at the top level, found list (line 1, column 1)"),
        ("{1: []}", {}, TypeError, "role signatures must be strings, found int (line 1, column 2)"),
        ("{admin: [1]}", {}, TypeError, "role 'admin': body items must be strings, found int (line 1, column 10)"),
        ("{admin: [viewer, [r]]}", {}, TypeError, "role 'admin': body items must be strings, found list (line 1, column 18)"),
        # Format errors come before any role is resolved.
        ("{admin: [ghost], b: [1]}", {}, TypeError, "role 'b': body items must be strings, found int (line 1, column 22)"),
        ("{admin: [viewer]}", {}, KeyError, "Sub-role viewer not found in role definitions"),
        ("admin:\nviewer: [admin]\n", {}, KeyError, "Sub-role admin not found in role definitions"),
        ("{admin: [admin]}", {}, RecursionError, "maximum recursion depth exceeded"),
        ("{a: [b], b: [a]}", {}, RecursionError, "maximum recursion depth exceeded"),
        ("{admin: ['r:jobs,{k']}", None, ValueError, ("Invalid permission string 'jobs,{k' ", "Missing closing brace")),
        ("{admin: ['r:jobs:x']}", None, ValueError, "too many values to unpack (expected 2)"),
        ("{admin: ['x+deploy+d:svc']}", None, ValueError, "Actions ['deploy', 'x'] not allowed for resource 'svc'"),
        ("{admin: ['r:ghost']}", None, KeyError, "ghost"),
        ("{admin: ['r:jobs,{k=v}']}", None, KeyError, "jobs,"),
        ("{admin: ['r:jobs']}", {"jobs": 5}, AttributeError,
         "RESOURCES values must be ResourceDefinition objects, not 'int' (RESOURCES['jobs'])"),
        ("{admin: ['r:jobs']}", Failing(), LookupError, "no jobs here"),
    ],
)
def test_malformed_roles_files(core, resources, text, table, error, message):
    assert raised(core.load_roles, text, resources if table is None else table) == (error, message)


ROLES_WITH_A_BAD_ROLE = """\
viewer/team:
  - r:jobs/team
admin:
  - viewer
  - {clause}
"""


# An error met while resolving a role names, in a note, the role whose body
# holds the failing clause and the place of its signature; the error itself is
# unchanged.
@pytest.mark.parametrize(
    "text, table, error, role_and_place",
    [
        (ROLES_WITH_A_BAD_ROLE.format(clause="r:ghost"), None, KeyError, "'admin' ({file}line 3, column 1)"),
        (ROLES_WITH_A_BAD_ROLE.format(clause="'r:jobs,{k'"), None, ValueError, "'admin' ({file}line 3, column 1)"),
        (ROLES_WITH_A_BAD_ROLE.format(clause="execute:jobs"), None, ValueError, "'admin' ({file}line 3, column 1)"),
        (ROLES_WITH_A_BAD_ROLE.format(clause="r:jobs:x"), None, ValueError, "'admin' ({file}line 3, column 1)"),
        (ROLES_WITH_A_BAD_ROLE.format(clause="'r:jobs,{a=1=2}'"), None, ValueError, "'admin' ({file}line 3, column 1)"),
        (ROLES_WITH_A_BAD_ROLE.format(clause="ghost"), None, KeyError, "'admin' ({file}line 3, column 1)"),
        ("admin: [viewer]\nviewer: [r:ghost]\n", None, KeyError, "'viewer' ({file}line 2, column 1)"),
        ("admin: [viewer]\nviewer: [admin]\n", None, RecursionError, "'viewer' ({file}line 2, column 1)"),
        ("{a: [], 'b/x,y': ['r:jobs']}", {"jobs": 5}, AttributeError, "'b/x,y' ({file}line 1, column 9)"),
        ("{admin: ['r:jobs']}", Failing(), LookupError, "'admin' ({file}line 1, column 2)"),
    ],
)
@pytest.mark.parametrize("name, file", [(None, ""), ("defs/roles.yaml", "defs/roles.yaml, ")])
def test_a_resolution_error_names_its_role_in_a_note(core, resources, text, table, error, role_and_place, name, file):
    with pytest.raises(error) as caught:
        core.load_roles(text, resources if table is None else table, name=name)
    unnoted = raised(core.load_roles, text, resources if table is None else table)
    assert (type(caught.value), caught.value.args[0] if len(caught.value.args) == 1 else caught.value.args) == unnoted
    assert caught.value.__notes__ == ["while loading role " + role_and_place.format(file=file)]


class CountedName:
    """A file name that counts how often its str() is taken, or refuses it."""

    def __init__(self, text):
        self.text, self.reads = text, 0

    def __str__(self):
        self.reads += 1
        if self.text is None:
            raise RuntimeError("no name")
        return self.text


# A name that is not a str is passed on for PyYAML's re-run only: a note never
# converts it, so it leaves the file out.
def test_a_name_that_is_not_a_str_is_never_converted(core, resources):
    name = CountedName("defs/roles.yaml")
    core.load_roles("{viewer: ['r:jobs/x']}", resources, name=name)
    for given in (name, CountedName(None)):
        with pytest.raises(KeyError) as caught:
            core.load_roles("{viewer: ['r:ghost']}", resources, name=given)
        assert caught.value.__notes__ == ["while loading role 'viewer' (line 1, column 2)"]
        assert given.reads == 0


@pytest.mark.parametrize(
    "text",
    [
        pytest.param("a: |\n x\n", id="block scalar"),
        pytest.param("<<: {a: 1}\n", id="merge key"),
        pytest.param('a: "\tx"\n', id="tab in quotes"),
    ],
)
@pytest.mark.parametrize("load", ["load_resources", "load_roles"])
def test_a_reader_refusal_names_the_file_in_a_note(core, load, text):
    def call(name):
        with pytest.raises((ValueError, yaml.YAMLError)) as caught:
            getattr(core, load)(text, *([{}] if load == "load_roles" else []), name=name)
        return caught.value

    plain, named = call(None), call("defs/x.yaml")
    assert type(named) is type(plain) and str(named) == str(plain)
    assert not hasattr(plain, "__notes__")
    assert named.__notes__ == ["while loading defs/x.yaml"]


@pytest.mark.parametrize("load", ["load_resources", "load_roles"])
def test_text_must_be_a_str(core, load):
    with pytest.raises(TypeError) as caught:
        getattr(core, load)(b"{}", *([{}] if load == "load_roles" else []))
    assert caught.value.__notes__ == ["while processing 'text'"]


@pytest.mark.parametrize("name, shown", [(None, "<unicode string>"), ("defs/roles.yaml", "defs/roles.yaml")])
def test_text_pyyaml_rejects_raises_pyyamls_error_naming_the_file(core, name, shown):
    for call in (lambda: core.load_resources("a: [\n", name), lambda: core.load_roles("a: [\n", {}, name=name)):
        with pytest.raises(yaml.YAMLError) as caught:
            call()
        assert f'in "{shown}", line 2, column 1' in str(caught.value)
        assert not hasattr(caught.value, "__notes__")


def chain_text(length, last="['r:jobs']"):
    lines = [f"role_{i}: [role_{i + 1}]" for i in range(length - 1)]
    return "\n".join(lines + [f"role_{length - 1}: {last}"]) + "\n"


def in_small_thread(call):
    """Runs `call` on a thread with a small native stack: a recursive walk of
    1000 levels would overflow it."""
    outcome = []
    old = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=lambda: outcome.append(call()))
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    return outcome[0]


def test_a_chain_of_max_depth_loads_on_a_small_stack_and_one_more_is_refused(core, resources):
    text = chain_text(1000)
    roles = in_small_thread(lambda: core.load_roles(text, resources))
    assert len(roles) == 1000
    deepest = roles["role_0"]
    for _ in range(999):
        (deepest,) = deepest.sub_role_definitions
    assert deepest.name == "role_999" and len(deepest.permission_definitions) == 1
    with pytest.raises(RecursionError, match="^maximum recursion depth exceeded$"):
        core.load_roles(chain_text(1001), resources)


@pytest.mark.parametrize("reused, refused", [("role_0", True), ("role_1", False)])
def test_a_resolved_sub_role_too_deep_for_its_later_parent_is_refused(core, reused, refused):
    # role_0 heads a chain of 999 and is resolved first; top and mid add two.
    text = chain_text(999, last="[]") + f"top: [mid]\nmid: [{reused}]\n"
    if refused:
        with pytest.raises(RecursionError):
            core.load_roles(text, {})
    else:
        assert core.load_roles(text, {})["top"].sub_role_definitions[0].name == "mid"


def test_repeated_blocks_and_argument_lists_read_alike_in_every_role(core, resources):
    text = (
        "'a/x,y': ['r:jobs/a,{team=x}', 'w:jobs/a,{team=x}', 'r:jobs/a,{team=y, job=z}', 'r:jobs']\n"
        "'b/x,y': ['r:svc/a,b,{team=x}']\n"
        "'c/xy': []\n"
        "'d/x,y,z': []\n"
    )
    roles = core.load_roles(text, resources)
    assert [fixed for _, _, fixed in roles["a"].permission_definitions] == [
        {"team": "x"}, {"team": "x"}, {"team": "y", "job": "z"}, {}
    ]
    assert [fixed for _, _, fixed in roles["b"].permission_definitions] == [{"team": "x"}]
    assert [role.args for role in roles.values()] == [["x", "y"], ["x", "y"], ["xy"], ["x", "y", "z"]]
    roles["a"].permission_definitions[0][2]["team"] = "changed"
    assert roles["b"].permission_definitions[0][2] == {"team": "x"}


@pytest.mark.parametrize("kept", ["role_0", "role_500", "role_999"])
def test_a_definition_kept_from_a_file_outlives_the_rest_of_it(core, resources, kept):
    roles = core.load_roles(chain_text(1000), resources)
    definition = roles[kept]
    _, permission, _ = roles["role_999"].permission_definitions[0]
    expected = core.load_roles(chain_text(1000), resources)[kept]
    del roles
    gc.collect()
    assert definition == expected
    deepest = definition
    while deepest.sub_role_definitions:
        (deepest,) = deepest.sub_role_definitions
    assert deepest.name == "role_999" and deepest.permission_definitions[0][2] == {}
    assert permission.resource_definition == resources["jobs"]
    # The last reference goes on a small stack: a chain of any depth is
    # released without one nested call per level.
    holder = [definition]
    del definition, expected
    in_small_thread(holder.clear)
    assert permission.resource_definition == resources["jobs"]


@pytest.mark.parametrize(
    "function, doc",
    [
        (
            "load_resources",
            "Parses the text of `resources.yaml`: `{name: ResourceDefinition}` in document order.\n"
            "`name` is the name of the file the text was read from (see `load_document`).",
        ),
        (
            "load_roles",
            "Parses the text of `roles.yaml` against `resources` (`{name: ResourceDefinition}`):\n"
            "`{name: RoleDefinition}` in document order. `name` is the name of the file the text was read\n"
            "from (see `load_document`).",
        ),
        (
            "parse_role",
            "`parse_role(role_signature, role_yaml, resources)` over Python dicts.\n\n"
            "Signatures and body items that are not strings, and resources that are not\n"
            "`ResourceDefinition`s, are left to the legacy Python `parse_role` (parsing is free of side\n"
            "effects on the definitions, so it simply starts over).",
        ),
    ],
)
def test_docstrings(core, function, doc):
    assert getattr(core, function).__doc__ == doc
