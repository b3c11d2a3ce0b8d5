#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace base {

// A tag that callers recognise an error by, independent of its text. Each kind is one static
// object; errors point at it.
struct ErrorKind {
  std::string_view name;
};

// An error value: its own text and an optional cause beneath it. Copies share the cause.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, Error cause)
      : text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }

  // The texts from this error down to the deepest cause, joined with ": ".
  std::string chain() const;

  // This error as the cause beneath a new text.
  Error context(std::string text) const& { return Error(std::move(text), *this); }

  // Tags this error with a kind and a code within it (such as an enumerator).
  Error with_kind(const ErrorKind& kind, int code = 0) && {
    kind_ = &kind;
    code_ = code;
    return std::move(*this);
  }
  bool is(const ErrorKind& kind) const { return kind_ == &kind; }
  int code() const { return code_; }

  // The outermost error of the chain that carries the kind, or null.
  const Error* find(const ErrorKind& kind) const;

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  const ErrorKind* kind_ = nullptr;
  int code_ = 0;
};

// Errors of the operating system carry this kind with the errno value as their code.
extern const ErrorKind kSystemError;

// The operating system's text for an errno value.
Error system_error(int errnum);
// The operating system's text for the current errno.
Error last_system_error();

}  // namespace base
