#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/Combinations.h"

namespace mv {
namespace {

// The subset-by-subset enumeration that the closed form replaces: every choice of k counts in
// increasing index order, a running product of 0 taken as "nothing chosen yet", stopping once
// the total passes the cap.
int64_t Enumerate(const std::vector<int32_t>& counts, int32_t k, int64_t& total, int64_t product, int32_t from,
                  int32_t depth) {
  if (total > kCombinationCap) return total;
  for (int32_t i = from; i < static_cast<int32_t>(counts.size()); ++i) {
    const int64_t term = product != 0 ? counts[i] * product : counts[i];
    if (depth == k) {
      total += term;
    } else {
      Enumerate(counts, k, total, term, i + 1, depth + 1);
    }
    if (total > kCombinationCap) return total;
  }
  return total;
}

int64_t Closed(const std::vector<int32_t>& counts, int32_t k) {
  int64_t total = 0;
  return CountCombinationsCapped(counts.data(), static_cast<int32_t>(counts.size()), k, total, 0, 0, 1);
}

TEST(CombinationCounts, SumsOfProductsOfSubsets) {
  const std::vector<int32_t> counts = {2, 3, 4};
  EXPECT_EQ(Closed(counts, 1), 9);
  EXPECT_EQ(Closed(counts, 2), 26);
  EXPECT_EQ(Closed(counts, 3), 24);
  EXPECT_EQ(Closed(counts, 4), 0);
  EXPECT_EQ(Closed({}, 1), 0);
}

TEST(CombinationCounts, MatchTheEnumerationOnSmallLists) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = static_cast<int>(random() % 9);
    std::vector<int32_t> counts(static_cast<size_t>(n));
    // Zeros included: the enumeration treats a product of 0 as a fresh start.
    for (int32_t& c : counts) c = static_cast<int32_t>(random() % 6);
    // Now and then counts large enough to pass the cap.
    if (trial % 7 == 0 && n > 0) counts[0] = 200000000;
    for (int32_t k = 1; k <= n + 1; ++k) {
      int64_t expected = 0;
      Enumerate(counts, k, expected, 0, 0, 1);
      const int64_t got = Closed(counts, k);
      if (expected > kCombinationCap) {
        EXPECT_GT(got, kCombinationCap) << "trial " << trial << " k " << k;
      } else {
        EXPECT_EQ(got, expected) << "trial " << trial << " k " << k;
      }
    }
  }
}

TEST(CombinationCounts, ATotalAlreadyAboveTheCapIsReturnedAsItIs) {
  const std::vector<int32_t> counts = {1, 2};
  int64_t total = kCombinationCap + 5;
  EXPECT_EQ(CountCombinationsCapped(counts.data(), 2, 1, total, 0, 0, 1), kCombinationCap + 5);
}

TEST(CombinationCounts, HugeListsAreCountedWithoutEnumeration) {
  // 44,721 one-combination rules taken two at a time: 999,961,560 pairs, just under the cap.
  std::vector<int32_t> ones(44721, 1);
  EXPECT_EQ(Closed(ones, 2), 999961560);
  ones.push_back(1);
  EXPECT_GT(Closed(ones, 2), kCombinationCap);
}

AutoSearchCounts EmptyCounts() {
  AutoSearchCounts c;
  for (auto& cat : c.categories) cat = AutoSearchCategory{};
  return c;
}

TEST(CombinationCounts, AutoSearchTotals) {
  {
    // Minimum 0, maximum 1, three one-combination Random rules: 3 + choosing none.
    AutoSearchCounts c = EmptyCounts();
    c.usablePrimary = true;
    c.categories[1] = {0, 1, {1, 1, 1}, 0};
    EXPECT_EQ(CombineAutoSearchCounts(c), 4);
  }
  {
    // Only an Always primary of one combination: the product of the supporting totals, or 1.
    AutoSearchCounts c = EmptyCounts();
    c.usablePrimary = true;
    EXPECT_EQ(CombineAutoSearchCounts(c), 1);
    c.categories[2] = {1, 2, {2, 3, 4}, 0};  // 9 + 26
    c.categories[3] = {1, 1, {5}, 0};
    EXPECT_EQ(CombineAutoSearchCounts(c), 35 * 5);
  }
  {
    // No usable primary and no primary total: nothing to run.
    AutoSearchCounts c = EmptyCounts();
    c.categories[1] = {1, 1, {4}, 0};
    EXPECT_EQ(CombineAutoSearchCounts(c), 0);
  }
  {
    // Primary Random rules, minimum 1: their own count; Always totals add to it.
    AutoSearchCounts c = EmptyCounts();
    c.categories[0] = {1, 1, {3, 4}, 0};
    c.categories[1] = {1, 1, {2}, 6};
    EXPECT_EQ(CombineAutoSearchCounts(c), 7 * 8);
  }
  {
    // A product of supporting totals that passes the cap.
    AutoSearchCounts c = EmptyCounts();
    c.usablePrimary = true;
    c.categories[1] = {1, 1, {100000}, 0};
    c.categories[2] = {1, 1, {100000}, 0};
    EXPECT_EQ(CombineAutoSearchCounts(c), -1);
  }
}

TEST(CombinationCounts, SizeCheckRefusesBeforeCounting) {
  struct Case {
    int64_t n;
    int32_t m;
    int expected;
  };
  const Case cases[] = {{44722, 2, 1}, {44721, 2, 0}, {1819, 3, 1}, {1818, 3, 0}, {396, 4, 1}, {36, 12, 1},
                        {35, 12, 0},   {36, 20, 1},   {100000, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(IsCategoryTooLarge(c.n, c.m), c.expected) << c.n << " " << c.m;

  AutoSearchCounts c = EmptyCounts();
  c.usablePrimary = true;
  c.categories[1] = {0, 2, std::vector<int32_t>(44722, 1), 0};
  EXPECT_EQ(CombineAutoSearchCounts(c), -1);
  c.categories[1] = {2, 2, std::vector<int32_t>(44721, 1), 0};
  EXPECT_EQ(CombineAutoSearchCounts(c), 999961560);
  // A primary with an Always total is neither checked nor counted.
  c.categories[0] = {0, 2, std::vector<int32_t>(44722, 1), 2};
  c.categories[1] = {1, 1, {3}, 0};
  EXPECT_EQ(CombineAutoSearchCounts(c), 6);
}

TEST(CombinationCounts, EstimatesBySideAndRepeat) {
  EXPECT_EQ(EstimateFromSideCounts(2, 600000000, 400000000, 1), -1);
  EXPECT_EQ(EstimateFromSideCounts(2, 599999999, 400000000, 1), 999999999);
  EXPECT_EQ(EstimateFromSideCounts(2, -1, 4, 1), -1);
  EXPECT_EQ(EstimateFromSideCounts(0, 400000000, -1, 3), -1);
  EXPECT_EQ(EstimateFromSideCounts(1, -1, 300000000, 3), 900000000);
  EXPECT_EQ(EstimateFromSideCounts(0, 7, 0, 0), 7);
  EXPECT_EQ(EstimateFromSideCounts(1, 0, -1, 5), -1);
  EXPECT_EQ(EstimateFromSideCounts(0, 0, 0, 2000000000), 0);
}

}  // namespace
}  // namespace mv
