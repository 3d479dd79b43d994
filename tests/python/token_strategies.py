"""Hypothesis strategies for token checks, as plain data (see definition_data).

`scenarios()` draws resource definitions of several types and rules, role
definitions in which later roles reuse earlier ones as sub-roles (chains and
shared sub-trees), claims and permission strings. Values mix plain texts, "*",
prefixes ("ac*"), globs ("a*e"), texts for the host's regular expressions and
"None"; a few names and values are unknown or refused on purpose, so denials
and errors are drawn as well as grants.
"""

from hypothesis import strategies as st

from token_model import wildcard_accepts

# Names no hand-written test uses: resource types are interned for the whole
# process, and the first definition of a name and rules fixes the field order
# that later definitions of that name and rules share. A test that mirrors the
# module's registry in the model draws names of its own.
RESOURCE_NAMES = ["batch", "stream", "vault", "ledger"]
ROLE_NAMES = ["viewer", "editor", "admin", "auditor", "owner"]
ARG_NAMES = ["org", "env", "team"]
RULES = ["wildcard", "partial_wildcard", "specified"]
ROLE_VALUES = ["acme", "beta", "*", "ac*", "a*e", "prod", "", "ac.e", "(acme|beta)"]
REQUESTED_VALUES = ["acme", "beta", "prod", "ace", "acXe", "", "None", "ac*", "*"]
ACTIONS = ["d", "r", "w", "deploy", "execute"]
UNKNOWN = "ghost"


@st.composite
def resources(draw, resource_names=RESOURCE_NAMES):
    names = draw(st.lists(st.sampled_from(resource_names), min_size=1, max_size=4, unique=True))
    out = []
    for name in names:
        fields = draw(st.lists(st.sampled_from(ARG_NAMES), max_size=3, unique=True))
        out.append(
            {
                "resource_name": name,
                "args": {field: draw(st.sampled_from(RULES)) for field in fields},
                "additional_actions": draw(st.lists(st.sampled_from(["deploy", "execute"]), unique=True)),
            }
        )
    return out


def allowed_actions(resource):
    return ["d", "r", "w"] + resource["additional_actions"]


@st.composite
def permission_entry(draw, resource_list):
    resource = draw(st.sampled_from(resource_list))
    actions = draw(st.lists(st.sampled_from(allowed_actions(resource)), min_size=1, unique=True))
    fixed = {}
    for field, rule in resource["args"].items():
        if draw(st.booleans()):
            fixed[field] = draw(st.sampled_from([v for v in ROLE_VALUES if wildcard_accepts(rule, v)]))
    return (actions, resource["resource_name"], fixed)


@st.composite
def roles(draw, resource_list):
    """Role dicts, each reusing earlier ones as sub-roles."""
    made = []
    for _ in range(draw(st.integers(1, 8))):
        subs = draw(st.lists(st.sampled_from(made), max_size=2)) if made else []
        made.append(
            {
                "name": draw(st.sampled_from(ROLE_NAMES)),
                "args": draw(st.lists(st.sampled_from(ARG_NAMES), max_size=2, unique=True)),
                "permissions": draw(st.lists(permission_entry(resource_list), max_size=3)),
                "sub_roles": subs,
            }
        )
    return made


@st.composite
def claim_entry(draw, role_list):
    """A known role, mostly with one value per declared argument, or an unknown one."""
    role = draw(st.sampled_from(role_list + [None]))
    name = role["name"] if role else UNKNOWN
    count = len(role["args"]) if role else 1
    if draw(st.integers(0, 4)) == 0:
        count = draw(st.integers(0, 3))
    values = [draw(st.sampled_from(ROLE_VALUES)) for _ in range(count)]
    return name + ("/" + ",".join(values) if values else "")


def granted_somewhere(role_list, resource_list):
    """(entry, resource) of every permission clause of the roles."""
    by_name = {resource["resource_name"]: resource for resource in resource_list}
    return [(entry, by_name[entry[1]]) for role in role_list for entry in role["permissions"]]


@st.composite
def permission_string(draw, role_list, resource_list):
    """Mostly a request near what some role grants, so grants are drawn too."""
    clauses = granted_somewhere(role_list, resource_list)
    near = clauses and draw(st.integers(0, 2)) != 0
    if near:
        (granted, name, fixed), resource = draw(st.sampled_from(clauses))
        actions = draw(st.lists(st.sampled_from(granted), max_size=len(granted), unique=True))
    else:
        resource = draw(st.sampled_from(resource_list + [None]))
        name = resource["resource_name"] if resource else UNKNOWN
        fixed = {}
        # An unknown action now and then: the permission is then invalid.
        actions = draw(st.lists(st.sampled_from(ACTIONS * 4 + ["x"]), max_size=3))
    fields = list(resource["args"]) if resource else ["org"]
    # Near a grant, mostly the value the clause fixes, or one most role values admit.
    likely = 3 if near else 1
    values = [draw(st.sampled_from(REQUESTED_VALUES + [fixed.get(field, "acme")] * likely)) for field in fields]
    if values and draw(st.integers(0, 5)) == 0:
        values.pop()
    block = ""
    if fields and draw(st.integers(0, 3)) == 0:
        block = ",{" + f"{fields[0]}={draw(st.sampled_from(REQUESTED_VALUES))}" + "}"
    head = name + ("/" + ",".join(values) if values else "")
    return "+".join(actions) + ":" + head + block


def claimed_roles(role_list, claim):
    """The roles a claim names, with their sub-roles: requests near what they
    grant are the ones a check can grant."""
    by_name = {role["name"]: role for role in role_list}  # the later of two equal names wins
    found, stack = [], [by_name[name] for name in {entry.split("/")[0] for entry in claim} if name in by_name]
    while stack:
        role = stack.pop()
        if all(role is not seen for seen in found):
            found.append(role)
            stack.extend(role["sub_roles"])
    return found or role_list


@st.composite
def scenarios(draw, resource_names=RESOURCE_NAMES):
    """{"resources", "roles", "claim", "permissions"}, all plain data."""
    resource_list = draw(resources(resource_names))
    role_list = draw(roles(resource_list))
    claim = draw(st.lists(claim_entry(role_list), max_size=4))
    return {
        "resources": resource_list,
        "roles": role_list,
        "claim": claim,
        "permissions": draw(st.lists(permission_string(claimed_roles(role_list, claim), resource_list), max_size=3)),
    }


@st.composite
def filter_queries(draw):
    """(filters, target_roles, scope_dims) for role filtering; None filter values are ignored."""
    names = draw(st.lists(st.sampled_from(ARG_NAMES), unique=True))
    filters = {name: draw(st.sampled_from(REQUESTED_VALUES + [None])) for name in names}
    targets = draw(st.none() | st.lists(st.sampled_from(ROLE_NAMES), unique=True))
    scope = draw(st.lists(st.sampled_from(ARG_NAMES), max_size=3))
    return filters, targets, scope
