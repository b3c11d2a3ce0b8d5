#include "src/shell/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/base/json.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The record a first-generation file gives: defaults, with the two later fields of a player
// who already played.
Settings migrated() {
  Settings s;
  s.build_resolution_pending = false;
  s.play_choice_done = true;
  return s;
}

struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // none: no file at all
  Settings expected;
};

Settings with(auto change) {
  Settings s = migrated();
  change(s);
  return s;
}

class SettingsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsRead, GivesTheRecordOfTheRules) {
  test::TempDir dir;
  const auto path = dir / "settings.json";
  if (GetParam().file) test::write_file(path, *GetParam().file);
  EXPECT_EQ(settings::read_file(path), GetParam().expected);
  EXPECT_EQ(settings::to_file_text(settings::read_file(path)),
            settings::to_file_text(GetParam().expected));
}

const char* const kFullFile = R"({
  "telemetry": false,
  "close_to_tray": false,
  "message_alerts": true,
  "channel": "beta",
  "game": "build",
  "last_server_id": "srv-1",
  "build_dir": "/games/brenvo",
  "download_limit_mbps": 4294967295,
  "build_full_check_at": 18446744073709551615,
  "play_choice_done": false,
  "stretch_aspect": true,
  "launch_custom": "",
  "launch_freq": 144,
  "build_resolution_pending": true,
  "nick_guest_tag": "[g]",
  "nick_last_auto": "Игрок"
})";

Settings full_record() {
  Settings s;
  s.telemetry = false;
  s.close_to_tray = false;
  s.message_alerts = true;
  s.channel = settings::Channel::beta;
  s.game = settings::GameChoice::build;
  s.last_server_id = "srv-1";
  s.build_dir = "/games/brenvo";
  s.download_limit_mbps = 4294967295u;
  s.build_full_check_at = 18446744073709551615u;
  s.play_choice_done = false;
  s.stretch_aspect = true;
  s.launch_custom = "";
  s.launch_freq = 144;
  s.build_resolution_pending = true;
  s.nick_guest_tag = "[g]";
  s.nick_last_auto = "Игрок";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRead,
    testing::Values(
        ReadCase{"Missing", std::nullopt, Settings{}},
        ReadCase{"EmptyObjectIsAnEarlierPlayer", "{}", migrated()},
        ReadCase{"EveryField", kFullFile, full_record()},
        ReadCase{"WhiteSpaceAround", " \n\t{\"game\": \"steam\"}\r\n ",
                 with([](Settings& s) { s.game = settings::GameChoice::steam; })},
        ReadCase{"NullOptionalText", R"({"last_server_id":null,"nick_last_auto":null})",
                 migrated()},
        ReadCase{"ExtraKeyIgnored", R"({"theme":"dark","telemetry":false})",
                 with([](Settings& s) { s.telemetry = false; })},
        ReadCase{"RepeatedKeyCountsLast", R"({"telemetry":true,"telemetry":false})",
                 with([](Settings& s) { s.telemetry = false; })},
        ReadCase{"PresentNewFieldsKept",
                 R"({"build_resolution_pending":true,"play_choice_done":false})", Settings{}},
        // Any defined key with a bad value: the whole record falls back, migration included.
        ReadCase{"EnumerationInOtherCase", R"({"channel":"Beta","telemetry":false})", Settings{}},
        ReadCase{"UnknownGame", R"({"game":"gog"})", Settings{}},
        ReadCase{"U32Beyond", R"({"download_limit_mbps":4294967296})", Settings{}},
        ReadCase{"U32Negative", R"({"download_limit_mbps":-1})", Settings{}},
        ReadCase{"U32Fraction", R"({"download_limit_mbps":10.0})", Settings{}},
        ReadCase{"U32Exponent", R"({"launch_freq":1e2})", Settings{}},
        ReadCase{"U64Beyond", R"({"build_full_check_at":18446744073709551616})", Settings{}},
        ReadCase{"BoolAsString", R"({"telemetry":"false"})", Settings{}},
        ReadCase{"NullForPlainText", R"({"launch_custom":null})", Settings{}},
        ReadCase{"NumberForOptionalText", R"({"build_dir":5})", Settings{}},
        ReadCase{"CutOff", R"({"telemetry":false,"chan)", Settings{}},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"telemetry\":false}", Settings{}},
        ReadCase{"TrailingBytes", R"({"telemetry":false} x)", Settings{}},
        ReadCase{"InvalidUtf8", "{\"nick_guest_tag\":\"\xC3\x28\"}", Settings{}},
        ReadCase{"TopLevelArray", "[]", Settings{}},
        ReadCase{"TopLevelString", R"("settings")", Settings{}},
        ReadCase{"TopLevelNull", "null", Settings{}}, ReadCase{"Empty", "", Settings{}}),
    [](const auto& i) { return i.param.name; });

