/*
 * Pins down the text formats of the updater's state and journal, and the checks a journal must
 * pass. State tests go from a struct to exact JSON and back, and feed hand-written files to
 * read_state; journal tests do the same in memory through encode_journal and decode_journal.
 * check_journal is then tried on journals whose entries do not match the manifests. The last tests
 * work on a folder: they load the installed manifest and take size and time stamps of its files.
 * Each test makes its own data or temporary folder, so their order does not matter.
 */
#include "client/release/src/state.h"

#include <fcntl.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/release/build_folder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace release::update;

// Sixty-four hex digits is the length of a SHA-256 in hex, so these pass as digests without
// hashing anything. Two different values make swapped entries show up.
const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');

// Compares the whole text, so a change of indent, member order or a line break at the end fails
// here.
TEST(StateBytes, IndentedSortedAndWithoutTrailingNewline) {
  State s{"stable", "1.2.0", 42, {}};
  // The paths go in out of order, so the sorted output cannot come from the order of insertion.
  s.files["b.txt"] = {1, 2};
  // This mtime needs 41 bits, so a 32-bit field on the way would cut it short.
  s.files["é"] = {7, 1'700'000'000'123u};
  s.files["a/c"] = {5, 6};
  s.files["B.txt"] = {3, 4};
  // Byte-wise order: capitals before small letters, multi-byte UTF-8 after ASCII.
  EXPECT_EQ(encode_state(s), R"({
  "channel": "stable",
  "version": "1.2.0",
  "serial": 42,
  "files": {
    "B.txt": {
      "size": 3,
      "mtime": 4
    },
    "a/c": {
      "size": 5,
      "mtime": 6
    },
    "b.txt": {
      "size": 1,
      "mtime": 2
    },
    "é": {
      "size": 7,
      "mtime": 1700000000123
    }
  }
})");
}

TEST(StateBytes, EmptyMapAndLargestSerial) {
  // 18446744073709551615 is 2^64 - 1. Passing through a signed integer or a double would change
  // the printed digits.
  const State s{"beta", "1", 18446744073709551615u, {}};
  // An empty map stays on one line as {}, although everything around it is indented.
  EXPECT_EQ(encode_state(s),
            "{\n  \"channel\": \"beta\",\n  \"version\": \"1\",\n"
            "  \"serial\": 18446744073709551615,\n  \"files\": {}\n}");
}

TEST(StateBytes, RoundTrip) {
  State s{"stable", "0.2.16", 9, {}};
  s.files["cstrike/maps/de_dust2.bsp"] = {123456789, 1'700'000'000'000u};
  // Zero is a real size and a real mtime here; it must come back as an entry and not be taken for
  // a missing one.
  s.files["hl.exe"] = {0, 0};
  auto back = decode_state(encode_state(s));
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_EQ(back->channel, s.channel);
  EXPECT_EQ(back->version, s.version);
  EXPECT_EQ(back->serial, s.serial);
  EXPECT_EQ(back->files, s.files);
}

// read_state gives no reason for a refusal: a damaged file looks the same to the caller as an
// absent one. So only the presence of a value is compared here.
TEST(StateDecoding, UnknownMembersAreSkippedEverythingElseIsStrict) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // Names of fixed members must be unique, both at the top and in a stamp. The paths in "files"
  // are keys of a map instead, and a repeated key is accepted.
  const std::vector<Case> cases = {
      {"extra members at the top and in a stamp",
       R"({"extra":[1],"channel":"beta","version":"1","serial":3,)"
       R"("files":{"a":{"mtime":2,"size":1,"note":"x"}}})",
       true},
      {"no serial", R"({"channel":"beta","version":"1","files":{}})", false},
      {"text after the object", R"({"channel":"beta","version":"1","serial":3,"files":{}} x)",
       false},
      {"a negative serial", R"({"channel":"beta","version":"1","serial":-3,"files":{}})", false},
      {"a fractional mtime",
       R"({"channel":"beta","version":"1","serial":3,"files":{"a":{"size":1,"mtime":2.5}}})",
       false},
      {"a stamp without size",
       R"({"channel":"beta","version":"1","serial":3,"files":{"a":{"mtime":2}}})", false},
      {"a repeated member",
       R"({"channel":"beta","channel":"beta","version":"1","serial":3,)"
       R"("files":{}})",
       false},
      {"a repeated member inside a stamp",
       R"({"channel":"beta","version":"1","serial":3,"files":{"a":{"size":1,"size":1,"mtime":2}}})",
       false},
      {"a repeated path",
       R"({"channel":"beta","version":"1","serial":3,)"
       R"("files":{"a":{"size":1,"mtime":2},"a":{"size":5,"mtime":6}}})",
       true},
      {"not an object", R"(["beta"])", false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a file left by one case cannot decide the next.
    test::TempDir dir;
    test::write_file(dir / "brenvo/update/state.json", c.text);
    EXPECT_EQ(read_state(dir.path()).has_value(), c.readable) << c.name;
  }
  // Acceptance alone does not show what was read. Here mtime stands before size in the text, and
  // the stamp must still come out as size 1, mtime 2, with the unknown members gone.
  test::TempDir dir;
  test::write_file(dir / "brenvo/update/state.json",
                   R"({"extra":[1],"channel":"beta","version":"1","serial":3,)"
                   R"("files":{"a":{"mtime":2,"size":1,"note":"x"}}})");
  const auto state = read_state(dir.path());
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->files, (StampMap{{"a", Stamp{1, 2}}}));
}

