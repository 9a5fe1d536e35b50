// The Rebuild Sector Indexes job, the on-demand build of one sector and the readers of the
// sector index files, over a fake of the securities tables.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "db/DatabaseLock.h"
#include "core/EventSink.h"
#include "core/Keywords.h"
#include "core/StartThread.h"
#include "SectorTestSupport.h"

namespace mv::test {
namespace {

// Records every progress report as "<kind>:<text or number>".
class ProgressLog {
 public:
  ProgressLog() {
    SetProgressListener([this](int kind, const std::string& text, int32_t number) {
      std::lock_guard<std::mutex> lock(mutex_);
      bool numeric = kind == PROGRESS_RANGE || kind == PROGRESS_POSITION || kind == PROGRESS_COUNTER;
      entries_.push_back(std::to_string(kind) + ":" + (numeric ? std::to_string(number) : text));
      if (onReport_) onReport_(kind, text);
    });
  }
  ~ProgressLog() { SetProgressListener({}); }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Texts of one kind, in order.
  std::vector<std::string> Of(int kind) const {
    std::vector<std::string> out;
    std::string prefix = std::to_string(kind) + ":";
    for (const std::string& e : Entries()) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
    }
    return out;
  }
  void OnReport(std::function<void(int, const std::string&)> hook) { onReport_ = std::move(hook); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::function<void(int, const std::string&)> onReport_;
};

class SectorJobTest : public SectorFolderTest {
 protected:
  // Five securities over 300 trading days: 1 and 2 rise, 3 falls, 4 stays flat, 5 is excluded.
  // 1 to 3 trade on exchange 1 ("NYSE/ARCA"), 4 and 5 on exchange 2 ("NASDAQ"). Sector 10
  // "Tech" holds 1, 3 and 5; sector 11 "Energy" holds 2 and 4.
  void MakeUniverse() {
    dates_ = WeekdayDates(20230102, 300);
    std::vector<double> up, up2, down, flat;
    for (int i = 0; i < 300; ++i) {
      up.push_back(10 + 0.1 * i);
      up2.push_back(20 + 0.2 * i);
      down.push_back(100 - 0.1 * i);
      flat.push_back(5);
    }
    AddSymbol(1, dates_, up, 1, false, 1500);
    AddSymbol(2, dates_, up2, 1, false, 2600);
    AddSymbol(3, dates_, down, 1, false, 4000);
    AddSymbol(4, dates_, flat, 2, false, 3000);
    AddSymbol(5, dates_, up, 2, true, 9000);
    source_->exchanges = {{1, "NYSE/ARCA"}, {2, "NASDAQ"}};
    source_->AddSector(10, "Tech", {1, 3, 5});
    source_->AddSector(11, "Energy", {2, 4});
  }

