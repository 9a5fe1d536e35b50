// The reload of a Dynamic System's trades for its Detailed Analysis. A Dynamic System is not run
// again: its trades were stored period by period in its OneClick setup's "dynamic" folder while
// the OneClick search ran, and are loaded back into RunDayTradeStore here.
#pragma once

#include <cstdint>
#include <span>

#include "core/Dates.h"

namespace mv {

// Loads the trades of every period trade file ("*.trf") of the setup's "dynamic" folder into
// RunDayTradeStore, in the slot of their entry day after `firstDay` (0 to 10,000; others are
// dropped), and sets the day flag ('1') of every day the day files ("*.vtd") list within
// `dayFlags`. Each trade's costs are worked out again under RunTradeSettings: its detail's spread
// (the kind's spread size, a forex pair's own spread when it has one), its adjusted prices,
// gainloss and its slippage and spread effects; its TradeReturn stays as stored.
//
// `randomSum`, `randomSumSquares`, `randomCount` and `movementSum` receive the sums of the files'
// headers; `type2Sum` the sum of the kept trades' net percent returns (measure 2, leverage on).
// With RemoveBestWorstTrades at N, the N best and N worst trades by TradeReturn leave the store
// and the type-2 sum, each found by its 43-byte list key as the results loop does. A trade file
// that fails the size test is reported as corrupt (an error event with the setup's name) and
// skipped; files that cannot be opened are skipped. Returns 0.
int ReloadOneClickTrades(int32_t setupIdent, DayNumber firstDay, std::span<char> dayFlags, double& randomSum,
                         double& randomSumSquares, int32_t& randomCount, double& type2Sum, double& movementSum);

}  // namespace mv
