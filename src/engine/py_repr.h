// The host's repr() of a str, as the module's messages quote texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevink {

// Quotes and escapes like the host's repr() of a str, except that characters
// from 128 upwards are always written unchanged.
std::string py_repr_str(std::string_view text);

// "[" + each text through py_repr_str, joined by ", " + "]".
std::string py_repr_str_list(const std::vector<std::string>& texts);

}  // namespace brevink
