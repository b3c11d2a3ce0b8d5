// The build commands end to end: brenvo-headless against the stand-in's build file server.

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/base/json.h"
#include "tests/support/build_tree.h"
#include "tests/support/demo_build.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"
#include "tests/support/signing.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test::BuildFile;
using Strings = std::vector<std::string>;

// Every file under the folder, as sorted relative paths.
Strings files_under(const fs::path& folder) {
  Strings out;
  // A recursive iterator throws on a missing folder, so a build that was never installed gives an
  // empty list instead.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // Folders are left out, so an empty one left behind by an uninstall would not show in the
    // result.
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), folder).string());
  }
  // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs the real brenvo-headless as a child process and talks to it in lines of JSON: a call
// carries an id, its answer repeats that id, and events may come in between. The server and the
// signing key live in the test, while the program is given only the server's address and the
// public key file.
class HeadlessBuild : public testing::Test {
 protected:
  HeadlessBuild() {
    service_.serve_build(tree_.root());
    test::write_file(key_file_, key_.public_key_file());
  }

  std::unique_ptr<test::LineProcess> start_frame(const fs::path& key_file,
                                                 std::vector<std::string> more_args = {}) {
    // The process is returned and not stored, so a test can choose the key or add arguments. Both
    // XDG folders point into the temporary folder, which keeps the user's own settings and data
    // out of the test and makes folder() the default build folder.
    std::vector<std::string> args{"--api-base", service_.api_base(), "--build-key",
                                  key_file.string()};
    args.insert(args.end(), more_args.begin(), more_args.end());
    return std::make_unique<test::LineProcess>(
        BRENVO_HEADLESS_PATH, args,
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                           {"XDG_DATA_HOME", (dir_ / "data").string()}});
  }
  void start_frame() { frame_ = start_frame(key_file_); }

  fs::path folder() const { return dir_ / "data" / "BRENVO" / "CS 1.6"; }

  // Sends a call.
  void send(int id, std::string_view cmd, std::string_view args = "{}") {
    // The doubled braces are literal ones for fmt. The arguments are pasted in as they are, so the
    // caller must pass valid JSON.
    frame_->send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args));
  }
  // Reads lines up to the answer of call `id`; the "build" events before it go to `events`.
  Value answer(int id, std::vector<Value>* events = nullptr) {
    // Answers must be asked for in the order they arrive: an answer with another id fails the test
    // but is still returned, not kept for later. Events are matched to no call; they go to
    // whichever call is being waited for.
    while (auto line = frame_->read_line()) {
      auto parsed = base::json::parse(*line);
      if (!parsed.ok()) {
        ADD_FAILURE() << "not JSON: " << *line;
        return {};
      }
      if (parsed->contains("event")) {
        EXPECT_EQ((*parsed)["event"], "build") << *line;
        if (events != nullptr) events->push_back((*parsed)["payload"]);
        continue;
      }
      EXPECT_EQ((*parsed)["id"], id) << *line;
      return *parsed;
    }
    // Reached when no further line can be read; the program's error output is added because it is
    // likely to hold the reason.
    ADD_FAILURE() << "no answer to call " << id << "\n" << frame_->error_output();
    return {};
  }
  Value call(int id, std::string_view cmd, std::string_view args = "{}",
             std::vector<Value>* events = nullptr) {
    send(id, cmd, args);
    return answer(id, events);
  }

  void TearDown() override {
    // There is no process when a test was skipped before starting one. Otherwise closing the input
    // must be enough to make the program end by itself with code 0.
    if (!frame_) return;
    frame_->close_input();
    EXPECT_EQ(frame_->wait(), 0) << frame_->error_output();
  }

  test::TempDir dir_;
  test::StandinService service_;
  test::SigningKey key_;
  // The order of the members matters: the tree needs the folder and the key built before it, and
  // the process, declared last, is destroyed first, while its server and files still exist.
  test::BuildTree tree_{dir_ / "server", key_};
  fs::path key_file_ = dir_ / "build.pub";
  std::unique_ptr<test::LineProcess> frame_;
};

