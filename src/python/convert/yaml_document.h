// The YAML reader as the host sees it: a refused text is handed to PyYAML's
// safe_load, so PyYAML raises its own error wherever it rejects the text too.
#pragma once

#include <string>
#include <string_view>

#include "yaml/value.h"
#include "python/capi/host_error.h"

namespace brevink::py {

// Loads `text` (the UTF-8 text of a host str). `name`, when not null, names
// the file in PyYAML's messages on the re-run, and in a note on the reader's
// own refusal ("while loading roles.yaml"), which PyYAML's marks do not carry.
Result<YamlDocument> load_yaml_document(std::string_view text, PyObject* name);

// The file `name` as notes write it: its text when it is a str (a subclass
// included, read without calling it), or empty otherwise (the note then goes
// without it).
std::string file_label(PyObject* name);

}  // namespace brevink::py
