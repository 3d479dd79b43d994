// The module's classes in start-up order: the six public classes, then the two
// helper classes. Each class file defines its class object; this table is the
// one place that lists them.
#pragma once

#include <span>
#include <string_view>

#include "python/entities/native_class.h"

namespace brevink::py {

std::span<NativeClass* const> native_classes();

// The type object of the class of that bare name; null for a class that is not
// in the table (or not made yet). For code that must recognise a class it does
// not otherwise depend on.
PyTypeObject* native_class_named(std::string_view name);

// Sets the translations of the errors that carry a resource, then makes every
// type object not made yet, in table order. A failure reports the host's error
// through the unraisable hook and fails with a SystemError that names the
// class.
Result<void> make_native_classes();

}  // namespace brevink::py
