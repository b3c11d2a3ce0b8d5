// brenvo-steam-helper run as the launcher runs it: a process with the fake Steam library.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/support/fake_steam_api/fake_steam_api.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Follows the error line on standard error when the command line is rejected. It brings its own
// newline, so the expected text adds one only after the error.
const std::string kUsage =
    "Использование: brenvo-steam-helper <ip:port> [--dll <libsteam_api.so>] [--hold <секунд>]\n";

// Output lines of a session.
const std::string kInit = "SteamAPI_Init: успешно (AppID 10)";
const std::string kFromExport = "ISteamMatchmaking: из SteamMatchmaking()";
const std::string kFromClient = "ISteamMatchmaking: из ISteamClient::GetISteamMatchmaking";
// Holds only when the list starts empty: the new entry gets index 0 and the count goes from 0 to
// 1. Cases that start with entries spell out their own line.
const std::string kAddedFirst =
    "AddFavoriteGame(1.2.3.4:27015): индекс 0; записей в Избранном/истории: 0 -> 1";
const std::string kVerified = "Проверка: сервер есть в Избранном Steam для CS 1.6";
const std::string kShutdown = "SteamAPI_Shutdown: готово";
const std::string kNotThere = "после вызова сервера нет в Избранном";

// Calls the fake records, with the working folder and the time checked and replaced.
const std::string kInitCall = "SteamAPI_Init appid=10 {private folder}";
// The {now} part is put in by calls() once the recorded time has been checked, so the text stays
// constant from run to run.
const std::string kAddCall =
    "AddFavoriteGame app=10 ip=0x01020304 conn=27015 query=27015 flags=1 time={now}";
// The second way to the matchmaking interface, expected when the SteamMatchmaking export is absent
// or answers null. The order counts: cases that fail on this road expect only the part of it
// reached before the failure.
const Lines kClientRoad = {"SteamClient", "SteamAPI_GetHSteamUser", "SteamAPI_GetHSteamPipe",
                           "GetISteamMatchmaking user=7 pipe=9 version=SteamMatchMaking009"};
// The unload happens while the working folder with its app id file is still current.
const std::string kUnloadInSession = "unload appid=10";

