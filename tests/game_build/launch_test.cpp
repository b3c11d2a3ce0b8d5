// Starting the game from the build: the claim, the checks before the start, and the process,
// with the fake game (tests/support/fake_hl) installed as the build's "hl.exe".

#include "src/game_build/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "client/release/src/state.h"
#include "src/runtime/blocking.h"
#include "tests/game_build/build_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using client_build::Available;
using client_build::Job;
using client_build::LaunchGuard;
using client_build::Manager;
using test::BuildFile;
using Strings = std::vector<std::string>;

// The launcher's own environment carries a pipe name (as when a game started it) and it ignores
// a signal: set before any thread starts, so nothing is changed under a reader. The game must
// inherit neither.
const bool kLaunchersOwnSetting = [] {
  return ::setenv("BRENVO_PIPE", "launchers-own", 1) == 0 && ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}();

constexpr std::string_view kStarting = "игра уже запускается или запущена";
constexpr std::string_view kMandatory = "вышло обязательное обновление сборки: дождитесь установки";

const Available kMandatoryUpdate{"1.0.2", 100, true};

std::shared_ptr<test::GameControl> keep_fake_game(const Manager& manager,
                                                  test::GameControl::Answer answer) {
  auto control = std::make_shared<test::GameControl>();
  control->answer = answer;
  manager.keep_game(std::make_unique<test::FakeGame>(control));
  return control;
}

