"""yaml_load against PyYAML's safe_load: the conformance-suite corpus, generated
documents, and the reader's own refusals for what lies outside its subset."""

import datetime
import math
import sys

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from brevink_auth import _brevink_auth_core as core
from yaml_compare import assert_same_tree, outcome

yaml = pytest.importorskip("yaml")

# Texts the reader refuses by design although PyYAML loads them: constructs
# outside the supported subset, and tabs, which the reader refuses anywhere.
OUTSIDE_SUBSET = (
    "are not supported",
    "is not supported",
    "found character '\\t' that cannot start any token",
    "found a plain scalar that YAML 1.1 (PyYAML) does not accept here",
)
# Texts libyaml refuses and PyYAML loads (see test_libyaml_refusals_pyyaml_loads);
# the reader's refusal then stands.
SCANNER_REFUSALS = (
    "while scanning a plain scalar, found unexpected ':'",
    "while parsing a quoted scalar, found invalid Unicode character escape code",
)


def compare(text):
    """The category of one text, or raises AssertionError on a disagreement."""
    mine, theirs = outcome(core.yaml_load, text), outcome(yaml.safe_load, text)
    if mine[0] == theirs[0] == "ok":
        assert_same_tree(mine[1], theirs[1])
        return "same value"
    if mine[0] == theirs[0] == "raised":
        assert type(mine[1]) is type(theirs[1]), (mine[1], theirs[1])
        return "same error"
    if mine[0] == "raised":
        message = str(mine[1])
        assert type(mine[1]) in (ValueError, yaml.YAMLError), mine[1]
        if any(part in message for part in SCANNER_REFUSALS):
            return "refused by libyaml"
        assert any(part in message for part in OUTSIDE_SUBSET), message
        return "outside the subset"
    raise AssertionError(f"loaded {mine[1]!r} where PyYAML raised {theirs[1]!r}")


def test_conformance_suite_agrees_with_pyyaml(capsys, testdata):
    suite = testdata("yaml-test-suite")
    counts, disagreements = {}, []
    for path in sorted(suite.rglob("in.yaml")):
        case = path.relative_to(suite).parts[0]
        text = path.read_bytes().decode("utf-8")
        try:
            category = compare(text)
        except AssertionError as exc:
            disagreements.append((case, str(exc)))
            continue
        counts[category] = counts.get(category, 0) + 1
    with capsys.disabled():
        print(f"\nyaml-test-suite: {counts}, disagreements: {sorted(c for c, _ in disagreements)}")
    assert not disagreements


PLAIN_SCALARS = st.sampled_from(
    [
        "hello", "a b", "-1", "0", "007", "0o17", "0x1F", "0b101", "+12_345", "1:30:00", "190:20:30",
        "1.5", "-.5e+3", "1_000.5", ".inf", "-.Inf", ".NaN", "6.8523015e+5", "1e3", "yes", "No", "ON",
        "off", "true", "False", "y", "n", "~", "null", "Null", "", "2001-12-14", "2001-12-14t21:59:43.10-05:00",
        "2001-12-14 21:59:43.10 -5", "2002-12-14T21:59:43Z", "2001-12-14 21:59:43.1234567",
        "caf\u00e9", "\u4e2d\u6587", "r+w:jobs/acme,{team=core}", "a#b", "x: y"[0:1],
    ]
)


def quoted(draw_text):
    return st.one_of(
        draw_text.map(lambda t: "'" + t.replace("'", "''") + "'"),
        draw_text.map(lambda t: '"' + t.replace("\\", "\\\\").replace('"', '\\"') + '"'),
    )


SCALAR = st.one_of(PLAIN_SCALARS, quoted(st.text(alphabet="ab 1:.#'\"\u00e9\\-", max_size=6)))
KEYS = st.one_of(st.sampled_from(["a", "b", "key", "1", "true", "~", "2001-01-01", "x y"]), quoted(st.text("abc", max_size=3)))


@st.composite
def flow(draw, depth=0):
    if depth > 2 or draw(st.booleans()):
        return draw(SCALAR)
    if draw(st.booleans()):
        return "[" + ", ".join(draw(st.lists(flow(depth + 1), max_size=3))) + "]"
    keys = draw(st.lists(KEYS, max_size=3, unique=True))
    return "{" + ", ".join(f"{k}: {draw(flow(depth + 1))}" for k in keys) + "}"


