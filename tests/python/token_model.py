"""A pure-Python model of the token check, for tests and benchmarks.

The plainest reading of the four token-side functions (`build_role`,
`build_permission`, `auth_roles`, `assert_every`) and of the two caches
behind them: roles are built recursively, permissions are parsed with the
package's pure parser, argument values are matched with `re.fullmatch`, and
each cache is an ordered dict under a byte budget that counts its hits and
misses and charges each entry the approximate bytes the module charges.
Definitions are read through their attributes only, so the model runs on
stand-in objects and on the native classes alike; `identity` tells two
definitions apart as the module does (the module's getters make a new object
each time, so for its classes that is the record a test probe reports).
Errors are those the module raises: the same types and messages and, where the
package's helpers make them, the very same exceptions.
"""

import re
from collections import OrderedDict, namedtuple

from brevink_auth.entities import _compat
from brevink_auth.exceptions import InsufficientRightsException

MAX_DEPTH = 1000
NULL_RESOURCE_ARG = "null"
ACTION_BITS = {"d": 1, "deploy": 2, "execute": 4, "r": 8, "w": 16}
CACHEABLE_TEXT = 512  # bytes; a longer argument value or permission text bypasses its cache
ROLE_BUDGET = 16 * 1024 * 1024
PERMISSION_BUDGET = 4 * 1024 * 1024
ENTRY_SHARE_SHIFT = 5  # an entry may take at most a 32nd of its cache's budget
ENTRY_OVERHEAD = 41
# The approximate bytes of a built role: each level, each argument pair, the
# reserved permission slots (at least four once there is one), the positions,
# the sub-role slots and the resource-name index; each resource the level adds
# and each of its values.
LEVEL_COST = 328
ARG_COST = 72
PERMISSION_SLOT_COST = 56
MIN_PERMISSION_SLOTS = 4
POSITION_COST = 4
SUB_ROLE_COST = 8
NAME_INDEX_COST = 57
RESOURCE_COST = 32
VALUE_SLOT_COST = 16
# A role-cache key: its base and each (name, value) pair.
KEY_COST = 56
KEY_PAIR_COST = 80
# A permission-cache entry: its base, each value's text, and a resource name
# of its own when the string names the resource differently from its definition.
PERMISSION_COST = 144
VALUE_TEXT_COST = 32
OWN_NAME_COST = 32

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


def utf8_length(text):
    return len(text.encode("utf-8", "surrogatepass"))


class TypeRegistry:
    """Resource types by name and set of (field, rule) pairs: definitions with
    the same name and rules share one type, which keeps the field order of the
    definition interned first."""

    def __init__(self):
        self.types = {}

    def intern(self, resource_definition):
        fields = {name: text_of(rule) for name, rule in resource_definition.args.items()}
        key = (resource_definition.resource_name, frozenset(fields.items()))
        if key not in self.types:
            self.types[key] = ResourceType(resource_definition.resource_name, tuple(fields.items()))
        return self.types[key]


# The module interns a type when a definition is made, once per process: a
# model over the module's own classes shares NATIVE_TYPES, and its caller
# interns each definition there as it makes it, in the same order. Stand-in
# definitions have no registry of their own; they share STAND_IN_TYPES.
NATIVE_TYPES = TypeRegistry()
STAND_IN_TYPES = TypeRegistry()


def refuse_values(rtype, keywords):
    """Raise what the package's validator raises for these argument values."""
    _compat.validate_resource(rtype.name, rtype.fields, dict(keywords))
    raise ValueError(f"invalid value for resource '{rtype.name}'")


def refuse_actions(actions, resource_name):
    """Raise what the package's validator raises for these action names (the
    resource only has to be of the right class: its values are not checked)."""
    from brevink_auth._brevink_auth_core import Resource

    names = set(dict.fromkeys(actions))
    _compat.validate_permission({"actions": names, "resource": Resource(), "resource_name": resource_name})
    raise ValueError("invalid permission actions")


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


def sub_role_keywords(definition, keywords, sub_role):
    sub_keywords = dict(keywords)
    for name in dict.fromkeys(sub_role.args):
        if name in definition.args:
            continue
        if name in keywords:
            raise TypeError(_KEYWORD_CLASH.format(name))
        sub_keywords[name] = "*"
    return sub_keywords


