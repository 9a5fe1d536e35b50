// Verify Scripts over one stored setup of every kind that holds a formula, each kind with a row
// whose formula verifies and a row whose formula does not. The broken formulas are found and put
// to the String Correction dialog with the texts of their kind (a OneClick storage row is
// deleted instead), a repair is written back into the row it came from, and a good row stays as
// it was, byte for byte in the table file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/TrackedAlloc.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "prices/SectorData.h"
#include "prices/SectorDataTables.h"
#include "setups/ChartValues.h"
#include "shell/FormulaVerification.h"
#include "shell/VerifyScripts.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The records of a table file read straight from its bytes: the record count at offset 4, the
// header length at 8 and the record length at 10 of the header (little-endian).
std::vector<std::string> EveryKindRawRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fewer than 12 bytes cannot hold the count, header length and record length read below, so such
  // a file has no records.
  if (bytes.size() < 12) return {};
  // The cast through unsigned char keeps a byte of 0x80 or above from sign-extending into the high
  // bits once it is shifted and OR-ed.
  auto byteAt = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  // A 32-bit little-endian count: bytes 03 00 00 00 at offsets 4 to 7 give 3.
  const uint32_t count = byteAt(4) | byteAt(5) << 8 | byteAt(6) << 16 | byteAt(7) << 24;
  // Header and record lengths are 16-bit little-endian values, so bytes 20 01 at offsets 8 and 9
  // give a header of 288 bytes.
  const uint32_t header = byteAt(8) | byteAt(9) << 8;
  const uint32_t length = byteAt(10) | byteAt(11) << 8;
  std::vector<std::string> records;
  // Stops at the declared count or at the first record that would run past the end of the file.
  // With header 32, length 100 and 250 bytes, record 0 ends at 132 and record 1 at 232, but record
  // 2 would end at 332, so only two records are returned.
  for (uint32_t i = 0; i < count && header + (i + 1) * length <= bytes.size(); ++i) {
    // Each record is copied whole, flag byte included, so a deleted record is still returned and
    // the tests can see its first byte.
    records.push_back(bytes.substr(header + i * length, length));
  }
  return records;
}

// A nonzero result from BuildTablePath is recorded as a test failure, but the path, possibly
// empty, is still returned to the caller.
std::string EveryKindTablePath(TableHandle& db, TableType type) {
  std::string path;
  EXPECT_EQ(BuildTablePath(&db, type, &path), 0);
  return path;
}

// Answers each String Correction with the repair kept for its formula, through the dialog's own
// OK check, or with Ignore. A sector or symbol question is not expected here.
class EveryKindAnswerer : public CorrectionAnswerer {
 public:
  // Keyed by the broken text exactly as the request carries it, without any marker. Every asked
  // case's broken text is distinct, so each question finds only its own repair.
  std::map<std::string, std::string> repairs;  // broken text -> repair
  // When set, every string question is answered Ignore and the repair map is not consulted.
  bool ignore = false;
  // Every string request is copied here before it is answered, so Ignore and failed lookups are
  // counted too.
  std::vector<StringCorrectionRequest> asked;

  // The fixture's sector and symbol both exist in the securities database, so any sector or symbol
  // question fails the test and is cancelled.
  int SectorCorrection(CorrectionRequest& request) override {
    ADD_FAILURE() << "sector question for " << request.oldName;
    return IDCANCEL;
  }
  int SymbolCorrection(CorrectionRequest& request) override {
    ADD_FAILURE() << "symbol question for " << request.oldName;
    return IDCANCEL;
  }
  // The request is recorded first; the tests count questions per formula from this list.
  int StringCorrection(StringCorrectionRequest& request) override {
    asked.push_back(request);
    if (ignore) return kStringCorrectionIgnore;
    const auto it = repairs.find(request.formula);
    if (it == repairs.end()) {
      ADD_FAILURE() << "no repair for " << request.formula;
      return IDCANCEL;
    }
    // The repair goes through the dialog's own OK check rather than being written directly. A
    // repair the check rejects is answered with Cancel, and the failure text is reported with the
    // type text.
    const DialogCheck check = AcceptStringCorrection(request, it->second);
    EXPECT_TRUE(check.Passed()) << request.typeText << ": " << check.text;
    return check.Passed() ? IDOK : IDCANCEL;
  }
};

