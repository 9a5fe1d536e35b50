// Tables on disk through the engine: every table of the catalogue created, one record with
// every field at a distinct value (memos at their longest) stored and read back, and the files
// listed by an independent reader (Perl XBase); opening, cloning and closing on handles; the
// repair of a data file whose index file is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Upper-cases byte by byte through unsigned char, so bytes above 127 never reach std::toupper as
// negative values; it matches the upper-case field and tag names the other reader prints.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each test starts the engine and points the fixture's handle at a fresh temporary folder, so
// every path from PathOf lands there; TearDown closes the handle whether or not a test left it
// open.
class TableEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&handle, dir.str()), 0);
  }
  void TearDown() override { CloseTable(&handle); }

  // Builds the path through the engine rather than by hand, so the tests use the same names the
  // engine opens; a failure is only recorded with EXPECT, and the test goes on with whatever path
  // came back.
  std::string PathOf(TableType type) {
    std::string path;
    EXPECT_EQ(BuildTablePath(&handle, type, &path), 0);
    return path;
  }

  // dir.str() ends with a separator, which the plain concatenations such as "stray.dbf" and
  // "sym_index_rebuild" rely on.
  test::TempDir dir;
  TableHandle handle;
};

// A value for every member that differs from field to field and fills the field: texts as wide
// as the field (memos as long as the member holds), numbers with every decimal used.
void FillRecord(const TableDefinition& def, std::vector<char>& record) {
  // Field f and member f describe the same column, so the definition must list fields and members
  // in the same order and with the same count.
  for (int f = 0; f < def.fieldCount; ++f) {
    const FieldDef& fd = def.fields[f];
    const MemberDesc& m = def.members[f];
    char* member = record.data() + m.offset;
    switch (m.kind) {
      case MemberKind::Int32: {
        // Integer digits are the width less the decimals and their point, capped at 9 so the power
        // of ten fits in int32_t; width 9 with no decimals gives limit 1000000000, and field 1
        // stores (7919 + 13) % limit = 7932.
        const int digits = std::min(fd.width - (fd.decimals ? fd.decimals + 1 : 0), 9);
        int32_t limit = 1;
        for (int i = 0; i < digits; ++i) limit *= 10;
        int32_t v = (f * 7919 + 13) % limit;
        // Every third field is made negative with one digit fewer, leaving room for the minus
        // sign: field 0 with width 9 stores -(13 % 100000000) = -13.
        if (f % 3 == 0 && digits > 1) v = -(v % (limit / 10));  // some negatives
        std::memcpy(member, &v, sizeof v);
        break;
      }
      case MemberKind::Double: {
        // Field 1 with two decimals gives 1 + 1 + 0.5 = 2.5, stored as -2.5 because 1 % 4 == 1;
        // field 0 with four or more decimals gives 1 + 0.0625 + 0.0001 = 1.0626.
        const double v = (f % 50) + 1 + (fd.decimals >= 4 ? 0.0625 : 0.5) + (f % 2 ? 0.0 : 0.0001);
        const double signedV = f % 4 == 1 ? -v : v;
        std::memcpy(member, &signedV, sizeof signedV);
        break;
      }
      case MemberKind::Text: {
        // Memos fill the whole member less one byte for the terminator written below, other texts
        // exactly the field width, so a text member must hold at least width + 1 bytes.
        const size_t length = fd.type == 'M' ? m.size - 1 : static_cast<size_t>(fd.width);
        for (size_t i = 0; i < length; ++i) {
          // Stepping 7 through the 52 letters, offset by the field index, makes neighbouring
          // fields differ: field 0 begins "aho", field 1 begins "bip".
          member[i] = static_cast<char>("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[(i * 7 + static_cast<size_t>(f)) % 52]);
        }
        member[length] = '\0';
        break;
      }
    }
  }
}

// Turns one member into comparable text: integers in decimal, doubles in fixed notation rounded to
// the field's decimals, texts up to the first NUL but never past the member size; written and read
// records then compare equal when they agree at the precision the table keeps.
std::string MemberValue(const TableDefinition& def, const std::vector<char>& record, int f) {
  const MemberDesc& m = def.members[f];
  const char* member = record.data() + m.offset;
  if (m.kind == MemberKind::Int32) {
    int32_t v;
    std::memcpy(&v, member, sizeof v);
    return std::to_string(v);
  }
  if (m.kind == MemberKind::Double) {
    double v;
    std::memcpy(&v, member, sizeof v);
    char text[64];
    // With two decimals -2.5 becomes "-2.50"; with zero decimals no point is written, matching a
    // field without decimals.
    auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, def.fields[f].decimals);
    return std::string(text, r.ptr);
  }
  return std::string(member, strnlen(member, m.size));
}

