/*
 * Pins down the VDF reader through parse() for whole texts, tokenize() for the token stream and
 * get() for lookups in a tree. Two tables drive parameterized tests, one pairing texts with
 * expected trees, the other pairing broken texts with exact errors. Further tests cover the
 * nesting limit, truncated input, token kinds and the case rules of lookup. Errors are compared as
 * literal Russian text, so rewording one in the parser means changing it here as well.
 */
#include "client/vdf/vdf.h"

#include <ostream>
#include <set>

#include <gtest/gtest.h>

namespace vdf {

// Trees show in failures as a compact text close to the format itself.
void PrintTo(const Value& value, std::ostream* out) {
  // A value is taken to be either a text or an object, so once as_str() gives null, as_obj() is
  // dereferenced unchecked. GoogleTest finds this printer by argument-dependent lookup, which is
  // why it sits in namespace vdf.
  if (const Value::Str* text = value.as_str()) {
    *out << '"' << *text << '"';
    return;
  }
  *out << '{';
  // The tree of a{b c} prints as { "a" { "b" "c" } }. Texts are written raw, without escaping
  // quotes or line breaks.
  for (const Entry& entry : *value.as_obj()) {
    *out << " \"" << entry.key << "\" ";
    PrintTo(entry.value, out);
  }
  *out << " }";
}

}  // namespace vdf

namespace {

using vdf::Entry;
using vdf::Value;

Value str(std::string text) {
  return Value(std::move(text));
}
// A list of entries, unlike a map, lets an expected tree name the same key twice, as
// DuplicatesKeptInOrder does.
Value obj(std::initializer_list<Entry> entries) {
  return Value(Value::Obj(entries));
}

struct ParsedCase {
  // Becomes the last part of the test's name, so it must be unique in its table and free of spaces
  // and punctuation.
  const char* name;
  std::string text;
  Value tree;
};

class VdfParses : public testing::TestWithParam<ParsedCase> {};

TEST_P(VdfParses, IntoTheTree) {
  auto parsed = vdf::parse(GetParam().text);
  // Must stay an ASSERT: it leaves the test before *parsed is read from a failed result.
  ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
  EXPECT_EQ(*parsed, GetParam().tree);
}

// Two layers of escaping apply: C++ decodes the literal, then the parser decodes what is left. In
// TabEscape the parser receives a backslash and a t and yields one tab, while BareWindowsPath
// shows that backslashes in a bare word stay as they are. Some literals are split after a hex
// escape because a following a or b would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, VdfParses,
    testing::Values(
        ParsedCase{"Empty", "", obj({})},
        ParsedCase{"WhiteSpaceOnly", " \t\r\n\v\f \xC2\xA0\xE3\x80\x80", obj({})},
        ParsedCase{"CommentsOnly", "// one\n  // two", obj({})},
        ParsedCase{"ByteOrderMark", "\xEF\xBB\xBF\"a\" \"b\"", obj({{"a", str("b")}})},
        // Only one mark is dropped; the second starts a bare word.
        ParsedCase{"SecondByteOrderMark",
                   "\xEF\xBB\xBF\xEF\xBB\xBF"
                   "a b",
                   obj({{"\xEF\xBB\xBF"
                         "a",
                         str("b")}})},
        ParsedCase{"TabEscape", "k \"a\\tb\"", obj({{"k", str("a\tb")}})},
        ParsedCase{"LineFeedEscape", "k \"a\\nb\"", obj({{"k", str("a\nb")}})},
        ParsedCase{"EscapedBackslash", "k \"a\\\\b\"", obj({{"k", str("a\\b")}})},
        ParsedCase{"EscapedQuote", "k \"say \\\"hi\\\"\"", obj({{"k", str("say \"hi\"")}})},
        ParsedCase{"OtherEscapeIsTheCharacter", "k \"\\x\\\xD0\xB9\"",
                   obj({{"k", str("x\xD0\xB9")}})},
        ParsedCase{"RawLineBreakInQuotes", "k \"a\r\nb\"", obj({{"k", str("a\r\nb")}})},
        ParsedCase{"EmptyQuoted", "\"\" \"\"", obj({{"", str("")}})},
        ParsedCase{"BracesInQuotes", "\"{\" \"}\"", obj({{"{", str("}")}})},
        ParsedCase{"BareWords", "key value", obj({{"key", str("value")}})},
        ParsedCase{"QuoteEndsBareWord", "a\"b\"", obj({{"a", str("b")}})},
        ParsedCase{"BraceEndsBareWord", "a{b c}", obj({{"a", obj({{"b", str("c")}})}})},
        ParsedCase{"UnicodeSpaceEndsBareWord",
                   "a\xE2\x80\xAF"
                   "b",
                   obj({{"a", str("b")}})},
        ParsedCase{"BareWindowsPath", "path C:\\Games\\Steam",
                   obj({{"path", str("C:\\Games\\Steam")}})},
        ParsedCase{"SlashesInsideBareWord", "a b//c[d]", obj({{"a", str("b//c[d]")}})},
        ParsedCase{"BareSlashWord", "a /x", obj({{"a", str("/x")}})},
        ParsedCase{"CommentAfterPair", "\"a\" \"b\" // note \"x\" {\n\"c\" \"d\"",
                   obj({{"a", str("b")}, {"c", str("d")}})},
        ParsedCase{"PlatformTag", "\"a\" \"b\" [$WIN32]\n\"c\" \"d\" [!$X360]",
                   obj({{"a", str("b")}, {"c", str("d")}})},
        ParsedCase{"UnclosedTagHidesTheRest", "\"a\" \"b\" [$WIN32 \"c\" {",
                   obj({{"a", str("b")}})},
        ParsedCase{"DuplicatesKeptInOrder", "a 1 b 2 a 3",
                   obj({{"a", str("1")}, {"b", str("2")}, {"a", str("3")}})},
        ParsedCase{"Cyrillic", "\"ключ\" \"значение\"", obj({{"ключ", str("значение")}})},
        ParsedCase{"Nested",
                   "\"AppState\"\n{\n\t\"appid\"\t\t\"10\"\n\t\"UserConfig\"\n\t{\n\t\t\"language\""
                   "\t\t\"russian\"\n\t}\n\t\"empty\" {}\n}\n",
                   obj({{"AppState", obj({{"appid", str("10")},
                                          {"UserConfig", obj({{"language", str("russian")}})},
                                          {"empty", obj({})}})}})}),
    [](const auto& i) { return i.param.name; });

