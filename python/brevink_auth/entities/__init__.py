"""Entity modules of the package."""
