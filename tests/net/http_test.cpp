/*
 * Drives the HTTP client against servers on this machine and checks both what reaches the wire and
 * what comes back. A test first scripts its routes, files or faults, then runs the client's
 * coroutine through run_task() on the fixture's runtime, and last looks at the result and at the
 * requests the server recorded. The clients of a test share one transport, so a later request also
 * shows that an earlier failure left it working. A status such as 404 is an answer; errors are
 * kNoResponse before the headers, kBodyFailed after them, or the sink's own.
 */
#include "src/net/http.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "client/base/text.h"
#include "src/net/http_clients.h"
#include "src/runtime/runtime.h"
#include "src/runtime/select.h"
#include "tests/support/http_server.h"
#include "tests/support/run_task.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using base::json::Value;

// Members are destroyed in reverse order, so their order here matters: the file server goes before
// the folder it serves, and the runtime outlives everything that uses it.
class HttpClient : public testing::Test {
 protected:
  // The client is a local, which is enough because run_task() comes back only with the finished
  // result.
  base::Result<http::Response> send(const http::Options& options, http::Request request) {
    http::Client client(transport_, options);
    return test::run_task(rt_.executor(), client.send(std::move(request)));
  }
  // The path is appended to the server's address as it is, so it must begin with a slash.
  base::Result<http::Response> get(const http::Options& options, const std::string& path) {
    return send(options, {.url = service_.url() + path});
  }
  std::vector<test::RecordedRequest> requests() { return service_.server().requests(); }

  // One worker and one blocking thread: requests must not hold either while on the wire.
  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 1, .blocking_threads = 1}};
  test::StandinService service_;
  test::TempDir files_;
  test::HttpServer file_server_{files_.path()};
  // After the servers, so its connections close before the servers wait for them.
  http::Transport transport_;
  // The total limit turns a hang into a failed test. The redirect limit has to be given for
  // redirects to be followed at all.
  http::Options plain_{.total_limit = 10s, .redirect_limit = 10};
};

TEST_F(HttpClient, SendsTheRequestAndAnswersStatusHeadersAndBody) {
  // The route sends the body back and puts the request's Content-Type in X-Seen, so one answer
  // shows both what was sent and how it was labelled.
  service_.server().route("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Seen", req.get_header_value("Content-Type"));
    res.set_content(req.body, "text/plain");
  });
  Value record = Value::object();
  record["имя"] = "значение";
  auto answer = send(plain_, {.method = http::Method::post,
                              .url = service_.url() + "/echo",
                              .headers = {http::bearer("abc")},
                              .body = http::Body::json(record)});
  ASSERT_TRUE(answer.ok()) << answer.error().chain();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"({"имя":"значение"})");
  // header() ignores the case of the name and gives null for an absent header, hence this check
  // before the dereference.
  ASSERT_NE(answer->header("x-seen"), nullptr);
  EXPECT_EQ(*answer->header("X-SEEN"), "application/json");
  EXPECT_EQ(answer->header("X-Absent"), nullptr);
  EXPECT_EQ(requests().back().header("Authorization"), "Bearer abc");

  auto form = send(plain_, {.method = http::Method::post,
                            .url = service_.url() + "/echo",
                            .body = http::Body::form({{"grant_type", "refresh token"},
                                                      {"redirect", "http://a/b?c=d&e"}})});
  ASSERT_TRUE(form.ok());
  // In a form a space becomes "+", and characters with a meaning of their own are percent-encoded.
  // The "=" and "&" inside the second value turn into %3D and %26, so they cannot be read as the
  // start of another field.
  EXPECT_EQ(form->body, "grant_type=refresh+token&redirect=http%3A%2F%2Fa%2Fb%3Fc%3Dd%26e");
  EXPECT_EQ(*form->header("X-Seen"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClient, AnErrorStatusIsAnAnswerAndHeadReadsNoBody) {
  // The answer to HEAD describes this file without sending it. A client that waited for a body
  // would sit there until the total limit and fail.
  test::write_file(files_ / "listing.json", std::string(5000, 'x'));
  auto& server = file_server_;
  http::Client client(transport_, plain_);
  auto missing = test::run_task(rt_.executor(), client.send({.url = server.url() + "/none"}));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);

  auto head = test::run_task(rt_.executor(), client.send({.method = http::Method::head,
                                                          .url = server.url() + "/listing.json"}));
  ASSERT_TRUE(head.ok()) << head.error().chain();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(server.requests().back().method, "HEAD");
}

