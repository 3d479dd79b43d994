// cache_clear, configure_caches and cache_info: the only run-time settings of
// the module, over the engine's two process-wide caches.
#include <array>
#include <cstdint>

#include "engine/build/engine_caches.h"
#include "python/capi/args.h"
#include "python/capi/boundary.h"
#include "python/functions/functions.h"
#include "python/capi/static_str.h"

namespace brevink::py {
namespace {

StaticStr kRoles("roles");
StaticStr kPermissions("permissions");
StaticStr kEntries("entries");
StaticStr kBytes("bytes");
StaticStr kBudget("budget");
StaticStr kHits("hits");
StaticStr kMisses("misses");

Result<void> set_count(PyObject* dict, StaticStr& key, std::uint64_t count) {
  BRV_TRY_ASSIGN(Ref value, checked(PyLong_FromUnsignedLongLong(count)));
  return set_item(dict, key, value.get());
}

Result<Ref> counters_dict(const CacheCounters& counters) {
  BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
  BRV_TRY(set_count(dict.get(), kEntries, counters.entries));
  BRV_TRY(set_count(dict.get(), kBytes, counters.bytes));
  BRV_TRY(set_count(dict.get(), kBudget, counters.budget));
  BRV_TRY(set_count(dict.get(), kHits, counters.hits));
  BRV_TRY(set_count(dict.get(), kMisses, counters.misses));
  return dict;
}

Result<void> set_counters(PyObject* dict, StaticStr& key, const CacheCounters& counters) {
  BRV_TRY_ASSIGN(Ref value, counters_dict(counters));
  return set_item(dict, key, value.get());
}

// An int as it is, anything else through its index conversion; below 0 or
// past 64 bits is the interpreter's OverflowError.
Result<std::uint64_t> budget_bytes(PyObject* object, const char* name) {
  Ref number = Ref::steal(PyNumber_Index(object));
  if (!number) return for_argument(fetch_error(), name);
  const unsigned long long bytes = PyLong_AsUnsignedLongLong(number.get());
  if (bytes == static_cast<unsigned long long>(-1) && PyErr_Occurred())
    return for_argument(fetch_error(), name);
  return static_cast<std::uint64_t>(bytes);
}

PyObject* cache_clear(PyObject*, PyObject*) {
  return guarded([]() -> Result<Ref> {
    clear_caches(engine_caches());
    return none();
  });
}

constexpr std::array<const char*, 2> kConfigureParams = {"role_bytes", "permission_bytes"};

PyObject* configure_caches(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Result<Ref> {
    std::array<PyObject*, 2> bound{};
    BRV_TRY(bind_args({"configure_caches", kConfigureParams, 2}, args, nargs, kwnames, bound));
    BRV_TRY_ASSIGN(const std::uint64_t role_bytes, budget_bytes(bound[0], "role_bytes"));
    BRV_TRY_ASSIGN(const std::uint64_t permission_bytes, budget_bytes(bound[1], "permission_bytes"));
    brevink::configure_caches(engine_caches(), role_bytes, permission_bytes);
    return none();
  });
}

// The snapshot is taken under the caches' locks; the dicts are built after.
PyObject* cache_info(PyObject*, PyObject*) {
  return guarded([]() -> Result<Ref> {
    const CacheInfo info = cache_snapshot(engine_caches());
    BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
    BRV_TRY(set_counters(dict.get(), kRoles, info.roles));
    BRV_TRY(set_counters(dict.get(), kPermissions, info.permissions));
    return dict;
  });
}

}  // namespace

PyMethodDef cache_clear_def = noargs_def(
    "cache_clear", cache_clear, BRV_DOC("cache_clear()", "Empties the built-role and permission caches."));

PyMethodDef configure_caches_def = fastcall_def(
    "configure_caches", configure_caches,
    BRV_DOC("configure_caches(role_bytes, permission_bytes)",
            "Sets the budgets of the built-role and permission caches (approximate retained bytes; `0`\n"
            "disables a cache) and empties both."));

PyMethodDef cache_info_def = noargs_def(
    "cache_info", cache_info,
    BRV_DOC(
        "cache_info()",
        "The caches' counters: `{\"roles\": {...}, \"permissions\": {...}}`, each with `entries`, `bytes`\n"
        "(approximate retained bytes), `budget`, `hits` and `misses`."));

}  // namespace brevink::py
