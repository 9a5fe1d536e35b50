#include "oneclick/OneClickPeriodLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/TempReportFolders.h"
#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/InstalledFunction.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "core/Sleep.h"
#include "core/StartThread.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "formula/EvalContext.h"
#include "formula/FormulaHistory.h"
#include "formula/StrategyTexts.h"
#include "oneclick/OneClickClear.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/OneClickUpkeep.h"
#include "run/CombinationBuilder.h"
#include "run/DayTradeStore.h"
#include "run/MultiSystemRun.h"
#include "run/NestedRun.h"
#include "run/OneClickPeriods.h"
#include "run/OneClickTradeFiles.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

InstalledFunction<OneClickSearchFunction> installedSearch;
InstalledFunction<PeriodWaitFunction> installedWait;

constexpr int kMulNameTag = 0;   // mul "key": UPPER(name)
constexpr int kStrIdentTag = 1;  // str "key1": ident
// The nested Multi-System of a period starts this many days before the period, so that its
// formulas see the bars just before the first entry day; its bars are loaded from as far back as
// its members' formulas need (MembersHistoryBars).
constexpr int32_t kPeriodLeadDays = 5;
constexpr int32_t kPeriodNoticeFlags = EVENT_INFO | EVENT_ERROR;

template <class... Args>
std::string Formatted(const char* format, const std::string& name, const std::string& period, Args... more) {
  char text[600];
  std::snprintf(text, sizeof text, format, name.c_str(), period.c_str(), more...);
  return text;
}

OneClickSearchFunction SearchFunction() {
  OneClickSearchFunction search = installedSearch.Get();
  return search ? search : OneClickSearchFunction(RunSearch);
}

bool WaitStep(Event& completion, uint32_t milliseconds) {
  const PeriodWaitFunction wait = installedWait.Get();
  return wait ? wait(completion, milliseconds) : completion.WaitFor(milliseconds);
}

// A numbered setting of the setup's run folder.
int32_t RunSetting(int32_t setupIdent, int32_t ident, int32_t seq) {
  LockedLocalHandle local(GetOneClickFolder(setupIdent));
  return GetSettingInt(local.get(), ident, seq);
}
void PutRunSetting(int32_t setupIdent, int32_t ident, int32_t seq, int32_t value) {
  LockedLocalHandle local(GetOneClickFolder(setupIdent));
  // A failed write is logged by the settings layer; the loop goes on with its own count.
  (void)PutSettingInt(local.get(), ident, seq, value);
}
// The counters of the optimisation series start again with a new period's search.
void ResetOptimisationCounters(int32_t setupIdent) {
  for (int32_t ident : {SETTING_ONECLICK_SINCE_OPTIMISATION, SETTING_ONECLICK_SLOT1_COUNTER,
                        SETTING_ONECLICK_SLOT2_COUNTER}) {
    PutRunSetting(setupIdent, ident, 0, 0);
  }
}

void ReportMinutesLeft(int32_t minutes) {
  ReportProcessorProgress(PROGRESS_MINUTES_LEFT, "", std::max(minutes, 0));
}

// Ends the run with `text` as the job's error; the request's event is set as the search would.
void FailRun(SearchRequest& request, const std::string& text) {
  FailJob(text);
  if (request.Completion) request.Completion->Set();
}

// The search of one period: runs on its own thread while this (the job) thread counts the
// minutes it spends, honours a pause and a stop, and ends it through the terminate flag when the
// budget is used up. Returns once the search thread has ended and is joined.
void SearchPeriod(SearchRequest& request, const OneClickSetup& setup, DayNumber first, DayNumber last,
                  int32_t budget, int32_t& spent) {
  Event& completion = *request.Completion;
  completion.Reset();
  request.StartDay = first;
  request.EndDay = last;
  request.PeriodRun = 1;
  request.Rolling = setup.rolling;
  request.RollDays = setup.rolldays;
  request.RollBuff = setup.rollbuff;
  request.OneClickRecord = &setup;
  RequestSearchTerminate(request, false);

  const OneClickSearchFunction search = SearchFunction();
  std::thread thread = StartThread(SourcePlace(), [&request, &completion, search] {
    (void)search(request);
    // The event is what the job thread waits on: it is set however the search ended.
    completion.Set();
  });
  if (!thread.joinable()) {
    FailJob(kNoSearchThreadText);
    return;
  }
  ReportMinutesLeft(budget - spent);
  uint32_t minuteTick = GetTickCount32();
  while (!WaitStep(completion, kPeriodWaitStepMs)) {
    // Paused time does not count: the minute timer moves on with every paused step.
    while (ProcessorPaused.load() && !JobStopRequested.load()) {
      SleepMs(kPausedStepMs);
      minuteTick += kPausedStepMs;
    }
    if (JobStopRequested.load()) {
      RequestSearchTerminate(request);
    } else if (PollMinuteTimer(minuteTick)) {
      ++spent;
      PutRunSetting(setup.ident, SETTING_ONECLICK_PERIOD_MINUTES, first, spent);
      ReportMinutesLeft(budget - spent);
      if (spent >= budget) RequestSearchTerminate(request);
    }
  }
  thread.join();
  ReportMinutesLeft(0);
  completion.Reset();
}

