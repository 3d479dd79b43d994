"""A short tour of the native engine: the enum check and the module's constants."""

from brevink_auth import _brevink_auth_core as core


def main():
    core.check_enums()
    print("enums agree with the engine")
    for name in ("BUILD_PROFILE", "MAX_DEPTH", "NULL_RESOURCE_ARG", "ACTION_VALUES", "WILDCARD_VALUES"):
        print(f"{name} = {getattr(core, name)!r}")


if __name__ == "__main__":
    main()
