// How many rule combinations an AutoSearch setup produces. Every count is capped at
// 1,000,000,000; a count that passes the cap is reported as -1.
//
// The sum over every k-subset of a list of counts of the product of the chosen counts is the
// k-th elementary symmetric sum of the list; it is computed level by level in O(n k) steps with
// saturating arithmetic instead of visiting the subsets one by one, which takes seconds for a
// list whose subsets alone come near the cap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mv {

constexpr int64_t kCombinationCap = 1000000000;

// Sum and product of counts of 0 or more that saturate just above the cap: every value above
// it is alike to the callers.
int64_t CappedSum(int64_t a, int64_t b);
int64_t CappedProduct(int64_t a, int64_t b);

// Adds to `total` the sum, over every choice of k of the counts (in increasing index order)
// from index depth + start - 1 on, of the product of the chosen counts, starting from
// `product` when it is not 0. A total already above the cap is returned as it is; a total that
// passes the cap is some value above it. Called with total 0, product 0, start 0, depth 1.
//
// A chosen count of 0 leaves a running product of 0, which the next choice treats as if no
// rule had been chosen yet (so {0, 3} with k = 2 gives 3, not 0); counts are at least 1 in
// practice.
int64_t CountCombinationsCapped(const int32_t* counts, int32_t n, int32_t k, int64_t& total, int64_t product,
                                int32_t start, int32_t depth);

// Rule categories of an AutoSearch setup: 0 primary, 1 supporting entry, 2 supporting exit,
// 3 supporting entry and exit.
struct AutoSearchCategory {
  int32_t minimum = 0;
  int32_t maximum = 0;
  // Combination counts of the category's Random rules.
  std::vector<int32_t> random;
  // Sum of the counts above 1 of its Always rules.
  int64_t total = 0;
};

struct AutoSearchCounts {
  std::array<AutoSearchCategory, 4> categories;
  // A linked primary rule suits the side.
  bool usablePrimary = false;
};

// 1 when a category with n Random rules and a maximum of m would pass the cap on its subsets
// alone (so it is refused before counting).
int IsCategoryTooLarge(int64_t n, int32_t m);

// The number of combinations of the gathered rules, or -1 above the cap.
int64_t CombineAutoSearchCounts(AutoSearchCounts counts);

// Side 2 (either): long + short, -1 when either is -1 or their sum reaches the cap. Sides 0 and
// 1: that side's count. Then multiplied by a repeat count above 1; -1 above the cap.
int64_t EstimateFromSideCounts(int32_t side, int64_t longCount, int64_t shortCount, int32_t repeatCount);

}  // namespace mv
