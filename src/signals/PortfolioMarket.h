// The market of a portfolio over the stored data: securities from table sym of the securities
// database, futures products and forex pairs from their caches, daily bars from the price files,
// forex rates, lot size, leverage and short maintenance from a Trade Settings block.
#pragma once

#include <string>
#include <unordered_map>

#include "formula/TradeSettingsBlock.h"
#include "signals/Portfolio.h"

namespace mv {

class StoredPortfolioMarket : public PortfolioMarket {
 public:
  // Reads the settings given (the current Results Database's when none), copied on creation.
  StoredPortfolioMarket();
  explicit StoredPortfolioMarket(const TradeSettings& settings);

  bool FindSecurity(const std::string& symbol, PortfolioSecurity& out) override;
  void ReadBars(int32_t ident, DateInt from, DateInt to, std::vector<Prices>& bars) override;
  double ConversionRate(const std::string& symbol, DayNumber day, int32_t side, double price) override;
  double ShortMaintenance() override;

 private:
  TradeSettings settings_;
};

}  // namespace mv
