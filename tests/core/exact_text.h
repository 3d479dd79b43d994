// Test helper: a copy of a text in a heap block of exactly its size, so that
// the address sanitizer reports any read past its end (a std::string would
// hide a one-byte over-read behind its terminating NUL).
#pragma once

#include <cstring>
#include <memory>
#include <string_view>

namespace brevink::testing {

class ExactText {
 public:
  explicit ExactText(std::string_view text) : size_(text.size()), bytes_(new char[text.size()]) {
    if (size_ != 0) std::memcpy(bytes_.get(), text.data(), size_);
  }
  std::string_view view() const { return std::string_view(bytes_.get(), size_); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

}  // namespace brevink::testing
