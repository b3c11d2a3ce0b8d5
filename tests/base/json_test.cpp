/*
 * Checks that JSON text is read strictly, both as a plain value and as a typed record. Records
 * name their members in decode_fields, and parse_as parses the text and then fills the record
 * through it, so a refusal can come from either stage. Tables of cases pin the wording of refusals
 * and the verdicts on well-known difficult texts. The rest covers repeated members under the three
 * Repeated modes, the nesting limit, large objects, integers built in code and enumerations.
 */
#include "client/base/json.h"

#include <gtest/gtest.h>

namespace {

using base::json::ObjectReader;
using base::json::Repeated;

struct Inner {
  std::uint32_t n = 0;
};
// The record's type selects this overload, so it is never called by name here. reject_unknown
// makes any member other than n an error.
void decode_fields(ObjectReader& r, Inner& v) {
  r.reject_unknown().required("n", v.n);
}

struct Outer {
  std::string name;
  std::uint64_t big = 0;
  std::int64_t delta = 0;
  bool flag = false;
  std::optional<std::string> note;
  std::vector<Inner> items;
};
// The order of these calls does not bind the document, whose members may come in any order. A
// member read with optional may be absent; one read with required may not.
void decode_fields(ObjectReader& r, Outer& v) {
  r.reject_unknown()
      .required("name", v.name)
      .required("big", v.big)
      .optional("delta", v.delta)
      .optional("flag", v.flag)
      .optional("note", v.note)
      .required("items", v.items);
}

struct Lenient {
  std::string name;
};
// Without reject_unknown, members this record does not name are skipped.
void decode_fields(ObjectReader& r, Lenient& v) {
  r.required("name", v.name);
}

TEST(StrictJson, AcceptsAWellFormedRecord) {
  // Both unsigned values are the largest of their types, 2^32-1 and 2^64-1, so a detour through a
  // signed or floating type would show. The members stand in another order than decode_fields asks
  // for them, and a null note reads as an empty optional.
  auto v = base::json::parse_as<Outer>(
      R"( {"items":[{"n":4294967295}],"big":18446744073709551615,"name":"имя","delta":-5,"note":null} )");
  ASSERT_TRUE(v.ok()) << v.error().chain();
  EXPECT_EQ(v->name, "имя");
  EXPECT_EQ(v->big, 18446744073709551615u);
  EXPECT_EQ(v->delta, -5);
  EXPECT_FALSE(v->note.has_value());
  ASSERT_EQ(v->items.size(), 1u);
  EXPECT_EQ(v->items[0].n, 4294967295u);
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
struct RefusedCase {
  const char* name;
  const char* text;
  const char* message;  // a part of the message
};

class StrictJsonRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(StrictJsonRefuses, WithItsReason) {
  auto v = base::json::parse_as<Outer>(GetParam().text);
  ASSERT_FALSE(v.ok());
  // Only a part is compared, which lets a case pin the path and the reason without the parser's
  // full wording.
  EXPECT_NE(v.error().chain().find(GetParam().message), std::string::npos) << v.error().chain();
}

// Messages carry the path to the value: a bad n in the first entry is reported at items[0].n. The
// limits are passed by exactly one, 2^64 for big and 2^32 for n. 1.0 and 1e3 are whole numbers but
// are refused all the same, because an integer must be written as one.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictJsonRefuses,
    testing::Values(
        RefusedCase{"RepeatedTopLevel", R"({"name":"a","name":"b","big":1,"items":[]})",
                    "repeated member `name`"},
        RefusedCase{"RepeatedInEntry", R"({"name":"a","big":1,"items":[{"n":1,"n":2}]})",
                    "repeated member `n`"},
        RefusedCase{"UnknownTopLevel", R"({"name":"a","big":1,"items":[],"extra":0})",
                    "unknown member `extra`"},
        RefusedCase{"UnknownInEntry", R"({"name":"a","big":1,"items":[{"n":1,"m":2}]})",
                    "items[0]: unknown member `m`"},
        RefusedCase{"Missing", R"({"name":"a","items":[]})", "missing member `big`"},
        RefusedCase{"BeyondU64", R"({"name":"a","big":18446744073709551616,"items":[]})",
                    "big: expected an unsigned 64-bit integer"},
        RefusedCase{"BeyondU32", R"({"name":"a","big":1,"items":[{"n":4294967296}]})",
                    "items[0].n: expected an unsigned 32-bit integer"},
        RefusedCase{"NegativeUnsigned", R"({"name":"a","big":-1,"items":[]})",
                    "big: expected an unsigned 64-bit integer, found number -1"},
        RefusedCase{"FractionUnsigned", R"({"name":"a","big":1.0,"items":[]})",
                    "big: expected an unsigned 64-bit integer"},
        RefusedCase{"Exponent", R"({"name":"a","big":1e3,"items":[]})",
                    "big: expected an unsigned 64-bit integer"},
        RefusedCase{"WrongType", R"({"name":1,"big":1,"items":[]})",
                    "name: expected a string, found number 1"},
        RefusedCase{"BoolAsString", R"({"name":"a","big":1,"flag":"true","items":[]})",
                    "flag: expected a boolean"},
        RefusedCase{"TrailingByte", R"({"name":"a","big":1,"items":[]}x)", "syntax error"},
        RefusedCase{"SecondValue", R"({"name":"a","big":1,"items":[]} {})", "syntax error"},
        RefusedCase{"ByteOrderMark", "\xEF\xBB\xBF{\"name\":\"a\",\"big\":1,\"items\":[]}",
                    "byte-order mark"},
        RefusedCase{"InvalidUtf8", "{\"name\":\"\xC3\x28\",\"big\":1,\"items\":[]}", "UTF-8"},
        RefusedCase{"TopLevelArray", "[]", "expected an object, found an array"},
        RefusedCase{"Empty", "", "unexpected end of input"}),
    [](const auto& i) { return i.param.name; });

TEST(StrictJson, SkipsUnknownMembersOnlyWhereTheRecordAllows) {
  auto v = base::json::parse_as<Lenient>(R"({"name":"a","other":[1,2]})");
  ASSERT_TRUE(v.ok()) << v.error().chain();
  EXPECT_EQ(v->name, "a");
  // Repeated members are refused even where unknown ones are skipped.
  EXPECT_FALSE(base::json::parse_as<Lenient>(R"({"name":"a","other":1,"other":2})").ok());
}

TEST(StrictJson, KeepsDocumentOrderAndFindsRepeatsInLargeObjects) {
  // Keys run from k99 down to k0, so a container that sorted its keys would begin with k0 and fail
  // the order check.
  std::string text = "{";
  for (int i = 0; i < 100; ++i)
    text += "\"k" + std::to_string(99 - i) + "\":" + std::to_string(i) + ",";
  // The loop leaves a comma at the end. It is cut off here for the good document and kept below,
  // where another k50 follows it.
  auto good = base::json::parse(text.substr(0, text.size() - 1) + "}");
  ASSERT_TRUE(good.ok()) << good.error().chain();
  EXPECT_EQ(good->begin().key(), "k99");
  EXPECT_FALSE(base::json::parse(text + "\"k50\":0}").ok());
}

TEST(StrictJson, WhiteSpaceAroundTheValueIsFine) {
  EXPECT_TRUE(base::json::parse(" \r\n\t{} \n").ok());
}

TEST(StrictJson, RepeatedMembersCanCountTheirLastValue) {
  // The repeated x sits inside b, so the rule has to hold at every depth and not just for the
  // outer object. The two values of a differ in type, which shows that the later one replaces the
  // earlier and is not merged with it.
  auto v = base::json::parse(R"({"a":1,"b":{"x":1,"x":[2]},"a":{"deep":true}})",
                             base::json::Repeated::last_wins);
  ASSERT_TRUE(v.ok()) << v.error().chain();
  // The later value takes the earlier one's place.
  EXPECT_EQ(v->dump(), R"({"a":{"deep":true},"b":{"x":[2]}})");
  // Everything else stays strict.
  EXPECT_FALSE(base::json::parse("\xEF\xBB\xBF{}", base::json::Repeated::last_wins).ok());
  EXPECT_FALSE(base::json::parse("{} x", base::json::Repeated::last_wins).ok());
}

// Verdicts of the public JSON parsing test suite, named after its files: what every JSON
// parser must accept ("y_") and refuse ("n_").
struct SuiteCase {
  const char* name;
  // A view carries its length, so a text may contain a NUL byte, provided the case gives the
  // length itself.
  std::string_view text;
};

// Two fixtures over the same kind of case, because each verdict needs its own test body and its
// own table.
class JsonSuiteAccepts : public testing::TestWithParam<SuiteCase> {};
class JsonSuiteRefuses : public testing::TestWithParam<SuiteCase> {};

TEST_P(JsonSuiteAccepts, InEveryMode) {
  for (auto mode : {Repeated::refuse, Repeated::last_wins, Repeated::keep}) {
    auto v = base::json::parse(GetParam().text, mode);
    // The message is built only when the check fails, that is, when there is an error to read. The
    // refusing test relies on the same with dump().
    EXPECT_TRUE(v.ok()) << v.error().chain();
  }
}

TEST_P(JsonSuiteRefuses, InEveryMode) {
  for (auto mode : {Repeated::refuse, Repeated::last_wins, Repeated::keep}) {
    auto v = base::json::parse(GetParam().text, mode);
    EXPECT_FALSE(v.ok()) << v->dump();
  }
}

// These must pass even in the refusing mode: the last case repeats a key, but in two separate
// objects. The very big negative integer fits no 64-bit type and still has to parse, since range
// is a matter for the record that reads it.
INSTANTIATE_TEST_SUITE_P(
    Suite, JsonSuiteAccepts,
    testing::Values(
        SuiteCase{"y_array_empty", "[]"}, SuiteCase{"y_object_empty", "{}"},
        SuiteCase{"y_object_empty_key", R"({"":0})"}, SuiteCase{"y_structure_lonely_int", "42"},
        SuiteCase{"y_structure_lonely_null", "null"},
        SuiteCase{"y_structure_lonely_string", R"("asd")"},
        SuiteCase{"y_structure_whitespace_array", " [] "},
        SuiteCase{"y_number_negative_zero", "[-0]"}, SuiteCase{"y_number_real_capital_e", "[1E22]"},
        SuiteCase{"y_number_real_neg_exp", "[1e-2]"},
        SuiteCase{"y_number_very_big_negative_int",
                  "[-237462374673276894279832749832423479823246327846]"},
        SuiteCase{"y_string_null_escape", R"(["\u0000"])"},
        SuiteCase{"y_string_accepted_surrogate_pair", R"(["\uD801\udc37"])"},
        SuiteCase{"y_string_escaped_noncharacter", R"(["\uFFFF"])"},
        SuiteCase{"y_string_utf8", "[\"\xE2\x82\xAC\xF0\x9D\x84\x9E\"]"},
        SuiteCase{"y_string_allowed_escapes", R"(["\"\\\/\b\f\n\r\t"])"},
        SuiteCase{"y_object_duplicated_key_and_value_elsewhere", R"([{"a":1},{"a":1}])"}),
    [](const auto& i) { return std::string(i.param.name); });

