// Installations for import tests: a data folder with two sets of tables ("one" and "two"), each a
// system database and a Results Database, switched onto the program's global handles. Record
// files are built with the export's own line writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "exchange/ExportRecordFile.h"
#include "exchange/ExportRecords.h"
#include "exchange/ImportDatabase.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

template <typename Record>
std::unique_ptr<Record> Cleared() {
  auto record = std::make_unique<Record>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  return record;
}

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

inline constexpr TableType kImportSystemTables[] = {
    TABLE_CFG, TABLE_STR, TABLE_STG, TABLE_COM, TABLE_CGR, TABLE_DBN, TABLE_GRP, TABLE_LNK, TABLE_PGP, TABLE_CHT,
    TABLE_VEW, TABLE_USR, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_OCF, TABLE_SIG, TABLE_SGS, TABLE_SCR, TABLE_VW2,
    TABLE_EMB};

class ImportTables : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    savedIdentity_ = CurrentDatabaseIdentity.load();
    CurrentDatabaseIdentity = 1;
    Use("two");
    Use("one");
  }
  void TearDown() override {
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
    ResetTableHandle(&ResultsDb);
    ResultsDb.folder.clear();
    CurrentDatabaseIdentity = savedIdentity_;
  }

  std::string SystemFolder(const std::string& name) const { return data.Path() + name + "/system/"; }
  std::string ResultsFolder(const std::string& name) const { return data.Path() + name + "/results/Main DB/"; }

  // Puts the installation's tables (made when missing) on the global handles.
  void Use(const std::string& name) {
    ResetTableHandle(&SystemDb);
    ResetTableHandle(&ResultsDb);
    ASSERT_EQ(SetTableDirectory(&SystemDb, SystemFolder(name)), 0);
    for (TableType t : kImportSystemTables) ASSERT_EQ(EnsureTable(&SystemDb, t), 0) << t;
    ASSERT_EQ(SetTableDirectory(&ResultsDb, ResultsFolder(name)), 0);
    ASSERT_EQ(EnsureTable(&ResultsDb, TABLE_ITR), 0);
    ASSERT_EQ(EnsureTable(&ResultsDb, TABLE_CFG), 0);
  }

  template <typename Record>
  void Insert(Record& record) {
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &record, &error), 0) << error;
  }
  void InsertResult(CombinationResult& result) {
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &ResultsDb, &result, &error), 0) << error;
  }
  // Every row of the record's table in the current system database.
  template <typename Record>
  std::vector<std::unique_ptr<Record>> Rows(TableHandle* db = &SystemDb) {
    std::vector<std::unique_ptr<Record>> rows;
    auto row = Cleared<Record>();
    std::string error;
    for (int rc = cbselectfirstasc(nullptr, db, row.get(), nullptr, nullptr, &error); rc == 0;
         rc = cbselectnextasc(nullptr, db, row.get(), &error)) {
      auto copy = Cleared<Record>();
      *copy = *row;
      rows.push_back(std::move(copy));
    }
    return rows;
  }

  // A record file: the header and the lines the writer function puts into memory.
  template <typename Lines>
  std::string RecordFile(Lines lines, const std::string& counts = std::string()) {
    ExportStream out;
    WriteExportHeader(out, "Origin DB", LocalTime{2024, 3, 4, 5, 6, 7, 0, 0});
    lines(out);
    std::string text = out.Text();
    std::string field = counts.empty() ? BlankExportCounts() : counts;
    field.resize(kExportCountsSize, ' ');
    text.replace(static_cast<size_t>(kExportCountsOffset), kExportCountsSize, field);
    return text;
  }
  // Writes the record file into the work folder and lists it into a fresh context.
  std::string Stage(const std::string& text, ImportContext& context) {
    const std::string folder = data.Path() + "tempimp/";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "Morvelandium.dat";
    std::ofstream(path, std::ios::binary) << text;
    context.workFolder = folder;
    ListImportItems(context, path);
    return path;
  }
  // Every kind checked.
  static std::array<ImportBox, 12> AllBoxes() {
    std::array<ImportBox, 12> boxes{};
    boxes.fill(ImportBox::Checked);
    return boxes;
  }
  // Lists and imports the record file with the given boxes.
  void RunImport(const std::string& text, int32_t replace, const std::array<ImportBox, 12>& boxes = AllBoxes()) {
    ImportContext context;
    const std::string path = Stage(text, context);
    context.replace = replace;
    ASSERT_EQ(ImportSelectedRecords(context, path, boxes), 0);
  }
  std::vector<std::string> EventTexts() const {
    std::vector<std::string> texts;
    for (const CapturedEvent& e : events.Events()) texts.push_back(e.text);
    return texts;
  }

  TestDataFolder data;
  RecordingMessageBox boxes;
  EventCapture events;

 private:
  int32_t savedIdentity_ = 0;
};

}  // namespace mv::test
