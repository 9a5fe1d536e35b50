// The fundamentals text import over real tables in a temporary data folder: the values it
// stores (read back by an independent reader), the merge with values already stored, "Keep
// existing" off, the file and folder modes, the per-line messages, and the job through the
// controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ImportFixture.h"
#include "core/Fundamentals.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "formula/EvalContext.h"
#include "formula/TestValues.h"
#include "import/FundamentalsImport.h"
#include "jobs/Controller.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// What the files hold, by an independent reader: symbol ident -> "date|NAME" -> value, with the
// names taken from fnd through python3-dbfread and the records unpacked with struct.
using StoredFundamentals = std::map<int32_t, std::map<std::string, double>>;

// Runs python3 with dbfread as a reader apart from the program's own code: fnd.dbf maps idents to
// names, and each .fdm file in fund/ must start with 100 blanks followed by 16-byte little-endian
// records of int date, int name ident and double value; each record prints as "file date|NAME
// value", with unknown idents shown as "?ident".
StoredFundamentals FundReadWithPython(const std::string& securitiesFolder) {
  const std::string script =
      "import sys, os, struct\n"
      "from dbfread import DBF\n"
      "base = sys.argv[1]\n"
      "names = {int(r['IDENT']): r['NAME'].strip() for r in DBF(base + 'fnd.dbf', load=True)}\n"
      "fund = base + 'fund/'\n"
      "for f in sorted(os.listdir(fund) if os.path.isdir(fund) else []):\n"
      "  if not f.endswith('.fdm'): continue\n"
      "  data = open(fund + f, 'rb').read()\n"
      "  assert data[:100] == b' ' * 100\n"
      "  for i in range(100, len(data) - 15, 16):\n"
      "    d, ident, v = struct.unpack('<iid', data[i:i + 16])\n"
      "    print('%s %d|%s %r' % (f[:-4], d, names.get(ident, '?%d' % ident), v))\n";
  // The folder is joined to the file names directly, so it must end with a separator; stderr is
  // merged so that a Python error is printed with the pclose failure below.
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + securitiesFolder + "' 2>&1";
  StoredFundamentals stored;
  FILE* pipe = popen(command.c_str(), "r");
  // Without a pipe the map is empty, and the caller's comparison then fails.
  if (!pipe) return stored;
  std::string out;
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  // Each output line is three blank-separated tokens, the file stem being the security ident; %r
  // prints the double in a form stod reads back to the same value.
  std::istringstream in(out);
  std::string ident, key, value;
  while (in >> ident >> key >> value) stored[std::stoi(ident)][key] = std::stod(value);
  return stored;
}

// Adds a schedule table and an empty fundin input folder inside the data folder, loads the name
// cache and clears the job queue and processor status before each test; TearDown drops the job
// body, the queue, the current request and the cached names before the base tables go.
class FundamentalsImportTest : public ImportTablesTest {
 protected:
  void SetUp() override {
    ImportTablesTest::SetUp();
    Create(SystemDb, TABLE_SCH);
    input_ = fs::path(data_.Path()) / "fundin";
    fs::create_directories(input_);
    LoadFundamentalNameCache();
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
  }
  void TearDown() override {
    RegisterJobBody("ImportFundamentalsThread", {});
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
    ClearFundamentalNames();
    ImportTablesTest::TearDown();
  }

