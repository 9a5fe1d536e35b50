// The developer object of the TeleChart data service as MorvelTC2000 drives it: nine calls, each
// filling arrays that it dimensions itself with its data in elements 1 to n (element 0 holds
// none). Every call answers 0, or the number of an error it raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mv::tc2000 {

// An array with elements 0 to its upper bound; a never dimensioned one has none at all.
template <typename T>
struct Array {
  bool dimensioned = false;
  std::vector<T> items;

  int32_t Upper() const { return dimensioned ? static_cast<int32_t>(items.size()) - 1 : -1; }
  // Elements 0 to `upper`, all cleared.
  void Redim(int32_t upper) {
    dimensioned = true;
    items.assign(static_cast<size_t>(upper) + 1, T{});
  }
  bool Holds(int64_t index) const { return dimensioned && index >= 0 && index < static_cast<int64_t>(items.size()); }
};

class Developer {
 public:
  virtual ~Developer() = default;
  virtual int GetSymbols(Array<std::string>& symbols, Array<int32_t>& numbers) = 0;
  virtual int GetCompanyNames(Array<std::string>& names) = 0;
  virtual int Exchange(int32_t number, int32_t& exchange) = 0;
  virtual int Optionable(int32_t number, bool& optionable) = 0;
  virtual int Category(int32_t number, int32_t& category) = 0;
  // At most `maxCount` bars, the most recent in element 1; dates as YYYYMMDD.
  virtual int GetPrices(int32_t number, Array<float>& opens, Array<float>& highs, Array<float>& lows,
                        Array<float>& closes, Array<int32_t>& volumes, Array<int32_t>& dates, int32_t maxCount) = 0;
  virtual int GetAllChartLists(Array<std::string>& names, Array<int32_t>& types) = 0;
  // `list` is the list's 1-based position among the chart lists.
  virtual int GetSymbolsForChartList(int32_t list, Array<std::string>& symbols, Array<int32_t>& numbers) = 0;
  virtual int GetAllCriteriaValuesForWordenNumber(int32_t number, Array<std::string>& names, Array<bool>& flags,
                                                  Array<int32_t>& integers, Array<float>& values,
                                                  Array<float>& secondValues) = 0;
};

// The developer object of that ProgID, or null with the error: 429 when it cannot be created.
std::unique_ptr<Developer> CreateDeveloper(const std::string& progId, int* error);

}  // namespace mv::tc2000
