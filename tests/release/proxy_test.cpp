#include <map>

#include <gtest/gtest.h>

#include "client/base/base64.h"
#include "client/release/src/http_client.h"
#include "client/release/src/source.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using release::http::Proxy;
using release::http::proxy_from_environment;

constexpr const char* kVariables[] = {"ALL_PROXY",  "all_proxy",  "HTTPS_PROXY", "https_proxy",
                                      "HTTP_PROXY", "http_proxy", "NO_PROXY",    "no_proxy"};

Proxy read(const std::map<std::string, std::string>& env) {
  return proxy_from_environment([&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ProxyEnvironment, FirstUsableVariableInOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* url;
  };
  const Case cases[] = {
      {"nothing set", {}, ""},
      {"ALL_PROXY before all others",
       {{"ALL_PROXY", "http://a:1"}, {"all_proxy", "http://b:1"}, {"HTTPS_PROXY", "http://c:1"}},
       "http://a:1"},
      {"all_proxy before HTTPS_PROXY",
       {{"all_proxy", "http://b:1"}, {"HTTPS_PROXY", "http://c:1"}},
       "http://b:1"},
      {"HTTPS_PROXY before https_proxy",
       {{"HTTPS_PROXY", "http://c:1"}, {"https_proxy", "http://d:1"}},
       "http://c:1"},
      {"https_proxy before HTTP_PROXY",
       {{"https_proxy", "http://d:1"}, {"HTTP_PROXY", "http://e:1"}},
       "http://d:1"},
      {"HTTP_PROXY before http_proxy",
       {{"HTTP_PROXY", "http://e:1"}, {"http_proxy", "http://f:1"}},
       "http://e:1"},
      {"http_proxy alone", {{"http_proxy", "http://f:1"}}, "http://f:1"},
      {"unusable values are passed over",
       {{"ALL_PROXY", ""},
        {"all_proxy", "   "},
        {"HTTPS_PROXY", "ftp://c:21"},
        {"https_proxy", "http://"},
        {"HTTP_PROXY", "http://e:port"},
        {"http_proxy", "f.example:3128"}},
       "http://f.example:3128"},
      {"other schemes and credentials are kept",
       {{"HTTPS_PROXY", "socks5h://user:pw@[::1]:1080"}},
       "socks5h://user:pw@[::1]:1080"},
      {"blanks around the value are dropped", {{"HTTP_PROXY", " http://e:1 "}}, "http://e:1"},
      {"a blank inside is no address", {{"HTTP_PROXY", "http://e :1"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.env).url, c.url);
  }
}

TEST(ProxyEnvironment, NoProxyListsBothVariables) {
  EXPECT_EQ(read({{"NO_PROXY", " a.example , .b.example,"}, {"no_proxy", "127.0.0.1"}}).no_proxy,
            "a.example,.b.example,127.0.0.1");
  EXPECT_EQ(read({{"no_proxy", "localhost"}}).no_proxy, "localhost");
  // libcurl honours "*" only on its own.
  EXPECT_EQ(read({{"NO_PROXY", "a.example"}, {"no_proxy", "*"}}).no_proxy, "*");
}

TEST(ProxyCredentials, NeverAppearInTexts) {
  const Proxy proxy{.url = "http://bob:hunter22@proxy.example:8080", .no_proxy = ""};
  EXPECT_EQ(proxy.redacted(), "http://proxy.example:8080");
  const std::string scrubbed = proxy.scrub(
      "via http://bob:hunter22@proxy.example:8080, bob:hunter22@proxy.example, bob:hunter22");
  EXPECT_EQ(scrubbed.find("hunter22"), std::string::npos) << scrubbed;
  const Proxy plain{.url = "http://proxy.example:8080", .no_proxy = ""};
  EXPECT_EQ(plain.scrub("text"), "text");
}

class ProxyTest : public testing::Test {
 protected:
  ProxyTest() {
    for (const char* name : kVariables) env.set(name, std::nullopt);
    test::write_file(tree / "channels/stable.json", "{}");
    proxy.act_as_proxy();
  }
  std::string fetched_through() {
    target.clear_requests();
    proxy.clear_requests();
    auto source = release::source::open(target.url());
    EXPECT_TRUE(source.ok());
    auto got = (*source)->get("channels/stable.json");
    EXPECT_TRUE(got.ok()) << got.error().chain();
    EXPECT_EQ(target.requests().size(), 1u);
    const auto seen = proxy.requests();
    return seen.empty() ? "direct" : seen[0].target;
  }

  test::ScopedEnv env;  // the proxy variables, cleared for each test
  test::TempDir tree;
  test::HttpServer target{tree.path()};
  test::HttpServer proxy;
};

TEST_F(ProxyTest, EachVariableSendsRequestsThroughTheProxy) {
  const std::string through = target.url() + "/channels/stable.json";
  EXPECT_EQ(fetched_through(), "direct");
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(name);
    env.set(name, proxy.url());
    EXPECT_EQ(fetched_through(), through);
    env.set(name, std::nullopt);
  }
  // An address without a scheme is an HTTP proxy.
  env.set("http_proxy", "127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(fetched_through(), through);
}

TEST_F(ProxyTest, NoProxyHostsAreReachedDirectly) {
  env.set("HTTP_PROXY", proxy.url());
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    SCOPED_TRACE(name);
    env.set(name, "other.example,127.0.0.1");
    EXPECT_EQ(fetched_through(), "direct");
    env.set(name, std::nullopt);
  }
  env.set("no_proxy", "other.example");
  EXPECT_EQ(fetched_through(), target.url() + "/channels/stable.json");
}

TEST_F(ProxyTest, CredentialsAreSentButNeverShown) {
  env.set("HTTP_PROXY", "http://bob:hunter22@127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(fetched_through(), target.url() + "/channels/stable.json");
  EXPECT_EQ(proxy.requests().at(0).header("Proxy-Authorization"),
            "Basic " + base::base64_encode("bob:hunter22"));

  int closed;
  {
    test::HttpServer gone;
    closed = gone.port();
  }
  env.set("HTTP_PROXY", "http://bob:hunter22@127.0.0.1:" + std::to_string(closed));
  auto source = release::source::open(target.url());
  ASSERT_TRUE(source.ok());
  auto got = (*source)->get("channels/stable.json");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().chain().find("hunter22"), std::string::npos) << got.error().chain();
  release::source::Throttle hook;
  test::TempDir work;
  auto fetched = (*source)->fetch("channels/stable.json", work / "x", 1, hook);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain().find("hunter22"), std::string::npos);
}

}  // namespace
