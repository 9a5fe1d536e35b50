#include "core/Combinations.h"

#include <algorithm>

namespace mv {

namespace {

// Values above the cap are all alike to the callers: arithmetic saturates just above it.
constexpr int64_t kSaturated = kCombinationCap + 1;

}  // namespace

int64_t CappedSum(int64_t a, int64_t b) { return std::min(a + b, kSaturated); }
int64_t CappedProduct(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kSaturated / b) return kSaturated;
  return std::min(a * b, kSaturated);
}

int64_t CountCombinationsCapped(const int32_t* counts, int32_t n, int32_t k, int64_t& total, int64_t product,
                                int32_t start, int32_t depth) {
  if (total > kCombinationCap) return total;
  const int32_t first = depth + start - 1;
  const int32_t picks = k - depth + 1;
  if (picks <= 0 || first < 0 || first >= n) return total;

  // Partial choices of j counts fall in two states: "reset" (none chosen, or the last chosen
  // count was 0: the next choice starts a fresh product) and "live" (a running product above 0).
  // reset[j] counts the first, live[j] sums the running products of the second, liveCount[j]
  // counts them.
  std::vector<int64_t> reset(static_cast<size_t>(picks) + 1, 0), live(reset), liveCount(reset);
  if (product == 0) {
    reset[0] = 1;
  } else {
    live[0] = std::min(product, kSaturated);
    liveCount[0] = 1;
  }
  for (int32_t i = first; i < n; ++i) {
    const int64_t c = counts[i];
    for (int32_t j = std::min(picks, i - first + 1); j >= 1; --j) {
      if (c == 0) {
        reset[j] = CappedSum(reset[j], CappedSum(reset[j - 1], liveCount[j - 1]));
      } else {
        live[j] = CappedSum(live[j], CappedSum(CappedProduct(c, reset[j - 1]), CappedProduct(c, live[j - 1])));
        liveCount[j] = CappedSum(liveCount[j], CappedSum(reset[j - 1], liveCount[j - 1]));
      }
    }
  }
  // A choice that ends on a count of 0 adds nothing.
  total = CappedSum(total, live[static_cast<size_t>(picks)]);
  return total;
}

int IsCategoryTooLarge(int64_t n, int32_t m) {
  // For each maximum, the largest number of Random rules whose subsets stay near the cap.
  static constexpr struct {
    int32_t maximum;
    int64_t limit;
  } kLimits[] = {{2, 44721}, {3, 1818}, {4, 395}, {5, 166}, {6, 97}, {7, 68},
                 {8, 53},    {9, 45},   {10, 40}, {11, 37}, {12, 35}};
  for (const auto& l : kLimits) {
    if (m >= l.maximum && n > l.limit) return 1;
  }
  return 0;
}

int64_t CombineAutoSearchCounts(AutoSearchCounts counts) {
  auto skipped = [&](size_t c) { return c == 0 && counts.categories[0].total != 0; };
  for (size_t c = 0; c < counts.categories.size(); ++c) {
    const AutoSearchCategory& cat = counts.categories[c];
    if (!skipped(c) && IsCategoryTooLarge(static_cast<int64_t>(cat.random.size()), cat.maximum)) return -1;
  }
  for (size_t c = 0; c < counts.categories.size(); ++c) {
    AutoSearchCategory& cat = counts.categories[c];
    if (skipped(c)) continue;
    const int32_t n = static_cast<int32_t>(cat.random.size());
    for (int32_t k = cat.minimum; k <= cat.maximum; ++k) {
      if (k == 0) continue;
      int64_t sum = 0;
      CountCombinationsCapped(cat.random.data(), n, k, sum, 0, 0, 1);
      cat.total = CappedSum(cat.total, sum);
      if (cat.total > kCombinationCap) return -1;
    }
    if (cat.minimum == 0 && cat.total != 0) cat.total += 1;
  }
  int64_t result = counts.categories[0].total;
  if (result == 0) result = counts.usablePrimary ? 1 : 0;
  for (size_t c = 1; c < counts.categories.size(); ++c) {
    if (counts.categories[c].total == 0) continue;
    result = CappedProduct(result, counts.categories[c].total);
    if (result > kCombinationCap) return -1;
  }
  return result;
}

int64_t EstimateFromSideCounts(int32_t side, int64_t longCount, int64_t shortCount, int32_t repeatCount) {
  int64_t value;
  if (side == 2) {
    if (longCount == -1 || shortCount == -1) return -1;
    value = longCount + shortCount;
    if (value >= kCombinationCap) return -1;
  } else {
    value = side == 1 ? shortCount : longCount;
    if (value == -1) return -1;
  }
  if (repeatCount <= 1) return value;
  // Repeated addition passes the cap exactly when the product does.
  if (CappedProduct(value, repeatCount) > kCombinationCap) return -1;
  return value * repeatCount;
}

}  // namespace mv
