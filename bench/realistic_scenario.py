"""A generated service for the token-check benchmarks: its `resources.yaml`
and `roles.yaml` texts, the tokens' role claims and a stream of requests,
all from one seed.

The shape follows what services of this kind look like: resource types of one
to four argument fields under mixed wildcard rules; roles of one to four body
clauses, stacked in layers so that sub-role chains run four roles deep, with
a few popular base roles shared by many others; claims of one to six entries
whose arguments are literal values, "*", prefixes such as "glo*" and
alternations such as "(acme|globex)", used with Pareto-skewed activity (a few
tokens make most of the requests); requests of one to three permissions, most
of them granted. A role value with a star anywhere but at its end passes no
wildcard rule, so the patterns beyond prefixes are alternations, which the
regular-expression engine decides. `Shape.scaled` multiplies the definitions,
not the traffic.

The definitions are also returned as plain data (the format of
tests/python/definition_data.py), so the test suite's model can run over the
same service.
"""

import dataclasses
import itertools
import random

from pure_token_check import ACTION_BITS, PureTokenCheck

ROLE_ARGS = ("org", "env", "team", "region")
EXTRA_FIELDS = ("project", "app", "cluster", "namespace", "queue", "bucket", "pipeline", "dataset")
RULES = ("wildcard", "partial_wildcard", "specified")
RULE_WEIGHTS = (35, 45, 20)
ADDITIONAL_ACTIONS = ("deploy", "execute")
ORGS = ("acme", "globex", "initech", "umbrella", "hooli", "stark", "wayne", "wonka", "tyrell", "cyberdyne",
        "soylent", "aperture", "oscorp", "vandelay", "gringotts", "monarch", "nakatomi", "virtucon",
        "massive", "duff", "krusty", "oceanic", "dharma", "weyland")
POOLS = {
    "org": ORGS,
    "env": ("prod", "staging", "dev", "test", "qa"),
    "team": ("core", "data", "web", "infra", "ml", "payments", "search", "mobile"),
    "region": ("eu-west", "eu-central", "us-east", "us-west", "ap-south"),
    **{field: tuple(f"{field[:4]}-{i:02d}" for i in range(12)) for field in EXTRA_FIELDS},
}
# Which kinds of claim value each rule admits (a prefix needs "partial_wildcard").
KINDS_OF_RULE = {
    "wildcard": {"literal", "alternation", "star"},
    "partial_wildcard": {"literal", "alternation", "star", "prefix"},
    "specified": {"literal", "alternation"},
}
KIND_WEIGHTS = {"literal": 55, "star": 20, "prefix": 15, "alternation": 6}
LAYER_SHARES = (0.35, 0.25, 0.2, 0.2)  # base roles first; a layer-L role is L + 1 roles deep
CLAIM_LAYER_WEIGHTS = (1, 2, 3, 3)
ENTRY_COUNT_WEIGHTS = (28, 30, 19, 11, 7, 5)  # 1 to 6 entries a claim, mean 2.6
PERMISSION_COUNT_WEIGHTS = (50, 30, 20)  # 1 to 3 permissions a request
ACTIVITY_SHAPE = 1.16  # Pareto shape: about 80% of requests from 20% of claims
FIXED_SHARE = 0.15
# Body clauses a role holds: base roles, then the roles above them.
CLAUSE_COUNT_WEIGHTS = ((15, 30, 30, 25), (5, 15, 35, 45))
SUB_ROLE_SHARE = 0.85  # of the clauses of a role above the base after its first sub-role
BELOW_SHARE = 0.9  # of those sub-roles taken from the layer just below, the others shared base roles
DENIAL_KINDS = ("action", "value", "resource")


@dataclasses.dataclass(frozen=True)
class Shape:
    """The sizes of a scenario and its seed."""

    resource_types: int = 40
    roles: int = 150
    claims: int = 2000
    requests: int = 5000
    granted_share: float = 0.63  # of requests meant to be granted; a few meant denials are granted after all
    seed: int = 17

    def scaled(self, factor):
        return dataclasses.replace(self, resource_types=self.resource_types * factor, roles=self.roles * factor)