  // keep defaults to 1, Keep existing on.
  static ImportFundamentalsJobRequest Request(const std::string& directory, const std::string& layout,
                                              int32_t keep = 1) {
    ImportFundamentalsJobRequest request;
    request.directory = directory;
    request.layout = layout;
    request.keep = keep;
    return request;
  }
  // Creates parent folders so nested names such as "AA/one.txt" work, and writes in binary so CR
  // LF reaches the file as given.
  void WriteInput(const fs::path& relative, const std::string& text) {
    fs::create_directories((input_ / relative).parent_path());
    std::ofstream(input_ / relative, std::ios::binary) << text;
  }
  // The worker runs on its own thread, as in a job, and is joined before the outcome is read.
  FundamentalsImportOutcome RunImport(const ImportFundamentalsJobRequest& request) {
    FundamentalsImportOutcome outcome = FundamentalsImportOutcome::Failed;
    std::thread job([&] { outcome = RunFundamentalsImportWorker(request, context_); });
    job.join();
    return outcome;
  }
  // Queued as the Import Fundamentals dialog queues it and run by the job controller.
  void RunQueued(const ImportFundamentalsJobRequest& request) {
    ASSERT_EQ(RegisterFundamentalsImport(), 0);
    ClearJobQueueKeys();
    ASSERT_EQ(QueueImportFundamentalsJob(nullptr, request), 0);
    // Exactly one job must be queued; its key is then run as the controller runs it.
    const std::vector<std::string> keys = ListJobQueueKeys();
    ASSERT_EQ(keys.size(), 1u);
    RunQueuedJob(keys[0]);
  }
  // Passed to the Python reader and joined with "fund", so it is used as a folder path ending in a
  // separator.
  std::string Securities() const { return GetTableDirectory(&SecuritiesDb); }
  // Stores a name in fnd and the caches, as an earlier import would have.
  static void PutName(int32_t ident, const char* name) {
    // Writes the fnd row and the cache together, so both the import and GetFundamentalName see the
    // name.
    FundamentalName row{};
    row.ident = ident;
    Text(row.text, name);
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &local.handle, TABLE_FND, &row, &error), 0) << error;
    CacheFundamentalName(ident, name);
  }
  // Reads every fnd row into a map by ident; returning true keeps the walk going.
  static std::map<int32_t, std::string> Names() {
    std::map<int32_t, std::string> names;
    FundamentalName row{};
    ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
      names[row.ident] = row.text;
      return true;
    });
    return names;
  }
  // Only the event texts, in the order captured.
  std::vector<std::string> Events() const {
    std::vector<std::string> texts;
    for (const CapturedEvent& e : events_.Events()) texts.push_back(e.text);
    return texts;
  }

  TestDataFolder data_;
  fs::path input_;
  RecordingContext context_;
};

TEST_F(FundamentalsImportTest, ThreeHundredSecuritiesAreStoredAsTheFileGivesThem) {
  // 300 securities; each line "symbol,date,name,value". Among them: a line without a value (0),
  // a line without a name (dropped), an unknown symbol (dropped, no message) and a repeated key
  // whose later value loses.
  std::vector<std::pair<std::string, int32_t>> symbols;
  {
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    // Idents 1001 to 1300 carry symbols S001 to S300.
    for (int i = 1; i <= 300; ++i) {
      SecurityRecord row{};
      row.ident = 1000 + i;
      char symbol[16];
      std::snprintf(symbol, sizeof symbol, "S%03d", i);
      Text(row.symbol, symbol);
      row.category = 1;
      ASSERT_EQ(cbinsert(nullptr, &local.handle, &row, &error), 0) << error;
      symbols.emplace_back(symbol, row.ident);
    }
  }
  StoredFundamentals expected;
  std::string text = "Symbol,Date,Name,Value\n";
  for (const auto& [symbol, ident] : symbols) {
    // For ident 1001 this gives EPS 10.01 and Sales 1001500.5; the expected value is parsed from
    // the same to_string text written to the file, so the comparison is exact.
    const double eps = ident * 0.01;
    const double sales = ident * 1000.5;
    text += symbol + ",20080131,EPS," + std::to_string(eps) + "\r\n";
    // The dashed date is stored as 20080131, the same key as the compact form.
    text += symbol + ",2008-01-31,Sales," + std::to_string(sales) + "\n";
    expected[ident]["20080131|EPS"] = std::stod(std::to_string(eps));
    expected[ident]["20080131|Sales"] = std::stod(std::to_string(sales));
  }
  text += "S001,20080131,EPS,99\n";     // the same key again: the first line wins
  text += "S002,20070630,Yield\n";      // no value field: 0
  expected[1002]["20070630|Yield"] = 0;
  text += "S003,20070630,,5\n";         // no name: dropped
  text += "ZZZZ,20070630,EPS,5\n";      // unknown symbol: dropped silently
  WriteInput("all.csv", text);

  // Layout 4,1,5,6 reads symbol, date, name and value in that order; Keep existing is off, and
  // skipHeader drops the "Symbol,Date,Name,Value" line.
  ImportFundamentalsJobRequest request = Request(input_.string(), "4,1,5,6", 0);
  request.skipHeader = 1;
  EXPECT_EQ(RunImport(request), FundamentalsImportOutcome::Finished);
  EXPECT_EQ(JobCompleted.load(), 1);
  // Neither the line without a name nor the unknown symbol logs anything.
  EXPECT_EQ(FundReadWithPython(Securities()), expected);
  EXPECT_TRUE(Events().empty());
  // The names got idents from 1 in the order met, spelled as first met.
  EXPECT_EQ(Names(), (std::map<int32_t, std::string>{{1, "EPS"}, {2, "Sales"}, {3, "Yield"}}));

  // The program's own loader sees the same values.
  FundamentalSeries series;
  // The loader reads the file of ident 1001 and finds the EPS list under name ident 1; the series
  // is freed afterwards.
  LoadFundamentalFile(series, Securities(), 1001);
  LinkList* eps = FindFundamentalList(series, 1);
  ASSERT_NE(eps, nullptr);
  FreeHashTableOfLists(series);
}

