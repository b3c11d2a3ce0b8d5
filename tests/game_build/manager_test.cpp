// The build manager's state, the status the page reads, the throttled progress and the rule
// for error texts.

#include "src/game_build/manager.h"

#include <gtest/gtest.h>

#include "client/base/base64.h"
#include "client/release/src/apply.h"
#include "src/game_build/build_source.h"
#include "src/game_build/build_status.h"
#include "src/game_build/error_text.h"
#include "src/game_build/folder.h"
#include "src/game_build/install_job.h"
#include "src/game_build/installed.h"
#include "src/game_build/progress_reporter.h"
#include "tests/game_build/build_fixture.h"

namespace {

using namespace std::chrono_literals;
using base::json::Value;
using client_build::Available;
using client_build::Job;
using client_build::Manager;
namespace fs = std::filesystem;

// In order: version, download size, mandatory flag. An optional offer with a nonzero size makes a
// kept offer easy to tell from a cleared one.
const Available kOffer{"1.0.2", 4096, false};

// One manager goes through all the stages in turn, and each stage starts from what the one before
// left, so the steps cannot be reordered. The error set before the install, for instance, is there
// only so that its clearing by begin_job can be seen.
TEST(BuildManager, OneJobAtATimeAndWhatItsEndLeaves) {
  Manager manager;
  manager.set_available(kOffer);
  manager.set_error("сеть: нет ответа");
  auto install = manager.begin_job(Job::install);
  ASSERT_TRUE(install.ok());
  EXPECT_TRUE(manager.busy());
  manager.set_progress(10, 20);

  // The slot is taken: a second job changes nothing at all.
  const Manager copy = manager;
  // The copy refuses because copies of a manager share one state. The state is then read through
  // the original, which shows that the refused repair left the install's job, progress and offer
  // alone.
  const auto refused = copy.begin_job(Job::repair);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), client_build::kBusyText);
  auto s = manager.state();
  EXPECT_EQ(s.job, Job::install);
  EXPECT_EQ(s.progress, (client_build::Progress{10, 20}));
  EXPECT_FALSE(s.error.has_value());  // cleared when the job began
  EXPECT_EQ(s.available, kOffer);     // kept

  // A failure keeps the offer and becomes the error.
  install->finish(base::Error("для этой версии сборки нужен лаунчер 9.0 или новее"));
  // The earlier s is a snapshot and does not follow the manager, so it has to be read again after
  // finish.
  s = manager.state();
  EXPECT_FALSE(s.job.has_value());
  EXPECT_FALSE(s.progress.has_value());
  EXPECT_EQ(s.error, "для этой версии сборки нужен лаунчер 9.0 или новее");
  EXPECT_EQ(s.available, kOffer);
  EXPECT_FALSE(manager.busy());

  // A successful uninstall keeps the offer; any other successful job clears it.
  auto uninstall = manager.begin_job(Job::uninstall);
  // That this job may begin shows that the failed install gave the slot back. The failure's text
  // lasts until here: it is the beginning of the next job that clears it, not its success.
  ASSERT_TRUE(uninstall.ok());
  EXPECT_FALSE(manager.state().error.has_value());
  uninstall->finish(base::ok());
  EXPECT_EQ(manager.state().available, kOffer);
  // The offer is still there when the update begins, so its absence afterwards comes from the
  // successful finish.
  auto update = manager.begin_job(Job::update);
  ASSERT_TRUE(update.ok());
  update->finish(base::ok());
  EXPECT_FALSE(manager.state().available.has_value());

  // A failed check keeps the offer; a successful one replaces it and clears the error.
  manager.set_available(kOffer);
  manager.set_error("channels/stable.json: HTTP 404");
  EXPECT_EQ(manager.state().available, kOffer);
  // A check that finds no update is reported as nullopt. It goes through the same call as a found
  // one, so it also clears the error of the failed check before it.
  manager.set_available(std::nullopt);
  EXPECT_FALSE(manager.state().available.has_value());
  EXPECT_FALSE(manager.state().error.has_value());
}