TEST_F(HeadlessBuild, InstallsTheDemoBuildWithThrottledProgress) {
  const auto tool = test::minisign_tool();
  if (!tool) GTEST_SKIP() << "minisign is not installed";
  // The demo's keys, as the build makes them for the stand-in.
  const fs::path keys = dir_ / "keys";
  fs::create_directories(keys);
  // -G makes a key pair and -W leaves the secret key without a password, so nothing waits for
  // input.
  const auto made = test::run_process(*tool, {"-G", "-W", "-p", (keys / "build.pub").string(), "-s",
                                              (keys / "build.key").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The fixture's tree is cleared but its path stays the same, because the server is already
  // serving that folder.
  fs::remove_all(tree_.root());
  auto manifest = test::make_demo_build(tree_.root(), keys / "build.key");
  ASSERT_TRUE(manifest.ok()) << manifest.error().chain();
  const Value listed = *base::json::parse(*manifest);
  std::uint64_t total = 0;
  // The expected download is summed from the manifest, so the test does not depend on the sizes of
  // the demo files.
  for (const Value& f : listed["files"]) total += f["size"].get<std::uint64_t>();

  // The map comes in two halves with a pause between them, so the download lasts a while.
  test::Faults slow;
  // The pause spans three report intervals of 200 ms, which is what guarantees a report between
  // the first and the last.
  slow.body_delay = 600ms;
  slow.body_delay_at = 1024 * 1024;
  service_.server().set_faults(slow);

  frame_ = start_frame(keys / "build.pub");
  Value status = call(1, "build_status");
  EXPECT_TRUE(status["ok"]["installed"].is_null()) << status;

  std::vector<Value> events;
  Value checked = call(2, "build_check", "{}", &events);
  EXPECT_EQ(checked["ok"]["available"].dump(),
            fmt::format(R"({{"version":"1.0.0","mandatory":false,"download":{}}})", total))
      << checked;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], checked["ok"]);

  events.clear();
  const auto began = std::chrono::steady_clock::now();
  Value installed = call(3, "build_run", R"({"job":"install"})", &events);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(installed.contains("ok")) << installed;
  EXPECT_EQ(installed["ok"]["installed"].dump(), R"({"version":"1.0.0","channel":"stable"})");
  EXPECT_TRUE(installed["ok"]["available"].is_null());
  EXPECT_TRUE(installed["ok"]["job"].is_null());
  EXPECT_EQ(test::read_file(folder() / "cstrike/liblist.gam"),
            "game \"Counter-Strike\"\nurl_info \"brenvo.example\"\n");

  // Start, progress, end.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front()["job"], "install");
  EXPECT_TRUE(events.front()["progress"].is_null());
  EXPECT_TRUE(events.back()["job"].is_null());
  EXPECT_EQ(events.back(), installed["ok"]);
  std::vector<Value> progress(events.begin() + 1, events.end() - 1);
  for (const Value& p : progress) EXPECT_EQ(p["job"], "install");
  EXPECT_EQ(progress.front()["progress"].dump(),
            fmt::format(R"({{"downloaded":0,"total":{}}})", total));
  EXPECT_EQ(progress.back()["progress"].dump(),
            fmt::format(R"({{"downloaded":{},"total":{}}})", total, total));
  // Once at the end; before it, at most one report every 200 ms of the job (which took less
  // than the test saw), and the pause in the map's download let at least one more through.
  const auto before_end = static_cast<long>(progress.size()) - 1;
  // These two are the report of zero bytes at the start and at least one let through by the pause.
  EXPECT_GE(before_end, 2);
  // For a job seen to take 700 ms the limit is 1 + 700 / 200 = 4: the first report, and one for
  // each full interval after it.
  EXPECT_LE(before_end,
            1 + std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 200)
      << "in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    // The full total may appear only in the last report, so it cannot be announced twice.
    EXPECT_LT(progress[i]["progress"]["downloaded"], total);
  }
}

TEST_F(HeadlessBuild, RefusesASecondJobWhileOneRunsAndTheUninstallAsAJob) {
  tree_.publish({}, {{"hl.exe", "game"}, {"cstrike/maps/de_dust2.bsp", std::string(5000, 'm')}});
  start_frame();
  service_.hold_build_files();
  send(1, "build_run", R"({"job":"install"})");
  // Once a file request is held, the install is certainly running and cannot finish, so the calls
  // below are sure to meet a busy build.
  ASSERT_TRUE(service_.wait_for_held_build_requests(1));

  std::vector<Value> events;
  EXPECT_EQ(call(2, "build_run", R"({"job":"repair"})", &events).dump(),
            R"({"id":2,"err":"со сборкой уже идёт работа"})");
  EXPECT_EQ(call(3, "build_uninstall", R"({"removeUser":true})", &events).dump(),
            R"({"id":3,"err":"со сборкой уже идёт работа"})");
  // The job name is turned down before the busy check, so this text comes back even while the
  // install runs.
  EXPECT_EQ(call(4, "build_run", R"({"job":"uninstall"})", &events).dump(),
            R"({"id":4,"err":"удаление — командой build_uninstall"})");
  Value during = call(5, "build_status", "{}", &events);
  EXPECT_EQ(during["ok"]["job"], "install");

  service_.release_build_files();
  // The answer to call 1 comes after those to calls 2 to 5, since a long job does not block the
  // other commands.
  Value done = answer(1, &events);
  EXPECT_EQ(done["ok"]["installed"]["version"], "1.0.1") << done;
  // The refused calls sent nothing: all events are the install's.
  for (const Value& e : events) {
    EXPECT_TRUE(e["job"] == "install" || e == done["ok"]) << e;
  }
}