// The formula texts of one member's strategy.
struct MemberTexts {
  std::string Entry, Exit, Rank, Conditions;
};

// The period's strategies as dyn rows: one per member of the "TM: " system, numbered from 1,
// with the member's sector and side and its strategy's texts, which also go to `texts`. False
// when the system does not exist. The caller holds the lock.
bool WritePeriodStrategies(const OneClickSetup& setup, DayNumber first, DayNumber last,
                           MultiSystemSetup& system, std::vector<MemberTexts>& texts) {
  DeleteDynamicStrategies(nullptr, setup.ident, first);
  std::memset(&system, 0, sizeof system);
  CopyFixedText(system.name, OneClickSystemName(FixedText(setup.name), 1));
  LockedLocalHandle local(&SystemDb);
  std::string error;
  if (cbchain(nullptr, local.get(), &system, nullptr, kMulNameTag, &error) != 0) return false;
  int32_t number = 0;
  for (const MultiSystemMember& member : ReadMultiSystemMembers(system.ident)) {
    ++number;
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    strategy->ident = member.str_ident;
    if (cbchain(nullptr, local.get(), strategy.get(), nullptr, kStrIdentTag, &error) != 0) continue;
    auto row = std::make_unique<DynamicStrategy>();
    std::memset(row.get(), 0, sizeof *row);
    row->ocs_ident = setup.ident;
    row->begdate = first;
    row->ident = number;
    row->pgp_ident = member.pgp_ident;
    row->ls = member.ls;
    CopyFixedText(row->entry_str, FixedText(strategy->entry_str));
    CopyFixedText(row->exit_str, FixedText(strategy->exit_str));
    CopyFixedText(row->rank, FixedText(strategy->rank));
    CopyFixedText(row->conditions, FixedText(strategy->conditions));
    row->enddate = last;
    (void)cbinsert(nullptr, local.get(), row.get(), &error);
    texts.push_back({std::string(FixedText(strategy->entry_str)), std::string(FixedText(strategy->exit_str)),
                     std::string(FixedText(strategy->rank)), std::string(FixedText(strategy->conditions))});
  }
  return true;
}

// The bars of history the members' formulas need before a bar for all of them to have a value
// there (formula/FormulaHistory.h): entry, exit, ranking and the order types' price formulas. A
// text that does not compile here counts as none; its run says what is wrong with it.
int32_t MembersHistoryBars(const std::vector<MemberTexts>& members) {
  EvalContext* context = CreateEvalContext();
  if (!context) return 0;
  int32_t bars = 0;
  const auto need = [&](std::string_view text, int32_t kind) {
    bars = std::max(bars, FormulaHistoryBars(context, text, kind));
  };
  for (const MemberTexts& m : members) {
    need(m.Entry, 1);
    need(m.Exit, 2);
    // The ranking text's first character is its direction.
    if (m.Rank.size() > 1) need(std::string_view(m.Rank).substr(1), 0);
    std::string entryPrice, exitPrice;
    int32_t entryKind = 0, exitKind = 0;
    (void)ParseOrderTypes(m.Conditions, entryPrice, exitPrice, entryKind, exitKind);
    need(entryPrice, 0);
    need(exitPrice, 0);
  }
  FreeEvalContext(context);
  return bars;
}

// The day from which `bars` trading days lie before `day`: the weekdays before it counted back,
// with one more for every 16 of them (a year's market holidays are fewer than one in 16 trading
// days) and two more.
DayNumber HistoryStart(DayNumber day, int32_t bars) {
  int32_t weekdays = bars > 0 ? bars + bars / 16 + 2 : 0;
  while (weekdays > 0) {
    --day;
    const int weekday = WeekdayOfDayNumber(day);
    if (weekday != 0 && weekday != 6) --weekdays;
  }
  return day;
}

// The trades of the period's system as RunDayTradeStore holds them after its run.
size_t StoredTradeCount() {
  size_t trades = 0;
  for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
    if (const DaySlot* day = RunDayTradeStore.Slot(slot)) trades += day->trades.size();
  }
  return trades;
}

