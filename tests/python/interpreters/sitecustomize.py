"""Start-up of the test run under an interpreter other than the default one
(`make test`). Such an interpreter has no pytest of its own, so Debian's
pure-Python packages (pytest, hypothesis, PyYAML) are appended to its path.

Debian's pydantic is built for the default interpreter, and under a newer one
its import fails with a TypeError rather than an ImportError. It is then made
to raise ImportError, with that failure as the reason, so the tests that need
it skip and say why; and hypothesis, which loads every plugin registered with
it (pydantic's among them) when imported, skips the plugins that cannot be
imported instead of failing."""

import importlib.util
import sys
import types

DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
sys.path.append(DEBIAN_PACKAGES)


class Unimportable:
    """A meta path finder that refuses one package, with a reason."""

    def __init__(self, name, reason):
        self.name = name
        self.reason = reason

    def find_spec(self, fullname, path=None, target=None):
        if fullname == self.name or fullname.startswith(self.name + "."):
            raise ImportError(self.reason, name=fullname)
        return None


def debian_copy_is_broken(name):
    """The import error of Debian's copy of `name`, if that is the copy the
    path finds and it fails with something other than ImportError."""
    spec = importlib.util.find_spec(name)
    if spec is None or not (spec.origin or "").startswith(DEBIAN_PACKAGES):
        return None
    try:
        __import__(name)
    except ImportError:
        return None
    except Exception as exc:
        for module in [m for m in sys.modules if m == name or m.startswith(name + ".")]:
            del sys.modules[module]
        return exc
    return None


def run_importable_hypothesis_plugins():
    from importlib.metadata import entry_points

    for entry in entry_points(group="hypothesis"):
        try:
            hook = entry.load()
        except ImportError:
            continue
        if callable(hook):
            hook()


failure = debian_copy_is_broken("pydantic")
if failure is not None:
    version = "%d.%d" % sys.version_info[:2]
    reason = f"Debian's pydantic does not import under Python {version}: {failure!r}"
    sys.meta_path.insert(0, Unimportable("pydantic", reason))
    plugins = types.ModuleType("hypothesis.entry_points")
    plugins.run = run_importable_hypothesis_plugins
    sys.modules[plugins.__name__] = plugins
