// The Quotes Plus price, fundamentals and sector imports into real tables, price files and
// fundamentals files, from the stand-in library named in Morvelandium.ini: queued as the dialogs
// queue them and run by the job controller through the bodies registered for source 3.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "QuotesPlusFixture.h"
#include "SectorImportTestSupport.h"
#include "core/Fundamentals.h"
#include "core/Numbers.h"
#include "db/CacheLoaders.h"
#include "db/TableHandle.h"
#include "import/QuotesPlusImport.h"
#include "import/SectorImportFilters.h"
#include "jobs/ImportSchedulePages.h"

namespace mv::test {
namespace {

// Reads the whole file as raw bytes so a price file can be compared byte for byte before and after
// a job. A file that cannot be opened gives an empty string, which is why callers assert that the
// first read is not empty.
std::string QpFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds on the sector import fixture. It registers the Quotes Plus bodies and the cache loaders,
// then points the program ini at the library and at the fixture's data folder, so every test
// drives the import through the settings the job reads.
class QuotesPlusImportTest : public SectorImportTest {
 protected:
  void SetUp() override {
    SectorImportTest::SetUp();
    ASSERT_EQ(0, RegisterQuotesPlusImport());
    RegisterCacheLoaders();  // as at start: new fundamental names are stored in table fnd
    // Tests that need a failing library call UseLibrary again after SetUp, which overrides only
    // this value.
    UseLibrary(QpStubLibrary());
    ASSERT_EQ(0, WriteProgramIniValue("QuotesPlus", "DataDir", qp_.Path()));
  }
  void TearDown() override {
    // Registers empty bodies for both sources and empties the fundamental name store and the
    // stored names, so nothing set up by RegisterQuotesPlusImport or left by a run reaches the
    // next test.
    EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_QUOTES_PLUS, {}), 0);
    EXPECT_EQ(RegisterSectorImportSource(SECTOR_SOURCE_QUOTES_PLUS, {}), 0);
    SetFundamentalNameStore({});
    ClearFundamentalNames();
    SectorImportTest::TearDown();
  }
  void UseLibrary(const std::string& path) { ASSERT_EQ(0, WriteProgramIniValue("QuotesPlus", "Library", path)); }

  // Forces the source, queues with no window and requires exactly one queued key before running
  // it. A test that runs a second job must clear the queue keys first, or the size check fails.
  void RunPrices(ImportPricesJobRequest request) {
    request.source = PRICE_SOURCE_QUOTES_PLUS;
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    const std::vector<std::string> keys = ListJobQueueKeys();
    ASSERT_EQ(keys.size(), 1u);
    RunQueuedJob(keys[0]);
  }

  // A stored security with a price file of five bars.
  void PutStored(int32_t ident, const char* symbol) {
    // The 5 agrees with the five bars written next; tests later expect totdays 5 when the import
    // left the row alone.
    PutSymbol(ident, symbol, 5);
    std::vector<Prices> bars = Series(20200101, 5, 20.0);
    ASSERT_EQ(0, RewritePriceFile(nullptr, ident, symbol, bars.data(), 5));
  }

  static std::string FundPath(int32_t ident) {
    return FundamentalFilePath(GetTableDirectory(&SecuritiesDb), ident);
  }
  // The file's values by fundamental name (the fnd rows' names).
  static std::multimap<std::string, std::pair<int32_t, double>> FundValues(int32_t ident) {
    // Maps each fnd row's ident to its name. The text is cut at the first NUL or at the field's
    // size, since a name that fills the field has no terminator.
    std::map<int32_t, std::string> names;
    FundamentalName row{};
    ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
      names[row.ident] = std::string(row.text, strnlen(row.text, sizeof row.text));
      return true;
    });
    std::multimap<std::string, std::pair<int32_t, double>> out;
    // A multimap keeps every dated value of one name, as the EPS history has two. A record whose
    // ident has no fnd row lands under an empty name through operator[].
    for (const FundamentalRecord& r : ReadFundamentalRecords(FundPath(ident)))
      out.emplace(names[r.fundIdent], std::make_pair(r.date, r.value));
    return out;
  }

  QpDataFolder qp_;
};

