// The portfolio tables of the system database: pm1 (one row per portfolio, named after its tab
// of the Daily Signals Listing) and pm2 (its entries, exits and cash transactions), and the
// checks of the portfolio settings page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "prices/DialogCheck.h"
#include "signals/Portfolio.h"

namespace mv {

// A new portfolio's settings: 50,000, 1 January 2006, five positions, no reinvestment, the
// three stripe colours, no benchmark, open positions left out.
PortfolioRecord DefaultPortfolio(int32_t portident, const std::string& name);

// The portfolio of a tab, by name without regard to case. When it has no row one with a new
// ident and the default settings is stored, and `notice` (when given) receives the message that
// says so ("Settings Revised"). 0, or 1 when a table could not be read or written.
int OpenPortfolio(const std::string& name, PortfolioRecord& out, DialogCheck* notice = nullptr);
// The same by ident, as the settings page loads it; a missing row is stored under a new ident
// with `name`, and the notice asks to verify the settings.
int LoadPortfolioSettings(int32_t portident, const std::string& name, PortfolioRecord& out,
                          DialogCheck* notice = nullptr);

// Every transaction of the portfolio in key order (ident, type, seq).
std::vector<PortfolioActivity> LoadPortfolioTransactions(int32_t portident);

// What the settings page holds.
struct PortfolioSettingsEntry {
  std::string beginningEquity;
  DateInt startDate = 0;
  std::string portfolioSize;
  std::string benchmark;
  int32_t reinvest = 0;
  int32_t includeOpen = 0;
  int32_t activityColor = 0;
  int32_t positionsColor = 0;
  int32_t equityColor = 0;
};

// The page's checks in order (positive beginning equity, start date not before the first date of
// prices, size 1 to 999, a benchmark known to the securities database), with the focus field's
// control number. On success the record receives the settings (the size stored less one).
DialogCheck CheckPortfolioSettings(const PortfolioSettingsEntry& entry, DateInt firstPriceDate,
                                   PortfolioRecord& record);

}  // namespace mv
