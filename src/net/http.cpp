/*
 * Runs HTTP requests for coroutines on one background thread that drives libcurl's multi
 * interface. Client::send packs a request into a Transfer and queues it through Transport::start;
 * the thread adds it to the multi handle, libcurl's callbacks fill its response, and complete()
 * stores the answer in the shared Outcome before it resumes the task. The mutex guards only the
 * queue, the cancelled ids and the stop flag; the transfers in progress belong to the thread
 * alone. Cancellation and shutdown end a transfer with operation_aborted, which send throws, while
 * libcurl's failures come back as an error Result.
 */
#include "src/net/http.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "client/base/mutex.h"
#include "client/base/text.h"
#include "client/curl/curl_support.h"
#include "src/runtime/wait_queue.h"

namespace http {

using base::Error;
using base::Result;

// The transfer failed before the final response's headers were complete, so there is no status to
// judge by.
const base::ErrorKind kNoResponse{"no http response"};
// The body broke off after the headers, or grew past the request's limit. An error from on_body
// keeps the kind it came with.
const base::ErrorKind kBodyFailed{"http body failed"};

namespace {

// How long the transport's thread sleeps at most when nothing happens; new work and
// cancellations wake it at once.
constexpr int kIdlePollMs = 1000;

// The WHATWG form encoding: letters, digits and "*-._" stay, a blank becomes "+".
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The byte is read as unsigned so that the shift below yields an index from 0 to 15: 0xD1 gives
  // 13 and 1, hence "%D1". A signed char would give a negative index.
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

// Where a transfer's answer waits for its task, which may have gone when the answer comes.
struct Outcome {
  // Stays empty when the transfer is aborted; the waiter then gets an error code instead.
  std::optional<Result<Response>> result;
};

}  // namespace

// One request from send() to its answer. It lives on the heap and changes hands only by
// unique_ptr, because libcurl holds raw pointers to it and to its error buffer; its address must
// not change while the easy handle exists.
struct Transport::Transfer {
  ~Transfer() {
    // The handle goes first, since it still refers to the header list, which libcurl does not
    // copy.
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(header_list);
  }

  std::uint64_t id = 0;
  Request request;
  Options options;
  std::shared_ptr<Outcome> outcome;
  std::unique_ptr<runtime::detail::Waiter> waiter;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::array<char, CURL_ERROR_SIZE> error_text{};

  // Filled by the callbacks on the transport's thread.
  Response response;
  // Status of the response whose headers are arriving now; interim responses and followed
  // redirects pass through here before the final one.
  long current_status = 0;
  bool has_location = false;
  bool final_headers = false;  // the final response's headers are all in
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  std::optional<Error> failure;  // of a callback of ours, ahead of libcurl's own
  // For the stall limit: when bytes last moved, and how many had moved by then.
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t moved = 0;
};

// What the thread, the Transport and the cancellation handlers have in common. A handler may hold
// it briefly after the Transport has gone, so the multi handle is freed with the last owner, when
// the thread has already been joined.
struct Transport::Shared {
  ~Shared() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  CURLM* multi = nullptr;  // touched by the thread, except for curl_multi_wakeup
  // Ids start at 1. Cancellation names a transfer by id and not by pointer, as the transfer may be
  // freed by then.
  std::atomic<std::uint64_t> last_id{0};

  base::Mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming GUARDED_BY(mutex);
  std::vector<std::uint64_t> cancelled GUARDED_BY(mutex);
  bool stopping GUARDED_BY(mutex) = false;

