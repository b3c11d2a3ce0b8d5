#include "client/release/src/source.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using release::source::FolderSource;
using release::source::Throttle;

std::string bytes_of(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return out;
}

TEST(OpenSource, ChoosesHttpOrFolder) {
  test::TempDir dir;
  auto folder = release::source::open(dir.path().string());
  ASSERT_TRUE(folder.ok()) << folder.error().chain();
  EXPECT_NE(dynamic_cast<FolderSource*>(folder->get()), nullptr);

  for (const char* where : {"http://127.0.0.1:1/build", "https://example.invalid/build/"}) {
    auto http = release::source::open(where);
    ASSERT_TRUE(http.ok());
    EXPECT_NE(dynamic_cast<release::source::HttpSource*>(http->get()), nullptr) << where;
  }

  // The scheme is matched in lower case only; anything else must be a folder.
  for (const std::string& where :
       {std::string("HTTP://127.0.0.1:1/build"), (dir / "missing").string(), std::string("")}) {
    auto refused = release::source::open(where);
    ASSERT_FALSE(refused.ok()) << where;
    EXPECT_EQ(refused.error().chain(), where + ": нет такой папки и это не адрес http(s)");
  }
  test::write_file(dir / "file", "x");
  EXPECT_FALSE(release::source::open((dir / "file").string()).ok());
}

TEST(OpenSource, TrailingSlashesLeaveTheBase) {
  test::TempDir tree;
  test::write_file(tree / "build/channels/stable.json", "{}");
  test::HttpServer server(tree.path());
  auto source = release::source::open(server.url() + "/build///");
  ASSERT_TRUE(source.ok());
  auto got = (*source)->get("channels/stable.json");
  ASSERT_TRUE(got.ok()) << got.error().chain();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/build/channels/stable.json");

  auto missing = (*source)->get("channels/beta.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().chain(), server.url() + "/build/channels/beta.json: HTTP 404");
}

class FolderSourceTest : public testing::Test {
 protected:
  test::TempDir tree;
  test::TempDir work;
  FolderSource source{tree.path()};
  Throttle hook;
};

TEST_F(FolderSourceTest, GetReadsUpToSixteenMebibytes) {
  const std::string exact(release::source::kMaxGetBytes, 'a');
  test::write_file(tree / "channels/exact.json", exact);
  test::write_file(tree / "channels/over.json", exact + "b");

  auto got = source.get("channels/exact.json");
  ASSERT_TRUE(got.ok()) << got.error().chain();
  EXPECT_EQ(got->size(), exact.size());

  const fs::path over = tree / "channels" / "over.json";
  auto refused = source.get("channels/over.json");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), over.string() + ": слишком большой");
}

TEST_F(FolderSourceTest, MissingFileIsThePathOverTheSystemError) {
  const fs::path missing = tree / "channels" / "stable.json";
  auto got = source.get("channels/stable.json");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), missing.string());
  ASSERT_NE(got.error().cause(), nullptr);
  EXPECT_NE(got.error().find(release::source::kNotFound), nullptr);

  auto fetched = source.fetch("files/ab/blob", work / "blob.part", 3, hook);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().text(), (tree / "files" / "ab" / "blob").string());
  EXPECT_FALSE(fs::exists(work / "blob.part"));
}

TEST_F(FolderSourceTest, UnreadableFileIsNotAbsent) {
  fs::create_directories(tree / "channels");
  fs::create_symlink("stable.json", tree / "channels/stable.json");  // a loop
  fs::create_directories(tree / "channels/beta.json");
  for (const char* name : {"channels/stable.json", "channels/beta.json"}) {
    SCOPED_TRACE(name);
    auto got = source.get(name);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().find(release::source::kNotFound), nullptr);
  }
}

TEST_F(FolderSourceTest, FetchTable) {
  const std::string blob = bytes_of(150'000);
  test::write_file(tree / "files/ab/blob", blob);
  struct Case {
    const char* name;
    std::optional<std::string> partial;
    std::uint64_t answer;
  };
  const Case cases[] = {
      {"no partial file", std::nullopt, blob.size()},
      {"partial file resumed", blob.substr(0, 70'000), 80'000},
      {"partial file already whole", blob, 0},
      {"partial file longer than the source", blob + "extra", blob.size()},
  };
  const fs::path partial = work / "blob.part";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(partial);
    if (c.partial) test::write_file(partial, *c.partial);
    std::uint64_t reported = 0;
    std::uint64_t largest = 0;
    Throttle counting(std::nullopt, [&](std::uint64_t n) {
      reported += n;
      largest = std::max(largest, n);
    });
    auto n = source.fetch("files/ab/blob", partial, blob.size(), counting);
    ASSERT_TRUE(n.ok()) << n.error().chain();
    EXPECT_EQ(*n, c.answer);
    EXPECT_EQ(reported, c.answer);
    EXPECT_LE(largest, 64u * 1024);
    EXPECT_TRUE(test::read_file(partial) == blob);
  }

  test::write_file(tree / "files/00/empty", "");
  auto empty = source.fetch("files/00/empty", work / "empty.part", 0, hook);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, 0u);
  EXPECT_TRUE(fs::exists(work / "empty.part"));
}

