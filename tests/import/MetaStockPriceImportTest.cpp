// The MetaStock-format price import into real tables and price files, from folders written by
// the independent Python writer: queued as the Import Prices dialog queues it, run by the job
// controller through the body registered for source 1, read back through the price-file reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "ImportFixture.h"
#include "MetaStockFolderWriter.h"
#include "core/EventLog.h"
#include "db/TableHandle.h"
#include "import/MetaStockPriceImport.h"
#include "import/MetaStockReader.h"
#include "jobs/Controller.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "support/KilledChild.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {


// The bars as the price file must hold them: the fixture's values as singles, and only the
// fields the record has.
std::vector<Prices> MsExpectedBars(const MsSecurity& s, double factor = 0) {
  std::vector<Prices> out;
  const int32_t rest = s.fields - 1 - (s.intraday || s.fields == 8 ? 1 : 0);
  for (const MsBar& b : s.bars) {
    Prices p{};
    p.date = b.date;
    p.open = rest >= 5 ? static_cast<float>(b.open) : 0.0f;
    p.high = static_cast<float>(b.high);
    p.low = static_cast<float>(b.low);
    p.close = static_cast<float>(b.close);
    const double volume = rest >= 4 ? b.volume : 0;
    p.volume = static_cast<int32_t>(factor != 0 ? std::floor(volume * factor + 0.5) : volume);
    p.openInterest = rest >= 6 ? static_cast<int32_t>(b.openInterest) : 0;
    out.push_back(p);
  }
  return out;
}

void MsExpectSameBars(const std::vector<Prices>& got, const std::vector<Prices>& want, const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(want[i].date, got[i].date) << what << " " << i;
    EXPECT_FLOAT_EQ(want[i].open, got[i].open) << what << " " << i;
    EXPECT_FLOAT_EQ(want[i].high, got[i].high) << what << " " << i;
    EXPECT_FLOAT_EQ(want[i].low, got[i].low) << what << " " << i;
    EXPECT_FLOAT_EQ(want[i].close, got[i].close) << what << " " << i;
    EXPECT_EQ(want[i].volume, got[i].volume) << what << " " << i;
    EXPECT_EQ(want[i].openInterest, got[i].openInterest) << what << " " << i;
  }
}

class MetaStockImportJobTest : public ImportTablesTest {
 protected:
  void SetUp() override {
    ImportTablesTest::SetUp();
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
    RegisterMetaStockImport();
  }
  void TearDown() override {
    EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_METASTOCK, {}), 0);
    SetMetaStockReaderFactory(nullptr);
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
    ImportTablesTest::TearDown();
  }
  std::string Folder(const std::string& name) { return files_.str() + name; }
  // The folder set 0 of the dialog, then the job as the dialog queues it.
  void RunImport(const std::vector<std::string>& folders, ImportPricesJobRequest request) {
    ASSERT_TRUE(WriteScheduleFolderRows(SETTING_METASTOCK_PRICE_FOLDERS, 0, folders).Passed());
    request.source = PRICE_SOURCE_METASTOCK;
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    const std::vector<std::string> keys = ListJobQueueKeys();
    ASSERT_EQ(keys.size(), 1u);
    RunQueuedJob(keys[0]);
  }
  bool HasEvent(const std::string& start) const {
    for (const std::string& e : EventTexts())
      if (e.rfind(start, 0) == 0) return true;
    return false;
  }

  TempDir files_;
};

