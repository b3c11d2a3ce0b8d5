/*
 * Tests the download of blobs into the staging folder: reuse, resuming, retries, worker count,
 * free space, progress and rate limit. Each test builds a list of file entries, hands it to
 * download_all with a folder, HTTP or scripted source, and then checks the result, the requests
 * made and the files left in staging. Pauses, free space and progress are callbacks in Options, so
 * the tests replace waiting and disk figures with recorded or chosen values. Sources are called
 * from several workers at once, which is why their counters are locked or atomic.
 */
#include "client/release/src/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/base/crypto.h"
#include "client/release/src/fsutil.h"
#include "tests/release/build_folder.h"
#include "tests/release/recording_source.h"
#include "tests/support/build_tree.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Result;
using release::manifest::FileEntry;
using release::source::Source;
using release::source::Throttle;
using release::update::download_all;
using release::update::Options;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The path is written out here, so the tests also fix where staging lies within the game folder.
fs::path staging_of(const fs::path& root) {
  return root / "brenvo/update/staging";
}

// Answers each fetch from a script of attempts per blob; `get` is not used by the download.
class ScriptedSource : public Source {
 public:
  // Called for attempt `k` (from 0) of the blob at `relative`; writes what it likes.
  using Attempt =
      std::function<Result<std::uint64_t>(int k, const fs::path& destination, Throttle& hook)>;

  explicit ScriptedSource(Attempt attempt) : attempt_(std::move(attempt)) {}

  Result<std::string> get(std::string_view) override { return base::Error("not used"); }
  Result<std::uint64_t> fetch(std::string_view relative, const fs::path& destination, std::uint64_t,
                              Throttle& hook) override {
    int k;
    {
      std::lock_guard lock(mutex_);
      // The first use of a key creates a 0, so attempts count from 0 for each blob.
      k = attempts_[std::string(relative)]++;
    }
    // The lock is released before the script runs. One attempt may wait for another, as the
    // two-worker test below does, and holding the lock here would block the second worker for
    // good.
    return attempt_(k, destination, hook);
  }

  int attempts(const std::string& relative) {
    // The key is the blob's address as the download asks for it, not the path of the game file; an
    // unknown key answers 0.
    std::lock_guard lock(mutex_);
    return attempts_[relative];
  }
  int total_attempts() {
    std::lock_guard lock(mutex_);
    int sum = 0;
    for (const auto& [path, n] : attempts_) sum += n;
    return sum;
  }

 private:
  Attempt attempt_;
  std::mutex mutex_;
  std::map<std::string, int> attempts_;
};

std::string blob_address(const std::string& content) {
  return test::BuildTree::blob_path(base::sha256_hex(content));
}

// A file entry of a blob that is never fetched: the download stops before it.
FileEntry unfetched(const std::string& path, std::uint64_t size) {
  return FileEntry{path, size, base::sha256_hex(path), false};
}

// Pauses return at once and the disk looks unlimited. Threads, retries and the rate limit keep
// their defaults unless a test sets them.
Options quick_options() {
  Options options;
  options.pause = [](std::chrono::milliseconds) {};
  options.free_space = [](const fs::path&) -> Result<std::uint64_t> { return ~0ull; };
  return options;
}

