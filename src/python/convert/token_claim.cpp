#include "python/convert/token_claim.h"

#include "python/capi/static_str.h"
#include "python/convert/convert.h"

namespace brevink::py {
namespace {

StaticStr kSplit("split");
StaticStr kSlash("/");

// Whether `entry.split("/")[0] in roles`, as the host computes it.
Result<bool> host_name_known(PyObject* roles, PyObject* entry) {
  BRV_TRY_ASSIGN(PyObject * split, kSplit.get());
  BRV_TRY_ASSIGN(PyObject * slash, kSlash.get());
  BRV_TRY_ASSIGN(const Ref parts, checked(PyObject_CallMethodOneArg(entry, split, slash)));
  BRV_TRY_ASSIGN(const Ref zero, checked(PyLong_FromLong(0)));
  BRV_TRY_ASSIGN(const Ref name, checked(PyObject_GetItem(parts.get(), zero.get())));
  const int known = PySequence_Contains(roles, name.get());
  if (known < 0) return fetch_error();
  return known == 1;
}

}  // namespace

Result<HostClaim> HostClaim::collect(PyObject* roles, PyObject* claim) {
  BRV_TRY_ASSIGN(Ref items, drain_iterable(claim));
  return HostClaim(roles, std::move(items));
}

std::size_t HostClaim::claim_size() { return static_cast<std::size_t>(PyList_GET_SIZE(items_.get())); }

ClaimEntry HostClaim::token_role_at(std::size_t index) {
  if (index >= claim_size()) {
    return ClaimEntry::fatal(error_of(PyExc_IndexError, "token role index out of range"));
  }
  PyObject* entry = PyList_GET_ITEM(items_.get(), static_cast<Py_ssize_t>(index));
  if (!PyUnicode_Check(entry)) return ClaimEntry::fatal(require_str(entry, "split", "token roles"));
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(entry, &size)) {
    return ClaimEntry::text_entry(std::string_view(data, static_cast<std::size_t>(size)));
  }
  EngineError encoding_error = fetch_error();
  // Host code runs from here on: the entry is held so it outlives anything
  // that code does.
  const Ref held = Ref::borrow(entry);
  Result<bool> known = host_name_known(roles_, held.get());
  if (!known) return ClaimEntry::fatal(std::move(known).error());
  return ClaimEntry::unencodable(std::move(encoding_error), known.value());
}

}  // namespace brevink::py