// Texts with a NUL byte give their length explicitly. Built from the bare literal, "123\0" would
// end at the NUL and become the valid number 123, so the case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Suite, JsonSuiteRefuses,
    testing::Values(
        SuiteCase{"n_array_extra_comma", R"([""],)"}, SuiteCase{"n_array_number_and_comma", "[1,]"},
        SuiteCase{"n_array_1_true_without_comma", "[1 true]"}, SuiteCase{"n_array_unclosed", "[1"},
        SuiteCase{"n_structure_lone_open_bracket", "["}, SuiteCase{"n_structure_end_array", "]"},
        SuiteCase{"n_structure_no_data", ""}, SuiteCase{"n_structure_double_array", "[][]"},
        SuiteCase{"n_structure_trailing_hash", R"({"a":"b"}#)"},
        SuiteCase{"n_structure_whitespace_formfeed", "[\f]"},
        SuiteCase{"n_structure_UTF8_BOM_no_data", "\xEF\xBB\xBF"},
        SuiteCase{"n_structure_U_2060_word_joined", "[\xE2\x81\xA0]"},
        SuiteCase{"n_structure_capitalized_True", "[True]"},
        SuiteCase{"n_incomplete_true", "[tru]"},
        SuiteCase{"n_multidigit_number_then_00", std::string_view("123\0", 4)},
        SuiteCase{"n_structure_null_byte_outside_string", std::string_view("[\0]", 3)},
        SuiteCase{"n_string_unescaped_ctrl_char", std::string_view("[\"a\0a\"]", 7)},
        SuiteCase{"n_string_unescaped_tab", "[\"\t\"]"},
        SuiteCase{"n_string_single_quote", "['single quote']"},
        SuiteCase{"n_string_escape_x", R"(["\x00"])"},
        SuiteCase{"n_string_incomplete_escape", R"(["\"])"},
        SuiteCase{"n_string_1_surrogate_then_escape", R"(["\uD800\"])"},
        SuiteCase{"n_string_invalid_utf8", "[\"\xFF\"]"},
        SuiteCase{"n_string_overlong_utf8", "[\"\xC0\xAF\"]"},
        SuiteCase{"n_string_utf8_surrogate", "[\"\xED\xA0\x80\"]"},
        SuiteCase{"n_number_with_leading_zero", "[012]"}, SuiteCase{"n_number_minus_01", "[-01]"},
        SuiteCase{"n_number_plus_1", "[+1]"}, SuiteCase{"n_number_hex_1_digit", "[0x1]"},
        SuiteCase{"n_number_infinity", "[Infinity]"}, SuiteCase{"n_number_NaN", "[NaN]"},
        SuiteCase{"n_number_real_without_fractional_part", "[1.]"},
        SuiteCase{"n_number_2_e3", "[2.e3]"}, SuiteCase{"n_number_starting_with_dot", "[.123]"},
        SuiteCase{"n_number_minus_sign_with_trailing_garbage", "[-foo]"},
        SuiteCase{"n_object_trailing_comma", R"({"id":0,})"},
        SuiteCase{"n_object_single_quote", "{'a':0}"},
        SuiteCase{"n_object_unquoted_key", R"({a: "b"})"},
        SuiteCase{"n_object_comment", R"({"a":/*comment*/"b"})"},
        SuiteCase{"n_object_missing_value", R"({"a":})"}),
    [](const auto& i) { return std::string(i.param.name); });

