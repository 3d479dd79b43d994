#include "python/yaml_to_host.h"

#include <absl/container/flat_hash_map.h>

#include "python/text.h"

namespace brevink::py {
namespace {

// The datetime classes, read on the first timestamp of a conversion.
struct DatetimeApi {
  Ref date, datetime, timezone, timedelta, utc;

  Result<void> ensure() {
    if (date) return {};
    BRV_TRY_ASSIGN(Ref module, checked(PyImport_ImportModule("datetime")));
    BRV_TRY_ASSIGN(Ref date_cls, checked(PyObject_GetAttrString(module.get(), "date")));
    BRV_TRY_ASSIGN(datetime, checked(PyObject_GetAttrString(module.get(), "datetime")));
    BRV_TRY_ASSIGN(timezone, checked(PyObject_GetAttrString(module.get(), "timezone")));
    BRV_TRY_ASSIGN(timedelta, checked(PyObject_GetAttrString(module.get(), "timedelta")));
    BRV_TRY_ASSIGN(utc, checked(PyObject_GetAttrString(timezone.get(), "utc")));
    date = std::move(date_cls);
    return {};
  }
};

class Converter {
 public:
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

  Result<Ref> to_host(std::string_view text) { return new_str(text); }
  Result<Ref> to_host(YamlNull) { return Ref::borrow(Py_None); }
  Result<Ref> to_host(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
  Result<Ref> to_host(double value) { return checked(PyFloat_FromDouble(value)); }

  Result<Ref> to_host(const YamlInt& number) {
    if (!number.fits) {
      return EngineError::value("integer " + std::string(number.text) +
                                " is out of the supported range");
    }
    const __int128 value = number.value();
    if (value >= INT64_MIN && value <= INT64_MAX) {
      return checked(PyLong_FromLongLong(static_cast<long long>(value)));
    }
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return checked(_PyLong_FromByteArray(bytes, sizeof bytes, /*little_endian=*/1, /*is_signed=*/1));
  }

  Result<Ref> to_host(const YamlTimestamp& ts) {
    BRV_TRY(datetime_.ensure());
    if (ts.zone == YamlZone::DateOnly) {
      return checked(PyObject_CallFunction(datetime_.date.get(), "iii", ts.year, ts.month, ts.day));
    }
    BRV_TRY_ASSIGN(Ref tz, zone(ts));
    BRV_TRY_ASSIGN(Ref args, checked(Py_BuildValue("(iiiiiii)", ts.year, ts.month, ts.day, ts.hour,
                                                   ts.minute, ts.second, ts.microsecond)));
    BRV_TRY_ASSIGN(Ref kwargs, checked(Py_BuildValue("{sO}", "tzinfo", tz.get())));
    return checked(PyObject_Call(datetime_.datetime.get(), args.get(), kwargs.get()));
  }

  Result<Ref> zone(const YamlTimestamp& ts) {
    switch (ts.zone) {
      case YamlZone::Utc: return datetime_.utc.clone();
      case YamlZone::Naive: return Ref::borrow(Py_None);
      default: break;
    }
    BRV_TRY_ASSIGN(Ref no_args, checked(PyTuple_New(0)));
    BRV_TRY_ASSIGN(Ref kwargs, checked(Py_BuildValue("{si}", "minutes", ts.offset)));
    BRV_TRY_ASSIGN(Ref delta, checked(PyObject_Call(datetime_.timedelta.get(), no_args.get(), kwargs.get())));
    return checked(PyObject_CallOneArg(datetime_.timezone.get(), delta.get()));
  }

  Result<Ref> to_host(const YamlSequence& sequence) {
    BRV_TRY_ASSIGN(Ref list, checked(PyList_New(0)));
    for (const YamlNode* item : sequence.items) {
      BRV_TRY_ASSIGN(Ref object, convert(*item));
      BRV_TRY(checked_status(PyList_Append(list.get(), object.get())));
    }
    return list;
  }

  Result<Ref> to_host(const YamlMapping& mapping) {
    BRV_TRY_ASSIGN(Ref dict, checked(PyDict_New()));
    for (const YamlPair& pair : mapping.pairs) {
      BRV_TRY_ASSIGN(Ref key, convert(*pair.key));
      BRV_TRY_ASSIGN(Ref value, convert(*pair.value));
      BRV_TRY(checked_status(PyDict_SetItem(dict.get(), key.get(), value.get())));
    }
    return dict;
  }

  absl::flat_hash_map<const YamlNode*, Ref> memo_;
  DatetimeApi datetime_;
};

}  // namespace

Result<Ref> yaml_tree_to_host(const YamlNode& root) {
  Converter converter;
  return converter.convert(root);
}

}  // namespace brevink::py