TEST(StateDecoding, ARepeatedPathKeepsTheLaterStamp) {
  // Entries take effect in text order: "a" gets {1, 2}, "b" gets {3, 4}, then the second "a"
  // replaces the first. Two entries remain, not three.
  auto state = decode_state(R"({"channel":"beta","version":"1","serial":3,)"
                            R"("files":{"a":{"size":1,"mtime":2},"b":{"size":3,"mtime":4},)"
                            R"("a":{"size":5,"mtime":6}}})");
  ASSERT_TRUE(state.ok()) << state.error().chain();
  EXPECT_EQ(state->files.size(), 2u);
  EXPECT_EQ(state->files.at("a"), (Stamp{5, 6}));
}

TEST(StateDecoding, NoFileIsNoState) {
  test::TempDir dir;
  EXPECT_FALSE(read_state(dir.path()).has_value());
}

// One write has the user flag and a size, the other has no flag and size 0, so both forms of an
// entry pass through each test that uses this journal.
Journal sample_journal() {
  Journal j;
  // Quotes, a backslash, a line break, a tab, a control character, DEL, Cyrillic and a slash.
  j.manifest = "{\"a\": \"б\\\\\"}\n\t\x01\x7f/";
  j.signature = "untrusted comment: sig\nRWQ=\n";
  j.writes = {{"cstrike/config.cfg", 5, kShaA, true}, {"hl.exe", 0, kShaB, false}};
  j.deletes = {"old/a.txt", "Б.txt"};
  return j;
}

// Unlike the state, the journal is written on one line without spaces, and a write without the
// user flag leaves the member out instead of writing false.
TEST(JournalBytes, CompactWithEscapesAndUserOnlyWhenSet) {
  auto text = encode_journal(sample_journal());
  ASSERT_TRUE(text.ok()) << text.error().chain();
  // fmt prints {{ and }} as single braces and puts a digest at each {}. In the raw strings a
  // backslash stands for itself, so \n there is the two-character JSON escape. DEL needs an
  // ordinary literal because the real byte is expected, unescaped.
  EXPECT_EQ(*text, fmt::format(R"({{"manifest":"{{\"a\": \"б\\\\\"}}\n\t\u0001)"
                               "\x7f"
                               R"(/","signature":"untrusted comment: sig\nRWQ=\n",)"
                               R"("writes":[{{"path":"cstrike/config.cfg","size":5,)"
                               R"("sha256":"{}","user":true}},)"
                               R"({{"path":"hl.exe","size":0,"sha256":"{}"}}],)"
                               R"("deletes":["old/a.txt","Б.txt"]}})",
                               kShaA, kShaB));
}

TEST(JournalBytes, EmptyListsAndRoundTrip) {
  auto empty = encode_journal(Journal{"m", "s", {}, {}});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, R"({"manifest":"m","signature":"s","writes":[],"deletes":[]})");

  const Journal j = sample_journal();
  auto text = encode_journal(j);
  ASSERT_TRUE(text.ok());
  auto back = decode_journal(*text);
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_EQ(back->manifest, j.manifest);
  EXPECT_EQ(back->signature, j.signature);
  // Must stop the test on a mismatch, since the next lines index both entries.
  ASSERT_EQ(back->writes.size(), 2u);
  EXPECT_EQ(back->writes[0].path, "cstrike/config.cfg");
  EXPECT_EQ(back->writes[0].size, 5u);
  EXPECT_EQ(back->writes[0].sha256, kShaA);
  EXPECT_TRUE(back->writes[0].user);
  EXPECT_FALSE(back->writes[1].user);
  EXPECT_EQ(back->deletes, j.deletes);
  // Encoding the decoded journal again must give the same bytes. This also covers what is not
  // compared above, such as the second write's path and digest.
  auto again = encode_journal(*back);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *text);
}

