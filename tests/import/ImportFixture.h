// Real securities, system and Results Database tables in a temporary data folder with the
// prices folder beside the securities tables, a scripted price source and a job context that
// records every report, for the price import worker's tests.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "import/ImportJobContext.h"
#include "import/PriceChecks.h"
#include "import/PriceImportJob.h"
#include "prices/PriceFile.h"
#include "prices/SectorDataTables.h"
#include "support/TestSeams.h"

namespace mv::test {

inline Prices MakeBar(int32_t date, double close, int32_t volume = 1000) {
  Prices bar{};
  bar.date = date;
  bar.open = close;
  bar.high = close + 1;
  bar.low = close - 1;
  bar.close = close;
  bar.volume = volume;
  return bar;
}

// Consecutive calendar days from the start (the checks' missing-days limit is off).
inline std::vector<Prices> Series(int32_t firstDay, int count, double firstClose) {
  std::vector<Prices> bars;
  const DayNumber first = DateIntToDayNumber(firstDay);
  for (int i = 0; i < count; ++i)
    bars.push_back(MakeBar(DayNumberToDateInt(first + i), firstClose + i * 0.25));
  return bars;
}

// The records of a price file decoded from its bytes: a 104-byte header, then 28-byte records
// of a date, four single-precision prices, volume and open interest, little-endian.
struct RawRecord {
  int32_t date;
  float open, high, low, close;
  int32_t volume, openInterest;
};
inline std::vector<RawRecord> DecodeFile(const std::string& path, std::string* symbol) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<RawRecord> records;
  if (bytes.size() < 104 || (bytes.size() - 104) % 28 != 0) return records;
  int32_t magic;
  std::memcpy(&magic, bytes.data(), 4);
  if (magic != 197657) return records;
  *symbol = std::string(bytes.data() + 8, strnlen(bytes.data() + 8, 25));
  for (size_t at = 104; at < bytes.size(); at += 28) {
    RawRecord r;
    std::memcpy(&r.date, bytes.data() + at, 4);
    std::memcpy(&r.open, bytes.data() + at + 4, 4);
    std::memcpy(&r.high, bytes.data() + at + 8, 4);
    std::memcpy(&r.low, bytes.data() + at + 12, 4);
    std::memcpy(&r.close, bytes.data() + at + 16, 4);
    std::memcpy(&r.volume, bytes.data() + at + 20, 4);
    std::memcpy(&r.openInterest, bytes.data() + at + 24, 4);
    records.push_back(r);
  }
  return records;
}

struct FakeSecurity {
  ImportedSecurity identity;
  std::vector<Prices> bars;  // the whole history the source holds
};

// A security known by its symbol alone.
inline FakeSecurity Fake(const std::string& symbol, std::vector<Prices> bars) {
  FakeSecurity security;
  security.identity.symbol = symbol;
  security.bars = std::move(bars);
  return security;
}

// A source over securities held in memory. Every call checks that the database lock is free
// and records the calling thread's scheduling policy.
class FakePriceSource : public PriceSource {
 public:
  std::vector<FakeSecurity> securities;
  bool openFails = false;
  bool newest = false;  // offers the newest bars alone
  int32_t unreadable = -1;  // the index of a security that cannot be read at all (a file not opened)
  // Called at each ReadSecurity with the index (to press Stop or Pause meanwhile).
  std::function<void(int32_t)> onRead;