// A NUL byte is no JSON anywhere; nlohmann alone would end the input at the first one.
TEST(StrictJson, RefusesANulByteWhereverItStands) {
  // The NUL stands after a number, after a finished object, inside an array and inside a string,
  // at offsets 3, 3, 1 and 2.
  for (std::string_view text : {std::string_view("123\0", 4), std::string_view("{} \0 ", 5),
                                std::string_view("[\0]", 3), std::string_view("\"a\0\"", 4)}) {
    auto v = base::json::parse(text);
    ASSERT_FALSE(v.ok()) << v->dump();
    EXPECT_EQ(v.error().chain(),
              "a NUL byte at offset " + std::to_string(text.find('\0')) + " is not allowed");
  }
}

// Repeats open and close depth times around inner: depth 2 with square brackets and nothing inside
// gives [[]]. Where open holds two brackets, each repetition adds two levels.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(StrictJson, NestingStopsAt64Levels) {
  // Each of these is 64 levels deep; one more bracket around it is one too many.
  const std::string deepest[] = {nested(64, "[", "", "]"), nested(64, R"({"a":)", "1", "}"),
                                 nested(32, R"([{"":)", "0", "}]")};
  for (const std::string& text : deepest) {
    for (auto mode : {Repeated::refuse, Repeated::last_wins, Repeated::keep}) {
      auto fits = base::json::parse(text, mode);
      EXPECT_TRUE(fits.ok()) << text << ": " << fits.error().chain();
      auto deeper = base::json::parse("[" + text + "]", mode);
      ASSERT_FALSE(deeper.ok()) << text;
      EXPECT_EQ(deeper.error().chain(), "nested deeper than 64 levels");
    }
  }
  // The public suite's 100000 opening brackets end at the limit, not at the end of the stack.
  auto brackets = base::json::parse(std::string(100'000, '['));
  ASSERT_FALSE(brackets.ok());
  EXPECT_EQ(brackets.error().chain(), "nested deeper than 64 levels");
}

// Forty thousand members, every one looked up as it arrives: a scan per member would take
// billions of comparisons.
std::string many_members(int count, std::string_view extra = {}) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    // Multiplying by 7919 scatters the names so they do not arrive in order: 0, 7919, 15838 and so
    // on, wrapping at count. 7919 is prime, so names stay distinct as long as count is not a
    // multiple of it. The product must also fit an int, which for 40000 it does, at about 317
    // million.
    text += "\"member" + std::to_string((i * 7919) % count) + "\":" + std::to_string(i) + ",";
  }
  text += extra;
  // Overwrites the last comma with the closing brace. An extra member must therefore end in a
  // comma, and there must be at least one member, or the opening brace would be the one
  // overwritten.
  text.back() = '}';
  return text;
}