TEST(JournalBytes, InvalidUtf8IsRefused) {
  // The byte 0xff never occurs in UTF-8. The encoder must report it as an error, not drop or
  // replace it, or the stored manifest would differ from the signed one.
  auto text = encode_journal(Journal{"\xff", "s", {}, {}});
  EXPECT_FALSE(text.ok());
}

// Unknown members are skipped at the top of the journal but refused inside a write.
TEST(JournalDecoding, FileEntriesFollowTheManifestRules) {
  // Holds the members without their braces, so that a case can add one more. In the format strings
  // below {{{}}} prints one pair of braces around it.
  const std::string entry = fmt::format(R"("path":"a","size":1,"sha256":"{}")", kShaA);
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"an unknown top-level member is skipped",
       fmt::format(R"({{"v":2,"manifest":"m","signature":"s","writes":[{{{}}}],"deletes":[]}})",
                   entry),
       true},
      {"an unknown member in a write",
       fmt::format(R"({{"manifest":"m","signature":"s","writes":[{{{},"x":1}}],"deletes":[]}})",
                   entry),
       false},
      {"no deletes", R"({"manifest":"m","signature":"s","writes":[]})", false},
      {"a number among the deletes",
       R"({"manifest":"m","signature":"s","writes":[],"deletes":[1]})", false},
      {"text after the object", R"({"manifest":"m","signature":"s","writes":[],"deletes":[]}{})",
       false},
      {"a repeated member",
       R"({"manifest":"m","manifest":"m","signature":"s","writes":[],"deletes":[]})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_journal(c.text).ok(), c.valid) << c.name;
  }
}

// Each write must agree with an entry of the journal's own manifest in path, size, digest and user
// flag; each delete must be a path of the installed manifest. Paths leading out of the folder get
// the same errors as other unlisted ones.
TEST(CheckJournal, TakesWritesFromItsManifestAndDeletesFromTheInstalledOne) {
  const std::string good_manifest = test::manifest_text(2, {{"hl.exe", "x"}});
  const FileEntry hl = test::entry_of({"hl.exe", "x"});
  // The installed build has old.txt and the new one does not, which makes it the file a valid
  // journal may delete.
  const std::optional<Manifest> installed =
      test::parse_manifest(test::manifest_text(1, {{"hl.exe", "old"}, {"old.txt", "o"}}));
  // Takes the entry by value, so `hl` stays intact and each case differs from it in just the field
  // it changes.
  auto with = [](FileEntry e, auto change) {
    change(e);
    return e;
  };
  struct Case {
    const char* name;
    Journal journal;
    std::optional<Manifest> installed;
    std::string error;  // empty: valid
  };
  // In the two cases with a bad digest the path and size are right, as hl.exe holds the single
  // byte "x"; it is the digest that fails to match. Size 2 in a later case is wrong for the same
  // reason.
  const std::vector<Case> cases = {
      {"valid", {good_manifest, "s", {hl}, {"old.txt"}}, installed, ""},
      {"a write outside",
       {good_manifest, "s", {{"../outside", 1, kShaA}}, {}},
       installed,
       "журнал обновления: ../outside не из его манифеста"},
      {"an absolute write",
       {good_manifest, "s", {{"/etc/passwd", 1, kShaA}}, {}},
       installed,
       "журнал обновления: /etc/passwd не из его манифеста"},
      {"a delete outside",
       {good_manifest, "s", {}, {"cstrike/../../x"}},
       installed,
       "журнал обновления: cstrike/../../x нет в установленном манифесте"},
      {"an absolute delete",
       {good_manifest, "s", {}, {"/tmp/x"}},
       installed,
       "журнал обновления: /tmp/x нет в установленном манифесте"},
      {"a blob name with a path",
       {good_manifest, "s", {{"hl.exe", 1, "../../../../etc/passwd"}}, {}},
       installed,
       "журнал обновления: hl.exe не из его манифеста"},
      {"an upper-case digest",
       {good_manifest, "s", {{"hl.exe", 1, std::string(64, 'A')}}, {}},
       installed,
       "журнал обновления: hl.exe не из его манифеста"},
      {"another size than the manifest's",
       {good_manifest, "s", {with(hl, [](FileEntry& e) { e.size = 2; })}, {}},
       installed,
       "журнал обновления: hl.exe не из его манифеста"},
      {"the player's where the manifest's is not",
       {good_manifest, "s", {with(hl, [](FileEntry& e) { e.user = true; })}, {}},
       installed,
       "журнал обновления: hl.exe не из его манифеста"},
      {"a write in other letter case",
       {good_manifest, "s", {with(hl, [](FileEntry& e) { e.path = "HL.exe"; })}, {}},
       installed,
       "журнал обновления: HL.exe не из его манифеста"},
      {"a delete the installed manifest does not list",
       {good_manifest, "s", {hl}, {"cstrike/screenshots/shot.bmp"}},
       installed,
       "журнал обновления: cstrike/screenshots/shot.bmp нет в установленном манифесте"},
      {"a delete with nothing installed",
       {good_manifest, "s", {hl}, {"old.txt"}},
       std::nullopt,
       "журнал обновления: old.txt нет в установленном манифесте"},
      {"an invalid manifest",
       {"{}", "s", {}, {}},
       installed,
       "манифест: неверный JSON: missing member `format`"},
  };
  for (const Case& c : cases) {
    // Success is turned into an empty string, so one column of the table serves for both outcomes
    // and the full message is compared.
    auto checked = check_journal(c.journal, c.installed);
    EXPECT_EQ(checked.ok() ? "" : checked.error().chain(), c.error) << c.name;
  }
}