  std::vector<int32_t> dates_;
  SectorIndexes indexes_;
};

TEST_F(SectorJobTest, RebuildWritesEveryGroupWithTheJobsProgressInOrder) {
  MakeUniverse();
  PutStaleIndex("Retired Sector");
  ProgressLog log;
  RebuildSectorIndexes(indexes_);
  EXPECT_EQ(1, JobCompleted.load());
  EXPECT_FALSE(PathExists(MakeSectorIndexPath("Retired Sector")));

  EXPECT_EQ((std::vector<std::string>{"Initializing...", "Loading Symbols...", "Scanning Symbol Data...",
                                      "Loading Sectors...", "Removing Prior Indexes...", "Writing Indexes...",
                                      "Freeing Resources...", "Done"}),
            log.Of(PROGRESS_STATUS_LINE));
  EXPECT_EQ(std::vector<std::string>{"Rebuild Sector Indexes"}, log.Of(PROGRESS_STATUS_AREA));
  std::vector<std::string> detail1 = log.Of(PROGRESS_DETAIL1);
  ASSERT_GE(detail1.size(), 5u);
  EXPECT_EQ((std::vector<std::string>{"", "1 of 4", "2 of 4", "3 of 4", "4 of 4"}),
            std::vector<std::string>(detail1.begin(), detail1.begin() + 5));
  EXPECT_EQ((std::vector<std::string>{"", "1 of 4 NYSE/ARCA", "2 of 4 NASDAQ", "3 of 4 Tech", "4 of 4 Energy"}),
            log.Of(PROGRESS_DETAIL2));
  EXPECT_EQ((std::vector<std::string>{"8", "8"}), log.Of(PROGRESS_RANGE));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "4", "5", "6", "7", "8"}), log.Of(PROGRESS_POSITION));

  // The work folder is gone; every group has its file.
  EXPECT_FALSE(PathExists(data_.Path() + "temp"));
  std::vector<SectorIndexRecord> all = ReadIndex("All Securities");
  ASSERT_EQ(299u, all.size());  // every day but the first, which has no previous bar
  EXPECT_EQ(dates_[1], all[0].date);
  EXPECT_EQ(2, all[0].advances);  // the excluded security is not counted
  EXPECT_EQ(1, all[0].declines);
  EXPECT_EQ(1, all[0].unchanged);
  EXPECT_EQ(4, all[0].upVolume);  // (1,500 + 2,600) / 1000
  EXPECT_EQ(4, all[0].downVolume);
  EXPECT_EQ(3, all[0].unchangedVolume);
  // From bar 252 on the rising two make new highs and the falling one new lows.
  EXPECT_EQ(0, all[250].newHighs);
  EXPECT_EQ(2, all[251].newHighs);
  EXPECT_EQ(1, all[251].newLows);

  std::vector<SectorIndexRecord> tech = ReadIndex("Tech");  // 1 and 3: the excluded 5 adds nothing
  ASSERT_EQ(299u, tech.size());
  EXPECT_EQ(1, tech[0].advances);
  EXPECT_EQ(1, tech[0].declines);
  EXPECT_FLOAT_EQ(static_cast<float>((10.1 / 10 + 99.9 / 100) / 2), tech[0].closeRatio);
  std::vector<SectorIndexRecord> nasdaq = ReadIndex("NASDAQ");  // 4 only
  ASSERT_EQ(299u, nasdaq.size());
  EXPECT_EQ(1, nasdaq[0].unchanged);
  EXPECT_EQ(3, nasdaq[0].unchangedVolume);
  EXPECT_EQ(299u, ReadIndex("Energy").size());
  EXPECT_EQ(299u, ReadIndex("NYSE/ARCA").size());
  EXPECT_TRUE(PathExists(PricesPath + "Indexes/NYSE^2FARCA.idx"));
}

TEST_F(SectorJobTest, HolidayTradedByOneMemberRepeatsThePreviousDay) {
  MakeUniverse();
  AddSymbol(6, dates_, std::vector<double>(300, 7.0), 2);  // five members on trading days
  // Only security 1 trades on a Saturday: a fifth of the members.
  std::vector<int32_t> dates = dates_;
  std::vector<double> closes;
  for (int i = 0; i < 300; ++i) closes.push_back(10 + 0.1 * i);
  dates.insert(dates.begin() + 5, 20230107);  // after Friday 6 January
  closes.insert(closes.begin() + 5, 9);
  source_->symbols.erase(source_->symbols.begin());
  AddSymbol(1, dates, closes, 1, false, 1500);
  RebuildSectorIndexes(indexes_);
  std::vector<SectorIndexRecord> all = ReadIndex("All Securities");
  auto at = [&](int32_t date) {
    for (const SectorIndexRecord& r : all) {
      if (r.date == date) return r;
    }
    ADD_FAILURE() << "no record for " << date;
    return SectorIndexRecord{};
  };
  SectorIndexRecord friday = at(20230106), saturday = at(20230107);
  EXPECT_EQ(friday.advances, saturday.advances);
  EXPECT_EQ(friday.declines, saturday.declines);
  EXPECT_EQ(friday.upVolume, saturday.upVolume);
  EXPECT_EQ(friday.closeRatio, saturday.closeRatio);
}