// Joins the parts in order, which lets kClientRoad be placed in the middle of an expected call
// list.
Lines join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Whole seconds, rounded down, the unit in which the fake's recorded time is compared. One reading
// before the process and one after it then bound that time, both ends included.
std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Gives each test its own home, temporary folder and fake log, so a run sees no real Steam files.
// The log is deliberately not created here: the fake's first record is "load", so a missing log
// means that the library was not loaded.
class HelperProcess : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(tmp_);
  }

  struct Run : test::ProcessResult {
    std::uint64_t started = 0;
    std::uint64_t ended = 0;
  };

  // Takes options by value because it adds to them; a caller can pass the same object again, as
  // the relative path test does. The result also keeps the times around the process, which calls()
  // needs.
  Run run(const Lines& args, test::ProcessOptions options = {}, const std::string& favorites = "") {
    // The fixture's variables go in front of those the test gave. The test of an unusable
    // temporary folder relies on its own TMPDIR, which comes later, taking effect over this one.
    options.env.insert(options.env.begin(), {{"HOME", home_.string()},
                                             {"TMPDIR", tmp_.string()},
                                             {test::kFakeSteamLogVariable, log_.string()},
                                             {test::kFakeSteamFavoritesVariable, favorites}});
    Run result;
    result.started = unix_now();
    // Assigning through the base part fills in the process result and leaves the start time, set
    // just before, untouched.
    static_cast<test::ProcessResult&>(result) =
        test::run_process(BRENVO_STEAM_HELPER, args, options);
    result.ended = unix_now();
    return result;
  }

  // The working folder's expected name: the old predictable one plus a random suffix.
  static bool is_private_folder_name(const std::string& name, pid_t pid) {
    // The whole name has to match. For pid 4242, "brenvo-steam-helper-4242-aB3xY9" passes, while
    // the bare "brenvo-steam-helper-4242" does not.
    return std::regex_match(
        name, std::regex("brenvo-steam-helper-" + std::to_string(pid) + "-[A-Za-z0-9]{6}"));
  }

  // The fake's record of the run, with the checked details replaced by placeholders.
  Lines calls(const Run& run) const {
    if (!fs::exists(log_)) return {};
    Lines lines = test::lines_of(test::read_file(log_));
    const std::regex folder(" folder=(\\S*) mode=([0-7]+)$");
    const std::regex time(" time=([0-9]+)$");
    // A line whose details fail the check is left as recorded. The comparison with the expected
    // calls then fails and shows the real folder, mode or time instead of a placeholder.
    for (std::string& line : lines) {
      std::smatch m;
      if (std::regex_search(line, m, folder)) {
        const fs::path path = m[1].str();
        // Three things must hold together: the folder lies directly in the test's temporary
        // folder, its name carries this process's pid and a suffix, and its mode gives access to
        // the owner alone.
        if (path.parent_path() == tmp_ && is_private_folder_name(path.filename(), run.pid) &&
            m[2] == "700") {
          // The match points into the line, so the prefix is copied out as a string before the
          // line is overwritten.
          line = m.prefix().str() + " {private folder}";
        }
      } else if (std::regex_search(line, m, time)) {
        const std::uint64_t at = std::stoull(m[1].str());
        if (at >= run.started && at <= run.ended) line = m.prefix().str() + " time={now}";
      }
    }
    return lines;
  }

  // Lists names at the top level only. The iterator promises no order, so tests expecting more
  // than one name would have to sort them first.
  Lines leftovers() const {
    Lines names;
    for (const auto& entry : fs::directory_iterator(tmp_)) names.push_back(entry.path().filename());
    return names;
  }

  // Standard output: the library line, the session's lines, then the timing line.
  static void expect_session_output(const std::string& out, const std::string& library,
                                    const Lines& session) {
    const Lines lines = test::lines_of(out);
    // The two extra lines are the library and the timing, so a session of five lines makes seven.
    // The check also guards the first, last and inner ranges below. A failure here returns from
    // this function only, and the calling test goes on with its remaining checks.
    ASSERT_EQ(lines.size(), session.size() + 2) << out;
    EXPECT_EQ(lines.front(), "libsteam_api.so: " + library);
    // With an empty session the range between the first and last line is empty too, which is how a
    // library that does not load is checked.
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end() - 1), session);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("Процесс работал [0-9]+\\.[0-9] с")))
        << lines.back();
    EXPECT_EQ(out.back(), '\n');
  }

  // Must stay declared before the three paths: members are initialised in declaration order, and
  // those are built from it.
  test::TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path tmp_ = dir_ / "tmp";
  fs::path log_ = dir_ / "steam.log";
};

// One build of the fake library and all that is expected from a run with it. The name becomes part
// of the test's name, so it has to be unique and made of letters and digits.
struct VariantCase {
  const char* name;
  const char* variant;
  std::string favorites;  // entries already there
  Lines out;              // between the library line and the timing line
  std::string error;      // none on success
  // Compared as a whole, so an extra, missing or reordered call fails the test. In
  // "ClientAnswersNull", for instance, the user and pipe handles are still fetched after the null
  // client, and only then does the run shut down.
  Lines calls;
};

// Found by the test framework through the type's namespace, so it has to stay in the same one.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const VariantCase& c, std::ostream* out) {
  *out << c.name;
}

class HelperWithFakeSteam : public HelperProcess,
                            public testing::WithParamInterface<VariantCase> {};

// A failed session still prints its timing line on standard output; only the error on standard
// error and exit code 1 set it apart from success.
TEST_P(HelperWithFakeSteam, PrintsCallsAndExitsAsExpected) {
  const VariantCase& c = GetParam();
  const std::string library = test::fake_steam_api(c.variant).string();
  const Run result = run({"1.2.3.4:27015", "--dll", library}, {}, c.favorites);

  expect_session_output(result.out, library, c.out);
  if (c.error.empty()) {
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  } else {
    EXPECT_EQ(result.err, "ОШИБКА: " + c.error + "\n");
    EXPECT_EQ(result.exit_code, 1);
  }
  EXPECT_EQ(calls(result), c.calls);
  EXPECT_EQ(leftovers(), Lines{}) << "the working folder is removed";
}