@dataclasses.dataclass
class Scenario:
    shape: Shape
    resources_yaml: str
    roles_yaml: str
    data: dict  # the definitions as plain data
    claims: list  # distinct claims, each a list of entries
    requests: list  # (claim, permissions), the claim shared with `claims`
    layers: list  # the roles of each layer, base roles first


def make_resources(rng, count):
    resources = []
    for i in range(count):
        others = rng.sample(ROLE_ARGS[1:] + EXTRA_FIELDS, rng.randint(0, 3))
        fields = (["org"] if rng.random() < 0.85 else []) + others
        if not fields:
            fields = [rng.choice(EXTRA_FIELDS)]
        rules = {field: rng.choices(RULES, RULE_WEIGHTS)[0] for field in fields[:4]}
        extra = [action for action in ADDITIONAL_ACTIONS if rng.random() < 0.3]
        resources.append({"resource_name": f"res{i:03d}", "args": rules, "additional_actions": extra})
    return resources


def make_clause(rng, resource, args):
    """(actions, resource name, fixed values): fields neither declared nor fixed stand for "*"."""
    allowed = list(ACTION_BITS.keys() & {"d", "r", "w", *resource["additional_actions"]})
    actions = rng.sample(sorted(allowed), rng.choices((1, 2, 3), (60, 30, 10))[0])
    fixed = {}
    for field, rule in resource["args"].items():
        if field in args:
            continue
        if rule == "specified" or rng.random() < FIXED_SHARE:
            fixed[field] = rng.choice(POOLS[field])
    return actions, resource["resource_name"], fixed


def popular(rng, candidates):
    """A pick skewed towards the first candidates, so a few roles are shared widely."""
    return candidates[min(int(rng.paretovariate(1.0)) - 1, len(candidates) - 1)]


def make_roles(rng, count, resources):
    layer_sizes = [max(1, round(count * share)) for share in LAYER_SHARES]
    layer_sizes[0] += count - sum(layer_sizes)
    layers, roles = [], []
    for layer, size in enumerate(layer_sizes):
        members = []
        for _ in range(size):
            declared = ROLE_ARGS[: rng.choice((1, 1, 2, 2, 3)) if layer else rng.choice((0, 1, 1, 2))]
            clauses = rng.choices(range(1, 5), CLAUSE_COUNT_WEIGHTS[min(layer, 1)])[0]
            subs = []
            if layer:
                fits = [role for tier in layers for role in tier if set(role["args"]) <= set(declared)]
                below = [role for role in layers[layer - 1] if set(role["args"]) <= set(declared)] or fits
                subs.append(rng.choice(below))
                for _ in range(clauses - 1):
                    if rng.random() < SUB_ROLE_SHARE:
                        subs.append(rng.choice(below) if rng.random() < BELOW_SHARE else popular(rng, fits))
            subs = list({id(sub): sub for sub in subs}.values())
            permissions = [make_clause(rng, rng.choice(resources), declared) for _ in range(clauses - len(subs))]
            role = {"name": f"role{len(roles):04d}", "args": list(declared), "permissions": permissions,
                    "sub_roles": subs}
            members.append(role)
            roles.append(role)
        rng.shuffle(members)  # popularity does not follow creation order
        layers.append(members)
    return roles, layers


def resources_yaml(resources):
    lines = []
    for resource in resources:
        lines.append(f"{resource['resource_name']}:")
        lines.extend(f"  {field}: {rule}" for field, rule in resource["args"].items())
        if resource["additional_actions"]:
            lines.append(f"  additional_actions: [{', '.join(resource['additional_actions'])}]")
    return "\n".join(lines) + "\n"


def clause_text(clause, fields):
    actions, name, fixed = clause
    open_fields = ",".join(field for field in fields if field not in fixed)
    block = ",{" + ",".join(f"{key}={value}" for key, value in fixed.items()) + "}" if fixed else ""
    return f"{'+'.join(actions)}:{name}/{open_fields}{block}"