TEST_F(TableEngineTest, EveryTableStoresAFullRecordThatOthersReadAlike) {
  // Every catalogue table goes through the same cycle on one handle: create, open, append one full
  // record, close, reopen, read back, then list the files with the external reader.
  for (TableType type = 0; type < TABLE_TYPE_COUNT; ++type) {
    const TableDefinition& def = *FindTableDefinition(type);
    SCOPED_TRACE(def.name);
    const std::string path = PathOf(type);
    ASSERT_EQ(CreateCatalogueTable(path, type), 0);
    // Opening must add exactly one to the engine's count of open tables and closing must take it
    // away again, so the count is taken before each open.
    const int32_t openBefore = OpenTableCount();
    ASSERT_EQ(OpenTableOnce(&handle, type), 0) << handle.errorText;
    EXPECT_EQ(OpenTableCount(), openBefore + 1);
    ASSERT_EQ(handle.fieldCount, def.fieldCount);

    std::vector<char> written(def.recordSize, 0);
    FillRecord(def, written);
    RecordBinder binder = GetTableBinder(type);
    // An append is three steps: appendStart prepares a blank record, the binder copies the members
    // into the fields, and append writes it; the binder's return is checked so a value that does
    // not fit stops this table.
    ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
    ASSERT_EQ(binder(&handle, BINDER_WRITE, written.data(), nullptr, nullptr), 0);
    ASSERT_EQ(xbase::d4append(handle.table), 0);
    CloseTable(&handle);
    EXPECT_EQ(OpenTableCount(), openBefore);

    ASSERT_EQ(OpenTableOnce(&handle, type), 0) << handle.errorText;
    // The table holds one record, so top is the one just written.
    ASSERT_EQ(xbase::d4top(handle.table), 0);
    std::vector<char> read(def.recordSize, 0);
    binder(&handle, BINDER_READ, read.data(), nullptr, nullptr);
    for (int f = 0; f < def.fieldCount; ++f) {
      EXPECT_EQ(MemberValue(def, read, f), MemberValue(def, written, f)) << def.fields[f].name;
    }
    CloseTable(&handle);

    // The independent reader sees the same fields, tags and values.
    const auto perl = xbase::test::RunTool({"perl", std::string(MV_SOURCE_DIR) + "/tests/db/list_table.pl", path});
    ASSERT_EQ(perl.status, 0) << perl.output;
    std::vector<std::string> fields, tags;
    std::map<std::string, std::string> values;
    std::istringstream lines(perl.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("F ", 0) == 0) fields.push_back(line.substr(2));
      else if (line.rfind("T ", 0) == 0) tags.push_back(line.substr(2));
      else if (line.rfind("V ", 0) == 0) {
        // The value starts after the first '=', so a value may itself contain '=' but a name may
        // not.
        const size_t eq = line.find('=');
        values[line.substr(2, eq - 2)] = line.substr(eq + 1);
      }
    }
    ASSERT_EQ(fields.size(), static_cast<size_t>(def.fieldCount)) << perl.output.substr(0, 2000);
    for (int f = 0; f < def.fieldCount; ++f) {
      const FieldDef& fd = def.fields[f];
      // Field names are compared upper-case and cut to 10 characters, the form the data file
      // stores.
      const std::string stored = Upper(std::string(fd.name).substr(0, 10));
      EXPECT_EQ(fields[static_cast<size_t>(f)], stored + " " + fd.type + " " + std::to_string(fd.width) + " " +
                                                   std::to_string(fd.decimals));
      // operator[] yields an empty string for a field the script did not print, so a missing value
      // fails the comparison instead of throwing.
      const std::string theirs = values[stored];
      const std::string ours = MemberValue(def, written, f);
      // Numeric fields are compared as numbers, since the other reader may format the same value
      // differently, such as "-2.5" against "-2.50".
      if (fd.type == 'N') {
        EXPECT_DOUBLE_EQ(std::strtod(theirs.c_str(), nullptr), std::strtod(ours.c_str(), nullptr)) << stored;
      } else {
        EXPECT_EQ(theirs, ours) << stored;
      }
    }
    ASSERT_EQ(tags.size(), static_cast<size_t>(def.tagCount)) << perl.output.substr(0, 2000);
    std::vector<std::string> expectedTags;
    for (int t = 0; t < def.tagCount; ++t) {
      const TagDef& tag = def.tags[t];
      expectedTags.push_back(Upper(tag.name) + "|" + tag.expression + "|" + (tag.filter ? tag.filter : ""));
    }
    // Both lists are sorted so the tags match whatever order the script prints them in.
    std::sort(expectedTags.begin(), expectedTags.end());
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, expectedTags);
  }
}