// Every way the library fails to start ends the job with the reader's text, even with the
// option that removes all prior prices, and leaves each price file and row as it was.
TEST_F(QuotesPlusImportTest, ALibraryThatCannotStartLeavesEveryPriceFileAsItWas) {
  PutStored(5, "KEEP");
  const std::string priceFile = MakePriceFilePath(5);
  // Taken once before any case runs. If any case rewrote the file, that case and every later one
  // would fail the comparison.
  const std::string before = QpFileBytes(priceFile);
  ASSERT_FALSE(before.empty());
  qp_.Master("01", "KEEP", "KEEP CORP", "");
  qp_.Bars("KEEP", QpBars(1, 3, 9.0f));
  // Each case gives the library to load, the library function to fault in (empty for none) and the
  // exact error text expected.
  struct Case {
    const char* what;
    std::string library;
    const char* crash;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"missing library", qp_.Path() + "/absent/libqpdll.so", "",
       "The Quotes Plus interace (DLL) could not be found. If you have Quotes Plus installed on your computer, "
       "please contact Technical Support at support@morvelandium.com for a solution to this problem."},
      {"missing entry point", QpStubLibrary(true), "", "The Quotes Plus interface is not compatible: R2_QP_ReadEEC"},
      {"fault while starting", QpStubLibrary(), "R2_InitReadStock",
       "Exception error initializing the Quotes Plus interface."},
      {"fault while opening", QpStubLibrary(), "R2_Open_Files", "Exception error opening Quotes Plus data directory."},
      {"fault while listing", QpStubLibrary(), "R2_QP_ReadMaster", kQpReadFault},
  };
  for (const Case& c : cases) {
    // The crash marker is removed first so that a fault chosen by an earlier case does not carry
    // into this one.
    std::filesystem::remove(qp_.Path() + "/crash");
    if (*c.crash) qp_.CrashIn(c.crash);
    UseLibrary(c.library);
    ImportPricesJobRequest request;
    // The file and row checks below show that this clearing is not carried out when the library
    // fails before listing.
    request.clearPrevious = 2;
    RunPrices(request);
    EXPECT_TRUE(JobFailed.load()) << c.what;
    EXPECT_EQ(c.text, JobErrorText.Get()) << c.what;
    EXPECT_EQ(before, QpFileBytes(priceFile)) << c.what;
    const SecurityRecord row = Row("KEEP");
    EXPECT_EQ(5, row.ident) << c.what;
    EXPECT_EQ(5, row.totdays) << c.what;
    // A failed job starts no rebuild.
    EXPECT_EQ(0, rebuilds_.load()) << c.what;
    // Flags and queue keys are reset because RunPrices requires exactly one queued key and each
    // case reads JobFailed afresh.
    ResetJobFlags();
    ClearJobQueueKeys();
  }
  // Across all five cases no message box was shown; each failure reached only the job's error
  // text.
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(QuotesPlusImportTest, PricesKindsAndExchangesOfNewSecurities) {
  qp_.Master("01", "AAA", "ALPHA INC", "");
  qp_.Master("00", "DJI", "DOW JONES INDUSTRIALS", "");
  qp_.Master("07", "SEV", "SEVEN CO", "");
  qp_.Master("01", "OUT", "OUTSIDE RANGE", "");
  qp_.Fund("40", "FFF", "FIDELITY FUND");
  const std::vector<QpBarRow> aaa = QpBars(4, 12, 10.0f), dji = QpBars(4, 12, 300.0f), sev = QpBars(4, 12, 7.0f),
                              fff = QpBars(4, 12, 15.0f), out = QpBars(1, 2, 5.0f);
  qp_.Bars("AAA", aaa);
  qp_.Bars("DJI", dji);
  qp_.Bars("SEV", sev);
  qp_.Bars("FFF", fff);
  qp_.Bars("OUT", out);  // all before the range
  ImportPricesJobRequest request;
  // Without this option funds are not listed, so FFF would get no row.
  request.quotesPlusOptions = QP_OPTION_FUNDS;
  // OUT's bars all fall before this date, so OUT has nothing in range to import.
  request.firstDate = 20210104;
  RunPrices(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  // One rebuild for the whole job, not one per new security.
  EXPECT_EQ(1, rebuilds_.load());

  struct Want {
    const char* symbol;
    int32_t category;
    const char* desc;
    const char* exchange;  // name; empty for none
    const char* external;
    const std::vector<QpBarRow>* bars;
  };
  // Code 00 gives category 2, a mixed-case name and no exchange. An unlisted code such as 07 gets
  // an exchange named "Exch 07". A fund gets the Mutual Fund exchange with external code MF.
  const std::vector<Want> wants = {
      {"AAA", 1, "ALPHA INC", "NYSE", "01", &aaa},
      {"DJI", 2, "Dow Jones Industrials", "", "", &dji},
      {"SEV", 1, "SEVEN CO", "Exch 07", "07", &sev},
      {"FFF", 1, "FIDELITY FUND", "Mutual Fund", "MF", &fff},
  };
  const std::vector<ExchangeRecord> exchanges = Exchanges();
  for (const Want& w : wants) {
    const SecurityRecord row = Row(w.symbol);
    ASSERT_NE(0, row.ident) << w.symbol;
    EXPECT_EQ(w.category, row.category) << w.symbol;
    EXPECT_STREQ(w.desc, row.desc) << w.symbol;
    // An empty expected name means that the row must carry exchange 0.
    if (*w.exchange == '\0') {
      EXPECT_EQ(0, row.exchange) << w.symbol;
    } else {
      bool found = false;
      // Exchanges are matched by ident. If the row points at an exchange that is absent from the
      // table, found stays false.
      for (const ExchangeRecord& e : exchanges) {
        if (e.ident == row.exchange) {
          found = true;
          EXPECT_STREQ(w.exchange, e.name) << w.symbol;
          EXPECT_STREQ(w.external, e.external) << w.symbol;
        }
      }
      EXPECT_TRUE(found) << w.symbol;
    }
    // The price file holds the library's bars as they came.
    const std::vector<Prices> got = ReadBack(row.ident);
    ASSERT_EQ(w.bars->size(), got.size()) << w.symbol;
    for (size_t i = 0; i < got.size(); ++i) {
      const QpBarRow& b = (*w.bars)[i];
      EXPECT_EQ(b.date, got[i].date);
      // The library gives floats and the file holds them after RoundByMagnitude, so the same
      // rounding is applied to the expectation.
      EXPECT_EQ(RoundByMagnitude(b.open), got[i].open);
      EXPECT_EQ(RoundByMagnitude(b.high), got[i].high);
      EXPECT_EQ(RoundByMagnitude(b.low), got[i].low);
      EXPECT_EQ(RoundByMagnitude(b.close), got[i].close);
      EXPECT_EQ(b.volume, got[i].volume);
      // Open interest arrives as a float and is truncated toward zero.
      EXPECT_EQ(static_cast<int32_t>(b.openInterest), got[i].openInterest);
    }
    // totdays equals the number of bars written.
    EXPECT_EQ(static_cast<int32_t>(w.bars->size()), row.totdays) << w.symbol;
  }
  // A new security without bars in the range leaves no row once the table is packed.
  EXPECT_EQ(0, Row("OUT").ident);
  // Four rows remain: AAA, DJI, SEV and FFF.
  EXPECT_EQ(4u, Rows().size());
}

TEST_F(QuotesPlusImportTest, SymbolAndNameChangesComeFirst) {
  PutStored(1, "ABC");
  PutStored(2, "XYZ");
  PutStored(3, "DEF");
  PutStored(4, "GHI");
  qp_.NameChange(20200101, "ABC", "ABC CORP", "XYZ", "XYZ CORP");
  qp_.NameChange(20200101, "DEF", "DEF CORP", "DEF", "DEF HOLDINGS");
  qp_.NameChange(20200102, "GHI", "GHI CORP", "JKL", "JKL CORP");
  qp_.NameChange(20200102, "NOP", "NOBODY", "QRS", "QRS CORP");
  // There are no master records and no bars, yet the name changes are still applied.
  RunPrices({});
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const std::vector<std::string> events = EventTexts();
  // ABC to XYZ is refused because row 2 already holds XYZ, so both rows keep their idents, as
  // checked below.
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(),
                                    "Unable to change symbol from ABC to XYZ.  XYZ already exists."));
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "Symbol change entered from GHI to JKL."));
  // DEF keeps its symbol and only its name changes, and NOP is not stored, so neither produces an
  // event.
  EXPECT_EQ(events.end(), std::find_if(events.begin(), events.end(), [](const std::string& e) {
              return e.find("DEF") != std::string::npos || e.find("NOP") != std::string::npos;
            }));
  EXPECT_EQ(1, Row("ABC").ident);
  EXPECT_EQ(2, Row("XYZ").ident);
  EXPECT_STREQ("DEF HOLDINGS", Row("DEF").desc);
  // GHI's row 4 is renamed in place to JKL with its new name, so GHI no longer exists.
  EXPECT_EQ(4, Row("JKL").ident);
  EXPECT_STREQ("JKL CORP", Row("JKL").desc);
  EXPECT_EQ(0, Row("GHI").ident);
}

