// The parameter texts of queued jobs: exact layouts, round trips of every request record, and
// how short, damaged and over-long texts read back.
#include <gtest/gtest.h>

#include "jobs/JobRequestText.h"

namespace mv {
namespace {

// Every field gets a distinct value other than its default, so the layout and round-trip tests
// catch any field that is dropped, moved or swapped.
ImportPricesJobRequest FullPriceImport() {
  ImportPricesJobRequest r;
  r.source = 2;
  r.clearPrevious = 1;
  r.firstDate = 20200102;
  r.lastDate = 20241231;
  r.indexPrefix = "$";
  r.scheduleIdent = 17;
  r.folder = "/home/u/prices";
  r.fieldSequence = "SDOHLCV";
  r.equityId = "EQ";
  r.indexId = "IX";
  r.tabSeparated = 1;
  r.symbolFromField = 1;
  r.product = 4;
  r.skipHeader = 1;
  r.reserved = 2.25;
  r.indexListFile = "indexes.csv";
  r.country = "Canada";
  r.sectorName = "Banks";
  r.timeoutSeconds = 120;
  r.symbolExtension = ".TO";
  r.importFundamentals = 1;
  r.metaStockExchange = "NYSE";
  r.quotesPlusOptions = 7;
  r.currentPrices = 1;
  r.metaStockProduct = 3;
  r.volumeMultiplier = 0.01;
  r.mutualFundId = "MF";
  r.futuresId = "FU";
  r.forexId = "FX";
  return r;
}

// Fields are written in declaration order and joined by tabs. Values kept out of the text are left
// out: the strategy's tenth value, analysis reserved slots, commandline priority 40 and sleep
// priority 15. Signals, fundamentals and screener texts end with a tab. Real numbers carry six
// decimals: 2.25 becomes "2.250000".
TEST(JobRequestText, LayoutsAreTabSeparatedInFieldOrder) {
  StrategyJobRequest strategy{"My Setup", 1, 12, 0, -1, "All Securities", 75, 0, 1, 9};
  EXPECT_EQ(FormatJobParams(strategy), "My Setup\t1\t12\t0\t-1\tAll Securities\t75\t0\t1");
  AnalysisJobRequest analysis;
  analysis.combinationIdent = 5;
  analysis.shortSide = 1;
  analysis.reserved[1] = 99;  // not part of the text
  analysis.oneClickQueued = 1;
  EXPECT_EQ(FormatJobParams(analysis), "5\t1\t1");
  EXPECT_EQ(FormatJobParams(SignalsJobRequest{3, 740000, 1, 0, 1, 1}), "3\t740000\t1\t0\t1\t1\t");
  EXPECT_EQ(FormatJobParams(ImportSectorsJobRequest{2, 4, "/s/sectors.txt", 0, 1}), "2\t4\t/s/sectors.txt\t0\t1");
  EXPECT_EQ(FormatJobParams(ImportFundamentalsJobRequest{"/f", 1, 2, 1, 0, "ABC", 3}), "/f\t1\t2\t1\t0\tABC\t3\t");
  EXPECT_EQ(FormatJobParams(CommandlineJobRequest{"run #YYYYMMDD", 1, 1, 0, 1, 5, 1, 2, 3, 40}),
            "run #YYYYMMDD\t1\t1\t0\t1\t5\t1\t2\t3");
  EXPECT_EQ(FormatJobParams(SleepJobRequest{-235950, 1, 15}), "-235950\t1");
  EXPECT_EQ(FormatJobParams(BackupJobRequest{"/b/mv_YYYYMMDD.mvb", 5}), "/b/mv_YYYYMMDD.mvb\t5");
  EXPECT_EQ(FormatJobParams(ScreenerJobRequest{"Scan", 1, "Hits", 0, 739000}), "Scan\t1\tHits\t0\t739000\t");
  EXPECT_EQ(FormatJobParams(FullPriceImport()),
            "2\t1\t20200102\t20241231\t$\t17\t/home/u/prices\tSDOHLCV\tEQ\tIX\t1\t1\t4\t1\t2.250000\tindexes.csv\t"
            "Canada\tBanks\t120\t.TO\t1\tNYSE\t7\t1\t3\t0.010000\tMF\tFU\tFX");
}

// Writes the request, parses the text into a default-built R and compares with ==; on a mismatch
// the message shows both texts.
template <class R, class Parse>
void ExpectRoundTrip(R request, Parse parse) {
  R back;
  ASSERT_EQ(parse(FormatJobParams(request), back), 0);
  EXPECT_TRUE(back == request) << FormatJobParams(request) << " read back as " << FormatJobParams(back);
}

// The cases include negative idents, empty texts, spaces and quotes in a command line, and a
// default-built price import.
TEST(JobRequestText, EveryRequestReadsBackAsWritten) {
  ExpectRoundTrip(StrategyJobRequest{"Rerun Combination 77", 0, -44, 44, 3, "Tech", 100, 0, 77, 0},
                  ParseStrategyJobParams);
  AnalysisJobRequest analysis;
  analysis.combinationIdent = 123456;
  analysis.oneClickQueued = 1;
  ExpectRoundTrip(analysis, ParseAnalysisJobParams);
  ExpectRoundTrip(SignalsJobRequest{9, 739200, 1, 1, 0, 1}, ParseSignalsJobParams);
  ExpectRoundTrip(FullPriceImport(), ParseImportPricesJobParams);
  ExpectRoundTrip(ImportPricesJobRequest{}, ParseImportPricesJobParams);
  ExpectRoundTrip(ImportSectorsJobRequest{0, 0, "", 1, 0}, ParseImportSectorsJobParams);
  ExpectRoundTrip(ImportFundamentalsJobRequest{"/data/fund", 0, 44, 1, 1, "S,D,V", 2}, ParseImportFundamentalsParams);
  ExpectRoundTrip(CommandlineJobRequest{"\"/opt/my tool/run\" -x", 1, 0, 255, 0, 0, 1, 0, 2, 0},
                  ParseCommandlineJobParams);
  ExpectRoundTrip(SleepJobRequest{30, 0, 0}, ParseSleepJobParams);
  ExpectRoundTrip(BackupJobRequest{"/b/x.mvb", 0}, ParseBackupJobParams);
  ExpectRoundTrip(ScreenerJobRequest{"Scan & Pick", 0, "", 1, -1}, ParseScreenerJobParams);
}

// Every field starts at 9 so the test shows each one is overwritten, not kept. A number is read
// from optional leading blanks, a sign and digits.
TEST(JobRequestText, ShortAndDamagedTextsReadAsZeroAndEmpty) {
  CommandlineJobRequest command{"old", 9, 9, 9, 9, 9, 9, 9, 9, 50};
  ASSERT_EQ(ParseCommandlineJobParams("ls -l\t1\tx7\t  -3\t", command), 0);
  EXPECT_EQ(command.commandLine, "ls -l");
  EXPECT_EQ(command.wait, 1);
  EXPECT_EQ(command.checkExitCode, 0);     // no digits
  EXPECT_EQ(command.expectedExitCode, -3);  // leading blanks and a sign
  EXPECT_EQ(command.timeLimitOn, 0);        // empty field
  EXPECT_EQ(command.maxAttempts, 0);        // missing at the end
  EXPECT_EQ(command.priority, 0);           // never in the text

  // A one-field text resets every other field of a fully filled request to its default, so the
  // result equals a default-built request with source 1.
  ImportPricesJobRequest prices = FullPriceImport();
  ASSERT_EQ(ParseImportPricesJobParams("1", prices), 0);
  ImportPricesJobRequest expected;
  expected.source = 1;
  EXPECT_TRUE(prices == expected);

  SleepJobRequest sleep;
  // The first value is beyond the range of a 32-bit int and reads as 0, yet the next field is
  // still read.
  ASSERT_EQ(ParseSleepJobParams("99999999999\t1", sleep), 0);
  EXPECT_EQ(sleep.minutes, 0);  // out of range
  EXPECT_EQ(sleep.returnToQueue, 1);
}

// The name field holds at most 100 bytes: 99 letters plus a two-byte letter would be 101, so the
// cut falls before that letter and 99 bytes stay. The sector name keeps 103 of its 200 bytes, and
// the fields after the long texts still read correctly.
TEST(JobRequestText, LongTextsAreCutToTheirFieldsWithoutSplittingACharacter) {
  ScreenerJobRequest screener;
  std::string name(99, 'n');
  name += "\xC3\xA9tude";  // a two-byte letter across the 100-byte limit
  ASSERT_EQ(ParseScreenerJobParams(name + "\t1\t" + std::string(200, 's') + "\t0\t5\t", screener), 0);
  EXPECT_EQ(screener.setupName, std::string(99, 'n'));
  EXPECT_EQ(screener.sectorName.size(), 103u);
  EXPECT_EQ(screener.evaluationDate, 5);

  StrategyJobRequest strategy;
  strategy.name = std::string(150, 'a');
  // Writing cuts the strategy name to 100 bytes too, so the first tab sits at offset 100.
  EXPECT_EQ(FormatJobParams(strategy).find('\t'), 100u);
}

TEST(JobRequestText, SeparatorsInTextsAreFound) {
  // Quotes and spaces are not separators; tab, line feed and carriage return are, in any text
  // field of the request.
  EXPECT_FALSE(HasFieldSeparator(CommandlineJobRequest{"echo \"a b\"", 1}));
  EXPECT_TRUE(HasFieldSeparator(CommandlineJobRequest{"echo\t1", 1}));
  EXPECT_TRUE(HasFieldSeparator(BackupJobRequest{"/b\n/x.mvb", 1}));
  ImportPricesJobRequest prices;
  prices.forexId = "F\r";
  EXPECT_TRUE(HasFieldSeparator(prices));
  EXPECT_FALSE(HasFieldSeparator(SignalsJobRequest{}));
}

}  // namespace
}  // namespace mv