TEST_F(HeadlessBuild, UninstallKeepsWhatThePlayerOwns) {
  // Only userconfig.cfg carries the third field, which makes it the player's file: it stays with
  // removeUser false and goes with true.
  tree_.publish({}, {{"hl.exe", "game"},
                     {"cstrike/maps/de_dust2.bsp", "map"},
                     {"cstrike/userconfig.cfg", "bind x y", true},
                     {"cstrike/models/v_ak47.mdl", "ak47"},
                     {"cstrike/gfx/env/sky_up.tga", "sky"}});
  start_frame();
  ASSERT_TRUE(call(1, "build_run", R"({"job":"install"})").contains("ok"));
  // A listed file whose content no longer matches the manifest counts as the player's own, and
  // even removeUser does not delete it.
  test::write_file(folder() / "cstrike/models/v_ak47.mdl", "my own ak47");
  test::write_file(folder() / "cstrike/match.dem", "demo");
  // The upper-case name checks that demos are recognised whatever the case of their extension.
  test::write_file(folder() / "cstrike/OLD.DEM", "demo");

  std::vector<Value> events;
  Value kept = call(2, "build_uninstall", R"({"removeUser":false})", &events);
  ASSERT_TRUE(kept.contains("ok")) << kept;
  EXPECT_TRUE(kept["ok"]["installed"].is_null());
  // An uninstall reports its start and its end, with no progress between them.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["job"], "uninstall");
  // Capital letters sort before small ones, so OLD.DEM comes ahead of match.dem.
  EXPECT_EQ(files_under(folder()),
            (Strings{"cstrike/OLD.DEM", "cstrike/match.dem", "cstrike/models/v_ak47.mdl",
                     "cstrike/userconfig.cfg"}));

  ASSERT_TRUE(call(3, "build_run", R"({"job":"install"})").contains("ok"));
  // The second install leaves the changed model as the player had it.
  EXPECT_EQ(test::read_file(folder() / "cstrike/models/v_ak47.mdl"), "my own ak47");
  Value removed = call(4, "build_uninstall", R"({"removeUser":true})");
  ASSERT_TRUE(removed.contains("ok")) << removed;
  EXPECT_EQ(files_under(folder()), (Strings{"cstrike/models/v_ak47.mdl"}));

  EXPECT_EQ(call(5, "build_uninstall", R"({"removeUser":true})").dump(),
            R"({"id":5,"err":"сборка в этой папке не установлена"})");
}

TEST_F(HeadlessBuild, ShowsTheLibrarysOwnTextsAndOtherwiseTheWholeChain) {
  start_frame();
  // No channel published at all.
  const std::string missing =
      fmt::format("{}/build/channels/stable.json: HTTP 404", service_.url());
  EXPECT_EQ(call(1, "build_check")["err"], missing);
  EXPECT_EQ(call(2, "build_run", R"({"job":"install"})")["err"], missing);
  // The failure outlives the call that met it and stays in the status.
  EXPECT_EQ(call(3, "build_status")["ok"]["error"], missing);

  test::ManifestFields fields;
  fields.min_launcher = "0.2.17";
  tree_.publish(fields, {{"hl.exe", "game"}});
  EXPECT_EQ(call(4, "build_run", R"({"job":"install"})")["err"],
            "для этой версии сборки нужен лаунчер 0.2.17 или новее");

  test::SigningKey other;
  // This writes into the folder already being served, but signs with a key the running program was
  // not given.
  test::BuildTree(tree_.root(), other).publish({}, {{"hl.exe", "game"}});
  const Value refused = call(5, "build_run", R"({"job":"install"})");
  // Only the beginning is compared, because the detail of the failed signature follows it.
  EXPECT_TRUE(refused["err"].get<std::string>().starts_with(
      "channels/stable.json: обновление не ставится: подпись не сходится: "))
      << refused;
  EXPECT_FALSE(fs::exists(folder() / "hl.exe"));
}

TEST_F(HeadlessBuild, PicksTheFolderGivenForTheDialog) {
  tree_.publish({}, {{"hl.exe", "game"}});
  start_frame();
  EXPECT_EQ(call(1, "pick_build_dir").dump(),
            R"({"id":1,"err":"no window for the folder dialog \"Папка для сборки BRENVO\": start )"
            R"(brenvo-headless with --pick-folder FOLDER"})");
  // The first process has to be gone before the second starts, as both use the same settings and
  // data folders.
  frame_->close_input();
  ASSERT_EQ(frame_->wait(), 0);

  const fs::path picked = dir_ / "games";
  // The foreign file makes the picked folder non-empty, so the build must go into the sub-folder.
  test::write_file(picked / "other/readme.txt", "not ours");
  frame_ = start_frame(key_file_, {"--pick-folder", picked.string()});
  std::vector<Value> events;
  const Value answer = call(2, "pick_build_dir", "{}", &events);
  EXPECT_EQ(answer["ok"]["dir"], (picked / "BRENVO CS 1.6").string()) << answer;
  // The 4 bytes are the content of hl.exe, the only file published.
  EXPECT_EQ(answer["ok"]["available"]["download"], 4);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], answer["ok"]);
  const Value installed = call(3, "build_run", R"({"job":"install"})");
  EXPECT_EQ(installed["ok"]["installed"]["version"], "1.0.1") << installed;
  // The later install follows the stored choice and not the default folder.
  EXPECT_EQ(test::read_file(picked / "BRENVO CS 1.6/hl.exe"), "game");
}

}  // namespace
