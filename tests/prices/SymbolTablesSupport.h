// The securities tables of the symbol dialogs' tests with three symbols, and the prices folder
// pointed at the securities database so that price and fundamentals files land beside it.
#pragma once

#include <string>

#include "DialogTablesSupport.h"
#include "core/AppState.h"

namespace mv::test {

class SymbolTablesTest : public DialogTablesTest {
 protected:
  void SetUp() override {
    DialogTablesTest::SetUp();
    Create(SecuritiesDb, TABLE_PIP);
    Create(SecuritiesDb, TABLE_FND);
    savedPrices_ = PricesPath;
    PricesPath = SecuritiesDb.folder;
    PutSymbol(1, "MSFT", 1, 1, "Microsoft");
    PutSymbol(2, "AAPL", 2, 1, "Apple");
    PutSymbol(3, "SPX", 1, 2, "S&P 500");
    DayFirstDates = 0;
    VolumeMultiplier = 0;
  }
  void TearDown() override {
    PricesPath = savedPrices_;
    VolumeMultiplier = 0;
  }

 private:
  std::string savedPrices_;
};

}  // namespace mv::test
