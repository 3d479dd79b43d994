// Fuzzes the YAML reader without an interpreter: the pre-checks, construction
// and resolution. Beyond not crashing, leaking or hanging, a text the one-pass
// loader accepts must give the same tree as the reference sequence of separate
// checks (the loader falls back to that sequence for every text it refuses).
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "yaml/construct.h"
#include "yaml/load.h"

namespace {

using brevink::YamlKind;
using brevink::YamlNode;

bool same_scalar(const YamlNode& a, const YamlNode& b) {
  switch (a.kind()) {
    case YamlKind::Str:
      return std::get<std::string_view>(a.value) == std::get<std::string_view>(b.value);
    case YamlKind::Null:
      return true;
    case YamlKind::Bool:
      return std::get<bool>(a.value) == std::get<bool>(b.value);
    case YamlKind::Int: {
      const auto& x = std::get<brevink::YamlInt>(a.value);
      const auto& y = std::get<brevink::YamlInt>(b.value);
      return x.fits == y.fits && x.low == y.low && x.high == y.high && x.text == y.text;
    }
    case YamlKind::Float:
      return std::bit_cast<std::uint64_t>(std::get<double>(a.value)) ==
             std::bit_cast<std::uint64_t>(std::get<double>(b.value));
    case YamlKind::Timestamp: {
      const auto& x = std::get<brevink::YamlTimestamp>(a.value);
      const auto& y = std::get<brevink::YamlTimestamp>(b.value);
      return x.zone == y.zone && x.offset == y.offset && x.microsecond == y.microsecond && x.hour == y.hour &&
             x.minute == y.minute && x.second == y.second && x.year == y.year && x.month == y.month &&
             x.day == y.day;
    }
    default:
      return true;
  }
}

// Walks both trees side by side; each node of the first must always pair with
// the same node of the second, so sharing through aliases must match too.
bool same_tree(const YamlNode* a, const YamlNode* b) {
  std::unordered_map<const YamlNode*, const YamlNode*> paired;
  std::vector<std::pair<const YamlNode*, const YamlNode*>> pending = {{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    auto [it, fresh] = paired.emplace(x, y);
    if (!fresh) {
      if (it->second != y) return false;
      continue;
    }
    if (x->kind() != y->kind() || x->line != y->line || x->column != y->column ||
        x->shared() != y->shared() || !same_scalar(*x, *y)) {
      return false;
    }
    if (x->kind() == YamlKind::Sequence) {
      const auto& xs = std::get<brevink::YamlSequence>(x->value).items;
      const auto& ys = std::get<brevink::YamlSequence>(y->value).items;
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) pending.emplace_back(xs[i], ys[i]);
    } else if (x->kind() == YamlKind::Mapping) {
      const auto& xs = std::get<brevink::YamlMapping>(x->value).pairs;
      const auto& ys = std::get<brevink::YamlMapping>(y->value).pairs;
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        pending.emplace_back(xs[i].key, ys[i].key);
        pending.emplace_back(xs[i].value, ys[i].value);
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = brevink::load_document(text);
  if (document.ok()) {
    auto exact = brevink::load_document_exact(text);
    if (!exact.ok()) std::abort();
    const YamlNode* a = document->root();
    const YamlNode* b = exact->root();
    if ((a == nullptr) != (b == nullptr) || (a && !same_tree(a, b))) std::abort();
  }
  // Construction on its own also meets the bytes the pre-scan refuses.
  auto unchecked = brevink::construct_document(text);
  (void)unchecked;
  return 0;
}
