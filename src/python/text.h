// Moving texts between engine UTF-8 and host str objects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/shared_text.h"
#include "python/host_error.h"

namespace brevink::py {

// A new str from UTF-8 text (the engine's texts are always valid UTF-8).
Result<Ref> new_str(std::string_view text);

inline std::string_view text_of(std::string_view text) { return text; }
inline std::string_view text_of(const SharedText& text) { return *text; }

// A new list of str, in order.
Result<Ref> new_str_list(const std::vector<std::string>& texts);

// The UTF-8 text of a str (subclasses included); valid while `str` lives. A
// str holding a lone surrogate fails with the host's encoding error.
Result<std::string_view> utf8_view(PyObject* str);

}  // namespace brevink::py