TEST_F(SectorJobTest, TurnedOffOrSupersededJobsOnlyReportDone) {
  MakeUniverse();
  PutStaleIndex("Retired Sector");
  {
    ProgressLog log;
    SectorIndexesOff = 1;
    RebuildSectorIndexes(indexes_);
    EXPECT_EQ(1, JobCompleted.load());
    EXPECT_EQ(std::vector<std::string>{"Done"}, log.Of(PROGRESS_STATUS_LINE));
    EXPECT_FALSE(PathExists(MakeSectorIndexPath("All Securities")));
    SectorIndexesOff = 0;
  }
  LinkList& keys = JobQueueKeys();
  struct QueueCase {
    const char* what;
    std::vector<int32_t> types;  // running job first
    bool bypassed;
  } cases[] = {
      {"running job alone", {6}, false},
      {"a later price import", {6, 1, 4}, true},
      {"a later sector import", {4, 5}, true},
      {"a later rebuild", {6, 6}, true},
      {"other jobs only", {6, 1, 3, 7}, false},
  };
  for (const QueueCase& c : cases) {
    LinkListClear(keys);
    int32_t priority = 1;
    for (int32_t type : c.types) {
      std::string key = MakeJobQueueKey(priority++, 1, type);
      EXPECT_FALSE(LinkListAppend(keys, key.c_str(), static_cast<int32_t>(key.size() + 1)));
    }
    EXPECT_EQ(c.bypassed, IsLaterIndexJobQueued()) << c.what;
  }
  for (int32_t type : {6, 4}) {
    std::string key = MakeJobQueueKey(type, 1, type);
    EXPECT_FALSE(LinkListAppend(keys, key.c_str(), static_cast<int32_t>(key.size() + 1)));
  }
  EventCapture events;
  ProgressLog log;
  RebuildSectorIndexes(indexes_);
  LinkListClear(keys);
  EXPECT_EQ(1, JobCompleted.load());
  EXPECT_EQ(std::vector<std::string>{"Done"}, log.Of(PROGRESS_STATUS_LINE));
  ASSERT_EQ(1u, events.Count());
  EXPECT_EQ(EVENT_INFO, events.Events()[0].flags);
  EXPECT_EQ("Bypassing Rebuild Sector Indexes due to subsequent rebuild in queued process.", events.Events()[0].text);
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("Retired Sector")));
}

TEST_F(SectorJobTest, StopBetweenMembersKeepsWrittenFilesAndLeavesTheJobIncomplete) {
  MakeUniverse();
  ProgressLog log;
  // Stop while the second group (NASDAQ) sums its first member.
  log.OnReport([](int kind, const std::string& text) {
    if (kind == PROGRESS_DETAIL2 && text == "2 of 4 NASDAQ") JobStopRequested = 1;
  });
  RebuildSectorIndexes(indexes_);
  EXPECT_EQ(0, JobCompleted.load());
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("All Securities")));
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("NYSE/ARCA")));
  EXPECT_FALSE(PathExists(MakeSectorIndexPath("NASDAQ")));
  EXPECT_FALSE(PathExists(MakeSectorIndexPath("Tech")));
  std::vector<std::string> status = log.Of(PROGRESS_STATUS_LINE);
  EXPECT_EQ("Freeing Resources...", status[status.size() - 2]);
  EXPECT_EQ("Done", status.back());
  EXPECT_FALSE(PathExists(data_.Path() + "temp"));

  // A stop while scanning ends before any index is removed or written.
  JobStopRequested = 0;
  PutStaleIndex("Retired Sector");
  log.OnReport([](int kind, const std::string& text) {
    if (kind == PROGRESS_DETAIL1 && text == "2 of 4") JobStopRequested = 1;
  });
  RebuildSectorIndexes(indexes_);
  EXPECT_EQ(0, JobCompleted.load());
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("Retired Sector")));
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("NYSE/ARCA")));  // from the first run
}