// Shutdown is expected after a successful init even when a later step fails, but neither its call
// nor its output line after a failed init. Unloading ends the list in either case. Verification
// reads entries from index 0 up to the first match: four near misses plus the new entry take five
// reads, while a matching entry at index 0 takes one. An add that stores other flags is read but
// does not match, and a dropped add leaves nothing to read. Without the shutdown export only the
// call disappears; the output line stays.
INSTANTIATE_TEST_SUITE_P(
    Variants, HelperWithFakeSteam,
    testing::Values(
        VariantCase{"Full",
                    "full",
                    "",
                    {kInit, kFromExport, kAddedFirst, kVerified, kShutdown},
                    "",
                    {"load", kInitCall, "SteamMatchmaking", "FavoriteCount 0", kAddCall,
                     "FavoriteCount 1", "FavoriteEntry 0", "SteamAPI_Shutdown", kUnloadInSession}},
        // Same address on another port, another app, a neighbouring address and a history
        // entry of the same server: none of them is the added favourite.
        VariantCase{
            "NearMissesDoNotCount",
            "full",
            "10:1.2.3.4:27016:1;20:1.2.3.4:27015:1;10:1.2.3.5:27015:1;10:1.2.3.4:27015:2",
            {kInit, kFromExport,
             "AddFavoriteGame(1.2.3.4:27015): индекс 4; записей в Избранном/истории: 4 -> 5",
             kVerified, kShutdown},
            "",
            {"load", kInitCall, "SteamMatchmaking", "FavoriteCount 4", kAddCall, "FavoriteCount 5",
             "FavoriteEntry 0", "FavoriteEntry 1", "FavoriteEntry 2", "FavoriteEntry 3",
             "FavoriteEntry 4", "SteamAPI_Shutdown", kUnloadInSession}},
        VariantCase{
            "FirstMatchEndsTheCheck",
            "full",
            "10:1.2.3.4:27015:1",
            {kInit, kFromExport,
             "AddFavoriteGame(1.2.3.4:27015): индекс 1; записей в Избранном/истории: 1 -> 2",
             kVerified, kShutdown},
            "",
            {"load", kInitCall, "SteamMatchmaking", "FavoriteCount 1", kAddCall, "FavoriteCount 2",
             "FavoriteEntry 0", "SteamAPI_Shutdown", kUnloadInSession}},
        VariantCase{"NoMatchmakingExport",
                    "no_matchmaking",
                    "",
                    {kInit, kFromClient, kAddedFirst, kVerified, kShutdown},
                    "",
                    join({{"load", kInitCall},
                          kClientRoad,
                          {"FavoriteCount 0", kAddCall, "FavoriteCount 1", "FavoriteEntry 0",
                           "SteamAPI_Shutdown", kUnloadInSession}})},
        VariantCase{"MatchmakingAnswersNull",
                    "matchmaking_null",
                    "",
                    {kInit, kFromClient, kAddedFirst, kVerified, kShutdown},
                    "",
                    join({{"load", kInitCall, "SteamMatchmaking"},
                          kClientRoad,
                          {"FavoriteCount 0", kAddCall, "FavoriteCount 1", "FavoriteEntry 0",
                           "SteamAPI_Shutdown", kUnloadInSession}})},
        VariantCase{"NoUserHandleExport",
                    "no_user",
                    "",
                    {kInit, kShutdown},
                    "нет SteamAPI_GetHSteamUser",
                    {"load", kInitCall, "SteamClient", "SteamAPI_Shutdown", kUnloadInSession}},
        VariantCase{"NoPipeHandleExport",
                    "no_pipe",
                    "",
                    {kInit, kShutdown},
                    "нет SteamAPI_GetHSteamPipe",
                    {"load", kInitCall, "SteamClient", "SteamAPI_GetHSteamUser",
                     "SteamAPI_Shutdown", kUnloadInSession}},
        VariantCase{"NoClientExport",
                    "no_client",
                    "",
                    {kInit, kShutdown},
                    "в libsteam_api.so нет SteamClient",
                    {"load", kInitCall, "SteamAPI_Shutdown", kUnloadInSession}},
        VariantCase{"ClientAnswersNull",
                    "client_null",
                    "",
                    {kInit, kShutdown},
                    "SteamClient() вернул NULL",
                    {"load", kInitCall, "SteamClient", "SteamAPI_GetHSteamUser",
                     "SteamAPI_GetHSteamPipe", "SteamAPI_Shutdown", kUnloadInSession}},
        VariantCase{
            "InterfaceRefused",
            "interface_null",
            "",
            {kInit, kShutdown},
            "Steam не отдал SteamMatchMaking009",
            join({{"load", kInitCall}, kClientRoad, {"SteamAPI_Shutdown", kUnloadInSession}})},
        VariantCase{"InitFails",
                    "init_fails",
                    "",
                    {},
                    "SteamAPI_Init не прошёл: Steam не запущен или не вошли в аккаунт",
                    {"load", kInitCall, kUnloadInSession}},
        VariantCase{"NoInitExport",
                    "no_init",
                    "",
                    {},
                    "SteamAPI_Init не прошёл: Steam не запущен или не вошли в аккаунт",
                    {"load", kUnloadInSession}},
        VariantCase{"NoShutdownExport",
                    "no_shutdown",
                    "",
                    {kInit, kFromExport, kAddedFirst, kVerified, kShutdown},
                    "",
                    {"load", kInitCall, "SteamMatchmaking", "FavoriteCount 0", kAddCall,
                     "FavoriteCount 1", "FavoriteEntry 0", kUnloadInSession}},
        VariantCase{"AddStoresFlags3",
                    "add_flags3",
                    "",
                    {kInit, kFromExport, kAddedFirst, kShutdown},
                    kNotThere,
                    {"load", kInitCall, "SteamMatchmaking", "FavoriteCount 0", kAddCall,
                     "FavoriteCount 1", "FavoriteEntry 0", "SteamAPI_Shutdown", kUnloadInSession}},
        VariantCase{
            "AddDropped",
            "add_dropped",
            "",
            {kInit, kFromExport,
             "AddFavoriteGame(1.2.3.4:27015): индекс 0; записей в Избранном/истории: 0 -> 0",
             kShutdown},
            kNotThere,
            {"load", kInitCall, "SteamMatchmaking", "FavoriteCount 0", kAddCall, "FavoriteCount 0",
             "SteamAPI_Shutdown", kUnloadInSession}}),
    [](const auto& i) { return i.param.name; });

