// brenvo-headless as a process: the registry, settings and line format end to end.

#include <gtest/gtest.h>

#include "client/base/json.h"
#include "src/app_config.h"
#include "src/settings.h"
#include "tests/support/line_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Both members are bare pointers, so whatever builds an answer has to keep its text alive until
// converse returns.
struct Exchange {
  const char* call;
  const char* answer;
};

// Every test gets its own temporary folder, and env() points the process's configuration and data
// folders into it, so one test never sees settings saved by another.
class HeadlessProcess : public testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()}};
  }
  // The folder is named by the compiled-in app_id, so this path follows the build's configuration
  // and must match where the process looks under XDG_CONFIG_HOME.
  fs::path settings_path() const {
    return dir_ / "config" / app::Config::compiled_in().app_id / "settings.json";
  }
  // Sends each call and expects its answer before the next call goes out.
  void converse(test::LineProcess& frame, const std::vector<Exchange>& exchanges) {
    for (const auto& e : exchanges) {
      frame.send(e.call);
      auto line = frame.read_line();
      // A failed ASSERT leaves converse only, not the test that called it. It stops here because
      // later answers could no longer be matched to their calls; a wrong answer is merely noted
      // and the conversation goes on.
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
  const std::string defaults = settings::to_json(Settings{}).dump();

  // Answers are compared byte for byte, each repeating its call's id. Names match exactly: the
  // trailing space of call 2 survives into its message as a double space. Call 6 sends 2^32, one
  // more than 32 bits hold. The text of call 10 is 29 characters long, so the parser reports its
  // end at column 30, and the id is null because the line never became an object.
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
  // The 15 characters replaced are exactly "launch_freq":0 with its quotes. This relies on the
  // default being 0: otherwise find gives npos and replace throws.
  changed.replace(changed.find("\"launch_freq\":0"), 15, "\"launch_freq\":144");
  // Getting the defaults here shows that the refused calls left the settings in memory untouched
  // too. The temporary string behind c_str() lives until the end of this whole statement, which is
  // long enough for converse.
  converse(frame, {
                      {R"({"id":11,"cmd":"get_settings","args":{"extra":true}})",
                       (std::string(R"({"id":11,"ok":)") + defaults + "}").c_str()},
                  });
  const std::string set_answer = std::string(R"({"id":12,"ok":)") + changed + "}";
  converse(
      frame,
      {
          // telemetry absent and null alike; unknown top-level keys ignored.
          {R"({"id":12,"cmd":"set_settings","args":{"value":{"telemetry":null,"launch_freq":144},"other":1}})",
           set_answer.c_str()},
          {R"({"id":13,"cmd":"reset_resolution"})", R"({"id":13,"ok":null})"},
      });
  // The file is read while the process still runs, so the save has to be complete by the time the
  // calls are answered. It now holds the full settings in place of the refused text.
  Settings expected;
  expected.launch_freq = 144;
  EXPECT_EQ(test::read_file(settings_path()), settings::to_file_text(expected));

  // End of input is the process's signal to finish, so it must come before the read and the wait,
  // which would otherwise have nothing to end them.
  frame.close_input();
  EXPECT_FALSE(frame.read_line().has_value());  // nothing else on standard output
  EXPECT_EQ(frame.wait(), 0);
}

TEST_F(HeadlessProcess, RefusesUnknownOptions) {
  test::LineProcess frame(BRENVO_HEADLESS_PATH, {"--bogus"}, env());
  frame.close_input();
  // Status 2 marks a bad command line, as against 1 for a start that fails.
  EXPECT_EQ(frame.wait(), 2);
  EXPECT_NE(frame.error_output().find("unknown option --bogus"), std::string::npos);
}

TEST_F(HeadlessProcess, StopsWhenTheDataFolderCannotBeFound) {
  // Relative XDG paths are to be ignored, and a relative HOME gives no usable fallback, so no
  // folder is left to choose.
  test::LineProcess frame(BRENVO_HEADLESS_PATH, {},
                          {{"XDG_CONFIG_HOME", "relative/ignored"}, {"HOME", "relative"}});
  frame.close_input();
  EXPECT_EQ(frame.wait(), 1);
  EXPECT_FALSE(frame.read_line().has_value());
}

}  // namespace
