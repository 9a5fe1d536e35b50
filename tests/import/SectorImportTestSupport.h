// Sector import tests: real securities and system tables in a temporary data folder with its
// Sectors/ folder, helpers to seed and read back sectors, and an independent reader of the
// sector tables (python3-dbfread).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ImportFixture.h"
#include "core/Folders.h"
#include "db/SystemRecords.h"
#include "import/SectorAsciiImport.h"
#include "import/SectorImportJob.h"
#include "jobs/Controller.h"
#include "jobs/JobQueue.h"
#include "prices/SectorSetup.h"
#include "support/TestDataFolder.h"

namespace mv::test {

// One row of pgp or grs as python3-dbfread reads it: the fields joined by "|".
inline std::vector<std::string> SectorReadTableWithPython(const std::string& dbf, const std::string& fields) {
  const std::string command = "/usr/bin/python3 -c \"import sys\nfrom dbfread import DBF\n"
                              "for r in DBF(sys.argv[1], encoding='utf-8', load=True).records:\n"
                              "  print('|'.join(str(r[f]).strip() for f in sys.argv[2].split(',')))\" '" +
                              dbf + "' '" + fields + "'";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string out;
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The member blocks of a sector by the rule: each ident in decimal and a comma, a new block once
// a block's text is longer than 4975 characters.
inline std::vector<std::string> SectorExpectedBlocks(const std::vector<int32_t>& idents) {
  std::vector<std::string> blocks;
  std::string text;
  for (int32_t ident : idents) {
    text += std::to_string(ident) + ",";
    if (text.size() > 4975) {
      blocks.push_back(text);
      text.clear();
    }
  }
  if (!text.empty()) blocks.push_back(text);
  return blocks;
}

class SectorImportTest : public ImportTablesTest {
 protected:
  void SetUp() override {
    ImportTablesTest::SetUp();
    Create(SystemDb, TABLE_PGP);
    Create(SystemDb, TABLE_PGF);
    Create(SystemDb, TABLE_SCH);
    std::filesystem::create_directories(data_.Path() + "Sectors");
    SetSectorImportIndexRebuild([this] {
      ++sectorRebuilds_;
      JobCompleted = 1;
    });
    SetSectorsChangedNotice([this] { ++sectorNotices_; });
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
  }
  void TearDown() override {
    EXPECT_EQ(RegisterSectorImportSource(SECTOR_SOURCE_ASCII, {}), 0);
    SetSectorImportIndexRebuild({});
    SetSectorsChangedNotice({});
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
    ImportTablesTest::TearDown();
  }

  void WriteSectorFile(const std::string& name, const std::string& text) {
    std::ofstream(MakeSectorListPath(name), std::ios::binary) << text;
  }

  // Securities symbol -> ident in one table opening (many rows stay fast).
  static void PutSectorSymbols(const std::vector<std::pair<std::string, int32_t>>& symbols,
                               const std::map<int32_t, std::pair<DateInt, DateInt>>& dates = {}) {
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    for (const auto& [symbol, ident] : symbols) {
      SecurityRecord row{};
      row.ident = ident;
      Text(row.symbol, symbol.c_str());
      row.category = 1;
      if (auto it = dates.find(ident); it != dates.end()) {
        row.firstdate = it->second.first;
        row.lastdate = it->second.second;
        row.totdays = 1;
      }
      ASSERT_EQ(cbinsert(nullptr, &local.handle, &row, &error), 0) << error;
    }
  }

  void PutSectorRow(int32_t ident, const char* name, int32_t manual, int32_t count = 0) {
    SectorRecord row{};
    Text(row.grp_name, name);
    row.grp_ident = ident;
    row.manual = manual;
    row.sym_count = count;
    Put(SecuritiesDb, row);
  }
  void PutSectorBlock(int32_t ident, int32_t seq, const char* text) {
    SectorMemberBlock block{};
    block.ident = ident;
    block.ident_seq = seq;
    Text(block.sym_idents, text);
    Put(SecuritiesDb, block);
  }
  static std::map<std::string, SectorRecord> SectorsByName() {
    std::map<std::string, SectorRecord> out;
    for (const SectorRecord& row : ListSectors()) out[row.grp_name] = row;
    return out;
  }

  // Queues the job as the Import Sectors dialog does and lets the controller run it.
  void RunSectorJob(const ImportSectorsJobRequest& request) {
    ASSERT_EQ(QueueImportSectorsJob(nullptr, request), 0);
    const std::vector<std::string> keys = ListJobQueueKeys();
    ASSERT_EQ(keys.size(), 1u);
    RunQueuedJob(keys[0]);
  }

  size_t SectorEventCount(const std::string& text) const {
    size_t n = 0;
    for (const CapturedEvent& e : events_.Events()) n += e.text == text;
    return n;
  }

  TestDataFolder data_;
  std::atomic<int> sectorRebuilds_{0};
  std::atomic<int> sectorNotices_{0};
};

}  // namespace mv::test
