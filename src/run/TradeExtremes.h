// The extremes of an open trade, followed over the bars it is held: the highest high and close,
// the lowest low and close, the extreme the trade reached in its favour (the highs of a long
// trade, the lows of a short one) with the largest retracement from it and the prices it ran
// between, and the largest favourable move (MaxRange), each move a percent move of
// ComputeTradeProfitPercent.
//
// The bar walk follows them on every bar of an open trade, so most bars are spared the divisions.
// For a security whose move is taken on the from-price (neither a future nor forex) and a
// positive from-price, the move is monotone in the to-price, rounding included (each step is
// one correctly rounded operation), so:
//   - after a bar whose retracement from the extreme did not set the largest one, a bar that goes
//     back no farther from the same extreme cannot set it either, and is not worked out;
//   - the move from the entry is taken once, from the highest close (short: the lowest);
//   - the move from the lowest low so far (short: the highest high) is taken once for each run of
//     bars that share that low, from the run's highest close (short: the lowest).
// The figures are bit for bit those of working out every move on every bar; other securities,
// other prices and closes without a value are worked out on every bar.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "run/PositionSizing.h"
#include "run/TradeReturns.h"

namespace mv {

class TradeExtremes {
 public:
  double highestHigh = 0, highestClose = 0, lowestLow = 0, lowestClose = 0;
  float extremePrice = 0;
  float retracement = 0;  // 0 while the trade has not gone back from its extreme
  float peakPrice = 0, troughPrice = 0;

  // A trade entered at `entryPrice`, on the side and of the security whose moves it measures.
  void Start(double entryPrice, int32_t shortSide, int32_t kind, double margin, double pointValue) {
    highestHigh = highestClose = lowestLow = lowestClose = entryPrice;
    extremePrice = static_cast<float>(entryPrice);
    retracement = 0;
    peakPrice = troughPrice = 0;
    entryPrice_ = entryPrice;
    shortSide_ = shortSide;
    kind_ = SecurityKindIndex(kind);
    margin_ = margin;
    pointValue_ = pointValue;
    monotone_ = kind_ != SECURITY_KIND_FUTURE && kind_ != SECURITY_KIND_FOREX && entryPrice > 0;
    maxRange_ = 0;
    backBoundSet_ = false;
    runOpen_ = false;
  }

  // One bar held (or a fill price, given as high, low and close).
  void Track(double high, double low, double close) {
    highestHigh = std::max(highestHigh, high);
    highestClose = std::max(highestClose, close);
    lowestLow = std::min(lowestLow, low);
    lowestClose = std::min(lowestClose, close);
    // A long trade's extreme follows the highs and retraces to a low; a short trade's the other way.
    const double farther = shortSide_ ? low : high;
    const double back = shortSide_ ? high : low;
    if (extremePrice == 0 || (shortSide_ ? extremePrice > farther : extremePrice < farther)) {
      extremePrice = static_cast<float>(farther);
      backBoundSet_ = false;
    }
    if (!backBoundSet_ || !(shortSide_ ? back <= backBound_ : back >= backBound_)) {
      const double w = Profit(extremePrice, back, 1 - shortSide_);
      if (w > 0 && (retracement == 0 || retracement < w)) {
        retracement = static_cast<float>(w);
        peakPrice = extremePrice;
        troughPrice = static_cast<float>(back);
      } else if (monotone_ && extremePrice > 0 && !std::isnan(w)) {
        // Nothing that goes back no farther than this bar can set the retracement (it only grows).
        backBound_ = back;
        backBoundSet_ = true;
      }
    }
    const double opposite = shortSide_ ? highestHigh : lowestLow;
    if (monotone_ && opposite > 0 && !std::isnan(close)) {
      if (!runOpen_ || opposite != runOpposite_) {
        CloseRun();
        runOpen_ = true;
        runOpposite_ = opposite;
        runClose_ = close;
      } else if (shortSide_ ? close < runClose_ : close > runClose_) {
        runClose_ = close;
      }
    } else {
      maxRange_ = std::max({maxRange_, Profit(entryPrice_, close, shortSide_), Profit(opposite, close, shortSide_)});
    }
  }

  // The largest move in the trade's favour over the bars tracked: from the entry, or from the
  // lowest low so far (short: the highest high) at the bar, to the bar's close; 0 at least.
  double MaxRange() const {
    double range = maxRange_;
    if (runOpen_) range = std::max(range, Profit(runOpposite_, runClose_, shortSide_));
    if (monotone_) range = std::max(range, Profit(entryPrice_, shortSide_ ? lowestClose : highestClose, shortSide_));
    return range;
  }

 private:
  double Profit(double from, double to, int32_t side) const {
    return ComputeTradeProfitPercent(from, to, side, kind_, margin_, pointValue_);
  }
  // The run of bars that share the lowest low (short: the highest high) ends: its move is taken.
  void CloseRun() {
    if (runOpen_) maxRange_ = std::max(maxRange_, Profit(runOpposite_, runClose_, shortSide_));
    runOpen_ = false;
  }

  double entryPrice_ = 0;
  int32_t shortSide_ = 0;
  int32_t kind_ = 0;
  double margin_ = 0, pointValue_ = 0;
  bool monotone_ = false;  // the moves are monotone in the to-price: the shortcuts above hold
  double maxRange_ = 0;    // the moves taken so far (those of an open run and the entry's aside)
  // Since the extreme was last set: the farthest back a bar that did not set the retracement went.
  bool backBoundSet_ = false;
  double backBound_ = 0;
  // The open run of bars: the low (short: high) they share and their highest (short: lowest) close.
  bool runOpen_ = false;
  double runOpposite_ = 0, runClose_ = 0;
};

}  // namespace mv
