#pragma once

// What both HTTP clients on libcurl share (the launcher's asynchronous one in src/net/ and the
// release library's blocking one): libcurl's process-wide set-up, reading the lines of a
// response's head, and the texts their errors are made of.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace curl_support {

// libcurl's process-wide set-up, done once however many clients and threads ask for it. Every
// user of libcurl calls it before making its first handle.
void init();

// The status of a status line ("HTTP/1.1 200 OK", "HTTP/2 404"): the three digits after the
// first blank; 0 when they are not there.
long parse_status_line(std::string_view line);

struct HeaderField {
  std::string_view name;
  std::string_view value;
};
// One header line as libcurl hands it over ("Content-Length: 12\r\n"): its name and value with
// the blanks around them taken off; none for a line without a colon, the blank line that ends
// a head included. Names are compared with base::equals_ascii_nocase.
std::optional<HeaderField> parse_header_line(std::string_view line);

// "404 Not Found": the number and its standard reason phrase, or "<unknown status code>".
std::string status_text(long status);

// A time limit as error texts give it: whole seconds as "30 s", anything else as "250 ms".
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace curl_support
