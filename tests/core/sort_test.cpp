/*
 * Checks ranked lists of fixed length, in-place reversal of integers and index sorts, against
 * small worked tables and against std::sort. A ranked insert changes a value list and its parallel
 * index list together, so both are compared. The index sorts report a status and fill a 1-based
 * permutation, so reading an item through it takes one off the index. Status starts at -1, so the
 * expected 0 has to come from the call.
 */
#include "core/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kelvora {
namespace {

TEST(RankedList, DescendingInsertKeepsTheLargest) {
  struct Case {
    double value;
    std::vector<double> values;
    std::vector<int> indices;
  };
  const Case cases[] = {
      {6.0, {9, 7, 6, 5, 3}, {1, 2, 99, 3, 4}},
      {1.0, {9, 7, 5, 3, 1}, {1, 2, 3, 4, 5}},   // not larger than the last: unchanged
      {10.0, {10, 9, 7, 5, 3}, {99, 1, 2, 3, 4}},
      {7.0, {9, 7, 7, 5, 3}, {1, 2, 99, 3, 4}},  // equal value goes after
      {2.0, {9, 7, 5, 3, 2}, {1, 2, 3, 4, 99}},
  };
  for (const Case& c : cases) {
    std::vector<double> v = {9, 7, 5, 3, 1};
    std::vector<std::int32_t> idx = {1, 2, 3, 4, 5};
    // For 6.0 the 9 and 7 stay, 6 takes the third place, 5 and 3 move down one and the 1 drops
    // off; index 99 makes the same move and pushes out the 5.
    SORTED_INSERT_DESC(5, v, c.value, idx, 99);
    EXPECT_EQ(v, c.values) << c.value;
    EXPECT_EQ(std::vector<int>(idx.begin(), idx.end()), c.indices) << c.value;
  }
}

TEST(RankedList, AscendingInsertKeepsTheSmallest) {
  std::vector<double> v = {1, 3, 5, 7, 9};
  std::vector<std::int32_t> idx = {1, 2, 3, 4, 5};
  SORTED_INSERT_ASC(5, v, 4.0, idx, 99);
  EXPECT_EQ(v, (std::vector<double>{1, 3, 4, 5, 7}));
  EXPECT_EQ(idx, (std::vector<std::int32_t>{1, 2, 99, 3, 4}));
  SORTED_INSERT_ASC(5, v, 7.0, idx, 98);  // not smaller than the last
  EXPECT_EQ(v, (std::vector<double>{1, 3, 4, 5, 7}));
  // The new 3 lands behind the old one, giving 1, 3, 3, 4, 5; the 7 and its index 4 fall off.
  SORTED_INSERT_ASC(5, v, 3.0, idx, 97);  // equal value goes after
  EXPECT_EQ(idx, (std::vector<std::int32_t>{1, 2, 97, 99, 3}));
  SORTED_INSERT_ASC(5, v, -1.0, idx, 96);
  EXPECT_EQ(v.front(), -1.0);
  EXPECT_EQ(idx.front(), 96);
}

TEST(RankedList, StreamKeepsTopFiveLikeAFullSort) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> d(-100.0, 100.0);
  std::vector<double> all(200);
  for (double& x : all) x = d(gen);
  // The filler lies below the range drawn from, so the first five draws push it out whatever their
  // order.
  std::vector<double> v(5, -1e30);
  std::vector<std::int32_t> idx(5, 0);
  for (int i = 0; i < 200; ++i) SORTED_INSERT_DESC(5, v, all[static_cast<std::size_t>(i)], idx, i + 1);
  std::vector<double> sorted = all;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(v[static_cast<std::size_t>(k)], sorted[static_cast<std::size_t>(k)]);
    // Indices were stored as i + 1, hence the - 1; looking the value up again shows that both
    // lists moved in step.
    EXPECT_EQ(all[static_cast<std::size_t>(idx[static_cast<std::size_t>(k)] - 1)], v[static_cast<std::size_t>(k)]);
  }
}

