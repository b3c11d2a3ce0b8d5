/*
 * Checks the manifest reader mostly by turning a JSON value into text, parsing it and comparing
 * the whole error chain, so both the wording and the first failure reported are pinned. A valid
 * document comes from manifest_with and file, a test spoils one part of it, and parse_error folds
 * the outcome into a single string. The decoding cases edit the dumped text instead, because a
 * repeated key or a stray trailing byte has to be written into the text itself. Timestamps, paths
 * and versions are also tested by calling their own functions directly.
 */
#include "client/release/src/manifest.h"

#include <gtest/gtest.h>

#include "client/base/text.h"

namespace {

using release::manifest::Manifest;
using Value = base::json::Value;

// The form alone matters here: parse gets no file contents to hash, so 64 lower-case hex digits
// are enough for an entry to pass.
const std::string kSha(64, 'a');

Value file(std::string path, std::string sha = kSha) {
  return Value{{"path", std::move(path)}, {"size", 1}, {"sha256", std::move(sha)}};
}

// Calling this with no argument gives one valid entry, while an explicit {} gives none. The files
// member starts as an array so that an empty list is still written as [] and not as null.
Value manifest_with(std::vector<Value> files = {file("hl.exe")}) {
  Value m = {{"format", 1},
             {"product", "brenvo-cs16"},
             {"version", "1.2.3"},
             {"channel", "stable"},
             {"serial", 7},
             {"published_at", "2024-05-01T10:00:00Z"},
             {"min_launcher", "0.2.0"},
             {"files", Value::array()}};
  for (auto& f : files) m["files"].push_back(std::move(f));
  return m;
}

// Success becomes a visible word, so one string comparison covers both outcomes and a failing test
// prints the actual error.
std::string parse_error(const std::string& text) {
  auto m = Manifest::parse(text);
  return m.ok() ? "<valid>" : m.error().chain();
}
std::string parse_error(const Value& v) {
  return parse_error(v.dump());
}

TEST(Manifest, ParsesEveryField) {
  Value v = manifest_with({file("cstrike/config.cfg"), file("hl.exe", std::string(64, '0'))});
  // Only the first entry gets the flag; the second one shows that a missing flag reads as false.
  v["files"][0]["user"] = true;
  v["mandatory"] = true;
  // The largest 64-bit unsigned value, 2^64-1. It would not survive a trip through a signed
  // integer or a double.
  v["serial"] = 18446744073709551615u;
  auto m = Manifest::parse(v.dump());
  ASSERT_TRUE(m.ok()) << m.error().chain();
  EXPECT_EQ(m->format, 1u);
  EXPECT_EQ(m->product, "brenvo-cs16");
  EXPECT_EQ(m->version, "1.2.3");
  EXPECT_EQ(m->channel, "stable");
  EXPECT_EQ(m->serial, 18446744073709551615u);
  EXPECT_EQ(m->min_launcher, "0.2.0");
  EXPECT_TRUE(m->mandatory);
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_EQ(m->files[0].path, "cstrike/config.cfg");
  EXPECT_TRUE(m->files[0].user);
  EXPECT_FALSE(m->files[1].user);
  EXPECT_EQ(m->files[1].size, 1u);
}

TEST(Manifest, DefaultsAndEmptyFiles) {
  Value v = manifest_with({});
  auto m = Manifest::parse(v.dump());
  ASSERT_TRUE(m.ok()) << m.error().chain();
  EXPECT_FALSE(m->mandatory);
  EXPECT_TRUE(m->files.empty());

  Value user_false = manifest_with();
  // A flag written out as false is accepted just like an absent one.
  user_false["files"][0]["user"] = false;
  EXPECT_EQ(parse_error(user_false), "<valid>");
}

// The name becomes part of the test name, so it must be unique and hold only letters and digits.
struct DecodeCase {
  const char* name;
  std::string text;
};

class ManifestJson : public testing::TestWithParam<DecodeCase> {};

// Only the prefix is compared; the detail after it is left open.
TEST_P(ManifestJson, RefusedAsInvalidJson) {
  EXPECT_TRUE(parse_error(GetParam().text).starts_with("манифест: неверный JSON: "))
      << parse_error(GetParam().text);
}

// Changes the first match only. If the pattern is absent, find returns npos and
// std::string::replace throws std::out_of_range, so a stale pattern cannot quietly yield an
// unchanged manifest.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Built from kSha during static initialisation, so it must stay below it in this file. The
// patterns given to replace rely on this compact form, with no blank after a colon.
const std::string kGood = manifest_with().dump();

// Several values sit just past a limit: 4294967297 is 2^32+1, which would become the valid format
// 1 if cut to 32 bits, and 18446744073709551616 is 2^64, one more than the serial can hold. The
// repeated size has the same value twice, so the repetition itself is what gets refused.
// MissingSerial removes the comma too, leaving well-formed JSON that lacks only that member.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestJson,
    testing::Values(
        DecodeCase{"RepeatedTopLevel", replace(kGood, "\"serial\":7", "\"serial\":7,\"serial\":8")},
        DecodeCase{"RepeatedInEntry", replace(kGood, "\"size\":1", "\"size\":1,\"size\":1")},
        DecodeCase{"UnknownTopLevel",
                   replace(kGood, "\"serial\":7", "\"serial\":7,\"notes\":\"\"")},
        DecodeCase{"UnknownInEntry", replace(kGood, "\"size\":1", "\"size\":1,\"mode\":420")},
        DecodeCase{"FormatAsFraction", replace(kGood, "\"format\":1", "\"format\":1.0")},
        DecodeCase{"FormatBeyond32Bits", replace(kGood, "\"format\":1", "\"format\":4294967297")},
        DecodeCase{"Serial2To64",
                   replace(kGood, "\"serial\":7", "\"serial\":18446744073709551616")},
        DecodeCase{"NegativeSize", replace(kGood, "\"size\":1", "\"size\":-1")},
        DecodeCase{"MandatoryAsText",
                   replace(kGood, "\"serial\":7", "\"serial\":7,\"mandatory\":\"yes\"")},
        DecodeCase{"MissingSerial", replace(kGood, "\"serial\":7,", "")},
        DecodeCase{"TrailingByte", kGood + "x"},
        DecodeCase{"ByteOrderMark", "\xEF\xBB\xBF" + kGood}),
    [](const auto& i) { return i.param.name; });