TEST_F(TableEngineTest, OpenFailureNamesThePathAndTheEngineCode) {
  // No file exists yet, so opening fails with 1 and the text names the full path; the handle keeps
  // no table and no fields.
  EXPECT_EQ(OpenTableOnce(&handle, TABLE_SYM), 1);
  const std::string prefix = "Unable to open table: " + PathOf(TABLE_SYM) + ". Code: ";
  EXPECT_EQ(handle.errorText.substr(0, prefix.size()), prefix) << handle.errorText;
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(handle.fieldCount, 0);

  // A data file that is not a table.
  std::ofstream(PathOf(TABLE_EXC)) << "not a table at all, but long enough to be read as a header.....";
  // The text only gives the file a header-sized length; the engine's code then appears inside the
  // message.
  EXPECT_EQ(OpenTableOnce(&handle, TABLE_EXC), 1);
  EXPECT_NE(handle.errorText.find(". Code: -200. "), std::string::npos) << handle.errorText;

  // Success empties the error text.
  ASSERT_EQ(CreateCatalogueTable(PathOf(TABLE_SYM), TABLE_SYM), 0);
  // The same handle, after two failed opens, opens cleanly and its error text is cleared.
  EXPECT_EQ(OpenTableOnce(&handle, TABLE_SYM), 0);
  EXPECT_EQ(handle.errorText, "");
}

TEST_F(TableEngineTest, ATableWithFieldsBeyondTheHandleIsRefused) {
  // A cfg.dbf with more fields than a handle binds.
  std::vector<std::string> names;
  std::vector<xbase::FIELD4INFO> fields;
  // One field more than MAX_TABLE_FIELDS, named f0 upwards, each numeric with width 9.
  for (int f = 0; f <= MAX_TABLE_FIELDS; ++f) names.push_back("f" + std::to_string(f));
  // All names are stored before any c_str pointer is taken, so growing the vector cannot move
  // strings that fields already points to.
  for (const std::string& name : names) fields.push_back({name.c_str(), 'N', 9, 0, 0});
  // The entry with a null name ends the field list for d4create.
  fields.push_back({nullptr, 0, 0, 0, 0});
  xbase::DATA4* data = xbase::d4create(&TableEngineContext(), PathOf(TABLE_CFG).c_str(), fields.data(), nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(xbase::d4close(data), 0);

  // A refused open must leave the count of open tables and the context's list of open tables as
  // they were, so nothing opened during the attempt stays behind.
  const int32_t open = OpenTableCount();
  EXPECT_EQ(OpenTableOnce(&handle, TABLE_CFG), 1);
  EXPECT_EQ(handle.errorText, "Undefined field in table.  Possible table corruption.");
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(handle.fieldCount, 0);
  EXPECT_EQ(OpenTableCount(), open);
  EXPECT_TRUE(TableEngineContext().open.empty());
}

TEST_F(TableEngineTest, ACloneSharesTheTableAndClosesOnItsOwn) {
  ASSERT_EQ(CreateCatalogueTable(PathOf(TABLE_STG), TABLE_STG), 0);
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_STG), 0);
  // The count is taken with the first handle open, which is why it ends at open - 1 once that
  // handle closes.
  const int32_t open = OpenTableCount();

  TableHandle clone;
  // A clone of no table fails with 1 and opens nothing.
  EXPECT_EQ(OpenTableClone(&clone, nullptr), 1);
  ASSERT_EQ(OpenTableClone(&clone, handle.table), 0);
  EXPECT_EQ(OpenTableCount(), open + 1);
  // The clone takes the shared table's field count, here the four fields of the stg table.
  EXPECT_EQ(clone.fieldCount, 4);

  StrategyGroup group{};
  std::strcpy(group.name, "Trend");
  group.ident = 7;
  ASSERT_EQ(xbase::d4appendStart(clone.table, 0), 0);
  GetTableBinder(TABLE_STG)(&clone, BINDER_WRITE, &group, nullptr, nullptr);
  ASSERT_EQ(xbase::d4append(clone.table), 0);
  // Closing the clone takes one from the count but leaves the shared table open for the first
  // handle.
  EXPECT_EQ(CloseTable(&clone), 0);
  EXPECT_EQ(OpenTableCount(), open);

  // The first handle sees the record the clone stored.
  ASSERT_EQ(xbase::d4top(handle.table), 0);
  StrategyGroup read{};
  GetTableBinder(TABLE_STG)(&handle, BINDER_READ, &read, nullptr, nullptr);
  EXPECT_STREQ(read.name, "Trend");
  EXPECT_EQ(read.ident, 7);
  EXPECT_EQ(CloseTable(&handle), 0);
  EXPECT_EQ(CloseTable(&handle), 0);  // closing twice is harmless
  EXPECT_EQ(OpenTableCount(), open - 1);
}

