#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "client/base/error.h"

namespace base {

// A value or an Error. Check ok() before taking the value.
template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Result<Error> is ambiguous");

 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return check(), std::get<0>(v_); }
  const T& value() const& { return check(), std::get<0>(v_); }
  T&& value() && { return check(), std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  // On failure: the error placed beneath a new text.
  Result context(std::string text) && {
    if (ok()) return std::move(*this);
    return std::get<1>(v_).context(std::move(text));
  }

 private:
  void check() const { assert(ok()); }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }

  const Error& error() const& {
    assert(!ok_);
    return error_;
  }
  Error&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

  Result context(std::string text) && {
    if (ok_) return {};
    return error_.context(std::move(text));
  }

 private:
  Error error_{""};
  bool ok_ = true;
};

// A successful Result<void>.
inline Result<void> ok() {
  return {};
}

}  // namespace base

#define BRENVO_CONCAT_INNER(a, b) a##b
#define BRENVO_CONCAT(a, b) BRENVO_CONCAT_INNER(a, b)

// Returns the error of a failed Result from the enclosing function.
#define RETURN_IF_ERROR(expr) \
  RETURN_IF_ERROR_IMPL(BRENVO_CONCAT(brenvo_status_, __COUNTER__), expr, return )

// Declares or assigns `lhs` from a successful Result, or returns its error.
#define ASSIGN_OR_RETURN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL(BRENVO_CONCAT(brenvo_result_, __COUNTER__), lhs, expr, return )

// The same two for coroutines.
#define CO_RETURN_IF_ERROR(expr) \
  RETURN_IF_ERROR_IMPL(BRENVO_CONCAT(brenvo_status_, __COUNTER__), expr, co_return)

#define CO_ASSIGN_OR_RETURN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL(BRENVO_CONCAT(brenvo_result_, __COUNTER__), lhs, expr, co_return)

// Each temporary has a name of its own, so the macros nest (a lambda in another's argument).
#define RETURN_IF_ERROR_IMPL(tmp, expr, ret)   \
  do {                                         \
    auto&& tmp = (expr);                       \
    if (!tmp.ok()) ret std::move(tmp).error(); \
  } while (false)

#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr, ret) \
  auto tmp = (expr);                               \
  if (!tmp.ok()) ret std::move(tmp).error();       \
  lhs = std::move(tmp).value()