TEST_F(SectorJobTest, PauseWaitsIn250MsStepsUnlessTheTableIgnoresIt) {
  MakeUniverse();
  std::atomic<int> waits{0};
  sleep_.OnSleep([&](uint32_t) {
    if (++waits == 3) ProcessorPaused = 0;
  });
  ProcessorPaused = 1;
  RebuildSectorIndexes(indexes_);
  EXPECT_EQ(1, JobCompleted.load());
  EXPECT_EQ((std::vector<uint32_t>{250, 250, 250}), sleep_.Waits());

  ProcessorPaused = 1;
  indexes_.noPause = 1;
  RebuildSectorIndexes(indexes_);
  EXPECT_EQ(1, JobCompleted.load());
  EXPECT_EQ(3u, sleep_.Waits().size());
  ProcessorPaused = 0;
}

TEST_F(SectorJobTest, JobRunsAtIdlePriorityOnItsThread) {
  MakeUniverse();
  std::atomic<int> policy{-1};
  source_->onListSymbols = [&] { policy = sched_getscheduler(0); };
  std::atomic<int> after{-1};
  std::thread job = StartThread([&] {
    RebuildSectorIndexes(indexes_);
    after = sched_getscheduler(0);
  });
  job.join();
  EXPECT_EQ(SCHED_IDLE, policy.load());
  EXPECT_EQ(SCHED_OTHER, after.load());  // the thread's own priority comes back afterwards
}

// --- Reading ---

TEST_F(SectorJobTest, SeriesIsLoadedOnceAndAlignedToTheBars) {
  MakeUniverse();
  RebuildSectorIndexes(indexes_);
  SectorSeriesContext context;
  context.indexes = &indexes_;
  context.currentSector = "Energy";

  // Bars over the same days as the index: the series itself is returned.
  std::vector<Prices> bars(dates_.size() - 1);
  for (size_t i = 0; i < bars.size(); ++i) bars[i].date = dates_[i + 1];
  int matched = 0;
  const SectorIndexRecord* series =
      GetSectorSeries(context, "$cursector", bars.data(), static_cast<int>(bars.size()), &matched);
  ASSERT_NE(nullptr, series);
  EXPECT_EQ(static_cast<int>(bars.size()), matched);
  EXPECT_EQ(1, series[0].advances);  // security 2 rises, 4 stays
  EXPECT_EQ(1, series[0].unchanged);
  EXPECT_NE(indexes_.dayBuffer, series);
  // Loaded under the resolved name; a second call reads no file.
  ASSERT_TRUE(std::filesystem::remove(MakeSectorIndexPath("Energy")));
  EXPECT_EQ(series, GetSectorSeries(context, "Energy", bars.data(), static_cast<int>(bars.size()), &matched));

  // "$curexchange" names the security's exchange, whose name keeps its "/".
  ExchangeNameLookup previous = SetExchangeNameLookup([](int32_t ident, std::string& name) {
    name = ident == 1 ? "NYSE/ARCA" : "";
    return ident == 1;
  });
  context.exchangeIdent = 1;
  const SectorIndexRecord* exchange =
      GetSectorSeries(context, "$curexchange", bars.data(), static_cast<int>(bars.size()), &matched);
  SetExchangeNameLookup(previous);
  ASSERT_NE(nullptr, exchange);
  EXPECT_EQ(2, exchange[0].advances);
  EXPECT_EQ(1, exchange[0].declines);

  // A security with a day the index lacks gets the day buffer with a zero record there.
  std::vector<Prices> other = {bars[0], bars[1], bars[2]};
  other[1].date = 20230107;  // a Saturday
  other[2].date = bars[1].date + 0;
  other[2].date = DayNumberToDateInt(DateIntToDayNumber(20230109));
  const SectorIndexRecord* aligned = GetSectorSeries(context, "Tech", other.data(), 3, &matched);
  ASSERT_EQ(indexes_.dayBuffer, aligned);
  EXPECT_EQ(3, matched);
  EXPECT_EQ(bars[0].date, aligned[0].date);
  EXPECT_EQ(0, aligned[1].date);
  EXPECT_EQ(20230109, aligned[2].date);

  // Other periodicities, turned-off indexes and unknown groups give nothing.
  context.periodicity = PERIOD_WEEKLY;
  EXPECT_EQ(nullptr, ReadSectorIndex(context, "NASDAQ"));
  context.periodicity = PERIOD_DAILY;
  SectorIndexesOff = 1;
  EXPECT_EQ(nullptr, GetSectorSeries(context, "NASDAQ", bars.data(), 3, &matched));
  EXPECT_EQ(0, matched);
  SectorIndexesOff = 0;
  EXPECT_EQ(nullptr, GetSectorSeries(context, "No Such Sector", bars.data(), 3, &matched));

  // After clearing, the table reads the files again.
  indexes_.ClearSectorIndexes();
  EXPECT_NE(nullptr, GetSectorSeries(context, "NASDAQ", bars.data(), 3, &matched));
}