TEST(Manifest, TrailingWhiteSpaceIsFine) {
  EXPECT_EQ(parse_error(kGood + " \n"), "<valid>");
}

// Each row replaces one field of a fresh valid manifest, so the expected text can come only from
// that field. Product and channel are compared with their case, and the two version fields put
// their own name before the version error.
TEST(Manifest, ChecksRunInOrderWithTheirTexts) {
  struct Case {
    const char* field;
    Value value;
    std::string error;
  } cases[] = {
      {"format", 2, "манифест: формат 2 не поддерживается (нужен 1)"},
      {"product", "brenvo-cs", "манифест: продукт brenvo-cs, а не brenvo-cs16"},
      {"product", "BRENVO-CS16", "манифест: продукт BRENVO-CS16, а не brenvo-cs16"},
      {"version", "1.0.0-beta",
       "манифест: version: версия 1.0.0-beta: нужны числа через точку, например 1.0.0"},
      {"min_launcher", "",
       "манифест: min_launcher: версия : нужны числа через точку, например 1.0.0"},
      {"channel", "Stable", "манифест: канал Stable, нужен beta или stable"},
      {"published_at", "2024-05-01 10:00:00Z",
       "манифест: published_at: timestamp format is invalid"},
  };
  for (const auto& c : cases) {
    Value v = manifest_with();
    v[c.field] = c.value;
    EXPECT_EQ(parse_error(v), c.error) << c.field;
  }

  // Product is checked before channel.
  Value both = manifest_with();
  both["product"] = "x";
  both["channel"] = "x";
  EXPECT_EQ(parse_error(both), "манифест: продукт x, а не brenvo-cs16");
}

