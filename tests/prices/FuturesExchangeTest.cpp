// The futures product rows and checks, and the exchange dialogs' checks and table work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DialogTablesSupport.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "prices/ExchangeSetup.h"
#include "prices/FuturesProducts.h"

namespace mv::test {
namespace {

// Only the symbol, description and futures category are set; ident and exchange stay zero.
SecurityRecord Future(const char* symbol, const char* desc) {
  SecurityRecord row{};
  Text(row.symbol, symbol);
  Text(row.desc, desc);
  row.category = kFuturesCategory;
  return row;
}

TEST(FuturesRows, ProductsComeFromTheSymbolsWithSharedWordsAsDescription) {
  const std::vector<SecurityRecord> futures = {Future("NGH9", "Natural Gas Mar 2009"),
                                               Future("CLH9", "Crude Oil Mar 2009"),
                                               Future("CLJ9", "Crude Oil Apr 2009")};
  FuturesProduct stored{};
  Text(stored.exchange, "nymex");
  Text(stored.product, "NG");
  stored.pointval = 10000;
  stored.lotsize = 1;
  FuturesProduct otherExchange = stored;
  Text(otherExchange.exchange, "CBOT");
  Text(otherExchange.product, "CL");
  otherExchange.pointval = 5;

  // Positions 1 and 2 cut "NG", "CL" and "CL", giving two rows, with CL first. CL's description
  // keeps only the words its two descriptions share, so "Mar" and "Apr" drop out. The stored NG
  // product is matched although its exchange is written "nymex", and it brings its point value of
  // 10000. The CBOT product with code CL does not match the exchange, so CL stays undefined, and
  // its row carries the exchange as passed.
  const std::vector<FuturesRow> rows = BuildFuturesRows("NYMEX", futures, {otherExchange, stored}, 1, 2);
  ASSERT_EQ(2u, rows.size());
  EXPECT_STREQ("CL", rows[0].product.product);
  EXPECT_STREQ("NYMEX", rows[0].product.exchange);
  EXPECT_EQ(2, rows[0].symbolCount);
  EXPECT_EQ("Crude Oil 2009", rows[0].description);
  EXPECT_TRUE(IsUndefinedProduct(rows[0].product));
  EXPECT_STREQ("NG", rows[1].product.product);
  EXPECT_EQ(1, rows[1].symbolCount);
  EXPECT_EQ("Natural Gas Mar 2009", rows[1].description);
  EXPECT_EQ(10000, rows[1].product.pointval);
  EXPECT_FALSE(IsUndefinedProduct(rows[1].product));

  // A name's scan ends at an empty field; short symbols give padded codes.
  const std::vector<FuturesRow> other =
      BuildFuturesRows("X", {Future("ESZ", "E Mini  Dec"), Future("ES", "E Mini Mar")}, {}, 2, 4);
  ASSERT_EQ(2u, other.size());
  // Positions count from 1, and a cut from 2 to 4 is three characters wide. Characters past the
  // end of the symbol become blanks, so "ES" gives "S" and two blanks, and "E" gives three blanks.
  EXPECT_EQ("S  ", CutProductCode("ES", 2, 4));
  EXPECT_EQ("   ", CutProductCode("E", 2, 4));
  // The "ESZ" row stores "SZ" without the cut's trailing blank. Its description ends at the double
  // blank in "E Mini  Dec".
  EXPECT_STREQ("SZ", other[1].product.product);
  EXPECT_EQ("E Mini", other[1].description);
}

TEST(FuturesChecks, PositionsAndSetupEntriesInOrder) {
  int32_t first = 0;
  int32_t last = 0;
  struct Case {
    const char* from;
    const char* to;
    const char* text;
    const char* title;
  };
  const Case cases[] = {
      {"", "2", "An entry is required in the From Identification entry.", "Missing From Entry"},
      {"16", "2", "The From entry must be between 1 and 15.", "Invalid From Entry"},
      {"0", "2", "The From entry must be between 1 and 15.", "Invalid From Entry"},
      {"1", " ", "An entry is required in the To Identification entry.", "Missing To Entry"},
      {"1", "16", "The To entry must be between 1 and 15.", "Invalid To Entry"},
      {"nan", "2", "The From entry must be between 1 and 15.", "Invalid From Entry"},
      {"1", "nan", "The To entry must be between 1 and 15.", "Invalid To Entry"},
      {"3", "2", nullptr, "Invalid Product Identification"},
  };
  // A text is checked only where a case gives one. A case with a null text, where From is greater
  // than To, must still have some text.
  for (const Case& c : cases) {
    const DialogCheck check = CheckProductPositions(c.from, c.to, &first, &last);
    if (c.text) {
      EXPECT_EQ(c.text, check.text) << c.from << "/" << c.to;
    }
    EXPECT_FALSE(check.text.empty());
    EXPECT_EQ(c.title, check.title) << c.from << "/" << c.to;
  }
  // Equal positions pass, and only a passing check writes first and last.
  ASSERT_TRUE(CheckProductPositions("2", "2", &first, &last).Passed());
  EXPECT_EQ(2, first);
  EXPECT_EQ(2, last);

  struct SetupCase {
    const char* point;
    const char* margin;
    const char* tick;
    const char* lot;
    const char* text;
    int field;
  };
  // In each case the fields before the faulty one are valid. The field numbers run in order 1 to
  // 4: point value, margin, minimum tick, lot size. An empty minimum tick is allowed.
  const SetupCase setups[] = {
      {"", "", "", "", "An entry is required in the Point Value field.", 1},
      {"0.5", "", "", "", "The Point Value entry must be at least 1.", 1},
      {"1", "", "", "", "An entry is required in the Margin field.", 2},
      {"1", "0.99", "", "", "The Margin entry must be at least 1.", 2},
      {"1", "1", "-0.01", "", "The Minimum Tick entry must be greater than or equal to 0.", 3},
      {"1", "1", "", "", "An entry is required in the Lot Size field.", 4},
      {"1", "1", "", "0", "The Lot Size entry must be at least 1.", 4},
      // Numbers table fpm cannot keep are refused with their field's message.
      {"inf", "1", "", "1", "The Point Value entry must be at least 1.", 1},
      {"nan", "1", "", "1", "The Point Value entry must be at least 1.", 1},
      {"1e308", "1", "", "1", "The Point Value entry must be at least 1.", 1},
      {"1", "infinity", "", "1", "The Margin entry must be at least 1.", 2},
      {"1", "1", "1e-7", "1", "The Minimum Tick entry must be greater than or equal to 0.", 3},
      {"1", "1", "nan", "1", "The Minimum Tick entry must be greater than or equal to 0.", 3},
      {"1", "1", "", "1e308", "The Lot Size entry must be at least 1.", 4},
      {"1", "1", "", "nan", "The Lot Size entry must be at least 1.", 4},
  };
  for (const SetupCase& c : setups) {
    FuturesProduct product{};
    const DialogCheck check = CheckFuturesProduct(c.point, c.margin, c.tick, c.lot, &product);
    EXPECT_EQ(c.text, check.text);
    EXPECT_EQ(c.field, check.field) << c.text;
    // A failed check leaves the product untouched.
    EXPECT_EQ(0, product.pointval);
  }
  FuturesProduct product{};
  // The comma is accepted as a thousands separator, and an empty tick is stored as 0.
  ASSERT_TRUE(CheckFuturesProduct("1,000.5", "2500", "", "3", &product).Passed());
  EXPECT_EQ(1000.5, product.pointval);
  EXPECT_EQ(2500, product.margin);
  EXPECT_EQ(0, product.mintick);
  EXPECT_EQ(3, product.lotsize);
}

class FuturesTables : public DialogTablesTest {};

TEST_F(FuturesTables, SavedProductLeavesUndefinedAndReachesTheCache) {
  PutExchange(7, "NYMEX", "NYM");
  PutSymbol(1, "CLH9", 7, kFuturesCategory, "Crude Oil Mar 2009");
  PutSymbol(2, "CLJ9", 7, kFuturesCategory, "Crude Oil Apr 2009");
  PutSymbol(3, "NGH9", 7, kFuturesCategory, "Natural Gas Mar 2009");
  PutSymbol(4, "CLX", 7, 1, "Not a future");
  PutSymbol(5, "CLH9X", 8, kFuturesCategory, "Other exchange");
  // Symbol 4 is not in the futures category and symbol 5 is on exchange 8, so only symbols 1 to 3
  // count: two CL and one NG.
  std::vector<FuturesRow> rows = LoadFuturesRows("NYMEX", 7, 1, 2);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(2, rows[0].symbolCount);
  EXPECT_TRUE(IsUndefinedProduct(rows[0].product));

  // The check writes the entered values into the row's product, and that product is what gets
  // saved. A non-zero result from the save comes with text in error.
  ASSERT_TRUE(CheckFuturesProduct("1000", "5000", "0.01", "1", &rows[0].product).Passed());
  std::string error;
  ASSERT_EQ(0, SaveFuturesProduct(rows[0].product, &error)) << error;
  // After the reload, CL shows the saved values while NG stays undefined.
  rows = LoadFuturesRows("NYMEX", 7, 1, 2);
  EXPECT_EQ(1000, rows[0].product.pointval);
  EXPECT_FALSE(IsUndefinedProduct(rows[0].product));
  EXPECT_TRUE(IsUndefinedProduct(rows[1].product));

  // The product cache and the positions cache follow the saves.
  ASSERT_EQ(0, SaveFuturesPositions("NYMEX", 1, 2));
  // The cache is loaded again before the lookup. "CLM9" is in no table, yet it is found through
  // its code at positions 1 and 2.
  LoadExchangeNameCache();
  FuturesProduct cached{};
  EXPECT_EQ(0, LookupFuturesProduct(7, "CLM9", cached));
  EXPECT_EQ(5000, cached.margin);
  // The new positions are returned by the next call without another cache load.
  ASSERT_EQ(0, SaveFuturesPositions("NYMEX", 1, 3));
  int32_t first = 0;
  int32_t last = 0;
  GetProductCodePositions(7, first, last);
  EXPECT_EQ(3, last);
}

TEST(ExchangeChecks, EntriesUniquenessAndConfirmations) {
  std::vector<ExchangeRecord> rows(2);
  rows[0].ident = 1;
  Text(rows[0].name, "NYSE");
  Text(rows[0].external, "N");
  rows[1].ident = 2;
  Text(rows[1].name, "Nasdaq");
  Text(rows[1].external, "Q");

  // An ident of -1 checks a new exchange. Names and external identities are compared without
  // regard to case.
  EXPECT_EQ("An Exchange Name entry is required.", CheckExchangeSetup(rows, -1, "", "").text);
  EXPECT_EQ("Missing Name", CheckExchangeSetup(rows, -1, "", "").title);
  EXPECT_EQ("An External Identity is required.", CheckExchangeSetup(rows, -1, "X", "").text);
  EXPECT_EQ("The entered Exchange Name is already in use.", CheckExchangeSetup(rows, -1, "nasdaq", "Z").text);
  // Changing only the external identity of NYSE to Nasdaq's names Nasdaq.
  const DialogCheck clash = CheckExchangeSetup(rows, 1, "NYSE", "q");
  EXPECT_EQ("The entered External Identity is already in use by exchange Nasdaq.", clash.text);
  EXPECT_EQ("External Identity in Use", clash.title);
  EXPECT_EQ(2, clash.field);
  EXPECT_TRUE(CheckExchangeSetup(rows, 1, "nyse", "n").Passed());

  // Equal arguments pass with no question. When they differ, a true second argument asks about
  // excluding the exchange and a false one about including it.
  EXPECT_TRUE(ExclusionQuestion(true, true).Passed());
  EXPECT_EQ("CAUTION: Excluding an Exchange will affect all future Combinations, Detailed Analyses and Daily "
            "Signals.  Such filtering changes are not recorded in Entry and Exit String definitions, so caution "
            "should be used when making such a change.  Are you sure you want to exclude this Exchange?",
            ExclusionQuestion(false, true).text);
  EXPECT_EQ("Confirm Exclusion", ExclusionQuestion(false, true).title);
  EXPECT_EQ("CAUTION: Including an Exchange will affect all future Combinations, Detailed Analyses and Daily "
            "Signals.  Such filtering changes are not recorded in Entry and Exit String definitions, so caution "
            "should be used when making such a change.  Are you sure you want to include this Exchange?",
            ExclusionQuestion(true, false).text);
  EXPECT_EQ("Confirm Inclusion", ExclusionQuestion(true, false).title);
  EXPECT_EQ("The selected Exchange is in use by one or more Symbols and cannot be deleted.",
            CheckExchangeDelete(true).text);
}

class ExchangeTables : public DialogTablesTest {};

TEST_F(ExchangeTables, NewIdentsFromCounterAndDeleteOnlyWhenUnused) {
  // An ident the counter has not yet passed is skipped.
  PutExchange(1, "NYSE", "N");
  ExchangeRecord amex{};
  Text(amex.name, "AMEX");
  Text(amex.external, "A");
  std::string error;
  // A save with true creates the exchange and writes the new ident back into amex. The row put
  // directly with ident 1 leaves amex with 2 and LSE with 3.
  ASSERT_EQ(0, SaveExchange(amex, true, &error)) << error;
  ExchangeRecord lse{};
  Text(lse.name, "LSE");
  Text(lse.external, "L");
  ASSERT_EQ(0, SaveExchange(lse, true, &error)) << error;
  EXPECT_EQ(amex.ident + 1, lse.ident);
  EXPECT_EQ(2, amex.ident);

  // IBM goes on amex's exchange, which puts that exchange in use.
  PutSymbol(1, "IBM", amex.ident);
  EXPECT_TRUE(IsExchangeInUse(amex.ident));
  EXPECT_FALSE(IsExchangeInUse(lse.ident));
  // The lookup tables are rebuilt after a save.
  Text(amex.name, "AMEX Options");
  // A save with false updates the existing row for amex.ident.
  ASSERT_EQ(0, SaveExchange(amex, false, &error)) << error;
  std::string name;
  GetExchangeName(amex.ident, name);
  EXPECT_EQ("AMEX Options", name);

  Text(lse.exclude, "Y");
  ASSERT_EQ(0, SaveExchange(lse, false, &error)) << error;
  std::vector<ExchangeRecord> rows = ListExchanges();
  ASSERT_EQ(3u, rows.size());
  EXPECT_STREQ("Y", rows[2].exclude);

  // LSE has no symbols, so it can be deleted.
  ASSERT_EQ(0, DeleteExchange(lse.ident, &error)) << error;
  EXPECT_EQ(2u, ListExchanges().size());
  // Once its security moves to another exchange it can be deleted.
  EXPECT_TRUE(IsExchangeInUse(amex.ident));
  {
    // The raw update runs under the database lock. The field list ends at -1, and only the field
    // it names is copied from ibm, which moves security 1 to exchange 1.
    DatabaseLockGuard lock;
    SecurityRecord ibm{};
    ibm.ident = 1;
    ibm.exchange = 1;
    const int fields[] = {5, -1};
    LocalTableHandle local(&SecuritiesDb);
    ASSERT_EQ(0, cbupdate(nullptr, &local.handle, &ibm, fields, 0, &error)) << error;
  }
  EXPECT_FALSE(IsExchangeInUse(amex.ident));
  // None of the steps above raised a message box.
  EXPECT_EQ(0u, boxes_.Count());
}

}  // namespace
}  // namespace mv::test