TEST_F(SectorFolderTest, ReadSkipsEmptyDaysDaysBeforeTheSpanAndRepeatedDays) {
  source_->first = 20240102;
  source_->last = 20240110;
  SectorIndexRecord r;
  std::vector<SectorIndexRecord> records;
  auto add = [&](int32_t date, int16_t advances, float ratio) {
    r = SectorIndexRecord{};
    r.date = date;
    r.advances = advances;
    r.closeRatio = ratio;
    records.push_back(r);
  };
  add(20240101, 1, 1);  // before the span
  add(20240103, 2, 1);
  add(20240103, 3, 1);  // the same day again: the later one wins
  add(20240104, 0, 0);  // no data
  add(20240105, 4, 1);
  EXPECT_EQ(CreateFolderPath(SectorIndexFolder()), 0);
  {
    FilePtr file = OpenFileShared(MakeSectorIndexPath("Mixed"), "wb", ShareMode::DenyAll);
    for (const SectorIndexRecord& rec : records) {
      unsigned char bytes[SECTOR_INDEX_RECORD_SIZE];
      EncodeSectorIndexRecord(rec, bytes);
      fwrite(bytes, 1, sizeof bytes, file.get());
    }
  }
  SectorIndexes indexes;
  SectorSeriesContext context;
  context.indexes = &indexes;
  const SectorIndexRecord* series = ReadSectorIndex(context, "Mixed");
  ASSERT_NE(nullptr, series);
  HashCell<Etype>* cell = indexes.HashTableFind("dMixed");
  ASSERT_TRUE(indexes.HashTableWasFound());
  ASSERT_EQ(2, static_cast<SectorSeriesEntry*>(cell->payload)->count);
  EXPECT_EQ(20240103, series[0].date);
  EXPECT_EQ(3, series[0].advances);
  EXPECT_EQ(20240105, series[1].date);
}

TEST_F(SectorFolderTest, IndexBarsChainTheCloseFromTen) {
  source_->first = 20240101;
  source_->last = 20240131;
  DayNumber start = DateIntToDayNumber(20240101);
  DayAccumulators sums(40);
  std::vector<SectorIndexRecord> work(3);
  int32_t dates[] = {20240102, 20240103, 20240108};
  float ratios[] = {1.02f, 0.99f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    work[i].date = dates[i];
    work[i].advances = 1;
    work[i].upVolume = 2000 + i * 1000;
    work[i].closeRatio = ratios[i];
    work[i].highOffset = 2.0f;
    work[i].lowOffset = -1.0f;
  }
  AddWorkRecords(sums, start, work.data(), work.size());
  ASSERT_EQ(0, WriteSectorIndex(sums, "Chain", start));
  EXPECT_EQ(3, CountSectorIndexRecords("Chain"));

  std::vector<Prices> bars(5);
  bars[4].close = 99;  // zeroed by the reader
  ASSERT_EQ(3, ReadSectorIndexBars("Chain", bars.data(), 5, PERIOD_DAILY, nullptr));
  EXPECT_NEAR(10.2, bars[0].close, 1e-5);
  EXPECT_NEAR(10.098, bars[1].close, 1e-5);
  EXPECT_NEAR(10.098, bars[2].close, 1e-5);
  EXPECT_NEAR(10.2 * 1.02, bars[0].high, 1e-5);
  EXPECT_NEAR(10.2 * 0.99, bars[0].low, 1e-5);
  EXPECT_NEAR(10.2, bars[0].open, 1e-5);
  EXPECT_EQ(2, bars[0].volume);
  EXPECT_EQ(0, bars[0].openInterest);
  EXPECT_EQ(0, bars[4].close);

  // Weekly bars as price files aggregate: Tuesday and Wednesday, then Monday.
  ASSERT_EQ(2, ReadSectorIndexBars("Chain", bars.data(), 5, PERIOD_WEEKLY, nullptr));
  EXPECT_EQ(20240103, bars[0].date);
  EXPECT_NEAR(10.098, bars[0].close, 1e-5);
  EXPECT_NEAR(10.2 * 1.02, bars[0].high, 1e-5);
  EXPECT_EQ(5, bars[0].volume);
  EXPECT_EQ(20240108, bars[1].date);

  // maxBars bounds the days read.
  EXPECT_EQ(2, ReadSectorIndexBars("Chain", bars.data(), 2, PERIOD_DAILY, nullptr));
  EXPECT_EQ(-1, ReadSectorIndexBars("Missing", bars.data(), 5, PERIOD_DAILY, nullptr));
  EXPECT_EQ(0, CountSectorIndexRecords("Missing"));
}

