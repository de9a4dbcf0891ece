#include "core/ftext.h"
#include "core/table.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

struct Rec {
  int a = 7;
  double b = 1.5;
};

TEST(Table, OneBasedWithCountAndCapacity) {
  Table<Rec> t;
  EXPECT_FALSE(t.allocated());
  ASSERT_TRUE(t.allocate(3));
  EXPECT_EQ(t.capacity(), 3);
  EXPECT_EQ(t.count(), 0);
  t[1].a = 1;
  t[3].a = 3;
  t.set_count(2);
  ASSERT_TRUE(t.grow_to(43));
  EXPECT_EQ(t.capacity(), 43);
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t[1].a, 1);
  EXPECT_EQ(t[3].a, 3);
  EXPECT_EQ(t[43].a, 7);  // new records are the default record
  EXPECT_FALSE(t.grow_to(10));
  t.release();
  EXPECT_EQ(t.capacity(), 0);
}

TEST(FText, CutPadCompareAndTrim) {
  FText<4> t("PS01X");
  EXPECT_EQ(t.view(), "PS01");
  FText<8> u("PS01");
  EXPECT_EQ(u.view(), "PS01    ");
  EXPECT_EQ(u.trimmed(), "PS01");
  EXPECT_TRUE(u == std::string_view("PS01"));
  EXPECT_TRUE(u == std::string_view("PS01      "));
  EXPECT_FALSE(u == std::string_view("PS0"));
  EXPECT_TRUE(FText<3>().blank());
}

TEST(Logical, TestedOnBitZero) {
  EXPECT_TRUE(IS_TRUE(L_TRUE));
  EXPECT_FALSE(IS_TRUE(L_FALSE));
  EXPECT_TRUE(IS_TRUE(1));
  EXPECT_FALSE(IS_TRUE(2));
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

TEST(FText, AssignsFromEveryTextKind) {
  FText<4> t;
  t = "ab";
  EXPECT_EQ(t.view(), "ab  ");
  t = std::string("abcdef");
  EXPECT_EQ(t.view(), "abcd");
  t = std::string_view("x");
  EXPECT_EQ(t.view(), "x   ");
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

TEST(FText, ComparesWithLiteralsAndStringsEitherWay) {
  FText<4> t("ab");
  const std::string s = "ab";
  EXPECT_TRUE(t == "ab");
  EXPECT_TRUE("ab" == t);
  EXPECT_TRUE(t == s);
  EXPECT_TRUE(t != "abc");
}

}  // namespace
}  // namespace kelvora
