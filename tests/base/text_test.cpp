/*
 * Checks the byte-level text helpers: UTF-8 validity and repair, ASCII-only case handling, SHA-256
 * and Base64. Inputs are mostly written as raw bytes, so the results do not depend on a locale.
 * Each part also tests the inputs just outside what it accepts.
 */
#include "client/base/text.h"

#include <gtest/gtest.h>

#include "client/base/base64.h"
#include "client/base/crypto.h"

namespace {

TEST(Utf8, ValidityTable) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"Привет", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC2\x85", true},           // U+0085 is well-formed, just a control
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xD0", false},              // cut short
      {"\x80", false},              // lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(base::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Text, AsciiLowerLeavesOtherLettersAlone) {
  EXPECT_EQ(base::ascii_lower("CStrike/ПАПКА/Hl.EXE"), "cstrike/ПАПКА/hl.exe");
}

// In ASCII, @ and ` differ by the same single bit as a letter's two cases, and so do [ and {. A
// comparison that merely ignored that bit would call them equal.
TEST(Text, AsciiCaseIsIgnoredForAsciiLettersOnly) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"SteamApps", "steamapps", true},
      {"", "", true},
      {"location", "locations", false},
      {"ПАПКА", "папка", false},  // Cyrillic letters are not ASCII
      {"a_b", "A-B", false},
      {"@[`{", "`{@[", false},  // the bytes beside the letter ranges stay themselves
  };
  for (const auto& c : cases) {
    // Each pair is compared both ways round, since the answer must not depend on the order.
    EXPECT_EQ(base::equals_ascii_nocase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(base::equals_ascii_nocase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(base::starts_with_ascii_nocase("Bearer abc", "bearer "));
  EXPECT_TRUE(base::starts_with_ascii_nocase("+PASSWORD x", "+password"));
  // Here the text is shorter than the prefix, so the comparison must not run past its end.
  EXPECT_FALSE(base::starts_with_ascii_nocase("Bear", "bearer"));
}

TEST(Utf8, LossyReplacesEachBadSequenceOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(base::to_utf8_lossy("папка/игра"), "папка/игра");
  // The literal is split because a hex escape takes every hex digit after it, and b is one.
  EXPECT_EQ(base::to_utf8_lossy("a\xFF"
                                "b"),
            "a" + fffd + "b");
  EXPECT_EQ(base::to_utf8_lossy("\xC3\x28"), fffd + "(");       // lead without continuation
  EXPECT_EQ(base::to_utf8_lossy("x\xE2\x82"), "x" + fffd);      // cut off at the end
  EXPECT_EQ(base::to_utf8_lossy("\xED\xA0\x80!"), fffd + "!");  // a surrogate
  EXPECT_TRUE(base::is_valid_utf8(base::to_utf8_lossy("\x80\x80\xF4\x90\x80\x80")));
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(base::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Base64, RoundTripsInBothAlphabets) {
  // The length is given because the third byte is NUL, where a bare literal would end.
  const std::string bytes("\xfb\xff\x00\x01\x02", 5);
  EXPECT_EQ(base::base64_encode(bytes), "+/8AAQI=");
  EXPECT_EQ(base::base64_encode(bytes, base::Base64::kUrlSafe), "-_8AAQI");
  // Lengths 0 to 5 cover each remainder modulo 3, and so each amount of padding.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    for (auto alphabet : {base::Base64::kStandard, base::Base64::kUrlSafe}) {
      auto back = base::base64_decode(base::base64_encode(bytes.substr(0, n), alphabet), alphabet);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, bytes.substr(0, n));
    }
  }
}

TEST(Base64, RefusesWhatNoEncodingGives) {
  // In order: a lone character holds too few bits for a byte, padding stands in the middle, the
  // characters belong to the other alphabet, and R leaves a set bit beyond the first byte. QQ
  // leaves only zeros there, so it decodes to A, with or without padding.
  for (const char* text : {"A", "AB=C", "-_8A", "QR=="}) {
    EXPECT_FALSE(base::base64_decode(text).has_value()) << text;
  }
  EXPECT_EQ(base::base64_decode("QQ==").value_or("?"), "A");
  EXPECT_EQ(base::base64_decode("QQ").value_or("?"), "A");
}

}  // namespace
