// The daily signal run as a queued job on the controller, on real tables, price files and a
// data folder: its symbol sets, the day's signal file with its creation bits and portfolio
// marks, the run date without prices, the failures, pruning after a scheduled run, the e-mail
// and web-page hand-off, and the Daily Signal schedule that queues it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/JobControl.h"
#include "db/ScopedDatabases.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "jobs/ProcessorHooks.h"
#include "jobs/SchedulePages.h"
#include "jobs/Schedules.h"
#include "run/GeneratedSymbols.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalRun.h"
#include "signals/SignalSetups.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

constexpr int32_t kRunFirstDate = 20230102;
constexpr int kRunBars = 300;

struct RecordingShell final : ControllerShellHooks {
  void WakeBackgroundPainter() override {}
  void OpenDailySignals(int32_t ident, int32_t day) override {
    std::lock_guard<std::mutex> hold(lock);
    opened.emplace_back(ident, day);
  }
  std::mutex lock;
  std::vector<std::pair<int32_t, int32_t>> opened;
};

struct RecordingDistributor final : SignalDistributor {
  std::string SendSignalEmail(const SignalEmailRequest& r) override {
    emails.push_back(r);
    return "mail refused";
  }
  std::string PublishSignalWebpage(const SignalWebpageRequest& r) override {
    pages.push_back(r);
    return "";
  }
  std::vector<SignalEmailRequest> emails;
  std::vector<SignalWebpageRequest> pages;
};

class SignalRunJob : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE, TABLE_SCH, TABLE_PGP}) {
      Create(SystemDb, t);
    }
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_CFG, TABLE_QUE}) Create(ResultsDb, t);
    ClearJobState();
    StartupInProgress = 0;
    ProgramClosing = 0;
    // Stocks 1 to 6, the excluded stock 8 and the index 7 (category 2), which no set takes.
    securities_.Make(databases_, 6, kRunBars, kRunFirstDate);
    AddGeneratedSymbol(8, kRunBars, kRunFirstDate, true);
    {
      const auto bars = RandomWalk(7, kRunBars, kRunFirstDate);
      ASSERT_EQ(WritePriceFile(nullptr, 7, "IDX", bars.data(), kRunBars, 0), 0);
      SecurityRecord r{};
      r.ident = 7;
      Text(r.symbol, "IDX");
      r.category = 2;
      Put(SecuritiesDb, r);
    }
    PutSector(40, "Tech/Growth", "2,3,3,8");
    previousShell_ = GetControllerShellHooks();
    SetControllerShellHooks(shell_);
    previousBody_ = RegisterJobBody("RunDailySignals", {});
    RegisterDailySignalsJob();
    lastDay_ = DateIntToDayNumber(kRunFirstDate) + kRunBars - 1;
  }
  void TearDown() override {
    StopController();
    RegisterJobBody("RunDailySignals", previousBody_);
    SetControllerShellHooks(previousShell_);
    SetSignalDistributor(nullptr);
    ClearJobState();
  }

  // A setup with one system per entry of `sectors` (0: all securities).
  int32_t PutSetup(const char* name, const std::vector<int32_t>& sectors, const char* buySell = "7",
                   int32_t portsize = 2) {
    auto setup = std::make_unique<SignalSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    Text(setup->name, name);
    Text(setup->buy_sell, buySell);
    setup->portsize = portsize;
    setup->daystokeep = 2;
    setup->symreuse = 1;
    EXPECT_TRUE(InsertSignalSetup(*setup).Passed());
    std::vector<SignalSystem> systems;
    for (size_t i = 0; i < sectors.size(); ++i) {
      auto s = std::make_unique<SignalSystem>();
      std::memset(s.get(), 0, sizeof *s);
      s->pgp_ident = sectors[i];
      Text(s->name, ("System " + std::to_string(i + 1)).c_str());
      Text(s->entry_str, "mov(close,3,s) > mov(close,9,s)");
      Text(s->exit_str, "mov(close,3,s) < mov(close,9,s)");
      Text(s->use_first, "1");
      s->priority = static_cast<int32_t>(i + 1);
      systems.push_back(*s);
    }
    EXPECT_TRUE(ReplaceSignalSystems(setup->ident, systems).Passed());
    ident_ = setup->ident;
    return setup->ident;
  }

  void RunQueued(const SignalsJobRequest& request, const std::string& name) {
    ASSERT_EQ(QueueSignalsJob(nullptr, request, name), 0);
    RunController();
  }
  void RunController() {
    ASSERT_EQ(StartController(), 0);
    ASSERT_TRUE(WaitUntil([] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, 60));
    StopController();
  }
  SignalsJobRequest Request(DayNumber day) const {
    SignalsJobRequest r;
    r.signalIdent = ident_;
    r.signalsDate = day;
    r.showListing = 1;
    return r;
  }
  std::vector<SignalFileRecord> ReadDay(const std::string& name, DayNumber day) {
    std::filesystem::path file;
    EXPECT_TRUE(SignalFilePath(name, DayNumberToDateInt(day), file));
    std::vector<SignalFileRecord> records;
    EXPECT_EQ(ReadSignalFile(file, records), 0) << file;
    return records;
  }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& e : events_.Events()) n += e.text == text;
    return n;
  }

  TestDataFolder data_;
  ScopedDatabases databases_;
  GeneratedSecurities securities_;
  EventCapture events_;
  std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
  std::shared_ptr<ControllerShellHooks> previousShell_;
  JobBody previousBody_;
  int32_t ident_ = 0;
  DayNumber lastDay_ = 0;
};