// Both ways of losing the process must end alike: a game that cannot be asked counts as not
// running, otherwise it would block further starts for good.
TEST(BuildManager, AGameThatEndedOrCannotBeAskedIsForgotten) {
  for (auto end : {test::GameControl::exited, test::GameControl::unanswerable}) {
    Manager manager;
    EXPECT_FALSE(manager.is_running());
    auto game = std::make_shared<test::GameControl>();
    manager.keep_game(std::make_unique<test::FakeGame>(game));
    EXPECT_TRUE(manager.is_running());
    // The temporary copy is destroyed at the end of this statement, and the kept process must
    // outlive it for the checks below.
    EXPECT_TRUE(Manager(manager).is_running());  // copies share the process
    game->answer = end;
    EXPECT_FALSE(manager.is_running());
    // Read after the call that saw the end, since that call itself asks the game once. The control
    // is held by the test as well, so the count stays readable when the manager drops its process.
    const int asked = game->asked;
    EXPECT_FALSE(manager.is_running());
    EXPECT_EQ(game->asked, asked) << "a forgotten process is not asked again";
  }
}

// The dump is compared as text, so key order counts. Inside "available" it differs from the
// struct: the struct has the download size before the mandatory flag, the JSON has it after. Every
// optional field is filled here; the null forms are compared in the fresh start test below.
TEST(BuildStatusJson, KeepsItsKeyOrderAndNulls) {
  client_build::BuildStatus status{.dir = "/games/cs",
                                   .installed = client_build::InstalledBuild{"1.0.1", "beta"},
                                   .available = Available{"1.0.2", 123, true},
                                   .job = Job::repair,
                                   .progress = client_build::Progress{5, 9},
                                   .error = "ошибка",
                                   .running = true};
  EXPECT_EQ(client_build::to_json(status).dump(),
            R"({"dir":"/games/cs","installed":{"version":"1.0.1","channel":"beta"},)"
            R"("available":{"version":"1.0.2","mandatory":true,"download":123},"job":"repair",)"
            R"("progress":{"downloaded":5,"total":9},"error":"ошибка","running":true})");
}

TEST(ErrorText, IsTheLibrarysOwnTextForItsInstallErrorsAndTheChainOtherwise) {
  using release::update::UpdateError;
  const base::Error own = UpdateError::launcher_too_old("0.3").context("установка");
  EXPECT_EQ(client_build::error_text(own), "для этой версии сборки нужен лаунчер 0.3 или новее");
  // The library's error now sits under two outer texts, "сборка" and "применение". Neither shows
  // in the result, so the search goes down the whole chain and does not stop at its head.
  const base::Error deeper =
      base::Error("сборка", UpdateError::game_running("cstrike/a.wad").context("применение"));
  EXPECT_EQ(client_build::error_text(deeper),
            "cstrike/a.wad занят: закройте игру, обновление применится после выхода");
  const base::Error plain("channels/stable.json", base::Error("HTTP 404"));
  EXPECT_EQ(client_build::error_text(plain), "channels/stable.json: HTTP 404");
}

