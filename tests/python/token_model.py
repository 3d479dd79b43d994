"""A pure-Python model of the token check, for tests and benchmarks.

The plainest reading of the four token-side functions (`build_role`,
`build_permission`, `auth_roles`, `assert_every`): roles are built recursively
and kept in a dict keyed by the definition and its arguments, permissions are
built anew each time, and argument values are matched with `re.fullmatch`.
Definitions are read through their attributes only, so the model runs on
stand-in objects and on the native classes alike. Errors are those the module
raises: the same types and, where the package's helpers make them, the very
same exceptions.
"""

import re
from collections import namedtuple

from brevink_auth.entities import _compat
from brevink_auth.exceptions import InsufficientRightsException

MAX_DEPTH = 1000
NULL_RESOURCE_ARG = "null"
ACTION_BITS = {"d": 1, "deploy": 2, "execute": 4, "r": 8, "w": 16}

_ACTIONS_CLASH = (
    "brevink_auth.entities.permission.PermissionDefinition.build() got multiple values for keyword "
    "argument 'actions'"
)
_KEYWORD_CLASH = (
    "brevink_auth.entities.role.RoleDefinition.build() got multiple values for keyword argument '{}'"
)

ResourceType = namedtuple("ResourceType", "name fields")
Resource = namedtuple("Resource", "type values")
Permission = namedtuple("Permission", "resource resource_name actions")


class Role:
    """A built role: its own and its sub-roles' permissions, merged per resource."""

    def __init__(self, name, args, arg_list, permissions, sub_roles):
        self.name = name
        self.args = args
        self.arg_list = arg_list
        self.permissions = permissions
        self.sub_roles = sub_roles
        self.depth = 1 + max((sub.depth for sub in sub_roles), default=0)


def text_of(member):
    """The text of an enum member or of a plain string."""
    return getattr(member, "value", member)


def wildcard_accepts(rule, value):
    if rule == "wildcard":
        return value == "*" or "*" not in value
    if rule == "partial_wildcard":
        return "*" not in value or value.index("*") == len(value) - 1
    return "*" not in value


def match_arg_value(role_value, value):
    return re.fullmatch(role_value.replace("*", ".*"), value) is not None


# Equal definitions share one type, which keeps the field order of the first.
_TYPES = {}


def resource_type(resource_definition):
    fields = {name: text_of(rule) for name, rule in resource_definition.args.items()}
    key = (resource_definition.resource_name, frozenset(fields.items()))
    if key not in _TYPES:
        _TYPES[key] = ResourceType(resource_definition.resource_name, tuple(fields.items()))
    return _TYPES[key]


def refuse_values(rtype, keywords):
    """Raise what the package's validator raises for these argument values."""
    _compat.validate_resource(rtype.name, rtype.fields, dict(keywords))
    raise ValueError(f"invalid value for resource '{rtype.name}'")


def resource_contains(granting, requested):
    if granting.type.name != requested.type.name:
        return False
    if granting.type is requested.type:
        return all(map(match_arg_value, granting.values, requested.values))
    requested_fields = [field for field, _ in requested.type.fields]
    for (field, _), value in zip(granting.type.fields, granting.values):
        if field not in requested_fields:
            raise AttributeError(f"'{requested.type.name}' object has no attribute '{field}'")
        if not match_arg_value(value, requested.values[requested_fields.index(field)]):
            return False
    return True


def role_grants(role, permission):
    for granted in role.permissions:
        if granted.resource_name != permission.resource_name:
            continue
        if permission.actions & ~granted.actions:
            continue
        if resource_contains(granted.resource, permission.resource):
            return True
    return False


def zip_signature_args(names, signature):
    _, _, values = signature.partition("/")
    return dict(zip(names, values.split(",") if values else []))


