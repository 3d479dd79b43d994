// A role table held in memory, as a roles file gives it: signature to body
// texts, in the order first written. The declared argument names are read
// from the signature when its role is entered. The texts are
// views: whatever they point into (the file's YAML tree) must outlive the
// table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/arg_map.h"
#include "engine/role_resolve.h"

namespace brevink {

struct RoleTableEntry {
  std::vector<std::string_view> body;
};

class RoleTable final : public RoleSource {
 public:
  // A signature written again keeps its first position and takes the later
  // body.
  void insert(std::string_view signature, RoleTableEntry entry);

  // In table order.
  const OrderedMap<std::string_view, RoleTableEntry>& entries() const { return entries_; }

  Result<std::optional<RoleEntry>> enter_role(std::string_view key) override;
  Result<std::optional<std::string_view>> find_sub_role_key(std::string_view name) override;
  Result<std::vector<std::string>> declared_args(PendingArgs args) override;

 private:
  OrderedMap<std::string_view, RoleTableEntry> entries_;
  // Role name to the first signature that has it: a sub-role clause is found
  // without a scan of every signature.
  OrderedMap<std::string_view, std::string_view> first_by_name_;
};

// The declared names of a signature: the text after its first "/" cut at ","
// (empty pieces kept); none without a "/" or with nothing after it.
std::vector<std::string> declared_names_of(std::string_view signature);

}  // namespace brevink