  std::thread thread;
};

namespace {

using Transfer = Transport::Transfer;

// Ends a transfer for good: pass either a result or an error code. The result is stored before the
// waiter runs, since send() reads it on resuming, and the waiter is moved out first because it
// would otherwise be destroyed with the transfer.
void complete(std::unique_ptr<Transfer> t, std::optional<Result<Response>> result,
              std::error_code ec = {}) {
  if (result) t->outcome->result.emplace(std::move(*result));
  auto waiter = std::move(t->waiter);
  t.reset();  // the easy handle goes before the task may resume
  waiter->complete(ec);
}

// Called by libcurl for each header line, status lines and the closing blank line included.
// Returning anything but n would make libcurl fail the transfer, so lines that are skipped return
// n as well.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  t.last_activity = std::chrono::steady_clock::now();
  if (t.final_headers) return n;  // trailers after a chunked body
  if (line.starts_with("HTTP/")) {
    t.current_status = curl_support::parse_status_line(line);
    // A new status line starts a new response, so what the previous one left is dropped: after a
    // 302 with "Location" and then a 200, only the headers of the 200 remain.
    t.has_location = false;
    t.response.headers.clear();
    return n;
  }
  if (!base::trim_ascii_space(line).empty()) {
    const auto field = curl_support::parse_header_line(line);
    // A line that does not parse as a header is passed over and does not fail the transfer.
    if (!field) return n;
    if (base::equals_ascii_nocase(field->name, "location")) t.has_location = true;
    t.response.headers.push_back(Header{std::string(field->name), std::string(field->value)});
    return n;
  }
  // The end of one response's headers: an interim one, a redirect libcurl follows, or the last.
  if (t.current_status >= 100 && t.current_status < 200) return n;
  // The same conditions under which libcurl goes on to another request. A 304, or a 302 without
  // "Location", is not followed and counts as final; so does every redirect when no redirect_limit
  // is set.
  const bool followed = t.options.redirect_limit && t.current_status >= 300 &&
                        t.current_status < 400 && t.has_location;
  if (followed) return n;
  t.final_headers = true;
  curl_off_t length = -1;
  // libcurl reports -1 when the length is unknown, as with a chunked body; content_length then
  // stays empty and on_progress gets no total.
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    t.content_length = static_cast<std::uint64_t>(length);
  }
  return n;
}

// Takes one piece of the body on the transport's thread, so a slow on_body or on_progress holds up
// every other transfer. Returning 0 for a non-empty piece makes libcurl stop; the reason is left
// in failure, where outcome_of() finds it.
std::size_t on_body_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view piece(data, n);
  t.received += n;
  // Checked before the piece is handed on: with a limit of 10 and 8 bytes received, a piece of 4
  // makes 12 and is refused whole, so on_body never sees bytes past the limit.
  if (t.request.max_body_bytes && t.received > *t.request.max_body_bytes) {
    t.failure = Error(fmt::format("body larger than {} bytes", *t.request.max_body_bytes))
                    .with_kind(kBodyFailed);
    return 0;
  }
  if (t.request.on_body) {
    if (Result<void> taken = t.request.on_body(piece); !taken.ok()) {
      t.failure = std::move(taken).error();
      return 0;
    }
  } else {
    // Without on_body the whole body is collected in memory.
    t.response.body.append(piece);
  }
  if (t.request.on_progress) t.request.on_progress(t.received, t.content_length);
  return n;
}

// libcurl calls this even when nothing moves, so only a change in the byte total renews
// last_activity. Sent bytes count too, which keeps a long upload from being taken for a stall.
int on_transfer_info(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& t = *static_cast<Transfer*>(user);
  if (received + sent != t.moved) {
    t.moved = received + sent;
    t.last_activity = std::chrono::steady_clock::now();
  }
  return 0;
}

const char* method_name(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::head:
      return "HEAD";
    case Method::post:
      return "POST";
    case Method::put:
      return "PUT";
    case Method::patch:
      return "PATCH";
    case Method::del:
      return "DELETE";
  }
  // Reached only by a value outside the enum.
  return "GET";
}