def roles_yaml(roles, resources):
    fields = {resource["resource_name"]: list(resource["args"]) for resource in resources}
    lines = []
    for role in roles:
        signature = role["name"] + ("/" + ",".join(role["args"]) if role["args"] else "")
        lines.append(f"{signature}:")
        lines.extend(f"  - {clause_text(clause, fields[clause[1]])}" for clause in role["permissions"])
        lines.extend(f"  - {sub['name']}" for sub in role["sub_roles"])
    return "\n".join(lines) + "\n"


def open_rules(role, resources, found=None):
    """{argument name: the rules of every field it fills in this role's tree}."""
    found = {} if found is None else found
    by_name = {resource["resource_name"]: resource for resource in resources}
    stack = [role]
    while stack:
        item = stack.pop()
        for _, name, fixed in item["permissions"]:
            for field, rule in by_name[name]["args"].items():
                if field not in fixed:
                    found.setdefault(field, set()).add(rule)
        stack.extend(item["sub_roles"])
    return found


def claim_value(rng, field, kinds, home):
    kind = rng.choices(sorted(kinds), [KIND_WEIGHTS[kind] for kind in sorted(kinds)])[0]
    literal = home if field == "org" and rng.random() < 0.8 else rng.choice(POOLS[field])
    if kind == "star":
        return "*"
    if kind == "prefix":
        return literal[:3] + "*"
    if kind == "alternation":
        return f"({literal}|{rng.choice([value for value in POOLS[field] if value != literal])})"
    return literal


def make_claims(rng, count, layers, resources):
    roles = [role for tier in layers for role in tier]
    kinds_of = {}
    for role in roles:
        rules = open_rules(role, resources)
        kinds_of[role["name"]] = {
            arg: set.intersection(*(KINDS_OF_RULE[rule] for rule in rules.get(arg, {"partial_wildcard"})))
            for arg in role["args"]
        }
    # Tokens mostly carry the roles made for people, which sit above the base
    # roles, and some of those far more often than others.
    weights = [CLAIM_LAYER_WEIGHTS[layer] * rng.paretovariate(1.0) for layer, tier in enumerate(layers) for _ in tier]
    cumulative = list(itertools.accumulate(weights))
    seen, claims = set(), []
    while len(claims) < count:
        home = rng.choice(ORGS)
        claim, size = [], rng.choices(range(1, 7), ENTRY_COUNT_WEIGHTS)[0]
        while len(claim) < size:
            role = rng.choices(roles, cum_weights=cumulative)[0]
            values = [claim_value(rng, arg, kinds_of[role["name"]][arg], home) for arg in role["args"]]
            entry = role["name"] + ("/" + ",".join(values) if values else "")
            if entry not in claim:
                claim.append(entry)
        if tuple(claim) not in seen:
            seen.add(tuple(claim))
            claims.append(claim)
    return claims


def requested_value(rng, field, role_value):
    """A value that the role value admits."""
    if role_value == "*":
        return rng.choice(POOLS[field])
    if role_value.startswith("("):
        return rng.choice(role_value[1:-1].split("|"))
    if role_value.endswith("*"):
        matching = [value for value in POOLS[field] if value.startswith(role_value[:-1])]
        return rng.choice(matching) if matching else role_value[:-1] + "x"
    return role_value


def granted_permission(rng, built, claim):
    """A permission string that some entry of the claim grants."""
    (resource, role_values), bits = rng.choice(list(built(rng.choice(claim)).items()))
    actions = [name for name, bit in ACTION_BITS.items() if bits & bit]
    chosen = rng.sample(actions, min(len(actions), rng.choice((1, 1, 2))))
    fields = built.fields[resource]
    values = [requested_value(rng, field, value) for field, value in zip(fields, role_values)]
    return f"{'+'.join(chosen)}:{resource}/{','.join(values)}"


class BuiltRoles:
    """{(resource name, role values): action bits} of each claim entry, built once."""

    def __init__(self, check):
        self.check = check
        self.fields = {name: [field for field, _ in fields] for name, fields in check.resources.items()}
        self.built = {}

    def __call__(self, entry):
        if entry not in self.built:
            name, _, values = entry.partition("/")
            definition = self.check.roles[name]
            keywords = dict(zip(definition.args, values.split(",") if values else []))
            self.built[entry] = self.check.merged_permissions(definition, keywords)
        return self.built[entry]