def level_cost(keywords, permissions, sub_roles):
    slots = max(MIN_PERMISSION_SLOTS, len(permissions)) if permissions else 0
    return (
        LEVEL_COST
        + sum(ARG_COST + utf8_length(name) for name in keywords)
        + PERMISSION_SLOT_COST * slots
        + POSITION_COST * len(permissions)
        + SUB_ROLE_COST * len(sub_roles)
        + NAME_INDEX_COST * len({permission.resource_name for permission in permissions})
    )


class RoleBuild:
    """One build of a role tree: a sub-role met again with the same keywords
    is built once (the memo), and `cost` sums the bytes the new records keep."""

    def __init__(self, types=STAND_IN_TYPES, identity=id):
        self.types = types
        self.identity = identity
        self.memo = {}
        self.cost = 0

    def own_resources(self, definition, keywords):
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
            rtype = self.types.intern(resource_definition)
            values = tuple(fixed.get(field, keywords.get(field, "*")) for field, _ in rtype.fields)
            if not all(wildcard_accepts(rule, value) for (_, rule), value in zip(rtype.fields, values)):
                reported = {**keywords, **fixed}
                for name in resource_definition.args:
                    reported.setdefault(name, "*")
                refuse_values(rtype, reported)
            key = Resource(rtype, values)
            if key not in resources:
                self.cost += RESOURCE_COST + VALUE_SLOT_COST * len(values)
            resources[key] = resources.get(key, 0) | sum({ACTION_BITS[text_of(a)] for a in actions})
        return resources

    def role(self, definition, keywords, depth=1):
        resources = self.own_resources(definition, keywords)
        sub_roles = []
        for sub_definition in definition.sub_role_definitions:
            sub_keywords = sub_role_keywords(definition, keywords, sub_definition)
            key = (self.identity(sub_definition), tuple(sub_keywords.items()))
            sub_role = self.memo.get(key)
            if sub_role is not None:
                if depth + sub_role.depth > MAX_DEPTH:
                    raise RecursionError("maximum recursion depth exceeded")
            else:
                if depth >= MAX_DEPTH:
                    raise RecursionError("maximum recursion depth exceeded")
                sub_role = self.role(sub_definition, sub_keywords, depth + 1)
                self.memo[key] = sub_role
            for permission in sub_role.permissions:
                resources[permission.resource] = resources.get(permission.resource, 0) | permission.actions
            sub_roles.append(sub_role)
        permissions = [Permission(resource, resource.type.name, actions) for resource, actions in resources.items()]
        self.cost += level_cost(keywords, permissions, sub_roles)
        return Role(definition.name, keywords, list(definition.args), permissions, sub_roles)


def build_role_tree(definition, keywords, types=STAND_IN_TYPES, identity=id):
    """The built role, as `RoleDefinition.build(**keywords)` gives it."""
    return RoleBuild(types, identity).role(definition, keywords)


_MISSING = object()


class BudgetCache:
    """A least-recently-used map under a budget of approximate bytes."""

    def __init__(self, budget):
        self.budget = budget
        self.clear()

    def clear(self):
        self.entries = OrderedDict()  # key: (value, cost), least recently used first
        self.bytes = self.hits = self.misses = 0

    def get(self, key):
        found = self.entries.get(key, _MISSING)
        if found is _MISSING:
            self.misses += 1
            return _MISSING
        self.entries.move_to_end(key)
        self.hits += 1
        return found[0]

    def put(self, key, value, cost):
        if cost > self.budget >> ENTRY_SHARE_SHIFT:
            return
        if key in self.entries:
            self.bytes -= self.entries[key][1]
            self.entries.move_to_end(key)
        self.entries[key] = (value, cost)
        self.bytes += cost
        # The entry just stored is at most a thirty-second of the budget, so
        # eviction stops before it.
        while self.bytes > self.budget:
            _, (_, evicted) = self.entries.popitem(last=False)
            self.bytes -= evicted

    def info(self):
        return {"entries": len(self.entries), "bytes": self.bytes, "budget": self.budget,
                "hits": self.hits, "misses": self.misses}