// The answer has two layers: a missing file is a success holding no manifest, while an unreadable
// one is an error whose message starts with the file's path.
TEST(InstalledManifest, MissingInvalidAndValid) {
  test::TempDir dir;
  auto none = load_installed_manifest(dir.path());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  test::write_file(dir / "manifest.json", "{not json");
  auto invalid = load_installed_manifest(dir.path());
  ASSERT_FALSE(invalid.ok());
  EXPECT_TRUE(invalid.error().chain().starts_with((dir / "manifest.json").string() +
                                                  ": манифест: неверный JSON: "))
      << invalid.error().chain();

  // Replaces the broken file in the same folder, so the loader has to read the disk again.
  test::write_file(dir / "manifest.json", test::manifest_text(5, {{"hl.exe", "x"}}));
  auto valid = load_installed_manifest(dir.path());
  ASSERT_TRUE(valid.ok()) << valid.error().chain();
  ASSERT_TRUE(valid->has_value());
  EXPECT_EQ((*valid)->serial, 5u);
}

TEST(Stamps, OnlyExistingFilesThatAreNotThePlayers) {
  test::TempDir dir;
  // Three of these six must get no stamp: missing.txt is not on disk, config.cfg has the user
  // flag, and SETTINGS.scr counts as the player's by its path alone, even in capitals.
  const std::vector<test::BuildFile> files = {
      {"hl.exe", "12"},
      {"cstrike/SETTINGS.scr", "s"},
      {"cstrike/config.cfg", "c", true},
      {"missing.txt", "m"},
      {"b.txt", "bbb"},
      {"C.txt", "C"},
  };
  for (const auto& f : files) {
    if (f.path != "missing.txt")
      test::write_file(release::fsutil::join_rel(dir.path(), f.path), f.content);
  }
  // The first entry is the access time, which UTIME_OMIT leaves alone. The second is 1 s and
  // 1'900'000 ns, or 1001.9 ms, and must be read as 1001: stamps hold whole milliseconds, rounded
  // down.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1, 1'900'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "hl.exe").c_str(), times, 0), 0);

  const auto manifest = test::parse_manifest(test::manifest_text(1, files));
  const StampMap stamps = manifest_stamps(dir.path(), manifest);
  std::vector<std::string> keys;
  for (const auto& [k, v] : stamps) keys.push_back(k);
  // The map's byte-wise order puts the capital C before the small b.
  EXPECT_EQ(keys, (std::vector<std::string>{"C.txt", "b.txt", "hl.exe"}));
  EXPECT_EQ(stamps.at("hl.exe"), (Stamp{2, 1001}));

  // For one file stamp_of must agree with manifest_stamps, and it answers nothing for a file that
  // is not there.
  EXPECT_EQ(stamp_of(dir.path(), "hl.exe"), std::pair(std::string("hl.exe"), Stamp{2, 1001}));
  EXPECT_EQ(stamp_of(dir.path(), "missing.txt"), std::nullopt);
}

}  // namespace
