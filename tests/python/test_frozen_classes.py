"""What every entity class promises as a class: constructor keywords are
names, as for any Python constructor, and the classes themselves, like their
instances, cannot be changed (their methods, and the handle on its type that a
run-time resource class carries)."""

import pytest

from entity_trees import jobs_definition


def fields(core):
    """The keywords of a valid instance of each class, and its class."""
    definition = jobs_definition(core)
    jobs = definition.get_resource()
    resource = jobs(org="acme", env="prod")
    read = set(core.Permission(actions=["r"], resource=resource, resource_name="jobs").actions)
    return {
        "Resource": (jobs, {"org": "acme", "env": "prod"}),
        "Permission": (core.Permission, {"actions": read, "resource": resource, "resource_name": "jobs"}),
        "Role": (core.Role, {"name": "r", "args": {}, "arg_list": [], "permissions": [], "sub_roles": []}),
        "ResourceDefinition": (core.ResourceDefinition, {"resource_name": "jobs", "args": {}}),
        "PermissionDefinition": (core.PermissionDefinition, {"resource_definition": definition}),
        "RoleDefinition": (
            core.RoleDefinition,
            {"name": "r", "permission_definitions": [], "args": [], "sub_role_definitions": []},
        ),
    }


CLASSES = ["Resource", "Permission", "Role", "ResourceDefinition", "PermissionDefinition", "RoleDefinition"]

CALLS = {
    "call": lambda cls, kwargs: cls(**kwargs),
    "__new__": lambda cls, kwargs: cls.__new__(cls, **kwargs),
    "_rebuild": lambda cls, kwargs: __import__("brevink_auth._brevink_auth_core")._brevink_auth_core._rebuild(
        cls, kwargs
    ),
}


@pytest.mark.parametrize("how", sorted(CALLS))
@pytest.mark.parametrize("name", CLASSES)
def test_a_keyword_that_is_not_a_str_is_refused(core, name, how):
    cls, kwargs = fields(core)[name]
    with pytest.raises(TypeError, match="^keywords must be strings$"):
        CALLS[how](cls, {1: 2, **kwargs})


class RaisingEq(str):
    """A str keyword whose own comparison fails."""

    __hash__ = str.__hash__

    def __eq__(self, other):
        raise RuntimeError("compared")


@pytest.mark.parametrize("how", sorted(CALLS))
def test_permission_reads_a_str_subclass_keyword_alike_on_every_path(core, how):
    cls, kwargs = fields(core)["Permission"]
    expected = cls(**kwargs)
    odd = {RaisingEq(key): value for key, value in kwargs.items()}
    assert CALLS[how](cls, odd) == expected


@pytest.mark.parametrize("name", CLASSES + ["_ResourceType"])
def test_the_module_classes_are_immutable(core, name):
    # The type handle's class is not exported: it is reached through a handle.
    cls = getattr(core, name, None) or type(fields(core)["Resource"][0].__brevink_resource_type__)
    with pytest.raises(TypeError):
        cls.extra = 1
    with pytest.raises(TypeError):
        del cls.__reduce__


def test_resource_keeps_refusing_subclasses(core):
    with pytest.raises(TypeError):
        del core.Resource.__init_subclass__
    with pytest.raises(TypeError, match="cannot subclass Resource"):
        type("Jobs", (core.Resource,), {})


@pytest.mark.parametrize("shared", [True, False])
def test_a_run_time_class_keeps_its_type(core, shared):
    from brevink_auth.enums import Wildcard

    jobs = core.make_resource("frozen_jobs", {"org": Wildcard("wildcard")}, shared=shared)
    handle = jobs.__dict__["__brevink_resource_type__"]
    with pytest.raises(TypeError):
        del jobs.__brevink_resource_type__
    with pytest.raises(TypeError):
        jobs.__brevink_resource_type__ = 5
    assert jobs.__dict__["__brevink_resource_type__"] is handle
    assert jobs(org="acme").org == "acme"
