"""The resource classes: `Resource` and the classes the engine makes per
resource type (whose instances pickle under this module's name)."""

from brevink_auth._brevink_auth_core import Resource, ResourceDefinition, make_resource, resources_built

__all__ = ["Resource", "ResourceDefinition", "make_resource", "resources_built"]
