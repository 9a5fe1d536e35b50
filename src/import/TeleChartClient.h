// The program's side of the TeleChart 2007 data service: one client per import job loads the
// MorvelTC2000 plug-in, creates its DataAccess object, has it load symbols, prices, chart lists
// and criteria, and hands them out one item at a time through cursor readers.
//
// The plug-in is the library that the common folder's "plugins.ini" names ([DataAccess]
// Library), else "MorvelTC2000.so" in the program folder. A library that is missing, that has
// no factory, or whose object cannot reach the service leaves the client unconnected: every
// fetch then answers 1, every reader answers 1 at once and the counts answer 0, so an import
// finds nothing. Nothing is shown or logged here.
//
// The client copies a symbol's bars and criteria into buffers sized by what the service
// returned, so a long history or a long criteria list is read whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prices/PriceFile.h"

struct MvDataAccess;

namespace mv {

// One symbol of the service's list.
struct TeleChartSymbol {
  std::string symbol;    // up to 25 bytes
  std::string name;      // company name, up to 35 bytes
  int32_t exchange = 0;  // the service's exchange code
  int32_t optionable = 0;  // 1 optionable, 2 not
  int32_t kind = 0;        // 1 stock, 2 index
};

// One criterion value of a symbol.
struct TeleChartCriterion {
  std::string name;  // up to 50 bytes, trailing blanks removed
  double value = 0;
};

// One chart list.
struct TeleChartChartList {
  std::string name;  // up to 50 bytes
  int32_t type = 0;  // the service's list type
};

// The plug-in's path: plugins.ini's [DataAccess] Library, else the program folder's
// "MorvelTC2000.so".
std::string TeleChartLibraryPath();

class TeleChartClient {
 public:
  // `library` empty: TeleChartLibraryPath() at Connect.
  explicit TeleChartClient(std::string library = {});
  ~TeleChartClient();
  TeleChartClient(const TeleChartClient&) = delete;
  TeleChartClient& operator=(const TeleChartClient&) = delete;

  // 0 when the object is ready, 1 when it is not.
  [[nodiscard]] int Connect();
  // Releases the object and the library and frees the buffers. 0.
  int Disconnect();
  bool Connected() const { return object_ != nullptr; }

  // Each 0 when the member answered 0; 1 without an object, on a failed call or a non-zero
  // answer. Positions are 1-based: a reader's cursor after it gave the item.
  [[nodiscard]] int FetchSymbols();
  int FetchPrices(int32_t symbolPosition, int32_t maxBars);
  [[nodiscard]] int FetchChartLists();
  int FetchListSymbols(int32_t listPosition);
  int FetchCriteria(int32_t symbolPosition);

  // 0 without an object or on a failed call.
  int32_t SymbolCount();
  int32_t ChartListCount();

  // Cursor readers: the caller sets the cursor to 0 before the first read. 0 when the item was
  // filled and the cursor advanced; 1 when there is nothing more.
  // Symbols of category other than 1 and 2 are passed over, except that a symbol beginning
  // with "$" is an index whatever its category.
  int LoadSymbols(int32_t& cursor, TeleChartSymbol& symbol);
  // Bars in ascending date order; with a volume factor other than 0 the volume becomes
  // floor(factor x volume + 0.5).
  int LoadPrices(int32_t& cursor, Prices& bar, double volumeFactor);
  int LoadCriteria(int32_t& cursor, TeleChartCriterion& criterion);
  int LoadChartLists(int32_t& cursor, TeleChartChartList& list);
  int LoadListSymbols(int32_t& cursor, std::string& symbol);

  // How many bars and criteria the buffers hold (they grow, never shrink, while connected).
  size_t BarCapacity() const { return dates_.size(); }
  size_t CriteriaCapacity() const { return criteriaValues_.size(); }

 private:
  // `answer` is read once the call that fills it has run.
  static int Answer(int32_t status, const int32_t& answer) { return status == 0 && answer == 0 ? 0 : 1; }
  bool Text(int32_t (*member)(MvDataAccess*, int32_t, char**), int32_t index, size_t bytes, std::string& out);
  bool Long(int32_t (*member)(MvDataAccess*, int32_t, int32_t*), int32_t index, int32_t& out);
  int TakeBars();
  int TakeCriteria();

  std::string library_;
  void* handle_ = nullptr;
  MvDataAccess* object_ = nullptr;
  int32_t barCount_ = 0;
  std::vector<int32_t> dates_, volumes_;
  std::vector<float> opens_, highs_, lows_, closes_;
  int32_t criteriaCount_ = 0;
  std::vector<std::string> criteriaNames_;
  std::vector<float> criteriaValues_;
};

}  // namespace mv