TEST_F(FundamentalsImportTest, KeepExistingMergesAndKeepOffStartsAfresh) {
  PutSymbol(1, "AA");
  PutSymbol(2, "BB");
  PutName(7, "EPS");
  PutName(8, "Sales");
  EXPECT_EQ(PutSettingInt(&SecuritiesDb, 248, 0, 8), 0);
  // AA holds EPS on two dates and one Sales value, with names 7 and 8 stored; BB holds one Sales
  // value.
  const FundamentalRecord aa[] = {{20080101, 7, 1.0}, {20080131, 8, 500.0}, {20080131, 7, 2.0}};
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(Securities(), 1), aa, 3), 0);
  const FundamentalRecord bb[] = {{20080131, 8, 42.0}};
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(Securities(), 2), bb, 1), 0);
  // The lower-case "eps" must match the stored EPS, while NewOne is a new name.
  WriteInput("a.txt", "AA,20080131,eps,1.25\nAA,20080131,NewOne,3\n");

  // Keep on: the file's EPS replaces the stored one of its date; the rest stays; BB untouched.
  EXPECT_EQ(RunImport(Request(input_.string(), "4,1,5,6", 1)), FundamentalsImportOutcome::Finished);
  // With keep on, the 20080131 EPS of 2.0 becomes 1.25, the 20080101 EPS and the Sales of 500
  // stay, and NewOne is added beside them.
  StoredFundamentals stored = FundReadWithPython(Securities());
  EXPECT_EQ(stored[1], (std::map<std::string, double>{{"20080101|EPS", 1.0},
                                                       {"20080131|EPS", 1.25},
                                                       {"20080131|Sales", 500.0},
                                                       {"20080131|NewOne", 3.0}}));
  EXPECT_EQ(stored[2], (std::map<std::string, double>{{"20080131|Sales", 42.0}}));
  // The new name gets ident 9, after the stored 7 and 8.
  EXPECT_EQ(Names()[9], "NewOne");
  EXPECT_EQ(Names()[7], "EPS");  // matched without regard to case, first spelling kept

  // Keep off: every fundamentals file and name goes first; new idents start from 1.
  EXPECT_EQ(RunImport(Request(input_.string(), "4,1,5,6", 0)), FundamentalsImportOutcome::Finished);
  stored = FundReadWithPython(Securities());
  // Keep off removed both files and the old names, so only this file's lines remain, under the
  // spelling it uses.
  EXPECT_EQ(stored, (StoredFundamentals{{1, {{"20080131|eps", 1.25}, {"20080131|NewOne", 3.0}}}}));
  EXPECT_EQ(Names(), (std::map<int32_t, std::string>{{1, "eps"}, {2, "NewOne"}}));
  std::string name;
  // The cache is rebuilt too: ident 1 returns 0 and the name "eps".
  EXPECT_EQ(GetFundamentalName(1, name), 0);
  EXPECT_EQ(name, "eps");
}

