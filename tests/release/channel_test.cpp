/*
 * Checks how the updater picks a channel and how it obtains that channel's signed manifest.
 * Picking is tested first with scripted answers that also record each request, then over HTTP and
 * from a folder. Fetching is tested through a fixture that publishes a manifest and signature into
 * a temporary folder and compares either the received bytes or the full error chain. The last
 * tests run both steps in the order an update needs: the channel resolved first is the one then
 * fetched and verified.
 */
#include "client/release/src/channel.h"

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/http_server.h"
#include "tests/support/signing.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using release::update::fetch_channel_manifest;
using release::update::resolve_channel;

// Doubled braces are literal braces to fmt. The text is a valid manifest with format 1; another
// format gives one that can be signed correctly and still be refused by the parser.
std::string manifest_text(std::string_view channel, int format = 1) {
  return fmt::format(
      R"({{"format":{},"product":"brenvo-cs16","version":"1.4.0","channel":"{}","serial":12,)"
      R"("published_at":"2024-05-01T10:00:00Z","min_launcher":"0.2.0","files":[)"
      R"({{"path":"hl.exe","size":3,"sha256":"{}"}}]}})",
      format, channel, std::string(64, 'c'));
}

release::minisign::PublicKey public_key_of(const test::SigningKey& key) {
  auto parsed = release::minisign::PublicKey::from_base64(key.public_key_line());
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? *parsed : release::minisign::PublicKey{};
}

// A source that answers each path from a table and records what was asked.
class ScriptedSource : public release::source::Source {
 public:
  // A path missing from this table gets a plain error without the kNotFound kind, so a forgotten
  // entry does not pass for an absent channel.
  std::map<std::string, base::Result<std::string>> answers;
  std::vector<std::string> asked;

  base::Result<std::string> get(std::string_view relative) override {
    asked.emplace_back(relative);
    const auto it = answers.find(std::string(relative));
    if (it == answers.end()) return base::Error("not scripted");
    return it->second;
  }
  base::Result<std::uint64_t> fetch(std::string_view, const std::filesystem::path&, std::uint64_t,
                                    release::source::Throttle&) override {
    return base::Error("not used");
  }
};

// The kind marks the absence, not the text: "404" here is only a message.
base::Error absent(std::string text) {
  return base::Error(std::move(text)).with_kind(release::source::kNotFound);
}