TEST_F(TableEngineTest, RestartKeepsOpenTablesUsable) {
  ASSERT_EQ(CreateCatalogueTable(PathOf(TABLE_CFG), TABLE_CFG), 0);
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_CFG), 0);
  // The engine restarts while a table is open; the context values are checked afterwards and the
  // table must still accept records.
  RestartTableEngine();
  EXPECT_EQ(TableEngineContext().errOpen, 0);
  EXPECT_EQ(TableEngineContext().errOff, 1);
  EXPECT_EQ(TableEngineContext().errDefaultUnique, 20);
  SettingRecord setting{};
  setting.ident = 12;
  ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
  GetTableBinder(TABLE_CFG)(&handle, BINDER_WRITE, &setting, nullptr, nullptr);
  EXPECT_EQ(xbase::d4append(handle.table), 0);
  // A second record with the same key is refused with 20.
  ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
  GetTableBinder(TABLE_CFG)(&handle, BINDER_WRITE, &setting, nullptr, nullptr);
  // The refusal code equals the errDefaultUnique value the restart set.
  EXPECT_EQ(xbase::d4append(handle.table), 20);
}

TEST_F(TableEngineTest, AValueThatDoesNotFitIsReportedByTheBinder) {
  ASSERT_EQ(CreateCatalogueTable(PathOf(TABLE_ITR), TABLE_ITR), 0);
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_ITR), 0);
  auto result = std::make_unique<CombinationResult>();
  result->equityamt = 25000000.0;  // N(12,6) holds at most 99999.999999 with all its decimals
  ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
  const int rc = GetTableBinder(TABLE_ITR)(&handle, BINDER_WRITE, result.get(), nullptr, nullptr);
  // Either the engine stores it with fewer decimals or it refuses it; never a silent wrong value.
  if (rc == 0) {
    ASSERT_EQ(xbase::d4append(handle.table), 0);
    ASSERT_EQ(xbase::d4top(handle.table), 0);
    auto read = std::make_unique<CombinationResult>();
    GetTableBinder(TABLE_ITR)(&handle, BINDER_READ, read.get(), nullptr, nullptr);
    EXPECT_DOUBLE_EQ(read->equityamt, 25000000.0);
  } else {
    EXPECT_LT(rc, 0);
  }
}