TEST_F(MetaStockImportJobTest, FoldersAndSubfoldersImportAndReadBackEqual) {
  MsFolder top(Folder("D"), {"MASTER", "EMASTER"});
  MsSecurity ibm("IBM", "INTL BUSINESS machines", 7);
  ibm.bars = MsDailyBars(30, 123.456, 1234, 99.9);
  MsSecurity dji(".DJI", "dow jones industrials", 6);
  dji.bars = MsDailyBars(25, 10000.5, 0);
  MsSecurity hlc("HLC", "five fields", 5);
  hlc.bars = MsDailyBars(12, 0.5, 777);
  top.securities = {ibm, dji, hlc};
  MsFolder sub(Folder("D/sub"), {"EMASTER"}, true);
  MsSecurity deep("DEEP", "deep one", 8);
  deep.bars = MsDailyBars(5, 42, 10, 3);
  sub.securities = {deep};
  WriteMsFolders({top, sub}, files_.path().string());

  ImportPricesJobRequest request;
  request.indexPrefix = ".^";
  request.metaStockExchange = "nyse";
  request.metaStockProduct = 0;
  RunImport({Folder("D")}, request);

  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  ASSERT_EQ(4u, Rows().size());
  ASSERT_EQ(1u, Exchanges().size());
  const ExchangeRecord nyse = Exchanges()[0];
  EXPECT_STREQ("nyse", nyse.name);
  EXPECT_STREQ("nyse", nyse.external);
  struct Case {
    const MsSecurity* security;
    int32_t category;
    const char* desc;
  };
  const Case cases[] = {{&ibm, SECURITY_STOCK, "Intl Business Machines"},
                        {&dji, SECURITY_INDEX, "Dow Jones Industrials"},
                        {&hlc, SECURITY_STOCK, "Five Fields"},
                        {&deep, SECURITY_STOCK, "Deep One"}};
  for (const Case& c : cases) {
    const SecurityRecord row = Row(c.security->symbol);
    ASSERT_NE(0, row.ident) << c.security->symbol;
    EXPECT_EQ(c.category, row.category) << c.security->symbol;
    EXPECT_STREQ(c.desc, row.desc);
    EXPECT_EQ(nyse.ident, row.exchange) << c.security->symbol;
    EXPECT_EQ(static_cast<int32_t>(c.security->bars.size()), row.totdays);
    EXPECT_EQ(c.security->bars.front().date, row.firstdate);
    EXPECT_EQ(c.security->bars.back().date, row.lastdate);
    MsExpectSameBars(ReadBack(row.ident), MsExpectedBars(*c.security), c.security->symbol);
  }
  EXPECT_EQ(1, rebuilds_.load());
}