def parse_permission(text):
    clause = _compat.legacy_parse_permission(text)
    return clause["actions"], clause["resource_name"], clause["resource_args"], clause["args"]


class TokenModel:
    """The token-side functions over the two caches.

    `role_type` and `resource_type` are the definition classes the mappings'
    values must be instances of; None accepts any object. `types` is the
    resource-type registry and `identity` tells definition records apart (see
    the module's docstring).
    """

    def __init__(self, role_type=None, resource_type=None, types=STAND_IN_TYPES, identity=id):
        self.role_type = role_type
        self.resource_type = resource_type
        self.types = types
        self.identity = identity
        self.role_cache = BudgetCache(ROLE_BUDGET)
        self.permission_cache = BudgetCache(PERMISSION_BUDGET)

    def cache_clear(self):
        self.role_cache.clear()
        self.permission_cache.clear()

    def configure_caches(self, role_bytes, permission_bytes):
        self.role_cache.budget = role_bytes
        self.permission_cache.budget = permission_bytes
        self.cache_clear()

    def cache_info(self):
        return {"roles": self.role_cache.info(), "permissions": self.permission_cache.info()}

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

    def resource_definition(self, resources, name):
        return self.lookup(resources, name, "RESOURCES", self.resource_type, "ResourceDefinition")

    def role_from_signature(self, definition, signature):
        keywords = zip_signature_args(definition.args, signature)
        build = RoleBuild(self.types, self.identity)
        if any(utf8_length(value) > CACHEABLE_TEXT for value in keywords.values()):
            return build.role(definition, keywords)
        key = (self.identity(definition), tuple(keywords.items()))
        cached = self.role_cache.get(key)
        if cached is not _MISSING:
            return cached[1]
        role = build.role(definition, dict(keywords))
        key_cost = KEY_COST + sum(KEY_PAIR_COST + utf8_length(name) + utf8_length(value)
                                  for name, value in keywords.items())
        # The entry holds its definition, so its identity cannot pass to another.
        self.role_cache.put(key, (definition, role), build.cost + key_cost + ENTRY_OVERHEAD)
        return role

    def permission(self, resources, text):
        cacheable = utf8_length(text) <= CACHEABLE_TEXT
        if cacheable:
            cached = self.permission_cache.get(text)
            if cached is not _MISSING:
                definition, permission = cached
                found = self.resource_definition(resources, permission.resource_name)
                if found is not None and self.identity(found) == self.identity(definition):
                    return permission
        definition, permission = self.build_permission_from_text(resources, text)
        if cacheable:
            values = permission.resource.values
            cost = (PERMISSION_COST + utf8_length(text) + VALUE_SLOT_COST * len(values)
                    + sum(utf8_length(value) + VALUE_TEXT_COST for value in values))
            if definition.resource_name != permission.resource_name:
                cost += utf8_length(permission.resource_name) + OWN_NAME_COST
            self.permission_cache.put(text, (definition, permission), cost + ENTRY_OVERHEAD)
        return permission

    def build_permission_from_text(self, resources, text):
        """(definition, permission) of a permission string."""
        actions, resource_name, resource_args, block = parse_permission(text)
        definition = self.resource_definition(resources, resource_name)
        if definition is None:
            raise InsufficientRightsException()
        keywords = dict(zip(definition.args, resource_args))
        keywords.update(block)
        keywords = {name: NULL_RESOURCE_ARG if value == "None" else value for name, value in keywords.items()}
        rtype = self.types.intern(definition)
        for field, rule in rtype.fields:
            if field not in keywords or not wildcard_accepts(rule, keywords[field]):
                refuse_values(rtype, keywords)
        if any(action not in ACTION_BITS for action in actions):
            refuse_actions(actions, resource_name)
        resource = Resource(rtype, tuple(keywords[field] for field, _ in rtype.fields))
        return definition, Permission(resource, resource_name, sum({ACTION_BITS[action] for action in actions}))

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
    """What a call gives: its result, a denial, or the class and message of what it raised."""
    try:
        return ("returned", call())
    except InsufficientRightsException as denied:
        return ("denied", denied.args)
    except Exception as error:  # every other error is compared, class and message
        return ("raised", f"{type(error).__module__}.{type(error).__qualname__}", str(error))