TEST(RateLimit, IsTheSettingInBytesPerSecond) {
  // Zero means no limit, which is an empty optional and not a limit of zero bytes.
  EXPECT_EQ(client_build::rate_limit(0), std::nullopt);
  // One unit of the setting is 125'000 bytes per second, so 8 gives 8 * 125'000 = 1'000'000.
  EXPECT_EQ(client_build::rate_limit(8), 1'000'000u);
  // The largest 32-bit setting gives 536'870'911'875'000, far beyond 32 bits, so the product must
  // be computed in 64 bits.
  EXPECT_EQ(client_build::rate_limit(4294967295u), 4294967295ull * 125'000);
}

TEST(BuildSourceUrl, IsTheSchemeAndHostFollowedByBuild) {
  EXPECT_EQ(client_build::build_source_url("https://brenvo.example/v1"),
            "https://brenvo.example/build");
  EXPECT_EQ(client_build::build_source_url("http://127.0.0.1:8787/v1"),
            "http://127.0.0.1:8787/build");
  EXPECT_EQ(client_build::build_source_url("https://brenvo.example"),
            "https://brenvo.example/build");
  // With no scheme there is no host to cut out, so "/build" is appended to the whole text and
  // "/v1" stays. In the cases above the path is dropped, while a port is kept as part of the host.
  EXPECT_EQ(client_build::build_source_url("brenvo.example/v1"), "brenvo.example/v1/build");
}

TEST(BuildPublicKey, IsTheKeyLineOrTheKeyFileItNames) {
  test::SigningKey key;
  test::TempDir dir;
  const fs::path good = dir / "build.pub";
  test::write_file(good, key.public_key_file());
  test::write_file(dir / "short.pub", "untrusted comment: nothing else\n");

  struct Case {
    std::string text;
    std::string failure;  // empty: the key is read
  };
  // The text may hold the key itself or a path to a key file. Comment lines, blank lines and
  // surrounding whitespace, carriage returns included, are passed over in both forms. If nothing
  // is left, there is no key. Once a path is found, the failure names that file, followed by the
  // cause: it cannot be opened, or it holds no key line.
  const std::vector<Case> cases = {
      {key.public_key_file(), ""},
      {"\r\n  untrusted comment: x\r\n\t" + key.public_key_line() + "  \r\n", ""},
      {good.string(), ""},
      {"untrusted comment: x\n" + good.string() + "\n", ""},
      {"", "нет открытого ключа сборки"},
      {"untrusted comment: only\n \n", "нет открытого ключа сборки"},
      {(dir / "missing.pub").string(), "открытый ключ " + (dir / "missing.pub").string() +
                                           ": No such file or directory (os error 2)"},
      {(dir / "short.pub").string(),
       "открытый ключ " + (dir / "short.pub").string() + ": Missing public key"},
  };
  for (const Case& c : cases) {
    auto read = client_build::public_key(c.text);
    if (c.failure.empty()) {
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().chain();
      // The parsed parts are put back together and encoded again, so a key id or key cut at the
      // wrong offset would not give the original line. The order of tag, id and key matters.
      EXPECT_EQ(base::base64_encode(std::string("Ed") +
                                    std::string(read->key_id.begin(), read->key_id.end()) +
                                    std::string(read->key.begin(), read->key.end())),
                key.public_key_line());
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error().chain(), c.failure);
    }
  }
}

// Adds nothing to the fixture but a suite name. It shares that name with
// client_build::BuildStatus, so the struct has to be written with its namespace in this file.
class BuildStatus : public test::BuildFixture {};

TEST_F(BuildStatus, AFreshStartHasTheDefaultFolderAndNothingElse) {
  start_build();
  auto answer = call("build_status");
  ASSERT_TRUE(answer.ok) << answer.value;
  // The doubled braces are fmt's escapes for single ones. The folder goes through Value so that it
  // is quoted and escaped just as the answer does it.
  EXPECT_EQ(answer.value.dump(),
            fmt::format(R"({{"dir":{},"installed":null,"available":null,"job":null,)"
                        R"("progress":null,"error":null,"running":false}})",
                        Value(folder().string()).dump()));
  // Asking for the status sends no event to the page.
  EXPECT_TRUE(build_events().empty());
}

TEST_F(BuildStatus, AFolderInTheSettingsFileThatCouldNotHaveBeenPickedIsNotUsed) {
  // Written by hand: relative (it would follow the working folder) or empty.
  for (const char* setting : {"cs", "games/cs", "", "./"}) {
    SCOPED_TRACE(setting);
    start_build(Value({{"build_dir", setting}}).dump());
    auto answer = call("build_status");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["dir"], folder().string());
    // The same rule is checked below the command, in the function that turns the setting into a
    // folder.
    EXPECT_EQ(client_build::build_dir(app_->settings(), folders_), folder());
  }
}

TEST_F(BuildStatus, ShowsTheInstalledBuildOfTheChosenFolderOnlyWhenItsManifestIsValid) {
  start_build();
  const fs::path chosen = dir_ / "games" / "cs";
  // Set after the start, so the answers below also show that the status follows a changed setting
  // without a restart.
  ASSERT_TRUE(app_->settings().set_build_dir(chosen).ok());
  // The order matters, because each file stays for the next round: first no manifest at all, then
  // JSON that is not a full manifest, then a valid one.
  for (std::string manifest : {std::string(), std::string("{\"format\":1}"),
                               test::manifest_text(7, {{"hl.exe", "game"}}, "beta")}) {
    if (!manifest.empty()) test::write_file(chosen / "manifest.json", manifest);
    auto answer = call("build_status");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["dir"], chosen.string());
    // A missing or invalid manifest means "not installed" and is not shown as an error.
    EXPECT_TRUE(answer.value["error"].is_null());
    if (manifest.find("hl.exe") == std::string::npos) {
      EXPECT_TRUE(answer.value["installed"].is_null()) << manifest;
    } else {
      // The fixture puts the serial into the version: serial 7 gives "1.0.7".
      EXPECT_EQ(answer.value["installed"].dump(), R"({"version":"1.0.7","channel":"beta"})");
    }
  }
}