// Sets the transfer's easy handle up; false when libcurl cannot make one.
bool configure(Transfer& t) {
  t.easy = curl_easy_init();
  if (t.easy == nullptr) return false;
  CURL* easy = t.easy;
  const Request& request = t.request;
  const Options& options = t.options;

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which does not work well off the main
  // thread.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Both the first address and the redirects are held to HTTP and HTTPS; a redirect to another
  // scheme, such as "file", fails.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The service is reached directly: set, even empty, so libcurl never reads the proxy
  // variables of the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  if (options.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent->c_str());
  if (options.connect_limit) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_limit->count()));
  }
  if (options.total_limit) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_limit->count()));
  }
  if (options.stall_limit) {
    // libcurl calls the progress function only when NOPROGRESS is off. Without a stall limit it is
    // not needed.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  }
  if (options.redirect_limit) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, *options.redirect_limit);
  } else {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  }

  switch (request.method) {
    case Method::get:
      break;
    case Method::head:
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      break;
    case Method::post:
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      break;
    // Only the verb is replaced here. With a body, the POSTFIELDS options below make libcurl send
    // it as for a POST, under this name.
    case Method::put:
    case Method::patch:
    case Method::del:
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(request.method));
      break;
  }
  // A POST without a body still gets an explicit empty one; otherwise libcurl would try to read
  // the data through its read callback.
  if (request.body || request.method == Method::post) {
    const std::string& bytes = request.body ? request.body->bytes : std::string();
    // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once; in the
    // other order libcurl would measure with strlen and cut a body at its first zero byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, bytes.c_str());
  }
  // Lets libcurl refuse a declared length over the limit before the body arrives; on_body_piece()
  // covers undeclared lengths. HEAD is left out because its Content-Length describes a body that
  // is not sent.
  if (request.max_body_bytes && request.method != Method::head) {
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(*request.max_body_bytes));
  }

  for (const Header& h : request.headers) {
    t.header_list =
        curl_slist_append(t.header_list, fmt::format("{}: {}", h.name, h.value).c_str());
  }
  if (request.body) {
    t.header_list = curl_slist_append(
        t.header_list, fmt::format("Content-Type: {}", request.body->content_type).c_str());
  }
  // No "Expect: 100-continue" round trip before a larger body.
  t.header_list = curl_slist_append(t.header_list, "Expect:");
  // libcurl keeps the pointer only, so the list is freed in the Transfer's destructor and not
  // here.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);

  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_text.data());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  return true;
}

// Turns libcurl's code into the answer and moves the response out, so it is called once per
// transfer. Our own failure goes first: libcurl would report a stopped callback merely as a write
// error. An HTTP status such as 404 is not an error here.
Result<Response> outcome_of(Transfer& t, CURLcode code) {
  if (t.failure) return std::move(*t.failure);
  if (code == CURLE_FILESIZE_EXCEEDED && t.request.max_body_bytes) {
    return Error(fmt::format("body larger than {} bytes", *t.request.max_body_bytes))
        .with_kind(kBodyFailed);
  }
  if (code != CURLE_OK) {
    // The buffer holds the more detailed text when libcurl wrote one; the code's general
    // description stands in when it is empty.
    std::string text = t.error_text[0] != '\0' ? std::string(t.error_text.data())
                                               : std::string(curl_easy_strerror(code));
    return Error(std::move(text)).with_kind(t.final_headers ? kBodyFailed : kNoResponse);
  }
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = status;
  return std::move(t.response);
}

// Ends the transfers that moved nothing for their stall limit; answers how long the thread
// may sleep before the next one could stall.
template <class EndActive>
std::chrono::milliseconds end_stalled(const std::map<CURL*, std::unique_ptr<Transfer>>& active,
                                      EndActive& end_active) {
  const auto now = std::chrono::steady_clock::now();
  auto wait = std::chrono::milliseconds(kIdlePollMs);
  // Collected first and ended after the loop, since end_active erases from the map being walked.
  std::vector<std::pair<CURL*, Error>> stalled;
  for (const auto& [easy, t] : active) {
    if (!t->options.stall_limit) continue;
    const auto limit = *t->options.stall_limit;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(limit - (now - t->last_activity));
    // Because the rest is rounded up, 0.4 ms left counts as 1 ms and the transfer lives on; cut
    // down to 0 it would end too early.
    if (left.count() > 0) {
      wait = std::min(wait, left);
      continue;
    }
    stalled.emplace_back(
        easy, Error(fmt::format("nothing received for {}", curl_support::duration_text(limit)))
                  .with_kind(t->final_headers ? kBodyFailed : kNoResponse));
  }
  for (auto& [easy, error] : stalled) end_active(easy, std::move(error), {});
  return wait;
}

