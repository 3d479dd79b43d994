// A text quoted as the messages quote a name or a value: the quoting and
// escaping of a str literal, as the host's repr() writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevink {

// Quotes and escapes like the host's repr() of a str, except that characters
// from 128 upwards are always written unchanged.
std::string quoted_text(std::string_view text);

// "[" + each text through quoted_text, joined by ", " + "]".
std::string quoted_text_list(const std::vector<std::string>& texts);

}  // namespace brevink