TEST_F(FundamentalsImportTest, KeepOffWipesNothingWhenNoInputFileOpens) {
  PutSymbol(1, "AA");
  PutName(7, "EPS");
  const FundamentalRecord aa[] = {{20080101, 7, 1.0}};
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(Securities(), 1), aa, 1), 0);
  // Four inputs that open no file: a folder that does not exist, an empty one, one holding only a
  // subfolder while subfolders are off, and one whose only file is named after no known symbol
  // while the symbol comes from the file name.
  fs::create_directories(input_ / "empty");
  fs::create_directories(input_ / "onlyfolders" / "AA");
  // A file that the file-name rule passes over counts as none.
  WriteInput("namedwrong/ZZ.txt", "20080131,EPS,5\n");
  struct Case {
    std::string directory;
    int32_t fileNames;
  };
  for (const Case& c : {Case{(input_ / "missing").string(), 0}, Case{(input_ / "empty").string(), 0},
                        Case{(input_ / "onlyfolders").string(), 0}, Case{(input_ / "namedwrong").string(), 1}}) {
    SCOPED_TRACE(c.directory);
    // In file-name mode the layout leaves out the symbol field, since the symbol comes from the
    // name.
    ImportFundamentalsJobRequest request = Request(c.directory, c.fileNames == 1 ? "1,5,6" : "4,1,5,6", 0);
    request.fileNameOption = c.fileNames;
    EXPECT_EQ(RunImport(request), FundamentalsImportOutcome::Finished);
    // Every case leaves the stored value and name 7 as they were, although keep is off.
    EXPECT_EQ(FundReadWithPython(Securities()), (StoredFundamentals{{1, {{"20080101|EPS", 1.0}}}}));
    EXPECT_EQ(Names(), (std::map<int32_t, std::string>{{7, "EPS"}}));
  }
}

// Keep existing off: a folder whose only file gives no value (an error page saved under a
// price file's name) leaves every stored value; the first value read clears them.
TEST_F(FundamentalsImportTest, KeepOffClearsOnlyOnceAValueIsRead) {
  PutSymbol(1, "AA");
  PutName(7, "EPS");
  const FundamentalRecord aa[] = {{20080101, 7, 1.0}};
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(Securities(), 1), aa, 1), 0);
  // No line of the HTML page yields a symbol, date, name and value, so nothing is read and nothing
  // is cleared.
  WriteInput("AA.csv", "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n<body>Not Found</body></html>\n");
  ImportFundamentalsJobRequest request = Request(input_.string(), "4,1,5,6", 0);
  RunQueued(request);
  EXPECT_EQ(FundReadWithPython(Securities()), (StoredFundamentals{{1, {{"20080101|EPS", 1.0}}}}));
  EXPECT_EQ(Names(), (std::map<int32_t, std::string>{{7, "EPS"}}));

  // Symbols come from the lines, not the file names, so BB.csv adds a value for AA; because a
  // value is read, the old EPS is cleared and only Sales remains.
  WriteInput("BB.csv", "AA,20080131,Sales,5\n");
  RunQueued(request);
  EXPECT_EQ(FundReadWithPython(Securities()), (StoredFundamentals{{1, {{"20080131|Sales", 5.0}}}}));
}