std::string PeriodText(DayNumber first, DayNumber last) {
  return FormatDateInt(0, DayNumberToDateInt(first)) + " to " + FormatDateInt(0, DayNumberToDateInt(last));
}

// The period's system: its dyn rows, its nested run over the period, its trades in the period
// trade file and the Dynamic System's row rebuilt. False when the nested run did not complete
// (stopped or failed): the period then stays unfinished.
bool BuildPeriodSystem(SearchRequest& request, const OneClickSetup& setup, DayNumber first, DayNumber last,
                       DayNumber rangeStart, DayNumber rangeEnd) {
  MultiSystemSetup system{};
  std::vector<MemberTexts> members;
  const std::string name(FixedText(setup.name));
  {
    DatabaseLockGuard lock;
    if (!WritePeriodStrategies(setup, first, last, system, members)) {
      LogEvent(kPeriodNoticeFlags, Formatted(kNoPeriodSystemText, name, PeriodText(first, last)));
      return true;
    }
  }
  const int32_t historyBars = MembersHistoryBars(members);
  MultiSystemJob job;
  job.Job.name = request.Job.name;
  job.Job.setupKind = RUN_MULTI_SYSTEM;
  job.Job.setupIdent = system.ident;
  job.Job.sectorIdent = -1;
  job.Job.utilization = request.Job.utilization;
  job.PricesInMemory = request.PricesInMemory;
  // The lead-in before the period never reaches before the first price: the run would refuse
  // its dates although the setup's own are valid.
  const DateInt firstPrice = FirstPriceDateAll.load();
  const DayNumber firstPriceDay = firstPrice ? DateIntToDayNumber(firstPrice) : 0;
  job.FirstDay = std::max(first - kPeriodLeadDays, firstPriceDay);
  // The bars before the period that the members' formulas need to have values on its first day.
  job.LoadFirstDay = HistoryStart(first, historyBars);
  job.LastDay = rangeEnd;
  job.FirstEntryDay = first;
  job.LastEntryDay = last;
  job.DynamicPeriod = 1;
  job.KeepTradeStore = 1;
  if (setup.exitprior) {
    job.CloseAtDay = 1;
    job.CloseDay = last;
  }
  job.OneClick = 1;
  job.Setup = &setup;
  std::vector<std::string> days;
  job.DayList = &days;
  (void)RunNested(job);
  if (!job.Completed || JobFailed.load() || JobStopRequested.load()) {
    ClearDayTradeStore();
    return false;
  }
  if (StoredTradeCount() == 0) {
    // A period without trades is legitimate, but one whose formulas cannot have values in it is
    // not what the user meant: say which it is.
    LogEvent(kPeriodNoticeFlags,
             job.LoadFirstDay < firstPriceDay
                 ? Formatted(kPeriodWithoutHistoryText, name, PeriodText(first, last), historyBars)
                 : Formatted(kPeriodWithoutTradesText, name, PeriodText(first, last)));
  }
  std::string error;
  if (StoreOneClickPeriodTrades(setup.ident, first, job.FirstDay, error, days, job.RandomSum,
                                job.RandomSumSquares, job.RandomCount, job.MovementSum) != 0) {
    ClearDayTradeStore();
    FailJob(error);
    return false;
  }
  days.clear();
  ClearDayTradeStore();
  (void)AdvanceDynamicSystem(setup, rangeStart, rangeEnd, setup.sendemail, 0);
  if (setup.refresh) RebuildResultListings();
  return !JobFailed.load();
}