// A price load that faults every time: the security is passed over with its file as it was,
// and the job ends as failed.
TEST_F(QuotesPlusImportTest, AFaultWhileLoadingPricesLeavesThePriceFile) {
  PutStored(5, "KEEP");
  const std::string before = QpFileBytes(MakePriceFilePath(5));
  qp_.Master("01", "KEEP", "KEEP CORP", "");
  qp_.Bars("KEEP", QpBars(1, 3, 9.0f));
  // The "crash" marker stays in place, so every call to R2_QP_LoadSymbol faults, retries included.
  qp_.CrashIn("R2_QP_LoadSymbol");
  RunPrices({});
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(kQpReadFault, JobErrorText.Get());
  EXPECT_EQ(before, QpFileBytes(MakePriceFilePath(5)));
  // The row's day count is untouched as well.
  EXPECT_EQ(5, Row("KEEP").totdays);
}

// Records of one symbol with a value in every field the import reads, each a distinct number.
void WriteQpFundamentals(QpDataFolder& qp, const std::string& symbol) {
  // Twenty-one floats from offset 1024, four bytes apart, valued 1.5 to 21.5. Offset 1040 (k = 4)
  // is then overwritten by a float with more digits than the import keeps, and offset 1084 (k =
  // 15) by an integer.
  QpBytes zacks(1127, 0x77);
  for (size_t k = 0; k < 21; ++k) QpPut<float>(zacks, 1024 + 4 * k, 1.5f + static_cast<float>(k));
  QpPut<float>(zacks, 1040, 123.456789f);
  QpPut<int32_t>(zacks, 1084, 123456789);  // Shares Short
  qp.Record(symbol, "zacks", zacks);
  // Two twelve-byte entries, each a yyyymm integer, the sales float and then the EPS float. The
  // first entry's sales of 0 is left out, which gives three values: two EPS and one Sales.
  QpBytes eps(240, 0);
  QpPut<int32_t>(eps, 0, 201003);
  QpPut<float>(eps, 4, 0.0f);
  QpPut<float>(eps, 8, 0.45f);
  QpPut<int32_t>(eps, 12, 201202);
  QpPut<float>(eps, 16, 1000.0f);
  QpPut<float>(eps, 20, 0.5f);
  qp.Record(symbol, "eps", eps);
  // Twelve 16-bit counts of 1 to 12, four more of 20 to 23 from offset 32, and four float averages
  // of 2.25 to 5.25 from offset 40, giving 20 values. The last of each run (12, 23 and 5.25) are
  // the "3 Months Ago" values checked below.
  QpBytes ana(56, 0x33);
  for (size_t k = 0; k < 12; ++k) QpPut<int16_t>(ana, 2 * k, static_cast<int16_t>(k + 1));
  for (size_t k = 0; k < 4; ++k) QpPut<int16_t>(ana, 32 + 2 * k, static_cast<int16_t>(20 + k));
  for (size_t k = 0; k < 4; ++k) QpPut<float>(ana, 40 + 4 * k, 2.25f + static_cast<float>(k));
  qp.Record(symbol, "ana", ana);
  // A date at offset 0, a double at 4, a 16-bit count at 184 and a double at 194, with the rest
  // left as fill; the test counts 24 values from this record.
  QpBytes est(202, 0x11);
  QpPut<int32_t>(est, 0, 20100331);
  QpPut<double>(est, 4, 0.1234567);
  QpPut<int16_t>(est, 184, 9);
  QpPut<double>(est, 194, -1.5);
  qp.Record(symbol, "est", est);
  QpBytes eec(168, 0);
  // Twenty-one doubles of 100 to 120, eight bytes apart. The import reads 20 of them and skips the
  // one at offset 128 (116), so the long-term growth 7 Day Average is 117, from offset 136.
  for (size_t k = 0; k < 21; ++k) QpPut<double>(eec, 8 * k, 100.0 + static_cast<double>(k));
  qp.Record(symbol, "eec", eec);
}