TEST(ResolveChannel, FallsBackToBetaOnlyWhenStableIsAbsent) {
  // This is no usable manifest, yet it is enough for a channel to count as published: resolving
  // looks at whether the get succeeds, and leaves the content to the later fetch.
  const base::Result<std::string> found = std::string("{}");
  struct Case {
    const char* name;
    const char* requested;
    std::map<std::string, base::Result<std::string>> answers;
    const char* answer;
    std::vector<std::string> asked;
  };
  const std::string stable = "channels/stable.json";
  const std::string beta = "channels/beta.json";
  const Case cases[] = {
      {"stable published", "stable", {{stable, found}, {beta, found}}, "stable", {stable}},
      {"only beta published",
       "stable",
       {{stable, absent("404")}, {beta, found}},
       "beta",
       {stable, beta}},
      {"nothing published",
       "stable",
       {{stable, absent("404")}, {beta, absent("404")}},
       "stable",
       {stable, beta}},
      {"stable fails otherwise",
       "stable",
       {{stable, base::Error("timed out")}, {beta, found}},
       "stable",
       {stable}},
      {"absence deep in the chain counts",
       "stable",
       {{stable, absent("404").context("wrapped")}, {beta, found}},
       "beta",
       {stable, beta}},
      {"beta is not touched", "beta", {}, "beta", {}},
      {"other channels are answered unchanged", "nightly", {}, "nightly", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source;
    source.answers = c.answers;
    EXPECT_EQ(resolve_channel(source, c.requested), c.answer);
    // The requests matter as much as the answer: beta must not be asked for once stable is found
    // or fails for another reason, and a request for beta or nightly must cause no traffic at all.
    EXPECT_EQ(source.asked, c.asked);
  }
}

TEST(ResolveChannel, AgainstTheServer) {
  test::TempDir tree;
  test::HttpServer server(tree.path());
  // The header limit of 500 ms is well below the 5 s delay used further down, so that case ends as
  // a timeout.
  release::source::HttpSource source(server.url(), {}, {.connect = 2s, .headers = 500ms});

  test::write_file(tree / "channels/beta.json", manifest_text("beta"));
  EXPECT_EQ(resolve_channel(source, "stable"), "beta");
  test::write_file(tree / "channels/stable.json", manifest_text("stable"));
  EXPECT_EQ(resolve_channel(source, "stable"), "stable");

  // With stable gone and beta still present, a wrong fallback would show as "beta". A server
  // error, a refusal or a timeout does not prove that stable is absent, so the answer must stay
  // "stable".
  std::filesystem::remove(tree / "channels/stable.json");
  for (const test::Faults& f : {test::Faults{.status = 500}, test::Faults{.status = 403},
                                test::Faults{.header_delay = 5s}}) {
    server.set_faults(f);
    EXPECT_EQ(resolve_channel(source, "stable"), "stable");
  }
  server.set_faults({.status = 410});
  EXPECT_EQ(resolve_channel(source, "stable"), "stable");  // beta answers 410 as well

  // The folder has only beta.json left, so a missing file must count as absence just as a 404
  // does.
  release::source::FolderSource folder(tree.path());
  EXPECT_EQ(resolve_channel(folder, "stable"), "beta");
}

class FetchChannelManifest : public testing::Test {
 protected:
  void publish(std::string_view channel, const std::string& manifest, const std::string& sig) {
    test::write_file(tree / fmt::format("channels/{}.json", channel), manifest);
    test::write_file(tree / fmt::format("channels/{}.json.minisig", channel), sig);
  }
  std::string error_of(std::string_view channel) {
    // A success gives a text that no expected error equals, so a case that wrongly passes shows up
    // as a plain mismatch.
    auto fetched = fetch_channel_manifest(source, channel, public_key);
    return fetched.ok() ? "<fetched>" : fetched.error().chain();
  }

  // Members are built in this order: the source needs the path of the tree, and the public key
  // needs the signing key.
  test::TempDir tree;
  release::source::FolderSource source{tree.path()};
  test::SigningKey key;
  const release::minisign::PublicKey public_key = public_key_of(key);
};

TEST_F(FetchChannelManifest, AnswersTheVerifiedManifestAsReceived) {
  const std::string raw = manifest_text("stable");
  // A signature with CRLF line ends must verify and must also come back with those line ends, not
  // normalised.
  const std::string signature = test::with_crlf(key.sign(raw));
  publish("stable", raw, signature);
  auto fetched = fetch_channel_manifest(source, "stable", public_key);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(fetched->raw, raw);
  EXPECT_EQ(fetched->signature, signature);
  EXPECT_EQ(fetched->manifest.channel, "stable");
  EXPECT_EQ(fetched->manifest.serial, 12u);
}

TEST_F(FetchChannelManifest, FailureTable) {
  test::SigningKey other;
  const std::string stable = manifest_text("stable");
  // The manifest ends in "]}", and the bracket becomes a space: same length, one byte changed. The
  // JSON is broken too, yet the expected error is about the signature, so verification must come
  // before parsing.
  const std::string changed = stable.substr(0, stable.size() - 2) + " }";
  std::string not_utf8 = key.sign(stable);
  // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it, so decoding stops at byte 20,
  // where the pair was inserted.
  not_utf8.insert(20, "\xC3\x28");

  struct Case {
    const char* name;
    std::string manifest;
    std::string signature;
    std::string error;
  };
  // The last two cases carry correct signatures, as otherwise they would fail at verification and
  // never reach the channel and format checks.
  const Case cases[] = {
      {"one changed manifest byte", changed, key.sign(stable),
       "channels/stable.json: обновление не ставится: подпись не сходится: Signature "
       "verification failed"},
      {"another key", stable, other.sign(stable),
       fmt::format("channels/stable.json: обновление не ставится: подпись не сходится: Signature "
                   "key id: {} is different from public key: {}",
                   release::minisign::key_id_text(public_key_of(other).key_id),
                   release::minisign::key_id_text(public_key.key_id))},
      {"legacy signature", stable, key.sign_parts(stable, test::kTrustedComment, true).text(),
       "channels/stable.json: обновление не ставится: подпись не сходится: Legacy signatures are "
       "not accepted"},
      {"unreadable signature", stable, "untrusted comment: x\n",
       "channels/stable.json: обновление не ставится: подпись не читается: Missing signature"},
      {"signature not UTF-8", stable, not_utf8,
       "подпись не в UTF-8: invalid UTF-8 sequence at byte 20"},
      {"manifest of another channel", manifest_text("beta"), key.sign(manifest_text("beta")),
       "channels/stable.json: в манифесте канал beta, а не stable"},
      {"signed manifest that breaks a rule", manifest_text("stable", 2),
       key.sign(manifest_text("stable", 2)), "манифест: формат 2 не поддерживается (нужен 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish("stable", c.manifest, c.signature);
    EXPECT_EQ(error_of("stable"), c.error);
  }
}

TEST_F(FetchChannelManifest, SourceErrorsPassUnchanged) {
  // Channel names are case-sensitive, and an unknown one is refused with its own message instead
  // of a source error.
  EXPECT_EQ(error_of("nightly"), "канал nightly: есть только beta и stable");
  EXPECT_EQ(error_of("Stable"), "канал Stable: есть только beta и stable");

  // The expected text is taken from the source itself, so the test holds whatever wording the
  // source uses for a missing file.
  auto missing = source.get("channels/beta.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_of("beta"), missing.error().chain());

  // Now the manifest is there and the signature is not, which moves the failure to the second
  // request.
  test::write_file(tree / "channels/beta.json", manifest_text("beta"));
  auto no_signature = source.get("channels/beta.json.minisig");
  ASSERT_FALSE(no_signature.ok());
  EXPECT_EQ(error_of("beta"), no_signature.error().chain());
}

TEST(FetchChannelManifestHttp, UnreachableServerStaysOnStableAndFailsWithTheSourceError) {
  int port;
  {
    // The server lives only in this block. Its port is known to have been free to bind, and
    // nothing of this test listens on it afterwards.
    test::HttpServer gone;
    port = gone.port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  release::source::HttpSource source(base, {});
  EXPECT_EQ(resolve_channel(source, "stable"), "stable");
  test::SigningKey key;
  auto fetched = fetch_channel_manifest(source, "stable", public_key_of(key));
  ASSERT_FALSE(fetched.ok());
  // Only the outermost text is compared, because the cause below it depends on the system's
  // connection error.
  EXPECT_EQ(fetched.error().text(), base + "/channels/stable.json");
}

TEST(FetchChannelManifestHttp, OnlyBetaPublishedGivesTheBetaBuild) {
  test::TempDir tree;
  test::HttpServer server(tree.path());
  test::SigningKey key;
  const std::string beta = manifest_text("beta");
  test::write_file(tree / "build/channels/beta.json", beta);
  test::write_file(tree / "build/channels/beta.json.minisig", key.sign(beta));
  // The address has a path of its own, so "channels/beta.json" must be resolved below /build and
  // not at the server's root.
  auto source = release::source::open(server.url() + "/build");
  ASSERT_TRUE(source.ok());

  const std::string channel = resolve_channel(**source, "stable");
  EXPECT_EQ(channel, "beta");
  auto fetched = fetch_channel_manifest(**source, channel, public_key_of(key));
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(fetched->raw, beta);
}

}  // namespace
