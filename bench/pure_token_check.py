"""A token check in plain Python, written as a service's developer would write
it without the native module: the definition files read with PyYAML, built
roles kept in an LRU keyed by the claim entry's text, and each built role
indexed by resource name, with every role value turned into a matcher once,
when the role is built.

It follows the module's semantics wherever a realistic service meets them:
a sub-role receives every argument of its parent, an argument the role leaves
open stands for "*", a role value matches as `re.fullmatch` of the value with
"*" read as ".*" (equality, any value and a prefix decided without the regular
expression engine), and the value "None" in a permission string means "null".
Malformed definitions and claims raise plain errors rather than the module's
exact ones: the benchmark's scenario holds none.
"""

import re
from functools import lru_cache

import yaml

from brevink_auth.exceptions import InsufficientRightsException

ACTION_BITS = {"d": 1, "deploy": 2, "execute": 4, "r": 8, "w": 16}
BASE_ACTIONS = ("d", "r", "w")
DEFAULT_ROLE_CACHE_SIZE = 4096
REGEX_SPECIALS = frozenset("$()+.?[\\]^{|}")
ACCEPTED_STARS = {
    "wildcard": lambda value: value == "*" or "*" not in value,
    "partial_wildcard": lambda value: "*" not in value or value.index("*") == len(value) - 1,
    "specified": lambda value: "*" not in value,
}


def action_bits(actions):
    bits = 0
    for action in actions:
        bits |= ACTION_BITS[action]
    return bits


def any_line(value):
    return "\n" not in value


def matcher(role_value):
    """A callable telling whether a requested value falls under this role value."""
    if role_value == "*":
        return any_line
    if REGEX_SPECIALS.isdisjoint(role_value):
        if "*" not in role_value:
            return role_value.__eq__
        if role_value.count("*") == 1 and role_value.endswith("*"):
            prefix = role_value[:-1]
            return lambda value: value.startswith(prefix) and "\n" not in value[len(prefix):]
    return re.compile(role_value.replace("*", ".*")).fullmatch


def parse_block(block):
    """The `{k=v,...}` block after a resource part's ",{", without its braces."""
    pairs = {}
    for item in block.split(","):
        key, value = item.split("=")
        pairs[key.strip()] = value.strip()
    return pairs


class RoleDefinition:
    def __init__(self, name, args, permissions, sub_roles):
        self.name = name
        self.args = args
        self.permissions = permissions  # (action bits, resource name, fixed values)
        self.sub_roles = sub_roles


class PureTokenCheck:
    """`assert_every` over definitions read from the two YAML files."""

    def __init__(self, resources_text, roles_text, role_cache_size=DEFAULT_ROLE_CACHE_SIZE):
        self.resources = self.read_resources(yaml.safe_load(resources_text))
        self.roles = self.read_roles(yaml.safe_load(roles_text))
        self.role_for_entry = lru_cache(maxsize=role_cache_size)(self.build_entry)

    @staticmethod
    def read_resources(document):
        resources = {}
        for name, body in document.items():
            fields = tuple((field, rule) for field, rule in body.items() if field != "additional_actions")
            resources[name] = fields
        return resources

    def read_roles(self, document):
        signatures = {}
        for signature, body in document.items():
            name, _, args = signature.partition("/")
            signatures.setdefault(name, (args.split(",") if args else [], body))
        definitions = {}

        def define(name):
            if name not in definitions:
                args, body = signatures[name]
                permissions, subs = [], []
                for clause in body:
                    if ":" not in clause:
                        subs.append(define(clause.partition("/")[0]))
                        continue
                    actions, resource_part = clause.split(":")
                    head, _, block = resource_part.partition(",{")
                    fixed = parse_block(block[:-1]) if block else {}
                    resource = head.split("{")[0].partition("/")[0]
                    permissions.append((action_bits(set(actions.split("+"))), resource, fixed))
                definitions[name] = RoleDefinition(name, args, permissions, subs)
            return definitions[name]

        for name in signatures:
            define(name)
        return definitions

    def merged_permissions(self, definition, keywords):
        """{(resource name, values): action bits} of a role and its sub-roles."""
        merged = {}
        for bits, resource, fixed in definition.permissions:
            values = []
            for field, rule in self.resources[resource]:
                value = fixed.get(field, keywords.get(field, "*"))
                if not ACCEPTED_STARS[rule](value):
                    raise ValueError(f"invalid value {value!r} for {resource}.{field}")
                values.append(value)
            key = (resource, tuple(values))
            merged[key] = merged.get(key, 0) | bits
        for sub in definition.sub_roles:
            sub_keywords = dict(keywords)
            for name in sub.args:
                if name not in definition.args:
                    if name in keywords:
                        raise TypeError(f"argument {name!r} given twice")
                    sub_keywords[name] = "*"
            for key, bits in self.merged_permissions(sub, sub_keywords).items():
                merged[key] = merged.get(key, 0) | bits
        return merged

    def build_entry(self, entry):
        """{resource name: [(action bits, value matchers)]}, or None for an unknown role."""
        name, _, values = entry.partition("/")
        definition = self.roles.get(name)
        if definition is None:
            return None
        keywords = dict(zip(definition.args, values.split(",") if values else []))
        if len(keywords) < len(set(definition.args)):
            raise ValueError(f"role {name!r} needs the arguments {definition.args}")
        index = {}
        for (resource, role_values), bits in self.merged_permissions(definition, keywords).items():
            index.setdefault(resource, []).append((bits, tuple(map(matcher, role_values))))
        return index

    def parse_permission(self, text):
        """(action bits, resource name, values in field order)."""
        actions, _, resource_part = text.partition(":")
        head, _, block = resource_part.partition(",{")
        resource, _, args = head.partition("/")
        fields = self.resources.get(resource)
        if fields is None:
            return None
        given = dict(zip((field for field, _ in fields), args.split(",") if args else []))
        if block:
            given.update(parse_block(block[:-1]))
        values = []
        for field, rule in fields:
            value = given[field]
            if value == "None":
                value = "null"
            if not ACCEPTED_STARS[rule](value):
                raise ValueError(f"invalid value {value!r} for {resource}.{field}")
            values.append(value)
        return action_bits(actions.split("+")) if actions else 0, resource, tuple(values)

    def granted(self, claim, permission):
        bits, resource, values = permission
        for entry in claim:
            index = self.role_for_entry(entry)
            if index is None:
                continue
            for granted_bits, matchers in index.get(resource, ()):
                if bits & ~granted_bits == 0 and all(match(value) for match, value in zip(matchers, values)):
                    return True
        return False

    def assert_every(self, claim, permissions):
        for text in permissions:
            permission = self.parse_permission(text)
            if permission is None or not self.granted(claim, permission):
                raise InsufficientRightsException()

    def cache_clear(self):
        self.role_for_entry.cache_clear()

    def cache_info(self):
        return self.role_for_entry.cache_info()
