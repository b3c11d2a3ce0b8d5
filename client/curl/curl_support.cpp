/*
 * Prepares libcurl once per process, picks apart the lines of a response head and words statuses
 * and durations for messages. The parsers work on one line at a time and keep nothing between
 * calls; the once-flag in init is the only state that changes. Unreadable input comes back as 0 or
 * an empty optional, not as an exception.
 */
#include "client/curl/curl_support.h"

#include <array>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "client/base/text.h"

namespace curl_support {

namespace {

struct Reason {
  long status;
  std::string_view phrase;
};

// The array size must match the number of rows. A larger size would add zero-filled rows, and
// status 0, which parse_status_line returns for an unreadable line, would then match one with an
// empty phrase.
constexpr std::array<Reason, 62> kReasons{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

void init() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until it has finished, so none goes on with the
  // set-up half done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long parse_status_line(std::string_view line) {
  const std::size_t space = line.find(' ');
  // Three characters must follow the blank: "HTTP/2 404" has its blank at 6 and needs a size of
  // 10, which it just meets.
  if (space == line.npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// Both views point into `line`, so they are valid only as long as its buffer. Splitting at the
// first colon keeps later ones in the value: "Host: a:80" gives "Host" and "a:80". A name with
// nothing after the colon gives an empty value.
std::optional<HeaderField> parse_header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == line.npos) return std::nullopt;
  return HeaderField{base::trim_ascii_space(line.substr(0, colon)),
                     base::trim_ascii_space(line.substr(colon + 1))};
}

std::string status_text(long status) {
  for (const Reason& r : kReasons) {
    if (r.status == status) return fmt::format("{} {}", status, r.phrase);
  }
  return fmt::format("{} <unknown status code>", status);
}

std::string duration_text(std::chrono::milliseconds duration) {
  // 30000 becomes "30 s" and 0 becomes "0 s", while 1500 stays "1500 ms", so no fraction is
  // dropped.
  if (duration.count() % 1000 == 0) return fmt::format("{} s", duration.count() / 1000);
  return fmt::format("{} ms", duration.count());
}

}  // namespace curl_support