// The thread's loop: take over new work and cancellations, let libcurl move data, hand out
// finished transfers, end stalled ones, then sleep. Tasks are resumed with the mutex released, so
// completing one cannot block on a lock held here.
void run_transfers(Transport::Shared& s) {
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  // Takes the transfer out of the map and the multi handle before complete() frees its easy
  // handle; libcurl requires removal before cleanup.
  auto end_active = [&](CURL* easy, std::optional<Result<Response>> result, std::error_code ec) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(s.multi, easy);
    complete(std::move(t), std::move(result), ec);
  };

  while (true) {
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<std::uint64_t> cancelled;
    bool stopping = false;
    {
      base::MutexLock lock(s.mutex);
      // The swaps keep the lock short and take the queue and the stop flag in one view, so
      // whatever was queued before stopping is still seen.
      incoming.swap(s.incoming);
      cancelled.swap(s.cancelled);
      stopping = s.stopping;
    }
    for (auto& t : incoming) {
      if (!configure(*t)) {
        complete(std::move(t), Error("libcurl could not make a handle").with_kind(kNoResponse));
        continue;
      }
      if (CURLMcode mc = curl_multi_add_handle(s.multi, t->easy); mc != CURLM_OK) {
        complete(std::move(t), Error(curl_multi_strerror(mc)).with_kind(kNoResponse));
        continue;
      }
      // The stall clock starts here, so time spent in the queue does not count against the limit.
      t->last_activity = std::chrono::steady_clock::now();
      CURL* easy = t->easy;
      active.emplace(easy, std::move(t));
    }
    // Handled after the new transfers, so a request started and cancelled between two rounds is
    // already in the map and is found.
    for (std::uint64_t id : cancelled) {
      auto it = std::find_if(active.begin(), active.end(),
                             [id](const auto& entry) { return entry.second->id == id; });
      // Not there: it has finished already, and its answer wins over the cancellation.
      if (it != active.end()) end_active(it->first, std::nullopt, asio::error::operation_aborted);
    }
    if (stopping) break;

    int running = 0;
    curl_multi_perform(s.multi, &running);
    // Copied out before anything is ended, because a message from libcurl is no longer valid once
    // its handle is removed.
    std::vector<std::pair<CURL*, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &left)) {
      if (msg->msg == CURLMSG_DONE) done.emplace_back(msg->easy_handle, msg->data.result);
    }
    for (auto [easy, code] : done) {
      auto it = active.find(easy);
      if (it == active.end()) continue;
      Result<Response> result = outcome_of(*it->second, code);
      end_active(easy, std::move(result), {});
    }
    const auto wait = end_stalled(active, end_active);
    // Returns early on socket activity, on libcurl's own timers or on a wakeup. A wakeup sent
    // before the poll begins is remembered, so work queued after the swap above does not wait out
    // the sleep.
    curl_multi_poll(s.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // After a stop, each transfer still held is aborted, so its task resumes and does not wait
  // forever.
  while (!active.empty()) {
    end_active(active.begin()->first, std::nullopt, asio::error::operation_aborted);
  }
}

}  // namespace

Transport::Transport() : shared_(std::make_shared<Shared>()) {
  curl_support::init();
  shared_->multi = curl_multi_init();
  if (shared_->multi != nullptr) {
    // The raw pointer is enough, as the destructor joins the thread before it lets go of shared_.
    // Without a multi handle no thread starts, and start() answers each request with an error.
    shared_->thread = std::thread([shared = shared_.get()] { run_transfers(*shared); });
  }
}

