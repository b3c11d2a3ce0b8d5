// The install, update and repair jobs through the stand-in's build file server.

#include "src/game_build/install_job.h"

#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "tests/game_build/build_fixture.h"

namespace {

using base::json::Value;
using client_build::Job;
using telemetry::EventType;
using test::BuildFile;
using Strings = std::vector<std::string>;

// The sizes are 7, 3000 and 8 bytes, which gives the total of 3015 that the progress reports and
// offers below show.
const std::vector<BuildFile> kBuild = {
    {"hl.exe", "game v1"},
    {"cstrike/maps/de_dust2.bsp", std::string(3000, 'm')},
    {"cstrike/userconfig.cfg", "bind x y", true},
};

class BuildJobs : public test::BuildFixture {
 protected:
  // Starts a call and answers its future, for calls that must overlap.
  std::future<commands::Answer> begin_call(std::string_view name, std::string_view args) {
    // The callback shares ownership of the promise, since a held job answers only after this
    // function has returned.
    auto answer = std::make_shared<std::promise<commands::Answer>>();
    auto future = answer->get_future();
    // The parsed arguments are used without a check, so they must be valid JSON.
    app_->commands().invoke(name, *base::json::parse(args),
                            [answer](commands::Answer a) { answer->set_value(std::move(a)); });
    return future;
  }
  // The telemetry operation codes with the random identifier taken out.
  Strings operations() const {
    // The identifier is 24 small hexadecimal digits between two dots. With it replaced, a code
    // such as "stable.install.ID.start" can be compared as plain text.
    static const std::regex kId(R"(\.[0-9a-f]{24}\.)");
    Strings out;
    for (const auto& code : telemetry_codes(EventType::operation)) {
      out.push_back(std::regex_replace(code, kId, ".ID."));
    }
    return out;
  }
};

TEST_F(BuildJobs, InstallReportsItsStartProgressAndEnd) {
  publish(kBuild);
  start_build();
  auto answer = call("build_run", R"({"job":"install"})");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["installed"].dump(), R"({"version":"1.0.1","channel":"stable"})");
  EXPECT_TRUE(answer.value["job"].is_null());
  EXPECT_TRUE(answer.value["progress"].is_null());
  EXPECT_EQ(test::read_file(folder() / "hl.exe"), "game v1");

  // The clock stands still: only the first report and the last go out between start and end.
  Strings seen;
  for (const Value& e : build_events()) {
    seen.push_back(e["job"].dump() + " " + e["progress"].dump() + " " + e["installed"].dump());
  }
  // The four events are the start, the two ends of the download and the finished status. The
  // installed version appears only in the last one, together with the cleared job.
  EXPECT_EQ(seen, (Strings{
                      R"("install" null null)",
                      R"("install" {"downloaded":0,"total":3015} null)",
                      R"("install" {"downloaded":3015,"total":3015} null)",
                      R"(null null {"version":"1.0.1","channel":"stable"})",
                  }));
  // The numbers after "files" are the fetches made and how many of them failed: one for each of
  // the three files, and no failure.
  EXPECT_EQ(operations(), (Strings{"stable.install.ID.start", "stable.install.ID.files.3.0",
                                   "stable.install.ID.ok"}));
  EXPECT_TRUE(telemetry_codes(EventType::update_error).empty());
  // An install does not count as a full check; only a repair sets this time.
  EXPECT_EQ(app_->settings().get().build_full_check_at, 0u);

  // Nothing left to fetch: no count of fetches, but the operation still ends.
  ASSERT_TRUE(run_job(Job::update).ok());
  EXPECT_EQ(operations().back(), "stable.update.ID.ok");
  // The entry just before the end is the start, which shows that no count was recorded between
  // them.
  EXPECT_EQ(operations()[operations().size() - 2], "stable.update.ID.start");
}

