/*
 * Performs blocking GETs on pooled libcurl handles and reads the proxy settings they use.
 * Client::get borrows a handle, configures it afresh and drives it through libcurl's multi
 * interface, which gives control back between steps so that a deadline can be checked. The
 * callbacks and that loop share one Transfer on get's stack: the callbacks move its phase and
 * restart its clock, and the loop picks the time limit from them. The callbacks also pass the
 * response to the Receiver and record how it ended, which get ranks above libcurl's own result
 * code. Threads share the pool of idle handles, guarded by its mutex.
 */
#include "client/release/src/http_client.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include <curl/curl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/socket.h>

#include "client/base/mutex.h"
#include "client/base/text.h"
#include "client/curl/curl_support.h"

namespace release::http {

using base::Error;
using base::Result;
using Clock = std::chrono::steady_clock;

const base::ErrorKind kRequestFailed{"http request failed"};
const base::ErrorKind kBodyFailed{"http body failed"};

namespace {

// Serves both as the receive buffer size asked of libcurl and as the largest piece on_body_data
// hands to a receiver.
constexpr std::size_t kChunkBytes = 64 * 1024;
// How often a transfer that sees no traffic looks at its deadline at the latest.
constexpr std::chrono::milliseconds kLongestWait{250};
// libcurl's own connect limit also counts name resolution, which has no limit here; ours is
// watched by the transfer loop instead.
constexpr long kNoCurlConnectLimitMs = 24L * 3600 * 1000;

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pieces of "scheme://userinfo@host:port/rest".
struct ProxyParts {
  std::string scheme;
  std::string userinfo;  // without the "@"
  std::string authority;
  std::string rest;
};

ProxyParts split_proxy(std::string_view value) {
  ProxyParts parts;
  parts.scheme = "http";
  if (const std::size_t sep = value.find("://"); sep != value.npos) {
    parts.scheme = base::ascii_lower(value.substr(0, sep));
    value.remove_prefix(sep + 3);
  }
  const std::size_t end = value.find_first_of("/?#");
  std::string_view authority = value.substr(0, end);
  parts.rest = std::string(end == value.npos ? std::string_view() : value.substr(end));
  if (const std::size_t at = authority.rfind('@'); at != authority.npos) {
    parts.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  parts.authority = std::string(authority);
  return parts;
}

// Accepts "host", "host:port" and "[address]:port". A colon must be followed by a port, so "host:"
// is refused, and a bracketed address keeps its inner colons out of the port search: "[::1]:8080"
// has host "::1" and port "8080".
bool usable_authority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == authority.npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != authority.npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (host.empty()) return false;
  if (!port.empty()) {
    // The order matters: std::stoul throws on text that is no number or is too large, so it runs
    // only after the digits and the length of at most 5 are established. "99999" gets that far and
    // fails the range check.
    if (!all_digits(port) || port.size() > 5 || std::stoul(std::string(port)) == 0 ||
        std::stoul(std::string(port)) > 65535)
      return false;
  }
  return true;
}

// An empty `from` would match at every position, hence the early return. The search resumes behind
// the inserted text, so it ends even when `to` contains `from`, as when "*" becomes "***".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != text.npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Each hop starts in kResolving and goes on to kConnecting when a socket is made, or straight to
// kAwaitingHeaders when a kept connection is reused. A followed redirect returns to kResolving;
// kBody is final.
enum class Phase { kResolving, kConnecting, kAwaitingHeaders, kBody };

// What the callbacks of one transfer share with its loop.
struct Transfer {
  const Receiver* receiver = nullptr;
  Phase phase = Phase::kResolving;
  // Start of the current phase's time limit; the loop in Client::get measures from here.
  Clock::time_point since;
  ResponseHead head;  // of the response whose headers are arriving
  // Whether the response now arriving has a Location header; a 3xx status without one is a final
  // response.
  bool location = false;
  bool stopped = false;  // the receiver ended the transfer with success
  std::optional<Error> receiver_error;
};

// None for an empty, signed or partly numeric value, and for one beyond 64 bits:
// "18446744073709551616" is all digits but overflows by one.
std::optional<std::uint64_t> parse_count(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (!all_digits(digits) || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// libcurl calls this once per header line, including the status line and the blank line that ends
// each response's headers. Returning anything but the line's length makes libcurl abort the
// transfer, which is how the receiver's refusal or early stop takes effect.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (t.phase == Phase::kBody) return n;  // trailers after a chunked body
  if (line.starts_with("HTTP/")) {
    // One transfer can bring several responses (interim ones, redirects), so a new status line
    // discards what the previous one left; a redirect's length must not pass for the final one's.
    t.head = ResponseHead{};
    t.head.status = curl_support::parse_status_line(line);
    t.location = false;
    return n;
  }
  if (const auto field = curl_support::parse_header_line(line)) {
    if (base::equals_ascii_nocase(field->name, "location")) t.location = true;
    if (base::equals_ascii_nocase(field->name, "content-length")) {
      t.head.content_length = parse_count(field->value);
    }
    if (base::equals_ascii_nocase(field->name, "content-range")) {
      t.head.content_range = std::string(field->value);
    }
  }
  if (!base::trim_ascii_space(line).empty()) return n;

  // The end of one response's headers.
  const long status = t.head.status;
  // An interim response leaves phase and clock alone, so the wait for the final headers still
  // counts from when the request began.
  if (status >= 100 && status < 200) return n;
  if (status >= 300 && status < 400 && t.location) {
    t.phase = Phase::kResolving;  // libcurl follows the redirect
    return n;
  }
  // The phase changes before the receiver is asked, so a failure from here on is reported as
  // kBodyFailed.
  t.phase = Phase::kBody;
  t.since = Clock::now();
  Result<bool> go_on = t.receiver->on_headers(t.head);
  if (!go_on.ok()) {
    t.receiver_error = std::move(go_on).error();
    return 0;
  }
  if (!*go_on) {
    t.stopped = true;
    return 0;
  }
  return n;
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Cuts larger deliveries to the size promised to receivers: 150,000 bytes arrive as 65,536,
  // 65,536 and 18,928.
  for (std::size_t at = 0; at < n; at += kChunkBytes) {
    Result<void> done =
        t.receiver->on_body(std::string_view(data + at, std::min(kChunkBytes, n - at)));
    if (!done.ok()) {
      t.receiver_error = std::move(done).error();
      return 0;
    }
  }
  return n;
}

// Only the first socket of a hop starts the connect clock. When libcurl tries further addresses of
// the host, the attempts share one limit instead of each getting a fresh one.
int on_socket(void* user, curl_socket_t, curlsocktype) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.phase == Phase::kResolving) {
    t.phase = Phase::kConnecting;
    t.since = Clock::now();
  }
  return CURL_SOCKOPT_OK;
}

// Runs once a connection is ready and before the request is sent, for a reused connection too, so
// the header limit starts here on either path.
int on_connected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.phase = Phase::kAwaitingHeaders;
  t.since = Clock::now();
  return CURL_PREREQFUNC_OK;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

std::optional<std::string> usable_proxy_address(std::string_view value) {
  value = base::trim_ascii_space(value);
  if (value.empty()) return std::nullopt;
  if (std::any_of(value.begin(), value.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }))
    return std::nullopt;
  const ProxyParts parts = split_proxy(value);
  static constexpr std::array<std::string_view, 6> kSchemes = {"http",    "https",  "socks4",
                                                               "socks4a", "socks5", "socks5h"};
  if (std::find(kSchemes.begin(), kSchemes.end(), parts.scheme) == kSchemes.end())
    return std::nullopt;
  if (!usable_authority(parts.authority)) return std::nullopt;
  if (value.find("://") == value.npos) return "http://" + std::string(value);
  return std::string(value);
}