TEST(DownloadAll, FetchesEachMissingBlobOnceResumesPartialsAndReusesVerifiedOnes) {
  test::TempDir dir;
  test::SigningKey key;
  test::BuildTree tree(dir / "server", key);
  const fs::path root = dir / "game";
  const std::string resumed(300'000, 'r');
  const std::vector<test::BuildFile> files = {
      {"maps/resumed.bsp", resumed},
      {"maps/staged.bsp", "already staged"},
      {"maps/damaged.bsp", "staged with other content"},
      {"a/dup1.txt", "shared"},
      {"b/dup2.txt", "shared"},
      {"empty.txt", ""},
  };
  for (const auto& f : files) tree.add_blob(f.content);
  const fs::path staging = staging_of(root);
  test::write_file(staging / base::sha256_hex("already staged"), "already staged");
  // The name promises other content than the file has, so the file must be hashed again and
  // replaced, not trusted for its name.
  test::write_file(staging / base::sha256_hex("staged with other content"), "garbage");
  // The first 100,000 of 300,000 bytes are present, so only 200,000 remain to be fetched.
  test::write_file(staging / (base::sha256_hex(resumed) + ".part"), resumed.substr(0, 100'000));

  release::source::FolderSource folder(tree.root());
  test::RecordingSource source(folder);
  Options options = quick_options();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    reports.emplace_back(done, total);
  };
  auto downloaded = download_all(root, source, test::entries_of(files), options);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();

  // The rest of the resumed blob, the 25 bytes of the damaged one and the 6 bytes of "shared",
  // counted once though two files use it. The staged blob and the empty one add nothing.
  const std::uint64_t expected = 200'000 + 25 + 6;
  EXPECT_EQ(*downloaded, expected);
  auto fetched = source.fetched();
  // Workers finish in no fixed order, so both lists are sorted before they are compared.
  std::sort(fetched.begin(), fetched.end());
  std::vector<std::pair<std::string, std::uint64_t>> wanted = {
      {blob_address(resumed), 100'000},
      {blob_address("staged with other content"), 0},
      {blob_address("shared"), 0},
      {blob_address(""), 0},
  };
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(fetched, wanted);
  ASSERT_FALSE(reports.empty());
  // The total is known before the first byte arrives and leaves out what was already staged.
  EXPECT_EQ(reports.front(), std::make_pair(std::uint64_t{0}, expected));
  EXPECT_EQ(reports.back(), std::make_pair(expected, expected));

  std::map<std::string, std::string> staged;
  for (const auto& f : files) staged[base::sha256_hex(f.content)] = f.content;
  // The exact match also shows that no ".part" file is left behind.
  EXPECT_EQ(test::files_under(staging), staged);
  EXPECT_FALSE(fs::exists(root / "maps")) << "the game folder is not touched";
}

TEST(DownloadAll, RunsTheAskedNumberOfWorkersBetweenOneAndSixteen) {
  test::TempDir dir;
  test::SigningKey key;
  test::BuildTree tree(dir / "server", key);
  std::vector<test::BuildFile> files;
  // There are more blobs than the limit of 16 workers, so a lack of jobs cannot hide a wrong
  // worker count.
  for (int i = 0; i < 24; ++i) files.push_back({fmt::format("f{}.bin", i), fmt::format("c{}", i)});
  for (const auto& f : files) tree.add_blob(f.content);

  struct Case {
    std::size_t threads;
    std::size_t workers;
  };
  // Requests outside the range are moved to its nearest end: 0 runs one worker and 40 runs 16.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{16, 16}, Case{40, 16}}) {
    SCOPED_TRACE(fmt::format("threads {}", c.threads));
    // Each case needs an empty game folder: blobs staged by the case before would be reused and
    // nothing would be fetched.
    test::TempDir game;
    release::source::FolderSource folder(tree.root());
    test::RecordingSource source(folder, /*gather=*/c.workers);
    Options options = quick_options();
    options.threads = c.threads;
    auto downloaded = download_all(game.path(), source, test::entries_of(files), options);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
    EXPECT_EQ(source.most_in_flight(), c.workers);
    EXPECT_EQ(source.fetched().size(), files.size());
  }
}

// One blob "a.bin" of the content "abcdef", fetched through attempts that each case scripts.
TEST(DownloadAll, RetriesWithGrowingPausesAndChecksLengthAndHash) {
  const std::string content = "abcdef";
  // Appending acts like a resumed transfer, truncating like a fresh one. The answer is the number
  // of bytes written by this attempt, not the length of the file.
  const auto write = [](const fs::path& destination, std::string_view bytes, bool append) {
    const int fd = ::open(destination.c_str(),
                          O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(release::fsutil::write_all(fd, bytes).ok());
    ::close(fd);
    return Result<std::uint64_t>(bytes.size());
  };
  // The chain joins both texts with ": ", which is how they appear in the expected messages.
  const base::Error cut_off("http://server/files/x: обрыв", base::Error("connection reset"));
  struct Case {
    const char* name;
    std::uint32_t retries;
    ScriptedSource::Attempt attempt;
    int attempts;
    // One entry per gap between attempts, so one fewer than the attempts. The pause after attempt
    // n is 300 ms times n, at most 3 s: the tenth is 3000, and the two after it stay there.
    std::vector<int> pauses_ms;
    const char* error;  // null: the blob is staged
  };
  const std::vector<Case> cases = {
      {"one attempt when retries is 0",
       0,
       [&](int, const fs::path&, Throttle&) -> Result<std::uint64_t> { return cut_off; },
       1,
       {},
       "не скачался a.bin: http://server/files/x: обрыв: connection reset"},
      {"five attempts with pauses of 300 ms more each time",
       5,
       [&](int, const fs::path&, Throttle&) -> Result<std::uint64_t> { return cut_off; },
       5,
       {300, 600, 900, 1200},
       "не скачался a.bin: http://server/files/x: обрыв: connection reset"},
      {"pauses stop growing at 3 s",
       13,
       [&](int, const fs::path&, Throttle&) -> Result<std::uint64_t> { return cut_off; },
       13,
       {300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000, 3000, 3000},
       ""},
      {"a short blob is resumed by the next attempt",
       5,
       [&](int k, const fs::path& d, Throttle&) {
         // The second attempt must find the 3 bytes of the first: a short file is kept and
         // continued, not thrown away.
         EXPECT_EQ(fs::exists(d) ? fs::file_size(d) : 0u, k == 0 ? 0u : 3u);
         return write(d, k == 0 ? content.substr(0, 3) : content.substr(3), true);
       },
       2,
       {300},
       nullptr},
      {"a blob that stays short",
       3,
       [&](int k, const fs::path& d, Throttle&) {
         // Later attempts add nothing, so the length stays at 3 of 6 and the last error reports
         // that.
         return write(d, k == 0 ? content.substr(0, 3) : "", true);
       },
       3,
       {300, 600},
       "не скачался a.bin: пришло 3 из 6 байт"},
      {"a blob too long starts again from nothing",
       3,
       [&](int k, const fs::path& d, Throttle&) {
         // The first attempt leaves 8 bytes for a blob of 6. No continuation can mend that, so the
         // file must be gone before the second attempt.
         EXPECT_FALSE(fs::exists(d));
         return write(d, k == 0 ? content + "gh" : content, false);
       },
       2,
       {300},
       nullptr},
      {"a blob with the wrong hash every time",
       2,
       [&](int, const fs::path& d, Throttle&) {
         EXPECT_FALSE(fs::exists(d));
         // Six bytes is the right length, so only the hash can reject them. The file is then
         // removed, as resuming it would keep the wrong bytes.
         return write(d, "zzzzzz", false);
       },
       2,
       {300},
       "не скачался a.bin: хеш не совпал с манифестом, файл скачан заново"},
      {"a full disk is not tried again",
       5,
       [&](int, const fs::path&, Throttle&) -> Result<std::uint64_t> {
         // The disk error lies below the transfer error, so it must be searched for in the chain.
         // Trying again would not free space, hence one attempt although five are allowed.
         return base::Error("http://server/files/x: обрыв", base::system_error(ENOSPC));
       },
       1,
       {},
       "не скачался a.bin: Недостаточно места на диске: http://server/files/x: обрыв: No space "
       "left on device (os error 28)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ScriptedSource source(c.attempt);
    Options options = quick_options();
    options.retries = c.retries;
    std::vector<int> pauses;
    // The lengths are recorded and nothing sleeps, so even the case with 13 attempts runs at once.
    options.pause = [&](std::chrono::milliseconds d) { pauses.push_back(int(d.count())); };
    const FileEntry entry{"a.bin", content.size(), base::sha256_hex(content), false};
    auto downloaded = download_all(dir.path(), source, {entry}, options);

    EXPECT_EQ(source.total_attempts(), c.attempts);
    EXPECT_EQ(pauses, c.pauses_ms);
    if (c.error == nullptr) {
      ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
      EXPECT_EQ(test::read_file(staging_of(dir.path()) / entry.sha256), content);
    } else {
      ASSERT_FALSE(downloaded.ok());
      // An empty expected error means that the download must fail but its text is not compared.
      if (*c.error != '\0') {
        EXPECT_EQ(downloaded.error().chain(), c.error);
      }
      // The final name stands for a verified blob, so a failed download must not leave a file
      // under it.
      EXPECT_FALSE(fs::exists(staging_of(dir.path()) / entry.sha256));
    }
  }
}

TEST(DownloadAll, AFailedBlobStopsNewJobsAndItsErrorIsTheAnswer) {
  // One worker takes the jobs from the end of the list: "c.bin" first.
  {
    test::TempDir dir;
    ScriptedSource source([](int, const fs::path&, Throttle&) -> Result<std::uint64_t> {
      return base::Error("refused");
    });
    Options options = quick_options();
    options.threads = 1;
    options.retries = 2;
    auto downloaded = download_all(
        dir.path(), source, {unfetched("a.bin", 1), unfetched("b.bin", 1), unfetched("c.bin", 1)},
        options);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error().chain(), "не скачался c.bin: refused");
    // Both attempts belong to c.bin. After it has failed for good, the worker must not take b.bin
    // or a.bin.
    EXPECT_EQ(source.total_attempts(), 2);
    EXPECT_EQ(source.attempts(test::BuildTree::blob_path(base::sha256_hex("c.bin"))), 2);
  }
  // With two workers, the blob that failed first names the error, though the other fails too.
  {
    test::TempDir dir;
    const std::string first = test::BuildTree::blob_path(base::sha256_hex("first.bin"));
    std::mutex mutex;
    std::condition_variable failed;
    bool first_failed = false;
    ScriptedSource source([&](int, const fs::path& d, Throttle&) -> Result<std::uint64_t> {
      std::unique_lock lock(mutex);
      // The destination's name begins with the hash of the blob, and that tells the two jobs
      // apart.
      if (d.filename().string().starts_with(base::sha256_hex("first.bin"))) {
        first_failed = true;
        failed.notify_all();
        return base::Error("first");
      }
      // The flag is tested along with the wait, so it makes no difference which worker arrives
      // first: if the failure has already happened, the wait ends at once.
      failed.wait(lock, [&] { return first_failed; });
      lock.unlock();
      // Time for the first worker to put its error down.
      std::this_thread::sleep_for(200ms);
      return base::Error("later");
    });
    Options options = quick_options();
    // Two workers are required. A single one would take later.bin from the end of the list and
    // wait forever for a failure that never comes.
    options.threads = 2;
    options.retries = 1;
    auto downloaded = download_all(dir.path(), source,
                                   {unfetched("first.bin", 1), unfetched("later.bin", 1)}, options);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error().chain(), "не скачался first.bin: first");
  }
}

TEST(DownloadAll, RefusesTooLittleSpaceBeforeFetchingAnything) {
  struct Target {
    std::string path;
    std::uint64_t size;     // in the manifest
    std::uint64_t on_disk;  // length of the present file; 0: none
    std::uint64_t partial;  // length of a partial download; 0: none
  };
  struct Case {
    const char* name;
    std::vector<Target> targets;
    std::uint64_t needed;
    std::int64_t short_by;  // free = needed - short_by
    const char* error;      // null: the check passes
  };
  // The need is the bytes still to download plus the highest extra space while files are put in
  // place, where each file needs a full temporary copy. A new file of 10 MiB thus needs 10 in
  // staging and 10 for its copy. The message rounds the shortage up to whole MiB: 1 byte gives 1,
  // and 1 MiB and 1 byte gives 2.
  const std::vector<Case> cases = {
      {"1 byte short",
       {{"a", 10 * kMiB, 0, 0}},
       20 * kMiB,
       1,
       "Недостаточно места на диске. Освободите ещё 1 МБ."},
      {"1 MiB short",
       {{"a", 10 * kMiB, 0, 0}},
       20 * kMiB,
       std::int64_t(kMiB),
       "Недостаточно места на диске. Освободите ещё 1 МБ."},
      {"1 MiB and 1 byte short",
       {{"a", 10 * kMiB, 0, 0}},
       20 * kMiB,
       std::int64_t(kMiB) + 1,
       "Недостаточно места на диске. Освободите ещё 2 МБ."},
      {"exactly enough", {{"a", 10 * kMiB, 0, 0}}, 20 * kMiB, 0, nullptr},
      // A file that grows from 60 to 100 MB needs its whole temporary copy, not the 40 MB.
      {"a growing file",
       {{"big.wad", 100'000'000, 60'000'000, 0}},
       200'000'000,
       1,
       "Недостаточно места на диске. Освободите ещё 1 МБ."},
      {"a growing file, enough",
       {{"big.wad", 100'000'000, 60'000'000, 0}},
       200'000'000,
       0,
       nullptr},
      {"a partial download counts only what is missing",
       {{"big.wad", 100'000'000, 0, 30'000'000}},
       170'000'000,
       1,
       "Недостаточно места на диске. Освободите ещё 1 МБ."},
      // Sizes up to 2^64 - 1 are valid; their sum must not wrap to a small figure.
      {"sizes that would wrap",
       {{"a", std::uint64_t{1} << 63, 0, 0}, {"b", std::uint64_t{1} << 63, 0, 0}},
       ~0ull,
       1,
       "Недостаточно места на диске. Освободите ещё 1 МБ."},
      // The second file's copy comes on top of the first file's growth.
      {"earlier files have grown the folder",
       {{"a", 50 * kMiB, 0, 0}, {"b", 30 * kMiB, 0, 0}, {"c", 10 * kMiB, 40 * kMiB, 0}},
       180 * kMiB,
       std::int64_t(3 * kMiB),
       "Недостаточно места на диске. Освободите ещё 3 МБ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::vector<FileEntry> writes;
    for (const Target& t : c.targets) {
      writes.push_back(unfetched(t.path, t.size));
      // Sparse files: only their length matters.
      if (t.on_disk > 0) {
        test::write_file(dir / t.path, "");
        fs::resize_file(dir / t.path, t.on_disk);
      }
      if (t.partial > 0) {
        // The partial file is found by the hash of the blob, so its name must come from the entry
        // just added.
        const fs::path partial = staging_of(dir.path()) / (writes.back().sha256 + ".part");
        test::write_file(partial, "");
        fs::resize_file(partial, t.partial);
      }
    }
    // The fetch fails on purpose: it shows that the space check was passed without needing real
    // blobs of these sizes. That is why every case ends in an error.
    ScriptedSource source([](int, const fs::path&, Throttle&) -> Result<std::uint64_t> {
      return base::Error("fetched");
    });
    Options options = quick_options();
    options.retries = 1;
    std::vector<fs::path> asked;
    options.free_space = [&](const fs::path& folder) -> Result<std::uint64_t> {
      asked.push_back(folder);
      return c.needed - std::uint64_t(c.short_by);
    };
    std::vector<std::uint64_t> totals;
    options.progress = [&](std::uint64_t, std::uint64_t total) { totals.push_back(total); };
    auto downloaded = download_all(dir.path(), source, writes, options);

    ASSERT_FALSE(downloaded.ok());
    // The space is asked for once, on the staging folder, for the whole list and not for each
    // file.
    EXPECT_EQ(asked, std::vector<fs::path>{staging_of(dir.path())});
    if (c.error != nullptr) {
      EXPECT_EQ(downloaded.error().chain(), c.error);
      EXPECT_EQ(source.total_attempts(), 0);
      EXPECT_TRUE(totals.empty()) << "no progress before the check";
    } else {
      // Several workers may be running, so which file's failure is reported is left open and only
      // the end of the text is compared.
      EXPECT_TRUE(downloaded.error().chain().ends_with(": fetched"));
      EXPECT_GT(source.total_attempts(), 0);
    }
  }
}

TEST(DownloadAll, ABlobServedEndlesslyNeverOutgrowsItsSize) {
  test::TempDir dir;
  test::HttpServer server;
  constexpr std::size_t kServed = 64 * 1024 * 1024;
  const std::string piece(64 * 1024, 'z');
  // Both counters are written by the server's threads while the test runs, so they are atomic.
  std::atomic<int> requests{0};
  std::atomic<std::size_t> most_sent{0};
  server.route("GET", "/files/.*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    // A chunked answer announces no length, so the client cannot refuse it from the headers and
    // must count the bytes as they arrive.
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](std::size_t offset, httplib::DataSink& sink) {
                                       // The offset is what has been sent so far, so its maximum
                                       // shows how far the server got before the client hung up.
                                       most_sent = std::max(most_sent.load(), offset);
                                       if (offset >= kServed) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(piece.data(), piece.size());
                                     });
  });
  release::source::HttpSource source(server.url(), {});
  const FileEntry tiny = test::entry_of({"cstrike/tiny.txt", "tiny!"});
  const fs::path partial = staging_of(dir.path()) / (tiny.sha256 + ".part");
  std::uint64_t largest_partial = 0;
  auto look = [&] {
    std::error_code ec;
    // On an error file_size answers the largest possible value, so the check against 5 bytes also
    // requires the partial file to exist at each look.
    largest_partial = std::max<std::uint64_t>(largest_partial, fs::file_size(partial, ec));
  };
  Options options = quick_options();
  // The pause falls between two attempts, which is the moment to see what the previous attempt
  // left behind.
  options.pause = [&](std::chrono::milliseconds) { look(); };

  auto downloaded = download_all(dir.path(), source, {tiny}, options);
  look();
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error().chain(),
            fmt::format("не скачался cstrike/tiny.txt: {}/{}: больше ожидаемых 5 байт",
                        server.url(), test::BuildTree::blob_path(tiny.sha256)));
  // Retries are not set here, so this is the default of five attempts.
  EXPECT_EQ(requests, 5);
  EXPECT_LE(largest_partial, 5u);
  // The server may get ahead of the client by what the connection buffers, so the limit is a loose
  // 16 MiB of the 64 instead of 5 bytes.
  EXPECT_LT(most_sent, kServed / 4) << "a transfer went on";
}

