// The module's classes in start-up order: the six public classes, then the two
// helper classes. Each class file defines its NativeClass; this table is the
// one place that lists them.
#pragma once

#include <span>

#include "python/entities/native_class.h"

namespace brevink::py {

extern NativeClass resource_definition_class_decl;
extern NativeClass resource_type_class_decl;
extern NativeClass resource_seed_class_decl;

std::span<NativeClass* const> native_classes();

// Makes every type object not made yet, in table order. A failure reports the
// host's error through the unraisable hook and fails with a SystemError that
// names the class.
Result<void> make_native_classes();

}  // namespace brevink::py