TEST(SettingsFile, HasTheExactBytes) {
  EXPECT_EQ(settings::to_file_text(full_record()), kFullFile);
  EXPECT_EQ(settings::to_file_text(Settings{}),
            "{\n"
            "  \"telemetry\": true,\n"
            "  \"close_to_tray\": true,\n"
            "  \"message_alerts\": false,\n"
            "  \"channel\": \"stable\",\n"
            "  \"game\": \"auto\",\n"
            "  \"last_server_id\": null,\n"
            "  \"build_dir\": null,\n"
            "  \"download_limit_mbps\": 0,\n"
            "  \"build_full_check_at\": 0,\n"
            "  \"play_choice_done\": false,\n"
            "  \"stretch_aspect\": false,\n"
            "  \"launch_custom\": \"-noforcemparms -noforcemaccel -nojoy\",\n"
            "  \"launch_freq\": 0,\n"
            "  \"build_resolution_pending\": true,\n"
            "  \"nick_guest_tag\": \"\",\n"
            "  \"nick_last_auto\": null\n"
            "}");
}

TEST(SettingsFile, OfAnotherKindOrTooLargeGivesTheDefaultsWithoutWaiting) {
  test::TempDir dir;
  const auto path = dir / "settings.json";
  const std::string file = R"({"stretch_aspect":true})";
  const Settings read = with([](Settings& s) { s.stretch_aspect = true; });

  // A FIFO nobody writes to: opening it to read would wait for a writer for good.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&path] { return settings::read_file(path); });
  if (reading.wait_for(10s) != std::future_status::ready) {
    // Lets the reader go, so that the test ends.
    ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the start waited on a FIFO";
  }
  EXPECT_EQ(reading.get(), Settings{});
  fs::remove(path);

  // A folder, and a device that never ends.
  fs::create_directory(path);
  EXPECT_EQ(settings::read_file(path), Settings{});
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
  EXPECT_EQ(settings::read_file(path), Settings{});
  fs::remove(path);

  // A link to a regular file is read through; a file past the limit is not read at all.
  test::write_file(dir / "kept.json", file);
  fs::create_symlink(dir / "kept.json", path);
  EXPECT_EQ(settings::read_file(path), read);
  fs::remove(path);
  test::write_file(path, file + std::string(settings::kMaxFileSize - file.size(), ' '));
  EXPECT_EQ(settings::read_file(path), read);
  test::write_file(path, file + std::string(settings::kMaxFileSize - file.size() + 1, ' '));
  EXPECT_EQ(settings::read_file(path), Settings{});
}

TEST(SettingsStore, WritesNothingUntilTheFirstUpdateThenTheWholeRecord) {
  test::TempDir dir;
  const auto path = dir / "data" / "settings.json";
  test::write_file(dir / "old.json", R"({"theme":"dark","stretch_aspect":true})");
  settings::Store store(path, settings::read_file(dir / "old.json"));
  EXPECT_TRUE(store.get().stretch_aspect);
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(store.update([](Settings& s) { s.launch_freq = 75; }).ok());
  Settings expected = with([](Settings& s) {
    s.stretch_aspect = true;
    s.launch_freq = 75;
  });
  EXPECT_EQ(store.get(), expected);
  // The folder was created; the unknown key is gone.
  EXPECT_EQ(test::read_file(path), settings::to_file_text(expected));

  ASSERT_TRUE(store.reset_resolution().ok());
  EXPECT_TRUE(store.get().build_resolution_pending);
  ASSERT_TRUE(store.clear_resolution_pending().ok());
  EXPECT_FALSE(settings::read_file(path).build_resolution_pending);
}

