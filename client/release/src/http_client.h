#pragma once

// The release library's blocking HTTP client, on libcurl.
//
// libcurl knows one connect limit that also counts name resolution, and no limit per phase after
// it; it also reads the proxy variables by rules of its own. This client therefore watches each
// phase of a transfer itself (connecting, waiting for the headers, receiving the body) and hands
// libcurl a proxy that it has read from the environment by our rules, so that libcurl never reads
// the environment.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/error.h"
#include "client/base/result.h"

namespace release::http {

// A transfer failed before the final response's headers were in.
extern const base::ErrorKind kRequestFailed;
// A transfer failed while its body was arriving.
extern const base::ErrorKind kBodyFailed;

struct TimeLimits {
  // From the first connection attempt (after name resolution) to a usable connection.
  std::chrono::milliseconds connect{10'000};
  // From sending the request to the end of the response's status line and headers.
  std::chrono::milliseconds headers{30'000};
  // From the end of the headers to the end of the body.
  std::chrono::milliseconds body{1'800'000};
};

// The proxy every request goes through, except to the hosts of the no-proxy list.
struct Proxy {
  std::string url{};       // empty: every host is reached directly
  std::string no_proxy{};  // comma-separated hosts and domains reached directly

  // The address without its user name and password, for texts.
  std::string redacted() const;
  // `text` with any credentials of the proxy address taken out.
  std::string scrub(std::string text) const;
};

// Reads the proxy variables: the first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
// HTTP_PROXY, http_proxy that holds a usable address (an address without a scheme is taken as
// "http://"), and the hosts listed in NO_PROXY or no_proxy.
using Getenv = std::function<std::optional<std::string>(const char* name)>;
Proxy proxy_from_environment(const Getenv& getenv);
Proxy proxy_from_environment();

// The proxy address in the form libcurl takes, or none when it is not a usable address.
std::optional<std::string> usable_proxy_address(std::string_view value);

struct ClientOptions {
  std::string user_agent;
  TimeLimits limits;
  Proxy proxy;
};

// The final response's status and the headers that say how much of what comes.
struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // none when absent or not a number
  std::optional<std::string> content_range;     // the value as sent, blanks trimmed
};

// What the caller does with a response: told the final response's head once its headers are
// in (answer true to read the body, false to end the transfer there with success), then handed
// the body in chunks of at most 64 KiB. An error of either ends the transfer and is its answer.
struct Receiver {
  std::function<base::Result<bool>(const ResponseHead& head)> on_headers;
  std::function<base::Result<void>(std::string_view chunk)> on_body;
};

// Safe to use from many threads at once: each transfer borrows a libcurl handle of its own from
// the client's pool, and handles go back to it with their idle connections for the next one.
class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A GET with extra header lines ("Range: bytes=10-"). Redirects are followed. Failures of the
  // client itself carry kRequestFailed or kBodyFailed; errors of the receiver come back as they
  // are.
  base::Result<void> get(const std::string& url, const std::vector<std::string>& headers,
                         const Receiver& receiver);

 private:
  struct Handle;
  std::unique_ptr<Handle> take();
  void give_back(std::unique_ptr<Handle> handle);

  ClientOptions options_;
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace release::http