TEST_F(TableEngineTest, AMissingIndexIsRebuiltFromTheDataFile) {
  test::EventCapture events;
  const std::string path = PathOf(TABLE_SYM);
  ASSERT_EQ(CreateCatalogueTable(path, TABLE_SYM), 0);
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_SYM), 0);
  // Idents 10, 20 and 30 with symbols AAPL, msft and IBM; the lower-case symbol checks that the
  // symbol tag finds it by its upper-case form, and record 3 is deleted before the index goes.
  for (int i = 1; i <= 3; ++i) {
    SecurityRecord sym{};
    sym.ident = i * 10;
    std::strcpy(sym.symbol, i == 2 ? "msft" : (i == 1 ? "AAPL" : "IBM"));
    ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
    GetTableBinder(TABLE_SYM)(&handle, BINDER_WRITE, &sym, nullptr, nullptr);
    ASSERT_EQ(xbase::d4append(handle.table), 0);
  }
  ASSERT_EQ(xbase::d4go(handle.table, 3), 0);
  ASSERT_EQ(DeleteCurrentRecord(&handle), 0);
  CloseTable(&handle);
  // Only the index file is removed; the data file stays.
  const std::string cdx = ChangeTableExtension(path, "cdx");
  ASSERT_TRUE(fs::remove(cdx));
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_SYM), 1);  // the engine misses the index

  // The repair returns 0, rebuilds the .cdx beside the data file, leaves no sym_index_rebuild
  // entry in the folder, and reports one info event naming the path.
  EXPECT_EQ(RemoveDbfWithoutIndex(path), 0);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(fs::exists(cdx));
  EXPECT_FALSE(fs::exists(dir.str() + "sym_index_rebuild"));
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, EVENT_INFO);
  EXPECT_EQ(events.Events()[0].text, "DC correction made to file: " + path + ": index rebuilt from the data file");

  // Every record is still there, the deleted one still deleted, and the tags find them.
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_SYM), 0) << handle.errorText;
  // d4recCountDo2 counts deleted records too, so all three survived the rebuild.
  EXPECT_EQ(xbase::d4recCountDo2(handle.table), 3);
  ASSERT_EQ(xbase::d4go(handle.table, 3), 0);
  EXPECT_EQ(xbase::d4deleted(handle.table), 1);
  xbase::d4tagSelect(handle.table, xbase::d4tag(handle.table, "key1"));
  // Keys are padded with spaces to 25 characters, "MSFT" plus 21 and "IBM" plus 22, and the
  // upper-case key finds record 2, stored as "msft".
  EXPECT_EQ(xbase::d4seek(handle.table, ("MSFT" + std::string(21, ' ')).c_str()), 0);
  EXPECT_EQ(xbase::d4recNo(handle.table), 2);
  EXPECT_NE(xbase::d4seek(handle.table, ("IBM" + std::string(22, ' ')).c_str()), 0);  // deleted: filtered out
  xbase::d4tagSelect(handle.table, xbase::d4tag(handle.table, "key"));
  // The key tag is numeric, so it is searched with d4seekDouble on the ident; 10 is record 1.
  EXPECT_EQ(xbase::d4seekDouble(handle.table, 10), 0);
  EXPECT_EQ(xbase::d4recNo(handle.table), 1);
}

TEST_F(TableEngineTest, MissingIndexRepairLeavesOtherCasesAlone) {
  test::EventCapture events;
  // No data file, or data file and index both present: nothing to do.
  EXPECT_EQ(RemoveDbfWithoutIndex(PathOf(TABLE_SYM)), 0);
  ASSERT_EQ(CreateCatalogueTable(PathOf(TABLE_EXC), TABLE_EXC), 0);
  // The index's write time must stay the same when both files exist, showing it is not rebuilt.
  const auto before = fs::last_write_time(ChangeTableExtension(PathOf(TABLE_EXC), "cdx"));
  EXPECT_EQ(RemoveDbfWithoutIndex(PathOf(TABLE_EXC)), 0);
  EXPECT_EQ(fs::last_write_time(ChangeTableExtension(PathOf(TABLE_EXC), "cdx")), before);
  EXPECT_EQ(events.Count(), 0u);

  // A data file that belongs to no table of the catalogue is kept and the failure logged.
  const std::string stray = dir.str() + "stray.dbf";
  // The copy's name is outside the catalogue, so the repair cannot match it to a table: it returns
  // 0, keeps the file and logs one error event.
  fs::copy_file(PathOf(TABLE_EXC), stray);
  EXPECT_EQ(RemoveDbfWithoutIndex(stray), 0);
  EXPECT_TRUE(fs::exists(stray));
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, EVENT_ERROR);
  EXPECT_NE(events.Events()[0].text.find("the data file is kept"), std::string::npos);
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