// The period loop over `rangeStart` to `rangeEnd`. True when every period is finished.
bool RunPeriodLoop(SearchRequest& request, const OneClickSetup& setup, DayNumber rangeStart,
                   DayNumber rangeEnd) {
  const std::string name(FixedText(setup.name));
  DayNumber day = rangeStart;
  while (day <= rangeEnd && !JobStopRequested.load()) {
    if (EnsureOneClickRunTables(setup.ident) != 0) {
      char text[600];
      std::snprintf(text, sizeof text, kRunFolderFailedText, GetOneClickFolder(setup.ident).c_str());
      FailJob(text);
      return false;
    }
    const int32_t budget = PeriodBudgetMinutes(setup, day == rangeStart);
    int32_t spent = RunSetting(setup.ident, SETTING_ONECLICK_PERIOD_MINUTES, day);
    const DayNumber last = std::min(NextPeriodDate(day, setup.freq, setup.freqdays), rangeEnd);
    if (day > last) break;
    if (RunSetting(setup.ident, SETTING_ONECLICK_PERIOD_FINISHED, day) == 0) {
      if (spent < budget) {
        if (RunSetting(setup.ident, SETTING_ONECLICK_PERIOD_PREPARED, day) == 0) {
          if (setup.keepprior) {
            (void)RefreshOneClickSystem(setup, 1, day, last);
          } else {
            (void)ClearOneClickSearch(nullptr, setup.ident, name, 1, 1, 0);
          }
          ResetOptimisationCounters(setup.ident);
          PutRunSetting(setup.ident, SETTING_ONECLICK_PERIOD_PREPARED, day, 1);
        }
        SearchPeriod(request, setup, day, last, budget, spent);
      }
      if (JobFailed.load()) {
        JobStopRequested = 1;
        return false;
      }
      if (JobStopRequested.load()) return false;
      if (!BuildPeriodSystem(request, setup, day, last, rangeStart, rangeEnd)) {
        if (JobFailed.load()) JobStopRequested = 1;
        return false;
      }
      PutRunSetting(setup.ident, SETTING_ONECLICK_PERIOD_FINISHED, day, 1);
      if (!setup.keepprior) (void)ClearOneClickSearch(nullptr, setup.ident, name, 1, 1, 0);
      ResetOptimisationCounters(setup.ident);
      PutRunSetting(setup.ident, SETTING_ONECLICK_PERIOD_PREPARED, day + 1, 1);
    }
    day = last + 1;
  }
  return day > rangeEnd && !JobStopRequested.load();
}

// The OneClick run of the request. True when it completed.
bool RunOneClick(SearchRequest& request) {
  int32_t setupIdent = request.Job.setupIdent;
  // Only the rerun of a Dynamic System's row carries its ident (the row may be row 1, which the
  // request cannot tell from the "from RAM" flag of a run).
  const bool dynamicRerun = IsDynamicSystemIdent(setupIdent) != 0;
  if (dynamicRerun) {
    setupIdent -= kDynamicSystemRowOffset;
  } else if (IsOneClickIdent(setupIdent)) {
    // The rerun of one OneClick result: the search reads the setup's dates itself.
    (void)SearchFunction()(request);
    return request.Completed != 0;
  }
  auto setup = std::make_unique<OneClickSetup>();
  std::memset(static_cast<void*>(setup.get()), 0, sizeof *setup);
  std::string error;
  if (ReadOneClickSetup(nullptr, setupIdent, setup.get(), &error) != 0) {
    FailRun(request, kNoOneClickSetupText);
    return false;
  }
  if (!setup->usedynamic) {
    request.StartDay = setup->begdate;
    request.EndDay = setup->enddate;
    (void)SearchFunction()(request);
    return request.Completed != 0;
  }
  DayNumber first = setup->begdate;
  DayNumber last = setup->enddate;
  if (first <= 0 || last <= 0) {
    FailRun(request, kNoRunDatesText);
    return false;
  }
  if (CheckRunDates(first, last, true) != 0) {
    if (request.Completion) request.Completion->Set();
    return false;
  }
  if (dynamicRerun) {
    (void)AdvanceDynamicSystem(*setup, first, last, setup->sendemail, 1);
    RebuildResultListings();
    return !JobFailed.load();
  }
  return RunPeriodLoop(request, *setup, first, last);
}

}  // namespace

int32_t PeriodBudgetMinutes(const OneClickSetup& setup, bool firstPeriod) {
  return firstPeriod ? (setup.initday * 24 + setup.inithour) * 60 + setup.initmin
                     : (setup.searchday * 24 + setup.searchhour) * 60 + setup.searchmin;
}

void RunOneClickJob() {
  RunTradeSettings = CurrentTradeSettings;
  auto* job = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
  if (job) {
    Event completion;
    SearchRequest request = SearchRequestFromJob(*job);
    request.Completion = &completion;
    if (RunOneClick(request) && !JobFailed.load()) JobSucceeded = 1;
    // The temporary report folders go with the run, however it ended; one that cannot be
    // removed now is removed at the next start.
    (void)RemoveOneClickTempFolders(GetDataFolder());
  } else {
    FailJob("No OneClick run request.");
  }
  JobDoneEvent.Set();
}

OneClickSearchFunction SetOneClickSearchFunction(OneClickSearchFunction search) {
  return installedSearch.Swap(std::move(search));
}

PeriodWaitFunction SetPeriodWaitFunction(PeriodWaitFunction wait) {
  return installedWait.Swap(std::move(wait));
}

}  // namespace mv