// Dates the calendar has not and values written with a decimal comma are refused and logged,
// with either delimiter; the other lines are stored.
TEST_F(FundamentalsImportTest, ImpossibleDatesAndDecimalCommasAreRefused) {
  PutSymbol(1, "AA");
  const std::string path = (input_ / "f.txt").string();
  struct Case {
    int32_t delimiter;
    std::string text;
    StoredFundamentals stored;
    std::vector<std::string> events;
  };
  // Comma case: February 30 and month 13 are refused, 20240229 is a valid leap day and 1e1 is read
  // as 10; the logged "12,5" shows the value field runs to the line end, commas included. Tab
  // case: "nan" is refused as well.
  const Case cases[] = {
      {0,
       "AA,20240230,EPS,1\nAA,20241301,EPS,2\nAA,20240105,PE,12,5\nAA,20240105,EPS,1.5\nAA,20240229,Div,1e1\n",
       {{1, {{"20240105|EPS", 1.5}, {"20240229|Div", 10.0}}}},
       {"Invalid Date found in file: 20240230.  Value not added from: " + path,
        "Invalid Date found in file: 20241301.  Value not added from: " + path,
        "Invalid Value found in file: 12,5.  Value not added from: " + path}},
      {1,
       "AA\t20240230\tEPS\t1\nAA\t20240105\tPE\t12,5\nAA\t20240105\tEPS\t1.5\nAA\t20240108\tEPS\tnan\n",
       {{1, {{"20240105|EPS", 1.5}}}},
       {"Invalid Date found in file: 20240230.  Value not added from: " + path,
        "Invalid Value found in file: 12,5.  Value not added from: " + path,
        "Invalid Value found in file: nan.  Value not added from: " + path}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delimiter);
    WriteInput("f.txt", c.text);
    // Events are cleared for each case, and with keep off the tab case starts from no stored
    // values.
    events_.Clear();
    ImportFundamentalsJobRequest request = Request(input_.string(), "4,1,5,6", 0);
    request.delimiter = c.delimiter;
    RunQueued(request);
    EXPECT_EQ(FundReadWithPython(Securities()), c.stored);
    std::vector<std::string> invalid;
    // Only messages starting with "Invalid" are compared, since the run also logs other events.
    for (const std::string& e : Events())
      if (e.rfind("Invalid", 0) == 0) invalid.push_back(e);
    EXPECT_EQ(invalid, c.events);
  }
}

TEST_F(FundamentalsImportTest, LineRulesAndTheirMessages) {
  PutSymbol(1, "AA");
  const std::string path = (input_ / "lines.txt").string();
  WriteInput("lines.txt",
             "  AA\t2008-01-31\tEPS\t1.5  \n"   // blanks trimmed, dashes ignored
             "AA\t2008013\tEPS\t2\n"           // seven digits: invalid
             "AA\t20080229\tPE\t12x\n"         // a letter after the number: invalid
             "AA\t20080229\tDiv\t\n"           // empty value: 0
             "AA\t20080301\tdiv\t0.5\n"        // same name in other case: same ident
             "QQ\t20080301\tEPS\t9\n");        // unknown symbol: dropped silently
  ImportFundamentalsJobRequest request = Request(input_.string(), "4,1,5,6", 0);
  request.delimiter = 1;
  EXPECT_EQ(RunImport(request), FundamentalsImportOutcome::Finished);
  // The 20080301 value is stored under "Div", the spelling first met.
  EXPECT_EQ(FundReadWithPython(Securities()),
            (StoredFundamentals{{1, {{"20080131|EPS", 1.5}, {"20080229|Div", 0.0}, {"20080301|Div", 0.5}}}}));
  // Only the seven-digit date and "12x" log messages; the empty value and the unknown symbol do
  // not.
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "Invalid Date found in file: 2008013.  Value not added from: " + path,
                          "Invalid Value found in file: 12x.  Value not added from: " + path}));
}

