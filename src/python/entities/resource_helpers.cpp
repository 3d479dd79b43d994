#include "python/entities/resource_helpers.h"

namespace brevink::py {
namespace {

// Only this module makes their instances: no constructor, no methods, and
// identity for equality and hashing.
constexpr unsigned kHelperFlags = Py_TPFLAGS_DISALLOW_INSTANTIATION;

}  // namespace

NativeClassOf<ResourceTypeRef> resource_type_native({
    "_ResourceType",
    "brevink_auth._brevink_auth_core._ResourceType",
    false,
    {slot(Py_tp_doc, "A handle on a core resource type, stored on each per-type Python class.")},
    kHelperFlags,
});

NativeClassOf<Resource> resource_seed_native({
    "_ResourceSeed",
    "brevink_auth._brevink_auth_core._ResourceSeed",
    false,
    {slot(Py_tp_doc,
          "Carries an already validated resource into the per-type class's constructor. Only created\n"
          "by this module; its presence is what lets materialisation skip validation.")},
    kHelperFlags,
});

}  // namespace brevink::py
