// Result<T>: a value or an EngineError. The engine's functions return these
// instead of throwing.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/base/engine_error.h"

namespace brevink {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(EngineError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  T* operator->() { return &value(); }

  EngineError& error() & { return std::get<1>(v_); }
  EngineError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, EngineError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(EngineError error) : error_(std::in_place, std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  EngineError& error() & { return *error_; }
  EngineError&& error() && { return std::move(*error_); }

 private:
  std::optional<EngineError> error_;
};

}  // namespace brevink

#define BRV_CONCAT_(a, b) a##b
#define BRV_CONCAT(a, b) BRV_CONCAT_(a, b)

// Unwraps a Result into `decl`, or returns its error from the enclosing
// function. C++ has no `?` operator; this keeps error paths one line each.
#define BRV_TRY_ASSIGN(decl, expr) BRV_TRY_ASSIGN_(BRV_CONCAT(brv_r_, __LINE__), decl, expr)
#define BRV_TRY_ASSIGN_(tmp, decl, expr)        \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  decl = std::move(tmp).value()

#define BRV_TRY(expr)                                   \
  do {                                                  \
    auto brv_r_ = (expr);                               \
    if (!brv_r_.ok()) return std::move(brv_r_).error(); \
  } while (0)