// The manifest is parsed once for each content it has had: a change in place, of the same
// length and within the same instant, is seen all the same.
TEST(InstalledBuild, FollowsEveryChangeOfTheManifest) {
  test::TempDir dir;
  const fs::path manifest = dir / "manifest.json";
  const std::vector<test::BuildFile> files = {{"hl.exe", "game"}};
  const std::string first = test::manifest_text(1, files);
  const std::string second = test::manifest_text(2, files);
  // Without equal lengths the file size alone could give the change away, and the steps would not
  // prove that the content is compared.
  ASSERT_EQ(first.size(), second.size());
  struct Step {
    std::optional<std::string> text;  // none: no manifest
    std::optional<std::string> version;
  };
  // The steps go back to an earlier content and pass through an invalid and a missing manifest.
  // Those two must give no version rather than the last good one, and a valid file after them must
  // be read again.
  for (const Step& step : {Step{first, "1.0.1"}, Step{second, "1.0.2"}, Step{first, "1.0.1"},
                           Step{"{\"format\":1}", std::nullopt}, Step{std::nullopt, std::nullopt},
                           Step{second, "1.0.2"}}) {
    if (step.text) {
      test::write_file(manifest, *step.text);
    } else {
      fs::remove(manifest);
    }
    const auto installed = client_build::installed_build(dir.path());
    EXPECT_EQ(installed ? std::optional(installed->version) : std::nullopt, step.version);
  }
}

// Nothing tells the manager that the game has ended: the second status call finds out by asking
// the process.
TEST_F(BuildStatus, TheLaunchedGameShowsAsRunningUntilItEnds) {
  start_build();
  auto game = std::make_shared<test::GameControl>();
  manager().keep_game(std::make_unique<test::FakeGame>(game));
  EXPECT_EQ(call("build_status").value["running"], true);
  game->answer = test::GameControl::exited;
  EXPECT_EQ(call("build_status").value["running"], false);
}

TEST_F(BuildStatus, ProgressGoesOutAtMostEvery200MsAndAlwaysAtTheEnd) {
  start_build();
  // The job stays unfinished to the end of the test, because the events take their job name from
  // the manager's state.
  auto install = manager().begin_job(Job::install);
  ASSERT_TRUE(install.ok());
  client_build::ProgressReporter reporter(clock_, sink_, manager(), folder(), std::nullopt);
  auto emitted = [this] {
    std::vector<std::string> out;
    for (const auto& e : build_events()) out.push_back(e["progress"].dump());
    return out;
  };

  reporter.report(0, 1000);  // the first report always goes out
  clock_.advance(100ms);
  reporter.report(100, 1000);
  EXPECT_EQ(emitted(), (std::vector<std::string>{R"({"downloaded":0,"total":1000})"}));
  // The state is current all the same.
  EXPECT_EQ(call("build_status").value["progress"].dump(), R"({"downloaded":100,"total":1000})");

  clock_.advance(99ms);
  // This report is dropped, not postponed: 200 never appears among the events. The interval counts
  // from the last event sent, not from the last report.
  reporter.report(200, 1000);  // 199 ms after the last emit
  clock_.advance(1ms);
  // Exactly 200 ms is enough, so the limit is inclusive. This event starts a new interval, and the
  // next report passes with no time gone only because downloaded equals total.
  reporter.report(300, 1000);   // 200 ms
  reporter.report(1000, 1000);  // the end, however soon
  EXPECT_EQ(emitted(), (std::vector<std::string>{R"({"downloaded":0,"total":1000})",
                                                 R"({"downloaded":300,"total":1000})",
                                                 R"({"downloaded":1000,"total":1000})"}));

  // A download with nothing to fetch reports (0, 0), and that is its end.
  client_build::ProgressReporter empty(clock_, sink_, manager(), folder(), std::nullopt);
  // The clock has not moved since the first reporter's last event, but each reporter keeps its own
  // interval.
  empty.report(0, 0);
  EXPECT_EQ(emitted().back(), R"({"downloaded":0,"total":0})");
  for (const auto& e : build_events()) EXPECT_EQ(e["job"], "install");
}

}  // namespace