@st.composite
def block(draw, indent=0, depth=0):
    pad = " " * indent
    if depth > 2 or draw(st.integers(0, 3)) == 0:
        return " " + draw(flow())
    if draw(st.booleans()):
        items = draw(st.lists(block(indent + 2, depth + 1), min_size=1, max_size=3))
        return "\n" + "\n".join(f"{pad}-{item}" for item in items)
    keys = draw(st.lists(KEYS, min_size=1, max_size=3, unique=True))
    lines = []
    for k in keys:
        comment = draw(st.sampled_from(["", "  # note"]))
        lines.append(f"{pad}{k}:{draw(block(indent + 2, depth + 1))}{comment}")
    return "\n" + "\n".join(lines)


@st.composite
def documents(draw):
    body = draw(block())
    if draw(st.booleans()):
        # Anchor a flow collection and alias it from later entries.
        anchored = draw(flow())
        body = f"\nbase: &base {anchored}\nuses: [*base, *base]\nagain: *base" + (body if body.startswith("\n") and ":" in body.split("\n")[1] and not body.split("\n")[1].startswith("-") else "")
    return body.lstrip("\n") + "\n"


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(documents())
def test_generated_documents_agree_with_pyyaml(text):
    compare(text)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", None),
        ("# only a comment\n", None),
        ("\ufeff", None),
        ("---\n", None),
        ("\ufeffa: 1", {"a": 1}),
        ("2001-12-14", datetime.date(2001, 12, 14)),
        (
            "2001-12-14 21:59:43.10 -5",
            datetime.datetime(2001, 12, 14, 21, 59, 43, 100000, tzinfo=datetime.timezone(datetime.timedelta(minutes=-300))),
        ),
        ("2001-12-14T21:59:43Z", datetime.datetime(2001, 12, 14, 21, 59, 43, tzinfo=datetime.timezone.utc)),
        ("2001-12-14 21:59:43", datetime.datetime(2001, 12, 14, 21, 59, 43)),
        ("~", None),
        ("'1'", "1"),
        (str(2**127 - 1), 2**127 - 1),
        (str(-(2**127 - 1)), -(2**127 - 1)),
        ("a: 50%", {"a": "50%"}),
        ("a: b\r\nc: d", {"a": "b", "c": "d"}),
        ('a: "caf\\u00e9"\nb: plain', {"a": "caf\u00e9", "b": "plain"}),
        ("- {k: 1, key: x}\n- {key: y, k: 2}\n- {1: k}\n", [{"k": 1, "key": "x"}, {"key": "y", "k": 2}, {1: "k"}]),
    ],
)
def test_values(text, expected):
    assert_same_tree(core.yaml_load(text), expected)


def test_converted_strs_hash_like_any_str():
    # dict equality looks each key up by its hash in the other dict
    doc = core.yaml_load("- {name: a, x: 1}\n- {name: b, caf\u00e9: c}\n")
    assert doc == [{"name": "a", "x": 1}, {"name": "b", "caf\u00e9": "c"}]


def test_nan():
    assert math.isnan(core.yaml_load(".nan"))


def test_aliases_give_the_same_object():
    doc = core.yaml_load("a: &x [1, 2]\nb: *x\n")
    assert doc["a"] is doc["b"]
    doc["a"].append(3)
    assert doc["b"] == [1, 2, 3]
    items = core.yaml_load("[&s hello, *s]")
    assert items[0] is items[1]


@pytest.mark.parametrize(
    "text, exc_type, message",
    [
        ("%YAML 1.1\n---\na\n", ValueError, "YAML directives are not supported (line 1, column 1)"),
        ("a: |\n  x\n", ValueError, "YAML block scalars ('|', '>') are not supported (line 1, column 4)"),
        ("a: \ufeff1\n", ValueError, "a byte order mark is only supported at the start (line 1, column 4)"),
        ("a: '\tb'\n", None, "found character '\\t' that cannot start any token (line 1, column 5)"),
        ('a: "b\u2028c"\n', ValueError, "YAML 1.1 line break characters (U+0085, U+2028, U+2029) are not supported (line 1, column 6)"),
        (str(2**127), ValueError, f"integer {2**127} is out of the supported range"),
        (f"[a, [1, b], {2**127}]", ValueError, f"integer {2**127} is out of the supported range"),
        ("170_141_183_460_469_231_731_687_303_715_884_105_728", ValueError, f"integer {2**127} is out of the supported range"),
    ],
)
def test_reader_refusals_with_positions(text, exc_type, message):
    exc_type = exc_type or yaml.YAMLError
    with pytest.raises(exc_type) as info:
        core.yaml_load(text)
    assert type(info.value) is exc_type and str(info.value) == message