struct FailedCase {
  const char* name;
  std::string text;
  const char* error;
};

class VdfRefuses : public testing::TestWithParam<FailedCase> {};

TEST_P(VdfRefuses, WithItsText) {
  auto parsed = vdf::parse(GetParam().text);
  ASSERT_FALSE(parsed.ok());
  // The whole chain is compared, so context added around an error breaks these cases too.
  EXPECT_EQ(parsed.error().chain(), GetParam().error);
}

// Surrogate holds the bytes that would encode U+D800, a code point UTF-8 does not allow although
// the byte pattern looks regular. EndsAfterBackslash also lacks its closing quote, but the
// dangling escape is what gets reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, VdfRefuses,
    testing::Values(
        FailedCase{"UnclosedQuote", "\"a\" \"b", "VDF: незакрытая кавычка"},
        FailedCase{"EndsAfterBackslash", "\"a\" \"b\\", "VDF: обрыв после \\"},
        FailedCase{"NoClosingBrace", "\"a\" { \"b\" \"c\"", "VDF: нет закрывающей скобки"},
        FailedCase{"LoneKey", "\"lonely\"", "VDF: нет значения у ключа lonely"},
        FailedCase{"KeyBeforeClose", "a { b }", "VDF: нет значения у ключа b"},
        FailedCase{"LoneClose", "}", "VDF: неожиданный Close"},
        FailedCase{"CloseAfterPairAtTop", "a b }", "VDF: неожиданный Close"},
        FailedCase{"LoneBraces", "{}", "VDF: неожиданный Open"},
        FailedCase{"OpenWhereKeyExpected", "a { { } }", "VDF: неожиданный Open"},
        // The whole text is tokenized first, so its errors come before those of the tree.
        FailedCase{"TokenErrorFirst", "} \"x", "VDF: незакрытая кавычка"},
        FailedCase{"NotUtf8", "a \"\xFF\"", "VDF: текст не в UTF-8"},
        FailedCase{"Surrogate", "a \xED\xA0\x80", "VDF: текст не в UTF-8"}),
    [](const auto& i) { return i.param.name; });

// nested(2) gives "k {k {leaf 1}}", so the leaf lies inside exactly depth objects.
std::string nested(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "k {";
  text += "leaf 1";
  for (std::size_t i = 0; i < depth; ++i) text += "}";
  return text;
}

