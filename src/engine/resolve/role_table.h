// A role table held in memory, as a roles file gives it: signature to body
// texts, in the order first written. The declared argument names are read
// from the signature when its role is entered. The table keeps copies of its
// texts, packed in as few blocks as it is told to reserve, so that the file's
// YAML tree (several times the text's size) can go before the roles are
// resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/arg_map.h"
#include "engine/resolve/role_resolve.h"

namespace brevink {

// Where a role's signature was written (1-based), kept for the notes that
// place an error once the text it came from is gone; zero when not known.
struct SignaturePlace {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// Where a role's body sits in the table's list of texts: one list for every
// body, rather than a vector per role.
struct RoleTableEntry {
  std::size_t first = 0;
  std::size_t count = 0;
  SignaturePlace place;
};

class RoleTable final : public RoleSource {
 public:
  // A signature written again keeps its first position and place and takes
  // the later body. The texts are copied into the table's list (the views, not
  // their bytes).
  void insert(std::string_view signature, std::span<const std::string_view> body, SignaturePlace place = {});
  // Room for `roles` roles of `texts` body texts in all, of `bytes` bytes with
  // the signatures.
  void reserve(std::size_t roles, std::size_t texts, std::size_t bytes);

  // In table order.
  const OrderedMap<std::string_view, RoleTableEntry>& entries() const { return entries_; }

  Result<std::optional<RoleEntry>> enter_role(std::string_view key) override;
  Result<std::optional<std::string_view>> find_sub_role_key(std::string_view name) override;
  Result<std::vector<std::string>> declared_args(PendingArgs args) override;

 private:
  OrderedMap<std::string_view, RoleTableEntry> entries_;
  std::vector<std::string_view> texts_;
  // Blocks never grow, so the views into them stay valid.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;

  void add_block(std::size_t bytes);

  std::string_view keep(std::string_view text);
  // Role name to the first signature that has it: a sub-role clause is found
  // without a scan of every signature.
  OrderedMap<std::string_view, std::string_view> first_by_name_;
};

// The declared names of a signature: the text after its first "/" cut at ","
// (empty pieces kept); none without a "/" or with nothing after it.
std::vector<std::string> declared_names_of(std::string_view signature);

}  // namespace brevink
