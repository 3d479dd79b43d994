// The package's role table as a source of raw roles: any object with `get`
// and `keys`, mapping a role signature to an object whose items "role_args"
// and "role_body" hold the role. Whatever the engine cannot represent (a body
// item or a key that is not a str) is reported as the legacy-fallback marker,
// so the caller can hand the whole call to the pure implementation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resolve/role_resolve.h"
#include "python/capi/host_error.h"

namespace brevink::py {

class HostRoleTable final : public RoleSource {
 public:
  // `role_yaml` is borrowed and must outlive the table.
  explicit HostRoleTable(PyObject* role_yaml) : role_yaml_(role_yaml) {}

  // role_yaml.get(key); None is a missing role. Every body item is read
  // before any is looked at.
  Result<std::optional<RoleEntry>> enter_role(std::string_view key) override;
  // A fresh role_yaml.keys() iteration, read to its end even after a match.
  Result<std::optional<std::string_view>> find_sub_role_key(std::string_view name) override;
  // role_args as a list or tuple of str, else as the package's validator
  // makes it.
  Result<std::vector<std::string>> declared_args(PendingArgs args) override;

 private:
  PyObject* role_yaml_;
  // Every body read so far (copies no host code can change), so that the
  // texts of every entered role stay valid while the table lives.
  std::vector<Ref> body_items_;
  std::vector<std::string_view> body_texts_;
  Ref chosen_key_;
};

}  // namespace brevink::py