TEST_F(HttpClient, SendsTheUserAgentOfItsConfigurationOrNone) {
  service_.answer("/ua", 204);
  ASSERT_TRUE(get(http::options_for(http::Use::listing, "0.2.16"), "/ua").ok());
  EXPECT_EQ(requests().back().header("User-Agent"), "brenvo-launcher/0.2.16");
  ASSERT_TRUE(get(http::options_for(http::Use::service_check, "0.2.16"), "/ua").ok());
  // Absence is checked, not an empty value: the service check must not send the header at all.
  EXPECT_FALSE(requests().back().headers.contains("User-Agent"));
}

TEST_F(HttpClient, TheLaunchersConfigurationsFollowTheirTable) {
  // An empty optional means that the configuration leaves that limit unset. For avatars this means
  // that redirects are not followed.
  struct Row {
    http::Use use;
    bool user_agent;
    std::optional<std::chrono::milliseconds> connect, total;
    std::optional<long> redirects;
  };
  const Row rows[] = {
      {http::Use::listing, true, 5s, 15s, 10},   {http::Use::models, true, 5s, 120s, 10},
      {http::Use::avatars, true, 5s, 15s, {}},   {http::Use::sign_in, true, 5s, 15s, 10},
      {http::Use::telemetry, true, {}, 15s, 10}, {http::Use::service_check, false, {}, 5s, 3},
  };
  for (const Row& row : rows) {
    const http::Options o = http::options_for(row.use, "1.2.3");
    // Names the failing row by the number of its use, since the checks below are the same for each
    // row.
    SCOPED_TRACE(static_cast<int>(row.use));
    EXPECT_EQ(o.user_agent.has_value(), row.user_agent);
    if (row.user_agent) {
      EXPECT_EQ(*o.user_agent, "brenvo-launcher/1.2.3");
    }
    EXPECT_EQ(o.connect_limit, row.connect);
    EXPECT_EQ(o.total_limit, row.total);
    EXPECT_EQ(o.redirect_limit, row.redirects);
    EXPECT_FALSE(o.stall_limit.has_value());
  }
}

TEST_F(HttpClient, RedirectsAreFollowedUpToTheLimitOverHttpOnly) {
  // The number is the count of redirects before the final answer: "/three" just fits a limit of 3,
  // and "/four" goes one over it.
  service_.redirect_chain("/three", 3);
  service_.redirect_chain("/four", 4);
  service_.redirect_to("/ftp", "ftp://127.0.0.1/file");
  service_.redirect_to("/file", "file:///etc/passwd");
  const http::Options three{.total_limit = 10s, .redirect_limit = 3};

  auto followed = get(three, "/three");
  ASSERT_TRUE(followed.ok()) << followed.error().chain();
  EXPECT_EQ(followed->status, 200);
  // Three redirects and the final page make four requests; nothing else has been sent in this test
  // yet.
  EXPECT_EQ(requests().size(), 4u);

  for (const char* refused : {"/four", "/ftp", "/file"}) {
    auto answer = get(three, refused);
    ASSERT_FALSE(answer.ok()) << refused;
    EXPECT_TRUE(answer.error().is(http::kNoResponse)) << answer.error().chain();
  }

  // Not followed: the redirect itself is the answer.
  auto kept = get(http::Options{.total_limit = 10s}, "/four");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->status, 302);
  // The address is that of the first hop, which shows that no second request was made.
  EXPECT_EQ(*kept->header("Location"), "/four?hop=1");
}