TEST(IntVectorReverse, OddAndEvenLengths) {
  std::vector<std::int32_t> odd = {1, 2, 3, 4, 5};
  INT_VECTOR_REVERSE(5, odd);
  EXPECT_EQ(odd, (std::vector<std::int32_t>{5, 4, 3, 2, 1}));
  std::vector<std::int32_t> even = {1, 2, 3, 4};
  INT_VECTOR_REVERSE(4, even);
  EXPECT_EQ(even, (std::vector<std::int32_t>{4, 3, 2, 1}));
  std::vector<std::int32_t> part = {1, 2, 3, 4};
  INT_VECTOR_REVERSE(2, part);
  EXPECT_EQ(part, (std::vector<std::int32_t>{2, 1, 3, 4}));
}

// The permutation holds each of 1..n once and orders the items.
template <class T>
void expect_sorted_permutation(const std::vector<T>& items, const std::vector<std::int32_t>& indx) {
  // Sorted, the indices must read 1, 2, ..., n, which rules out a repeat, a gap or one out of
  // range. The ASSERT leaves this helper at the first mismatch, before the last loop uses a bad
  // entry as a subscript.
  std::vector<std::int32_t> seen = indx;
  std::sort(seen.begin(), seen.end());
  for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k], static_cast<std::int32_t>(k + 1));
  std::vector<T> expected = items;
  std::sort(expected.begin(), expected.end());
  // Values are compared, not positions, so equal items may come in either order. Items 3, 1, 2
  // with indices 2, 3, 1 read 1, 2, 3.
  for (std::size_t k = 0; k < indx.size(); ++k)
    EXPECT_EQ(items[static_cast<std::size_t>(indx[k] - 1)], expected[k]) << "position " << k + 1;
}

TEST(IndexSort, RealsOfEverySizeAroundTheInsertionLimit) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> d(-50, 50);  // many ties
  for (int n : {0, 1, 2, 6, 7, 8, 13, 100, 1000, 20000}) {
    std::vector<double> values(static_cast<std::size_t>(n));
    // At most 101 different values, -25 to 25 in steps of 0.5, so 1000 and 20000 items are certain
    // to hold ties.
    for (double& x : values) x = d(gen) * 0.5;
    std::vector<std::int32_t> indx(static_cast<std::size_t>(n), -1);
    int status = -1;
    PERMUTE_REALS(n, values, indx, status);
    EXPECT_EQ(status, 0) << n;
    expect_sorted_permutation(values, indx);
  }
}

TEST(IndexSort, AlreadyOrderedAndReversedInputs) {
  for (bool reversed : {false, true}) {
    std::vector<double> values(500);
    for (int i = 0; i < 500; ++i) values[static_cast<std::size_t>(i)] = reversed ? 500 - i : i;
    std::vector<std::int32_t> indx(500);
    int status = -1;
    PERMUTE_REALS(500, values, indx, status);
    EXPECT_EQ(status, 0);
    expect_sorted_permutation(values, indx);
  }
}

TEST(IndexSort, TextsByCharacterCode) {
  const std::vector<std::string> words = {"bus 10", "Bus 2", "bus 1", "ZONE", "area", "  lead", "bus 1",
                                          "b", "\xE9t\xE9", "bus 10a", "~", "0"};
  std::vector<FText<20>> texts;
  for (const auto& w : words) texts.emplace_back(w);
  std::vector<std::int32_t> indx(texts.size());
  int status = -1;
  INDEX_SORT(static_cast<int>(texts.size()), texts, indx, status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> padded;
  for (const auto& t : texts) padded.push_back(t.str());
  // Blank-padded texts compared by unsigned character code.
  std::vector<std::string> expected = padded;
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    // Where plain char is signed, \xE9 would be negative and come first; as unsigned it is 233,
    // behind '~' at 126, and so last.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  for (std::size_t k = 0; k < indx.size(); ++k) EXPECT_EQ(padded[static_cast<std::size_t>(indx[k] - 1)], expected[k]);
  EXPECT_EQ(expected.back(), FText<20>("\xE9t\xE9").str());
}

TEST(IndexSort, SingleItem) {
  std::vector<FText<20>> one = {FText<20>("x")};
  std::vector<std::int32_t> indx = {0};
  int status = -1;
  INDEX_SORT(1, one, indx, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(indx[0], 1);
}

}  // namespace
}  // namespace kelvora
