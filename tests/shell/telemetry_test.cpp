#include "src/shell/telemetry.h"

#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "client/base/text.h"
#include "src/net/http_clients.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/standin_service.h"

namespace {

using namespace std::chrono_literals;
using base::json::Value;
using telemetry::EventType;

std::string fixed_bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i);
  return bytes;
}

class Telemetry : public testing::Test {
 protected:
  std::unique_ptr<telemetry::Telemetry> make(
      std::string endpoint,
      telemetry::Telemetry::RandomBytes random = telemetry::Telemetry::base_random_bytes()) {
    return std::make_unique<telemetry::Telemetry>(
        std::move(endpoint), "0.2.16",
        http::Client(transport_, http::options_for(http::Use::telemetry, "0.2.16")), clock_,
        std::move(random));
  }
  std::string endpoint() const { return service_.api_base() + "/launcher/telemetry"; }

  void track_servers(int from, int to) {
    for (int i = from; i < to; ++i) {
      t_->track(EventType::play_click, "s" + std::to_string(i), "build", std::nullopt);
    }
  }
  // The server ids of the queue, in order.
  std::vector<std::string> queued_servers() const {
    std::vector<std::string> ids;
    for (const auto& e : t_->queued()) ids.push_back(e.server_id.value_or("-"));
    return ids;
  }
  static std::vector<std::string> servers(int from, int to) {
    std::vector<std::string> ids;
    for (int i = from; i < to; ++i) ids.push_back("s" + std::to_string(i));
    return ids;
  }
  static std::vector<std::string> batch_servers(const Value& batch) {
    std::vector<std::string> ids;
    for (const auto& e : batch["events"]) ids.push_back(e.value("server_id", "-"));
    return ids;
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& e : t_->queued()) out.push_back(e.code.value_or("-"));
    return out;
  }

  void flush() { test::run_task(rt_.executor(), t_->flush()); }
  // A flush left running on the runtime, for batches that the service holds.
  std::future<void> flush_in_background() {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    rt_.spawn([](telemetry::Telemetry& t,
                 std::shared_ptr<std::promise<void>> out) -> asio::awaitable<void> {
      co_await t.flush();
      out->set_value();
    }(*t_, done));
    return finished;
  }

  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 1, .blocking_threads = 1}};
  test::StandinService service_;
  http::Transport transport_;  // closes its connections before the service waits for them
  test::FakeClock clock_;
  std::unique_ptr<telemetry::Telemetry> t_ = make(endpoint());
};