TEST_F(HttpClient, TheTotalLimitEndsASilentServer) {
  // The server takes the request and sends nothing back, so the 300 ms limit is what ends the
  // wait. No headers have come by then, hence kNoResponse.
  service_.stall("/silent");
  auto answer = get(http::Options{.total_limit = 300ms}, "/silent");
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().is(http::kNoResponse));

  auto after = get(plain_, "/after");  // the transport goes on serving
  ASSERT_TRUE(after.ok());

  http::Client closed(transport_, plain_);
  // Nothing is expected to listen on this port. A refused connection is reported with the same
  // kind of error as a silent server.
  auto nobody = test::run_task(rt_.executor(), closed.send({.url = "http://127.0.0.1:9/"}));
  ASSERT_FALSE(nobody.ok());
  EXPECT_TRUE(nobody.error().is(http::kNoResponse));
}

TEST_F(HttpClient, StreamsTheBodyToASinkWithProgressAndASizeCap) {
  // 307203 bytes, enough to arrive in many pieces; the different ending shows that the last piece
  // is neither lost nor out of place.
  const std::string blob = std::string(300 * 1024, 'a') + "end";
  test::write_file(files_ / "blob", blob);
  auto& server = file_server_;
  http::Client client(transport_, http::Options{.stall_limit = 5s});

  std::string sunk;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  // The cap equals the size of the body, so it is inclusive: a body of exactly that many bytes
  // passes. The callbacks refer to locals, which stay alive because run_task() waits for the
  // transfer.
  auto streamed = test::run_task(
      rt_.executor(), client.send({.url = server.url() + "/blob",
                                   .max_body_bytes = blob.size(),
                                   .on_body = [&](std::string_view piece) -> base::Result<void> {
                                     sunk.append(piece);
                                     return base::ok();
                                   },
                                   .on_progress =
                                       [&](std::uint64_t got, std::optional<std::uint64_t> total) {
                                         progress.emplace_back(got, total);
                                       }}));
  ASSERT_TRUE(streamed.ok()) << streamed.error().chain();
  // With a sink the pieces go there alone, and the response's own body stays empty.
  EXPECT_EQ(streamed->body, "");
  EXPECT_EQ(sunk, blob);
  ASSERT_FALSE(progress.empty());
  // How many reports come depends on how the data arrives, so the last one alone is checked. By
  // then the bytes received equal the total.
  EXPECT_EQ(progress.back().first, blob.size());
  EXPECT_EQ(progress.back().second, blob.size());

  // Over the cap, as stated by the length and as counted while it arrives.
  auto stated = test::run_task(
      rt_.executor(), client.send({.url = server.url() + "/blob", .max_body_bytes = 1000}));
  ASSERT_FALSE(stated.ok());
  EXPECT_TRUE(stated.error().is(http::kBodyFailed));
  EXPECT_EQ(stated.error().text(), "body larger than 1000 bytes");
  // A chunked answer states no length, so the cap can act only by counting bytes as they come in.
  service_.server().route("GET", "/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      sink.write(blob.data(), blob.size());
      sink.done();
      return true;
    });
  });
  auto counted = test::run_task(
      rt_.executor(), client.send({.url = service_.url() + "/chunked", .max_body_bytes = 1000}));
  ASSERT_FALSE(counted.ok());
  EXPECT_EQ(counted.error().text(), "body larger than 1000 bytes");

  // A failing sink ends the transfer with its own error.
  auto refused = test::run_task(rt_.executor(),
                                client.send({.url = server.url() + "/blob",
                                             .on_body = [](std::string_view) -> base::Result<void> {
                                               return base::Error("disk full");
                                             }}));
  ASSERT_FALSE(refused.ok());
  // The chain holds nothing but the sink's text: the client adds no error of its own around it.
  EXPECT_EQ(refused.error().chain(), "disk full");
}