TEST_F(SignalRunJob, TheQueuedJobWritesTheDaysFileFromTheSystemsSymbolSets) {
  PutSetup("Evening", {0, 40});
  RunQueued(Request(lastDay_), "Evening");
  EXPECT_EQ(Count("Processing completed successfully for Signals: Evening"), 1u);
  const std::vector<SignalFileRecord> records = ReadDay("Evening", lastDay_);
  ASSERT_FALSE(records.empty());
  // All securities: the stocks 1 to 6 (7 is an index, 8 excluded); the sector: its members 2
  // and 3, each once though 3 is listed twice (8 is excluded).
  std::set<std::string> all, sector;
  std::set<std::string> seen;
  for (const SignalFileRecord& r : records) {
    (r.system == "System 1" ? all : sector).insert(r.symbol);
    const std::string line = FormatSignalLine(r);
    EXPECT_TRUE(seen.insert(line).second) << line;
  }
  EXPECT_GT(all.size(), 2u);
  for (const std::string& s : all) EXPECT_TRUE(s >= "S1" && s <= "S6" && s.size() == 2) << s;
  EXPECT_FALSE(sector.empty());
  for (const std::string& s : sector) EXPECT_TRUE(s == "S2" || s == "S3") << s;
  for (const SignalFileRecord& r : records) {
    EXPECT_EQ(r.sector, r.system == "System 1" ? "All Securities" : "Tech/Growth");
  }
  // File order: E, X, P, O; the portfolio marks are the setup's size; at most two positions
  // are marked among the held and exiting lines.
  std::string kinds;
  for (const SignalFileRecord& r : records) kinds += r.kind;
  EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end(), [](char a, char b) {
    return std::string("EXPO").find(a) < std::string("EXPO").find(b);
  })) << kinds;
  size_t marked = 0;
  for (const SignalFileRecord& r : records) {
    EXPECT_TRUE(r.portfolio == 0 || r.portfolio == 2);
    if ((r.kind == 'P' || r.kind == 'X') && r.portfolio) ++marked;
  }
  EXPECT_LE(marked, 2u);
  EXPECT_GT(std::count_if(records.begin(), records.end(), [](auto& r) { return r.portfolio != 0; }), 0);
  // The listing opens on the setup and day.
  ASSERT_EQ(shell_->opened.size(), 1u);
  EXPECT_EQ(shell_->opened[0], (std::pair<int32_t, int32_t>{ident_, lastDay_}));

  // The same run with only P lines asked for: the O lines are always written, nothing else.
  PutSetup("Held only", {0}, "4");
  RunQueued(Request(lastDay_), "Held only");
  std::string heldKinds;
  for (const SignalFileRecord& r : ReadDay("Held only", lastDay_)) heldKinds += r.kind;
  EXPECT_EQ(heldKinds.find_first_not_of("PO"), std::string::npos) << heldKinds;
  EXPECT_NE(heldKinds.find('O'), std::string::npos);
}

