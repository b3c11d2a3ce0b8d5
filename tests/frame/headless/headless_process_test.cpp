// brenvo-headless as a process: the registry, settings and line format end to end.

#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/base/json.h"
#include "src/shell/app_config.h"
#include "src/shell/settings.h"
#include "tests/support/line_process.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Both pointers only borrow their text. An answer put together at run time must live until
// converse() returns, either in a named string or as a temporary of the same full expression.
struct Exchange {
  const char* call;
  const char* answer;
};

class HeadlessProcess : public testing::Test {
 protected:
  // Points the settings and data folders into the test's own directory, so that the settings of
  // whoever runs the tests are neither read nor written.
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()}};
  }
  fs::path settings_path() const {
    return dir_ / "config" / app::Config::compiled_in().app_id / "settings.json";
  }
  // Sends each call and expects its answer before the next call goes out.
  void converse(test::LineProcess& frame, const std::vector<Exchange>& exchanges) {
    for (const auto& e : exchanges) {
      frame.send(e.call);
      auto line = frame.read_line();
      // This ASSERT ends only the helper; the test that called it goes on with its next statement.
      // The process's error output is added because a missing answer often means that it has
      // ended.
      ASSERT_TRUE(line.has_value()) << "no answer to " << e.call << "\n" << frame.error_output();
      EXPECT_EQ(*line, e.answer) << "for " << e.call;
    }
  }

  test::TempDir dir_;
};

TEST_F(HeadlessProcess, SpeaksTheRegistryInLines) {
  // A settings file the reader refuses (byte-order mark): the frame starts from the defaults.
  test::write_file(settings_path(), "\xEF\xBB\xBF{\"telemetry\":false}");
  test::LineProcess frame(BRENVO_HEADLESS_PATH, {"--api-base", "http://127.0.0.1:9/v1"}, env());
  // Made by the same serializer the settings code provides, so a new setting does not need its
  // default repeated here.
  const std::string defaults = settings::to_json(Settings{}).dump();

  // Names are matched exactly: a capital letter or a trailing space makes another command. Calls 3
  // to 9 each break one rule for the value, and the answer names the member at fault. 4294967296
  // is 2^32, one more than an unsigned 32-bit integer can hold. Call 10 lacks its closing brace:
  // it is 29 characters long, so the error is at column 30, and its id is answered as null.
  converse(
      frame,
      {
          {R"({"id":1,"cmd":"Get_settings","args":{}})",
           R"({"id":1,"err":"Command Get_settings not found"})"},
          {R"({"id":2,"cmd":"get_settings ","args":{}})",
           R"({"id":2,"err":"Command get_settings  not found"})"},
          {"{\"id\":3,\"cmd\":\"set_settings\",\"args\":{}}",
           R"({"id":3,"err":"invalid args `value` for command `set_settings`: command set_settings missing required key value"})"},
          {R"({"id":4,"cmd":"set_settings","args":{"value":{"telemetry":"false"}}})",
           R"({"id":4,"err":"invalid args `value` for command `set_settings`: telemetry: expected a boolean, found string \"false\""})"},
          {R"({"id":5,"cmd":"set_settings","args":{"value":{"channel":"Beta"}}})",
           R"({"id":5,"err":"invalid args `value` for command `set_settings`: channel: expected one of \"stable\", \"beta\", found string \"Beta\""})"},
          {R"({"id":6,"cmd":"set_settings","args":{"value":{"launch_freq":4294967296}}})",
           R"({"id":6,"err":"invalid args `value` for command `set_settings`: launch_freq: expected an unsigned 32-bit integer, found number 4294967296"})"},
          {R"({"id":7,"cmd":"set_settings","args":{"value":{"launch_freq":-1}}})",
           R"({"id":7,"err":"invalid args `value` for command `set_settings`: launch_freq: expected an unsigned 32-bit integer, found number -1"})"},
          {R"({"id":8,"cmd":"set_settings","args":{"value":{"download_limit_mbps":1.5}}})",
           R"({"id":8,"err":"invalid args `value` for command `set_settings`: download_limit_mbps: expected an unsigned 32-bit integer, found number 1.5"})"},
          {R"({"id":9,"cmd":"set_settings","args":{"value":{"build_dir":"/tmp"}}})",
           R"({"id":9,"err":"invalid args `value` for command `set_settings`: unknown member `build_dir`"})"},
          {"{\"id\":10,\"cmd\":\"get_settings\"",
           R"({"id":null,"err":"malformed call: parse error at line 1, column 30: syntax error while parsing object - unexpected end of input; expected '}'"})"},
      });
  // Nothing so far changed the file.
  EXPECT_EQ(test::read_file(settings_path()), "\xEF\xBB\xBF{\"telemetry\":false}");

  std::string changed = defaults;
  // The 15 characters replaced are the quoted name (13), the colon and the 0. If the defaults no
  // longer contain this text, find gives npos and replace throws instead of leaving a wrong
  // expectation.
  changed.replace(changed.find("\"launch_freq\":0"), 15, "\"launch_freq\":144");
  // After the refused calls the settings are still the defaults, and an argument the command does
  // not know is ignored. The joined string is a temporary that lives until converse() has
  // returned.
  converse(frame, {
                      {R"({"id":11,"cmd":"get_settings","args":{"extra":true}})",
                       (std::string(R"({"id":11,"ok":)") + defaults + "}").c_str()},
                  });
  // set_settings answers with the whole settings, including the members the call left out. The
  // string has a name because the exchange below keeps only a pointer to it.
  const std::string set_answer = std::string(R"({"id":12,"ok":)") + changed + "}";
  converse(
      frame,
      {
          // telemetry absent and null alike; unknown top-level keys ignored.
          {R"({"id":12,"cmd":"set_settings","args":{"value":{"telemetry":null,"launch_freq":144},"other":1}})",
           set_answer.c_str()},
          {R"({"id":13,"cmd":"reset_resolution"})", R"({"id":13,"ok":null})"},
      });
  Settings expected;
  expected.launch_freq = 144;
  // The first accepted change replaces the refused file as a whole: the byte-order mark and the
  // old telemetry value are gone.
  EXPECT_EQ(test::read_file(settings_path()), settings::to_file_text(expected));

  // The end of the input is how the process is told to stop; it must then finish with status 0.
  frame.close_input();
  EXPECT_FALSE(frame.read_line().has_value());  // nothing else on standard output
  EXPECT_EQ(frame.wait(), 0);
}

