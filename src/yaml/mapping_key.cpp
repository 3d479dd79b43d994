#include "yaml/mapping_key.h"

#include <bit>
#include <cmath>
#include <string>

#include "yaml/position.h"

namespace brevink {

namespace {

constexpr double kTwoToThe127 = 0x1p127;

MappingKey int_key(__int128 value) {
  MappingKey key = MappingKey::of(MappingKey::Kind::Int);
  key.number = value;
  return key;
}

MappingKey float_key(double value) {
  if (std::isnan(value)) return MappingKey::of(MappingKey::Kind::NaN);
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kTwoToThe127) {
    return int_key(static_cast<__int128>(value));
  }
  MappingKey key = MappingKey::of(MappingKey::Kind::Float);
  key.bits = std::bit_cast<std::uint64_t>(value);
  return key;
}

EngineError unsupported_key(std::string_view what, const YamlNode& node) {
  return value_error_at(std::string(what) + " are not supported as YAML mapping keys", node.line,
                        node.column);
}

}  // namespace

Result<MappingKey> hashable_key(const YamlNode& node) {
  switch (node.kind()) {
    case YamlKind::Str: {
      MappingKey key = MappingKey::of(MappingKey::Kind::Str);
      key.text = std::get<std::string_view>(node.value);
      return key;
    }
    case YamlKind::Null:
      return MappingKey::of(MappingKey::Kind::Null);
    case YamlKind::Bool:
      return int_key(std::get<bool>(node.value) ? 1 : 0);
    case YamlKind::Int: {
      const YamlInt& value = std::get<YamlInt>(node.value);
      if (!value.fits) return unsupported_key("integers this large", node);
      return int_key(value.value());
    }
    case YamlKind::Float:
      return float_key(std::get<double>(node.value));
    case YamlKind::Timestamp:
      return unsupported_key("timestamps", node);
    case YamlKind::Sequence:
    case YamlKind::Mapping:
      break;
  }
  return EngineError::yaml("while constructing a mapping, found unhashable key", node.line, node.column);
}

}  // namespace brevink