Transport::~Transport() {
  {
    base::MutexLock lock(shared_->mutex);
    // Set under the same lock that start() checks it under: a transfer is either queued in time
    // for the thread's last round or refused.
    shared_->stopping = true;
  }
  if (shared_->multi != nullptr) curl_multi_wakeup(shared_->multi);
  // The thread ends every transfer it holds; start() queues nothing once stopping is set.
  if (shared_->thread.joinable()) shared_->thread.join();
}

// Takes over the transfer and sees to its completion in every case, on the calling thread when it
// cannot be queued. The wakeup and complete() run outside the lock.
void Transport::start(std::unique_ptr<Transfer> transfer) {
  if (shared_->multi == nullptr) {
    complete(std::move(transfer), Error("libcurl could not make a handle").with_kind(kNoResponse));
    return;
  }
  bool queued = false;
  {
    base::MutexLock lock(shared_->mutex);
    if (!shared_->stopping) {
      shared_->incoming.push_back(std::move(transfer));
      queued = true;
    }
  }
  if (queued) {
    curl_multi_wakeup(shared_->multi);
  } else {
    complete(std::move(transfer), std::nullopt, asio::error::operation_aborted);
  }
}

// Suspends the calling task until complete() runs its waiter. Libcurl and body failures are in the
// Result; cancellation or the transport's end is thrown as std::system_error.
asio::awaitable<Result<Response>> Client::send(Request request) const {
  auto outcome = std::make_shared<Outcome>();
  auto transfer = std::make_unique<Transport::Transfer>();
  transfer->id = ++transport_->shared_->last_id;
  transfer->request = std::move(request);
  transfer->options = options_;
  // Shared by both sides: the transfer can still write its answer after this coroutine has been
  // destroyed.
  transfer->outcome = outcome;

  std::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await asio::async_initiate<decltype(token), void(std::error_code)>(
      [this, &transfer](auto handler) {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Assigned before the transfer is handed over, so that its completion (which clears
        // the slot on the task's executor) cannot come first.
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<Transport::Shared>(transport_->shared_),
                       id = transfer->id](asio::cancellation_type type) {
            if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                         asio::cancellation_type::total)) == asio::cancellation_type::none) {
              return;
            }
            // The weak pointer makes a cancellation that comes after the transport's end do
            // nothing.
            auto shared = weak.lock();
            if (!shared) return;
            {
              base::MutexLock lock(shared->mutex);
              // Only noted here; the thread ends the transfer, since libcurl's handles must not be
              // touched while it works on them.
              shared->cancelled.push_back(id);
            }
            if (shared->multi != nullptr) curl_multi_wakeup(shared->multi);
          });
        }
        transfer->waiter =
            std::make_unique<runtime::detail::HandlerWaiter<Handler>>(std::move(handler));
        transport_->start(std::move(transfer));
      },
      token);
  if (ec) throw std::system_error(ec);
  // The result is set whenever ec is clear: each completion without an error code passes one.
  co_return std::move(*outcome->result);
}

Header bearer(std::string_view token) {
  return Header{"Authorization", fmt::format("Bearer {}", token)};
}

Body Body::json(const base::json::Value& value) {
  return Body{"application/json", value.dump()};
}

// Joins the fields in their order, duplicates included: {"a b", "1&2"} and {"c", ""} become
// "a+b=1%262&c=". An empty list gives an empty body.
Body Body::form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string bytes;
  for (const auto& [name, value] : fields) {
    if (!bytes.empty()) bytes += '&';
    append_form_encoded(bytes, name);
    bytes += '=';
    append_form_encoded(bytes, value);
  }
  return Body{"application/x-www-form-urlencoded", std::move(bytes)};
}

// Answers the first match, ignoring ASCII case, or null when there is none. The pointer leads into
// this response and must not outlive it.
const std::string* Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (base::equals_ascii_nocase(h.name, name)) return &h.value;
  }
  return nullptr;
}

}  // namespace http