// An unusable value doesn't end the search; the next variable is tried. The no-proxy variables are
// merged instead: "a, b" in one and "c" in the other give "a,b,c".
Proxy proxy_from_environment(const Getenv& getenv) {
  Proxy proxy;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const std::optional<std::string> value = getenv(name);
    if (!value) continue;
    if (std::optional<std::string> url = usable_proxy_address(*value)) {
      proxy.url = std::move(*url);
      break;
    }
  }
  std::vector<std::string> hosts;
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    const std::optional<std::string> value = getenv(name);
    if (!value) continue;
    std::string_view list = *value;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view host = base::trim_ascii_space(list.substr(0, comma));
      if (!host.empty()) hosts.emplace_back(host);
      if (comma == list.npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  // libcurl takes "*" for every host only when it stands alone.
  if (std::find(hosts.begin(), hosts.end(), "*") != hosts.end()) hosts = {"*"};
  proxy.no_proxy = fmt::format("{}", fmt::join(hosts, ","));
  return proxy;
}

Proxy proxy_from_environment() {
  return proxy_from_environment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

std::string Proxy::redacted() const {
  const ProxyParts parts = split_proxy(url);
  return fmt::format("{}://{}{}", parts.scheme, parts.authority, parts.rest);
}

// The order matters: with userinfo "bob:pw", "bob:pw@host" must lose the "@" as well before the
// bare "bob:pw" becomes "***", or "***@host" would remain.
std::string Proxy::scrub(std::string text) const {
  const ProxyParts parts = split_proxy(url);
  if (parts.userinfo.empty()) return text;
  replace_all(text, url, redacted());
  replace_all(text, parts.userinfo + "@", "");
  replace_all(text, parts.userinfo, "***");
  return text;
}

// The multi handle holds the open connections, so the pair stays together in the pool. The easy
// handle must be out of the multi handle before destruction, which get ensures.
struct Client::Handle {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  ~Handle() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);  // closes the idle connections the handle kept
  }
};