// Only a zero offset is accepted, written as Z or +00:00. A fraction may have no digits, and
// second 60 passes. February 29 follows the century rule: 2000 divides by 400 and is a leap year,
// 1900 is not. In ".12Z+00:00" the Z is reported as a bad digit of the fraction, not as a format
// error.
TEST(Manifest, TimestampRule) {
  const std::string format = "timestamp format is invalid";
  const std::string digit = "bad character where digit is expected";
  const std::string range = "numeric component is out of range";
  struct Case {
    const char* text;
    std::string cause;  // empty: valid
  } cases[] = {
      {"2024-02-29T12:00:00Z", ""},
      {"2024-01-01T00:00:00.123456789+00:00", ""},
      {"2024-01-01T00:00:00+00:00", ""},
      {"2024-01-01T00:00:00.Z", ""},
      {"2000-02-29T23:59:60Z", ""},
      {"2023-02-29T12:00:00Z", range},
      {"1900-02-29T12:00:00Z", range},
      {"1969-12-31T23:59:59Z", range},
      {"2024-04-31T00:00:00Z", range},
      {"2024-13-01T00:00:00Z", range},
      {"2024-01-01T24:00:00Z", range},
      {"2024-01-01T12:00:00+03:00", format},
      {"2024-01-01 12:00:00Z", format},
      {"2024-01-01t12:00:00Z", format},
      {"2024-01-01T12:00:0xZ", digit},
      {"2024-01-01T12:00:00.1x2Z", digit},
      {"2024-01-01T12:00:00.12Z+00:00", digit},
      {"2024-01-01T12:00:00ZZ", format},
      {"2024-01-01T12:00:00", format},
      {"2024/01/01T12:00:00Z", format},
  };
  for (const auto& c : cases) {
    auto r = release::manifest::check_timestamp(c.text);
    EXPECT_EQ(r.ok() ? std::string() : r.error().text(), c.cause) << c.text;
  }
}

