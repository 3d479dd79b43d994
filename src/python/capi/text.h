// Moving texts between engine UTF-8 and host str objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/shared_text.h"
#include "python/capi/host_error.h"
#include "python/capi/mapped_list.h"

namespace brevink::py {

// A new str from UTF-8 text (the engine's texts are always valid UTF-8).
Result<Ref> new_str(std::string_view text);

// The same from text known to be ASCII: the bytes are copied, not decoded.
Result<Ref> new_ascii_str(std::string_view text);

// A new list of str from any range of texts, in order.
template <class Texts>
Result<Ref> new_str_list(const Texts& texts) {
  return mapped_list(texts, [](const auto& text) { return new_str(text_of(text)); });
}

// The UTF-8 text of a str (subclasses included); valid while `str` lives. A
// str holding a lone surrogate fails with the host's encoding error.
Result<std::string_view> utf8_view(PyObject* str);

// A function's str argument as UTF-8 text (valid while `object` lives): a
// TypeError for a non-str, the encoding error for an unencodable one, each
// noted as belonging to argument `name`.
Result<std::string_view> text_argument(PyObject* object, const char* name);

// The UTF-8 text of a str, or nothing for a non-str or a str that cannot be
// encoded (the encoding error is discarded).
std::optional<std::string_view> encodable_text(PyObject* object);

}  // namespace brevink::py