TEST_F(FolderSourceTest, AFileLongerThanTheBlobIsRefusedUnread) {
  const fs::path blob = tree / "files" / "ab" / "blob";
  test::write_file(blob, bytes_of(150'000));
  const fs::path partial = work / "blob.part";
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(), std::optional<std::string>("ab")}) {
    fs::remove(partial);
    if (before) test::write_file(partial, *before);
    std::uint64_t reported = 0;
    Throttle counting(std::nullopt, [&](std::uint64_t n) { reported += n; });
    auto n = source.fetch("files/ab/blob", partial, 5, counting);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().chain(), blob.string() + ": больше ожидаемых 5 байт");
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(fs::exists(partial), before.has_value());
    if (before) {
      EXPECT_EQ(test::read_file(partial), *before);
    }
  }
}

TEST_F(FolderSourceTest, UnwritableDestinationIsTheSystemError) {
  test::write_file(tree / "files/ab/blob", "abc");
  auto n = source.fetch("files/ab/blob", work / "no-such-folder" / "blob.part", 3, hook);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().cause(), nullptr);
  EXPECT_NE(n.error().text().find("No such file or directory"), std::string::npos);
}

TEST_F(FolderSourceTest, WriteFailureIsTheSystemError) {
  test::write_file(tree / "files/ab/blob", bytes_of(1000));
  auto n = source.fetch("files/ab/blob", "/dev/full", 1000, hook);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().chain(), base::system_error(ENOSPC).text());
}

TEST_F(FolderSourceTest, SixteenThreadsFetchAtOnce) {
  constexpr int kBlobs = 40;
  for (int i = 0; i < kBlobs; ++i)
    test::write_file(tree / "files" / std::to_string(i), bytes_of(10'000 + i));
  std::atomic<std::uint64_t> progress{0};
  Throttle shared(std::nullopt, [&](std::uint64_t n) { progress += n; });
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 16; ++w) {
    workers.emplace_back([&] {
      for (int i = next++; i < kBlobs; i = next++) {
        auto n = source.fetch("files/" + std::to_string(i), work / std::to_string(i), 10'000 + i,
                              shared);
        EXPECT_TRUE(n.ok());
      }
    });
  }
  for (auto& t : workers) t.join();
  std::uint64_t total = 0;
  for (int i = 0; i < kBlobs; ++i) {
    EXPECT_TRUE(test::read_file(work / std::to_string(i)) == bytes_of(10'000 + i));
    total += 10'000 + i;
  }
  EXPECT_EQ(progress, total);
}

// A clock that moves only when told, and a sleep that only records.
struct FakeTime {
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  std::vector<std::chrono::nanoseconds> sleeps;
  Throttle make(std::optional<std::uint64_t> rate, Throttle::Progress progress = {}) {
    return Throttle(
        rate, std::move(progress), [this] { return now; },
        [this](std::chrono::nanoseconds d) { sleeps.push_back(d); });
  }
};

TEST(Throttle, FreshBucketMakesTheFirstChunkWait) {
  FakeTime time;
  Throttle hook = time.make(1'000'000);
  hook.on_chunk(65'536);
  ASSERT_EQ(time.sleeps.size(), 1u);
  EXPECT_EQ(time.sleeps[0], 65'536'000ns);  // 65.5 ms
}

TEST(Throttle, BucketRefillsAtTheRateAndHoldsOneSecond) {
  FakeTime time;
  Throttle hook = time.make(1'000);
  hook.on_chunk(500);  // tokens -500
  time.now += 1s;      // +1000, capped at 1000 → 500
  hook.on_chunk(400);  // 100 left: no wait
  time.now += 10s;     // a long pause still leaves at most one second's worth
  hook.on_chunk(1'500);
  ASSERT_EQ(time.sleeps.size(), 2u);
  EXPECT_EQ(time.sleeps[0], 500ms);
  EXPECT_EQ(time.sleeps[1], 500ms);
}

TEST(Throttle, ClockReadingEarlierCountsAsNoTime) {
  FakeTime time;
  Throttle hook = time.make(1'000);
  time.now -= 5s;
  hook.on_chunk(100);
  ASSERT_EQ(time.sleeps.size(), 1u);
  EXPECT_EQ(time.sleeps[0], 100ms);
}

TEST(Throttle, WithoutRateOnlyReportsProgress) {
  for (std::optional<std::uint64_t> rate :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    FakeTime time;
    std::vector<std::uint64_t> seen;
    Throttle hook = time.make(rate, [&](std::uint64_t n) { seen.push_back(n); });
    hook.on_chunk(65'536);
    hook.on_chunk(10);
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{65'536, 10}));
  }
}

TEST(Throttle, WorkersShareOneBucket) {
  FakeTime time;
  std::mutex mutex;
  std::chrono::nanoseconds slept{0};
  Throttle hook(
      1'000'000, {}, [&] { return time.now; },
      [&](std::chrono::nanoseconds d) {
        std::lock_guard lock(mutex);
        slept += d;
      });
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) hook.on_chunk(10'000);
    });
  }
  for (auto& t : workers) t.join();
  // With the clock standing still the debt only grows: whichever worker pays the k-th chunk
  // waits for k chunks' worth. A chunk lost or counted twice under the lock changes the sum.
  std::int64_t total = 0;
  for (int k = 1; k <= 80; ++k) total += k * 10'000'000LL;
  EXPECT_EQ(slept.count(), total);
}

}  // namespace
