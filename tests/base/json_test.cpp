#include "client/base/json.h"

#include <gtest/gtest.h>

namespace {

using base::json::ObjectReader;

struct Inner {
  std::uint32_t n = 0;
};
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
void decode_fields(ObjectReader& r, Lenient& v) {
  r.required("name", v.name);
}

TEST(StrictJson, AcceptsAWellFormedRecord) {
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

struct RefusedCase {
  const char* name;
  const char* text;
  const char* message;  // a part of the message
};

class StrictJsonRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(StrictJsonRefuses, WithItsReason) {
  auto v = base::json::parse_as<Outer>(GetParam().text);
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().chain().find(GetParam().message), std::string::npos) << v.error().chain();
}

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
  std::string text = "{";
  for (int i = 0; i < 100; ++i)
    text += "\"k" + std::to_string(99 - i) + "\":" + std::to_string(i) + ",";
  auto good = base::json::parse(text.substr(0, text.size() - 1) + "}");
  ASSERT_TRUE(good.ok()) << good.error().chain();
  EXPECT_EQ(good->begin().key(), "k99");
  EXPECT_FALSE(base::json::parse(text + "\"k50\":0}").ok());
}

TEST(StrictJson, WhiteSpaceAroundTheValueIsFine) {
  EXPECT_TRUE(base::json::parse(" \r\n\t{} \n").ok());
}

TEST(StrictJson, RepeatedMembersCanCountTheirLastValue) {
  auto v = base::json::parse(R"({"a":1,"b":{"x":1,"x":[2]},"a":{"deep":true}})",
                             base::json::Repeated::last_wins);
  ASSERT_TRUE(v.ok()) << v.error().chain();
  // The later value takes the earlier one's place.
  EXPECT_EQ(v->dump(), R"({"a":{"deep":true},"b":{"x":[2]}})");
  // Everything else stays strict.
  EXPECT_FALSE(base::json::parse("\xEF\xBB\xBF{}", base::json::Repeated::last_wins).ok());
  EXPECT_FALSE(base::json::parse("{} x", base::json::Repeated::last_wins).ok());
}

TEST(StrictJson, IntegersBuiltInCodeReadLikeParsedOnes) {
  // nlohmann keeps integers made from C++ ints as signed even when they are not negative.
  std::uint32_t u = 0;
  ASSERT_TRUE(base::json::read(base::json::Value(5), u, {}).ok());
  EXPECT_EQ(u, 5u);
  EXPECT_FALSE(base::json::read(base::json::Value(-1), u, {}).ok());
  EXPECT_FALSE(base::json::read(base::json::Value(std::int64_t{4294967296}), u, {}).ok());
  std::int32_t i = 0;
  EXPECT_FALSE(base::json::read(base::json::Value(std::int64_t{1} << 40), i, {}).ok());
}

enum class Colour { red, dark_blue };
constexpr base::json::EnumText<Colour> kColours[] = {{Colour::red, "red"},
                                                     {Colour::dark_blue, "dark-blue"}};
std::span<const base::json::EnumText<Colour>> enum_texts(Colour) {
  return kColours;
}

TEST(StrictJson, EnumerationsAreExactlyOneOfTheirTexts) {
  auto blue = base::json::parse_as<std::optional<Colour>>(R"("dark-blue")");
  ASSERT_TRUE(blue.ok()) << blue.error().chain();
  EXPECT_EQ(*blue, Colour::dark_blue);
  EXPECT_EQ(base::json::enum_text(Colour::dark_blue), "dark-blue");
  for (const char* text : {R"("Red")", R"("red ")", "1", "null"}) {
    auto v = base::json::parse_as<Colour>(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().chain(), std::string(R"(expected one of "red", "dark-blue", found )") +
                                     base::json::describe(*base::json::parse(text)));
  }
}

}  // namespace