TEST_F(BuildJobs, ASecondJobIsRefusedWhileOneRunsButACheckMayRun) {
  publish(kBuild);
  start_build();
  service_.hold_build_files();
  auto first = begin_call("build_run", R"({"job":"install"})");
  // A held file request proves that the job has begun, so the counts taken next already include
  // its start.
  ASSERT_TRUE(service_.wait_for_held_build_requests(1));
  const std::size_t events = build_events().size();
  const std::size_t queued = app_->telemetry().queued().size();

  for (auto [name, args] : {std::pair{"build_run", R"({"job":"repair"})"},
                            std::pair{"build_run", R"({"job":"install"})"},
                            std::pair{"build_uninstall", R"({"removeUser":false})"}}) {
    auto refused = call(name, args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "со сборкой уже идёт работа") << name;
  }
  // A refused call must leave no trace: an event or an operation for it would look like a second
  // job.
  EXPECT_EQ(build_events().size(), events);
  EXPECT_EQ(app_->telemetry().queued().size(), queued);

  auto checked = call("build_check");
  ASSERT_TRUE(checked.ok) << checked.value;
  // The check answers with the status of the moment, so the running install shows beside the new
  // offer. The offer is the full 3015 bytes because nothing is installed yet.
  EXPECT_EQ(checked.value["job"], "install");
  EXPECT_EQ(checked.value["available"]["download"], 3015);

  service_.release_build_files();
  auto done = first.get();
  ASSERT_TRUE(done.ok) << done.value;
  // The offer the check made during the install is gone with the install's success.
  EXPECT_TRUE(done.value["available"].is_null());
}

