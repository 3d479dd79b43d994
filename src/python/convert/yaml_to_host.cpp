#include "python/convert/yaml_to_host.h"

#include <datetime.h>

#include "python/capi/py_compat.h"
#include "python/capi/text.h"
#include "yaml/keyed_tables.h"

namespace brevink::py {
namespace {

// The datetime module's C interface, imported on the first timestamp; it makes
// the very objects that calling datetime.date, datetime.datetime,
// datetime.timezone and datetime.timedelta would, without building argument
// tuples and keyword dicts for every timestamp.
Result<void> ensure_datetime_api() {
  if (!PyDateTimeAPI) {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) return fetch_error();
  }
  return {};
}

// Keys up to this length share one str per text within a load; longer ones
// are seldom repeated.
constexpr std::size_t kCachedKeyBytes = 64;

class Converter {
 public:
  explicit Converter(bool ascii_texts) : ascii_texts_(ascii_texts) {}

  Result<Ref> convert(const YamlNode& node) {
    if (!node.shared()) return build(node);
    if (auto found = memo_.find(&node); found != memo_.end()) return found->second.clone();
    BRV_TRY_ASSIGN(Ref object, build(node));
    memo_.emplace(&node, object.clone());
    return object;
  }

 private:
  Result<Ref> build(const YamlNode& node) {
    return std::visit([this](const auto& value) { return to_host(value); }, node.value);
  }

  Result<Ref> to_host(std::string_view text) { return ascii_texts_ ? new_ascii_str(text) : new_str(text); }

  // Definition files repeat the same few mapping keys thousands of times: each
  // text gets one str per load, which also keeps its hash for every dict.
  Result<Ref> key_to_host(const YamlNode& node) {
    if (node.kind() != YamlKind::Str || node.shared()) return convert(node);
    std::string_view text = std::get<std::string_view>(node.value);
    if (text.size() > kCachedKeyBytes) return to_host(text);
    Ref& cached = keys_[text];
    if (!cached) {
      BRV_TRY_ASSIGN(cached, to_host(text));
    }
    return cached.clone();
  }
  Result<Ref> to_host(YamlNull) { return Ref::borrow(Py_None); }
  Result<Ref> to_host(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
  Result<Ref> to_host(double value) { return checked(PyFloat_FromDouble(value)); }

  Result<Ref> to_host(const YamlInt& number) {
    if (!number.fits) {
      return EngineError::value("integer " + std::string(number.text) + " is out of the supported range");
    }
    const __int128 value = number.value();
    if (value >= INT64_MIN && value <= INT64_MAX) {
      return checked(PyLong_FromLongLong(static_cast<long long>(value)));
    }
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return checked(compat::long_from_signed_le_bytes(bytes, sizeof bytes));
  }

  Result<Ref> to_host(const YamlTimestamp& ts) {
    BRV_TRY(ensure_datetime_api());
    if (ts.zone == YamlZone::DateOnly) return checked(PyDate_FromDate(ts.year, ts.month, ts.day));
    BRV_TRY_ASSIGN(PyObject * tz, zone(ts));
    return checked(PyDateTimeAPI->DateTime_FromDateAndTime(ts.year, ts.month, ts.day, ts.hour, ts.minute,
                                                           ts.second, static_cast<int>(ts.microsecond), tz,
                                                           PyDateTimeAPI->DateTimeType));
  }

  // Borrowed: the zone objects live in this conversion's table (fixed offsets,
  // made once per offset) or in the datetime module (UTC, None).
  Result<PyObject*> zone(const YamlTimestamp& ts) {
    switch (ts.zone) {
      case YamlZone::Utc:
        return PyDateTime_TimeZone_UTC;
      case YamlZone::Naive:
        return Py_None;
      default:
        break;
    }
    Ref& cached = zones_[ts.offset];
    if (!cached) {
      BRV_TRY_ASSIGN(Ref delta, checked(PyDelta_FromDSU(0, ts.offset * 60, 0)));
      BRV_TRY_ASSIGN(cached, checked(PyTimeZone_FromOffset(delta.get())));
    }
    return cached.get();
  }

  Result<Ref> to_host(const YamlSequence& sequence) {
    // Filled in place: a list released half-filled drops its empty slots.
    BRV_TRY_ASSIGN(Ref list, checked(PyList_New(static_cast<Py_ssize_t>(sequence.items.size()))));
    Py_ssize_t index = 0;
    for (const YamlNode* item : sequence.items) {
      BRV_TRY_ASSIGN(Ref object, convert(*item));
      PyList_SET_ITEM(list.get(), index++, object.release());
    }
    return list;
  }

  Result<Ref> to_host(const YamlMapping& mapping) {
    BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
    for (const YamlPair& pair : mapping.pairs) {
      BRV_TRY_ASSIGN(Ref key, key_to_host(*pair.key));
      BRV_TRY_ASSIGN(Ref value, convert(*pair.value));
      BRV_TRY(checked_status(PyDict_SetItem(dict.get(), key.get(), value.get())));
    }
    return dict;
  }

  bool ascii_texts_;
  SeededMap<const YamlNode*, Ref> memo_;
  absl::flat_hash_map<std::string_view, Ref, TextHash, std::equal_to<>> keys_;
  SeededMap<std::int32_t, Ref> zones_;
};

}  // namespace

Result<Ref> yaml_tree_to_host(const YamlDocument& document) {
  Converter converter(document.ascii_texts());
  return converter.convert(*document.root());
}

}  // namespace brevink::py