TEST(BuildLaunchClaim, RefusesInOrderAndLastsAsLongAsItsGuard) {
  struct Case {
    const char* name;
    bool launching;
    test::GameControl::Answer game;
    bool job;
    std::optional<Available> offer;
    std::string_view refusal;  // empty: claimed
  };
  const auto none = test::GameControl::exited;
  const auto runs = test::GameControl::running;
  const Available optional_update{"1.0.2", 100, false};
  const Case cases[] = {
      {"a start under way", true, none, false, kMandatoryUpdate, kStarting},
      {"the game runs", false, runs, true, kMandatoryUpdate, kStarting},
      {"a job runs", false, none, true, kMandatoryUpdate, client_build::kBusyText},
      {"a mandatory update", false, none, false, kMandatoryUpdate, kMandatory},
      {"an update that may wait", false, none, false, optional_update, ""},
      {"a game that has ended", false, none, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manager manager;
    std::optional<LaunchGuard> first;
    if (c.launching) first.emplace(*manager.begin_launch());
    keep_fake_game(manager, c.game);
    const auto job = c.job ? manager.begin_job(Job::install) : base::Error("no job");
    if (c.job) {
      ASSERT_TRUE(job.ok());
    }
    if (c.offer) manager.set_available(*c.offer);
    const client_build::BuildState before = manager.state();

    auto claim = manager.begin_launch();
    if (!c.refusal.empty()) {
      ASSERT_FALSE(claim.ok());
      EXPECT_EQ(claim.error().chain(), c.refusal);
      EXPECT_EQ(manager.state().launching, before.launching);
      continue;
    }
    ASSERT_TRUE(claim.ok()) << claim.error().chain();
    EXPECT_TRUE(manager.state().launching);
    EXPECT_TRUE(manager.busy());
    EXPECT_FALSE(manager.begin_job(Job::repair).ok());
    // The claim moves with its guard and ends once, with the last holder.
    std::optional<LaunchGuard> moved(std::move(*claim));
    { LaunchGuard gone = std::move(*moved); }
    EXPECT_FALSE(manager.state().launching);
    moved.reset();
    EXPECT_TRUE(manager.begin_launch().ok());
  }
}

// The build's files, with the fake game as "hl.exe".
std::vector<BuildFile> game_build() {
  return {
      {"hl.exe", test::read_file(BRENVO_FAKE_HL_PATH)},
      {"cstrike/maps/de_dust2.bsp", "map"},
      {"cstrike/userconfig.cfg", "bind x y", true},
      {"cstrike/gfx/env/sky_up.tga", "sky"},
      {"cstrike/sound/radio.wav", "radio"},
  };
}

class GameStart : public test::BuildFixture {
 protected:
  ~GameStart() override {
    if (app_ && manager().is_running()) {
      test::write_file(folder() / "fake-hl.exit", "");
      wait_until_ended();
    }
  }

  void install_game() {
    publish(game_build());
    start_build();
    ASSERT_TRUE(run_job(Job::install).ok());
    // The release library writes plain files; a program must be marked to run on this system.
    fs::permissions(folder() / "hl.exe", fs::perms::owner_exec, fs::perm_options::add);
  }

  // Claims the build and starts the game on the blocking pool, as the play flow does.
  base::Result<std::uint32_t> start_game(Strings args = {"-game", "cstrike"},
                                         std::optional<std::string> pipe = std::nullopt) {
    fs::remove(folder() / "fake-hl.json");
    fs::remove(folder() / "fake-hl.exit");
    auto claim = manager().begin_launch();
    if (!claim.ok()) return claim.error();
    return launch_with(std::move(*claim), std::move(args), std::move(pipe));
  }
  base::Result<std::uint32_t> launch_with(LaunchGuard guard, Strings args = {"-game", "cstrike"},
                                          std::optional<std::string> pipe = std::nullopt) {
    auto task = [](Manager m, fs::path in, std::string key, Strings list,
                   std::optional<std::string> name,
                   LaunchGuard claim) -> asio::awaitable<base::Result<std::uint32_t>> {
      auto body = [&] { return client_build::launch(in, key, list, name, m, std::move(claim)); };
      co_return co_await runtime::blocking_result(std::move(body));
    };
    return test::run_task(app_->runtime().executor(),
                          task(manager(), folder(), key_.public_key_file(), std::move(args),
                               std::move(pipe), std::move(guard)));
  }
  std::string failure_of_start() {
    auto started = start_game();
    if (started.ok()) return "started";
    return started.error().chain();
  }

  // What the fake game recorded about its start.
  Value record() {
    const fs::path file = folder() / "fake-hl.json";
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !fs::exists(file) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(2ms);
    }
    auto parsed = base::json::parse(test::read_file(file));
    EXPECT_TRUE(parsed.ok()) << "no record of the game";
    return parsed.ok() ? *parsed : Value();
  }

  void end_game() {
    test::write_file(folder() / "fake-hl.exit", "");
    EXPECT_TRUE(wait_until_ended());
  }
  bool wait_until_ended() {
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until;) {
      if (!manager().is_running()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  std::string modified(int count) const {
    return fmt::format("файлы сборки изменены ({}): нажмите «Проверить файлы» в Настройках", count);
  }
};

TEST_F(GameStart, RefusesInOrder) {
  start_build();
  // Each refusal is tested with every later one also true; every start, refused or not, ends
  // its claim.
  LaunchGuard first = *manager().begin_launch();
  auto game = keep_fake_game(manager(), test::GameControl::running);
  manager().set_available(kMandatoryUpdate);
  auto refused = launch_with(std::move(first));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            "игра уже запущена: закройте её, чтобы зайти на другой сервер");
  EXPECT_FALSE(manager().state().launching);

  // A game that has ended is forgotten, and the start goes on.
  game->answer = test::GameControl::exited;
  manager().set_available(std::nullopt);
  LaunchGuard second = *manager().begin_launch();
  game = keep_fake_game(manager(), test::GameControl::exited);
  manager().set_available(kMandatoryUpdate);
  const int asked = game->asked;
  refused = launch_with(std::move(second));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "сборка BRENVO не установлена: поставьте её в Настройках");
  EXPECT_EQ(game->asked, asked + 1);
  EXPECT_FALSE(manager().state().launching);

  publish(game_build());
  manager().set_available(std::nullopt);
  ASSERT_TRUE(run_job(Job::install).ok());
  test::write_file(folder() / "cstrike/maps/de_dust2.bsp", "changed");
  LaunchGuard third = *manager().begin_launch();
  manager().set_available(kMandatoryUpdate);
  refused = launch_with(std::move(third));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), kMandatory);

  manager().set_available(std::nullopt);
  EXPECT_EQ(failure_of_start(), modified(1));
  EXPECT_FALSE(manager().state().launching);
  EXPECT_FALSE(manager().is_running());
}

