/*
 * Follows a connect link from a program argument to the interface. The first tests take pure
 * functions one by one: finding the link among the start arguments, extracting its id, spotting
 * the play flag, and packing a second start's arguments into a message and back. The Links fixture
 * then runs a whole app on test doubles and checks the effects of a link: the window is shown, the
 * id is emitted as an event and kept until the take_pending_link command collects it. Bad links
 * leave only a telemetry code.
 */
#include "src/shell/deep_links.h"

#include <future>

#include <gtest/gtest.h>

#include "src/app/app.h"
#include "src/shell/single_instance.h"
#include "tests/support/app_doubles.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace {

using base::json::Value;

// Both constants spell the same id, so a link with the upper-case form must come out as kId.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUpperId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(ParseConnectLink, TakesTheIdInLowerCaseAndNothingElse) {
  struct Case {
    std::string link;
    std::optional<std::string> id;
  };
  const std::string id = kId;
  // The prefix has to match exactly, in lower case and with a single slash before the id, while
  // slashes after the id are dropped. The id must be hexadecimal digits grouped 8-4-4-4-12. One
  // row keeps the length of 36 but moves the first hyphen by one place; another ends in a two-byte
  // Cyrillic letter, so it has 36 characters but 37 bytes.
  const std::vector<Case> cases = {
      {"brenvo://connect/" + id, id},
      {std::string("brenvo://connect/") + kUpperId, id},
      {"brenvo://connect/" + id + "/", id},
      {"brenvo://connect/" + id + "///", id},
      {"brenvo://connect/0f8fad5b-d9cb-469f-a165-70867728950E", id},
      {"brenvo://connect/" + id + "?password=1", std::nullopt},
      {"brenvo://connect/" + id + "/more", std::nullopt},
      {"brenvo://connect/" + id + "#x", std::nullopt},
      {"brenvo://connect/0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt},
      {"brenvo://connect/0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt},
      {"brenvo://connect/0f8fad5bd-9cb-469f-a165-70867728950e", std::nullopt},
      {"brenvo://connect/0f8fad5b-d9cb-469f-a165-70867728950ee", std::nullopt},
      {"brenvo://CONNECT/" + id, std::nullopt},
      {"brenvo://connect//" + id, std::nullopt},
      {"brenvo://connect/", std::nullopt},
      {"brenvo://", std::nullopt},
      {"brenvo:/", std::nullopt},
      {"BRENVO://connect/" + id, std::nullopt},  // the URL's text form has the scheme lowered
      {"steam://connect/" + id, std::nullopt},
      {"brenvo://connect/0f8fad5b-d9cb-469f-a165-70867728950\xD0\xB5", std::nullopt},
      {"brenvo://connect/ 0f8fad5b-d9cb-469f-a165-7086772895", std::nullopt},
      {"", std::nullopt},
  };
  // Printing the link names the failing row, as all rows share this one check.
  for (const auto& c : cases) {
    EXPECT_EQ(deep_links::parse_connect_link(c.link), c.id) << c.link;
  }
}

TEST(StartLink, IsTheOnlyArgumentWhenItIsABrenvoUrl) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const std::string link = std::string("brenvo://connect/") + kId;
  // Only the scheme is judged, so "brenvo:anything" comes through and checking the id is left to
  // parse_connect_link. The link is returned in normalized form: scheme lowered, blanks at the
  // ends trimmed, a line break inside removed. Any argument beside the link, before or after it,
  // means no link at all. A scheme that merely begins alike, such as brenvo-app, does not count.
  const std::vector<Case> cases = {
      {{"/usr/bin/brenvo-launcher", link}, link},
      {{"/usr/bin/brenvo-launcher", "BRENVO://connect/x"}, "brenvo://connect/x"},
      {{"/usr/bin/brenvo-launcher", "Brenvo:anything"}, "brenvo:anything"},
      {{"/usr/bin/brenvo-launcher", " \t" + link + "\n"}, link},
      {{"/usr/bin/brenvo-launcher", "brenvo://conn\nect/" + std::string(kId)}, link},
      {{"/usr/bin/brenvo-launcher", link, "--play"}, std::nullopt},
      {{"/usr/bin/brenvo-launcher", "--play", link}, std::nullopt},
      {{"/usr/bin/brenvo-launcher"}, std::nullopt},
      {{}, std::nullopt},
      {{"/usr/bin/brenvo-launcher", "https://brenvo.ru/"}, std::nullopt},
      {{"/usr/bin/brenvo-launcher", "brenvo-app://app/index.html"}, std::nullopt},
      {{"/usr/bin/brenvo-launcher", "brenvo"}, std::nullopt},
      {{"/usr/bin/brenvo-launcher", "/home/player/brenvo://x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = deep_links::start_link(c.args);
    // Rows with fewer than two arguments have no args[1] to print.
    EXPECT_EQ(got, c.link) << (c.args.size() > 1 ? c.args[1] : "(no argument)");
  }
}

TEST(HasPlayFlag, LooksAfterTheProgramPathForTheExactFlag) {
  using single_instance::has_play_flag;
  EXPECT_TRUE(has_play_flag({"launcher", "--play"}));
  EXPECT_TRUE(has_play_flag({"launcher", "brenvo://connect/x", "--play"}));
  // The first entry is the program path and is skipped, even if it reads like the flag.
  EXPECT_FALSE(has_play_flag({"--play"}));
  EXPECT_FALSE(has_play_flag({}));
  EXPECT_FALSE(has_play_flag({"launcher", "--Play"}));
  EXPECT_FALSE(has_play_flag({"launcher", "--play=1"}));
}

TEST(InstanceMessage, CarriesArgumentsAndFolderAndRefusesAnythingElse) {
  // The empty last argument is there on purpose: it has to survive the round trip and not be
  // dropped.
  const single_instance::Message message{{"/opt/brenvo/brenvo-launcher", "brenvo://connect/x", ""},
                                         "/home/player"};
  auto back = single_instance::decode(single_instance::encode(message));
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_EQ(back->args, message.args);
  EXPECT_EQ(back->working_dir, message.working_dir);

  // Argument bytes that are not UTF-8 still travel; only they are replaced.
  auto odd = single_instance::decode(single_instance::encode({{"launcher", "a\xFFz"}, "/"}));
  ASSERT_TRUE(odd.ok());
  // The single byte FF comes back as EF BF BD, the UTF-8 form of U+FFFD, with its neighbours
  // untouched.
  EXPECT_EQ(odd->args[1], "a\xEF\xBF\xBDz");

  // Decoding is strict: a missing member, a wrong type, an unknown extra member, a non-object,
  // empty input and a non-string argument are each refused.
  for (const char* bad : {R"({"args":["a"]})", R"({"args":"a","working_dir":"/"})",
                          R"({"args":["a"],"working_dir":"/","extra":1})", "[]", "",
                          R"({"args":[1],"working_dir":"/"})"}) {
    EXPECT_FALSE(single_instance::decode(bad).ok()) << bad;
  }
}

// Counts what the core asks of the window.
class CountingWindow final : public app::Window {
 public:
  void show() override { ++shown; }
  void request_attention() override {}
  void set_tray_tooltip(std::string) override {}
  int shown = 0;
};

class Links : public testing::Test {
 protected:
  Links() {
    app::Config config = app::Config::compiled_in();
    config.app_id = "test.brenvo";
    app_ =
        std::make_unique<app::App>(config, sink_, folders_, urls_, dialog_, clock_,
                                   runtime::Runtime::Options{.workers = 1, .blocking_threads = 1});
    app_->attach_window(window_);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // constructor.
    EXPECT_TRUE(app_->setup().ok());
  }

  // Goes through the command registry, as a caller by name would. The callback holds a reference
  // to the local promise, which works because get() blocks here until the reply has set it.
  Value take_pending_link() {
    std::promise<commands::Answer> answer;
    app_->commands().invoke("take_pending_link", Value::object(),
                            [&answer](commands::Answer a) { answer.set_value(std::move(a)); });
    auto got = answer.get_future().get();
    EXPECT_TRUE(got.ok);
    return got.value;
  }

  // The telemetry codes of "error" events queued so far.
  std::vector<std::string> error_codes() const {
    std::vector<std::string> codes;
    for (const auto& event : app_->telemetry().queued()) {
      // An error event without a code becomes an empty string, so it still shows up in the list
      // and fails a comparison.
      if (event.type == telemetry::EventType::error) codes.push_back(event.code.value_or(""));
    }
    return codes;
  }

  std::vector<std::string> emitted_links() const {
    std::vector<std::string> ids;
    for (const auto& event : sink_.events()) {
      // Any other kind of event in the sink fails the test, so the returned ids account for
      // everything emitted so far.
      EXPECT_EQ(event.name, "deep-link");
      ids.push_back(event.payload.get<std::string>());
    }
    return ids;
  }

  test::TempDir dir_;
  // Uses the path of dir_, which therefore has to be declared first.
  test::FixedFolders folders_{dir_.path()};
  test::FakeUrlOpener urls_;
  test::FakeFolderDialog dialog_;
  test::RecordingSink sink_;
  test::FakeClock clock_;
  CountingWindow window_;
  // Declared last so that it is destroyed first, while the window, the clock and the other doubles
  // it was given still exist.
  std::unique_ptr<app::App> app_;
};

TEST_F(Links, AValidLinkShowsTheWindowKeepsTheIdAndEmitsIt) {
  deep_links::handle_deep_link(app_->link_services(), std::string("brenvo://connect/") + kUpperId);
  EXPECT_EQ(window_.shown, 1);
  EXPECT_EQ(emitted_links(), std::vector<std::string>{kId});
  EXPECT_EQ(take_pending_link(), Value(kId));
  // Taking the link clears it, so the second call finds nothing.
  EXPECT_EQ(take_pending_link(), Value(nullptr));
}

TEST_F(Links, AnInvalidLinkIsOnlyRecorded) {
  deep_links::handle_deep_link(app_->link_services(), "brenvo://connect/not-an-id");
  EXPECT_EQ(window_.shown, 0);
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_EQ(take_pending_link(), Value(nullptr));
  EXPECT_EQ(error_codes(), std::vector<std::string>{"bad_deep_link"});

  // Nothing is recorded while the player has telemetry off.
  app_->telemetry().set_enabled(false);
  deep_links::handle_deep_link(app_->link_services(), "brenvo://nothing");
  // The list is empty as a whole: the second link left no record, and the code queued before
  // telemetry was switched off is gone as well.
  EXPECT_TRUE(error_codes().empty());
}

TEST_F(Links, TheLastOfSeveralLinksStaysPending) {
  const std::string second = "11111111-2222-3333-4444-555555555555";
  deep_links::handle_deep_link(app_->link_services(), std::string("brenvo://connect/") + kId);
  deep_links::handle_deep_link(app_->link_services(), "brenvo://connect/" + second + "/");
  // Both ids are emitted in order, but there is one pending place, and the later link overwrites
  // the earlier.
  EXPECT_EQ(emitted_links(), (std::vector<std::string>{kId, second}));
  EXPECT_EQ(take_pending_link(), Value(second));
}

TEST_F(Links, ASecondStartDeliversItsLinkThenShowsTheWindowOnceMore) {
  const std::string link = std::string("brenvo://connect/") + kUpperId;
  single_instance::on_second_instance(app_->link_services(), {{"/opt/brenvo-launcher", link}, "/"});
  EXPECT_EQ(emitted_links(), std::vector<std::string>{kId});
  // Two, because handling the valid link shows the window and the second start then shows it
  // again.
  EXPECT_EQ(window_.shown, 2);
  EXPECT_EQ(take_pending_link(), Value(kId));
}

TEST_F(Links, ASecondStartWithFurtherArgumentsOrAMalformedIdDeliversNoLink) {
  const std::string link = std::string("brenvo://connect/") + kId;
  single_instance::on_second_instance(app_->link_services(),
                                      {{"/opt/brenvo-launcher", link, "--play"}, "/"});
  // The added "x" makes the last group of the id 13 characters long, so the link is found but
  // refused.
  single_instance::on_second_instance(app_->link_services(),
                                      {{"/opt/brenvo-launcher", link + "x"}, "/"});
  single_instance::on_second_instance(app_->link_services(), {{"/opt/brenvo-launcher"}, "/"});
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_EQ(take_pending_link(), Value(nullptr));
  // One for each of the three starts; a refused or absent link adds no showing of its own.
  EXPECT_EQ(window_.shown, 3);
  // Only the start whose one argument was a brenvo URL carried a link, a bad one.
  EXPECT_EQ(error_codes(), std::vector<std::string>{"bad_deep_link"});
}

}  // namespace