TEST(VdfDepth, IsBoundedWithAnErrorNotACrash) {
  // The limit is inclusive and does not count the root. Walking down kMaxDepth keys and finding
  // the leaf shows that no level was lost.
  auto deepest = vdf::parse(nested(vdf::kMaxDepth));
  ASSERT_TRUE(deepest.ok()) << deepest.error().chain();
  const Value* inner = &*deepest;
  for (std::size_t i = 0; i < vdf::kMaxDepth; ++i) inner = vdf::get(inner, "k");
  ASSERT_NE(vdf::get(inner, "leaf"), nullptr);

  // The first depth checks the exact boundary; the second is deep enough to threaten the stack of
  // a reader that recursed without a limit.
  for (std::size_t depth : {vdf::kMaxDepth + 1, std::size_t{100'000}}) {
    auto parsed = vdf::parse(nested(depth));
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().chain(), "VDF: слишком глубокая вложенность");
  }
  // Opening braces alone, as a damaged file might hold them.
  auto braces = vdf::parse("a" + std::string(100'000, '{'));
  // Only failure is asked for, not a certain text: the second brace already stands where a key is
  // expected, so more than one error fits.
  EXPECT_FALSE(braces.ok());
}

TEST(VdfTruncated, EveryPrefixParsesOrFailsWithOneOfTheTexts) {
  const std::string text =
      "\xEF\xBB\xBF\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
      "(x86)\\\\Steam\"\n\t\t\"label\"\t\t\"\" // default\n\t\t\"apps\" { \"10\" "
      "\"123\" } [$WIN32]\n\t}\n}\n";
  // Without this, failing prefixes would say nothing about truncation.
  ASSERT_TRUE(vdf::parse(text).ok());
  // The UTF-8 error belongs here because lengths 1 and 2 cut through the three-byte mark at the
  // start. The missing-value error carries the key, so it is matched by its beginning below.
  const std::set<std::string> known = {"VDF: незакрытая кавычка", "VDF: обрыв после \\",
                                       "VDF: нет закрывающей скобки", "VDF: текст не в UTF-8"};
  int failures = 0;
  for (std::size_t length = 0; length < text.size(); ++length) {
    auto parsed = vdf::parse(std::string_view(text).substr(0, length));
    // Some prefixes are valid, such as the empty one and the text without its last line break.
    if (parsed.ok()) continue;
    ++failures;
    const std::string error = parsed.error().chain();
    EXPECT_TRUE(known.contains(error) || error.starts_with("VDF: нет значения у ключа "))
        << length << ": " << error;
  }
  // Keeps the loop from passing without having checked a single error.
  EXPECT_GT(failures, 0);

  // Cut inside an escape, inside a quoted value, and inside a nested object.
  EXPECT_EQ(vdf::parse(text.substr(0, text.find("\\\\") + 1)).error().chain(),
            "VDF: обрыв после \\");
  // The cut falls after both backslashes of C:\\, a finished escape, so only the quote is open.
  // The cut above keeps just one of them.
  EXPECT_EQ(vdf::parse(text.substr(0, text.find("Program"))).error().chain(),
            "VDF: незакрытая кавычка");
  // The path pair is complete here, but two objects are still open.
  EXPECT_EQ(vdf::parse(text.substr(0, text.find("\"label\""))).error().chain(),
            "VDF: нет закрывающей скобки");
  // The 4 covers the tab, the quote, the 0 and the closing quote, so the text ends right after a
  // whole key.
  EXPECT_EQ(vdf::parse(text.substr(0, text.find("\t\"0\"") + 4)).error().chain(),
            "VDF: нет значения у ключа 0");
}

TEST(VdfTokens, KeepTheirKindAndDecodedText) {
  // tokenize() does not judge structure: parse() would refuse this brace after a finished pair.
  // The input also shows that a quote ends a bare word without a space and that a single slash
  // starts a word, not a comment.
  auto tokens = vdf::tokenize("a\"b\"{ \"\" }/x");
  ASSERT_TRUE(tokens.ok());
  using Kind = vdf::Token::Kind;
  std::vector<std::pair<Kind, std::string>> seen;
  for (const auto& token : *tokens) seen.emplace_back(token.kind, token.text);
  // The empty quoted text and the braces all have empty text, so only the kind tells them apart.
  EXPECT_EQ(seen, (std::vector<std::pair<Kind, std::string>>{{Kind::Str, "a"},
                                                             {Kind::Str, "b"},
                                                             {Kind::Open, ""},
                                                             {Kind::Str, ""},
                                                             {Kind::Close, ""},
                                                             {Kind::Str, "/x"}}));
}

TEST(VdfGet, IgnoresAsciiCaseOnlyAndTakesTheFirstMatch) {
  // appid and AppID differ only in ASCII case, so a lookup of APPID fits both, and the value 10
  // proves that the first wins.
  auto root = vdf::parse(
      "\"AppState\" { \"appid\" \"10\" \"AppID\" \"20\" \"Ключ\" \"1\" \"\xC3\x84"
      "B\" \"2\" }");
  ASSERT_TRUE(root.ok());
  const Value* state = vdf::get(*root, "appstate");
  ASSERT_NE(state, nullptr);
  ASSERT_NE(vdf::get(state, "APPID"), nullptr);
  EXPECT_EQ(*vdf::get(state, "APPID")->as_str(), "10");
  EXPECT_NE(vdf::get(state, "Ключ"), nullptr);
  EXPECT_EQ(vdf::get(state, "ключ"), nullptr);  // Cyrillic case is not folded
  // The stored key is Ä followed by B. The ASCII B matches b, but the lookup below with ä misses,
  // because bytes outside ASCII must be equal.
  EXPECT_NE(vdf::get(state,
                     "\xC3\x84"
                     "b"),
            nullptr);
  EXPECT_EQ(vdf::get(state,
                     "\xC3\xA4"
                     "b"),
            nullptr);
  // Keys match whole: app is only the beginning of appid.
  EXPECT_EQ(vdf::get(state, "app"), nullptr);
  // A text has no entries, and a miss anywhere on a path misses the whole path.
  EXPECT_EQ(vdf::get(vdf::get(state, "appid"), "appid"), nullptr);
  // A null from one get() may be handed to the next, so a path can be chained without checks
  // between its steps.
  EXPECT_EQ(vdf::get(vdf::get(vdf::get(*root, "nothing"), "appid"), "x"), nullptr);
}

}  // namespace