TEST_F(HttpClient, AStalledBodyFailsUnderTheStallLimit) {
  test::write_file(files_ / "blob", std::string(200 * 1024, 'b'));
  auto& server = file_server_;
  // The first 64 KiB arrive, then the server pauses for 5 s with most of the file unsent. No total
  // limit is set here, so it is the 300 ms without data that ends the transfer, and since the
  // headers have come, the error is kBodyFailed.
  server.set_faults({.body_delay = 5s, .body_delay_at = 64 * 1024});
  http::Client client(transport_, http::Options{.stall_limit = 300ms});
  auto answer = test::run_task(rt_.executor(), client.send({.url = server.url() + "/blob"}));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().is(http::kBodyFailed)) << answer.error().chain();
  EXPECT_EQ(answer.error().text(), "nothing received for 300 ms");

  // A server that never answers stalls before its headers.
  service_.stall("/silent");
  auto silent = test::run_task(rt_.executor(), client.send({.url = service_.url() + "/silent"}));
  ASSERT_FALSE(silent.ok());
  EXPECT_TRUE(silent.error().is(http::kNoResponse));
}

TEST_F(HttpClient, ManyRequestsWaitAtOnceWithoutHoldingAThread) {
  // Far more requests than the runtime's two threads. If each held a thread while waiting, the
  // sixteenth would not arrive, and the client's 10 s limit would end the waiting ones with an
  // error.
  constexpr int kRequests = 16;
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  // Each request is answered only once all of them are on the wire together.
  service_.server().route("GET", "/together", [&](const httplib::Request&, httplib::Response& res) {
    // The server runs these handlers at the same time, so the count is changed and read under the
    // lock. The last arrival wakes all the others; wait_for() returns the state of its condition,
    // which is false if 20 s pass first.
    std::unique_lock lock(mutex);
    ++arrived;
    all_in.notify_all();
    res.status = all_in.wait_for(lock, 20s, [&] { return arrived >= kRequests; }) ? 200 : 504;
  });
  http::Client client(transport_, plain_);
  std::vector<std::future<long>> statuses;
  for (int i = 0; i < kRequests; ++i) {
    // Shared, because the coroutine may still be using the promise after this pass of the loop has
    // ended.
    auto done = std::make_shared<std::promise<long>>();
    statuses.push_back(done->get_future());
    // The lambda captures nothing and takes everything as parameters. Parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda, before the coroutine
    // is done.
    rt_.spawn([](http::Client c, std::string url,
                 std::shared_ptr<std::promise<long>> out) -> asio::awaitable<void> {
      http::Request request{.url = std::move(url)};
      auto answer = co_await c.send(std::move(request));
      // An error is passed on as -1, so the loop below reports a mismatch and does not wait for a
      // value that never comes.
      out->set_value(answer.ok() ? answer->status : -1);
    }(client, service_.url() + "/together", done));
  }
  for (auto& status : statuses) EXPECT_EQ(status.get(), 200);
}

TEST_F(HttpClient, ACancelledWaitEndsTheTransfer) {
  service_.stall("/silent");
  runtime::SystemClock clock;
  http::Client client(transport_, plain_);
  // The timeout of 200 ms comes well before the client's own 10 s limit, so the empty answer is
  // due to the cancelled wait and not to a failed request.
  auto answer = test::run_task(
      rt_.executor(),
      runtime::with_timeout(clock, 200ms, client.send({.url = service_.url() + "/silent"})));
  EXPECT_FALSE(answer.has_value());
  auto next = get(plain_, "/after");
  ASSERT_TRUE(next.ok());
  // No route exists for "/after"; the server's 404 proves that the transport survived the
  // cancellation.
  EXPECT_EQ(next->status, 404);
}

TEST(HttpStatusText, UsesTheStandardPhraseOrSaysUnknown) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(304), "304 Not Modified");
  EXPECT_EQ(http::status_text(400), "400 Bad Request");
  EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
  // A code without a standard phrase keeps its number and gets a fixed text in place of the
  // phrase.
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
}

}  // namespace
