/*
 * Checks how errors gather context and kinds, and how a failed Result leaves a function early. Two
 * small halving functions supply the failures: an odd number is refused in the inner one and
 * passes through the outer one unchanged. Chains are compared as whole strings, so both order and
 * separator count.
 */
#include <gtest/gtest.h>

#include "client/base/result.h"

namespace {

using base::Error;
using base::Result;

constexpr base::ErrorKind kSpecial{"special"};

Result<int> half(int n) {
  if (n % 2 != 0) return Error("нечётное число", Error(std::to_string(n)));
  return n / 2;
}

Result<int> quarter(int n) {
  // For 6 the first half gives 3 and the second fails, so the caller sees the error about 3, not
  // 6.
  ASSIGN_OR_RETURN(int h, half(n));
  ASSIGN_OR_RETURN(int q, half(h));
  return q;
}

TEST(Error, ChainJoinsOutermostFirst) {
  Error e = Error("c").context("b").context("a");
  EXPECT_EQ(e.chain(), "a: b: c");
  EXPECT_EQ(e.text(), "a");
  EXPECT_EQ(e.cause()->text(), "b");
}

TEST(Error, KindIsFoundThroughContext) {
  Error inner = Error("диск полон").with_kind(kSpecial, 3);
  Error outer = inner.context("путь");
  // is() looks at the outermost error alone, while find() walks down the causes.
  EXPECT_FALSE(outer.is(kSpecial));
  ASSERT_NE(outer.find(kSpecial), nullptr);
  EXPECT_EQ(outer.find(kSpecial)->text(), "диск полон");
  EXPECT_EQ(outer.find(kSpecial)->code(), 3);
  EXPECT_EQ(Error("x").find(kSpecial), nullptr);
}

TEST(Result, EarlyReturnCarriesTheError) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().chain(), "нечётное число: 3");
  EXPECT_EQ(std::move(r).context("четверть").error().chain(), "четверть: нечётное число: 3");
}

TEST(Result, SystemErrorNamesTheCode) {
  // 28 is ENOSPC on Linux, whose system text the chain ends with.
  base::Error e = base::system_error(28).context("не удалось записать x");
  EXPECT_EQ(e.chain(), "не удалось записать x: No space left on device (os error 28)");
  ASSERT_NE(e.find(base::kSystemError), nullptr);
  EXPECT_EQ(e.find(base::kSystemError)->code(), 28);
}

}  // namespace
