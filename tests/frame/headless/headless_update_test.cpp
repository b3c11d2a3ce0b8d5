// The launcher's self-update end to end: brenvo-headless against the stand-in service, with a
// release signed by a key made for the test and a fake installer that records its arguments.

#include <gtest/gtest.h>

#include "client/base/json.h"
#include "tests/support/launcher_release.h"
#include "tests/support/line_process.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::json::Value;

class HeadlessUpdate : public testing::Test {
 protected:
  // The temporary folder must exist before a process is given it as TMPDIR. The key file makes the
  // launcher accept signatures by key_, in place of the compiled-in key.
  HeadlessUpdate() {
    fs::create_directories(temp_);
    test::write_file(key_file_, test::updater_key(key_) + "\n");
  }

  std::unique_ptr<test::LineProcess> start_frame() {
    return std::make_unique<test::LineProcess>(
        BRENVO_HEADLESS_PATH,
        std::vector<std::string>{"--api-base", service_.api_base(), "--updater-key",
                                 key_file_.string()},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                           {"XDG_DATA_HOME", (dir_ / "data").string()},
                                           {"TMPDIR", temp_.string()}});
  }

  // Takes the served bytes and the signature separately, so a test can publish an installer that
  // its signature does not cover. The record is set for the "stable" channel.
  void publish(const std::string& version, const std::string& served,
               const std::string& signature) {
    service_.serve_download("/releases/installer.run", {.bytes = served, .pieces = 4});
    service_.set_launcher_release(
        "stable",
        test::release_record(version, service_.url() + "/releases/installer.run", signature));
  }
  // Signs installer_, whatever bytes are served later, and puts the version into the signed
  // comment.
  std::string signature(const test::SigningKey& by, const std::string& version) const {
    return test::release_signature(by, installer_, test::version_comment(version));
  }

  // The lines up to the answer of call `id`: the events before it, then the answer.
  struct Reply {
    std::vector<Value> events;
    Value answer;
  };
  // Takes the first line that is not an event as the answer, without comparing ids, so one call
  // must be answered before the next is sent. The command name goes into the JSON unescaped and
  // must be a plain word. If the output ends first, the test fails and the reply holds the events
  // read so far.
  Reply call(test::LineProcess& frame, int id, const std::string& cmd) {
    frame.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"("})");
    Reply reply;
    while (auto line = frame.read_line()) {
      auto parsed = base::json::parse(*line);
      EXPECT_TRUE(parsed.ok()) << *line;
      if (!parsed.ok()) break;
      if (parsed->contains("event")) {
        reply.events.push_back(std::move(*parsed));
        continue;
      }
      reply.answer = std::move(*parsed);
      return reply;
    }
    ADD_FAILURE() << "no answer to " << cmd << "\n" << frame.error_output();
    return reply;
  }
  // The payloads of the events named `name`.
  static std::vector<Value> payloads(const Reply& reply, const std::string& name) {
    std::vector<Value> out;
    for (const auto& e : reply.events) {
      if (e["event"] == name) out.push_back(e["payload"]);
    }
    return out;
  }

  // Order matters here: the paths are built from dir_, and installer_ is a script made with
  // record_, so each must be declared after what it uses.
  test::TempDir dir_;
  const fs::path temp_ = dir_ / "tmp";
  const fs::path key_file_ = dir_ / "updater.key";
  const fs::path record_ = dir_ / "installer-args.txt";
  test::StandinService service_;
  test::SigningKey key_;
  const std::string installer_ = test::fake_installer(record_);
};

