/*
 * Drives HttpSource against a local HTTP server and compares the bytes on disk, the requests the
 * server logged and the error text. A typical test publishes bytes in a temporary tree, sets
 * faults or a route on the server, then calls fetch or get. fetch is told the blob's size and
 * continues from what the destination already holds, so the partial file is the only state passed
 * from one fetch to the next. Faults and the request log stay on the server until they are
 * replaced or cleared, which is why the tests that resume after a fault reset both before the
 * second call.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "client/release/src/source.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using release::source::HttpSource;
using release::source::Throttle;

// Bytes that differ at every position, so a misplaced range shows.
std::string blob_of(std::size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined, and the same size and
  // seed give the same bytes each time.
  unsigned x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, the lowest one simply alternating, so the
    // byte is taken from bits 16 to 23.
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// Records what the hook was told.
struct Chunks {
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> largest{0};
  // The lambda holds a pointer to this object, so a Chunks has to outlive each call that uses its
  // hook. The atomic members already rule out copying or moving it.
  Throttle hook{std::nullopt, [this](std::uint64_t n) {
                  total += n;
                  std::uint64_t seen = largest.load();
                  // Raises the maximum without a lock. A failed exchange reloads seen, so the loop
                  // ends when n is stored or another value at least as large is found: with
                  // largest at 10, n = 30 is stored, and a later n = 20 leaves it alone.
                  while (n > seen && !largest.compare_exchange_weak(seen, n)) {
                  }
                }};
};

class HttpSourceTest : public testing::Test {
 protected:
  std::string blob_url() const { return server.url() + "/files/ab/blob"; }
  void publish(std::string_view bytes) { test::write_file(tree / "files/ab/blob", bytes); }
  // One entry per logged request, empty where no Range header was sent. Comparing the whole vector
  // therefore checks the number of requests as well as their ranges.
  std::vector<std::string> ranges_asked() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.header("Range"));
    return out;
  }

  test::TempDir tree;
  test::TempDir work;
  // Members are initialised in declaration order, so the tree has to stand above the server that
  // serves it, and the server above the sources that take its URL.
  test::HttpServer server{tree.path()};
  // Declared after the server, so that its connections close first.
  HttpSource source{server.url(), {}};
  // Short limits for the tests of stalled answers.
  HttpSource quick{server.url(), {}, {.connect = 2s, .headers = 300ms, .body = 300ms}};
  // Lies outside the served tree, so a fetched file can't turn into something the server offers.
  const fs::path partial = work / "blob.part";
};

TEST_F(HttpSourceTest, FetchTable) {
  const std::string blob = blob_of(300'000);
  struct Case {
    const char* name;
    std::optional<std::string> partial;  // the destination before the fetch
    bool honour_range;
    const char* range;  // the Range header the server saw
    std::uint64_t answer;
  };
  // With 100,000 of 300,000 bytes on disk, fetch asks for bytes=100000- and answers 200,000. If
  // the server sends everything regardless, the old bytes must be replaced and the answer is
  // 300,000. A complete file still costs one request, whose 416 counts as success with 0 bytes. A
  // file longer than the blob is not resumed but fetched afresh.
  const Case cases[] = {
      {"no partial file", std::nullopt, true, "", blob.size()},
      {"partial file resumed", blob.substr(0, 100'000), true, "bytes=100000-", 200'000},
      {"server ignores the range", std::string(100'000, 'x'), false, "bytes=100000-", blob.size()},
      {"whole file answered 416", blob, true, "bytes=300000-", 0},
      {"partial file longer than the blob", blob + "extra", true, "", blob.size()},
      {"empty partial file counts as none", "", true, "", blob.size()},
  };
  publish(blob);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one destination, so the file left by the previous row must go before this row
    // sets up its own.
    fs::remove(partial);
    if (c.partial) test::write_file(partial, *c.partial);
    server.set_faults({.honour_range = c.honour_range});
    server.clear_requests();
    Chunks chunks;

    auto n = source.fetch("files/ab/blob", partial, blob.size(), chunks.hook);
    ASSERT_TRUE(n.ok()) << n.error().chain();
    EXPECT_EQ(*n, c.answer);
    EXPECT_EQ(test::read_file(partial), blob);
    EXPECT_EQ(ranges_asked(), std::vector<std::string>{c.range});
    EXPECT_EQ(chunks.total, c.answer);
    // The hook is told about pieces of at most 64 KiB, so a full 300,000-byte body takes at least
    // five calls.
    EXPECT_LE(chunks.largest, 64u * 1024);
  }
}

// Answers a five-byte blob in ways a broken or hostile server might; counts the body bytes it
// got out.
TEST_F(HttpSourceTest, NeverTakesMoreThanTheBytesStillMissing) {
  // Large enough to stand out from what socket buffers swallow, yet finite, so a client that kept
  // reading would reach the end and fail the checks instead of hanging the test.
  constexpr std::size_t kEndless = 64 * 1024 * 1024;
  const std::string piece(64 * 1024, 'z');
  // Atomic because the provider runs on a server thread while the test reads the value from its
  // own.
  std::atomic<std::size_t> sent{0};
  using Answer = std::function<void(httplib::Response&)>;
  // A body that does not end, with a length or without one.
  const auto endless = [&](bool with_length) -> Answer {
    // with_length is copied because the parameter is gone by the time the returned function runs.
    // The references are to locals of the test, which outlive the requests.
    return [&, with_length](httplib::Response& res) {
      auto provide = [&](std::size_t offset, httplib::DataSink& sink) {
        // Holds the bytes handed over before this call, so it trails the real amount by up to one
        // piece.
        sent = offset;
        if (offset >= kEndless) {
          sink.done();
          return true;
        }
        // A failed write, as after the client has closed the connection, returns false and ends
        // the transfer.
        return sink.write(piece.data(), piece.size());
      };
      if (with_length) {
        // The provider is called after this handler has returned, so it keeps its own copy of
        // provide.
        res.set_content_provider(
            kEndless, "application/octet-stream",
            [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              return provide(offset, sink);
            });
      } else {
        res.set_chunked_content_provider("application/octet-stream", provide);
      }
    };
  };
  const auto partial_content = [](std::string range, std::string body) -> Answer {
    return [range, body](httplib::Response& res) {
      res.status = 206;
      // An empty range leaves the header out, which yields a 206 that doesn't say which part it
      // carries.
      if (!range.empty()) res.set_header("Content-Range", range);
      res.set_content(body, "application/octet-stream");
    };
  };
  struct Case {
    const char* name;
    std::optional<std::string> partial;
    Answer answer;
    std::string error;  // after the URL
  };
  // The blob is 5 bytes long, so a destination of "ab" leaves 3 to fetch, and only a range
  // starting at 2 with a total of 5 fits. "bytes 2-9/10" starts at the right place but is refused
  // for its total. A correct header doesn't excuse the body: 900 bytes after it still fail, with
  // the limit given as 3.
  const std::vector<Case> cases = {
      {"a length beyond the blob", std::nullopt, endless(true), ": больше ожидаемых 5 байт"},
      {"an endless body without a length", std::nullopt, endless(false),
       ": больше ожидаемых 5 байт"},
      {"a resumed body beyond the blob", "ab",
       partial_content("bytes 2-4/5", std::string(900, 'q')), ": больше ожидаемых 3 байт"},
      {"a range from elsewhere", "ab", partial_content("bytes 0-4/5", "hello"),
       ": в ответе диапазон «bytes 0-4/5», а просили с байта 2 из 5"},
      {"a range of a longer file", "ab", partial_content("bytes 2-9/10", "llo world"),
       ": в ответе диапазон «bytes 2-9/10», а просили с байта 2 из 5"},
      {"a range without its header", "ab", partial_content("", "llo"),
       ": в ответе диапазон «», а просили с байта 2 из 5"},
      {"a range nobody asked for", std::nullopt, partial_content("bytes 0-4/5", "hello"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(partial);
    if (c.partial) test::write_file(partial, *c.partial);
    sent = 0;
    server.route("GET", "/files/ab/hostile",
                 [&](const httplib::Request&, httplib::Response& res) { c.answer(res); });
    Chunks chunks;
    auto n = source.fetch("files/ab/hostile", partial, 5, chunks.hook);
    // An empty error text marks the row that has to succeed.
    if (c.error.empty()) {
      // A whole file in one range is the whole file.
      ASSERT_TRUE(n.ok()) << n.error().chain();
      EXPECT_EQ(test::read_file(partial), "hello");
      continue;
    }
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().chain(), server.url() + "/files/ab/hostile" + c.error);
    // A missing file is read as empty, so a row that began without one may leave an empty file
    // behind, but no bytes. A row that began with "ab" must still have exactly that.
    EXPECT_EQ(fs::exists(partial) ? test::read_file(partial) : "", c.partial.value_or(""))
        << "nothing of it was written";
    EXPECT_LE(chunks.total, 5u);
    // A quarter of the endless body, 16 MiB, leaves room for data buffered before the connection
    // closed.
    EXPECT_LT(sent, kEndless / 4) << "the transfer went on";
  }
}

TEST_F(HttpSourceTest, EmptyBlobCreatesAnEmptyFile) {
  publish("");
  Chunks chunks;
  // No body byte arrives to cause a write, so the file has to be created even when there is
  // nothing to put in it.
  auto n = source.fetch("files/ab/blob", partial, 0, chunks.hook);
  ASSERT_TRUE(n.ok()) << n.error().chain();
  EXPECT_EQ(*n, 0u);
  ASSERT_TRUE(fs::exists(partial));
  EXPECT_EQ(fs::file_size(partial), 0u);
}

TEST_F(HttpSourceTest, CutBodyKeepsWhatArrivedAndTheNextFetchResumes) {
  const std::string blob = blob_of(200'000);
  publish(blob);
  server.set_faults({.cut_after = 70'000});
  Chunks chunks;
  auto cut = source.fetch("files/ab/blob", partial, blob.size(), chunks.hook);
  ASSERT_FALSE(cut.ok());
  // text() is the outermost message alone. The cause below it is only required to exist, so its
  // wording is not fixed here.
  EXPECT_EQ(cut.error().text(), blob_url() + ": обрыв");
  ASSERT_NE(cut.error().cause(), nullptr);
  EXPECT_EQ(test::read_file(partial), blob.substr(0, 70'000));

  // Both resets matter: the cut must not hit the remaining 130,000 bytes, and the log must hold
  // the resuming request alone.
  server.set_faults({});
  server.clear_requests();
  auto rest = source.fetch("files/ab/blob", partial, blob.size(), chunks.hook);
  ASSERT_TRUE(rest.ok()) << rest.error().chain();
  EXPECT_EQ(*rest, 130'000u);
  EXPECT_EQ(ranges_asked(), std::vector<std::string>{"bytes=70000-"});
  EXPECT_EQ(test::read_file(partial), blob);
}

TEST_F(HttpSourceTest, UnexpectedStatusFailsWithoutTouchingTheFile) {
  Chunks chunks;
  auto missing = source.fetch("files/ab/missing", partial, 3, chunks.hook);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().chain(), server.url() + "/files/ab/missing: HTTP 404");
  EXPECT_FALSE(fs::exists(partial));

  // 416 is only "already whole" when a range was asked for.
  publish("abc");
  server.set_faults({.status = 416});
  auto refused = source.fetch("files/ab/blob", partial, 3, chunks.hook);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), blob_url() + ": HTTP 416");
  EXPECT_FALSE(fs::exists(partial));

  // With a byte already on disk, a failed status must leave that byte in place, ready for a later
  // resume.
  test::write_file(partial, "a");
  server.set_faults({.status = 500});
  auto failed = source.fetch("files/ab/blob", partial, 3, chunks.hook);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(), blob_url() + ": HTTP 500");
  EXPECT_EQ(test::read_file(partial), "a");
}

TEST_F(HttpSourceTest, WriteFailureIsACutOverTheSystemError) {
  publish(blob_of(1000));
  Chunks chunks;
  // On Linux, /dev/full can be opened but each write to it fails with ENOSPC. The transfer itself
  // is healthy, so the error can only come from the disk side.
  auto n = source.fetch("files/ab/blob", "/dev/full", 1000, chunks.hook);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().chain(), blob_url() + ": обрыв: " + base::system_error(ENOSPC).text());
}

TEST_F(HttpSourceTest, GetReadsUpToSixteenMebibytes) {
  // The limit is inclusive: a body of exactly kMaxGetBytes is returned, and one byte more is an
  // error.
  const std::string exact = blob_of(release::source::kMaxGetBytes);
  test::write_file(tree / "channels/exact.json", exact);
  test::write_file(tree / "channels/over.json", exact + "x");

  auto got = source.get("channels/exact.json");
  ASSERT_TRUE(got.ok()) << got.error().chain();
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary data.
  EXPECT_TRUE(*got == exact);

  auto over = source.get("channels/over.json");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), server.url() + "/channels/over.json");
  ASSERT_NE(over.error().cause(), nullptr);
}

TEST_F(HttpSourceTest, GetStatusErrorsMarkOnlyAbsence) {
  struct Case {
    int status;
    bool absent;
  };
  // Only 404 and 410 say that the file doesn't exist. A 206 is an error for get, which wants the
  // whole file.
  for (const Case c :
       {Case{404, true}, Case{410, true}, Case{500, false}, Case{403, false}, Case{206, false}}) {
    SCOPED_TRACE(c.status);
    server.set_faults({.status = c.status});
    auto got = source.get("channels/stable.json");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().chain(),
              fmt::format("{}/channels/stable.json: HTTP {}", server.url(), c.status));
    // The message has the same form for each status, so the marker in the chain is what lets a
    // caller tell absence from failure.
    EXPECT_EQ(got.error().find(release::source::kNotFound) != nullptr, c.absent);
  }
}

TEST_F(HttpSourceTest, StalledHeadersFailWithTheTimeLimit) {
  publish("abc");
  server.set_faults({.header_delay = 5s});
  auto got = quick.get("files/ab/blob");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().chain(), blob_url() + ": no response headers within 300 ms");

  test::write_file(partial, "a");
  Chunks chunks;
  auto fetched = quick.fetch("files/ab/blob", partial, 3, chunks.hook);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain(), blob_url() + ": no response headers within 300 ms");
  EXPECT_EQ(test::read_file(partial), "a");
}

TEST_F(HttpSourceTest, StalledBodyFailsAndKeepsWhatArrived) {
  const std::string blob = blob_of(100'000);
  publish(blob);
  // The server sends 30,000 bytes and then pauses far beyond the 300 ms limit. Those bytes stay on
  // disk, and the next fetch asks from 30000.
  server.set_faults({.body_delay = 5s, .body_delay_at = 30'000});
  Chunks chunks;
  auto stalled = quick.fetch("files/ab/blob", partial, blob.size(), chunks.hook);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().chain(), blob_url() + ": обрыв: body not received within 300 ms");
  EXPECT_EQ(test::read_file(partial), blob.substr(0, 30'000));

  server.set_faults({});
  server.clear_requests();
  auto rest = quick.fetch("files/ab/blob", partial, blob.size(), chunks.hook);
  ASSERT_TRUE(rest.ok()) << rest.error().chain();
  EXPECT_EQ(ranges_asked(), std::vector<std::string>{"bytes=30000-"});
  EXPECT_EQ(test::read_file(partial), blob);

  // get has no file to keep a part in, so its error names the limit directly, without the word
  // fetch puts before it.
  server.set_faults({.body_delay = 5s});
  auto get = quick.get("files/ab/blob");
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().chain(), blob_url() + ": body not received within 300 ms");
}

TEST_F(HttpSourceTest, SlowBodyWithinTheLimitIsFine) {
  const std::string blob = blob_of(1000);
  publish(blob);
  // A header wait and a body pause each shorter than their own limit, together longer than
  // either: the limits hold per phase, not for the whole call.
  HttpSource patient(server.url(), {}, {.connect = 2s, .headers = 1s, .body = 1s});
  // 600 ms before the headers and 600 ms after the first 10 bytes make 1200 ms, over either limit
  // of 1 s.
  server.set_faults({.header_delay = 600ms, .body_delay = 600ms, .body_delay_at = 10});
  Chunks chunks;
  auto n = patient.fetch("files/ab/blob", partial, blob.size(), chunks.hook);
  ASSERT_TRUE(n.ok()) << n.error().chain();
  EXPECT_EQ(test::read_file(partial), blob);
}

// A listener that never accepts, whose queue is full: connection attempts go unanswered.
class Unanswered {
 public:
  Unanswered() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one, and getsockname then writes it back into
    // addr, where the connects below find it.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Fill the queue; later attempts get no answer to their SYN.
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, because a blocking connect would wait here once the queue is full.
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&addr), len);
      // The sockets stay open until the destructor, so the attempts remain pending while a test
      // runs.
      fillers_.push_back(c);
    }
  }
  ~Unanswered() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(HttpSource, ConnectionThatIsNeverMadeFailsWithTheConnectLimit) {
  Unanswered listener;
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
  HttpSource source(base, {}, {.connect = 300ms});
  auto got = source.get("channels/stable.json");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().chain(),
            base + "/channels/stable.json: connection not established within 300 ms");
}

TEST(HttpSource, RefusedConnectionIsTheUrlOverTheClientsError) {
  int port;
  {
    // The server lives only inside this block. It yields a port that was just in use and no longer
    // has a listener, so connecting is refused at once instead of timing out.
    test::HttpServer gone;
    port = gone.port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  HttpSource source(base, {});
  auto got = source.get("channels/stable.json");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), base + "/channels/stable.json");
  ASSERT_NE(got.error().cause(), nullptr);
  EXPECT_FALSE(got.error().cause()->text().empty());
  // A server that can't be reached says nothing about whether the file exists, so the absence
  // marker must not be there.
  EXPECT_EQ(got.error().find(release::source::kNotFound), nullptr);
}

TEST_F(HttpSourceTest, SendsItsUserAgentAndFollowsRedirects) {
  publish("moved here");
  server.route("GET", "/old", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url() + "/files/ab/blob");
  });
  auto got = source.get("old");
  ASSERT_TRUE(got.ok()) << got.error().chain();
  EXPECT_EQ(*got, "moved here");
  const auto requests = server.requests();
  // Both hops are logged, the redirect and its target. The assertion also guards the indexing
  // below.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("User-Agent"), "brenvo-release/0.1.0");
  EXPECT_EQ(requests[1].target, "/files/ab/blob");
}

TEST_F(HttpSourceTest, ChunkedBodyWithoutLength) {
  const std::string blob = blob_of(150'000);
  server.route("GET", "/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
          // 150,000 bytes go out as three pieces of 40,000 and one of 30,000. The provider must
          // call done after the last, since no length tells the client where the body ends.
          const std::size_t n = std::min<std::size_t>(40'000, blob.size() - offset);
          sink.write(blob.data() + offset, n);
          if (offset + n == blob.size()) sink.done();
          return true;
        });
  });
  Chunks chunks;
  auto n = source.fetch("chunked", partial, blob.size(), chunks.hook);
  ASSERT_TRUE(n.ok()) << n.error().chain();
  EXPECT_EQ(*n, blob.size());
  EXPECT_TRUE(test::read_file(partial) == blob);
}

TEST_F(HttpSourceTest, SixteenThreadsFetchThroughOneSource) {
  constexpr int kBlobs = 48;
  std::vector<std::string> blobs;
  for (int i = 0; i < kBlobs; ++i) {
    // Sizes run from 20,000 to 161,000 bytes and each blob has its own seed, so content that ended
    // up in the wrong file would show.
    blobs.push_back(blob_of(20'000 + 3'000 * i, i + 7));
    test::write_file(tree / fmt::format("files/{:02}/blob", i), blobs.back());
  }
  std::atomic<std::uint64_t> progress{0};
  Throttle hook(std::nullopt, [&](std::uint64_t n) { progress += n; });
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 16; ++w) {
    workers.emplace_back([&] {
      // next++ hands each index to exactly one worker, so no two threads write the same
      // destination. A worker stops at the first index of 48 or more.
      for (int i = next++; i < kBlobs; i = next++) {
        auto n = source.fetch(fmt::format("files/{:02}/blob", i), work / std::to_string(i),
                              blobs[i].size(), hook);
        auto manifest = source.get(fmt::format("files/{:02}/blob", i));
        if (!n.ok() || !manifest.ok() || *manifest != blobs[i]) ++failures;
      }
    });
  }
  // Joining first makes the plain reads of the files and counters below final.
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures, 0);
  std::uint64_t total = 0;
  for (int i = 0; i < kBlobs; ++i) {
    EXPECT_TRUE(test::read_file(work / std::to_string(i)) == blobs[i]) << i;
    total += blobs[i].size();
  }
  // get takes no hook, so although each blob is downloaded twice it counts once, 4,344,000 bytes
  // in all.
  EXPECT_EQ(progress, total);
}

}  // namespace