TEST_F(TableEngineTest, ResultMemosOfAnyLengthThroughHeapTexts) {
  ASSERT_EQ(CreateCatalogueTable(PathOf(TABLE_ITR), TABLE_ITR), 0);
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_ITR), 0);
  RecordBinder binder = GetTableBinder(TABLE_ITR);
  auto row = std::make_unique<CombinationResult>();
  row->ident = 1;
  // Pointers to the four heap text members, so one loop fills each with 20000 copies of one
  // letter, 'a' to 'd', plus a terminator.
  char** texts[] = {&row->entryText, &row->exitText, &row->rankText, &row->conditionsText};
  for (size_t i = 0; i < 4; ++i) {
    *texts[i] = static_cast<char*>(std::malloc(20001));
    std::memset(*texts[i], static_cast<int>('a' + i), 20000);
    (*texts[i])[20000] = '\0';
  }
  // With dynamicMemos set the binder writes the heap texts in full instead of the fixed members.
  handle.dynamicMemos = 1;
  ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
  ASSERT_EQ(binder(&handle, BINDER_WRITE, row.get(), nullptr, nullptr), 0);
  ASSERT_EQ(xbase::d4append(handle.table), 0);
  // After the write each pointer is null and the test frees none of them, so the buffers have
  // passed to the binder.
  for (char** text : texts) EXPECT_EQ(*text, nullptr);

  ASSERT_EQ(xbase::d4top(handle.table), 0);
  auto whole = std::make_unique<CombinationResult>();
  // Reading with dynamicMemos set fills the heap pointers with new buffers, which the caller
  // releases with std::free.
  binder(&handle, BINDER_READ, whole.get(), nullptr, nullptr);
  char* read[] = {whole->entryText, whole->exitText, whole->rankText, whole->conditionsText};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_NE(read[i], nullptr);
    EXPECT_EQ(std::string(read[i]), std::string(20000, static_cast<char>('a' + i)));
    std::free(read[i]);
  }

  // Without dynamicMemos the same record, still current, is read into the fixed members, each cut
  // to the length it keeps: 4096, 4096, 1001 and 8299 characters, and rankText stays null.
  handle.dynamicMemos = 0;
  auto cut = std::make_unique<CombinationResult>();
  binder(&handle, BINDER_READ, cut.get(), nullptr, nullptr);
  EXPECT_EQ(std::strlen(cut->entry_string), 4096u);
  EXPECT_EQ(std::strlen(cut->exit_string), 4096u);
  EXPECT_EQ(std::strlen(cut->rank), 1001u);
  EXPECT_EQ(std::strlen(cut->conditions), 8299u);
  EXPECT_EQ(cut->rankText, nullptr);
}

TEST_F(TableEngineTest, AnalysisTablesKeepRepeatedSymbolsAndRefuseRepeatedReports) {
  for (TableType type : {TABLE_DTL, TABLE_DTA}) {
    ASSERT_EQ(CreateCatalogueTable(PathOf(type), type), 0);
  }
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_DTL), 0);
  // Two trades with the same symbol and different buydate values are both stored.
  for (int i = 0; i < 2; ++i) {
    auto trade = std::make_unique<TradeDetailRecord>();
    std::strcpy(trade->symbol, "AAPL");
    trade->buydate = 20240101 + i;
    ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
    GetTableBinder(TABLE_DTL)(&handle, BINDER_WRITE, trade.get(), nullptr, nullptr);
    EXPECT_EQ(xbase::d4append(handle.table), 0);
  }
  EXPECT_EQ(xbase::d4recCountDo2(handle.table), 2);

  ASSERT_EQ(OpenTableOnce(&handle, TABLE_DTA), 0);
  auto report = std::make_unique<ReportDataRecord>();
  report->report = 3;
  report->year = 2024;
  // The same report and year appended twice: the first append returns 0, the second 20, the
  // duplicate-key refusal also seen after the restart test's second append.
  for (int expected : {0, 20}) {
    ASSERT_EQ(xbase::d4appendStart(handle.table, 0), 0);
    GetTableBinder(TABLE_DTA)(&handle, BINDER_WRITE, report.get(), nullptr, nullptr);
    EXPECT_EQ(xbase::d4append(handle.table), expected);
  }
}

TEST_F(TableEngineTest, EndReleasesTheGlobalHandles) {
  // The global SystemDb gets the fixture's folder and an open cfg table, and SecuritiesDb a stale
  // error text, so EndTableEngine's effect on both can be seen; PathOf uses the fixture's handle,
  // whose folder is the same.
  ASSERT_EQ(SetTableDirectory(&SystemDb, dir.str()), 0);
  ASSERT_EQ(CreateCatalogueTable(PathOf(TABLE_CFG), TABLE_CFG), 0);
  ASSERT_EQ(OpenTableOnce(&SystemDb, TABLE_CFG), 0);
  SecuritiesDb.errorText = "old error";
  const int32_t open = OpenTableCount();
  EndTableEngine();
  EXPECT_EQ(SystemDb.table, nullptr);
  EXPECT_EQ(SecuritiesDb.errorText, "");
  EXPECT_EQ(OpenTableCount(), open - 1);
  EXPECT_TRUE(TableEngineContext().open.empty());
}

}  // namespace
}  // namespace mv
