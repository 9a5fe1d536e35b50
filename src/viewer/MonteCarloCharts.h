// The charts of what the Detailed Analysis stored for its Monte Carlo simulation and its
// parameter-shift runs: the simulated values of one measure in the order simulated (kinds 8 to
// 11), and the average annual return and the Monte Carlo average annual return of the runs with
// the strategy's parameters shifted down and up around the unshifted run (kinds 31 and 32). All
// their data are rows of table dta.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/AnalysisCharts.h"

namespace mv {

// The simulated values of the Monte Carlo chart kind (8 annual returns, 9 percent profitable, 10
// maximum drawdowns, 11 average trade returns) of the report kind (0 fixed, 1 variable) and
// portfolio size: every non-empty comma-separated field of the rows of that code and size, the
// rows taken in ascending order of their year field. Empty when there are none.
std::vector<double> ReadMonteCarloValues(const std::string& folder, int32_t chartKind, int32_t reportKind,
                                         int32_t portfolioSize);

// The eleven bars of a parameter-shift chart: shifts down by 5 to 1, the unshifted run, shifts
// up by 1 to 5. A shift without its row is 0 and not present; the unshifted bar is always
// present (0 when its row is missing).
struct ShiftBars {
  double value[11] = {};
  bool present[11] = {};
};
// Kind 31 reads the average annual return of each run, kind 32 its Monte Carlo average annual
// return.
ShiftBars ReadShiftBars(const std::string& folder, int32_t chartKind, int32_t reportKind, int32_t portfolioSize);

// Kinds 8 to 11, slot 9.
int BuildMonteCarloChart(const AnalysisChartJob& job);
// Kind 31 and kind 32, slot 18.
int BuildShiftAnnualReturnChart(const AnalysisChartJob& job);
int BuildShiftMonteCarloChart(const AnalysisChartJob& job);

}  // namespace mv
