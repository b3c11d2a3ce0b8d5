#include "src/shell/site.h"

#include <gtest/gtest.h>

#include "tests/support/app_doubles.h"
#include "tests/support/app_fixture.h"

namespace {

TEST(SiteRoot, IsTheSchemeAndHostOfTheBase) {
  struct Case {
    const char* base;
    const char* root;
  };
  const Case cases[] = {
      {"https://brenvo.example/v1", "https://brenvo.example"},
      {"https://brenvo.example/v1/", "https://brenvo.example"},
      {"https://brenvo.example", "https://brenvo.example"},
      {"https://brenvo.example/", "https://brenvo.example"},
      {"https://brenvo.example///", "https://brenvo.example"},
      {"http://127.0.0.1:8787/v1", "http://127.0.0.1:8787"},
      {"https://brenvo.example/api/v1", "https://brenvo.example"},
      {"brenvo.example/v1", "brenvo.example"},  // without "://" the search starts at the front
  };
  for (const Case& c : cases) EXPECT_EQ(site::site_root(c.base), c.root) << c.base;
}

TEST(OpenSite, OpensEachPageOfTheTableUnderTheSiteRoot) {
  struct Case {
    const char* page;
    const char* path;
  };
  const Case pages[] = {
      {"profile", "/profile"},    {"participant", "/cabinet/participant"},
      {"link_steam", "/profile"}, {"balance", "/cabinet/balance"},
      {"coins", "/coins"},        {"premium", "/premium"},
      {"shop", "/shop"},          {"market", "/market"},
      {"register", "/register"},  {"servers_5x5", "/servers?mode=5x5"},
  };
  for (const char* base : {"https://brenvo.example/v1", "https://brenvo.example/v1/",
                           "https://brenvo.example", "https://brenvo.example/"}) {
    test::FakeUrlOpener opener;
    for (const Case& c : pages) ASSERT_TRUE(site::open_site(base, c.page, opener).ok());
    const auto opened = opener.opened();
    ASSERT_EQ(opened.size(), std::size(pages));
    for (std::size_t i = 0; i < opened.size(); ++i) {
      EXPECT_EQ(opened[i], std::string("https://brenvo.example") + pages[i].path) << base;
      EXPECT_EQ(opened[i].find("/v1"), std::string::npos);
    }
  }
}

TEST(OpenSite, FailsForAnUnknownPageOrABrowserThatDidNotStart) {
  test::FakeUrlOpener opener;
  for (const char* page : {"Profile", "", "profile ", "admin"}) {
    auto opened = site::open_site("https://brenvo.example/v1", page, opener);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().chain(), std::string("неизвестная страница сайта: ") + page);
  }
  EXPECT_TRUE(opener.opened().empty());

  opener.fail_with("Operation not supported");
  auto failed = site::open_site("https://brenvo.example/v1", "shop", opener);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(), "не удалось открыть браузер: Operation not supported");
}

class OpenSiteCommand : public test::AppFixture {};

TEST_F(OpenSiteCommand, AnswersNullOrTheFailureText) {
  start();
  auto answer = call("open_site", R"({"page":"servers_5x5"})");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(urls_.opened(), std::vector<std::string>{service_.url() + "/servers?mode=5x5"});

  auto unknown = call("open_site", R"({"page":"Profile"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "неизвестная страница сайта: Profile");
  auto missing = call("open_site");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `page` for command `open_site`: command open_site missing required key "
            "page");
  auto mistyped = call("open_site", R"({"page":5})");
  EXPECT_FALSE(mistyped.ok);
  EXPECT_EQ(urls_.opened().size(), 1u);
}

}  // namespace
