// The demo's build: signed with a key minisign made, exactly as minisign itself signs.

#include "tests/support/demo_build.h"

#include <gtest/gtest.h>

#include "client/base/base64.h"
#include "client/release/src/manifest.h"
#include "client/release/src/minisign.h"
#include "src/game_build/build_source.h"
#include "src/shell/app_config.h"
#include "tests/support/process.h"
#include "tests/support/signing.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Checks the demo build helper against the real minisign tool, and the keys compiled into the
// launcher against the code that reads them. SetUp makes a fresh key pair without a password in a
// temporary folder. Where the tool is not installed, the skip in SetUp also keeps the test body
// from running, so the tests may dereference tool_ without checking it.
class DemoBuild : public testing::Test {
 protected:
  void SetUp() override {
    tool_ = test::minisign_tool();
    if (!tool_) GTEST_SKIP() << "minisign is not installed";
    const auto made = test::run_process(*tool_, {"-G", "-W", "-p", (dir_ / "build.pub").string(),
                                                 "-s", (dir_ / "build.key").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }

  test::TempDir dir_;
  std::optional<fs::path> tool_;
};

TEST_F(DemoBuild, PublishesAValidManifestSignedAsMinisignSignsIt) {
  const fs::path tree = dir_ / "tree";
  auto manifest = test::make_demo_build(tree, dir_ / "build.key");
  ASSERT_TRUE(manifest.ok()) << manifest.error().chain();
  const fs::path channel = tree / "channels" / "stable.json";
  EXPECT_EQ(test::read_file(channel), *manifest);
  auto parsed = release::manifest::Manifest::parse(*manifest);
  ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
  for (const auto& f : parsed->files) {
    // Blobs are stored by hash under a folder named after its first two characters, so a listed
    // file is found through sha256 and not through its path.
    EXPECT_EQ(fs::file_size(tree / "files" / f.sha256.substr(0, 2) / f.sha256), f.size) << f.path;
  }

  // minisign accepts it, and signs the same bytes with the same comment to the same file.
  const auto verified = test::run_process(
      *tool_, {"-V", "-p", (dir_ / "build.pub").string(), "-m", channel.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  const fs::path copy = dir_ / "copy.json";
  test::write_file(copy, *manifest);
  // Ed25519 signatures are deterministic, so the same key, message and trusted comment must give
  // the same bytes. The comment is passed explicitly because the tool's default would carry the
  // current time and the name copy.json.
  const auto signed_by_tool =
      test::run_process(*tool_, {"-S", "-s", (dir_ / "build.key").string(), "-m", copy.string(),
                                 "-t", "timestamp:1718000000\tfile:stable.json\thashed"});
  ASSERT_EQ(signed_by_tool.exit_code, 0) << signed_by_tool.err;
  EXPECT_EQ(test::read_file(channel.string() + ".minisig"),
            test::read_file(copy.string() + ".minisig"));
}

TEST_F(DemoBuild, RefusesAKeyItCannotSignWith) {
  const std::string text = test::read_file(dir_ / "build.key");
  const std::string comment = text.substr(0, text.find('\n') + 1);
  // The second line of the key file is the base64 record. The cases below change the decoded bytes
  // and encode them again, so they fail on the record's content and not on broken base64.
  std::string record = *base::base64_decode(test::lines_of(text)[1]);
  auto with_record = [&](std::string changed) {
    return comment + base::base64_encode(changed) + "\n";
  };
  std::string damaged = record;
  damaged[62] = static_cast<char>(damaged[62] ^ 1);  // the seed no longer gives its public key
  std::string locked = record;
  // Bytes 2 and 3 name the key derivation in minisign's format. "Sc" stands for scrypt, which
  // marks the key as password protected even though nothing in it is really encrypted.
  locked[2] = 'S';
  locked[3] = 'c';

  const std::vector<std::pair<std::string, std::string>> cases = {
      {with_record(damaged), "the secret key is damaged"},
      {with_record(locked), "the secret key is protected by a password"},
      {with_record(record.substr(0, 100)), "not a minisign secret key"},
      {"untrusted comment: nothing\n", "not a minisign secret key"},
  };
  for (const auto& [key_text, failure] : cases) {
    test::write_file(dir_ / "bad.key", key_text);
    auto made = test::make_demo_build(dir_ / "tree", dir_ / "bad.key");
    ASSERT_FALSE(made.ok()) << failure;
    // The path of the key file leads the message, so the user can tell which file was refused.
    EXPECT_EQ(made.error().chain(), (dir_ / "bad.key").string() + ": " + failure);
  }
}

}  // namespace

// The launcher's compiled-in keys must be readable as they are carried: a demo or release build
// whose key text was cut would refuse every build and every update.
TEST(CompiledInKeys, AreReadable) {
  const app::Config config = app::Config::compiled_in();
  auto build_key = client_build::public_key(config.build_public_key);
  EXPECT_TRUE(build_key.ok()) << build_key.error().chain();
  // An empty updater key is accepted and skipped, whereas the build key above must always be
  // readable.
  if (!config.updater_public_key.empty()) {
    // The updater key is carried as base64 around the whole key file text, so it is decoded once
    // before parsing; the build key is passed on as it stands.
    auto text = base::base64_decode(config.updater_public_key);
    ASSERT_TRUE(text.has_value());
    auto updater_key = release::minisign::PublicKey::parse(*text);
    EXPECT_TRUE(updater_key.ok()) << updater_key.error().chain();
  }
}