TEST_F(BuildJobs, RunRefusesTheUninstallAndJobsItDoesNotKnow) {
  publish(kBuild);
  start_build();
  auto refused = call("build_run", R"({"job":"uninstall"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "удаление — командой build_uninstall");
  // Job names are matched with their case, so "Install" is unknown.
  refused = call("build_run", R"({"job":"Install"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "invalid args `job` for command `build_run`: expected one of \"install\", \"update\", "
            "\"repair\", \"uninstall\", found string \"Install\"");
  refused = call("build_run");
  EXPECT_EQ(
      refused.value,
      "invalid args `job` for command `build_run`: command build_run missing required key job");
  // All three calls were turned down before a job began, hence no event, no operation and no build
  // folder.
  EXPECT_TRUE(build_events().empty());
  EXPECT_TRUE(operations().empty());
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(BuildJobs, AFailureIsTheStatusErrorAndKeepsTheOffer) {
  test::ManifestFields fields;
  fields.min_launcher = "0.3";
  publish(kBuild, fields);
  start_build();
  // The check succeeds although this launcher is too old for the build. It leaves the offer that
  // the failed install must not take away.
  ASSERT_TRUE(run_check().ok());

  auto answer = call("build_run", R"({"job":"install"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "для этой версии сборки нужен лаунчер 0.3 или новее");
  const Value last = build_events().back();
  EXPECT_EQ(last["error"], "для этой версии сборки нужен лаунчер 0.3 или новее");
  EXPECT_EQ(last["available"]["version"], "1.0.1");
  EXPECT_TRUE(last["job"].is_null());
  // The job stops before any file is fetched, so there is no count between the start and the
  // failure.
  EXPECT_EQ(operations(), (Strings{"stable.install.ID.start", "stable.install.ID.failed"}));
  const auto queued = app_->telemetry().queued();
  const auto error = std::find_if(queued.begin(), queued.end(),
                                  [](const auto& e) { return e.type == EventType::update_error; });
  ASSERT_NE(error, queued.end());
  // The error's code names the job, while its message is the same text the player sees.
  EXPECT_EQ(error->code, "build_install");
  EXPECT_EQ(error->message, "для этой версии сборки нужен лаунчер 0.3 или новее");

  // A channel the server does not have names its manifest and the status.
  tree_.withdraw("stable");
  answer = call("build_run", R"({"job":"update"})");
  EXPECT_FALSE(answer.ok);
  // Only part of the text is looked for, because the server's address comes before it.
  EXPECT_NE(answer.value.get<std::string>().find("channels/stable.json: HTTP 404"),
            std::string::npos)
      << answer.value;
}

TEST_F(BuildJobs, ARepairRecordsWhenItRan) {
  publish(kBuild);
  start_build();
  ASSERT_TRUE(run_job(Job::install).ok());
  EXPECT_EQ(app_->settings().get().build_full_check_at, 0u);

  test::write_file(folder() / "hl.exe", "damaged");
  ASSERT_TRUE(run_job(Job::repair).ok());
  EXPECT_EQ(test::read_file(folder() / "hl.exe"), "game v1");
  // The clock is a fake one that moves only when told to, so the recorded time can be compared
  // exactly.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.wall_now().time_since_epoch())
          .count();
  EXPECT_EQ(app_->settings().get().build_full_check_at, static_cast<std::uint64_t>(now));
  // The install took the first three entries, its start, count and end, so index 3 is the first of
  // the repair.
  EXPECT_EQ(operations()[3], "stable.repair.ID.start");

  // A repair that fails leaves the record as it was.
  clock_.advance(std::chrono::hours(1));
  tree_.withdraw("stable");
  EXPECT_FALSE(run_job(Job::repair).ok());
  EXPECT_EQ(app_->settings().get().build_full_check_at, static_cast<std::uint64_t>(now));
}

TEST_F(BuildJobs, AJobWhileTheLaunchersGameRunsTouchesNothing) {
  publish(kBuild);
  start_build();
  // The fake game counts as running until its control says otherwise, so the job meets a game the
  // launcher started.
  manager().keep_game(std::make_unique<test::FakeGame>(std::make_shared<test::GameControl>()));
  auto failed = run_job(Job::install);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(),
            "hl.exe занят: закройте игру, обновление применится после выхода");
  EXPECT_FALSE(std::filesystem::exists(folder()));
  // The source was opened and the channel resolved first.
  bool asked = false;
  for (const auto& r : service_.server().requests()) {
    asked = asked || r.path == "/build/channels/stable.json";
    // The refusal comes before the download, so no file of the build may have been asked for.
    EXPECT_FALSE(r.path.starts_with("/build/files/")) << r.path;
  }
  EXPECT_TRUE(asked);
}

TEST_F(BuildJobs, CountsEveryFetchAndTheFailedOnes) {
  publish(kBuild);
  // The map's blob fails once, then comes; the download tries it again.
  const std::string blob = "/build/" + test::BuildTree::blob_path(test::listed(kBuild[1]).sha256);
  // The counter is atomic because the server may answer requests on several threads. The first
  // request takes it from 1 to 0 and gets the 503; later ones find 0 or less and are served.
  auto failures = std::make_shared<std::atomic<int>>(1);
  service_.server().route(
      "GET", blob, [this, blob, failures](const httplib::Request& req, httplib::Response& res) {
        if (failures->fetch_sub(1) > 0) {
          res.status = 503;
          return;
        }
        // Cutting the 6 characters of "/build" leaves the path inside the tree, starting with its
        // slash.
        service_.server().serve_tree(tree_.root(), req.path.substr(6), req, res);
      });
  start_build();
  ASSERT_TRUE(run_job(Job::install).ok());
  // Three files and one repeated fetch make 4, of which 1 failed.
  EXPECT_EQ(operations()[1], "stable.install.ID.files.4.1");
}

TEST_F(BuildJobs, TelemetrySwitchedOffDuringTheJobRecordsNoCountAndNoEnd) {
  publish(kBuild);
  start_build();
  service_.hold_build_files();
  auto job = begin_call("build_run", R"({"job":"install"})");
  ASSERT_TRUE(service_.wait_for_held_build_requests(1));
  // The switch is thrown while the job waits for a file, after its start was recorded and before
  // its count and end would be.
  ASSERT_TRUE(app_->settings().update([](Settings& s) { s.telemetry = false; }).ok());
  service_.release_build_files();
  // The job itself must still succeed; the setting affects only what is recorded.
  ASSERT_TRUE(job.get().ok);
  EXPECT_EQ(operations(), (Strings{"stable.install.ID.start"}));
}

}  // namespace
