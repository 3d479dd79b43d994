#include "python/convert/key_strings.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "engine/base/text_hash.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

// Enough slots for the role and resource names of a large definition set;
// a power of two, so a slot is the hash's low bits.
constexpr std::size_t kKeySlots = 1024;
// Longer names are made afresh: they are rare and would pin more memory.
constexpr std::size_t kMaxKeyText = 64;

// Never destroyed: its strs must not be released after the interpreter ends.
std::array<PyObject*, kKeySlots>& key_table() {
  static auto* const table = new std::array<PyObject*, kKeySlots>{};
  return *table;
}

// Whether `str` (compact, UTF-8 cached or ASCII) holds exactly `text`.
bool holds_text(PyObject* str, std::string_view text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  // An empty view may be null, which memcmp must not be given even for no bytes.
  return data && static_cast<std::size_t>(size) == text.size() &&
         (text.empty() || std::memcmp(data, text.data(), text.size()) == 0);
}

}  // namespace

Result<Ref> key_str(std::string_view text) {
  if (text.size() > kMaxKeyText) return new_str(text);
  PyObject*& slot = key_table()[TextHash{}(text) & (kKeySlots - 1)];
  if (slot && holds_text(slot, text)) return Ref::borrow(slot);
  BRV_TRY_ASSIGN(Ref made, new_str(text));
  Py_XSETREF(slot, made.clone().release());
  return made;
}

}  // namespace brevink::py
