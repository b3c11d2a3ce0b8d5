/*
 * Runs the headless frame's line protocol on in-memory streams and compares what it writes with
 * exact JSON lines. Input text goes through frame::serve to a small command registry, and the
 * answers come back through a LineWriter into a string that is parsed line by line. One command is
 * held back by a notifier that another command wakes, so a test can decide when a running call may
 * finish. The remaining tests cover how events are written and how command-line options become a
 * configuration.
 */
#include "src/frame/headless_frame.h"

#include <algorithm>
#include <sstream>
#include <streambuf>

#include <gtest/gtest.h>

#include "src/runtime/notifier.h"
#include "src/runtime/runtime.h"
#include "tests/support/temp_dir.h"

namespace {

using base::Result;
using base::json::Value;

// A line that is not JSON fails the test but is left out of the result, so the caller's count of
// lines comes out short as well.
std::vector<Value> lines_of(const std::string& text) {
  std::vector<Value> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto v = base::json::parse(line);
    EXPECT_TRUE(v.ok()) << line;
    if (v) out.push_back(*v);
  }
  return out;
}

class HeadlessServe : public testing::Test {
 protected:
  // "echo" answers at once, while "wait_then_fail" stays suspended until "release" wakes it. The
  // pair makes the order of answers testable without sleeping.
  HeadlessServe() {
    registry_.add_sync("echo", [](const commands::Args& a) -> Result<Value> {
      ASSIGN_OR_RETURN(std::string text, a.get<std::string>("text"));
      return Value(text);
    });
    registry_.add_sync("release", [this](const commands::Args&) -> Result<Value> {
      release_.notify_one();
      return Value(nullptr);
    });
    registry_.add_async("wait_then_fail", [this](commands::Args) -> asio::awaitable<Result<Value>> {
      co_await release_.wait();
      co_return base::Error("server_changed");
    });
  }

  // The output is read only after frame::serve has returned, so the result is complete only
  // because serve() waits for running calls.
  std::vector<Value> serve(const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    frame::LineWriter writer(out);
    frame::serve(registry_, in, writer);
    return lines_of(out.str());
  }

  // The order of these members matters: registry_ is built on runtime_ and its commands use
  // release_, so it comes last and is destroyed first.
  runtime::Runtime runtime_{runtime::Runtime::Options{.workers = 2, .blocking_threads = 1}};
  runtime::Notifier release_;
  commands::Registry registry_{runtime_};
};

TEST_F(HeadlessServe, AnswersEachCallAndWaitsForRunningCallsAtTheEnd) {
  // The async call is released only by the third call; the input ends right after it, so
  // serve() must still wait for its answer.
  auto lines = serve(
      "{\"id\":1,\"cmd\":\"wait_then_fail\",\"args\":{}}\n"
      "{\"id\":2.5,\"cmd\":\"echo\",\"args\":{\"text\":\"привет\",\"other\":1}}\r\n"
      "\n"
      "{\"id\":3,\"cmd\":\"release\"}\n");
  // Four lines go in and three answers come out: the empty line is skipped without an answer.
  ASSERT_EQ(lines.size(), 3u);
  // The echo is certain to be first, since the call before it cannot finish until the call after
  // it runs. Its id stays 2.5, and neither the carriage return nor the extra argument disturbs it.
  EXPECT_EQ(lines[0].dump(), R"({"id":2.5,"ok":"привет"})");
  std::vector<std::string> rest{lines[1].dump(), lines[2].dump()};
  // These two answers may come in either order; sorting the texts puts id 1 before id 3.
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest[0], R"({"id":1,"err":"server_changed"})");
  EXPECT_EQ(rest[1], R"({"id":3,"ok":null})");
}

TEST_F(HeadlessServe, MalformedLinesAreAnsweredWithoutAnIdAndReadingGoesOn) {
  auto lines = serve(
      "not json\n"
      "[1]\n"
      "{\"id\":\"7\",\"cmd\":\"echo\"}\n"
      "{\"id\":7}\n"
      "{\"id\":7,\"cmd\":5}\n"
      "{\"id\":7,\"cmd\":\"echo\",\"args\":[]}\n"
      "{\"id\":7,\"id\":8,\"cmd\":\"echo\"}\n"
      "{\"id\":9,\"cmd\":\"Echo\",\"args\":{\"text\":\"a\"}}\n");
  ASSERT_EQ(lines.size(), 8u);
  // The first seven lines are refused with a null id, even where a usable one could be read, as in
  // {"id":7}. The eighth is well formed, so its unknown command is answered under its own id;
  // names are matched by case.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(lines[i]["id"].is_null()) << lines[i].dump();
    ASSERT_TRUE(lines[i]["err"].is_string()) << lines[i].dump();
    EXPECT_TRUE(lines[i]["err"].get<std::string>().starts_with("malformed call: "));
  }
  EXPECT_EQ(lines[2]["err"], "malformed call: `id` must be a number");
  EXPECT_EQ(lines[5]["err"], "malformed call: `args` must be an object");
  EXPECT_EQ(lines[7].dump(), R"({"id":9,"err":"Command Echo not found"})");
}