TEST_F(MetaStockImportJobTest, ExistingRowsTakeTheJobsExchangeAndKind) {
  PutExchange(7, "NYSE", "ext");
  PutExchange(8, "Nyse", "other");  // the last match wins
  PutExchange(9, "AMEX", "AMEX");
  SecurityRecord stock{};
  stock.ident = 1;
  Text(stock.symbol, "FUND");
  stock.category = SECURITY_STOCK;
  stock.exchange = 9;
  Put(SecuritiesDb, stock);
  SecurityRecord listed{};
  listed.ident = 2;
  Text(listed.symbol, "LISTED");
  listed.category = SECURITY_MUTUAL_FUND;
  listed.exchange = 9;
  Put(SecuritiesDb, listed);

  MsFolder folder(Folder("F"), {"MASTER"});
  MsSecurity fund("FUND", "A Fund", 6), same("LISTED", "Listed", 6);
  fund.bars = same.bars = MsDailyBars(3, 5);
  folder.securities = {fund, same};
  WriteMsFolders({folder}, files_.path().string());

  ImportPricesJobRequest request;
  request.metaStockExchange = "nyse";
  request.metaStockProduct = 1;  // Mutual Funds
  RunImport({Folder("F")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_EQ(3u, Exchanges().size());
  EXPECT_EQ(SECURITY_MUTUAL_FUND, Row("FUND").category);
  EXPECT_EQ(8, Row("FUND").exchange);
  EXPECT_EQ(8, Row("LISTED").exchange);

  // Imported again with no exchange and as futures: both lose their exchange.
  ClearJobQueueKeys();
  request.metaStockExchange.clear();
  request.metaStockProduct = 2;
  RunImport({Folder("F")}, request);
  EXPECT_EQ(0, Row("FUND").exchange);
  EXPECT_EQ(SECURITY_FUTURE, Row("FUND").category);
  EXPECT_EQ(SECURITY_FUTURE, Row("LISTED").category);
}

TEST_F(MetaStockImportJobTest, DateRangeKeepsStoredBarsAndSkipsNewSymbolsWithoutBars) {
  MsFolder folder(Folder("R"), {"EMASTER"});
  MsSecurity kept("KEPT", "Kept", 7), outside("OUT", "Outside", 7);
  kept.bars = MsDailyBars(20, 50);
  outside.bars = MsDailyBars(20, 60);
  outside.bars.erase(outside.bars.begin(), outside.bars.begin() + 10);  // all after the range
  folder.securities = {kept};
  WriteMsFolders({folder}, files_.path().string());
  ImportPricesJobRequest request;
  RunImport({Folder("R")}, request);
  ASSERT_EQ(20, Row("KEPT").totdays);

  // The source's bars change inside the range; a new security lies wholly outside it.
  MsFolder again(Folder("R"), {"EMASTER"});
  MsSecurity changed = kept;
  for (MsBar& b : changed.bars) b.close += 100;
  again.securities = {changed, outside};
  WriteMsFolders({again}, files_.path().string());
  ClearJobQueueKeys();
  request.firstDate = kept.bars[5].date;
  request.lastDate = kept.bars[9].date;
  RunImport({Folder("R")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_EQ(0, Row("OUT").ident);
  const std::vector<Prices> bars = ReadBack(Row("KEPT").ident);
  ASSERT_EQ(20u, bars.size());
  for (size_t i = 0; i < bars.size(); ++i) {
    const bool inside = i >= 5 && i <= 9;
    EXPECT_FLOAT_EQ(static_cast<float>((inside ? changed : kept).bars[i].close), bars[i].close) << i;
  }
}

TEST_F(MetaStockImportJobTest, DamagedFilesAreLoggedAndLeaveTheStoredPrices) {
  MsFolder folder(Folder("T"), {"MASTER"});
  MsSecurity good("GOOD", "Good", 6), cut("CUT", "Cut", 6), comma("A,B", "Comma", 6);
  good.bars = cut.bars = comma.bars = MsDailyBars(15, 20);
  folder.securities = {good, cut, comma};
  WriteMsFolders({folder}, files_.path().string());
  ImportPricesJobRequest request;
  RunImport({Folder("T")}, request);
  ASSERT_EQ(15, Row("CUT").totdays);
  EXPECT_TRUE(HasEvent("Symbol A,B contains invalid character: ,.  Unable to import."));

  // The data file is cut short: the security is reported and keeps its price file.
  MsFolder damaged(Folder("T"), {"MASTER"});
  MsSecurity shorter = cut;
  shorter.bars = MsDailyBars(30, 20);
  shorter.cut = 30;
  damaged.securities = {good, shorter};
  WriteMsFolders({damaged}, files_.path().string());
  ClearJobQueueKeys();
  RunImport({Folder("T")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_TRUE(HasEvent("The MetaStock data file ")) << ::testing::PrintToString(EventTexts());
  EXPECT_EQ(15, Row("CUT").totdays);
  EXPECT_EQ(15u, ReadBack(Row("CUT").ident).size());
}

TEST_F(MetaStockImportJobTest, UnreadableFoldersFailBeforePricesAreRemoved) {
  MsFolder folder(Folder("K"), {"MASTER"});
  MsSecurity s("KEEP", "Keep", 6);
  s.bars = MsDailyBars(15, 20);
  folder.securities = {s};
  WriteMsFolders({folder}, files_.path().string());
  ImportPricesJobRequest request;
  RunImport({Folder("K")}, request);
  const int32_t ident = Row("KEEP").ident;
  ASSERT_EQ(15u, ReadBack(ident).size());

  ClearJobQueueKeys();
  ResetJobFlags();
  request.clearPrevious = 2;
  RunImport({Folder("gone"), Folder("also gone")}, request);
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(kMetaStockNoFolder, JobErrorText.Get());
  EXPECT_EQ(15u, ReadBack(ident).size());
  EXPECT_EQ(15, Row("KEEP").totdays);
}

// A data file that is valid but holds no bar leaves the stored history and names the file.
TEST_F(MetaStockImportJobTest, ADataFileWithoutBarsKeepsTheStoredHistory) {
  MsFolder folder(Folder("E"), {"MASTER", "EMASTER"});
  MsSecurity s("KEEP", "Keep", 7);
  s.bars = MsDailyBars(15, 20);
  folder.securities = {s};
  WriteMsFolders({folder}, files_.path().string());
  ImportPricesJobRequest request;
  RunImport({Folder("E")}, request);
  const SecurityRecord before = Row("KEEP");
  ASSERT_EQ(15, before.totdays);

  s.bars.clear();
  folder.securities = {s};
  WriteMsFolders({folder}, files_.path().string());
  events_.Clear();
  ClearJobQueueKeys();
  RunImport({Folder("E")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_TRUE(HasEvent("Processing completed successfully for Import Prices"));
  const SecurityRecord after = Row("KEEP");
  EXPECT_EQ(15, after.totdays);
  EXPECT_EQ(before.firstdate, after.firstdate);
  EXPECT_EQ(before.lastdate, after.lastdate);
  std::string symbol;
  EXPECT_EQ(15u, DecodeFile(MakePriceFilePath(after.ident), &symbol).size());
  EXPECT_TRUE(HasEvent("No prices found for symbol KEEP in " + Folder("E/F1.DAT") + ".  The stored prices are kept."))
      << ::testing::PrintToString(EventTexts());
}

// Index files that cannot be trusted are found out while the folders are listed: a job that
// finds no security to read fails before "Clear Previous Prices" removes anything, and no
// symbol with a control character is made.
TEST_F(MetaStockImportJobTest, DamagedIndexFilesFailBeforePricesAreRemoved) {
  MsFolder stored(Folder("S"), {"MASTER"});
  MsSecurity keep("KEEP", "Keep", 6);
  keep.bars = MsDailyBars(15, 20);
  stored.securities = {keep};
  WriteMsFolders({stored}, files_.path().string());
  ImportPricesJobRequest request;
  RunImport({Folder("S")}, request);
  const int32_t ident = Row("KEEP").ident;
  ASSERT_EQ(15, Row("KEEP").totdays);

  auto patch = [](const std::string& path, size_t at, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    const char* name;
    std::vector<std::string> indexes;
    std::function<void(const std::string&)> damage;
    const char* error;  // nullptr: the job imports from the index that is whole
  };
  const Case cases[] = {
      {"MASTER of seven random bytes", {"MASTER"},
       [](const std::string& f) { std::ofstream(f + "/MASTER", std::ios::binary) << "\x93\x11\xfe\x02\x7f\x00\xc4"; },
       kMetaStockNoFolder},
      {"MASTER whose count disagrees", {"MASTER"}, [&](const std::string& f) { patch(f + "/MASTER", 0, "\x05"); },
       kMetaStockNoFolder},
      {"MASTER with a stray byte", {"MASTER"},
       [](const std::string& f) { std::ofstream(f + "/MASTER", std::ios::binary | std::ios::app) << "x"; },
       kMetaStockNoFolder},
      {"control character in both", {"MASTER", "EMASTER"},
       [&](const std::string& f) {
         patch(f + "/MASTER", 53 + 36 + 3, "\x11");
         patch(f + "/EMASTER", 192 + 11 + 3, "\x11");
       },
       kMetaStockNoFolder},
      {"no data file", {"EMASTER"}, [](const std::string& f) { std::filesystem::remove(f + "/F1.DAT"); },
       kMetaStockNoFolder},
      {"control character in EMASTER only", {"MASTER", "EMASTER"},
       [&](const std::string& f) { patch(f + "/EMASTER", 192 + 11 + 3, "\x11"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Folder("D");
    std::filesystem::remove_all(folder);
    MsFolder source(folder, c.indexes);
    MsSecurity s("S00M", "Garbage", 6);
    s.bars = MsDailyBars(12, 5);
    source.securities = {s};
    WriteMsFolders({source}, files_.path().string());
    c.damage(folder);
    ClearJobQueueKeys();
    ResetJobFlags();
    events_.Clear();
    request.clearPrevious = 1;
    RunImport({folder}, request);
    for (const SecurityRecord& row : Rows()) {
      EXPECT_EQ(std::string(row.symbol).find('\x11'), std::string::npos);
    }
    if (c.error) {
      EXPECT_TRUE(JobFailed.load());
      EXPECT_EQ(c.error, JobErrorText.Get());
      EXPECT_EQ(15, Row("KEEP").totdays);
      std::string symbol;
      EXPECT_EQ(15u, DecodeFile(MakePriceFilePath(ident), &symbol).size());
      EXPECT_TRUE(HasEvent("The MetaStock ")) << ::testing::PrintToString(EventTexts());
    } else {
      ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
      EXPECT_EQ(12, Row("S00M").totdays);
      EXPECT_TRUE(HasEvent("The MetaStock index file " + folder + "/EMASTER is damaged and was not read."))
          << ::testing::PrintToString(EventTexts());
      // The import cleared the stored prices as asked: KEEP is not in this folder.
      EXPECT_EQ(0, Row("KEEP").totdays);
    }
  }
}

// Folders that open but list nothing give the job nothing to import: it fails and keeps the
// stored prices.
TEST_F(MetaStockImportJobTest, FoldersWithoutSecuritiesFailBeforePricesAreRemoved) {
  MsFolder stored(Folder("S"), {"MASTER"});
  MsSecurity keep("KEEP", "Keep", 6);
  keep.bars = MsDailyBars(15, 20);
  stored.securities = {keep};
  MsFolder empty(Folder("N"), {"MASTER", "EMASTER"});
  WriteMsFolders({stored, empty}, files_.path().string());
  ImportPricesJobRequest request;
  RunImport({Folder("S")}, request);
  ClearJobQueueKeys();
  request.clearPrevious = 2;
  RunImport({Folder("N")}, request);
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(kMetaStockNoSecurity, JobErrorText.Get());
  EXPECT_EQ(15, Row("KEEP").totdays);
  EXPECT_EQ(15u, ReadBack(Row("KEEP").ident).size());
}

// A daily update: a folder imported again unchanged leaves every price file as it was; with
// new days the records are appended to the same file and the row's count follows the file.
TEST_F(MetaStockImportJobTest, ADailyUpdateAppendsInPlaceAndKeepsTheCountTrue) {
  MsFolder folder(Folder("U"), {"MASTER", "EMASTER"});
  MsSecurity a("AAA", "Aaa", 7), b("BBB", "Bbb", 6);
  a.bars = MsDailyBars(40, 10, 500, 3);
  b.bars = MsDailyBars(30, 20);
  folder.securities = {a, b};
  WriteMsFolders({folder}, files_.path().string());
  ImportPricesJobRequest request;
  RunImport({Folder("U")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const int32_t aIdent = Row("AAA").ident, bIdent = Row("BBB").ident;
  auto fileState = [](int32_t ident) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(MakePriceFilePath(ident).c_str(), &st));
    return std::make_pair(st.st_ino, st.st_size);
  };
  const auto aFirst = fileState(aIdent), bFirst = fileState(bIdent);

  ClearJobQueueKeys();
  RunImport({Folder("U")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_EQ(aFirst, fileState(aIdent));
  EXPECT_EQ(bFirst, fileState(bIdent));
  EXPECT_EQ(40, Row("AAA").totdays);

  // Three new days for AAA only.
  MsSecurity grown = a;
  grown.bars = MsDailyBars(43, 10, 500, 3);
  folder.securities = {grown, b};
  WriteMsFolders({folder}, files_.path().string());
  ClearJobQueueKeys();
  RunImport({Folder("U")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const SecurityRecord row = Row("AAA");
  EXPECT_EQ(43, row.totdays);
  EXPECT_EQ(grown.bars.front().date, row.firstdate);
  EXPECT_EQ(grown.bars.back().date, row.lastdate);
  EXPECT_EQ(aFirst.first, fileState(aIdent).first);  // the same file, grown
  EXPECT_EQ(bFirst, fileState(bIdent));
  std::string symbol;
  const std::vector<RawRecord> raw = DecodeFile(MakePriceFilePath(aIdent), &symbol);
  const std::vector<Prices> want = MsExpectedBars(grown);
  ASSERT_EQ(want.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    EXPECT_EQ(want[i].date, raw[i].date) << i;
    EXPECT_FLOAT_EQ(static_cast<float>(want[i].close), raw[i].close) << i;
    EXPECT_EQ(want[i].volume, raw[i].volume) << i;
    EXPECT_EQ(want[i].openInterest, raw[i].openInterest) << i;
  }
}

// Securities KL00, KL01, ... of `bars` daily bars each, closes from `first` (each its own).
std::vector<MsSecurity> MsNumbered(int count, int bars, double first) {
  std::vector<MsSecurity> out;
  for (int i = 0; i < count; ++i) {
    char symbol[16];
    std::snprintf(symbol, sizeof symbol, "KL%02d", i);
    MsSecurity s(symbol, std::string("Kill ") + symbol, 7);
    s.bars = MsDailyBars(bars, first + i, 1000 + i, 5);
    out.push_back(s);
  }
  return out;
}

std::string FileBytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

constexpr const char* kClearChildPrices = "MV_TEST_MS_CLEAR_PRICES";
constexpr const char* kClearChildFolder = "MV_TEST_MS_CLEAR_FOLDER";

class MetaStockClearingTest : public MetaStockImportJobTest {
 protected:
  // The price file of every stored security, by symbol.
  std::map<std::string, std::string> StoredFiles() {
    std::map<std::string, std::string> files;
    for (const SecurityRecord& row : Rows()) {
      const std::string path = MakePriceFilePath(row.ident);
      files[row.symbol] = std::filesystem::exists(path) ? FileBytesOf(path) : std::string();
    }
    return files;
  }
  // Imports folder C of `count` numbered securities and folder X of GONE; the stored files.
  std::map<std::string, std::string> Store(int count, int bars) {
    MsFolder folder(Folder("C"), {"MASTER", "EMASTER"});
    folder.securities = MsNumbered(count, bars, 20);
    MsFolder other(Folder("X"), {"MASTER"});
    MsSecurity gone("GONE", "Not in C", 6);
    gone.bars = MsDailyBars(30, 7);
    other.securities = {gone};
    WriteMsFolders({folder, other}, files_.path().string());
    RunImport({Folder("C"), Folder("X")}, ImportPricesJobRequest{});
    EXPECT_FALSE(JobFailed.load()) << JobErrorText.Get();
    const std::map<std::string, std::string> files = StoredFiles();
    for (const auto& [symbol, bytes] : files) EXPECT_FALSE(bytes.empty()) << symbol;
    return files;
  }
};

// A clearing import from a folder whose index files are whole but whose data files are mostly
// missing (a folder still being copied): every stored history stays byte for byte, the event
// log names each missing file, and the job fails instead of ending as a success. With one data
// file missing the job clears and replaces the rest and keeps that one security's history.
TEST_F(MetaStockClearingTest, ClearingKeepsEveryHistoryItCannotReplace) {
  const std::map<std::string, std::string> before = Store(6, 40);
  ASSERT_EQ(7u, before.size());
  ImportPricesJobRequest request;

  // Five of the six data files are gone.
  MsFolder changed(Folder("C"), {"MASTER", "EMASTER"});
  changed.securities = MsNumbered(6, 45, 70);
  WriteMsFolders({changed}, files_.path().string());
  for (int n = 2; n <= 6; ++n) {
    const std::string data = Folder("C/F" + std::to_string(n) + ".DAT");
    ASSERT_TRUE(std::filesystem::remove(data)) << data;
  }
  ClearJobQueueKeys();
  ResetJobFlags();
  events_.Clear();
  request.clearPrevious = 1;
  RunImport({Folder("C")}, request);
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(JobErrorText.Get().rfind("No prices could be read for 5 of the 6 securities listed", 0), 0u)
      << JobErrorText.Get();
  EXPECT_FALSE(HasEvent("Processing completed successfully"));
  for (int n = 2; n <= 6; ++n) {
    const std::string symbol = changed.securities[static_cast<size_t>(n - 1)].symbol;
    EXPECT_TRUE(HasEvent("The MetaStock data file F" + std::to_string(n) + ".DAT of symbol " + symbol +
                         " is missing from " + Folder("C") + "."))
        << ::testing::PrintToString(EventTexts());
  }
  std::map<std::string, std::string> after = StoredFiles();
  after.erase("KL00");  // read and written anew
  std::map<std::string, std::string> kept = before;
  kept.erase("KL00");
  EXPECT_EQ(kept, after);
  EXPECT_EQ(45, Row("KL00").totdays);
  EXPECT_EQ(40, Row("KL03").totdays);
  EXPECT_EQ(30, Row("GONE").totdays);

  // One data file missing. Clearing symbols and sectors as well removes nothing.
  WriteMsFolders({changed}, files_.path().string());
  ASSERT_TRUE(std::filesystem::remove(Folder("C/F4.DAT")));
  ClearJobQueueKeys();
  ResetJobFlags();
  request.clearPrevious = 2;
  RunImport({Folder("C")}, request);
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ("Nothing was removed: the prices of 1 security listed could not be read (see the event log).",
            JobErrorText.Get());
  after = StoredFiles();
  after.erase("KL00");
  EXPECT_EQ(kept, after);

  // Clearing the prices alone replaces the others, keeps the one, and what C does not list goes.
  ClearJobQueueKeys();
  ResetJobFlags();
  events_.Clear();
  request.clearPrevious = 1;
  RunImport({Folder("C")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_TRUE(HasEvent("The MetaStock data file F4.DAT of symbol KL03 is missing from " + Folder("C") + "."));
  EXPECT_EQ(before.at("KL03"), FileBytesOf(MakePriceFilePath(Row("KL03").ident)));
  EXPECT_EQ(40, Row("KL03").totdays);
  for (const MsSecurity& s : changed.securities) {
    if (s.symbol == "KL03") continue;
    EXPECT_EQ(45, Row(s.symbol).totdays) << s.symbol;
    MsExpectSameBars(ReadBack(Row(s.symbol).ident), MsExpectedBars(s), s.symbol);
  }
  EXPECT_EQ(0, Row("GONE").totdays);
  EXPECT_FALSE(std::filesystem::exists(MakePriceFilePath(Row("GONE").ident)));
}

// A clearing import killed part way (a real process, killed at several points) leaves every
// stored history whole: each price file is the old one or the new one byte for byte, none is
// missing, and a security the folder does not list keeps its history until an import ends.
TEST_F(MetaStockClearingTest, AClearingImportKilledPartWayLeavesEveryHistoryOldOrNew) {
  constexpr int kSecurities = 60;
  const std::map<std::string, std::string> before = Store(kSecurities, 300);
  ASSERT_EQ(static_cast<size_t>(kSecurities + 1), before.size());
  ImportPricesJobRequest request;

  MsFolder changed(Folder("C"), {"MASTER", "EMASTER"});
  changed.securities = MsNumbered(kSecurities, 320, 90);
  WriteMsFolders({changed}, files_.path().string());

  TempDir childTemp;
  std::vector<std::map<std::string, std::string>> killedStates;
  for (const int64_t killAfter : {3, 35, 58}) {
    SCOPED_TRACE(killAfter);
    const KilledChildResult killed =
        SpawnAndKill("MetaStockClearingTest.DISABLED_ClearsUntilKilled",
                     {{kClearChildPrices, PricesPath}, {kClearChildFolder, Folder("C")}, {"TMPDIR", childTemp.str()}},
                     killAfter);
    ASSERT_TRUE(killed.killed);
    killedStates.push_back(StoredFiles());
    EXPECT_EQ(before.at("GONE"), killedStates.back().at("GONE"));
  }

  // The import run to its end gives the new files.
  ClearJobQueueKeys();
  ResetJobFlags();
  request.clearPrevious = 1;
  RunImport({Folder("C")}, request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const std::map<std::string, std::string> after = StoredFiles();
  EXPECT_EQ("", after.at("GONE"));
  for (const MsSecurity& s : changed.securities) EXPECT_EQ(320, Row(s.symbol).totdays) << s.symbol;
  for (size_t k = 0; k < killedStates.size(); ++k) {
    for (const MsSecurity& s : changed.securities) {
      const std::string& bytes = killedStates[k].at(s.symbol);
      EXPECT_TRUE(bytes == before.at(s.symbol) || bytes == after.at(s.symbol)) << "kill " << k << " " << s.symbol;
    }
  }
}

// The child of the test above, in a process of its own: the clearing import of the parent's
// folder into the parent's tables as the dialog queues it, reporting each security it comes
// to, until it is killed.
TEST_F(MetaStockClearingTest, DISABLED_ClearsUntilKilled) {
  ReportStep report;
  if (!SpawnedChildReport(report)) GTEST_SKIP() << "runs only as the child of a killed-import test";
  const std::string prices = std::getenv(kClearChildPrices);
  ASSERT_EQ(SetTableDirectory(&SecuritiesDb, prices), 0);
  PricesPath = prices;
  SetProgressListener([&](int kind, const std::string&, int32_t number) {
    if (kind == PROGRESS_POSITION) report(number);
  });
  ImportPricesJobRequest request;
  request.clearPrevious = 1;
  RunImport({std::getenv(kClearChildFolder)}, request);
  for (;;) ::pause();
}

}  // namespace
}  // namespace mv::test