TEST_F(GameStart, CountsTheFilesThatAreNotAsInstalled) {
  install_game();
  const fs::path map = folder() / "cstrike/maps/de_dust2.bsp";
  const fs::path sky = folder() / "cstrike/gfx/env/sky_up.tga";
  const fs::path user = folder() / "cstrike/userconfig.cfg";

  // The same bytes at another time: only the stamp is compared.
  fs::last_write_time(map, fs::last_write_time(map) + 2s);
  EXPECT_EQ(failure_of_start(), modified(1));
  // The player's own files and skies may differ as they like...
  test::write_file(user, "bind w +forward");
  test::write_file(sky, "my own sky");
  EXPECT_EQ(failure_of_start(), modified(1));
  // ...but not be gone, nor have a folder in their place.
  fs::remove(user);
  EXPECT_EQ(failure_of_start(), modified(2));
  fs::remove(sky);
  fs::create_directory(sky);
  EXPECT_EQ(failure_of_start(), modified(3));

  // A file the stored state has no stamp for.
  const fs::path state_file = folder() / "brenvo/update/state.json";
  auto state = release::update::decode_state(test::read_file(state_file));
  ASSERT_TRUE(state.ok());
  ASSERT_EQ(state->files.erase("cstrike/sound/radio.wav"), 1u);
  test::write_file(state_file, release::update::encode_state(*state));
  EXPECT_EQ(failure_of_start(), modified(4));

  // An update left with a staged file missing cannot be completed: its journal stays and counts.
  const BuildFile next_map{"cstrike/maps/de_dust2.bsp", "map v2"};
  const test::ListedFile next = test::listed(next_map);
  std::vector<BuildFile> next_build = game_build();
  next_build[1] = next_map;
  test::ManifestFields next_fields;
  next_fields.serial = 2;
  release::update::Journal journal{
      .manifest = test::manifest_text(next_fields, next_build),
      .signature = key_.sign(test::manifest_text(next_fields, next_build)),
      .writes = {{next.path, next.size, next.sha256, false}},
      .deletes = {},
  };
  const fs::path journal_file = folder() / "brenvo/update/journal.json";
  test::write_file(journal_file, *release::update::encode_journal(journal));
  EXPECT_EQ(failure_of_start(), modified(5));
  EXPECT_TRUE(fs::exists(journal_file));

  // With the staged file there, the update is completed before the count: the journal goes,
  // the map is the new one (as the new state's stamps say), and only the player's files count.
  test::write_file(folder() / "brenvo/update/staging" / next.sha256, next_map.content);
  EXPECT_EQ(failure_of_start(), modified(2));
  EXPECT_FALSE(fs::exists(journal_file));
  EXPECT_EQ(test::read_file(map), "map v2");
  EXPECT_EQ(client_build::installed_build(folder())->version, "1.0.2");

  fs::remove(sky);
  test::write_file(user, "bind w +forward");
  test::write_file(sky, "my own sky");
  auto started = start_game();
  ASSERT_TRUE(started.ok()) << started.error().chain();
  EXPECT_EQ(record()["pid"], *started);
  end_game();
}