# The one corner where the reader refuses what PyYAML loads without lying
# outside the subset: libyaml's scanner takes no ":" right after a plain key in
# a flow collection, and no surrogate pair written as two escapes.
@pytest.mark.parametrize(
    "text, loaded, message",
    [
        ("{a:}", {"a": None}, "while scanning a plain scalar, found unexpected ':' (line 1, column 3)"),
        ("[a:]", [{"a": None}], "while scanning a plain scalar, found unexpected ':' (line 1, column 3)"),
        (
            '"\\ud83d\\ude00"',
            "\ud83d\ude00",
            "while parsing a quoted scalar, found invalid Unicode character escape code (line 1, column 4)",
        ),
    ],
)
def test_libyaml_refusals_pyyaml_loads(text, loaded, message):
    assert yaml.safe_load(text) == loaded
    with pytest.raises(yaml.YAMLError) as info:
        core.yaml_load(text)
    assert type(info.value) is yaml.YAMLError and str(info.value) == message


def test_pyyaml_decides_texts_it_rejects():
    with pytest.raises(yaml.YAMLError) as info:
        core.yaml_load("a:\tb\n")
    assert type(info.value) is not yaml.YAMLError  # PyYAML's own ScannerError
    with pytest.raises(yaml.YAMLError):
        core.yaml_load("...\n")


# Without PyYAML to decide, the reader's own refusal reaches the caller, with
# its own words and position.
@pytest.mark.parametrize(
    "text, message",
    [
        ("a: '\tb'\n", "found character '\\t' that cannot start any token (line 1, column 5)"),
        ("a: &x.y 1\n", "while scanning an anchor or alias, expected alphabetic or numeric character (line 1, column 4)"),
        ("b: [1, *x.y]\n", "while scanning an anchor or alias, expected alphabetic or numeric character (line 1, column 8)"),
        ("{foo: !!str, bar: 1}", "while scanning a tag, expected ' ', but found ',' (line 1, column 7)"),
    ],
)
def test_without_pyyaml_the_reader_error_is_a_value_error(monkeypatch, text, message):
    monkeypatch.setitem(sys.modules, "yaml", None)
    with pytest.raises(ValueError) as info:
        core.yaml_load(text)
    assert type(info.value) is ValueError
    assert str(info.value) == message


DEEP = "[" * 1001 + "]" * 1001
DEEP_THEN_REFUSED = [
    pytest.param("a: " + DEEP + "\nb: |\n x\n", "(line 2, column 4)", id="literal"),
    pytest.param("- " + DEEP + "\n- >\n  x\n", "(line 2, column 3)", id="folded"),
]


@pytest.fixture
def deep_recursion():
    """A recursion limit under which PyYAML loads flow nesting 1001 deep."""
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 20_000))
    yield
    sys.setrecursionlimit(limit)


# A refusal the checks' order puts before the nesting refusal is reported
# however deep the nesting before it, once PyYAML accepts the text (or is not
# there to decide).
@pytest.mark.parametrize("text, position", DEEP_THEN_REFUSED)
def test_a_refusal_after_deep_nesting_is_still_the_first(deep_recursion, monkeypatch, text, position):
    message = "YAML block scalars ('|', '>') are not supported " + position
    yaml.safe_load(text)
    with pytest.raises(ValueError) as info:
        core.yaml_load(text)
    assert str(info.value) == message
    monkeypatch.setitem(sys.modules, "yaml", None)
    with pytest.raises(ValueError) as info:
        core.yaml_load(text)
    assert str(info.value) == message


def test_argument_errors_carry_the_note():
    with pytest.raises(TypeError) as info:
        core.yaml_load(1)
    assert info.value.__notes__ == ["while processing 'text'"]
    with pytest.raises(UnicodeEncodeError) as info:
        core.yaml_load("\ud800")
    assert info.value.__notes__ == ["while processing 'text'"]


def test_long_alias_chain_loads_and_releases():
    lines = ["- &a0 [x]"] + [f"- &a{i} [*a{i - 1}]" for i in range(1, 100_000)]
    doc = core.yaml_load("\n".join(lines) + "\n")
    assert len(doc) == 100_000
    assert doc[5][0] is doc[4] and doc[1][0] is doc[0]
    del doc
