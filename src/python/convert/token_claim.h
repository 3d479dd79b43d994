// A token's roles claim as the engine reads it: the claim object is iterated
// once, and its entries are read from that snapshot, in place.
#pragma once

#include <cstddef>

#include "engine/model/engine_host.h"
#include "python/capi/host_error.h"

namespace brevink::py {

class HostClaim final : public ClaimReader {
 public:
  // The claim's items in iteration order; the error of iter() or of the
  // iteration. `roles` is the mapping an unencodable entry's role name is
  // tested against, by membership whatever its type.
  static Result<HostClaim> collect(PyObject* roles, PyObject* claim);

  std::size_t claim_size() override;
  // Texts are read in place and stay valid while this snapshot lives.
  ClaimEntry token_role_at(std::size_t index) override;

 private:
  HostClaim(PyObject* roles, Ref items) : roles_(roles), items_(std::move(items)) {}

  PyObject* roles_;
  // A list that no host code can reach, so it cannot change under a walk.
  Ref items_;
};

}  // namespace brevink::py
