// Fuzzes the two definition-file walkers over whatever tree the YAML reader
// accepts: the text read as a resources file, then as a roles file against a
// fixed set of resources. Beyond not crashing, leaking or hanging, a loaded
// roles file must respect the depth limit and key each role by its name.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "engine/model/engine_host.h"
#include "engine/build/role_build.h"
#include "engine/resolve/role_resolve.h"
#include "yaml/load.h"
#include "yaml/resources_file.h"
#include "yaml/roles_file.h"

namespace {

using namespace brevink;

constexpr std::string_view kResources =
    "jobs: {team: specified, env: partial_wildcard}\n"
    "services: {svc: wildcard, additional_actions: [deploy, execute]}\n";

class FixedResources final : public ResourceLookup {
 public:
  FixedResources() {
    auto document = load_document(kResources);
    if (!document.ok()) std::abort();
    auto loaded = resources_from_document(document.value().root());
    if (!loaded.ok()) std::abort();
    map_ = std::move(loaded).value();
  }

  Result<std::shared_ptr<const ResourceDefinition>> lookup_resource_definition(
      std::string_view name) override {
    const auto found = map_.find(name);
    if (found == map_.end()) return std::shared_ptr<const ResourceDefinition>();
    return found->second;
  }

 private:
  ResourceDefinitionMap map_;
};

void check_roles(const RoleDefinitionMap& roles) {
  for (const auto& [name, definition] : roles) {
    if (definition->depth > kMaxDepth || *definition->name != name) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FixedResources resources;
  auto document = load_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document.ok()) return 0;
  const YamlNode* root = document.value().root();
  (void)resources_from_document(root);
  auto roles = roles_from_document(root, resources);
  if (roles.ok()) check_roles(roles.value());
  return 0;
}