  int Open(std::string* error) override {
    Called();
    if (openFails) {
      *error = "Unable to open the fake price source.";
      return 1;
    }
    return 0;
  }
  int32_t Count() override {
    Called();
    return static_cast<int32_t>(securities.size());
  }
  int ReadSecurity(int32_t index, ImportedSecurity& security) override {
    Called();
    if (onRead) onRead(index);
    if (index == unreadable) return 1;
    security = securities.at(static_cast<size_t>(index)).identity;
    return 0;
  }
  int LoadPrices(int32_t index, int count, std::vector<Prices>& bars) override {
    Called();
    const std::vector<Prices>& all = securities.at(static_cast<size_t>(index)).bars;
    const size_t n = count == 0 ? all.size() : std::min(all.size(), static_cast<size_t>(count));
    bars.assign(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
    loads.push_back({index, count});
    return 0;
  }
  bool CanLoadNewest() const override { return newest; }

  std::atomic<int> callsUnderLock{0};
  std::atomic<int> callsNotIdle{0};
  std::vector<std::pair<int32_t, int>> loads;  // (index, newest) of each LoadPrices

 private:
  void Called() {
    if (DatabaseLockHeldByThisThread()) ++callsUnderLock;
    if (sched_getscheduler(0) != SCHED_IDLE) ++callsNotIdle;
  }
};

// A job context that records the reports; pause and stop follow the test's flags.
class RecordingContext : public ImportJobContext {
 public:
  struct Report {
    int kind;
    std::string text;
    int32_t number;
  };
  void Progress(int kind, const std::string& text, int32_t number) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({kind, text, number});
  }
  bool StopRequested() override { return stop.load(); }
  bool Paused() override { return paused.load(); }
  void PauseStep() override {
    ++pauseSteps;
    if (onPauseStep) onPauseStep(pauseSteps);
  }
  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  std::vector<std::string> Texts(int kind) const {
    std::vector<std::string> out;
    for (const Report& r : Reports()) {
      if (r.kind == kind) out.push_back(r.text);
    }
    return out;
  }

  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  int pauseSteps = 0;
  std::function<void(int)> onPauseStep;

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

class ImportTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType type : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC, TABLE_FND, TABLE_CDN, TABLE_CFG}) {
      Create(SecuritiesDb, type);
    }
    Create(SystemDb, TABLE_CFG);
    Create(ResultsDb, TABLE_CFG);
    Create(ResultsDb, TABLE_QUE);
    savedPrices_ = PricesPath;
    PricesPath = SecuritiesDb.folder;
    InstallTableSectorDataSource();
    ApplyPriceCheckSettings({});
    ResetJobFlags();
    SetPriceImportIndexRebuild([this] {
      ++rebuilds_;
      JobCompleted = 1;
    });
  }
  void TearDown() override {
    SetPriceImportIndexRebuild({});
    PricesPath = savedPrices_;
    ResetJobFlags();
  }

  // Runs the worker on a thread of its own, as the controller runs a job.
  PriceImportOutcome RunWorker(const ImportPricesJobRequest& request, PriceSource& source,
                               ImportJobContext& context) {
    PriceImportOutcome outcome = PriceImportOutcome::Failed;
    std::thread job([&] { outcome = RunPriceImportWorker(request, source, context); });
    job.join();
    return outcome;
  }

  // The sym row of the symbol (any case); ident 0 when there is none.
  static SecurityRecord Row(const std::string& symbol) {
    SecurityRecord row{};
    std::vector<SecurityRecord> rows = Rows();
    for (const SecurityRecord& r : rows) {
      if (strcasecmp(r.symbol, symbol.c_str()) == 0) return r;
    }
    return row;
  }
  static std::vector<SecurityRecord> Rows() {
    std::vector<SecurityRecord> rows;
    SecurityRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
      rows.push_back(row);
      return true;
    });
    return rows;
  }
  static std::vector<ExchangeRecord> Exchanges() {
    std::vector<ExchangeRecord> rows;
    ExchangeRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_EXC, &row, [&] {
      rows.push_back(row);
      return true;
    });
    return rows;
  }
  // The price file of the security through the program's reader.
  static std::vector<Prices> ReadBack(int32_t ident) {
    std::vector<Prices> bars(100000);
    const int n = ReadPriceFile(nullptr, ident, nullptr, bars.data(), static_cast<int>(bars.size()),
                                PERIOD_DAILY, nullptr);
    bars.resize(static_cast<size_t>(std::max(n, 0)));
    return bars;
  }
  std::vector<std::string> EventTexts() const {
    std::vector<std::string> out;
    for (const CapturedEvent& e : events_.Events()) out.push_back(e.text);
    return out;
  }
  void PutSymbol(int32_t ident, const char* symbol, int32_t totdays = 0) {
    SecurityRecord row{};
    row.ident = ident;
    Text(row.symbol, symbol);
    row.category = 1;
    row.totdays = totdays;
    row.firstdate = totdays ? 20200101 : 0;
    row.lastdate = totdays ? 20200131 : 0;
    Put(SecuritiesDb, row);
  }
  void PutExchange(int32_t ident, const char* name, const char* external) {
    ExchangeRecord row{};
    row.ident = ident;
    Text(row.name, name);
    Text(row.external, external);
    Put(SecuritiesDb, row);
  }

  ScopedDatabases databases_;
  InstantSleep sleep_;
  RecordingMessageBox boxes_;
  EventCapture events_;
  std::string savedPrices_;
  std::atomic<int> rebuilds_{0};
};

}  // namespace mv::test
