import inspect
import subprocess
import sys

import pytest

CLASSES = ["Resource", "Permission", "Role", "ResourceDefinition", "PermissionDefinition", "RoleDefinition"]
FUNCTIONS = {
    "make_resource": "(resource_name, args, shared=True)",
    "resources_built": "()",
    "_rebuild": "(cls, kwargs)",
    "_rebuild_resource": "(name, fields, values)",
    "build_role": "(roles, role_signature)",
    "build_permission": "(resources, permission)",
    "auth_roles": "(roles, token_roles_claim)",
    "assert_every": "(roles, resources, token_roles_claim, permissions)",
    "filter_roles": "(roles, token_roles_claim, filters, target_roles, scope_dims)",
    "filter_one_role": "(role_def, role_args, filters, target_roles, scope_dims)",
    "arg_matches": "(role_value, filter_value)",
    "check_wildcard": "(wildcard, value)",
    "cache_clear": "()",
    "configure_caches": "(role_bytes, permission_bytes)",
    "cache_info": "()",
    "parse_permission_args": "(resource_str)",
    "parse_permission": "(clause)",
    "parse_body": "(body)",
    "parse_sub_role": "(clause)",
    "parse_role": "(role_signature, role_yaml, resources)",
    "load_resources": "(text, name=None)",
    "load_roles": "(text, resources, name=None)",
    "yaml_load": "(text)",
    "check_enums": "()",
}
CONSTANTS = {
    "BUILD_PROFILE": "release",
    "MAX_DEPTH": 1000,
    "NULL_RESOURCE_ARG": "null",
    "ACTION_VALUES": ("d", "deploy", "execute", "r", "w"),
    "WILDCARD_VALUES": ("wildcard", "partial_wildcard", "specified"),
}
ALL = CLASSES + list(FUNCTIONS) + list(CONSTANTS)


def test_all_lists_every_name_in_order(core):
    assert core.__all__ == ALL
    assert all(hasattr(core, name) for name in ALL)


# The class attributes and methods of each public class, in declaration order.
MEMBERS = {
    "Resource": ["__init_subclass__", "__get_validators__", "__get_pydantic_core_schema__", "dict", "model_dump",
                 "__reduce__"],
    "Permission": ["__get_pydantic_core_schema__", "__get_validators__", "dict", "model_dump", "__reduce__"],
    "Role": ["__get_pydantic_core_schema__", "__get_validators__", "get_all_permissions", "dict", "model_dump",
             "__reduce__"],
    "ResourceDefinition": ["assert_actions_allowed", "get_resource", "__get_pydantic_core_schema__",
                           "__get_validators__", "dict", "model_dump", "__reduce__"],
    "PermissionDefinition": ["build", "__get_pydantic_core_schema__", "__get_validators__", "dict", "model_dump",
                             "__reduce__"],
    "RoleDefinition": ["build", "__get_pydantic_core_schema__", "__get_validators__", "dict", "model_dump",
                       "__reduce__"],
}


@pytest.mark.parametrize("name", CLASSES)
def test_class_methods_in_declaration_order(core, name):
    members = MEMBERS[name]
    assert [member for member in vars(getattr(core, name)) if member in members] == members


def test_constants_have_exact_values_and_types(core):
    for name, value in CONSTANTS.items():
        got = getattr(core, name)
        assert got == value and type(got) is type(value), name


def test_functions_are_bound_builtins_with_text_signatures(core):
    for name, signature in FUNCTIONS.items():
        fn = getattr(core, name)
        assert fn.__name__ == name
        assert fn.__module__ == "brevink_auth._brevink_auth_core"
        assert fn.__self__ is core
        assert str(inspect.signature(fn)) == signature, name
        assert fn.__text_signature__ == signature and fn.__doc__, name


def test_docstring(core):
    assert core.__doc__ == (
        "The extension module `brevink_auth._brevink_auth_core`.\n"
        "\n"
        "`gil_used = true`: the module relies on the GIL for the ordering guarantees of the calls it\n"
        "makes back into Python (registry lookups, `re`, the pydantic shadow models), so it asks\n"
        "free-threaded interpreters to keep the GIL enabled while it is loaded."
    )


def test_no_argument_functions_refuse_arguments(core):
    with pytest.raises(TypeError, match=r"check_enums\(\) takes no arguments \(1 given\)"):
        core.check_enums(1)


def test_import_is_lazy(run_isolated):
    run_isolated(
        """
        import sys
        import brevink_auth._brevink_auth_core
        for name in ("brevink_auth.enums", "brevink_auth.exceptions", "brevink_auth.entities._compat", "yaml", "re"):
            assert name not in sys.modules or name == "re", name
        assert "brevink_auth.enums" not in sys.modules
        """
    )


def test_second_import_makes_a_new_module(run_isolated):
    run_isolated(
        """
        import sys
        import brevink_auth._brevink_auth_core as first
        del sys.modules["brevink_auth._brevink_auth_core"]
        import brevink_auth._brevink_auth_core as second
        assert first is not second
        assert first.__all__ == second.__all__
        second.check_enums()
        """
    )


def test_start_up_out_of_memory_raises_memory_error(run_isolated):
    # The execution step runs again on a fresh module with one allocation
    # failing, for every allocation it makes in turn (the growth of __all__
    # included): each failure is the interpreter's own MemoryError, never an
    # error the module made in its place. The interpreter survives a few
    # failed allocations of its own, so the scan ends only after a run of
    # successes.
    out = run_isolated(
        """
        import importlib.util
        import _testcapi
        import brevink_auth._brevink_auth_core

        spec = importlib.util.find_spec("brevink_auth._brevink_auth_core")
        failures, successes, index = [], 0, 0
        while successes < 20:
            module = importlib.util.module_from_spec(spec)
            _testcapi.set_nomemory(index, index + 1)
            try:
                spec.loader.exec_module(module)
            except BaseException as exc:
                failures.append(exc)
                successes = 0
            else:
                successes += 1
            finally:
                _testcapi.remove_mem_hooks()
            index += 1
        assert module.__all__ == brevink_auth._brevink_auth_core.__all__
        others = [repr(exc) for exc in failures if type(exc) is not MemoryError]
        assert not others, others
        print(len(failures))
        """
    )
    assert int(out) > 35, out


def test_sub_interpreter_import_is_refused(run_isolated):
    # A legacy sub-interpreter, which every supported version can make and
    # which leaves the refusal to the module (an isolated one is refused by
    # the interpreter itself from 3.12 on).
    out = run_isolated(
        """
        import _testcapi
        import brevink_auth._brevink_auth_core
        assert _testcapi.run_in_subinterp(
            "import os\\n"
            "try:\\n"
            "    import brevink_auth._brevink_auth_core\\n"
            "except ImportError as exc:\\n"
            "    os.write(1, str(exc).encode())\\n"
        ) == 0
        """
    )
    assert "cannot be loaded in a sub-interpreter" in out, out


def test_only_the_entry_point_is_exported(core):
    result = subprocess.run(["nm", "-D", "--defined-only", core.__file__], capture_output=True, text=True)
    if result.returncode != 0:
        pytest.skip("nm is not available")
    symbols = [line.split()[-1] for line in result.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit__brevink_auth_core"]