TEST_F(HeadlessUpdate, OffersTheUpdateThenInstallsItAndEnds) {
  publish("0.3.0", installer_, signature(key_, "0.3.0"));
  auto frame = start_frame();

  Reply checked = call(*frame, 1, "check_update");
  Value offered = Value::object();
  offered["channel"] = "stable";
  offered["version"] = "0.3.0";
  offered["notes"] = "Что нового";
  // The offer is made twice, as exactly one event and as the answer to the call, and both must be
  // the same object.
  EXPECT_EQ(payloads(checked, "update"), std::vector<Value>{offered});
  EXPECT_EQ(checked.answer["ok"], offered) << checked.answer.dump();

  // Sent without call(), which would wait for an answer. The loop ends when the process closes its
  // output.
  frame->send(R"({"id":2,"cmd":"install_update"})");
  std::uint64_t downloaded = 0;
  while (auto line = frame->read_line()) {
    auto parsed = base::json::parse(*line);
    ASSERT_TRUE(parsed.ok()) << *line;
    ASSERT_EQ((*parsed)["event"], "update-progress") << *line;  // the launcher never answers
    // Each report must be higher than the one before, so a repeated figure fails too. The last one
    // has to reach the full size, as checked after the loop.
    EXPECT_GT((*parsed)["payload"]["downloaded"].get<std::uint64_t>(), downloaded);
    downloaded = (*parsed)["payload"]["downloaded"].get<std::uint64_t>();
    EXPECT_EQ((*parsed)["payload"]["total"], installer_.size());
  }
  EXPECT_EQ(downloaded, installer_.size());
  EXPECT_EQ(frame->wait(), 0) << frame->error_output();
  // The installer runs as a process of its own and may write its record after the launcher has
  // ended, so the test waits for the file.
  EXPECT_EQ(test::wait_for_file(record_), "installer\n--passive\n/R\n");
}

TEST_F(HeadlessUpdate, RefusesAnInstallerThatDoesNotVerifyAndRunsNothing) {
  test::SigningKey other;
  const std::string refused = "the installer's signature was refused: ";
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string starts_with;
  };
  // Each case breaks one thing. The first serves an extra line that the signature does not cover.
  // The second has the right bytes signed by a key the launcher was not given. In the third both
  // bytes and key match, but the signed comment names 0.2.9, so an older signed installer cannot
  // pass as 0.3.0.
  const std::vector<Case> cases = {
      {"tampered installer", installer_ + "echo extra\n", signature(key_, "0.3.0"),
       refused + "Signature verification failed"},
      {"signed by another key", installer_, signature(other, "0.3.0"),
       refused + "Signature key id: "},
      {"signed for another version", installer_, signature(key_, "0.2.9"),
       "the installer's signature was made for version 0.2.9, not 0.3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.3.0", c.served, c.signature);
    auto frame = start_frame();
    // The check offers the update in each case; the signature is judged only when the installation
    // is asked for.
    ASSERT_EQ(call(*frame, 1, "check_update").answer["ok"]["version"], "0.3.0");
    Reply install = call(*frame, 2, "install_update");
    ASSERT_TRUE(install.answer.contains("err")) << install.answer.dump();
    EXPECT_TRUE(install.answer["err"].get<std::string>().starts_with(c.starts_with))
        << install.answer.dump();
    // Still running: it answers the next call.
    EXPECT_EQ(call(*frame, 3, "update_info").answer["ok"]["version"], "0.3.0");
    frame->close_input();
    EXPECT_EQ(frame->wait(), 0);
    // The fake installer would have left this file if it had run. A refused download must leave no
    // folder of its own behind either.
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_TRUE(test::private_folders(temp_).empty());
  }
}

TEST_F(HeadlessUpdate, NeverOffersAnEqualOrOlderVersion) {
  auto frame = start_frame();
  int id = 0;
  // Compared with the running 0.2.16: the same, a lower last number, a pre-release, which sorts
  // before its release, and 0.1.99, where the middle number decides before 99 is looked at. One
  // process goes through them all.
  for (const char* version : {"0.2.16", "0.2.15", "0.2.16-beta.1", "0.1.99"}) {
    SCOPED_TRACE(version);
    publish(version, installer_, signature(key_, version));
    Reply checked = call(*frame, ++id, "check_update");
    EXPECT_EQ(checked.answer["ok"], Value(nullptr)) << checked.answer.dump();
    // With nothing to offer, the event is still sent once, with null as its payload.
    EXPECT_EQ(payloads(checked, "update"), std::vector<Value>{Value(nullptr)});
    // The installer on the service is correctly signed for this version, yet without an offer
    // there is nothing to install.
    EXPECT_EQ(call(*frame, ++id, "install_update").answer["err"], "обновления нет");
  }
  frame->close_input();
  EXPECT_EQ(frame->wait(), 0);
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