def require_str(obj, method, what):
    """Raise the error a token-side function raises for a non-str."""
    type_name = type(obj).__name__
    if isinstance(obj, (bytes, bytearray)):
        raise TypeError(f"{what} must be str, not '{type_name}'")
    try:
        getattr(obj, method)
    except AttributeError:
        raise AttributeError(f"'{type_name}' object has no attribute '{method}'") from None
    raise AttributeError(f"{what} must be str, not '{type_name}' (str-like objects are not supported)")


def encodable(text):
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        return error
    return None


def build_level(definition, keywords):
    """The resources of a role's own permission clauses, in clause order."""
    if "self" in keywords:
        raise TypeError("RoleDefinition.build() got multiple values for argument 'self'")
    for name in definition.args:
        if name not in keywords:
            raise AssertionError()
    resources = {}
    for actions, permission_definition, fixed in definition.permission_definitions:
        if "actions" in keywords or "actions" in fixed:
            raise TypeError(_ACTIONS_CLASH)
        if "self" in fixed:
            raise TypeError("PermissionDefinition.build() got multiple values for argument 'self'")
        resource_definition = permission_definition.resource_definition
        rtype = resource_type(resource_definition)
        values = tuple(fixed.get(field, keywords.get(field, "*")) for field, _ in rtype.fields)
        if not all(wildcard_accepts(rule, value) for (_, rule), value in zip(rtype.fields, values)):
            reported = {**keywords, **fixed}
            for name in resource_definition.args:
                reported.setdefault(name, "*")
            refuse_values(rtype, reported)
        key = Resource(rtype, values)
        resources[key] = resources.get(key, 0) | sum({ACTION_BITS[text_of(a)] for a in actions})
    return resources


def sub_role_keywords(definition, keywords, sub_role):
    sub_keywords = dict(keywords)
    for name in dict.fromkeys(sub_role.args):
        if name in definition.args:
            continue
        if name in keywords:
            raise TypeError(_KEYWORD_CLASH.format(name))
        sub_keywords[name] = "*"
    return sub_keywords


def build_role_tree(definition, keywords, depth=1, memo=None):
    """The built role; a sub-role met again with the same keywords is built once."""
    memo = {} if memo is None else memo
    resources = build_level(definition, keywords)
    sub_roles = []
    for sub_definition in definition.sub_role_definitions:
        sub_keywords = sub_role_keywords(definition, keywords, sub_definition)
        key = (id(sub_definition), tuple(sub_keywords.items()))
        if key in memo:
            sub_role = memo[key][1]
            if depth + sub_role.depth > MAX_DEPTH:
                raise RecursionError("maximum recursion depth exceeded")
        else:
            if depth >= MAX_DEPTH:
                raise RecursionError("maximum recursion depth exceeded")
            sub_role = build_role_tree(sub_definition, sub_keywords, depth + 1, memo)
            memo[key] = (sub_definition, sub_role)
        for permission in sub_role.permissions:
            resources[permission.resource] = resources.get(permission.resource, 0) | permission.actions
        sub_roles.append(sub_role)
    permissions = [Permission(resource, resource.type.name, actions) for resource, actions in resources.items()]
    return Role(definition.name, keywords, list(definition.args), permissions, sub_roles)


def parse_permission(text):
    clause = _compat.legacy_parse_permission(text)
    return clause["actions"], clause["resource_name"], clause["resource_args"], clause["args"]