TEST(SettingsStore, AFileKeptBehindALinkIsWrittenThroughIt) {
  // As a dotfiles manager keeps it: the real file elsewhere, the link in the data folder.
  test::TempDir dir;
  const auto kept = dir / "dotfiles" / "settings.json";
  test::write_file(kept, R"({"launch_freq":60})");
  fs::create_directories(dir / "data");
  const auto path = dir / "data" / "settings.json";
  fs::create_symlink(kept, path);

  settings::Store store(path, settings::read_file(path));
  ASSERT_TRUE(store.update([](Settings& s) { s.launch_freq = 75; }).ok());
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(settings::read_file(kept).launch_freq, 75u);
}

TEST(SettingsStore, BuildDirBytesThatAreNotUtf8BecomeReplacementCharacters) {
  test::TempDir dir;
  settings::Store store(dir / "settings.json", Settings{});
  ASSERT_TRUE(store
                  .set_build_dir(fs::path("/games/\xFF"
                                          "cs"))
                  .ok());
  EXPECT_EQ(store.get().build_dir,
            "/games/\xEF\xBF\xBD"
            "cs");
  EXPECT_EQ(settings::read_file(dir / "settings.json").build_dir, store.get().build_dir);
}

TEST(SettingsStore, AFailedWriteLeavesTheFileAndTheRecordUnchanged) {
  test::TempDir dir;
  const auto path = dir / "settings.json";
  settings::Store store(path, Settings{});
  ASSERT_TRUE(store.update([](Settings& s) { s.launch_freq = 60; }).ok());
  const std::string before = test::read_file(path);

  // A folder where the temporary file must go makes the write fail before touching the file.
  fs::create_directory(dir / "settings.json.brenvo-tmp");
  auto failed = store.update([](Settings& s) { s.launch_freq = 120; });
  ASSERT_FALSE(failed.ok());
  // The write error's own text, without its causes.
  EXPECT_EQ(failed.error().chain(), (dir / "settings.json.brenvo-tmp").string());
  EXPECT_EQ(store.get().launch_freq, 60u);
  EXPECT_EQ(test::read_file(path), before);

  // A data folder that cannot be created: its path is the text.
  test::write_file(dir / "file", "");
  settings::Store blocked(dir / "file" / "data" / "settings.json", Settings{});
  auto no_folder = blocked.reset_resolution();
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().chain(), (dir / "file" / "data").string());
}

TEST(SettingsStore, ConcurrentUpdatesOfDifferentFieldsAllLand) {
  test::TempDir dir;
  const auto path = dir / "settings.json";
  settings::Store store(path, Settings{});
  constexpr int kRounds = 40;
  using Change = void (*)(Settings&, int);
  const std::vector<Change> changes = {
      [](Settings& s, int i) { s.download_limit_mbps = static_cast<std::uint32_t>(i); },
      [](Settings& s, int i) { s.launch_freq = static_cast<std::uint32_t>(i); },
      [](Settings& s, int i) { s.build_full_check_at = static_cast<std::uint64_t>(i) << 40; },
      [](Settings& s, int i) { s.launch_custom = "-opt " + std::to_string(i); },
      [](Settings& s, int i) { s.last_server_id = "srv-" + std::to_string(i); },
      [](Settings& s, int i) { s.nick_guest_tag = std::to_string(i); },
      [](Settings& s, int i) { s.stretch_aspect = i % 2 == 1; },
      [](Settings& s, int i) { s.telemetry = i % 2 == 0; },
  };

  std::atomic<bool> writing = true;
  std::atomic<int> reads = 0;
  std::thread reader([&] {
    while (writing) {
      if (!fs::exists(path)) continue;
      // A reader only ever sees a whole file: it parses strictly every time.
      auto text = test::read_file(path);
      auto value = base::json::parse(text);
      ASSERT_TRUE(value.ok()) << value.error().chain() << "\n" << text;
      EXPECT_EQ(value->size(), 16u);
      ++reads;
    }
  });
  std::vector<std::thread> writers;
  for (const Change change : changes) {
    writers.emplace_back([&store, change] {
      for (int i = 1; i <= kRounds; ++i) {
        ASSERT_TRUE(store.update([&](Settings& s) { change(s, i); }).ok());
      }
    });
  }
  for (auto& w : writers) w.join();
  writing = false;
  reader.join();

  Settings expected;
  for (const Change change : changes) change(expected, kRounds);
  EXPECT_EQ(store.get(), expected);
  EXPECT_EQ(test::read_file(path), settings::to_file_text(expected));
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