// One kind of setup: where its rows live, how a row holding a formula is stored and read back,
// the string kind its formula is checked as and the texts the String Correction dialog shows.
struct EveryKindCase {
  // Passed to SCOPED_TRACE so a failure names the case.
  const char* label;
  // Index into counts.rows, except for kVerifyResults, whose rows are counted in
  // counts.currentResults instead.
  int step;
  int32_t kind;  // 0: not asked (a failing OneClick storage row is deleted)
  // Only the dynamic strategy rank case sets one (">"). The stored and read-back texts include it,
  // while the dialog's formula and the repair map key do not.
  std::string marker;  // stored before each formula: a rank text's direction character
  // `good` must verify as stored, `broken` must fail, and `repair` must pass the dialog check and
  // then appear in the broken row's place.
  std::string good, broken, repair;
  // Expected in the request's typeText and names[0]; both are empty for the case that is never
  // asked.
  std::string typeText, firstName;
  // Points at a global database or at the fixture's storage_ handle, so cases_ must not outlive
  // the fixture.
  TableHandle* db;
  TableType type;
  // Stores a row holding `formula`; `n` is 0 for the good row, 1 for the broken one.
  std::function<void(TableHandle& db, const std::string& formula, int n)> store;
  // The checked field of every live row.
  std::function<std::vector<std::string>(TableHandle& db)> read;
};

// Collects one text per row that ForEachStoredRow visits, in the order it visits them; Live sorts
// afterwards, so that order does not matter to the comparisons.
template <class Record, class Field>
std::vector<std::string> EveryKindRead(TableHandle& db, TableType type, Field field) {
  std::vector<std::string> texts;
  ForEachStoredRow<Record>(&db, type, [&](const Record& r) { texts.push_back(field(r)); });
  return texts;
}

// The entry kind is 1 and the exit kind is 2. The readers check these kinds, so a rewrite that
// keeps the formula but loses its kind still fails.
std::string EveryKindOrderTypes(const std::string& entryPrice, const std::string& exitPrice) {
  std::string text;
  FormatOrderTypes(text, entryPrice, exitPrice, 1, 2);
  return text;
}

// The ten header fields parse to items 0 to 9, which puts the formatted value at item 10, where
// the chart reader looks.
std::string EveryKindChartText(const std::string& formula) {
  ChartValue calc;
  calc.kind = 2;
  calc.formula = formula;
  return "0|100.000000|5|Tech Leaders|AAPL|0|0|0|0|0|" + FormatChartValue(calc) + ";";
}

class VerifyEveryKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Detaches the current sector data source and keeps it for TearDown, then installs one that
    // reads the fixture's tables.
    previousSource_ = SetSectorDataSource(nullptr);
    InstallTableSectorDataSource();
    // ResultsPath is global and is restored in TearDown, so a test that sets it does not leak the
    // scoped folder into others.
    savedResultsPath_ = ResultsPath;
    ResultsPath = databases_.str();
    for (TableType type : {TABLE_PGP, TABLE_SYM, TABLE_EXC}) test::Create(SecuritiesDb, type);
    // Includes ocf and vw2, which the evaluation field and custom column cases write to.
    for (TableType type : {TABLE_CFG, TABLE_PGP, TABLE_USR, TABLE_SGS, TABLE_SIG, TABLE_STR, TABLE_DYN, TABLE_MUL,
                           TABLE_MU2, TABLE_CHT, TABLE_GRP, TABLE_COM, TABLE_OCS, TABLE_OCP, TABLE_SCR, TABLE_OCF,
                           TABLE_VW2}) {
      test::Create(SystemDb, type);
    }
    test::Create(ResultsDb, TABLE_ITR);
    // Sector 11 goes into both databases, so no sector has been renamed and no sector question
    // arises.
    SectorRecord sector{};
    sector.grp_ident = 11;
    test::Text(sector.grp_name, "Tech Leaders");
    test::Put(SecuritiesDb, sector);
    test::Put(SystemDb, sector);
    // AAPL exists, so the chart header's symbol needs no symbol question.
    SecurityRecord apple{};
    apple.ident = 1;
    test::Text(apple.symbol, "AAPL");
    apple.exchange = -1;
    test::Put(SecuritiesDb, apple);
    // Signal setup 4 is the parent of the signal system rows through sig_ident 4; its name is the
    // dialog's expected first name.
    auto signal = std::make_unique<SignalSetup>();
    signal->ident = 4;
    test::Text(signal->name, "Morning List");
    test::Put(SystemDb, *signal);
    // OneClick setup 5 is the parent named by the dynamic strategy rows (ocs_ident 5) and the
    // evaluation field rows (ident 5).
    auto oneClick = std::make_unique<OneClickSetup>();
    oneClick->ident = 5;
    test::Text(oneClick->name, "Weekly");
    test::Put(SystemDb, *oneClick);
    // Storage rows for setup 5 are kept under the data folder's oneclick/5/ directory, and
    // storage_ is the handle the OneClick storage case writes through.
    storage_.folder = data_.Path() + "oneclick/5/";
    fs::create_directories(storage_.folder);
    test::Create(storage_, TABLE_OCR);
    BuildCases();
    // Each case stores its good row first and then its broken one, case after case. GoodRecord
    // relies on exactly this order to find a good row's physical record.
    for (const EveryKindCase& c : cases_) {
      c.store(*c.db, c.marker + c.good, 0);
      c.store(*c.db, c.marker + c.broken, 1);
    }
  }
  // Restores in the reverse order of SetUp.
  void TearDown() override {
    ResultsPath = savedResultsPath_;
    SetSectorDataSource(previousSource_);
  }

  void BuildCases() {
    // The unknown function name makes this entry fail verification.
    const std::string brokenEntry = "nosuchthing(close) > 1";
    cases_ = {
        {"custom formula script", kVerifyCustomFormulas, kCustomFormulaScript, "", "x = close * 2; Doubled = x;",
         "x 1; Broken = x;", "Broken = close;", "Custom Formula Script", "Broken", &SystemDb, TABLE_USR,
         [](TableHandle& db, const std::string& f, int n) {
           CustomFormulaRecord r{};
           // The broken row's name is the one the dialog is expected to show first.
           test::Text(r.name, n == 0 ? "Doubled" : "Broken");
           r.type = 1;
           test::Text(r.script, f.c_str());
           test::Put(db, r);
         },
         [](TableHandle& db) {
           return EveryKindRead<CustomFormulaRecord>(db, TABLE_USR, [](const auto& r) { return std::string(r.script); });
         }},
        {"signal system exit order price", kVerifySignalSystems, kExitOrderPrice, "", "close * 0.99", "close * nosuch",
         "close * 0.98", "Signal System", "Morning List", &SystemDb, TABLE_SGS,
         [](TableHandle& db, const std::string& f, int n) {
           // The record is heap-allocated and filled field by field, like the other large records
           // below.
           auto r = std::make_unique<SignalSystem>();
           r->sig_ident = 4;
           test::Text(r->name, n == 0 ? "Good" : "Bad");
           test::Text(r->entry_str, "close > open");
           // Only the exit price carries the case's formula; the entry price and entry string are
           // fixed texts that verify.
           test::Text(r->cond, EveryKindOrderTypes("open * 1.01", f).c_str());
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           return EveryKindRead<SignalSystem>(db, TABLE_SGS, [](const auto& r) {
             std::string entry, exit;
             int32_t entryKind = 0, exitKind = 0;
             ParseOrderTypes(r.cond, entry, exit, entryKind, exitKind);
             // A row whose exit kind is no longer 2 reads as "order kind lost", which fails the
             // comparison.
             return exitKind == 2 ? exit : "order kind lost";
           });
         }},
        {"strategy entry", kVerifyStrategies, kEntryString, "", "close > open", brokenEntry, "close > ref(close, 1)",
         "Strategy", "Bad", &SystemDb, TABLE_STR,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<StrategySetup>();
           // Idents 10 and 11, so the two rows are separate strategies.
           r->ident = 10 + n;
           test::Text(r->name, n == 0 ? "Good" : "Bad");
           test::Text(r->entry_str, f.c_str());
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           return EveryKindRead<StrategySetup>(db, TABLE_STR, [](const auto& r) { return std::string(r.entry_str); });
         }},
        {"dynamic strategy rank", kVerifyDynamicStrategies, kRankString, ">", "close / open", "close / nosuch",
         "close / low", "Dynamic Trading Strategy", "Weekly", &SystemDb, TABLE_DYN,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<DynamicStrategy>();
           // The link to OneClick setup 5 is why the dialog's first name is expected to be
           // "Weekly".
           r->ocs_ident = 5;
           r->ident = n + 1;
           test::Text(r->entry_str, "close > open");
           test::Text(r->rank, f.c_str());
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           return EveryKindRead<DynamicStrategy>(db, TABLE_DYN, [](const auto& r) { return std::string(r.rank); });
         }},
        {"chart calculation", kVerifyCharts, kChartCalculation, "", "mov(close, 30, simple)", "mov(close, 30, nosuch)",
         "mov(close, 20, simple)", "Chart", "Bad", &SystemDb, TABLE_CHT,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<ChartRecord>();
           test::Text(r->name, n == 0 ? "Good" : "Bad");
           // The formula is stored inside the chart's packed data text, not in a column of its
           // own.
           test::Text(r->data, EveryKindChartText(f).c_str());
           test::Text(r->desc, "notes");
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           return EveryKindRead<ChartRecord>(db, TABLE_CHT, [](const auto& r) {
             const std::vector<ChartItem> items = ParseChartValues(r.data);
             // If item 10 is missing or no longer holds a value, the text "value lost" is returned
             // so the comparison fails.
             return items.size() > 10 && items[10].value ? items[10].value->formula : std::string("value lost");
           });
         }},
        {"AutoSearch entry order price", kVerifyAutoSearch, kEntryOrderPrice, "", "open * 1.01", "open * nosuch",
         "open * 1.02", "AutoSearch", "Bad", &SystemDb, TABLE_GRP,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<AutoSearchSetup>();
           r->grp_ident = n + 1;
           test::Text(r->grp_name, n == 0 ? "Good" : "Bad");
           // Here the case's formula is the entry price, with kind 1, and the exit price is a
           // fixed text.
           test::Text(r->conditions, EveryKindOrderTypes(f, "close * 0.99").c_str());
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           return EveryKindRead<AutoSearchSetup>(db, TABLE_GRP, [](const auto& r) {
             std::string entry, exit;
             int32_t entryKind = 0, exitKind = 0;
             ParseOrderTypes(r.conditions, entry, exit, entryKind, exitKind);
             // Same guard as the signal system reader, on the entry side.
             return entryKind == 1 ? entry : "order kind lost";
           });
         }},
        {"trading rule exit", kVerifyTradingRules, kExitString, "", "close < open", "close < nosuchthing(open)",
         "close < low", "Trading Rules", "Bad", &SystemDb, TABLE_COM,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<TradingRule>();
           r->ident = n + 1;
           test::Text(r->name, n == 0 ? "Good" : "Bad");
           test::Text(r->exit_str, f.c_str());
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           return EveryKindRead<TradingRule>(db, TABLE_COM, [](const auto& r) { return std::string(r.exit_str); });
         }},
        {"OneClick storage entry", kVerifyOneClickStorage, 0, "", "close > open", "nosuchthing(open) > 2", "", "", "", &storage_,
         TABLE_OCR,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<OneClickResult>();
           r->ident = n + 1;
           test::Text(r->sect_name, "All Securities");
           test::Text(r->entry_str, f.c_str());
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           // After a deletion, the test expects only the good row to be visited.
           return EveryKindRead<OneClickResult>(db, TABLE_OCR, [](const auto& r) { return std::string(r.entry_str); });
         }},
        {"Screener rank column", kVerifyScreenerSetups, kRankString, "", "close / ref(close, 10)", "close / ref(close, nosuch)",
         "close / ref(close, 5)", "Screener Setup", "Bad", &SystemDb, TABLE_SCR,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<ScreenerSetup>();
           test::Text(r->name, n == 0 ? "Good" : "Bad");
           test::Text(r->selection, "close > 1");
           // Rank column 0 is a plain formula, while column 5 holds the case's formula and carries
           // a label.
           test::Text(r->rank[0], "close");
           test::Text(r->rank[5], f.c_str());
           test::Text(r->ranktext[5], "Momentum");
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           return EveryKindRead<ScreenerSetup>(db, TABLE_SCR, [](const auto& r) { return std::string(r.rank[5]); });
         }},
        // The same text is good as a Strategy Performance field and broken as a Multi-System
        // Performance field, which has no parameter-shift variables.
        {"OneClick strategy performance field", kVerifyOneClickFields, kEvalFieldDefinition, "",
         "$F_1SSharpeRatio * 2", "$F_NoSuchValue / 2", "$F_AvgAnnReturn / 2", "OneClick Evaluation Field",
         "Weekly", &SystemDb, TABLE_OCF,
         [](TableHandle& db, const std::string& f, int n) {
           OneClickField r{};
           // Ident 5 ties the field to OneClick setup 5; type 0 and type 1 separate the two field
           // cases that share table ocf.
           r.ident = 5;
           r.type = 0;
           test::Text(r.name, n == 0 ? "Shifted" : "Unknown");
           test::Text(r.def, f.c_str());
           r.importance = 7;
           test::Put(db, r);
         },
         [](TableHandle& db) {
           return EveryKindRead<OneClickField>(db, TABLE_OCF, [](const auto& r) {
             // Rows of the other type read as "-", which Live drops, so each case sees only its
             // own two rows.
             return r.type == 0 ? std::string(r.def) : std::string("-");
           });
         }},
        {"OneClick Multi-System performance field", kVerifyOneClickFields, kMultiSystemFieldDefinition, "",
         "($F_NetProfit / $F_MaxDrawD)", "$F_1SSharpeRatio * 2", "$F_AvgAnnReturn * 2", "OneClick Evaluation Field",
         "Weekly", &SystemDb, TABLE_OCF,
         [](TableHandle& db, const std::string& f, int n) {
           OneClickField r{};
           r.ident = 5;
           r.type = 1;
           test::Text(r.name, n == 0 ? "Recovery" : "Shifted");
           test::Text(r.def, f.c_str());
           test::Put(db, r);
         },
         [](TableHandle& db) {
           return EveryKindRead<OneClickField>(db, TABLE_OCF, [](const auto& r) {
             // The mirror of the type 0 reader.
             return r.type == 1 ? std::string(r.def) : std::string("-");
           });
         }},
        {"custom column", kVerifyCustomColumns, kCustomColumnDefinition, "", "$NetProfit / $T_NumTrades",
         "($F_NetProfit / $F_MaxDrawD", "$F_NetProfit / $F_MaxDrawD", "Custom Column", "Ratio", &SystemDb,
         TABLE_VW2,
         [](TableHandle& db, const std::string& f, int n) {
           CustomColumn r{};
           r.ident = n + 1;
           test::Text(r.name, n == 0 ? "Per Trade" : "Ratio");
           test::Text(r.def, f.c_str());
           test::Text(r.desc, "a column");
           r.decimals = 2;
           test::Put(db, r);
         },
         [](TableHandle& db) {
           return EveryKindRead<CustomColumn>(db, TABLE_VW2, [](const auto& r) { return std::string(r.def); });
         }},
        {"result exit", kVerifyResults, kExitString, "", "close < open", "close < nosuch", "close < high",
         "Combination Result", "2", &ResultsDb, TABLE_ITR,
         [](TableHandle& db, const std::string& f, int n) {
           auto r = std::make_unique<CombinationResult>();
           // The broken row has ident 2 and str_ident 11.
           r->ident = n + 1;
           r->str_ident = 10 + n;
           test::Text(r->entry_string, "close > open");
           test::Text(r->exit_string, f.c_str());
           test::Put(db, *r);
         },
         [](TableHandle& db) {
           std::vector<std::string> texts;
           ForEachStoredRow<CombinationResult>(&db, TABLE_ITR, [&](const CombinationResult& stored) {
             // Works on a heap copy and clears the four memo pointers, so ReadResultMemos fills
             // them from the table rather than starting from values copied out of the stored
             // image.
             auto r = std::make_unique<CombinationResult>(stored);
             r->entryText = r->exitText = r->rankText = r->conditionsText = nullptr;
             EXPECT_EQ(ReadResultMemos(&db, r.get(), 0), 0);
             // Uses the exit memo when one was read, and the fixed exit_string field otherwise.
             texts.emplace_back(r->exitText ? r->exitText : r->exit_string);
             // Each memo is released with FreeTracked, the same release used for result memos in
             // the other tests.
             for (char* heap : {r->entryText, r->exitText, r->rankText, r->conditionsText}) FreeTracked(heap);
           });
           return texts;
         }},
    };
  }

  // The field texts of a case's rows, without the rows of the other case of the same table.
  static std::vector<std::string> Live(const EveryKindCase& c) {
    // Drops the other field type's "-" entries and sorts, so the comparison ignores row order.
    std::vector<std::string> texts = c.read(*c.db);
    texts.erase(std::remove(texts.begin(), texts.end(), "-"), texts.end());
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // The record bytes of every table of the cases.
  std::map<std::string, std::vector<std::string>> RawTables() {
    // The two ocf cases share a path, so that map entry is filled twice from the same file.
    std::map<std::string, std::vector<std::string>> tables;
    for (const EveryKindCase& c : cases_) {
      const std::string path = EveryKindTablePath(*c.db, c.type);
      tables[path] = EveryKindRawRecords(path);
    }
    return tables;
  }
  // The physical record of a case's good row: the rows were stored case after case, good first.
  size_t GoodRecord(const EveryKindCase& c) const {
    size_t before = 0;
    for (const EveryKindCase& other : cases_) {
      if (&other == &c) break;
      if (other.db == c.db && other.type == c.type) before += 2;
    }
    return before;
  }

  // Fields are destroyed in reverse order, so cases_ goes first and storage_ and databases_ are
  // still alive while it is torn down.
  test::TestDataFolder data_;
  test::ScopedDatabases databases_;
  TableHandle storage_;
  std::shared_ptr<SectorDataSource> previousSource_;
  std::string savedResultsPath_;
  std::vector<EveryKindCase> cases_;
};