// Input made up as it is read: `size` bytes of one line, then the rest. Nothing of it is held
// in memory at once.
class EndlessLine : public std::streambuf {
 public:
  EndlessLine(std::size_t size, std::string rest) : left_(size), rest_(std::move(rest)) {}

 protected:
  // Called when the stream has used up the characters it was given. It refills the same chunk
  // until left_ is 0, then hands out rest_ once; the next call finds nothing between gptr and
  // egptr and reports the end.
  int_type underflow() override {
    if (left_ > 0) {
      const std::size_t n = std::min(left_, sizeof(chunk_));
      std::fill_n(chunk_, n, 'x');
      left_ -= n;
      setg(chunk_, chunk_, chunk_ + n);
    } else if (!rest_done_) {
      rest_done_ = true;
      setg(rest_.data(), rest_.data(), rest_.data() + rest_.size());
    }
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

 private:
  std::size_t left_;
  std::string rest_;
  // Without this flag rest_ would be handed out again at each call and the input would never end.
  bool rest_done_ = false;
  char chunk_[64 * 1024];
};

TEST_F(HeadlessServe, ALineLongerThan1MiBIsMalformedAndReadingGoesOn) {
  const std::string call = R"({"id":1,"cmd":"echo","args":{"text":"a"}})";
  // Spaces after the object are valid JSON, so this line has exactly the permitted length and
  // still parses. One more space puts it over.
  const std::string longest = call + std::string(frame::kMaxCallLine - call.size(), ' ');
  // Lengths in turn: the limit, one over, short, and one over again with no newline, so the limit
  // also holds for a line closed by the end of the input.
  auto lines = serve(longest + "\n" + longest + " \n" + call + "\n" + longest + " ");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].dump(), R"({"id":1,"ok":"a"})");
  const std::string refused =
      R"({"id":null,"err":"malformed call: line longer than 1048576 bytes"})";
  EXPECT_EQ(lines[1].dump(), refused);
  EXPECT_EQ(lines[2].dump(), R"({"id":1,"ok":"a"})");
  EXPECT_EQ(lines[3].dump(), refused);

  // A line 64 times the limit is read past, never held.
  EndlessLine input(64 * frame::kMaxCallLine, "\n" + call + "\n");
  std::istream in(&input);
  std::ostringstream out;
  frame::LineWriter writer(out);
  frame::serve(registry_, in, writer);
  // The long line gets one refusal, not one for each chunk read, and the call after it is still
  // answered.
  EXPECT_EQ(out.str(), refused + "\n" + R"({"id":1,"ok":"a"})" + "\n");
}

TEST(HeadlessLines, EventsAreOneCompactLineEach) {
  std::ostringstream out;
  frame::LineWriter writer(out);
  ASSERT_TRUE(writer.emit("ping", *base::json::parse(R"([{"id":"a","ms":null}])")).ok());
  // The byte FF cannot occur in UTF-8. It is written as U+FFFD, bytes EF BF BD, so the line stays
  // valid JSON text.
  ASSERT_TRUE(writer.emit("deep-link", Value("srv\xFF")).ok());
  EXPECT_EQ(out.str(),
            "{\"event\":\"ping\",\"payload\":[{\"id\":\"a\",\"ms\":null}]}\n"
            "{\"event\":\"deep-link\",\"payload\":\"srv\xEF\xBF\xBD\"}\n");
}

TEST(HeadlessOptions, TakeTheServiceAndKeysForTests) {
  test::TempDir dir;
  test::write_file(dir / "build.pub", "  RWQbuildkey\n");
  test::write_file(dir / "updater.pub", "RWQupdaterkey\r\n");
  // Both key files carry white space around the key and the address ends in two slashes; all of it
  // must be gone from the configuration.
  auto options = frame::parse_options({"--api-base", "http://127.0.0.1:9/v1//", "--build-key",
                                       (dir / "build.pub").c_str(), "--updater-key",
                                       (dir / "updater.pub").c_str()});
  ASSERT_TRUE(options.ok()) << options.error().chain();
  auto config = frame::apply_options(app::Config::compiled_in(), *options);
  ASSERT_TRUE(config.ok()) << config.error().chain();
  EXPECT_EQ(config->api_base, "http://127.0.0.1:9/v1");
  EXPECT_EQ(config->build_public_key, "RWQbuildkey");
  EXPECT_EQ(config->updater_public_key, "RWQupdaterkey");

  EXPECT_EQ(frame::parse_options({"--api-base"}).error().chain(), "--api-base needs a value");
  EXPECT_EQ(frame::parse_options({"--play"}).error().chain(), "unknown option --play");
  // Parsing accepts the option, as it does not open the file; the missing key file shows only when
  // the options are applied.
  auto missing = frame::apply_options(app::Config::compiled_in(),
                                      *frame::parse_options({"--build-key", "/nonexistent/k"}));
  EXPECT_FALSE(missing.ok());
}

}  // namespace