TEST_F(QuotesPlusImportTest, FundamentalsFileFromTheRecords) {
  // The last two arguments are the annual dividend and the last maintenance date, and both become
  // values of the file. BBB has a zero dividend and CCC has no date.
  qp_.Master("01", "AAA", "ALPHA INC", "", 1.2f, 20240115);
  qp_.Master("01", "BBB", "BETA INC", "", 0.0f, 20240116);
  qp_.Master("01", "CCC", "GAMMA INC", "", 0.5f, 0);
  qp_.Bars("AAA", QpBars(1, 12, 10.0f));
  qp_.Bars("BBB", QpBars(1, 12, 11.0f));
  qp_.Bars("CCC", QpBars(1, 12, 12.0f));
  WriteQpFundamentals(qp_, "AAA");
  // BBB has a fundamentals file from before, which its import without values removes.
  PutStored(7, "BBB");
  // Date 99999999 is the one that every undated value is stored under, as the expectations below
  // show.
  const FundamentalRecord old{99999999, 1, 2.5};
  ASSERT_EQ(0, WriteFundamentalFile(FundPath(7), &old, 1));
  ImportPricesJobRequest request;
  request.importFundamentals = 1;
  RunPrices(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();

  const int32_t a = Row("AAA").ident;
  const auto values = FundValues(a);
  // 21 + 3 (EPS history) + 20 + 24 + 20 + the dividend and the maintenance date.
  EXPECT_EQ(90u, values.size());
  // Checks that a name occurs once and returns its pair. A missing name returns (0, -1.0), so the
  // comparison fails instead of dereferencing end().
  auto one = [&](const char* name) {
    EXPECT_EQ(1u, values.count(name)) << name;
    auto it = values.find(name);
    return it == values.end() ? std::make_pair(0, -1.0) : it->second;
  };
  EXPECT_EQ(std::make_pair(99999999, 1.5), one("EPS Growth - 1 Year"));
  // 123.456789f comes back as 123.4568.
  EXPECT_EQ(std::make_pair(99999999, 123.4568), one("EPS Projected Growth - 3 to 5 Year"));
  EXPECT_EQ(std::make_pair(99999999, 123456789.0), one("Shares Short"));
  EXPECT_EQ(std::make_pair(99999999, 21.5), one("Shares Float"));
  EXPECT_EQ(std::make_pair(99999999, 12.0), one("Analyst - Holds 3 Months Ago"));
  EXPECT_EQ(std::make_pair(99999999, 23.0), one("Analyst - Strong Sells 3 Months Ago"));
  EXPECT_EQ(std::make_pair(99999999, 5.25), one("Analyst - Average Recommendation 3 Months Ago"));
  EXPECT_EQ(std::make_pair(99999999, 20100331.0), one("Analyst - Quarter 1 End Date"));
  EXPECT_EQ(std::make_pair(99999999, 0.1234567), one("Analyst - Quarter 1 Current Mean"));
  EXPECT_EQ(std::make_pair(99999999, 9.0), one("Analyst - Long Term Growth Number of Estimates"));
  EXPECT_EQ(std::make_pair(99999999, -1.5), one("Analyst - Long Term Growth Lowest Estimate"));
  EXPECT_EQ(std::make_pair(99999999, 112.0), one("Analyst - Fiscal Year 2 - 7 Day Average"));
  EXPECT_EQ(std::make_pair(99999999, 117.0), one("Analyst - Long Term Growth - 7 Day Average"));  // 128 skipped
  EXPECT_EQ(std::make_pair(99999999, 120.0), one("Analyst - Long Term Growth - 90 Day Average"));
  EXPECT_EQ(std::make_pair(99999999, 1.2), one("Annual Dividend"));
  EXPECT_EQ(std::make_pair(99999999, 20240115.0), one("Last Maintenance Date"));
  // The EPS history: at the month's last day, a value of 0 left out.
  EXPECT_EQ(2u, values.count("EPS"));
  EXPECT_EQ(1u, values.count("Sales"));
  // 201202 is stored as 20120229, the last day of February in a leap year. The 0.0 sales of 201003
  // left no Sales value.
  EXPECT_EQ(std::make_pair(20120229, 1000.0), values.find("Sales")->second);
  std::vector<std::pair<int32_t, double>> eps;
  for (auto [it, end] = values.equal_range("EPS"); it != end; ++it) eps.push_back(it->second);
  // Equal keys of a multimap keep their insertion order, which follows the file; sorting makes the
  // check independent of that order.
  std::sort(eps.begin(), eps.end());
  EXPECT_EQ((std::vector<std::pair<int32_t, double>>{{20100331, 0.45}, {20120229, 0.5}}), eps);

  // The maintenance date alone is never written; the dividend alone is.
  EXPECT_FALSE(std::filesystem::exists(FundPath(Row("BBB").ident)));
  // CCC has a dividend of 0.5 and date 0, so its file holds the dividend alone.
  const auto c = FundValues(Row("CCC").ident);
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("Annual Dividend", c.begin()->first);

  // A second run reuses the names stored by the first; a symbol without its records keeps the
  // values of its master record.
  FundamentalName row{};
  // The names are counted before the second run, to show that the run adds none.
  size_t names = 0;
  ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
    ++names;
    return true;
  });
  // This takes away AAA's records; BBB's records are then written in their place.
  std::filesystem::remove_all(qp_.Path() + "/fund");
  WriteQpFundamentals(qp_, "BBB");
  // Needed because RunPrices expects exactly one queued key.
  ClearJobQueueKeys();
  RunPrices(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  // Only the dividend and maintenance date from AAA's master record remain, so the file is
  // rewritten rather than added to.
  EXPECT_EQ(2u, FundValues(a).size());
  // This is 90 less the dividend, whose master value for BBB is 0.0.
  EXPECT_EQ(89u, FundValues(Row("BBB").ident).size());  // no dividend
  size_t after = 0;
  ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
    ++after;
    return true;
  });
  EXPECT_EQ(names, after);
}

