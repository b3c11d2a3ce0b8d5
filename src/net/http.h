#pragma once

// The launcher's HTTP client, on libcurl.
//
// One Transport per application: a single curl multi handle driven by a thread of its own.
// Requests are awaited on the runtime and hold no thread while they are on the wire; the
// transport's thread resumes each waiting task on its own executor when the answer is in.
// A Client is one configuration of that transport (user agent, time limits, redirects); the
// launcher's configurations stand in src/http_clients.h.
//
//   http::Client client(app.http(), http::options_for(http::Use::listing, version));
//   CO_ASSIGN_OR_RETURN(http::Response r, co_await client.send({.url = url}));
//   if (r.status != 200) ... http::status_text(r.status) ...
//
// A failed Result means no usable answer (no connection, a time limit, too many redirects, a
// body cut off or too large); any status that arrives, 4xx and 5xx included, is a Response.
// A waiting task that is cancelled (select, with_timeout) ends the transfer and throws
// operation_aborted like every wait of the runtime.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/base/error.h"
#include "client/base/json.h"
#include "client/base/result.h"
#include "client/curl/curl_support.h"
#include "src/runtime/asio.h"

namespace http {

// No final response arrived: connection, name resolution, TLS, a time limit, redirects.
extern const base::ErrorKind kNoResponse;
// The final response's headers arrived, its body did not arrive whole (cut off, a time limit,
// larger than allowed).
extern const base::ErrorKind kBodyFailed;

enum class Method { get, head, post, put, patch, del };

struct Header {
  std::string name;
  std::string value;
};

// "Authorization: Bearer {token}".
Header bearer(std::string_view token);

struct Body {
  std::string content_type;
  std::string bytes;

  // application/json, compact UTF-8.
  static Body json(const base::json::Value& value);
  // application/x-www-form-urlencoded, fields in the given order.
  static Body form(const std::vector<std::pair<std::string, std::string>>& fields);
};

struct Request {
  Method method = Method::get;
  std::string url;
  std::vector<Header> headers{};
  std::optional<Body> body{};
  // A longer body fails the transfer (kBodyFailed); also checked against Content-Length
  // before anything is received.
  std::optional<std::uint64_t> max_body_bytes{};
  // Takes the body in pieces instead of Response::body. It and on_progress run on the
  // transport's thread: they must be quick (write to a file, count) and never wait on the
  // runtime. An error they give ends the transfer and is its answer, unchanged.
  std::function<base::Result<void>(std::string_view piece)> on_body{};
  // Bytes of the body so far and the length the response states (none without one).
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress{};
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final response, in arrival order
  std::string body;             // empty for HEAD and when on_body took it

  // The first header of that name (letter case ignored), or null.
  const std::string* header(std::string_view name) const;
};

struct Options {
  std::optional<std::string> user_agent{};  // none: no User-Agent header is sent
  std::optional<std::chrono::milliseconds> connect_limit{};
  std::optional<std::chrono::milliseconds> total_limit{};  // the whole request, body included
  // Nothing sent or received for this long, at any point of the request, fails it: for long
  // downloads, which have no total limit.
  std::optional<std::chrono::milliseconds> stall_limit{};
  // Redirects followed in a row, over http and https only (a further one fails with
  // kNoResponse); none: a redirect is answered as it is.
  std::optional<long> redirect_limit{};
};

// The curl multi handle and its thread. Lives as long as the application; destroy it before
// the runtime whose tasks wait on it (transfers still running then are ended, their tasks
// never resume).
class Transport {
 public:
  Transport();
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // The thread's state and one request on it; both belong to http.cpp.
  struct Shared;
  struct Transfer;

 private:
  friend class Client;
  void start(std::unique_ptr<Transfer> transfer);

  std::shared_ptr<Shared> shared_;
};

// One configuration of the transport. Cheap to copy; safe to use from many tasks at once.
class Client {
 public:
  Client(Transport& transport, Options options)
      : transport_(&transport), options_(std::move(options)) {}

  asio::awaitable<base::Result<Response>> send(Request request) const;

  const Options& options() const { return options_; }

 private:
  Transport* transport_;
  Options options_;
};

// "404 Not Found": the number and its standard reason phrase, or "<unknown status code>".
using curl_support::status_text;

}  // namespace http