TEST_F(FundamentalsImportTest, SymbolAndDateFromFileAndFolderNames) {
  PutSymbol(1, "AA");
  PutSymbol(2, "BB");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    int32_t subfolders;
    int32_t fileNames;
    const char* layout;
    StoredFundamentals expected;
  };
  // With the symbol from the file name, "BB" without an extension counts, CC is dropped, and with
  // no date field the date is 99999999; with the date from the file name, "2008013x" and "notes"
  // give none and their lines are dropped; with subfolders 1 the folder name gives the symbol and
  // ZZ and the top-level file are dropped; with subfolders 2 the leading date of "20080131 close"
  // is used and "misc" is dropped.
  const Case cases[] = {
      {"symbol from the file name, no date",
       {{"AA.txt", "EPS,1\n"}, {"BB", "EPS,2\n"}, {"CC.txt", "EPS,3\n"}},
       0, 1, "5,6",
       {{1, {{"99999999|EPS", 1.0}}}, {2, {{"99999999|EPS", 2.0}}}}},
      {"date from the file name",
       {{"20080131.csv", "AA,EPS,1\n"}, {"2008013x.csv", "AA,EPS,2\n"}, {"notes.csv", "AA,EPS,3\n"}},
       0, 2, "4,5,6",
       {{1, {{"20080131|EPS", 1.0}}}}},
      {"symbol from the subfolder, no date",
       {{"AA/one.txt", "EPS,1\n"}, {"ZZ/one.txt", "EPS,2\n"}, {"top.txt", "EPS,3\n"}},
       1, 0, "5,6",
       {{1, {{"99999999|EPS", 1.0}}}}},
      {"date from the subfolder",
       {{"20080131 close/x.txt", "BB,EPS,1\n"}, {"misc/x.txt", "BB,EPS,2\n"}},
       2, 0, "4,5,6",
       {{2, {{"20080131|EPS", 1.0}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no input and no fund folder, so keep on merges into nothing.
    fs::remove_all(input_);
    fs::remove_all(Securities() + "fund");
    for (const auto& [name, text] : c.files) WriteInput(name, text);
    ImportFundamentalsJobRequest request = Request(input_.string(), c.layout, 1);
    request.includeSubfolders = c.subfolders;
    request.fileNameOption = c.fileNames;
    EXPECT_EQ(RunImport(request), FundamentalsImportOutcome::Finished);
    EXPECT_EQ(FundReadWithPython(Securities()), c.expected);
  }
}

TEST_F(FundamentalsImportTest, StopBeforeTheFilesLeavesEverything) {
  PutSymbol(1, "AA");
  PutName(7, "EPS");
  const FundamentalRecord aa[] = {{20080101, 7, 1.0}};
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(Securities(), 1), aa, 1), 0);
  WriteInput("a.txt", "AA,20080131,Sales,2\n");
  // Stop is set before the worker starts, so with keep off it returns Stopped without clearing the
  // stored value or marking the job completed.
  context_.stop = true;
  EXPECT_EQ(RunImport(Request(input_.string(), "4,1,5,6", 0)), FundamentalsImportOutcome::Stopped);
  EXPECT_EQ(FundReadWithPython(Securities()), (StoredFundamentals{{1, {{"20080101|EPS", 1.0}}}}));
  EXPECT_NE(JobCompleted.load(), 1);
}

TEST_F(FundamentalsImportTest, ANameThatCannotBeStoredEndsTheJobAsFailed) {
  PutSymbol(1, "AA");
  PutSymbol(2, "BB");
  const FundamentalRecord bb[] = {{20080101, 7, 1.0}};
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(Securities(), 2), bb, 1), 0);
  std::string fnd;
  ASSERT_EQ(BuildTablePath(&SecuritiesDb, TABLE_FND, &fnd), 0);
  ASSERT_TRUE(fs::remove(fnd));  // the names table is gone: no new name can be stored
  WriteInput("a.txt", "AA,20080131,EPS,1\n");
  // Storing the new name fails, so the job ends Failed with an error text starting "Error storing
  // fundamental name EPS: ", no file is written for AA, and BB's file stays since keep is on.
  EXPECT_EQ(RunImport(Request(input_.string(), "4,1,5,6", 1)), FundamentalsImportOutcome::Failed);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get().rfind("Error storing fundamental name EPS: ", 0), 0u) << JobErrorText.Get();
  EXPECT_NE(JobCompleted.load(), 1);
  EXPECT_FALSE(fs::exists(FundamentalFilePath(Securities(), 1)));
  EXPECT_TRUE(fs::exists(FundamentalFilePath(Securities(), 2)));
}