TEST_F(QuotesPlusImportTest, AFundamentalsFileThatCannotBeWrittenFailsTheJobWithoutAMessageBox) {
  qp_.Master("01", "AAA", "ALPHA INC", "", 1.5f, 0);
  qp_.Master("01", "BBB", "BETA INC", "", 0.0f, 0);
  qp_.Bars("AAA", QpBars(1, 12, 10.0f));
  qp_.Bars("BBB", QpBars(1, 12, 11.0f));
  // A file where the fundamentals folder belongs.
  const std::string folder = GetTableDirectory(&SecuritiesDb) + "fund";
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "in the way";
  ImportPricesJobRequest request;
  request.importFundamentals = 1;
  RunPrices(request);
  EXPECT_TRUE(JobFailed.load());
  // The text names AAA's file, and the job is marked as failed.
  EXPECT_EQ("Unable to write to file " + FundPath(Row("AAA").ident), JobErrorText.Get());
  // The write failure reaches only the job's error text, never a message box.
  EXPECT_EQ(0u, boxes_.Count());
  // The prices were imported all the same, those of the next security too.
  EXPECT_EQ(12u, ReadBack(Row("AAA").ident).size());
  EXPECT_EQ(12u, ReadBack(Row("BBB").ident).size());
}

TEST_F(QuotesPlusImportTest, SectorsFromTheIndustryFileAndTheFilterList) {
  // The symbols map to idents 11, 12 and 13, the member values read back below.
  PutSectorSymbols({{"AAA", 11}, {"BBB", 12}, {"CCC", 13}});
  // One industry code with its sector and industry names. IDX1 points at it, while IDX2 points at
  // a code the file lacks.
  qp_.Industry("IND1", "technology", "Software");
  qp_.Master("00", "IDX1", "TECH INDEX", "IND1");
  qp_.Master("00", "IDX2", "RETAIL INDEX", "IND9");
  qp_.Component("BBB", "IDX1");
  qp_.Component("AAA", "IDX1");
  qp_.Component("CCC", "IDX2");
  PutSectorRow(50, "Old", 0, 0);

  // The lowercase "software" unchecks the "Software" item, so names match without regard to case.
  // TECHNOLOGY, which is not in the saved list, stays checked.
  ASSERT_EQ(0, SaveSectorImportFilters(SECTOR_SOURCE_QUOTES_PLUS, {{"software", false}}));
  SectorFilterRequest filter;
  filter.source = SECTOR_SOURCE_QUOTES_PLUS;
  const std::vector<SectorFilterItem> items = ListSectorFilterItems(filter);
  ASSERT_EQ(3u, items.size());
  // The sector name is shown in upper case and the industry name as given. An index whose code the
  // industry file lacks is shown by its own name followed by the code.
  EXPECT_EQ("TECHNOLOGY", items[0].name);
  EXPECT_TRUE(items[0].checked);
  EXPECT_EQ("Software", items[1].name);
  EXPECT_FALSE(items[1].checked);
  EXPECT_EQ("RETAIL INDEX IND9", items[2].name);

  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_QUOTES_PLUS;
  RunSectorJob(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const std::map<std::string, SectorRecord> sectors = SectorsByName();
  // Two sectors remain: Software is filtered out and the prior "Old" sector is replaced.
  ASSERT_EQ(2u, sectors.size());
  // Members come sorted by ident, although BBB was added before AAA.
  EXPECT_EQ((std::vector<int32_t>{11, 12}), ReadSectorMembers(sectors.at("TECHNOLOGY").grp_ident));
  EXPECT_EQ((std::vector<int32_t>{13}), ReadSectorMembers(sectors.at("RETAIL INDEX IND9").grp_ident));
  EXPECT_EQ(1, sectorRebuilds_.load());
}

TEST_F(QuotesPlusImportTest, ASectorImportWithoutTheLibraryKeepsThePreviousSectors) {
  // A sector that is already stored, which a failed job must keep.
  PutSectorRow(50, "Old", 0, 0);
  UseLibrary(qp_.Path() + "/absent.so");
  SectorFilterRequest filter;
  filter.source = SECTOR_SOURCE_QUOTES_PLUS;
  // Without the library the filter list is simply empty.
  EXPECT_TRUE(ListSectorFilterItems(filter).empty());
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_QUOTES_PLUS;
  RunSectorJob(request);
  EXPECT_TRUE(JobFailed.load());
  // Only the start of the text is checked; the missing-library message must begin it.
  EXPECT_EQ(0u, JobErrorText.Get().find("The Quotes Plus interace (DLL) could not be found."));
  EXPECT_EQ(1u, SectorsByName().count("Old"));
  // A failed sector job starts no rebuild.
  EXPECT_EQ(0, sectorRebuilds_.load());
}

}  // namespace
}  // namespace mv::test
