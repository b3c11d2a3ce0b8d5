/*
 * Answers HTTP requests on a local port: one handler, dispatch(), records each request and then
 * picks forwarding, the newest matching route or the file tree. Worker threads and the test share
 * settings, routes and records under mutex_; dispatch() copies what it needs and unlocks before
 * answering, so a slow answer blocks no other and handlers can call the locking methods.
 * serve_file() applies the faults and streams the file. Destruction raises stopping_ first, which
 * cuts deliberate pauses short before the listening thread is joined.
 */
#include "tests/support/http_server.h"

#include <strings.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace test {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// Headers that belong to one connection, not to the message a proxy passes on.
bool is_hop_header(const std::string& name) {
  // REMOTE_ADDR and REMOTE_PORT never came from the client: cpp-httplib adds them to requests it
  // receives. Content-Length is dropped because the library writes its own for the body it sends
  // on.
  static const char* const kHop[] = {
      "Connection",     "Proxy-Connection",    "Keep-Alive",  "Host",       "Transfer-Encoding",
      "Content-Length", "Proxy-Authorization", "REMOTE_ADDR", "REMOTE_PORT"};
  return std::any_of(std::begin(kHop), std::end(kHop),
                     [&](const char* hop) { return strcasecmp(hop, name.c_str()) == 0; });
}

// "bytes=K-" or "bytes=K-L".
bool parse_range(const std::string& value, std::size_t& first, std::optional<std::size_t>& last) {
  // "bytes=5-9" gives first 5 and last 9, while "bytes=5-" leaves `last` empty. "bytes=-5" is
  // refused, as is a bound that does not start with a number; the caller then sends the whole file
  // with 200.
  if (value.rfind("bytes=", 0) != 0) return false;
  const std::string bounds = value.substr(6);
  const std::size_t dash = bounds.find('-');
  if (dash == 0 || dash == std::string::npos) return false;
  try {
    first = std::stoull(bounds.substr(0, dash));
    if (dash + 1 < bounds.size()) last = std::stoull(bounds.substr(dash + 1));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Derives to reach the protected listening socket. A second listen() on a socket that already
// listens just changes its backlog, so this must come after the bind.
class HttpServer::Server : public httplib::Server {
 public:
  // cpp-httplib listens with a backlog of 5: many clients connecting at once would see their
  // attempts dropped and retried a second later.
  void widen_backlog() { ::listen(svr_sock_, 256); }
};

HttpServer::HttpServer(std::filesystem::path root, int port)
    : root_(std::move(root)), server_(std::make_unique<Server>()) {
  // A connection occupies its worker for as long as it stays open, stalls included, so the pool
  // size bounds how many clients are answered at once. The short keep-alive timeout frees workers
  // from idle connections.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_keep_alive_timeout(1);
  // Headers and body go out in separate writes; without this each answer would wait for the
  // client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res);
  };
  // cpp-httplib hands HEAD requests to the Get handlers too, so they need no registration of their
  // own.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  // A failed bind leaves port_ at -1 and starts no thread, which is why the destructor checks
  // joinable().
  if (port_ <= 0) {
    ADD_FAILURE() << "the test HTTP server could not bind 127.0.0.1";
    return;
  }
  server_->widen_backlog();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that has not begun listening yet.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
  {
    // Set under the mutex, so that a handler between testing stopping_ and going to sleep in
    // wait_or_stop() cannot miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpServer::set_faults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  // Reseeding restarts the random sequence even when the faults are unchanged, so the same
  // requests in the same order are cut at the same points.
  cuts_.seed(faults.cut_seed);
}

std::optional<std::size_t> HttpServer::cut_point(const Faults& faults, const std::string& path,
                                                 std::size_t length) {
  if (faults.cut_chance > 0 && path.starts_with(faults.cut_under)) {
    std::lock_guard lock(mutex_);
    // The draw lies in [0, 1), so a chance of 1 cuts every time. The cut point is at most length -
    // 1, leaving at least one byte unsent; `length` must therefore not be 0. When the draw misses,
    // the fixed cut_after still applies.
    if (std::uniform_real_distribution<double>(0, 1)(cuts_) < faults.cut_chance) {
      return std::uniform_int_distribution<std::size_t>(0, length - 1)(cuts_);
    }
  }
  return faults.cut_after;
}

void HttpServer::route(std::string method, std::string path_pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::regex(path_pattern), std::move(handler)});
}

void HttpServer::act_as_proxy(bool on) {
  std::lock_guard lock(mutex_);
  proxy_ = on;
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool HttpServer::wait_or_stop(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

void HttpServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  Faults faults;
  bool proxy = false;
  Handler route;
  {
    std::lock_guard lock(mutex_);
    RecordedRequest record{req.method, req.target, req.path, req.headers, req.body};
    std::erase_if(record.headers, [](const auto& h) {
      return h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT";
    });
    requests_.push_back(std::move(record));
    faults = faults_;
    proxy = proxy_;
    // A route added for GET also answers HEAD.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (it->method == method && std::regex_match(req.path, it->pattern)) {
        route = it->handler;
        break;
      }
    }
  }
  // Ranges are answered here (or ignored on purpose); cpp-httplib would cut the body again. The
  // request object itself is not const in the server, only our view of it.
  const_cast<httplib::Request&>(req).ranges.clear();

  // Forwarding comes before the routes: in proxy mode an absolute target is never answered
  // locally, while a plain path still is.
  if (proxy && req.target.rfind("http://", 0) == 0) return forward(req, res);
  if (route) return route(req, res);
  serve_file(root_, req.path, req, res, faults);
}