TEST_F(VerifyEveryKindTest, EveryBrokenFormulaIsRepairedInItsRowAndEveryGoodRowStaysAsItWas) {
  // Records message boxes instead of showing them.
  test::RecordingMessageBox boxes;
  // Snapshot of every case table's raw records, taken before the run.
  const auto before = RawTables();
  EveryKindAnswerer answerer;
  for (const EveryKindCase& c : cases_) {
    // Only asked kinds get a repair; an unexpected question finds no entry and fails.
    if (c.kind != 0) answerer.repairs[c.broken] = c.repair;
  }
  // Counted before the run, so they describe the two rows stored per case.
  const VerifyScriptsCounts counts = CountVerifyScriptsItems();
  VerifyScriptsOutcome outcome;
  // The first option flag includes current results, which is what puts the results case in the
  // run.
  ASSERT_EQ(RunVerifyScripts(&answerer, nullptr, counts, {true, false}, outcome), 0);
  EXPECT_EQ(outcome.status, "Complete.");
  const auto after = RawTables();

  for (const EveryKindCase& c : cases_) {
    SCOPED_TRACE(c.label);
    // Both field kinds count under the same step, so that step has four rows.
    const int pairs = c.type == TABLE_OCF ? 2 : 1;  // both field kinds share table ocf
    EXPECT_EQ(c.step == kVerifyResults ? counts.currentResults : counts.rows[static_cast<size_t>(c.step)], 2 * pairs);
    // Each broken text is unique, so this counts the questions about one case's broken formula.
    const auto asked = std::count_if(answerer.asked.begin(), answerer.asked.end(),
                                     [&](const StringCorrectionRequest& r) { return r.formula == c.broken; });
    if (c.kind == 0) {
      // The storage row was deleted without a question, leaving only the good row.
      EXPECT_EQ(asked, 0);
      EXPECT_EQ(Live(c), std::vector<std::string>{c.marker + c.good});
    } else {
      ASSERT_EQ(asked, 1);
      const StringCorrectionRequest& r = *std::find_if(answerer.asked.begin(), answerer.asked.end(),
                                                       [&](const StringCorrectionRequest& q) { return q.formula == c.broken; });
      // The request must carry the kind the formula was checked as, and that kind's label.
      EXPECT_EQ(r.stringKind, c.kind);
      EXPECT_EQ(r.kindLabel, StringKindLabel(c.kind));
      EXPECT_EQ(r.typeText, c.typeText);
      EXPECT_EQ(r.names[0], c.firstName);
      // The dialog is shown with the first verification error.
      EXPECT_FALSE(r.originalError.empty());
      // Sorted because Live returns sorted texts.
      std::vector<std::string> expected = {c.marker + c.good, c.marker + c.repair};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Live(c), expected);
    }
    const std::string path = EveryKindTablePath(*c.db, c.type);
    const size_t good = GoodRecord(c);
    ASSERT_LT(good, after.at(path).size());
    // Compares physical records from the two snapshots. The good row keeps its index, and its
    // bytes must not change even though a neighbouring row in its table was rewritten.
    EXPECT_EQ(after.at(path)[good], before.at(path)[good]) << "the good row was rewritten";
  }
  // Nothing else was asked.
  EXPECT_EQ(answerer.asked.size(), static_cast<size_t>(std::count_if(
                                       cases_.begin(), cases_.end(), [](const EveryKindCase& c) { return c.kind != 0; })));

  // A second run finds every formula sound and writes nothing.
  EveryKindAnswerer second;
  VerifyScriptsOutcome again;
  // Snapshot taken after the first run; the second run must leave these bytes as they are.
  const auto settled = RawTables();
  EXPECT_EQ(RunVerifyScripts(&second, nullptr, CountVerifyScriptsItems(), {true, false}, again), 0);
  EXPECT_TRUE(second.asked.empty());
  EXPECT_EQ(again.rowsWritten, 0);
  EXPECT_EQ(RawTables(), settled);
}

