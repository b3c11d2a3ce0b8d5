#include "client/base/error.h"

#include <cerrno>
#include <cstring>

namespace base {

std::string Error::chain() const {
  std::string out = text_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    out += ": ";
    out += e->text();
  }
  return out;
}

const Error* Error::find(const ErrorKind& kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->is(kind)) return e;
  }
  return nullptr;
}

const ErrorKind kSystemError{"system"};

Error system_error(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return Error(std::string(text) + " (os error " + std::to_string(errnum) + ")")
      .with_kind(kSystemError, errnum);
}

Error last_system_error() {
  return system_error(errno);
}

}  // namespace base
