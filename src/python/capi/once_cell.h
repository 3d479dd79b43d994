// A process-wide cell for a lazily made host object, guarded by the interpreter
// lock. Making the object may release that lock (an import does), so two threads
// can make it at once: the first to store wins and the other's object is dropped.
// std::call_once or a function-local static would instead block the second
// thread while it holds the interpreter lock the first one needs: a deadlock.
#pragma once

#include "python/capi/host_error.h"

namespace brevink::py {

class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // Returns the cell's object (borrowed: the cell keeps it for the life of the
  // process), making it with `make` (returning Result<Ref>) if the cell is empty.
  // A failure leaves the cell empty, so the next use tries again.
  template <class Make>
  Result<PyObject*> get_or_make(Make&& make) {
    if (object_) return object_;
    Result<Ref> made = make();
    if (!made) return std::move(made).error();
    if (!object_) object_ = made.value().release();
    if (!object_) return lazy_failure();
    return object_;
  }

 private:
  static EngineError lazy_failure();
  PyObject* object_ = nullptr;
};

}  // namespace brevink::py