// --- On-demand builds ---

TEST_F(SectorJobTest, MissingSectorIsBuiltOnDemandOnlyWhereAllowed) {
  MakeUniverse();
  ProgressLog log;
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Charting", 0);

  // Refused while an import or a rebuild runs.
  for (int32_t type : {JOB_IMPORT_PRICES, JOB_IMPORT_SECTORS, JOB_REBUILD_INDEXES}) {
    RunningJobType = type;
    EXPECT_EQ(0, CountSectorIndexRecords("Tech")) << type;
  }
  RunningJobType = 1;
  EXPECT_EQ(299, CountSectorIndexRecords("tech"));  // found whatever the letter case
  std::vector<std::string> status = log.Of(PROGRESS_STATUS_LINE);
  EXPECT_EQ((std::vector<std::string>{"Charting", "Building Sector Index...", "Charting"}), status);
  EXPECT_FALSE(PathExists(data_.Path() + "temp"));
  // Excluded members are left out, as in the job.
  std::vector<SectorIndexRecord> tech = ReadIndex("Tech");
  EXPECT_EQ(1, tech[0].advances);
  EXPECT_EQ(1, tech[0].declines);

  // A sector of 101 members waits for the job; so does an unknown one.
  std::vector<int32_t> many;
  for (int32_t i = 0; i < 101; ++i) many.push_back(i < 3 ? i + 1 : 1000 + i);
  source_->AddSector(12, "Big", many);
  SectorSeriesContext context;
  context.indexes = &indexes_;
  int matched = 0;
  std::vector<Prices> bars(3);
  EXPECT_EQ(nullptr, GetSectorSeries(context, "Big", bars.data(), 3, &matched));
  EXPECT_FALSE(PathExists(MakeSectorIndexPath("Big")));
  EXPECT_EQ(-1, ReadSectorIndexBars("Unknown", bars.data(), 3, PERIOD_DAILY, nullptr));
  // 100 members (the excluded one does not count) are built.
  source_->symbols.push_back({1100, 1, true});
  source_->AddSector(13, "Hundred", [] {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < 100; ++i) v.push_back(i < 3 ? i + 1 : 1000 + i);
    v.push_back(1100);
    return v;
  }());
  EXPECT_EQ(299, CountSectorIndexRecords("Hundred"));
  // Turned off: nothing is built.
  SectorIndexesOff = 1;
  EXPECT_EQ(0, CountSectorIndexRecords("Energy"));
  SectorIndexesOff = 0;
}