struct Client::Pool {
  base::Mutex mutex;
  std::vector<std::unique_ptr<Handle>> idle GUARDED_BY(mutex);
};

// The pool starts empty and take creates handles on demand, so libcurl is initialised before the
// first handle exists.
Client::Client(ClientOptions options) : options_(std::move(options)), pool_(new Pool) {
  curl_support::init();
}

Client::~Client() = default;

// A new handle is made outside the lock. The pool thus grows to the largest number of simultaneous
// transfers and keeps those handles until the client is destroyed.
std::unique_ptr<Client::Handle> Client::take() {
  {
    base::MutexLock lock(pool_->mutex);
    if (!pool_->idle.empty()) {
      std::unique_ptr<Handle> handle = std::move(pool_->idle.back());
      pool_->idle.pop_back();
      return handle;
    }
  }
  return std::make_unique<Handle>();
}

void Client::give_back(std::unique_ptr<Handle> handle) {
  base::MutexLock lock(pool_->mutex);
  pool_->idle.push_back(std::move(handle));
}

Result<void> Client::get(const std::string& url, const std::vector<std::string>& headers,
                         const Receiver& receiver) {
  std::unique_ptr<Handle> handle = take();
  if (handle->multi == nullptr || handle->easy == nullptr)
    return Error("libcurl could not make a handle").with_kind(kRequestFailed);
  CURL* easy = handle->easy;

  HeaderList extra;
  for (const std::string& h : headers) extra.list = curl_slist_append(extra.list, h.c_str());
  std::array<char, CURL_ERROR_SIZE> message{};
  Transfer t;
  t.receiver = &receiver;
  t.since = Clock::now();

  curl_easy_reset(easy);  // keeps the handle's connections
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Set even when empty: libcurl then never looks at the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, options_.proxy.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, options_.proxy.no_proxy.c_str());
  // Without this a proxy's answer to CONNECT would reach on_header_line, whose blank line would
  // pass for the end of the final response's headers.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kNoCurlConnectLimitMs);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, extra.list);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message.data());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, on_socket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

  curl_multi_add_handle(handle->multi, easy);
  std::optional<Error> timed_out;
  CURLcode code = CURLE_OK;
  while (true) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(handle->multi, &running); mc != CURLM_OK) {
      timed_out = Error(curl_multi_strerror(mc)).with_kind(kRequestFailed);
      break;
    }
    // Checked before the deadline, so a transfer that has just finished is not reported as timed
    // out.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(handle->multi, &left)) {
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
      }
      break;
    }
    std::optional<std::chrono::milliseconds> limit;
    std::string_view what;
    switch (t.phase) {
      case Phase::kResolving:
        break;
      case Phase::kConnecting:
        limit = options_.limits.connect, what = "connection not established within {}";
        break;
      case Phase::kAwaitingHeaders:
        limit = options_.limits.headers, what = "no response headers within {}";
        break;
      // The clock is not restarted by arriving data, so this limits the whole body, including the
      // time the receiver spends on its chunks.
      case Phase::kBody:
        limit = options_.limits.body, what = "body not received within {}";
        break;
    }
    auto wait = kLongestWait;
    if (limit) {
      // Rounded up so that a remainder of 0.4 ms waits 1 ms instead of counting as expired.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*limit - (Clock::now() - t.since));
      if (left.count() <= 0) {
        timed_out = Error(fmt::format(fmt::runtime(what), curl_support::duration_text(*limit)))
                        .with_kind(t.phase == Phase::kBody ? kBodyFailed : kRequestFailed);
        break;
      }
      wait = std::min(wait, left);
    }
    curl_multi_poll(handle->multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // Removing a transfer that has not finished closes its connection; a finished one's
  // connection stays in the handle for the next request.
  curl_multi_remove_handle(handle->multi, easy);
  // `message` dies with this call while the handle lives on in the pool; the other pointers into
  // this frame are cleared by the reset at its next use.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  give_back(std::move(handle));

  // The receiver's error comes first because libcurl knows it only as a failed write. A deliberate
  // stop also leaves a failing `code`, so `stopped` is tested along with it.
  if (t.receiver_error) return std::move(*t.receiver_error);
  if (timed_out) return std::move(*timed_out);
  if (t.stopped || code == CURLE_OK) return base::ok();
  std::string text = message[0] != '\0' ? std::string(message.data()) : curl_easy_strerror(code);
  return Error(options_.proxy.scrub(std::move(text)))
      .with_kind(t.phase == Phase::kBody ? kBodyFailed : kRequestFailed);
}

}  // namespace release::http