void HttpServer::serve_tree(const std::filesystem::path& root, const std::string& path,
                            const httplib::Request& req, httplib::Response& res) {
  Faults faults;
  {
    std::lock_guard lock(mutex_);
    faults = faults_;
  }
  serve_file(root, path, req, res, faults);
}

void HttpServer::serve_file(const std::filesystem::path& root, const std::string& path,
                            const httplib::Request& req, httplib::Response& res,
                            const Faults& faults) {
  if (faults.header_delay.count() > 0 && wait_or_stop(faults.header_delay)) {
    res.status = 503;
    return;
  }
  // Decided before the file is looked up, so missing files get this status as well, not 404.
  if (faults.status) {
    res.status = *faults.status;
    res.set_content("", "text/plain");
    return;
  }

  // Besides ".." segments, "//" is refused because joining an absolute path replaces the root:
  // "//etc/x" would become "/etc/x" after substr(1).
  const bool safe = !root.empty() && path.size() > 1 && path[0] == '/' &&
                    path.find("/../") == std::string::npos && !path.ends_with("/..") &&
                    path.find("//") == std::string::npos;
  const std::filesystem::path file = root / path.substr(1);
  std::error_code ec;
  if (!safe || !std::filesystem::is_regular_file(file, ec)) {
    res.status = 404;
    res.set_content("", "text/plain");
    return;
  }
  // Read piece by piece as the body goes out, so that large builds are not held in memory.
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  const std::size_t size = std::filesystem::file_size(file, ec);
  if (!*in || ec) {
    res.status = 500;
    res.set_content("", "text/plain");
    return;
  }

  std::size_t start = 0;
  std::size_t length = size;
  res.status = 200;
  if (faults.honour_range && req.has_header("Range")) {
    std::size_t first = 0;
    std::optional<std::size_t> last;
    if (parse_range(req.get_header_value("Range"), first, last)) {
      // This also catches a range on an empty file, so size - 1 below cannot wrap around.
      if (first >= size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("", "text/plain");
        return;
      }
      // An end past the file is pulled back: for 100 bytes, "bytes=90-200" gives end 99, length 10
      // and "bytes 90-99/100".
      const std::size_t end = std::min(last.value_or(size - 1), size - 1);
      start = first;
      length = end + 1 - first;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) +
                                          "/" + std::to_string(size));
    }
  }
  // Leaves before cut_point(), which needs at least one byte to choose from.
  if (length == 0) {
    res.set_content("", "application/octet-stream");
    return;
  }
  // The limit counts bytes of this answer, not of the file. The full length is still announced
  // below, so the client can tell that a cut body is incomplete.
  const std::size_t limit = std::min(cut_point(faults, req.path, length).value_or(length), length);
  const auto delay = faults.body_delay;
  const std::size_t delay_at = std::min(faults.body_delay_at, limit);
  // The provider runs after this function has returned, again and again with a growing offset, so
  // it shares ownership of the stream and copies the numbers.
  res.set_content_provider(length, "application/octet-stream",
                           [this, in, start, limit, delay, delay_at](
                               std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             // Each piece moves the offset on, so the pause happens once. With a
                             // limit of 200000 and delay_at of 100000, the pieces are 65536 and
                             // 34464 bytes, then the pause, then 65536 and 34464 again. A pause
                             // set at or past the cut point comes just before the cut.
                             if (offset == delay_at && delay.count() > 0 && wait_or_stop(delay))
                               return false;
                             // Returning false drops the connection: the client sees the body cut
                             // off.
                             if (offset >= limit) return false;
                             // Pieces end at the pause, so that exactly delay_at bytes go out
                             // before it.
                             const std::size_t end = offset < delay_at ? delay_at : limit;
                             const std::size_t n = std::min(kPieceBytes, end - offset);
                             std::vector<char> piece(n);
                             in->seekg(static_cast<std::streamoff>(start + offset));
                             in->read(piece.data(), static_cast<std::streamsize>(n));
                             // A short read means the file no longer has the bytes that were
                             // announced, so the connection is dropped.
                             if (static_cast<std::size_t>(in->gcount()) != n) return false;
                             return sink.write(piece.data(), n);
                           });
}

void HttpServer::forward(const httplib::Request& req, httplib::Response& res) {
  // "http://host:port/path?query"
  const std::string rest = req.target.substr(7);
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::size_t colon = authority.rfind(':');
  const std::string host = authority.substr(0, colon);
  const int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));

  httplib::Client client(host, port);
  httplib::Request out;
  out.method = req.method;
  out.path = path;
  out.body = req.body;
  for (const auto& [name, value] : req.headers) {
    if (!is_hop_header(name)) out.headers.emplace(name, value);
  }
  // Runs without the lock and blocks this worker until the other server answers. Redirects are not
  // followed by default, so the client gets them as they are.
  const httplib::Result answer = client.send(out);
  if (!answer) {
    res.status = 502;
    res.set_content("", "text/plain");
    return;
  }
  res.status = answer->status;
  for (const auto& [name, value] : answer->headers) {
    // Content-Type is left to set_content() below, which sets it; copying it here as well would be
    // redundant.
    if (!is_hop_header(name) && strcasecmp(name.c_str(), "Content-Type") != 0)
      res.set_header(name, value);
  }
  res.set_content(answer->body, answer->get_header_value("Content-Type"));
}

}  // namespace test