// A desktop of its own whose default browser only writes down the addresses it was given.
std::map<std::string, std::string> desktop_with_fake_browser(const fs::path& dir) {
  // A shell script that appends its first argument as one line, so each address opened leaves
  // exactly one line in opened.txt.
  const fs::path browser = dir / "fake-browser";
  test::write_file(
      browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (dir / "opened.txt").string() + "\"\n");
  ::chmod(browser.c_str(), 0755);
  // The desktop entry makes the script known as a handler of web addresses; %u stands where the
  // address is put. The list written after it makes this entry the default for both schemes.
  test::write_file(
      dir / "data" / "applications" / "fake-browser.desktop",
      "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + browser.string() +
          " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  test::write_file(dir / "config" / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                   "x-scheme-handler/https=fake-browser.desktop\n");
  // The system-wide folders point to places never created here, so no browser installed on the
  // machine can be picked instead of the script.
  return {{"XDG_CONFIG_HOME", (dir / "config").string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CONFIG_DIRS", (dir / "no-system-config").string()},
          {"XDG_DATA_DIRS", (dir / "no-system-data").string()},
          {"GIO_USE_VFS", "local"}};
}

// The browser is a process of its own and may write after the call has been answered, so the file
// is polled: 2000 tries of 10 ms, about 20 seconds. The result is empty if nothing came.
std::string wait_for_file(const fs::path& file) {
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    // On a missing file file_size returns the largest value of its type, which is above 0, so the
    // error code has to be checked too. A file created but still empty counts as not ready.
    if (fs::file_size(file, ec) > 0 && !ec) return test::read_file(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST_F(HeadlessProcess, AnswersDiagnosticsSiteLinksAndReports) {
  test::StandinService service;
  service.answer("/v1/launcher/listing", 200);
  // The address is given with a trailing slash; app_info below must report it without one.
  test::LineProcess frame(BRENVO_HEADLESS_PATH, {"--api-base", service.api_base() + "/"},
                          desktop_with_fake_browser(dir_.path()));

  frame.send(R"({"id":1,"cmd":"app_info"})");
  auto line = frame.read_line();
  ASSERT_TRUE(line.has_value()) << frame.error_output();
  auto info = base::json::parse(*line);
  ASSERT_TRUE(info.ok()) << *line;
  const auto& ok = (*info)["ok"];
  // Written out in full, so this expectation has to change together with the launcher's version.
  EXPECT_EQ(ok["version"], "0.2.16");
  EXPECT_EQ(ok["api_url"], service.api_base());
  // No updater key is passed here, so updates are reported as on exactly when a key is compiled
  // in.
  EXPECT_EQ(ok["updates"], !app::Config::compiled_in().updater_public_key.empty());
  // The times differ from run to run, so only their kind is checked: whole numbers, not null.
  EXPECT_TRUE(ok["startup"]["setup_ms"].is_number_unsigned()) << *line;
  EXPECT_TRUE(ok["startup"]["interface_ms"].is_number_unsigned()) << *line;

  converse(frame, {
                      {R"({"id":2,"cmd":"report_error","args":{"code":"ui_error","message":"x"}})",
                       R"({"id":2,"ok":null})"},
                      {R"({"id":3,"cmd":"open_site","args":{"page":"Profile"}})",
                       R"({"id":3,"err":"неизвестная страница сайта: Profile"})"},
                      {R"({"id":4,"cmd":"open_site","args":{"page":"servers_5x5"}})",
                       R"({"id":4,"ok":null})"},
                  });
  // The page name is turned into a path with a query. Comparing the whole file also shows that the
  // refused page "Profile" opened nothing.
  EXPECT_EQ(wait_for_file(dir_ / "opened.txt"), service.url() + "/servers?mode=5x5\n");

  frame.send(R"({"id":5,"cmd":"check_services"})");
  line = frame.read_line();
  ASSERT_TRUE(line.has_value()) << frame.error_output();
  auto report = base::json::parse(*line);
  ASSERT_TRUE(report.ok()) << *line;
  EXPECT_EQ((*report)["ok"]["api"], "ok") << *line;
  EXPECT_EQ((*report)["ok"]["cdn"], "missing") << *line;
  EXPECT_TRUE((*report)["ok"]["free_bytes"].is_number_unsigned()) << *line;

  frame.close_input();
  EXPECT_EQ(frame.wait(), 0);
  // Looked at only after the process has ended, so requests from all the calls above are included.
  for (const auto& request : service.server().requests()) {
    EXPECT_FALSE(request.headers.contains("User-Agent")) << request.target;
  }
}

TEST_F(HeadlessProcess, RefusesUnknownOptions) {
  test::LineProcess frame(BRENVO_HEADLESS_PATH, {"--bogus"}, env());
  frame.close_input();
  // Status 2 stands for a wrong command line, apart from the 1 of a failed start in the next test.
  EXPECT_EQ(frame.wait(), 2);
  EXPECT_NE(frame.error_output().find("unknown option --bogus"), std::string::npos);
}

TEST_F(HeadlessProcess, StopsWhenTheDataFolderCannotBeFound) {
  // The XDG rules ignore a relative path, and a relative HOME gives no fallback either, so no
  // folder can be worked out. The process must stop before it writes a line.
  test::LineProcess frame(BRENVO_HEADLESS_PATH, {},
                          {{"XDG_CONFIG_HOME", "relative/ignored"}, {"HOME", "relative"}});
  frame.close_input();
  EXPECT_EQ(frame.wait(), 1);
  EXPECT_FALSE(frame.read_line().has_value());
}

}  // namespace