TEST_F(HelperProcess, RejectsABadCommandLineWithUsageAndCreatesNothing) {
  // A library that loads, so the row using it can be rejected only for its missing address.
  const std::string library = test::fake_steam_api("full").string();
  // Parsing stops at the first problem: in {"--Hold", "5"} the message names "--Hold", which is
  // read as an address, and "5" is not mentioned.
  const std::pair<Lines, std::string> cases[] = {
      {{}, "укажите адрес сервера ip:port"},
      {{"--dll", library}, "укажите адрес сервера ip:port"},
      {{"1.2.3.4:27015", "5.6.7.8:27015"}, "лишний аргумент: 5.6.7.8:27015"},
      {{"01.2.3.4:27015"}, "не адрес ip:port: 01.2.3.4:27015"},
      {{"1.2.3.256:27015"}, "не адрес ip:port: 1.2.3.256:27015"},
      {{"1.2.3.4"}, "не адрес ip:port: 1.2.3.4"},
      {{"localhost:27015"}, "не адрес ip:port: localhost:27015"},
      {{"1.2.3.4:65536"}, "не адрес ip:port: 1.2.3.4:65536"},
      {{"--Hold", "5"}, "не адрес ip:port: --Hold"},
      {{"1.2.3.4:27015", "--hold"}, "после --hold нужно число секунд"},
      {{"--hold", "-5", "1.2.3.4:27015"}, "--hold: нужно число секунд"},
      {{"--hold", "+", "1.2.3.4:27015"}, "--hold: нужно число секунд"},
      {{"--hold", "18446744073709551616", "1.2.3.4:27015"}, "--hold: нужно число секунд"},
      {{"1.2.3.4:27015", "--dll"}, "после --dll нужен путь"},
  };
  // The rows share one temporary folder and one log, so anything an earlier row created would also
  // show up in the checks of the later ones.
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    const Run result = run(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, error + "\n" + kUsage);
    EXPECT_EQ(leftovers(), Lines{});
    EXPECT_FALSE(fs::exists(log_));
  }
}