TEST(StrictJson, RepeatsAreFoundAmongManyMembers) {
  constexpr int kCount = 40'000;
  // Checked first without a repeat: if two generated names clashed, this would fail and the later
  // refusal would prove nothing.
  auto all = base::json::parse(many_members(kCount));
  ASSERT_TRUE(all.ok()) << all.error().chain();
  EXPECT_EQ(all->size(), static_cast<std::size_t>(kCount));

  const std::string repeated = many_members(kCount, R"("member12345":0,)");
  auto refused = base::json::parse(repeated);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "repeated member `member12345`");

  auto last = base::json::parse(repeated, Repeated::last_wins);
  ASSERT_TRUE(last.ok()) << last.error().chain();
  EXPECT_EQ(last->size(), static_cast<std::size_t>(kCount));
  // In the generated part only member0 has the value 0, so a 0 here can only come from the added
  // member at the end.
  EXPECT_EQ((*last)["member12345"], 0);

  // A document that keeps every occurrence still gives no record with a repeated member.
  auto kept = base::json::parse(repeated, Repeated::keep);
  ASSERT_TRUE(kept.ok()) << kept.error().chain();
  EXPECT_EQ(kept->size(), static_cast<std::size_t>(kCount) + 1);
  // The kept document also lacks the name that the record requires. The error is still the
  // repeated member, so repeats are reported ahead of missing members.
  auto record = base::json::decode<Lenient>(*kept);
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error().chain(), "repeated member `member12345`");
}

