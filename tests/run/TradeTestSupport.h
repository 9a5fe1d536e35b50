// Shared ground of the trade arithmetic tests: a Trade Settings block with nothing switched on,
// a trade detail record made from its few fields, and a recorder installed as the thread's
// trade error sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/ResultsRecords.h"
#include "prices/PriceFile.h"
#include "run/TradeErrors.h"
#include "run/TradeSettings.h"

namespace mv::test {

// Daily bars from rows of open, high, low and close, dated from `firstDate` on.
template <size_t N>
std::vector<Prices> OhlcBars(const double (&ohlc)[N][4], int32_t firstDate) {
  std::vector<Prices> bars(N);
  for (size_t i = 0; i < N; ++i) {
    bars[i].date = firstDate + static_cast<int32_t>(i);
    bars[i].open = ohlc[i][0];
    bars[i].high = ohlc[i][1];
    bars[i].low = ohlc[i][2];
    bars[i].close = ohlc[i][3];
  }
  return bars;
}

// Fixed trade amounts of 10,000, no commissions, slippage or spread, margins 50 / 150 %, long
// margin and short leverage off.
inline TradeSettings PlainTradeSettings() {
  TradeSettings s{};
  s.TradeAmount = 10000;
  s.BeginningEquity = 100000;
  s.PercentOfEquity = 100;
  s.LongInitialMargin = 50;
  s.ShortInitialMargin = 150;
  for (int k = 0; k < kSecurityKinds; ++k) s.LongMarginDisabled[k] = 1;
  return s;
}

// PlainTradeSettings completed the way loading a Results Database completes a block (margins
// 50 / 35 / 150 / 135 %, every portfolio size but the custom one, 1,000 Monte Carlo iterations,
// forex in USD at 5 % margin and lots of 10,000), so that a run accepts it.
inline TradeSettings RunnableTradeSettings() {
  TradeSettings s = PlainTradeSettings();
  s.LongMaintenanceMargin = 35;
  s.ShortMaintenanceMargin = 135;
  std::memcpy(s.PortfolioSizeFlags, "1111111111111111111101", kPortfolioSizeFlagCount + 1);
  s.CustomPortfolioSize = 25;
  s.MonteCarloIterations = 1000;
  std::memcpy(s.AccountCurrency, "USD", 4);
  s.ForexLeverage = 20;
  s.ForexLotSize = 10000;
  return s;
}

inline TradeDetailRecord Trade(int32_t kind, char side, double buy, double sell) {
  TradeDetailRecord r;
  std::memset(&r, 0, sizeof r);
  r.product = kind;
  r.ls[0] = side;
  r.buyprice = r.adjentry = buy;
  r.sellprice = r.adjexit = sell;
  return r;
}

struct RecordedTradeError {
  std::string text;
  int stopJob;
};

// Installs itself as the current thread's trade error sink and keeps what it is told.
class TradeErrorRecorder {
 public:
  TradeErrorRecorder()
      : scope_([this](std::string_view text, int stopJob) { errors.push_back({std::string(text), stopJob}); }) {}
  std::vector<RecordedTradeError> errors;

 private:
  ScopedTradeErrorSink scope_;
};

}  // namespace mv::test
