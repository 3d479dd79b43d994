"""Smoke test of an installed wheel, run from outside the checkout: the module
is the installed one, the package carries its version and type stubs, and a
token check answers."""

import pathlib
import sys

import brevink_auth
from brevink_auth import _brevink_auth_core as core
from brevink_auth.exceptions import InsufficientRightsException

RESOURCES = "jobs:\n  org: wildcard\n  env: partial_wildcard\n  additional_actions: [deploy]\n"
ROLES = "release-manager/org:\n  - r+w+deploy:jobs/org,{env=prod}\n"


def main():
    package = pathlib.Path(brevink_auth.__file__).resolve().parent
    module = pathlib.Path(core.__file__).resolve()
    assert module.parent == package, module
    assert "site-packages" in module.parts, f"not the installed module: {module}"
    for name in ("py.typed", "_brevink_auth_core.pyi"):
        assert (package / name).is_file(), f"{name} missing from the installed package"

    resources = core.load_resources(RESOURCES, name="resources.yaml")
    roles = core.load_roles(ROLES, resources, name="roles.yaml")
    claim = ["release-manager/acme"]
    core.assert_every(roles, resources, claim, ["deploy:jobs/acme,prod"])
    try:
        core.assert_every(roles, resources, claim, ["deploy:jobs/acme,staging"])
    except InsufficientRightsException:
        pass
    else:
        raise AssertionError("a check that should be denied was granted")
    print(f"wheel-check: brevink_auth {brevink_auth.__version__} under Python "
          f"{sys.version.split()[0]} from {module}: ok")


if __name__ == "__main__":
    main()