TEST_F(VerifyEveryKindTest, IgnoredFormulasAreReportedAndTheirRowsStayAsTheyWere) {
  test::RecordingMessageBox boxes;
  const auto before = RawTables();
  EveryKindAnswerer answerer;
  // Every broken formula is answered Ignore.
  answerer.ignore = true;
  VerifyScriptsOutcome outcome;
  ASSERT_EQ(RunVerifyScripts(&answerer, nullptr, CountVerifyScriptsItems(), {true, false}, outcome), 0);
  EXPECT_EQ(outcome.rowsWritten, 0);
  // Ignore writes nothing, but the failing storage row is deleted anyway, since storage rows are
  // never asked about.
  EXPECT_EQ(outcome.rowsDeleted, 1);  // the OneClick storage row
  std::vector<std::string> reported, expected;
  for (const StringCorrectionRequest& r : answerer.asked) reported.push_back(r.typeText + ": " + r.formula);
  for (const EveryKindCase& c : cases_) {
    // The expected order is the order of cases_, so cases_ must follow the order of the run's
    // steps, and within ocf the order in which the rows were stored.
    if (c.kind != 0) expected.push_back(c.typeText + ": " + c.broken);
  }
  EXPECT_EQ(reported, expected);  // in the order of the steps
  const auto after = RawTables();
  for (const auto& [path, records] : before) {
    // Every other table, with its ignored rows, must be byte-identical.
    if (path == EveryKindTablePath(storage_, TABLE_OCR)) continue;
    EXPECT_EQ(after.at(path), records) << path;
  }
  // The storage row that failed is deleted in place; its neighbour is untouched.
  const auto& storage = after.at(EveryKindTablePath(storage_, TABLE_OCR));
  // The deleted row still holds its record, so the file keeps two records.
  ASSERT_EQ(storage.size(), 2u);
  EXPECT_EQ(storage[0], before.at(EveryKindTablePath(storage_, TABLE_OCR))[0]);
  // The deleted record is marked by an asterisk in its first byte.
  EXPECT_EQ(storage[1][0], '*');
}

