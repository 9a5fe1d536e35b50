// Shared set-up of the sector index tests: a data folder with a prices folder, a fake of the
// securities tables that the build reads, and helpers that write price series.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/JobControl.h"
#include "prices/PriceFile.h"
#include "prices/SectorData.h"
#include "prices/SectorIndexes.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

// The securities tables as plain data.
class FakeSectorSource : public SectorDataSource {
 public:
  std::vector<SectorSymbolRow> symbols;
  std::vector<SectorGroupRow> sectors;
  std::vector<SectorGroupRow> exchanges;
  std::map<int32_t, std::vector<std::string>> memberTexts;
  DateInt first = 0;
  DateInt last = 0;
  // Called whenever the build lists the securities (to observe the building thread).
  std::function<void()> onListSymbols;

  void ListSymbols(std::vector<SectorSymbolRow>& rows) override {
    if (onListSymbols) onListSymbols();
    rows = symbols;
  }
  void ListSectors(std::vector<SectorGroupRow>& rows) override { rows = sectors; }
  void ListExchanges(std::vector<SectorGroupRow>& rows) override { rows = exchanges; }
  void ListSectorMemberTexts(int32_t sectorIdent, std::vector<std::string>& texts) override {
    auto it = memberTexts.find(sectorIdent);
    texts = it == memberTexts.end() ? std::vector<std::string>{} : it->second;
  }
  bool FindSector(const std::string& name, SectorGroupRow& row) override {
    for (const SectorGroupRow& s : sectors) {
      if (EqualsNoCaseAscii(s.name, name)) {
        row = s;
        return true;
      }
    }
    return false;
  }
  void GetPriceDateRange(bool, DateInt& earliestFirst, DateInt& latestLast) override {
    earliestFirst = first;
    latestLast = last;
  }

  // A sector whose member text lists the idents.
  void AddSector(int32_t ident, const std::string& name, const std::vector<int32_t>& members) {
    sectors.push_back({ident, name});
    std::string text;
    for (int32_t m : members) text += std::to_string(m) + ",";
    memberTexts[ident].push_back(text);
  }

 private:
  static bool EqualsNoCaseAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
  }
};

// Trading days (Monday to Friday) from a start date.
inline std::vector<int32_t> WeekdayDates(int32_t start, int count) {
  std::vector<int32_t> dates;
  for (DayNumber d = DateIntToDayNumber(start); static_cast<int>(dates.size()) < count; ++d) {
    int w = WeekdayOfDayNumber(d);
    if (w != 0 && w != 6) dates.push_back(DayNumberToDateInt(d));
  }
  return dates;
}

// A data folder, a prices folder inside it, the fake tables installed, the job flags clear
// and the waits instant.
class SectorFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPrices_ = PricesPath;
    PricesPath = data_.Path() + "prices/";
    EXPECT_EQ(CreateFolderPath(PricesPath), 0);
    source_ = std::make_shared<FakeSectorSource>();
    previous_ = SetSectorDataSource(source_);
    JobStopRequested = 0;
    ProcessorPaused = 0;
    JobCompleted = 0;
    RunningJobType = 0;
    SectorIndexesOff = 0;
  }
  void TearDown() override {
    SetSectorDataSource(previous_);
    SetProgressListener({});
    PricesPath = savedPrices_;
    JobStopRequested = 0;
    ProcessorPaused = 0;
    RunningJobType = 0;
    SectorIndexesOff = 0;
  }

  // Writes a security's price file from closes (open = high = low = close unless given) and
  // adds it to the tables.
  void AddSymbol(int32_t ident, const std::vector<int32_t>& dates, const std::vector<double>& closes,
                 int32_t exchange = 1, bool excluded = false, int32_t volume = 1000) {
    std::vector<Prices> bars(dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
      bars[i].date = dates[i];
      bars[i].open = bars[i].high = bars[i].low = bars[i].close = closes[i];
      bars[i].volume = volume;
    }
    AddSymbolBars(ident, bars, exchange, excluded);
  }
  void AddSymbolBars(int32_t ident, const std::vector<Prices>& bars, int32_t exchange = 1, bool excluded = false) {
    ASSERT_EQ(0, WritePriceFile(nullptr, ident, "S" + std::to_string(ident), bars.data(),
                                static_cast<int>(bars.size()), 0));
    source_->symbols.push_back({ident, exchange, excluded});
    if (source_->first == 0 || bars.front().date < source_->first) source_->first = bars.front().date;
    if (bars.back().date > source_->last) source_->last = bars.back().date;
  }

  // An index file left from an earlier rebuild.
  void PutStaleIndex(const std::string& name) {
    EXPECT_EQ(CreateFolderPath(SectorIndexFolder()), 0);
    FilePtr file = OpenFileShared(MakeSectorIndexPath(name), "wb", ShareMode::DenyAll);
  }

  std::vector<SectorIndexRecord> ReadIndex(const std::string& name) {
    std::vector<SectorIndexRecord> records;
    ReadSectorIndexRecords(MakeSectorIndexPath(name), records, 1u << 30);
    return records;
  }

  TestDataFolder data_;
  InstantSleep sleep_;
  RecordingMessageBox boxes_;
  std::shared_ptr<FakeSectorSource> source_;

 private:
  std::shared_ptr<SectorDataSource> previous_;
  std::string savedPrices_;
};

}  // namespace mv::test