TEST(DownloadAll, WithoutAFigureForTheFreeSpaceDownloadsAnyway) {
  test::TempDir dir;
  test::SigningKey key;
  test::BuildTree tree(dir / "server", key);
  tree.add_blob("content");
  release::source::FolderSource source(tree.root());
  Options options = quick_options();
  options.free_space = [](const fs::path&) -> Result<std::uint64_t> {
    // An error means that the free space is unknown, which is not the same as none: the download
    // must go on and leave a full disk to show itself while writing.
    return base::system_error(ENOSYS);
  };
  auto downloaded =
      download_all(dir / "game", source, {test::entry_of({"a.txt", "content"})}, options);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  EXPECT_EQ(*downloaded, 7u);
}

TEST(DownloadAll, AnEmptyListChecksNoSpaceAndReportsNothingToDo) {
  test::TempDir dir;
  ScriptedSource source([](int, const fs::path&, Throttle&) -> Result<std::uint64_t> {
    return base::Error("fetched");
  });
  Options options = quick_options();
  bool asked = false;
  options.free_space = [&](const fs::path&) -> Result<std::uint64_t> {
    asked = true;
    // A figure of 0 would be the strictest answer, but with an empty list the question must not be
    // asked at all.
    return 0;
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    reports.emplace_back(done, total);
  };
  auto downloaded = download_all(dir.path(), source, {}, options);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  EXPECT_EQ(*downloaded, 0u);
  EXPECT_FALSE(asked);
  // One report of 0 of 0 still arrives, so a caller that waits for progress sees the end.
  EXPECT_EQ(reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
}

TEST(DownloadAll, ReportsProgressOneAtATimeUpToTheTotal) {
  test::TempDir dir;
  test::SigningKey key;
  test::BuildTree tree(dir / "server", key);
  std::vector<test::BuildFile> files;
  for (int i = 0; i < 12; ++i) {
    // The lengths differ by a byte from file to file, so a mixed-up count would not cancel out in
    // the total.
    files.push_back({fmt::format("f{}.bin", i), std::string(150'000 + i, char('a' + i))});
    tree.add_blob(files.back().content);
  }
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.content.size();
  // A partial file longer than its blob is dropped and fetched again: more bytes arrive than the
  // total, and the count must still stop at the total.
  test::write_file(staging_of(dir / "game") / (base::sha256_hex(files[0].content) + ".part"),
                   std::string(200'000, 'x'));
  // A partial at least as long as its blob counts as nothing missing when the total is made.
  // Eleven files remain: 11 times 150,000 plus 1 + 2 + ... + 11 = 1,650,066 bytes.
  total -= files[0].content.size();

  release::source::FolderSource source(tree.root());
  Options options = quick_options();
  options.threads = 4;
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  options.progress = [&](std::uint64_t done, std::uint64_t all) {
    // A second call that enters before the first has left sees a count above 1. The vector below
    // has no lock of its own and depends on the calls coming one at a time.
    if (++inside > 1) overlapped = true;
    reports.emplace_back(done, all);
    // Giving up the processor inside the callback makes an overlap more likely to show if calls
    // are not serialised.
    std::this_thread::yield();
    --inside;
  };
  auto downloaded = download_all(dir / "game", source, test::entries_of(files), options);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();

  EXPECT_FALSE(overlapped);
  // More reports than files means that progress is also reported within a blob, not just at its
  // end.
  ASSERT_GT(reports.size(), files.size());
  EXPECT_EQ(reports.front(), std::make_pair(std::uint64_t{0}, total));
  EXPECT_EQ(reports.back(), std::make_pair(total, total));
  for (std::size_t i = 1; i < reports.size(); ++i) {
    // Although four workers add to the count, it must not go backwards, not even when the overlong
    // partial is fetched again.
    EXPECT_LE(reports[i - 1].first, reports[i].first);
    EXPECT_EQ(reports[i].second, total);
  }
}

TEST(DownloadAll, HoldsTheRateLimitForAllWorkersTogether) {
  test::TempDir dir;
  test::SigningKey key;
  test::BuildTree tree(dir / "server", key);
  std::vector<test::BuildFile> files;
  for (int i = 0; i < 20; ++i) {
    files.push_back({fmt::format("f{}.bin", i), std::string(256 * 1024, char('a' + i))});
    tree.add_blob(files.back().content);
  }
  // 2.5 MiB per second against 20 files of 256 KiB, 5 MiB in all. If each of the four workers had
  // this rate for itself, the total would reach about 10 MiB per second and break the upper bound.
  constexpr std::uint64_t kRate = 2 * kMiB + kMiB / 2;
  release::source::FolderSource source(tree.root());
  Options options = quick_options();
  options.threads = 4;
  options.rate_limit = kRate;

  const auto begin = std::chrono::steady_clock::now();
  auto downloaded = download_all(dir / "game", source, test::entries_of(files), options);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  ASSERT_EQ(*downloaded, 5 * kMiB);
  // The bucket starts empty, so 5 MiB take 2 s at the rate.
  const double rate = double(*downloaded) / took.count();
  // Ten percent either way allows roughly 1.8 to 2.2 s. The lower bound catches a limiter that
  // holds the workers back too much.
  EXPECT_GT(rate, 0.9 * kRate) << took.count() << " s";
  EXPECT_LT(rate, 1.1 * kRate) << took.count() << " s";
}

TEST(IsDiskFull, LooksThroughTheWholeChainForAFullDiskOrQuota) {
  using base::Error;
  struct Case {
    const char* name;
    Error error;
    bool full;
  };
  // The system error code decides, wherever it stands in the chain. The last case has the same
  // words but no code, so matching on text would wrongly call it a full disk.
  const std::vector<Case> cases = {
      {"no space", base::system_error(ENOSPC), true},
      {"quota", base::system_error(EDQUOT), true},
      {"deep in the chain", Error("не скачался a", Error("url: обрыв", base::system_error(ENOSPC))),
       true},
      {"another system error", Error("url: обрыв", base::system_error(EIO)), false},
      {"the words alone", Error("No space left on device"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(release::update::is_disk_full(c.error), c.full);
  }
}

}  // namespace
