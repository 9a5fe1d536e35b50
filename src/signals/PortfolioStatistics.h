// The performance figures of a portfolio: one ReportRecord, the block the Detailed Analysis
// fills for a back-test, computed from the portfolio's settings, transactions, positions and
// daily ledger, with the portfolio's own figures beside it. Reads memory only.
//
// How the figures read against the usual definitions: the Sharpe ratio is monthly (mean monthly
// return on marked-to-market equity less a twelfth of the money-market rate, over the population
// deviation of those returns) and not annualised; every deviation is a population one; the
// compound annual return counts 365-day years of calendar days and is the simple annualised
// return below a year; drawdown peaks move with deposits and withdrawals; a trade of 0 % is a
// win; exposure is the share of portfolio slots filled on weekdays; the K-ratio is taken on the
// raw equity of weekdays, not its logarithm.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/ReportRecords.h"
#include "signals/Portfolio.h"

namespace mv {

struct PortfolioInputs {
  PortfolioRecord portfolio{};
  const std::vector<PortfolioActivity>* transactions = nullptr;
  const std::vector<PortfolioPosition>* positions = nullptr;
  const std::vector<PortfolioDayRow>* rows = nullptr;
  double moneyMarketRate = 0;  // percent a year
};

struct PortfolioReport {
  ReportRecord record{};
  DayNumber EvaluationFirstDay = 0;
  DayNumber EvaluationLastDay = 0;
  double Deposits = 0;
  double Withdrawals = 0;
  double CashGains = 0;
  double TotalCommissions = 0;
  double TotalFees = 0;
  int32_t OpenPositionCount = 0;
};

// Clears the report and fills it; an empty ledger leaves it all zero.
void ComputePortfolioStatistics(const PortfolioInputs& inputs, PortfolioReport& out);

}  // namespace mv