TEST(StrictJson, IntegersBuiltInCodeReadLikeParsedOnes) {
  // nlohmann keeps integers made from C++ ints as signed even when they are not negative.
  std::uint32_t u = 0;
  ASSERT_TRUE(base::json::read(base::json::Value(5), u, {}).ok());
  EXPECT_EQ(u, 5u);
  EXPECT_FALSE(base::json::read(base::json::Value(-1), u, {}).ok());
  // 4294967296 is 2^32, which a plain conversion to 32 bits would turn into 0 without a word.
  EXPECT_FALSE(base::json::read(base::json::Value(std::int64_t{4294967296}), u, {}).ok());
  std::int32_t i = 0;
  // The one is widened before the shift, as shifting a 32-bit int by 40 is undefined.
  EXPECT_FALSE(base::json::read(base::json::Value(std::int64_t{1} << 40), i, {}).ok());
}

enum class Colour { red, dark_blue };
constexpr base::json::EnumText<Colour> kColours[] = {{Colour::red, "red"},
                                                     {Colour::dark_blue, "dark-blue"}};
// The argument serves only to pick the overload for this enumeration; its value is not used. The
// span stays valid because the table it points to has static storage.
std::span<const base::json::EnumText<Colour>> enum_texts(Colour) {
  return kColours;
}

TEST(StrictJson, EnumerationsAreExactlyOneOfTheirTexts) {
  auto blue = base::json::parse_as<std::optional<Colour>>(R"("dark-blue")");
  ASSERT_TRUE(blue.ok()) << blue.error().chain();
  EXPECT_EQ(*blue, Colour::dark_blue);
  EXPECT_EQ(base::json::enum_text(Colour::dark_blue), "dark-blue");
  // A different letter case, a trailing space, a number and null are each refused. Null fails
  // because the target here is the bare enumeration, not an optional one.
  for (const char* text : {R"("Red")", R"("red ")", "1", "null"}) {
    auto v = base::json::parse_as<Colour>(text);
    ASSERT_FALSE(v.ok()) << text;
    // The end of the expected message comes from describe on the same text, so it follows the
    // library's own wording. For 1 it reads: found number 1.
    EXPECT_EQ(v.error().chain(), std::string(R"(expected one of "red", "dark-blue", found )") +
                                     base::json::describe(*base::json::parse(text)));
  }
}

}  // namespace