TEST_F(GameStart, StartsTheGameAsAskedAndKeepsItWhileItRuns) {
  install_game();
  // A descriptor the launcher holds open without close-on-exec.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 0);
  const Strings args = {"-steam",        "-port",      "27025", "-game",     "cstrike",  "+connect",
                        "1.2.3.4:27015", "with space", "",      "кириллица", "quote\"d", "-x"};
  const std::string pipe = "/run/user/0/brenvo/brenvo-0123456789abcdef01234567";
  auto started = start_game(args, pipe);
  ::close(held);
  ASSERT_TRUE(started.ok()) << started.error().chain();

  const Value game = record();
  EXPECT_EQ(game["pid"], *started);
  EXPECT_EQ(game["args"].get<Strings>(), args);
  EXPECT_EQ(game["cwd"], fs::canonical(folder()).string());
  EXPECT_EQ(game["env"]["BRENVO_PIPE"], pipe);
  EXPECT_EQ(game["env"]["PATH"], std::getenv("PATH"));
  EXPECT_EQ(game["fds"].dump(), "[0,1,2]");
  // Signals the launcher ignores have their default effect. (The C library keeps the two it
  // reserves for itself, 32 and 33, ignored until the program's own C library sets them up.)
  EXPECT_EQ(std::stoull(game["ignored_signals"].get<std::string>(), nullptr, 16) & ~0x180000000ull,
            0u)
      << game["ignored_signals"];

  EXPECT_TRUE(manager().is_running());
  EXPECT_TRUE(call("build_status").value["running"].get<bool>());
  auto second = manager().begin_launch();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().chain(), kStarting);

  end_game();
  EXPECT_FALSE(call("build_status").value["running"].get<bool>());

  // Without a pipe the game has no pipe variable, not even the launcher's own. Started from a
  // thread that blocks every signal, it still gets its signals.
  ASSERT_TRUE(kLaunchersOwnSetting);
  std::optional<base::Result<std::uint32_t>> again;
  std::thread starter([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    fs::remove(folder() / "fake-hl.json");
    auto claim = manager().begin_launch();
    if (claim.ok()) {
      again.emplace(client_build::launch(folder(), key_.public_key_file(), {"-game", "cstrike"},
                                         std::nullopt, manager(), std::move(*claim)));
    }
  });
  starter.join();
  ASSERT_TRUE(again && again->ok());
  const Value plain = record();
  EXPECT_FALSE(plain["env"].contains("BRENVO_PIPE"));
  EXPECT_EQ(plain["args"].get<Strings>(), (Strings{"-game", "cstrike"}));
  EXPECT_EQ(plain["blocked_signals"], "0000000000000000");
  end_game();
}

TEST_F(GameStart, AProgramThatCannotBeStartedIsTheFailure) {
  install_game();
  fs::permissions(folder() / "hl.exe",
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  EXPECT_EQ(failure_of_start(), "не удалось запустить hl.exe: Permission denied (os error 13)");
  EXPECT_FALSE(manager().is_running());
  EXPECT_FALSE(manager().state().launching);
}

TEST_F(GameStart, AJobAndAStartExcludeEachOther) {
  install_game();
  {
    auto claim = manager().begin_launch();
    ASSERT_TRUE(claim.ok());
    for (auto [name, args, refusal] :
         {std::tuple{"build_run", R"({"job":"repair"})", "со сборкой уже идёт работа"},
          std::tuple{"build_uninstall", R"({"removeUser":false})", "со сборкой уже идёт работа"},
          std::tuple{"pick_build_dir", "{}", "со сборкой идёт работа: дождитесь окончания"}}) {
      auto answer = call(name, args);
      EXPECT_FALSE(answer.ok) << name;
      EXPECT_EQ(answer.value, refusal) << name;
    }
    EXPECT_TRUE(dialog_.titles().empty());
  }

  // A repair that has something to fetch, held there while a start is tried.
  test::write_file(folder() / "cstrike/maps/de_dust2.bsp", "damaged");
  service_.hold_build_files();
  std::promise<commands::Answer> repaired;
  app_->commands().invoke("build_run", *base::json::parse(R"({"job":"repair"})"),
                          [&repaired](commands::Answer a) { repaired.set_value(std::move(a)); });
  ASSERT_TRUE(service_.wait_for_held_build_requests(1));
  auto refused = manager().begin_launch();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "со сборкой уже идёт работа");
  service_.release_build_files();
  ASSERT_TRUE(repaired.get_future().get().ok);

  fs::permissions(folder() / "hl.exe", fs::perms::owner_exec, fs::perm_options::add);
  ASSERT_TRUE(start_game().ok());
  end_game();
}

}  // namespace