// The check of each definition kind, and what the String Correction dialog's OK makes of it.
TEST(VerifyDefinitionKindsTest, EachKindChecksItsOwnVariables) {
  struct Case {
    int32_t kind;
    const char* text;
    bool passes;
  };
  // The same text can pass as one kind and fail as another, depending on the variables that kind
  // allows.
  const Case cases[] = {
      {kEvalFieldDefinition, "$F_1SSharpeRatio * 2", true},
      {kMultiSystemFieldDefinition, "$F_1SSharpeRatio * 2", false},
      {kEvalFieldDefinition, "$C_NumTrades + $T_NetProfit", true},
      {kCustomColumnDefinition, "$C_NumTrades + 1", false},
      {kCustomColumnDefinition, "$NetProfit / $V_NetProfit", true},
      {kEvalFieldDefinition, "$NetProfit / 2", false},
      {kCustomColumnDefinition, "($F_NetProfit", false},
      {kCustomColumnDefinition, "$F_NetProfit / $F_MaxDrawD", true},  // a division by zero is expected
      {kEvalFieldDefinition, "close > 1", false},
  };
  // verifyMode is set before any check, as in every other verification in these tests.
  EvalContext* context = CreateEvalContext();
  context->verifyMode = 1;
  for (const Case& c : cases) {
    std::string error;
    // The check returns 1 when the text passes and 0 when it fails, with an error text only on
    // failure.
    EXPECT_EQ(CheckFormulaOfKind(context, c.text, "", c.kind, "", error), c.passes ? 1 : 0) << c.kind << " " << c.text;
    EXPECT_EQ(error.empty(), c.passes) << c.text;
    StringCorrectionRequest request;
    request.stringKind = c.kind;
    request.kindLabel = StringKindLabel(c.kind);
    // The dialog's OK check must agree with the plain check for every kind.
    const DialogCheck check = AcceptStringCorrection(request, c.text);
    EXPECT_EQ(check.Passed(), c.passes) << c.text;
    if (!c.passes) {
      // Every failing definition uses the same dialog title.
      EXPECT_EQ(check.title, "Error in Definition") << c.text;
    }
  }
  // Freed before the blank-text check, which needs no context.
  FreeEvalContext(context);
  StringCorrectionRequest empty;
  empty.stringKind = kCustomColumnDefinition;
  empty.kindLabel = StringKindLabel(kCustomColumnDefinition);
  // A blank definition is refused with the kind label in the message.
  EXPECT_EQ(AcceptStringCorrection(empty, "  ").text, "Definition is a required entry.");

  // A text verified as an entry formula is still checked as a definition in the same run.
  VerifiedFormulaCache cache;
  CorrectionList corrections;
  // One cache and one correction list serve both calls, as in a single run.
  EvalContext* run = CreateEvalContext();
  run->verifyMode = 1;
  // Separate copies, because VerifyFormula takes the text by reference and may rewrite it.
  std::string entry = "close > 1", definition = "close > 1";
  int changed = 0;
  EXPECT_EQ(VerifyFormula(nullptr, cache, corrections, run, entry, "", kEntryString, changed, kSourceStrategy, 0, "", 1), 0);
  // The same text returns 1 as a custom column definition after returning 0 as an entry, so a
  // cached pass for one kind does not carry over to another.
  EXPECT_EQ(VerifyFormula(nullptr, cache, corrections, run, definition, "", kCustomColumnDefinition, changed,
                          kSourceCustomColumn, 0, "", 1),
            1);
  FreeEvalContext(run);
}

}  // namespace
}  // namespace mv