TEST(Manifest, PathRules) {
  // Eight bytes of "cstrike/" and 116 letters of two bytes make 240 bytes but only 124 characters.
  // One more byte is refused, which shows that the limit counts bytes.
  const std::string cyr240 = std::string("cstrike/") + [] {
    std::string s;
    for (int i = 0; i < 116; ++i) s += "д";  // two bytes each
    return s;
  }();
  ASSERT_EQ(cyr240.size(), 240u);
  // Device names are refused in any component, in either case and with an extension, as
  // "Lpt9.txt/x" shows, but only as the whole stem: console and com10 pass. A component may not
  // end in a blank or a dot. Two literals are split before the letter b because it would otherwise
  // be read as part of the hex escape.
  struct Case {
    std::string path;
    bool valid;
  } cases[] = {
      {"hl.exe", true},
      {"cstrike/console.cfg", true},
      {"cstrike/com10.txt", true},
      {"cstrike/Карта.bsp", true},
      {cyr240, true},
      {cyr240 + "a", false},
      {std::string(240, 'a'), true},
      {std::string(241, 'a'), false},
      {"", false},
      {"cstrike/con.cfg", false},
      {"COM1", false},
      {"Lpt9.txt/x", false},
      {"a/./b", false},
      {"a/../b", false},
      {"/hl.exe", false},
      {"a//b", false},
      {"a/", false},
      {"name /x", false},
      {"name./x", false},
      {"a\tb", false},
      {"a\x7f", false},
      {"a\xC2\x85"
       "b",
       false},  // U+0085
      {"a\xC2\xA0"
       "b",
       true},  // U+00A0 is just a letter of another kind
      {"a\\b", false},
      {"c:x", false},
      {"a*", false},
      {"a?", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(release::manifest::is_valid_path(c.path), c.valid) << c.path;
    // A refused path must also stop parse and be quoted in its error. That route goes through JSON
    // text, so it is limited to valid UTF-8.
    if (!c.valid && !c.path.empty() && base::is_valid_utf8(c.path)) {
      EXPECT_EQ(parse_error(manifest_with({file(c.path)})),
                "недопустимый путь в манифесте: " + c.path);
    }
  }
}

TEST(Manifest, PathsAreUniqueIgnoringAsciiCaseOnly) {
  // The error names the later entry, in its own spelling.
  EXPECT_EQ(parse_error(manifest_with({file("cstrike/hl.exe"), file("Cstrike/Hl.exe")})),
            "манифест: путь Cstrike/Hl.exe повторяется");
  // Cyrillic letters are not folded: these are two files.
  EXPECT_EQ(parse_error(manifest_with({file("карта.bsp"), file("Карта.bsp")})), "<valid>");
}

TEST(Manifest, Sha256Form) {
  // The three digests fail for different reasons: upper-case hex, one digit short, and the right
  // length with a letter outside hex.
  EXPECT_EQ(parse_error(manifest_with({file("a", std::string(64, 'A'))})),
            "манифест: у a неверный sha256");
  EXPECT_EQ(parse_error(manifest_with({file("a", std::string(63, 'a'))})),
            "манифест: у a неверный sha256");
  EXPECT_EQ(parse_error(manifest_with({file("a", std::string(64, 'g'))})),
            "манифест: у a неверный sha256");
  // The path is checked before the digest.
  EXPECT_EQ(parse_error(manifest_with({file("con", "x")})), "недопустимый путь в манифесте: con");
}

TEST(Manifest, NoFileInsideAFile) {
  // The comparison ignores ASCII case, yet the error keeps the spelling of both entries.
  EXPECT_EQ(parse_error(manifest_with({file("a"), file("A/b.txt")})),
            "манифест: A/b.txt лежит внутри файла a");
  // The enclosing file may come later in the list and need not be at the top level: here a/b
  // follows A/B/c.txt and still catches it.
  EXPECT_EQ(parse_error(manifest_with({file("A/B/c.txt"), file("a/b")})),
            "манифест: A/B/c.txt лежит внутри файла a/b");
  EXPECT_EQ(parse_error(manifest_with({file("a/b"), file("a/c")})), "<valid>");
  // Uniqueness of every entry comes first, then the nesting pass.
  EXPECT_EQ(parse_error(manifest_with({file("a/b"), file("a"), file("x"), file("X")})),
            "манифест: путь X повторяется");
}

TEST(Version, ParseTable) {
  struct Case {
    const char* text;
    // An empty list can stand for a refusal because a valid version has at least one number.
    // Leading zeros are dropped, so "007.01" gives 7 and 1.
    std::vector<std::uint64_t> parsed;  // empty: invalid
  } cases[] = {
      {"1.0.0", {1, 0, 0}},
      {"0.2.16", {0, 2, 16}},
      {"7", {7}},
      {"2.0.0.1", {2, 0, 0, 1}},
      {"007.01", {7, 1}},
      {"18446744073709551615", {18446744073709551615u}},
      {"18446744073709551616", {}},
      {"", {}},
      {".1", {}},
      {"1.", {}},
      {"1..2", {}},
      {"+1", {}},
      {"1.0-beta", {}},
      {"1.a", {}},
      {" 1", {}},
  };
  for (const auto& c : cases) {
    auto v = release::manifest::parse_version(c.text);
    if (c.parsed.empty()) {
      ASSERT_FALSE(v.ok()) << c.text;
      EXPECT_EQ(v.error().text(),
                std::string("версия ") + c.text + ": нужны числа через точку, например 1.0.0");
    } else {
      ASSERT_TRUE(v.ok()) << c.text;
      EXPECT_EQ(*v, c.parsed) << c.text;
    }
  }
}

TEST(Version, Order) {
  // Dereferences the result unchecked, so the texts used below must be valid versions.
  auto v = [](const char* t) { return *release::manifest::parse_version(t); };
  using release::manifest::compare_versions;
  EXPECT_EQ(compare_versions(v("1.0"), v("1.0.0")), std::strong_ordering::equal);
  EXPECT_EQ(compare_versions(v("1.0.1"), v("1.1")), std::strong_ordering::less);
  EXPECT_EQ(compare_versions(v("1.1"), v("1.10")), std::strong_ordering::less);
  EXPECT_EQ(compare_versions(v("0.2.16"), v("0.10")), std::strong_ordering::less);
  EXPECT_EQ(compare_versions(v("2"), v("1.99.99")), std::strong_ordering::greater);
  EXPECT_EQ(compare_versions(v("1.0.0.1"), v("1")), std::strong_ordering::greater);
}

}  // namespace
