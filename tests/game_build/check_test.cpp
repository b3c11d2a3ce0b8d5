// The build check against the stand-in's build file server.

#include "src/game_build/check.h"

#include <gtest/gtest.h>

#include "tests/game_build/build_fixture.h"

namespace {

using base::json::Value;
using client_build::Available;
using telemetry::EventType;
using test::BuildFile;

// Runs the build check against a published tree and looks at where its outcome shows: the
// manager's state, the "build" events and, after a failure, telemetry. A test publishes a
// manifest, starts the application and then calls run_check(). The installed build is only a
// manifest.json written into the folder, so it can be swapped between checks without laying out
// game files. An expected Available lists the version, the download in bytes and the mandatory
// flag, in that order.
class BuildCheck : public test::BuildFixture {
 protected:
  std::optional<Available> offered() { return manager().state().available; }
};

TEST_F(BuildCheck, CountsEachBlobTheInstalledBuildLacksOnce) {
  const std::vector<BuildFile> remote = {
      {"hl.exe", std::string(100, 'a')},
      {"cstrike/a.wad", std::string(200, 'b')},
      {"cstrike/copy.wad", std::string(100, 'a')},     // the same blob again
      {"cstrike/settings.scr", std::string(50, 'c')},  // the player's counts too
      {"cstrike/moved.bsp", std::string(400, 'd')},
  };
  // No version is set here, so the expected one follows the serial: 3 gives "1.0.3".
  test::ManifestFields fields;
  fields.serial = 3;
  fields.mandatory = true;
  publish(remote, fields);
  start_build();

  // Nothing installed: every distinct blob.
  ASSERT_TRUE(run_check().ok());
  // 100 + 200 + 50 + 400 = 750. copy.wad has the same content as hl.exe, so its 100 bytes are not
  // added again.
  EXPECT_EQ(offered(), (Available{"1.0.3", 750, true}));
  ASSERT_EQ(build_events().size(), 1u);
  EXPECT_EQ(build_events()[0]["available"].dump(),
            R"({"version":"1.0.3","mandatory":true,"download":750})");

  // A blob the installed manifest lists under another path is already there; the disk is not
  // looked at.
  test::write_file(
      folder() / "manifest.json",
      test::manifest_text(2, {{"cstrike/old.bsp", std::string(400, 'd')}, {"hl.exe", "old game"}}));
  ASSERT_TRUE(run_check().ok());
  // 750 - 400 = 350: old.bsp already supplies the content of moved.bsp, while hl.exe still counts
  // because its installed content differs despite the equal path.
  EXPECT_EQ(offered(), (Available{"1.0.3", 350, true}));
}

TEST_F(BuildCheck, ADownloadTooLargeToCountShowsTheLargestFigure) {
  // Valid sizes whose sum wraps to 0 in 64 bits.
  const std::uint64_t half = std::uint64_t{1} << 63;
  // The sizes are listed directly because no test could write files this large. The two hashes
  // differ, so neither entry is dropped as a repeat of the other.
  tree_.publish(test::ManifestFields{},
                std::vector<test::ListedFile>{{"cstrike/a.wad", half, std::string(64, 'a')},
                                              {"cstrike/b.wad", half, std::string(64, 'b')}});
  start_build();
  ASSERT_TRUE(run_check().ok());
  // A wrapped sum of 0 would look like an update with nothing to download, so the figure stops at
  // the largest 64-bit value.
  EXPECT_EQ(offered(), (Available{"1.0.1", ~std::uint64_t{0}, false}));
}

TEST_F(BuildCheck, OffersNothingForTheSameChannelAtTheSameOrALaterSerial) {
  const std::vector<BuildFile> files = {{"hl.exe", "game"}};
  test::ManifestFields fields;
  fields.serial = 5;
  publish(files, fields);
  start_build();
  for (std::uint64_t installed : {5, 6}) {
    // The planted offer gives the check something to clear. Without it, an empty state could also
    // mean that the check never touched the offer.
    manager().set_available(Available{"old offer", 1, false});
    test::write_file(folder() / "manifest.json", test::manifest_text(installed, files));
    ASSERT_TRUE(run_check().ok());
    EXPECT_EQ(offered(), std::nullopt) << installed;
    EXPECT_TRUE(build_events().back()["available"].is_null());
  }

  // The same serial on another channel than the setting's is an update.
  fields.channel = "beta";
  publish(files, fields);
  ASSERT_TRUE(
      app_->settings().update([](Settings& s) { s.channel = settings::Channel::beta; }).ok());
  test::write_file(folder() / "manifest.json", test::manifest_text(5, files, "stable"));
  ASSERT_TRUE(run_check().ok());
  // The files are identical, so the download is 0, yet there is an offer: a zero download must not
  // be read as being up to date.
  EXPECT_EQ(offered(), (Available{"1.0.5", 0, false}));
}

TEST_F(BuildCheck, ComparesWithBetaWhileOnlyBetaIsPublished) {
  test::ManifestFields fields;
  fields.channel = "beta";
  fields.version = "2.0.0";
  publish({{"hl.exe", "beta game"}}, fields);
  // No settings are passed and stable is never published, so the check has to turn to beta. The
  // expected 9 is the length of "beta game".
  start_build();
  ASSERT_TRUE(run_check().ok());
  EXPECT_EQ(offered(), (Available{"2.0.0", 9, false}));
}

TEST_F(BuildCheck, AFailureKeepsTheOfferAndIsRecorded) {
  publish({{"hl.exe", "game"}});
  start_build();
  ASSERT_TRUE(run_check().ok());
  ASSERT_TRUE(offered().has_value());

  // Withdrawn only after a good check, so the 404 arrives while an offer is held.
  tree_.withdraw("stable");
  auto failed = run_check();
  ASSERT_FALSE(failed.ok());
  const std::string text = failed.error().chain();
  EXPECT_NE(text.find("/build/channels/stable.json: HTTP 404"), std::string::npos) << text;
  EXPECT_EQ(offered(), (Available{"1.0.1", 4, false}));
  EXPECT_EQ(manager().state().error, text);
  EXPECT_EQ(build_events().back()["error"], text);
  EXPECT_EQ(build_events().back()["available"]["version"], "1.0.1");
  const auto queued = app_->telemetry().queued();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued.back().type, EventType::update_error);
  EXPECT_EQ(queued.back().code, "build_check");
  EXPECT_EQ(queued.back().message, text);

  // The command answers the same text; a later success clears it.
  auto answer = call("build_check");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, text);
  publish({{"hl.exe", "game"}});
  answer = call("build_check");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(answer.value["error"].is_null());
  EXPECT_EQ(answer.value["available"]["download"], 4);
}

TEST_F(BuildCheck, RefusesAManifestSignedByAnotherKeyOrWithoutAKey) {
  test::SigningKey other;
  // Writes into the same served root with a different key, so the application gets a well-formed
  // manifest whose signature does not match the key it carries.
  test::BuildTree foreign(tree_.root(), other);
  foreign.publish({}, {{"hl.exe", "game"}});
  start_build();
  auto failed = run_check();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().chain().starts_with("channels/stable.json: обновление не ставится"))
      << failed.error().chain();

  app::Config keyless = build_config();
  keyless.build_public_key = "untrusted comment: no key here\n";
  // The key comes with the configuration given at start, so trying another one takes a new
  // application, and the first is destroyed before it.
  app_.reset();
  start(std::nullopt, keyless);
  failed = run_check();
  ASSERT_FALSE(failed.ok());
  // The whole chain is this text, without the channel file in front as in the case above.
  EXPECT_EQ(failed.error().chain(), "нет открытого ключа сборки");
}

}  // namespace
