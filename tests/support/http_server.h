#pragma once

// A local HTTP server for tests: serves a folder tree on 127.0.0.1 at a free port, with faults
// that can be switched on, a record of every request, extra routes, and a forward-proxy mode.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URI when sent to a proxy
  std::string path;    // the target's path, decoded, without the query
  httplib::Headers headers;
  std::string body;

  // The header's value, or empty when it was not sent.
  std::string header(const std::string& name) const;
};

// What the file tree's answers do wrong. Routes and forwarded requests are not affected.
struct Faults {
  bool honour_range = true;                // false: a Range header is ignored, 200 with all
  std::optional<std::size_t> cut_after{};  // close the connection after this many body bytes
  std::chrono::milliseconds header_delay{0};
  std::chrono::milliseconds body_delay{0};  // a pause once body_delay_at body bytes are sent
  std::size_t body_delay_at = 0;            // 0: right after the headers
  std::optional<int> status{};              // answer with this status and an empty body
  // Each file answer with a body under `cut_under` is cut off at a random point of it with this
  // chance (0 to 1), drawn from `cut_seed`: a server that drops connections now and then.
  double cut_chance = 0;
  std::uint32_t cut_seed = 1;
  std::string cut_under = "/";
};

class HttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Serves the files under `root`; with no root only routes answer. Listens on `port`, or on a
  // free one when it is 0.
  explicit HttpServer(std::filesystem::path root = {}, int port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string url() const;

  void set_faults(const Faults& faults);

  // Answers requests of `method` whose path matches `path_pattern` (a whole-path regex) before
  // the file tree does. Routes added later win over earlier ones.
  void route(std::string method, std::string path_pattern, Handler handler);

  // Requests whose target is an absolute "http://" URI are sent on to that server and its answer
  // returned, as a forward proxy does.
  void act_as_proxy(bool on = true);

  // Answers `req` with the file at `path` ("/"-led) of the folder tree `root`, with the faults
  // of the server's own file tree: for routes that serve a tree of their own.
  void serve_tree(const std::filesystem::path& root, const std::string& path,
                  const httplib::Request& req, httplib::Response& res);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // Waits up to `d`, less when the server is stopping; true when it is stopping. For handlers
  // that stall on purpose.
  bool wait_or_stop(std::chrono::milliseconds d);

 private:
  class Server;
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };

  void dispatch(const httplib::Request& req, httplib::Response& res);
  void serve_file(const std::filesystem::path& root, const std::string& path,
                  const httplib::Request& req, httplib::Response& res, const Faults& faults);
  // Where a body of `length` bytes is cut off, if anywhere.
  std::optional<std::size_t> cut_point(const Faults& faults, const std::string& path,
                                       std::size_t length);
  void forward(const httplib::Request& req, httplib::Response& res);

  std::filesystem::path root_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  bool proxy_ = false;
  Faults faults_;
  std::mt19937 cuts_;
  std::vector<Route> routes_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace test
