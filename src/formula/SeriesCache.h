// Whole-series results of built-in formula calls kept for one symbol, so that the combinations
// of a grid that share a call (a grid of fast 10..29 against slow 30..300 needs 30 distinct
// averages, not 400) work each series out once per symbol and pass.
//
// A call is kept by its key: the call's text as the compiler identifies the operand (letter
// case folded, with any symbol, sector or period switch), the sector "$cursector" stands for,
// and the number of bars. Only calls whose results depend on nothing but their parameters and
// the bars are kept: the built-ins of an allow-list whose every parameter is a number, a text,
// a price field, an averaging method or another such call, and ref( ) of such a value by a
// number of bars (its routine writes the value's cells; its node reads them displaced). A kept
// series stands in for running the routine, so values are bit for bit the routine's: the run
// engine's contexts read it where the cache holds it (EvalContext::readKeptInPlace), other
// contexts get it copied into the call's output.
//
// The owner (the run engine) makes one cache per symbol for as long as the symbol's bars stay
// the same and frees it with them; the workers that evaluate the symbol share it, each setting
// the cache into its context (EvalContext::seriesCache) while it evaluates the symbol. A cache
// holds at most kSeriesCacheBytes of series; the one used longest ago goes first.
//
// A call is copied into the cache the second time it is worked out for the symbol, not the
// first: most calls of a large search belong to one combination alone (fast 10..1009 against
// slow 50 shares only the slow average), and copying each of them would cost more than the
// one extra run of the routine that a shared call pays. The keys offered are remembered by a
// 64-bit hash in one flat table, so an offer allocates nothing; two keys of one hash count as
// one, and the second is then kept at its first offer (a copy of the very cells its routine
// wrote, so no value changes).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "formula/Values.h"

namespace mv {

struct EvalContext;
struct ExpressionNode;

constexpr size_t kSeriesCacheBytes = size_t{1} << 20;

class SeriesCache {
 public:
  using Series = std::shared_ptr<const std::vector<Values>>;
  // The series kept under the key, or null.
  Series Find(const std::string& key);
  // Keeps a copy of `count` cells under the key (replacing nothing already kept).
  void Keep(const std::string& key, const Values* cells, int32_t count);
  // The routine's cells under the key: kept (as Keep) when the key was offered before, else
  // only remembered as offered.
  void Offer(const std::string& key, const Values* cells, int32_t count);
  size_t Size();

 private:
  std::mutex lock_;
  std::list<std::pair<std::string, Series>> order_;  // most recently used first
  std::unordered_map<std::string, std::list<std::pair<std::string, Series>>::iterator> byKey_;
  size_t bytes_ = 0;
  // Open addressing over the hashes of the keys offered (0: a free place), at most half full.
  std::vector<uint64_t> offered_;
  size_t offeredCount_ = 0;
  // Enters the hash; false when it was there already. The caller holds lock_.
  bool EnterOffered(uint64_t hash);
};

// The key under which a compiled call is kept, or an empty text when its result may depend on
// more than its parameters and the bars. `operandKey` is the compiler's key of the operand.
std::string SeriesCacheKey(const EvalContext* context, const ExpressionNode* node, const std::string& operandKey);

}  // namespace mv