class TokenModel:
    """The token-side functions over a dict role cache.

    `role_type` and `resource_type` are the definition classes the mappings'
    values must be instances of; None accepts any object.
    """

    def __init__(self, role_type=None, resource_type=None):
        self.role_type = role_type
        self.resource_type = resource_type
        self.role_cache = {}

    def cache_clear(self):
        self.role_cache.clear()

    def lookup(self, mapping, name, table, expected, class_name):
        if type(mapping) is dict:
            value = mapping.get(name)
            if value is None and name not in mapping:
                return None
        elif name in mapping:
            value = mapping[name]
        else:
            return None
        if expected is not None and not isinstance(value, expected):
            raise AttributeError(
                f"{table} values must be {class_name} objects, not '{type(value).__name__}' ({table}[{name!r}])"
            )
        return value

    def role_definition(self, roles, name):
        return self.lookup(roles, name, "ROLES", self.role_type, "RoleDefinition")

    def role_from_signature(self, definition, signature):
        keywords = zip_signature_args(definition.args, signature)
        key = (id(definition), tuple(keywords.items()))
        if key not in self.role_cache:
            self.role_cache[key] = (definition, build_role_tree(definition, keywords))
        return self.role_cache[key][1]

    def permission(self, resources, text):
        actions, resource_name, resource_args, block = parse_permission(text)
        definition = self.lookup(resources, resource_name, "RESOURCES", self.resource_type, "ResourceDefinition")
        if definition is None:
            raise InsufficientRightsException()
        keywords = dict(zip(definition.args, resource_args))
        keywords.update(block)
        keywords = {name: NULL_RESOURCE_ARG if value == "None" else value for name, value in keywords.items()}
        rtype = resource_type(definition)
        for field, rule in rtype.fields:
            if field not in keywords or not wildcard_accepts(rule, keywords[field]):
                refuse_values(rtype, keywords)
        if any(action not in ACTION_BITS for action in actions):
            raise ValueError("invalid permission actions")
        resource = Resource(rtype, tuple(keywords[field] for field, _ in rtype.fields))
        return Permission(resource, resource_name, sum({ACTION_BITS[action] for action in actions}))

    def claim_entry(self, roles, entry):
        """("text", entry), or ("unencodable", error, known)."""
        if not isinstance(entry, str):
            require_str(entry, "split", "token roles")
        error = encodable(entry)
        if error is None:
            return ("text", entry)
        return ("unencodable", error, entry.split("/")[0] in roles)

    def build_role(self, roles, role_signature):
        if not isinstance(role_signature, str):
            require_str(role_signature, "partition", "role strings")
        role_signature.encode("utf-8")
        name = role_signature.partition("/")[0]
        definition = self.role_definition(roles, name)
        if definition is None:
            raise KeyError(name)
        return self.role_from_signature(definition, role_signature)

    def build_permission(self, resources, permission):
        if not isinstance(permission, str):
            require_str(permission, "partition", "permission strings")
        permission.encode("utf-8")
        return self.permission(resources, permission)

    def auth_roles(self, roles, token_roles_claim):
        built = []
        for entry in list(token_roles_claim):
            kind, *rest = self.claim_entry(roles, entry)
            if kind == "unencodable":
                error, known = rest
                if known:
                    raise error
                continue
            definition = self.role_definition(roles, entry.partition("/")[0])
            if definition is not None:
                built.append(self.role_from_signature(definition, entry))
        return built

    def granted(self, roles, claim, permission):
        for entry in claim:
            kind, *rest = self.claim_entry(roles, entry)
            if kind == "unencodable":
                if rest[1]:
                    return False
                continue
            definition = self.role_definition(roles, entry.partition("/")[0])
            if definition is not None and role_grants(self.role_from_signature(definition, entry), permission):
                return True
        return False

    def assert_every(self, roles, resources, token_roles_claim, permissions):
        items = iter(permissions)
        claim = None
        for text in items:
            if claim is None:
                claim = list(token_roles_claim)
            if not isinstance(text, str):
                require_str(text, "partition", "permission strings")
            if encodable(text) is not None:
                raise InsufficientRightsException()
            if not self.granted(roles, claim, self.permission(resources, text)):
                raise InsufficientRightsException()


def outcome(call):
    """What a call gives, in the terms the module and the model share."""
    try:
        return ("returned", call())
    except InsufficientRightsException as denied:
        return ("denied", denied.args)
    except (UnicodeError, ValueError) as error:
        return ("invalid", type(error).__name__ if isinstance(error, UnicodeError) else None)
    except (AssertionError, TypeError, AttributeError, KeyError, RecursionError) as error:
        return ("error", type(error).__name__, str(error))