// A sector's file is the one of its row's spelling, however a formula spells it; a group whose
// name only resembles another's after escaping has a file of its own.
TEST_F(SectorJobTest, GroupsAreFoundByTheirRowsSpellingAndNeverShareAFile) {
  MakeUniverse();
  source_->AddSector(12, "NYSE-ARCA", {4});  // the exchange is "NYSE/ARCA"
  std::vector<int32_t> many;
  for (int32_t i = 0; i < 101; ++i) many.push_back(i < 3 ? i + 1 : 1000 + i);
  source_->AddSector(13, "Gappy", many);
  RebuildSectorIndexes(indexes_);
  EXPECT_EQ(2, ReadIndex("NYSE/ARCA")[0].advances);
  EXPECT_EQ(1, ReadIndex("NYSE-ARCA")[0].unchanged);
  EXPECT_EQ(0, ReadIndex("NYSE-ARCA")[0].advances);

  // Too large to build on demand, the sector is read from the job's file under any spelling.
  EXPECT_EQ(299, CountSectorIndexRecords("GAPPY"));
  SectorSeriesContext context;
  context.indexes = &indexes_;
  std::vector<Prices> bars(dates_.size() - 1);
  for (size_t i = 0; i < bars.size(); ++i) bars[i].date = dates_[i + 1];
  int matched = 0;
  const SectorIndexRecord* gappy =
      GetSectorSeries(context, "gappy", bars.data(), static_cast<int>(bars.size()), &matched);
  ASSERT_NE(nullptr, gappy);
  EXPECT_EQ(2, gappy[0].advances);
  std::vector<Prices> indexBars(400);
  EXPECT_EQ(299, ReadSectorIndexBars("gAPPY", indexBars.data(), 400, PERIOD_DAILY, nullptr));

  // Built on demand under another spelling, the file takes the row's.
  ASSERT_TRUE(std::filesystem::remove(MakeSectorIndexPath("Tech")));
  EXPECT_EQ(299, CountSectorIndexRecords("TECH"));
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("Tech")));
  EXPECT_FALSE(PathExists(MakeSectorIndexPath("TECH")));
}

TEST_F(SectorJobTest, OnDemandBuildsOnTwoThreadsTakeTurnsWithTheWorkFolder) {
  MakeUniverse();
  std::vector<std::thread> threads;
  std::vector<int> counts(4, -1);
  const char* names[] = {"Tech", "Energy", "Tech", "Energy"};
  for (int t = 0; t < 4; ++t) {
    threads.push_back(StartThread([&, t] {
      std::vector<Prices> bars(400);
      counts[static_cast<size_t>(t)] = ReadSectorIndexBars(names[t], bars.data(), 400, PERIOD_DAILY, nullptr);
    }));
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ((std::vector<int>{299, 299, 299, 299}), counts);
  EXPECT_EQ(1, ReadIndex("Tech")[0].declines);
  EXPECT_EQ(1, ReadIndex("Energy")[0].unchanged);
}

TEST_F(SectorJobTest, HolderOfTheDatabaseLockDoesNotWaitForABusyWorkFolder) {
  MakeUniverse();
  // The job takes the work folder, then blocks in its first table read until released.
  std::mutex mutex;
  std::condition_variable changed;
  bool reading = false, release = false;
  source_->onListSymbols = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    reading = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  std::thread job = StartThread([&] { RebuildSectorIndexes(indexes_); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return reading; });
  }
  // Should the count wait for the work folder, the job (held until released) would never give
  // it up: a watchdog lets the job go after a while so that the failure does not hang the run.
  bool counted = false, watchdogFired = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return counted; })) {
      watchdogFired = true;
      release = true;
      changed.notify_all();
    }
  });
  {
    DatabaseLockGuard holding;
    EXPECT_EQ(0, CountSectorIndexRecords("Tech"));  // returns at once, without the file
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    counted = true;
    release = true;
    changed.notify_all();
  }
  watchdog.join();
  EXPECT_FALSE(watchdogFired) << "the holder of the database lock waited for the work folder";
  job.join();
  source_->onListSymbols = nullptr;
  EXPECT_EQ(1, JobCompleted.load());
  EXPECT_EQ(299, CountSectorIndexRecords("Tech"));  // written by the job
}

}  // namespace
}  // namespace mv::test