TEST_F(HelperProcess, FindsTheGameInTheSecondSteamLibrary) {
  const fs::path steam = dir_ / "steam";
  const fs::path first = dir_ / "library one";
  const fs::path second = dir_ / "library two";
  // Without --dll the helper has to find the game itself. The trail laid here runs from the
  // registry file in the home folder to the Steam folder, from there to the list of libraries, and
  // then to the game's folder in one of them.
  test::write_file(
      home_ / ".steam" / "registry.vdf",
      "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{"
      "\n\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"SteamPath\"\t\t\"" +
          steam.string() + "\"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
  test::write_file(steam / "steamapps" / "libraryfolders.vdf",
                   "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + first.string() +
                       "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second.string() +
                       "\"\n\t}\n}\n");
  // The first library has the game's folder but no libsteam_api.so in it, so the folder alone must
  // not end the search.
  fs::create_directories(first / "steamapps" / "common" / "Half-Life");
  const fs::path game = second / "steamapps" / "common" / "Half-Life" / "libsteam_api.so";
  fs::create_directories(game.parent_path());
  fs::copy_file(test::fake_steam_api("full"), game);

  const Run result = run({"1.2.3.4:27015", "--hold", "0"});
  expect_session_output(result.out, game.string(),
                        {kInit, kFromExport, kAddedFirst, kVerified, kShutdown});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(HelperProcess, LoadsARelativeLibraryPathFromTheFolderItWasStartedIn) {
  const fs::path folder = test::fake_steam_api("full").parent_path();
  test::ProcessOptions options;
  // Runs in the helper's process before the program starts, so the folder changes for the helper
  // and not for the test.
  options.before_exec = [folder] { fs::current_path(folder); };
  // Both spellings must be reported as the same absolute path. The bare name matters on its own:
  // the dynamic loader looks up a name without a slash in its search paths, not in the current
  // folder.
  for (const char* given : {"libsteam_api.so", "./libsteam_api.so"}) {
    const Run result = run({"1.2.3.4:27015", "--dll", given}, options);
    expect_session_output(result.out, (folder / "libsteam_api.so").string(),
                          {kInit, kFromExport, kAddedFirst, kVerified, kShutdown});
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
}

TEST_F(HelperProcess, ReportsAMissingGameLibraryWithoutCreatingAnything) {
  // The home folder is empty here, so there is no Steam installation to find. The library line is
  // printed only for a known path, which is why standard output stays empty.
  const Run result = run({"1.2.3.4:27015"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "ОШИБКА: не нашёл libsteam_api.so CS 1.6 (Steam/steamapps/common/Half-Life). Укажите "
            "путь: --dll <путь>\n");
  EXPECT_EQ(leftovers(), Lines{});
}

TEST_F(HelperProcess, ReportsALibraryThatDoesNotLoadAfterTheTimingLine) {
  const std::string library = (dir_ / "missing" / "libsteam_api.so").string();
  const Run result = run({"--dll", library, "1.2.3.4:27015"});
  expect_session_output(result.out, library, {});
  // The path appears twice because the loader's own message, which follows the helper's prefix,
  // begins with it too.
  EXPECT_EQ(result.err, "ОШИБКА: не загрузилась " + library + ": " + library +
                            ": cannot open shared object file: No such file or directory\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(leftovers(), Lines{});
}

TEST_F(HelperProcess, ReportsAnUnusableTemporaryFolder) {
  const std::string library = test::fake_steam_api("full").string();
  const fs::path not_a_folder = dir_ / "file";
  test::write_file(not_a_folder, "");
  test::ProcessOptions options;
  // A regular file cannot hold a folder, so creating the working folder fails before the library
  // is loaded.
  options.env = {{"TMPDIR", not_a_folder.string()}};
  const Run result = run({"1.2.3.4:27015", "--dll", library}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "libsteam_api.so: " + library + "\n");
  // Only the start is compared, since the rest describes the system's failure. The line count then
  // makes sure that nothing else was printed.
  EXPECT_TRUE(result.err.starts_with("ОШИБКА: временная папка: ")) << result.err;
  EXPECT_EQ(test::lines_of(result.err).size(), 1u) << result.err;
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(HelperProcess, LeavesTheFolderBehindWhenTheAppIdCannotBeWritten) {
  const std::string library = test::fake_steam_api("full").string();
  // No file may grow past 0 bytes; the folder itself can still be made.
  test::ProcessOptions options;
  // Going over the size limit raises SIGXFSZ, which ends a process by default. Once it is ignored
  // the write fails with an error the helper can report. Both the ignored signal and the limit
  // survive the start of the new program.
  options.before_exec = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
  };
  const Run result = run({"1.2.3.4:27015", "--dll", library}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "libsteam_api.so: " + library + "\n") << "no timing line";
  EXPECT_EQ(result.err, "ОШИБКА: steam_appid.txt: File too large (os error 27)\n");
  const Lines left = leftovers();
  // Has to stop the test on failure, because the checks below use the first name.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(is_private_folder_name(left[0], result.pid)) << left[0];
  // The leftover folder must be exactly 0700, so even after a failed start it is open to its owner
  // alone.
  EXPECT_EQ(fs::status(tmp_ / left[0]).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(log_)) << "the library was not loaded";
}

TEST_F(HelperProcess, NeverWorksInAFolderPlantedUnderThePredictableName) {
  // Another user could create "brenvo-steam-helper-<pid>" first, open to all and with the app
  // id file pointing elsewhere; the helper must neither use it nor write through it.
  const fs::path victim = dir_ / "victim.txt";
  test::write_file(victim, "keep");
  const fs::path tmp = tmp_;
  test::ProcessOptions options;
  // The name contains the helper's pid, known only once its process exists, so the folder is
  // planted from inside that process. The mode is set again after creation because the umask trims
  // the first one: 0777 under umask 022 becomes 0755.
  options.before_exec = [tmp, victim] {
    const fs::path planted = tmp / ("brenvo-steam-helper-" + std::to_string(::getpid()));
    ::mkdir(planted.c_str(), 0777);
    ::chmod(planted.c_str(), 0777);
    ::symlink(victim.c_str(), (planted / "steam_appid.txt").c_str());
  };
  const Run result =
      run({"1.2.3.4:27015", "--dll", test::fake_steam_api("full").string()}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // A write through the planted link would have replaced this text.
  EXPECT_EQ(test::read_file(victim), "keep");
  const std::string planted = "brenvo-steam-helper-" + std::to_string(result.pid);
  EXPECT_EQ(leftovers(), Lines{planted}) << "the planted folder is left alone";
  EXPECT_TRUE(fs::is_symlink(tmp_ / planted / "steam_appid.txt"));
  const Lines seen = calls(result);
  ASSERT_GE(seen.size(), 2u);
  // The first record is "load" and the second is the init call. Its placeholder appears only for a
  // suffixed name with mode 700, so a start in the planted folder would leave the raw line and
  // fail here.
  EXPECT_EQ(seen[1], kInitCall) << "Steam started in a private folder of the helper's own";
}

}  // namespace