TEST_F(SignalRunJob, ADayWithoutPricesWritesNothingAndOpensNothing) {
  PutSetup("Weekend", {0});
  RunQueued(Request(lastDay_ + 1), "Weekend");
  const std::string date = FormatDateInt(0, DayNumberToDateInt(lastDay_ + 1));
  EXPECT_EQ(Count("No prices were available for " + date +
                  ".  Signals for Weekend were not created or distributed since no prices were available."),
            1u);
  EXPECT_EQ(Count("Processing completed successfully for Signals: Weekend"), 1u);
  std::filesystem::path file;
  ASSERT_TRUE(SignalFilePath("Weekend", DayNumberToDateInt(lastDay_ + 1), file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(shell_->opened.empty());
}

TEST_F(SignalRunJob, FailuresEndTheJobWithTheirTexts) {
  // No setup of that ident.
  SignalsJobRequest missing;
  missing.signalIdent = 999;
  missing.signalsDate = lastDay_;
  RunQueued(missing, "Gone");
  // A system whose sector is not in the securities database.
  SectorRecord orphan{};
  Text(orphan.grp_name, "Orphan");
  orphan.grp_ident = 41;
  Put(SystemDb, orphan);
  PutSetup("Lost", {41});
  RunQueued(Request(lastDay_), "Lost");
  // A formula the interpreter refuses.
  PutSetup("Broken", {0});
  auto broken = LoadSignalSystems(ident_);
  Text(broken[0].entry_str, "close >> 3");
  ASSERT_TRUE(ReplaceSignalSystems(ident_, broken).Passed());
  RunQueued(Request(lastDay_), "Broken");

  std::vector<std::string> errors;
  for (const auto& e : events_.Events()) {
    if (e.text.find("Signals: ") != std::string::npos && e.text.find("successfully") == std::string::npos &&
        e.text.find("Processing") == std::string::npos) {
      errors.push_back(e.text);
    }
  }
  auto logged = [&](const std::string& part) {
    return std::any_of(errors.begin(), errors.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(logged("Unable to locate Signal definitions in database.")) << ::testing::PrintToString(errors);
  EXPECT_TRUE(logged("Sector 'Orphan' is requested by Signal Lost but undefined as a valid Sector."))
      << ::testing::PrintToString(errors);
  EXPECT_EQ(Count("Processing completed successfully for Signals: Broken"), 0u);
  std::filesystem::path file;
  ASSERT_TRUE(SignalFilePath("Broken", DayNumberToDateInt(lastDay_), file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(shell_->opened.empty());
}

TEST_F(SignalRunJob, TheDistributionIsHandedOverWhenAskedAndInstalled) {
  const int32_t ident = PutSetup("Mailed", {0});
  auto setup = LoadSignalSetup(ident);
  setup->use_eml = 1;
  setup->use_loc = 1;
  ASSERT_TRUE(UpdateSignalSetup(*setup, "Mailed").Passed());
  EmailRecipient a{}, b{}, c{};
  // New recipients (ident 0) get their idents from the counter.
  Text(a.name, "A");
  Text(a.email, "a@example.com\r\n");
  a.altfiller = 1;
  Text(b.name, "B");  // linked, but without an address
  Text(c.name, "C");
  Text(c.email, "c@example.com");
  c.use_nbsp = 1;
  for (EmailRecipient* r : {&a, &b, &c}) ASSERT_TRUE(SaveEmailRecipient(*r).Passed());
  ASSERT_TRUE(ReplaceSignalRecipients(ident, {a.ident, b.ident, c.ident}).Passed());

  // Two runs: the first does not ask for the distribution, so only the second hands it over.
  auto distributor = std::make_shared<RecordingDistributor>();
  SetSignalDistributor(distributor);
  SignalsJobRequest asked = Request(lastDay_);
  asked.sendEmails = 1;
  asked.loadWebsites = 1;
  ASSERT_EQ(QueueSignalsJob(nullptr, Request(lastDay_), "Mailed"), 0);
  ASSERT_EQ(QueueSignalsJob(nullptr, asked, "Mailed"), 0);
  RunController();
  ASSERT_EQ(distributor->emails.size(), 1u);
  EXPECT_EQ(distributor->emails[0].recipients, "a@example.com\f;c@example.com\v");
  EXPECT_EQ(distributor->emails[0].signalName, "Mailed");
  EXPECT_EQ(distributor->emails[0].date, DayNumberToDateInt(lastDay_));
  // The failure the distributor reports is logged, and the job's closing line says so.
  EXPECT_EQ(Count("mail refused"), 1u);
  EXPECT_EQ(Count("Processing completed with errors for Signals: Mailed: mail refused"), 1u);
  ASSERT_EQ(distributor->pages.size(), 1u);
  EXPECT_EQ(std::string(distributor->pages[0].setup->name), "Mailed");

  // Nothing installed: the run completes all the same.
  SetSignalDistributor(nullptr);
  RunQueued(asked, "Mailed");
  EXPECT_EQ(Count("Processing completed successfully for Signals: Mailed"), 2u);
}

TEST_F(SignalRunJob, AScheduleQueuesTheRunWhichPrunesOldFiles) {
  const int32_t ident = PutSetup("Nightly", {0});
  // Three older files; two days are kept.
  std::filesystem::path folder;
  ASSERT_TRUE(ResolveSignalFolder("Nightly", folder));
  std::filesystem::create_directories(folder);
  for (const char* old : {"20200101.csv", "20200102.csv", "20200103.csv"}) std::ofstream(folder / old) << "";
  std::ofstream(folder / "notes.csv") << "";

  // The schedule's settings as the Daily Signal page builds them, offset "Minus One": the run
  // date is the day before the clock's today.
  FakeClock clock;
  SetClock(&clock);
  clock.SetDate(DayNumberToDateInt(lastDay_ + 1));
  SignalPageState page;
  page.signalIdent = ident;
  page.offsetIndex = 2;
  Schedule schedule{};
  Text(schedule.name, "Nightly run");
  schedule.type = SCHEDULE_DAILY_SIGNAL;
  Text(schedule.settings, BuildSignalSettings(page).c_str());
  ASSERT_EQ(RunSchedule(schedule), 0);
  RunController();
  SetClock(nullptr);

  EXPECT_FALSE(ReadDay("Nightly", lastDay_).empty());
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.insert(e.path().filename().string());
  const std::string today = std::to_string(DayNumberToDateInt(lastDay_)) + ".csv";
  EXPECT_EQ(left, (std::set<std::string>{"20200103.csv", today, "notes.csv"}));
  EXPECT_TRUE(shell_->opened.empty());  // a scheduled run opens no listing
}

TEST_F(SignalRunJob, AHeldSymbolWithoutTheRunDatesBarIsLogged) {
  // Stock 9 ends three days early; a system that never exits holds it to its last bar.
  AddGeneratedSymbol(9, kRunBars - 3, kRunFirstDate);
  PutSetup("Holder", {0});
  auto systems = LoadSignalSystems(ident_);
  Text(systems[0].entry_str, "close > 0");
  Text(systems[0].exit_str, "close < 0");
  ASSERT_TRUE(ReplaceSignalSystems(ident_, systems).Passed());
  RunQueued(Request(lastDay_), "Holder");
  const std::string text = "Symbol S9 had been held by Signal 'Holder' but is missing prices for " +
                           FormatDateInt(0, DayNumberToDateInt(lastDay_)) + ". Last price on " +
                           FormatDateInt(0, DayNumberToDateInt(lastDay_ - 3));
  EXPECT_EQ(Count(text), 1u);
  EXPECT_EQ(Count("Processing completed successfully for Signals: Holder"), 1u);
  // The others are held on the run date: P lines, none for S9.
  size_t held = 0;
  for (const SignalFileRecord& r : ReadDay("Holder", lastDay_)) {
    EXPECT_NE(r.symbol, "S9");
    held += r.kind == 'P';
  }
  EXPECT_EQ(held, 6u);
}

// The replay gives the same lines and trades on one thread and on several.
TEST_F(SignalRunJob, TheReplayIsTheSameOnAnyNumberOfThreads) {
  std::vector<SignalRunSystem> systems(2);
  for (int s = 0; s < 2; ++s) {
    SignalReplaySystem& r = systems[static_cast<size_t>(s)].system;
    r.name = "T" + std::to_string(s);
    r.sector = "All Securities";
    r.entryFormula = s ? "close > mov(close,7,s)" : "mov(close,3,s) > mov(close,9,s)";
    r.exitFormula = s ? "close < mov(close,7,s)" : "mov(close,3,s) < mov(close,9,s)";
    r.rankFormula = s ? "close" : "";
    r.entryPriceFormula = r.exitPriceFormula = "ref(open, 1)";
    r.useFirst = true;
    for (int32_t id = 1; id <= 5; ++id) {
      SignalRunSymbol symbol;
      symbol.work.SymbolIdent = id;
      std::snprintf(symbol.work.Symbol, sizeof symbol.work.Symbol, "S%d", id);
      systems[static_cast<size_t>(s)].symbols.push_back(symbol);
    }
  }
  SignalReplayDays days;
  days.runDay = lastDay_;
  days.firstDay = lastDay_ - kSignalHistoryDays;
  SignalRunReplay one, four;
  std::string error;
  ASSERT_EQ(ReplaySignalSystems(systems, days, CurrentTradeSettings, 1, one, error), ReplayOutcome::Done) << error;
  ASSERT_EQ(ReplaySignalSystems(systems, days, CurrentTradeSettings, 4, four, error), ReplayOutcome::Done) << error;
  ASSERT_FALSE(one.lines.empty());
  ASSERT_EQ(one.lines.size(), four.lines.size());
  for (size_t i = 0; i < one.lines.size(); ++i) {
    EXPECT_EQ(one.lines[i].record, four.lines[i].record) << i;
    EXPECT_EQ(one.lines[i].key, four.lines[i].key) << i;
  }
  for (size_t d = 0; d < one.dayLists.size(); ++d) {
    ASSERT_EQ(one.dayLists[d].size(), four.dayLists[d].size()) << d;
    for (size_t i = 0; i < one.dayLists[d].size(); ++i) {
      EXPECT_EQ(one.dayLists[d][i].symbol, four.dayLists[d][i].symbol);
      EXPECT_EQ(one.dayLists[d][i].exitDate, four.dayLists[d][i].exitDate);
    }
  }
  EXPECT_TRUE(one.pricesOnRunDate);
}

}  // namespace
}  // namespace mv::test