TEST_F(Telemetry, QueuesEventsWithTheirTimeAndDropsTheOldestBeyond200) {
  t_->track(EventType::app_start, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(t_->queued().size(), 1u);
  const telemetry::Event first = t_->queued()[0];
  EXPECT_EQ(first.type, EventType::app_start);
  EXPECT_EQ(first.at, "2024-01-01T00:00:00Z");  // the fake clock's calendar start
  EXPECT_FALSE(first.server_id || first.code || first.message);

  clock_.advance(90061s);  // a day, an hour, a minute and a second
  track_servers(1, 201);
  const auto queued = t_->queued();
  ASSERT_EQ(queued.size(), 200u);
  EXPECT_EQ(queued.front().server_id, "s1");  // app_start went
  EXPECT_EQ(queued.back().server_id, "s200");
  EXPECT_EQ(queued.back().at, "2024-01-02T01:01:01Z");
}

TEST_F(Telemetry, WhileOffNothingIsQueuedButOperationsStillGetAnId) {
  t_->track(EventType::app_start, std::nullopt, std::nullopt, std::nullopt);
  t_->set_enabled(false);
  EXPECT_TRUE(t_->queued().empty());  // switching off empties the queue
  t_->track(EventType::error, std::nullopt, "x", std::nullopt);
  auto id = t_->start_operation("beta", "install");
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(std::regex_match(*id, std::regex("beta\\.install\\.[0-9a-f]{24}"))) << *id;
  EXPECT_NE(t_->start_operation("beta", "install"), id);
  EXPECT_TRUE(t_->queued().empty());
  t_->set_enabled(true);
  t_->track(EventType::error, std::nullopt, "y", std::nullopt);
  EXPECT_EQ(codes(), std::vector<std::string>{"y"});
}

TEST_F(Telemetry, OperationsRecordStartAndEndUnderTheirId) {
  t_ = make(endpoint(), [](std::size_t n) -> base::Result<std::string> { return fixed_bytes(n); });
  auto id = t_->start_operation("stable", "connect");
  ASSERT_EQ(id, "stable.connect.000102030405060708090a0b");
  t_->finish_operation(id, true);
  t_->finish_operation(id, false);
  t_->finish_operation(std::nullopt, true);  // records nothing
  EXPECT_EQ(codes(), (std::vector<std::string>{"stable.connect.000102030405060708090a0b.start",
                                               "stable.connect.000102030405060708090a0b.ok",
                                               "stable.connect.000102030405060708090a0b.failed"}));
  for (const auto& e : t_->queued()) EXPECT_EQ(e.type, EventType::operation);

  t_ = make(endpoint(),
            [](std::size_t) -> base::Result<std::string> { return base::Error("no entropy"); });
  EXPECT_EQ(t_->start_operation("stable", "launch"), std::nullopt);
  EXPECT_TRUE(t_->queued().empty());
}

TEST(TelemetryText, CodesAreCleanedAndCut) {
  struct Case {
    std::string code;
    std::string cleaned;
  };
  const Case cases[] = {
      {"Steam_API!", "steam_api"},
      {std::string(70, 'q'), std::string(64, 'q')},
      {"!!!", ""},
      {"ui_error", "ui_error"},
      {"A-Z.0_9 ÄÖ\t", "a-z.0_9"},
      {std::string(63, 'a') + "!!B" + "cdef", std::string(63, 'a') + "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(telemetry::clean_code(c.code), c.cleaned) << c.code;
}

TEST(TelemetryText, MessagesKeepTheirFirst500CharactersAsValidUtf8) {
  std::string cyrillic;
  for (int i = 0; i < 600; ++i) cyrillic += "ж";
  const std::string cut = telemetry::clean_message(cyrillic);
  EXPECT_TRUE(base::is_valid_utf8(cut));
  EXPECT_EQ(cut.size(), 1000u);  // 500 two-byte characters
  EXPECT_EQ(telemetry::clean_message(std::string(600, 'm')), std::string(500, 'm'));
  EXPECT_EQ(telemetry::clean_message("short"), "short");
  EXPECT_EQ(telemetry::clean_message("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
}

TEST(TelemetryText, SecretsNeverLeaveInAMessage) {
  struct Case {
    const char* message;
    const char* sent;
  };
  const Case cases[] = {
      {"hl.exe -steam -game cstrike +password hunter2 +connect 1.2.3.4:27015",
       "hl.exe -steam -game cstrike +password *** +connect 1.2.3.4:27015"},
      {"+password \"two words\" +connect x", "+password *** +connect x"},
      {"Authorization: Bearer eyJhbGciOi.x-y_z", "Authorization: Bearer ***"},
      {"POST /oauth/token refresh_token=abc123&grant_type=refresh_token",
       "POST /oauth/token refresh_token=***&grant_type=refresh_token"},
      {"GET /callback?code=s3cr3t&state=1", "GET /callback?code=***&state=1"},
      {R"(body {"access_token": "tok", "expires_in": 3600})",
       R"(body {"access_token": "***", "expires_in": 3600})"},
      {R"({"password":"p\"w"})", R"({"password":"***"})"},
      {"fetch https://user:pa55@host/x failed", "fetch https://***@host/x failed"},
      {"Client_Secret=zzz", "Client_Secret=***"},
      // Keys in any letter case and in camelCase, snake_case and header forms.
      {R"({"accessToken":"a1","refreshToken": "r2"})",
       R"({"accessToken":"***","refreshToken": "***"})"},
      {"ACCESS_TOKEN=a1 Refresh-Token=r2 accesstoken=a3",
       "ACCESS_TOKEN=*** Refresh-Token=*** accesstoken=***"},
      {"X-Auth-Token: t1 db_password=p1 newPassword=p2 client-secret=s1",
       "X-Auth-Token: *** db_password=*** newPassword=*** client-secret=***"},
      {"x-api-key: k1, X-API-KEY:k2 XApiKey=k3 api_key=k4",
       "x-api-key: ***, X-API-KEY:*** XApiKey=*** api_key=***"},
      {"Cookie: sessionid=abc; SessionId=def; session_id=ghi",
       "Cookie: sessionid=***; SessionId=***; session_id=***"},
      // Passwords written as a header, a Python dict, a quoted assignment, or the game's argument
      // in capitals.
      {"password: hunter2 (retry)", "password: *** (retry)"},
      {"Password : hunter2", "Password : ***"},
      {"{'password': 'p w', 'user': 'me'}", "{'password': '***', 'user': 'me'}"},
      {R"(login password="two words" failed)", R"(login password="***" failed)"},
      {"hl.exe +PASSWORD hunter2 +connect x", "hl.exe +PASSWORD *** +connect x"},
      {"error 'password: hunter2'", "error 'password: ***'"},
      // The credential of an authorisation header, whatever its scheme; the scheme stays.
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic ***"},
      {"authorization=Basic dXNlcjpwYXNz&x=1", "authorization=Basic ***&x=1"},
      {R"({"Authorization": "Digest abc", "Proxy-Authorization": "xyz"})",
       R"({"Authorization": "Digest ***", "Proxy-Authorization": "***"})"},
      {"Authorization: Basic", "Authorization: ***"},
      // An OAuth code, but no status or exit code.
      {R"({'code': 'c1', "code": 404} code: 500 exit_code=1 status_code=2 exitCode=3)",
       R"({'code': '***', "code": 404} code: 500 exit_code=1 status_code=2 exitCode=3)"},
      // Words that only contain a key, and empty values, stay as they are.
      {"passcode=1 tokens=2 token= mycode=3", "passcode=1 tokens=2 token= mycode=3"},
      {"mytoken=1 passwords: 2 tokenizer=3 \"password\", 4 Unexpected token",
       "mytoken=1 passwords: 2 tokenizer=3 \"password\", 4 Unexpected token"},
      {"сеть: Failed to connect to 127.0.0.1 port 9",
       "сеть: Failed to connect to 127.0.0.1 port 9"},
      {"mailto:someone@host", "mailto:someone@host"},
      // A hidden value that held the "/" ending a URL's authority: what the URL then reaches
      // up to its "@" is hidden too, so a scrubbed text scrubs to itself.
      {"x://a&token=b/c&d@e/f", "x://***@e/f"},
  };
  for (const Case& c : cases) EXPECT_EQ(telemetry::clean_message(c.message), c.sent) << c.message;
  // A secret cut by the length limit is still hidden.
  const std::string at_the_end = std::string(490, '.') + " token=0123456789abcdef";
  EXPECT_EQ(telemetry::clean_message(at_the_end), std::string(490, '.') + " token=***");
}

TEST(TelemetryText, TimesAreWholeUtcSecondsFrom1970) {
  using std::chrono::system_clock;
  EXPECT_EQ(telemetry::format_utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(telemetry::format_utc(system_clock::time_point{} - 5s), "1970-01-01T00:00:00Z");
  EXPECT_EQ(telemetry::format_utc(system_clock::time_point{} + 951782400s + 999ms),
            "2000-02-29T00:00:00Z");
  EXPECT_EQ(telemetry::format_utc(system_clock::time_point{} + 4102444799s),
            "2099-12-31T23:59:59Z");
}

TEST_F(Telemetry, ABatchCarriesTheVersionTheSystemAndAtMost50Events) {
  t_->track(EventType::app_start, std::nullopt, std::nullopt, std::nullopt);
  t_->track(EventType::error, std::nullopt, "ui_error", "сообщение");
  track_servers(0, 60);
  flush();
  ASSERT_EQ(service_.telemetry_batches().size(), 1u);
  const Value batch = service_.telemetry_batches()[0];
  EXPECT_EQ(batch["launcher_version"], "0.2.16");
  EXPECT_EQ(batch["os"], "linux");
  ASSERT_EQ(batch["events"].size(), 50u);
  EXPECT_EQ(batch["events"][0].dump(), R"({"type":"app_start","at":"2024-01-01T00:00:00Z"})");
  EXPECT_EQ(
      batch["events"][1].dump(),
      R"({"type":"error","at":"2024-01-01T00:00:00Z","code":"ui_error","message":"сообщение"})");
  EXPECT_EQ(batch["events"][2].dump(),
            R"({"type":"play_click","at":"2024-01-01T00:00:00Z","server_id":"s0","code":"build"})");
  const auto request = service_.server().requests().back();
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "brenvo-launcher/0.2.16");
  EXPECT_FALSE(request.headers.contains("Authorization"));
  EXPECT_EQ(queued_servers(), servers(48, 60));  // 2xx: the batch is gone

  t_->set_enabled(false);
  flush();  // nothing queued: nothing sent
  EXPECT_EQ(service_.telemetry_batches().size(), 1u);
}

TEST_F(Telemetry, A4xxDropsTheBatchAndNoAnswerOrA5xxKeepsIt) {
  track_servers(0, 60);
  service_.set_telemetry_status(400);
  flush();
  EXPECT_EQ(queued_servers(), servers(50, 60));

  for (int status : {503, 302, 304}) {
    service_.set_telemetry_status(status);
    flush();
    EXPECT_EQ(queued_servers(), servers(50, 60)) << status;
  }

  t_ = make("http://127.0.0.1:9/v1/launcher/telemetry");  // nobody listens
  track_servers(0, 3);
  flush();
  EXPECT_EQ(queued_servers(), servers(0, 3));
}

TEST_F(Telemetry, A5xxPutsTheBatchBackInFrontOfNewerEventsWithin200) {
  track_servers(0, 50);
  service_.hold_telemetry();
  service_.set_telemetry_status(503);
  auto done = flush_in_background();
  ASSERT_TRUE(service_.wait_for_telemetry_batches(1));
  EXPECT_TRUE(t_->queued().empty());  // taken out while on the wire
  track_servers(100, 280);            // 180 newer ones
  service_.release_telemetry();
  done.get();
  auto expected = servers(0, 50);
  for (const auto& id : servers(100, 250)) expected.push_back(id);
  EXPECT_EQ(queued_servers(), expected);
}

TEST_F(Telemetry, SwitchingOffWhileABatchIsInFlightDropsItForGood) {
  track_servers(0, 10);
  service_.hold_telemetry();
  service_.set_telemetry_status(503);
  auto done = flush_in_background();
  ASSERT_TRUE(service_.wait_for_telemetry_batches(1));
  t_->set_enabled(false);
  t_->set_enabled(true);
  track_servers(10, 11);
  service_.release_telemetry();
  done.get();
  EXPECT_EQ(queued_servers(), servers(10, 11));

  service_.set_telemetry_status(200);
  flush();
  const auto batches = service_.telemetry_batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batch_servers(batches[1]), servers(10, 11));
}

TEST_F(Telemetry, APendingConnectCompletesWithin299SecondsOnly) {
  t_ = make(endpoint(), [](std::size_t n) -> base::Result<std::string> { return fixed_bytes(n); });
  const std::string op = "stable.connect.000102030405060708090a0b";

  t_->begin_connect("srv", op);
  clock_.advance(299s + 999ms);
  t_->complete_connect("srv");
  t_->complete_connect("srv");  // the slot is empty now
  EXPECT_EQ(codes(), std::vector<std::string>{op + ".ok"});

  t_->set_enabled(false);
  t_->set_enabled(true);
  t_->begin_connect("srv", op);
  clock_.advance(300s);
  t_->complete_connect("srv");
  EXPECT_TRUE(t_->queued().empty());  // too old: dropped without a record

  // Another server leaves the entry; a second begin drops the first without a record.
  t_->begin_connect("a", "first");
  t_->complete_connect("b");
  t_->begin_connect("b", "second");
  t_->complete_connect("a");
  t_->complete_connect("b");
  EXPECT_EQ(codes(), std::vector<std::string>{"second.ok"});

  // Begin without an id empties the slot.
  t_->begin_connect("c", "third");
  t_->begin_connect("c", std::nullopt);
  t_->complete_connect("c");
  EXPECT_EQ(codes(), std::vector<std::string>{"second.ok"});
}

TEST_F(Telemetry, AFailedConnectEndsItsOwnEntryOnly) {
  t_->begin_connect("srv", "one");
  t_->fail_connect("other");  // recorded, but the entry stays
  t_->complete_connect("srv");
  EXPECT_EQ(codes(), (std::vector<std::string>{"other.failed", "one.ok"}));

  t_->begin_connect("srv", "two");
  t_->fail_connect("two");
  t_->complete_connect("srv");
  t_->fail_connect(std::nullopt);  // nothing to record
  EXPECT_EQ(codes(), (std::vector<std::string>{"other.failed", "one.ok", "two.failed"}));

  t_->begin_connect("srv", "three");
  t_->set_enabled(false);  // empties the slot
  t_->set_enabled(true);
  t_->complete_connect("srv");
  EXPECT_TRUE(t_->queued().empty());
}

// The application's telemetry: start-up, the commands and the sender.
class AppTelemetry : public test::AppFixture {
 protected:
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& e : app_->telemetry().queued())
      out.emplace_back(base::json::enum_text(e.type));
    return out;
  }
};

TEST_F(AppTelemetry, StartUpRecordsAppStartOnlyWhileTheSettingIsOn) {
  start();
  EXPECT_EQ(types(), std::vector<std::string>{"app_start"});
  app_.reset();
  start(R"({"telemetry":false})");
  EXPECT_TRUE(types().empty());
  app_->telemetry().track(EventType::error, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(types().empty());  // set off from the settings
}

TEST_F(AppTelemetry, SetSettingsSwitchesTelemetryEveryTime) {
  start();
  ASSERT_TRUE(call("set_settings", R"({"value":{"telemetry":false}})").ok);
  EXPECT_TRUE(types().empty());
  ASSERT_TRUE(call("report_error", R"({"code":"ui_error"})").ok);
  EXPECT_TRUE(types().empty());
  ASSERT_TRUE(call("set_settings", R"({"value":{"telemetry":true}})").ok);
  ASSERT_TRUE(call("report_error", R"({"code":"ui_error"})").ok);
  EXPECT_EQ(types(), std::vector<std::string>{"error"});

  // An empty patch applies the stored value too; a failed write touches nothing.
  ASSERT_TRUE(call("set_settings", R"({"value":{}})").ok);
  EXPECT_EQ(types().size(), 1u);
  std::filesystem::remove(settings_path());
  std::filesystem::create_directory(settings_path());  // cannot be written over
  EXPECT_FALSE(call("set_settings", R"({"value":{"telemetry":false}})").ok);
  ASSERT_TRUE(call("report_error", R"({"code":"ui_error"})").ok);
  EXPECT_EQ(types().size(), 2u);
}

TEST_F(AppTelemetry, ReportErrorQueuesTheCleanedCodeAndMessage) {
  start(R"({"telemetry":true})");
  auto answer = call("report_error", R"({"code":"UI_Rejection!","message":"TypeError: x"})");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  ASSERT_TRUE(call("report_error", R"({"code":"ui_error","message":null})").ok);

  const auto queued = app_->telemetry().queued();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[1].type, EventType::error);
  EXPECT_EQ(queued[1].code, "ui_rejection");
  EXPECT_EQ(queued[1].message, "TypeError: x");
  EXPECT_FALSE(queued[1].server_id.has_value());
  EXPECT_FALSE(queued[2].message.has_value());

  auto missing = call("report_error", R"({"message":"x"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `code` for command `report_error`: command report_error missing "
            "required key code");
  EXPECT_EQ(queued.size(), app_->telemetry().queued().size());
}

TEST_F(AppTelemetry, TheSenderSendsFirstAfter60sThenEvery300s) {
  start();  // app_start and 119 more: 120 events
  for (int i = 0; i < 119; ++i) {
    app_->telemetry().track(EventType::play_click, std::to_string(i), "build", std::nullopt);
  }
  app_->runtime().spawn(telemetry::sender_loop(app_->clock(), app_->settings(), app_->telemetry()));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(59s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_TRUE(service_.telemetry_batches().empty());
  for (std::size_t expected : {50u, 50u, 20u}) {
    const std::size_t before = service_.telemetry_batches().size();
    clock_.advance(before == 0 ? 1s : 300s);
    ASSERT_TRUE(service_.wait_for_telemetry_batches(before + 1));
    EXPECT_EQ(service_.telemetry_batches().back()["events"].size(), expected);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
  }
  EXPECT_TRUE(app_->telemetry().queued().empty());

  // With the setting off in the file's record, the sender switches telemetry off.
  ASSERT_TRUE(app_->settings().update([](Settings& s) { s.telemetry = false; }).ok());
  app_->telemetry().track(EventType::error, std::nullopt, "late", std::nullopt);
  clock_.advance(300s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_TRUE(app_->telemetry().queued().empty());
  app_->telemetry().track(EventType::error, std::nullopt, "later", std::nullopt);
  EXPECT_TRUE(app_->telemetry().queued().empty());
  EXPECT_EQ(service_.telemetry_batches().size(), 3u);
}

}  // namespace
