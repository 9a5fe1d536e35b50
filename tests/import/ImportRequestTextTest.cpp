// The parameter text of a price import job against the job's format string, written out with
// the C library's own formatting, and the widths to which its texts are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/JobRequests.h"
#include "jobs/JobRequestText.h"

namespace mv {
namespace {

// The format holds 29 conversions, so 28 tabs, and Printf passes the fields in this order, so
// FormatJobParams must write the same fields in the same order. Both %lf print six decimals, which
// is why the round trip below compares doubles after std::to_string.
constexpr const char* kFormat =
    "%d\t%d\t%d\t%d\t%s\t%d\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%lf\t%s\t%s\t%s\t%d\t%s\t%d\t%s\t%d\t%d\t%d\t%"
    "lf\t%s\t%s\t%s";

std::string Printf(const ImportPricesJobRequest& r) {
  // snprintf cuts anything past 4095 characters and still ends the buffer with a terminator; the
  // texts in the round-trip test are far shorter than that.
  std::vector<char> buffer(4096);
  std::snprintf(buffer.data(), buffer.size(), kFormat, r.source, r.clearPrevious, r.firstDate, r.lastDate,
                r.indexPrefix.c_str(), r.scheduleIdent, r.folder.c_str(), r.fieldSequence.c_str(),
                r.equityId.c_str(), r.indexId.c_str(), r.tabSeparated, r.symbolFromField, r.product,
                r.skipHeader, r.reserved, r.indexListFile.c_str(), r.country.c_str(), r.sectorName.c_str(),
                r.timeoutSeconds, r.symbolExtension.c_str(), r.importFundamentals,
                r.metaStockExchange.c_str(), r.quotesPlusOptions, r.currentPrices, r.metaStockProduct,
                r.volumeMultiplier, r.mutualFundId.c_str(), r.futuresId.c_str(), r.forexId.c_str());
  return buffer.data();
}

// Gives a default request, then four that each set one source number (2, 1, 4 and 3) and a
// different group of fields, so that every field is checked with a value other than its default.
std::vector<ImportPricesJobRequest> Requests() {
  ImportPricesJobRequest ascii;
  ascii.source = 2;
  ascii.clearPrevious = 2;
  ascii.firstDate = 20200102;
  ascii.folder = "/home/u/prices";
  ascii.fieldSequence = "1,2,3,4,5,6,7";
  ascii.equityId = "EQ";
  ascii.indexId = "IX";
  ascii.tabSeparated = 1;
  ascii.symbolFromField = 1;
  ascii.product = 2;
  ascii.skipHeader = 1;
  // One third has more digits than six decimals keep, so this request comes back changed; the
  // expected value is adjusted for that below.
  ascii.volumeMultiplier = 1.0 / 3;
  ascii.mutualFundId = "MF";
  ascii.futuresId = "FU";
  ascii.forexId = "FX";
  ImportPricesJobRequest metaStock;
  metaStock.source = 1;
  metaStock.lastDate = 20241231;
  metaStock.indexPrefix = ".^$";
  metaStock.scheduleIdent = 3;
  metaStock.metaStockExchange = "NYSE";
  metaStock.metaStockProduct = 3;
  // 1234567.125 prints exactly as 1234567.125000, so it comes back unchanged after six decimals.
  metaStock.volumeMultiplier = 1234567.125;
  ImportPricesJobRequest yahoo;
  yahoo.source = 4;
  yahoo.folder = "US Stocks.txt";
  yahoo.indexListFile = "US Indexes.txt";
  yahoo.country = "United States";
  yahoo.sectorName = "Banks";
  yahoo.timeoutSeconds = 999;
  yahoo.symbolExtension = ".TO";
  yahoo.currentPrices = 1;
  yahoo.reserved = -0.5;
  ImportPricesJobRequest quotesPlus;
  quotesPlus.source = 3;
  quotesPlus.importFundamentals = 1;
  // %d writes 0x1F as the decimal 31, and the parser must read it back as the same value.
  quotesPlus.quotesPlusOptions = 0x1F;
  return {ImportPricesJobRequest{}, ascii, metaStock, yahoo, quotesPlus};
}

TEST(ImportRequestText, TwentyNineFieldsInTheJobsFormatAndBackAgain) {
  for (const ImportPricesJobRequest& request : Requests()) {
    const std::string text = FormatJobParams(request);
    EXPECT_EQ(text, Printf(request));
    // This count holds only because none of these texts contains a tab of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 28);
    ImportPricesJobRequest back;
    ASSERT_EQ(ParseImportPricesJobParams(text, back), 0);
    // Doubles travel with six decimals.
    ImportPricesJobRequest expected = request;
    // std::to_string formats a double with six decimals, as %lf does. For example, 1.0/3 becomes
    // "0.333333", which is the value the parser gives back.
    expected.volumeMultiplier = std::stod(std::to_string(request.volumeMultiplier));
    expected.reserved = std::stod(std::to_string(request.reserved));
    EXPECT_TRUE(back == expected) << text << "\nread back as\n" << FormatJobParams(back);
  }
}

// Each text is longer than its field can hold, so the parse keeps only as many characters as the
// field's width allows; the counts below are those widths.
TEST(ImportRequestText, LongTextsAreCutToTheirFields) {
  ImportPricesJobRequest request;
  request.indexPrefix = std::string(400, 'p');
  request.folder = std::string(400, 'f');
  request.fieldSequence = std::string(400, 's');
  request.equityId = std::string(40, 'e');
  request.indexListFile = std::string(400, 'i');
  request.country = std::string(400, 'c');
  request.sectorName = std::string(400, 'g');
  request.symbolExtension = std::string(40, 'x');
  request.metaStockExchange = std::string(60, 'n');
  request.forexId = std::string(40, 'o');
  ImportPricesJobRequest back;
  ASSERT_EQ(ParseImportPricesJobParams(FormatJobParams(request), back), 0);
  EXPECT_EQ(back.folder.size(), 259u);
  EXPECT_EQ(back.fieldSequence.size(), 99u);
  EXPECT_EQ(back.equityId.size(), 9u);
  EXPECT_EQ(back.indexListFile.size(), 259u);
  EXPECT_EQ(back.country.size(), 99u);
  EXPECT_EQ(back.sectorName.size(), 99u);
  EXPECT_EQ(back.symbolExtension.size(), 19u);
  EXPECT_EQ(back.metaStockExchange.size(), 35u);
  EXPECT_EQ(back.forexId.size(), 9u);
  // The width of indexPrefix is checked against the struct's constant rather than a literal.
  EXPECT_EQ(back.indexPrefix.size(), ImportPricesJobRequest::kIndexPrefixWidth);
}

}  // namespace
}  // namespace mv
