"""Every Python example of the README and of docs/*.md runs as written, so an
example that drifts from the module fails the suite.

Which fenced blocks count, and how:

- A ```yaml block whose first line is a comment naming a file, `# roles.yaml`
  (optionally followed by a colon and prose: `# roles.yaml: the roles ...`),
  is that file. It is written, as shown, into the folder the page's Python
  examples run in. A YAML block without such a first line only illustrates.
- Every ```python block is run. A page's blocks run in page order in one
  fresh interpreter, sharing one namespace, with that folder as the working
  directory, so a later block may use what an earlier one defined; each page
  runs on its own, with only its own files.
- Other blocks (```sh, ...) are not run.

The examples see the suite's PYTHONPATH with each entry made absolute against
the folder the suite was started from, since a relative one would name
nothing in the examples' own folder.

A page fails when a block raises, when anything is written to stderr (a
warning, a traceback), or when an object leaks a ResourceWarning (the run has
`-W error::ResourceWarning`; a file left open warns in its finalizer, so the
run also counts unraisable exceptions).
"""

import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [CHECKOUT / "README.md", *sorted((CHECKOUT / "docs").glob("*.md"))]
# An opening fence with its language, the block's lines, the closing fence.
FENCE = re.compile(r"^```(\w*)[^\n]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)
FILE_HEADER = re.compile(r"#\s*([\w.-]+\.ya?ml)\s*(?::.*)?$")
TIMEOUT_SECONDS = 120

# Runs each block compiled under the page's name and padded to its line in the
# page, so a traceback points at the page's own line.
RUNNER = textwrap.dedent(
    """
    import json, sys

    unraisable = []
    sys.unraisablehook = lambda report: unraisable.append(report)
    namespace = {"__name__": "__main__"}
    for page, line, source in json.load(sys.stdin):
        exec(compile("\\n" * (line - 1) + source, page, "exec"), namespace)
    for report in unraisable:
        print(f"unraisable {type(report.exc_value).__name__}: {report.exc_value}", file=sys.stderr)
    sys.exit(1 if unraisable else 0)
    """
)


def fenced_blocks(text):
    """(language, line of the block's first content line, content) in page order."""
    for match in FENCE.finditer(text):
        yield match.group(1), text.count("\n", 0, match.start(2)) + 1, match.group(2)


def page_examples(text):
    """The page's files {name: content} and its Python blocks [(line, source)]."""
    files, python = {}, []
    for language, line, content in fenced_blocks(text):
        if language == "yaml":
            header = FILE_HEADER.match(content.splitlines()[0]) if content.strip() else None
            if header:
                assert header.group(1) not in files, f"{header.group(1)} is given twice (line {line})"
                files[header.group(1)] = content
        elif language == "python":
            python.append((line, content))
    return files, python


def example_environment():
    """The suite's environment with every PYTHONPATH entry absolute. An empty
    entry, which Python reads as the current folder, becomes that folder."""
    env = os.environ.copy()
    if env.get("PYTHONPATH"):
        entries = env["PYTHONPATH"].split(os.pathsep)
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(entry) for entry in entries)
    return env


def run_page(name, text, folder):
    """Writes the page's files into `folder` and runs its Python blocks there."""
    files, python = page_examples(text)
    for file_name, content in files.items():
        (folder / file_name).write_text(content, encoding="utf-8")
    blocks = [(name, line, source) for line, source in python]
    return subprocess.run(
        [sys.executable, "-W", "error::ResourceWarning", "-c", RUNNER],
        input=json.dumps(blocks),
        capture_output=True,
        text=True,
        cwd=folder,
        env=example_environment(),
        timeout=TIMEOUT_SECONDS,
    )


def page_id(page):
    return str(page.relative_to(CHECKOUT))


@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_the_examples_of_a_page_run(page, tmp_path, core):
    text = page.read_text(encoding="utf-8")
    assert page_examples(text)[1], f"{page_id(page)} has no Python example"
    result = run_page(page_id(page), text, tmp_path)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr


RESOURCES = "```yaml\n# resources.yaml\njobs: {org: wildcard}\n```\n"
LOAD = "```python\nfrom brevink_auth import _brevink_auth_core as core\n{}\n```\n"


@pytest.mark.parametrize(
    "page, fault",
    [
        pytest.param(LOAD.format("core.load_resources(pathlib.Path('resources.yaml').read_text())"),
                     "NameError", id="a name no block defines"),
        pytest.param(RESOURCES + LOAD.format("core.load_resources(open('resources.yaml').read())"),
                     "ResourceWarning", id="a file left open"),
        pytest.param(LOAD.format("core.load_resources(open('resources.yaml').read())"),
                     "FileNotFoundError", id="a file no block names"),
        pytest.param("```yaml\njobs: {org: wildcard}\n```\n"
                     + LOAD.format("core.load_resources(open('jobs.yaml').read())"),
                     "FileNotFoundError", id="a YAML block without a file name"),
        pytest.param(RESOURCES + LOAD.format("import warnings\nwarnings.warn('drifted')"),
                     "UserWarning: drifted", id="a warning"),
    ],
)
def test_a_broken_example_fails(page, fault, tmp_path, core):
    result = run_page("page.md", page, tmp_path)
    assert result.returncode != 0 or result.stderr
    assert fault in result.stderr


@pytest.mark.parametrize("from_parent", [False, True], ids=["'.'", "a folder below"])
def test_a_relative_pythonpath_reaches_the_examples(from_parent, tmp_path, core, monkeypatch):
    module = pathlib.Path(core.__file__)
    package_root = module.parents[1]
    start = package_root.parent if from_parent else package_root
    monkeypatch.chdir(start)
    monkeypatch.setenv("PYTHONPATH", os.path.relpath(package_root, start))
    check = f"import os\nassert os.path.samefile(core.__file__, {str(module)!r}), core.__file__"
    result = run_page("page.md", LOAD.format(check), tmp_path)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr


def test_tracebacks_name_the_page_line(tmp_path, core):
    page = "Intro\n\n```python\nx = 1\n```\n\ntext\n\n```python\n\nraise ValueError(x)\n```\n"
    result = run_page("page.md", page, tmp_path)
    assert 'File "page.md", line 11' in result.stderr


def test_files_are_named_by_the_first_line_of_a_yaml_block():
    text = (
        "```yaml\n# roles.yaml: the roles\nviewer: []\n```\n"
        "```yaml\n# the chain case\ntop: []\n```\n"
        "```yaml\n\n# resources.yaml\n```\n"
        "```sh\nmake demo\n```\n"
    )
    assert page_examples(text) == ({"roles.yaml": "# roles.yaml: the roles\nviewer: []\n"}, [])
