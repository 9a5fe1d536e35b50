// The Monte Carlo simulation of a portfolio size: how much of the portfolio's result was luck.
//
// RunMonteCarlo keeps the real portfolio's timeline (when each of its positions opened and
// closed, as the trades report took them: the trades whose port flag of the size is set) and,
// in every simulation, puts a trade drawn with replacement from a pool in the place of each
// real trade, replays the timeline with the Trade Settings' sizing from the report's starting
// equity and takes four values: annual return, percent profitable, maximum drawdown (at the
// events) and average trade return. Their averages form the MonteCarloSummary; unless NoRows,
// the four sorted distributions are stored as dta rows 21-28 and the summary as row 29 / 30.
//
// The draws come from random streams owned by the simulation, one per simulation derived from
// the seed and the simulation's number, so one seed gives one result whatever the number of
// threads the simulations are spread over. No allocation happens inside a simulation.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/ReportRecords.h"
#include "db/TableHandle.h"
#include "formula/TradeSettingsBlock.h"

namespace mv {

struct MonteCarloRequest {
  // The analysis tables (dta; dtl when the trades come from the table).
  TableHandle* Handle = nullptr;
  int32_t PortfolioSize = 1;  // 1 to 999
  int32_t FixedSizing = 1;    // 1 fixed, 0 variable sizing (also picks the row kinds)
  // The Trade Settings (RunTradeSettings during a job); null uses RunTradeSettings.
  const TradeSettings* Settings = nullptr;
  // Receives the summary when given.
  MonteCarloSummary* Summary = nullptr;
  // 1 = store no dta rows.
  int32_t NoRows = 0;
  // The trades report of this size; null = read dta row 10 of the size.
  const ReportRecord* Report = nullptr;
  // The run's settings (its first and last day); null = read dta row 18.
  const RunSettingsRecord* RunSettings = nullptr;
  // 1 = the trades of RunDayTradeStore; 0 = the rows of table dtl.
  int32_t FromMemory = 1;
  // The seed of the simulation's random streams; 0 takes one from NextRandomSeed (core/
  // RandomSeed.h: the clock, or a test's fixed seed).
  uint64_t Seed = 0;
  // Threads the simulations are spread over; 0 = one per processor the process may run on (at
  // most 8).
  int32_t Threads = 0;
};

// 0 done; 1 when row 10 or 18 cannot be read (nothing stored) or the summary row cannot be
// stored (the list rows are); the reason in `error`.
int RunMonteCarlo(const MonteCarloRequest& request, std::string* error);

// The random stream of one simulation: simulation `iteration` of `seed` draws its trades from
// this sequence. Draw(n) gives an integer from 0 to n - 1 (0 when n is below 2).
class MonteCarloStream {
 public:
  MonteCarloStream(uint64_t seed, uint64_t iteration);
  // Defined here so that the simulation's draw loops inline it: a simulation of 5,000 trades
  // draws 5,000 times.
  uint32_t Draw(uint32_t n) {
    if (n < 2) return 0;
    // Lemire's multiply-shift with rejection: every number equally likely.
    uint64_t m = static_cast<uint64_t>(static_cast<uint32_t>(Next() >> 32)) * n;
    auto low = static_cast<uint32_t>(m);
    if (low < n) [[unlikely]] {
      const uint32_t threshold = (0u - n) % n;
      while (low < threshold) {
        m = static_cast<uint64_t>(static_cast<uint32_t>(Next() >> 32)) * n;
        low = static_cast<uint32_t>(m);
      }
    }
    return static_cast<uint32_t>(m >> 32);
  }

 private:
  // xoshiro256**.
  uint64_t Next() {
    const uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }
  uint64_t state_[4];
};

// A value of a list row: "%.02lf" with the leading zeros removed (.25, .00, -0.25).
std::string MonteCarloValueText(double value);
// The list rows' texts of the values in ascending order, each value followed by ",", cut so
// that no text passes 10,999 characters; empty values give no text.
std::vector<std::string> MonteCarloListTexts(std::vector<double> values);

}  // namespace mv