def denied_permission(rng, built, claim, resources):
    """A permission string meant to be refused: an action, a value or a resource the claim's roles lack."""
    kind = rng.choice(DENIAL_KINDS)
    if kind == "resource":
        resource = rng.choice(resources)
        values = [rng.choice(POOLS[field]) for field in resource["args"]]
        return f"r:{resource['resource_name']}/{','.join(values)}"
    text = granted_permission(rng, built, claim)
    actions, _, rest = text.partition(":")
    resource, _, values = rest.partition("/")
    missing = sorted(ACTION_BITS.keys() - set(actions.split("+")))
    if kind == "action" and missing:
        return f"{rng.choice(missing)}:{rest}"
    fields = built.fields[resource]
    values = values.split(",")
    position = rng.randrange(len(values))
    values[position] = "nomatch-" + rng.choice(POOLS[fields[position]])
    return f"{actions}:{resource}/{','.join(values)}"


def make_requests(rng, shape, built, claims, resources):
    weights = list(itertools.accumulate(rng.paretovariate(ACTIVITY_SHAPE) for _ in claims))
    requests = []
    for _ in range(shape.requests):
        claim = rng.choices(claims, cum_weights=weights)[0]
        permissions = [granted_permission(rng, built, claim)
                       for _ in range(rng.choices((1, 2, 3), PERMISSION_COUNT_WEIGHTS)[0])]
        if rng.random() >= shape.granted_share:
            permissions[rng.randrange(len(permissions))] = denied_permission(rng, built, claim, resources)
        requests.append((claim, permissions))
    return requests


def generate(shape=Shape()):
    rng = random.Random(shape.seed)
    resources = make_resources(rng, shape.resource_types)
    roles, layers = make_roles(rng, shape.roles, resources)
    data = {"resources": resources, "roles": roles}
    resources_text, roles_text = resources_yaml(resources), roles_yaml(roles, resources)
    built = BuiltRoles(PureTokenCheck(resources_text, roles_text))
    claims = make_claims(rng, shape.claims, layers, resources)
    requests = make_requests(rng, shape, built, claims, resources)
    return Scenario(shape, resources_text, roles_text, data, claims, requests, layers)


def depth(role):
    return 1 + max((depth(sub) for sub in role["sub_roles"]), default=0)


def describe(scenario, check):
    """The scenario's measured shape, as printable figures."""
    data = scenario.data
    entries = [entry for claim in scenario.claims for entry in claim]
    distinct = sorted(set(entries))
    sizes = [sum(len(found) for found in check.build_entry(entry).values()) for entry in distinct]
    values = [value for entry in distinct for value in entry.partition("/")[2].split(",") if "/" in entry]
    kinds = {
        "literal": sum(1 for v in values if "*" not in v and "(" not in v),
        "*": values.count("*"),
        "prefix": sum(1 for v in values if v.endswith("*") and v != "*"),
        "alternation": sum(1 for v in values if v.startswith("(")),
    }
    return {
        "resource types": len(data["resources"]),
        "fields per type": sum(len(r["args"]) for r in data["resources"]) / len(data["resources"]),
        "roles": len(data["roles"]),
        "clauses per role": sum(len(r["permissions"]) + len(r["sub_roles"]) for r in data["roles"]) / len(data["roles"]),
        "deepest chain": max(depth(role) for role in data["roles"]),
        "claims": len(scenario.claims),
        "entries per claim": len(entries) / len(scenario.claims),
        "distinct entries": len(distinct),
        "permissions per built role": sum(sizes) / len(sizes),
        "largest built role": max(sizes),
        "claim values": ", ".join(f"{name} {count / len(values):.0%}" for name, count in kinds.items()),
        "requests": len(scenario.requests),
        "definition files": f"{len(scenario.resources_yaml) + len(scenario.roles_yaml):,} bytes",
    }
