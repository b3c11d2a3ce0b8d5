// An install cut short by a server that drops connections and by the process being killed,
// during the download and during the apply: each next install completes, fetches only what the
// staging folder lacks, and leaves exactly the new build.

#include <map>
#include <random>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/base/crypto.h"
#include "client/release/src/install.h"
#include "client/release/src/state.h"
#include "tests/release/build_folder.h"
#include "tests/release/update_scenario.h"
#include "tests/support/build_tree.h"
#include "tests/support/http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace release::update;
using Files = std::map<std::string, std::string>;

constexpr int kKilled = 128 + 9;  // the exit code run_process gives a process ended by SIGKILL

// What the staging folder holds: blobs whose content matches their name, and partial files.
struct Staged {
  std::set<std::string> verified;
  std::map<std::string, std::uint64_t> partial;
};

Staged staged_in(const fs::path& root) {
  Staged out;
  const fs::path staging = root / "brenvo/update/staging";
  if (!fs::exists(staging)) return out;
  for (const auto& entry : fs::directory_iterator(staging)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".part")) {
      out.partial[name.substr(0, name.size() - 5)] = entry.file_size();
    } else if (base::sha256_hex(test::read_file(entry.path())) == name) {
      out.verified.insert(name);
    }
  }
  return out;
}

class InstallResume : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(5);
    auto content = [&](int i, std::string_view build) {
      std::string out = fmt::format("file {} of build {}\n", i, build);
      out.resize(std::uniform_int_distribution<std::size_t>(20'000, 120'000)(random),
                 char('a' + i % 26));
      return out;
    };
    // The update keeps ten files, changes twenty, drops ten and adds ten more, two of which
    // share one blob.
    for (int i = 0; i < 40; ++i)
      first_.push_back({fmt::format("cstrike/data/f{}.bin", i), content(i, "1")});
    for (int i = 0; i < 30; ++i) {
      second_.push_back(i < 10 ? first_[i] : test::BuildFile{first_[i].path, content(i, "2")});
    }
    for (int i = 40; i < 50; ++i) {
      second_.push_back({fmt::format("cstrike/added/f{}.bin", i), content(i, "2")});
    }
    second_.push_back({"cstrike/added/copy.bin", second_.back().content});
    for (std::size_t i = 10; i < second_.size(); ++i) {
      const auto sha = base::sha256_hex(second_[i].content);
      planned_.emplace(sha, second_[i].content.size());
    }

    publish(1, first_);
    test::Faults faults;
    faults.cut_chance = 0.3;
    faults.cut_seed = 17;
    faults.cut_under = "/files/";
    server_.set_faults(faults);
  }

  void publish(std::uint64_t serial, const std::vector<test::BuildFile>& files) {
    test::ManifestFields fields;
    fields.serial = serial;
    tree_.publish(fields, files);
  }

  static Options options() {
    Options out;
    out.retries = 100;  // every cut is retried, without pauses
    out.pause = [](std::chrono::milliseconds) {};
    return out;
  }

  base::Result<Report> install_here(const fs::path& root) {
    release::source::HttpSource source(server_.url(), release::http::Proxy{});
    return install(root, source, "stable", test::public_key_of(key_), options(), false);
  }

  // Runs the install in a child process that kills itself after the given number of downloaded
  // bytes or at the given file operation (0: never). Answers its exit code.
  int install_in_child(const fs::path& root, std::uint64_t kill_after_bytes,
                       std::uint64_t kill_at_operation) {
    const auto result =
        test::run_process(BRENVO_INSTALL_CHILD,
                          {root.string(), server_.url(), key_.public_key_line(),
                           std::to_string(kill_after_bytes), std::to_string(kill_at_operation)});
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == kKilled) << result.err;
    return result.exit_code;
  }

  // The bytes the staging folder still lacks.
  std::uint64_t missing(const Staged& staged) const {
    std::uint64_t out = 0;
    for (const auto& [sha, size] : planned_) {
      if (staged.verified.contains(sha)) continue;
      const auto partial = staged.partial.find(sha);
      out += size - (partial == staged.partial.end() ? 0 : partial->second);
    }
    return out;
  }

  // The blob requests since the last clear asked only for planned blobs the staging folder did
  // not hold, and first for the rest of a partial file; with `complete`, for all of them. Answers
  // how many resumed a partial file.
  int expect_fetched_only_missing(const Staged& before, bool complete) {
    std::map<std::string, std::string> first_range;  // sha256 → Range of its first request
    for (const auto& request : server_.requests()) {
      if (!request.path.starts_with("/files/")) continue;
      first_range.try_emplace(request.path.substr(request.path.rfind('/') + 1),
                              request.header("Range"));
    }
    std::set<std::string> wanted;
    for (const auto& [sha, size] : planned_) {
      if (!before.verified.contains(sha)) wanted.insert(sha);
    }
    int resumed = 0;
    for (const auto& [sha, range] : first_range) {
      SCOPED_TRACE(sha);
      if (!range.empty()) ++resumed;
      EXPECT_TRUE(wanted.contains(sha)) << "fetched a blob it did not need";
      const auto partial = before.partial.find(sha);
      EXPECT_EQ(range, partial == before.partial.end() || partial->second == 0
                           ? ""
                           : fmt::format("bytes={}-", partial->second));
    }
    if (complete) {
      std::set<std::string> got;
      for (const auto& [sha, range] : first_range) got.insert(sha);
      EXPECT_EQ(got, wanted);
    }
    return resumed;
  }

  void expect_new_build(const fs::path& root) {
    EXPECT_EQ(test::game_files(root), test::installed_files(tree_, second_));
    EXPECT_EQ(test::shared_files(root), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(root / "brenvo/update/journal.json"));
    EXPECT_FALSE(fs::exists(root / "brenvo/update/staging"));
    const auto state = read_state(root);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->serial, 2u);
  }

  test::TempDir dir_;
  test::SigningKey key_;
  test::BuildTree tree_{dir_ / "server", key_};
  test::HttpServer server_{tree_.root()};
  std::vector<test::BuildFile> first_;
  std::vector<test::BuildFile> second_;
  std::map<std::string, std::uint64_t> planned_;  // sha256 → size of the blobs the update needs
};

