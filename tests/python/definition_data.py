"""Definitions written as plain data, made into objects of either kind.

A resource is a dict {"resource_name", "args": {name: rule}, "additional_actions"};
a role is a dict {"name", "args": [names], "permissions": [(actions, resource
name, fixed args)], "sub_roles": [role dicts]}, where one role dict reused in
several places is one shared definition. `make_definitions` turns such data
into the `roles` and `resources` mappings of a token check, built from stand-in
classes (plain objects with the entity classes' attributes) or from the
module's own classes.
"""

from types import SimpleNamespace

import token_model


class StandInResourceDefinition:
    def __init__(self, resource_name, args, additional_actions=()):
        self.resource_name = resource_name
        self.args = dict(args)
        self.additional_actions = list(additional_actions)
        # As the module does, the type is interned when the definition is made.
        token_model.STAND_IN_TYPES.intern(self)


class StandInPermissionDefinition:
    def __init__(self, resource_definition):
        self.resource_definition = resource_definition


class StandInRoleDefinition:
    def __init__(self, name, permission_definitions, args, sub_role_definitions):
        self.name = name
        self.permission_definitions = list(permission_definitions)
        self.args = list(args)
        self.sub_role_definitions = list(sub_role_definitions)

    def build(self, **kwargs):
        for name in self.args:
            if name not in kwargs:
                raise AssertionError()
        return token_model.build_role_tree(self, kwargs)


STAND_INS = SimpleNamespace(
    ResourceDefinition=StandInResourceDefinition,
    PermissionDefinition=StandInPermissionDefinition,
    RoleDefinition=StandInRoleDefinition,
)


def native_classes(core):
    """The module's definition classes."""
    names = ("ResourceDefinition", "PermissionDefinition", "RoleDefinition")
    return SimpleNamespace(**{name: getattr(core, name) for name in names})


def make_definitions(data, classes):
    """(roles, resources): name to definition, the later of two equal names winning."""
    resources = {}
    for item in data["resources"]:
        resources[item["resource_name"]] = classes.ResourceDefinition(
            resource_name=item["resource_name"],
            args=dict(item["args"]),
            additional_actions=list(item.get("additional_actions", [])),
        )
    made = {}

    def make_role(item):
        entries = [
            (set(actions), classes.PermissionDefinition(resource_definition=resources[name]), dict(fixed))
            for actions, name, fixed in item.get("permissions", [])
        ]
        return classes.RoleDefinition(
            name=item["name"],
            permission_definitions=entries,
            args=list(item.get("args", [])),
            sub_role_definitions=[made[id(sub)] for sub in item.get("sub_roles", [])],
        )

    # Sub-roles first, without recursion: test trees may be deeper than the
    # interpreter's own limit.
    def role(root):
        stack = [root]
        while stack:
            item = stack[-1]
            pending = [sub for sub in item.get("sub_roles", []) if id(sub) not in made]
            if pending:
                stack.extend(pending)
                continue
            stack.pop()
            if id(item) not in made:
                made[id(item)] = make_role(item)
        return made[id(root)]

    roles = {}
    for item in data["roles"]:
        roles[item["name"]] = role(item)
    return roles, resources


def role_data(name, args=(), permissions=(), sub_roles=()):
    return {"name": name, "args": list(args), "permissions": list(permissions), "sub_roles": list(sub_roles)}


def resource_data(resource_name, args, additional_actions=()):
    return {"resource_name": resource_name, "args": dict(args), "additional_actions": list(additional_actions)}
