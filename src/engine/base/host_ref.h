// An owned reference to an object of the host interpreter, held opaquely so the
// engine can carry host values (a raised exception, a class) without knowing the
// host. The binding supplies the release function when it makes one.
#pragma once

#include <utility>

namespace brevink {

class HostRef {
 public:
  using Release = void (*)(void*);

  HostRef() = default;
  HostRef(void* object, Release release) : object_(object), release_(release) {}
  HostRef(HostRef&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), release_(other.release_) {}
  HostRef& operator=(HostRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
      release_ = other.release_;
    }
    return *this;
  }
  HostRef(const HostRef&) = delete;
  HostRef& operator=(const HostRef&) = delete;
  ~HostRef() { reset(); }

  void* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference over to the caller, who must release it.
  void* release() { return std::exchange(object_, nullptr); }

 private:
  void reset() {
    if (object_ && release_) release_(std::exchange(object_, nullptr));
  }

  void* object_ = nullptr;
  Release release_ = nullptr;
};

}  // namespace brevink