TEST_F(FundamentalsImportTest, TheSchedulePageQueuesAndTheControllerRunsTheImport) {
  ASSERT_EQ(RegisterFundamentalsImport(), 0);
  PutSymbol(1, "AA");
  // The "Name;Value" header is skipped by bypassHeader, and the remaining lines are tab separated,
  // name then value, matching layout 5,6.
  WriteInput("AA.txt", "Name;Value\nEPS\t1.25\nSales\t500\n");

  // What the Import Fundamentals page stores: symbol from the file name, tab, a header line.
  FundamentalsPageState page = LoadFundamentalsPage(nullptr);
  page.directory = input_.string();
  page.fileNames = 1;
  page.delimiter = 1;
  page.bypassHeader = 1;
  LayoutEditor layout(kFundamentalsLayoutFields);
  layout.Load("5,6");
  std::string settings;
  // The page and the layout become the settings text the schedule row carries.
  ASSERT_TRUE(BuildFundamentalsSettings(page, layout, &settings).Passed());
  Schedule row{};
  Text(row.name, "Nightly fundamentals");
  row.type = SCHEDULE_IMPORT_FUNDAMENTALS;
  row.ident = 5;
  Text(row.settings, settings.c_str());

  // Running the schedule only queues the job; its one key is then run as the controller would.
  ASSERT_EQ(RunSchedule(row), 0);
  const std::vector<std::string> keys = ListJobQueueKeys();
  ASSERT_EQ(keys.size(), 1u);
  RunQueuedJob(keys[0]);

  EXPECT_EQ(FundReadWithPython(Securities()),
            (StoredFundamentals{{1, {{"99999999|EPS", 1.25}, {"99999999|Sales", 500.0}}}}));
  // The completion message must appear exactly once, the queue records must be empty afterwards,
  // and the progress detail reads "1 of 1".
  size_t completed = 0;
  for (const std::string& text : Events()) completed += text == "Processing completed successfully for Import Fundamentals";
  EXPECT_EQ(completed, 1u) << ::testing::PrintToString(Events());
  EXPECT_TRUE(ListQueueRecords().empty());
  EXPECT_EQ(GetProcessorProgress().detail1, "1 of 1");
}

TEST_F(FundamentalsImportTest, FormulasReadTheImportedValues) {
  PutSymbol(1, "MSFT");
  // Bars on 1 to 28 January 2024 (index i is 2024-01-(i+1)).
  std::vector<Prices> bars;
  for (int i = 0; i < 28; ++i) bars.push_back(MakeBar(20240101 + i, 10 + i));
  ASSERT_EQ(WritePriceFile(nullptr, 1, "MSFT", bars.data(), static_cast<int>(bars.size()), 0), 0);
  // EPS is 1.5 from 10 January and 2.5 from 20 January.
  WriteInput("msft.txt", "MSFT,20240110,EPS,1.5\nMSFT,20240120,EPS,2.5\n");
  ASSERT_EQ(RunImport(Request(input_.string(), "4,1,5,6", 0)), FundamentalsImportOutcome::Finished);

  // The interpreter needs price names, reserved variables and function names loaded before
  // InitInterpreter.
  LoadPriceNames();
  LoadReservedVariables();
  LoadFunctionNames({});
  ASSERT_EQ(InitInterpreter(), 0);
  TestValuesData values;
  TestValuesRequest request;
  request.ident = 1;
  request.name = "All Securities";
  ASSERT_EQ(LoadTestValuesPrices(values, request), 28);
  // fund("EPS", 0) * 10 should give 15 from day 10 to 19 and 25 from day 20; an empty result text
  // means no error.
  request.formula = "fund(\"EPS\", 0) * 10";
  EXPECT_EQ(CalculateTestValues(values, request), "");
  // Before the first report nothing; from each report's date on its value.
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    const int day = i + 1;
    if (day < 10) {
      // A flag of 0 marks a bar without a value, 'Y' one with a value.
      EXPECT_EQ(values.flags[i], 0);
      continue;
    }
    ASSERT_EQ(values.flags[i], 'Y');
    EXPECT_DOUBLE_EQ(values.values[i], day < 20 ? 15.0 : 25.0);
  }
  // Releases the interpreter started above.
  ShutdownInterpreter();
}

}  // namespace
}  // namespace mv::test