TEST_F(InstallResume, KilledDuringTheDownloadResumesWhereItStopped) {
  const fs::path root = dir_ / "game";
  ASSERT_TRUE(install_here(root).ok());
  const Files first_build = test::game_files(root);
  publish(2, second_);

  std::mt19937 random(23);
  int resumed = 0;
  for (int round = 0; round < 3; ++round) {
    const Staged before = staged_in(root);
    const std::uint64_t left = missing(before);
    ASSERT_GT(left, 0u);
    const std::uint64_t kill_after = std::uniform_int_distribution<std::uint64_t>(
        1, std::max<std::uint64_t>(1, left * 2 / 3))(random);
    SCOPED_TRACE(fmt::format("round {}: killed after {} of {} bytes", round, kill_after, left));
    server_.clear_requests();
    EXPECT_EQ(install_in_child(root, kill_after, 0), kKilled);

    resumed += expect_fetched_only_missing(before, /*complete=*/false);
    EXPECT_LT(missing(staged_in(root)), left) << "the killed run staged nothing";
    EXPECT_EQ(test::game_files(root), first_build) << "the download touched the game";
    EXPECT_FALSE(fs::exists(root / "brenvo/update/journal.json"));
  }

  const Staged before = staged_in(root);
  server_.clear_requests();
  EXPECT_EQ(install_in_child(root, 0, 0), 0);
  resumed += expect_fetched_only_missing(before, /*complete=*/true);
  EXPECT_GT(resumed, 0) << "no run resumed a partial file";
  expect_new_build(root);
}

TEST_F(InstallResume, KilledDuringTheApplyIsCompletedByTheNextInstall) {
  publish(2, second_);
  std::mt19937 random(29);
  for (int round = 0; round < 3; ++round) {
    const fs::path root = dir_ / fmt::format("game{}", round);
    publish(1, first_);
    ASSERT_TRUE(install_here(root).ok());
    publish(2, second_);
    // Operation 1 creates the root, 2 writes the journal; apply's own begin at 3, and every
    // write takes at least three.
    const int kill_at = std::uniform_int_distribution<int>(3, int(3 * planned_.size()))(random);
    SCOPED_TRACE(fmt::format("killed at operation {}", kill_at));
    EXPECT_EQ(install_in_child(root, 0, std::uint64_t(kill_at)), kKilled);
    ASSERT_TRUE(fs::exists(root / "brenvo/update/journal.json"));

    server_.clear_requests();
    auto report = install_here(root);
    ASSERT_TRUE(report.ok()) << report.error().chain();
    EXPECT_TRUE(report->completed_pending);
    for (const auto& request : server_.requests()) {
      EXPECT_FALSE(request.path.starts_with("/files/")) << request.path;
    }
    expect_new_build(root);
  }
}

}  // namespace
