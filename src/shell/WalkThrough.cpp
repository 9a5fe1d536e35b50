/*
 * Runs the interactive walk-through lessons. It checks a lesson's prerequisites and clears the job
 * queue before the lesson starts, filters menu commands step by step while it runs, builds and
 * parses the marked-up text of its panel, and places that panel on screen. LessonStartOf and the
 * three database probes feed CheckLessonStart, which decides whether a lesson may begin.
 * WalkThroughGate then answers each command from the lesson's gate row and the current step. Panel
 * text uses ~ for bold, $$ for a line break and ## for a tab; ComposeWalkThroughText builds it and
 * WalkThroughRuns turns it into plain styled runs, while WalkThroughPosition and
 * WalkThroughSmallScreen choose where the panel sits and how tall it is.
 */
#include "shell/WalkThrough.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/RecordTables.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "jobs/JobQueue.h"
#include "shell/MainFrameLogic.h"

namespace mv {

// Both start at 0; WalkThroughGate passes every command for a lesson of 0.
int32_t WalkThroughType = 0;
int32_t WalkThroughStep = 0;

namespace {

// Shared refusal text of every lesson whose LessonStart sets results.
constexpr const char* kResultsRequiredText =
    "At least 1 combination result must be in the database to use this Walk-Through.  Use the Run Combinations "
    "Walk-Through to learn how to run combinations.";

// The gate of one lesson: the commands of step 1, the step from which any command closes the
// lesson and runs, and whether the other steps let every command through (the Run Combinations
// lesson holds everything at step 3 only).
struct LessonGate {
  int32_t lesson;
  std::vector<int32_t> first;
  int32_t closeStep;
  bool othersPass;
};

// One row for each lesson of WalkThroughLessons, searched in order by FindGate.
const std::vector<LessonGate>& Gates() {
  static const std::vector<LessonGate> gates = {
      {CMD_LESSON_RUN_COMBINATIONS, {CMD_RUN_COMBINATIONS}, 4, true},
      {CMD_LESSON_43, {CMD_COMBINATION_RESULTS, CMD_DISPLAY_RESULTS}, 5, false},
      {CMD_LESSON_44, {CMD_CHARTS}, 9, false},
      {CMD_LESSON_45, {CMD_TRADE_SETTINGS}, 6, true},
      {CMD_LESSON_46, {CMD_COMBINATION_RESULTS, CMD_DISPLAY_RESULTS}, 12, false},
      {CMD_LESSON_47, {CMD_COMBINATION_RESULTS, CMD_DISPLAY_RESULTS}, 8, false},
      {CMD_LESSON_49, {CMD_STRATEGY_SETUPS}, 7, false},
      {CMD_LESSON_AUTOSEARCH, {CMD_AUTOSEARCH_SETUPS}, 10, false},
  };
  return gates;
}

// A lesson without a row gives null, which WalkThroughGate answers with Run and
// LessonFirstCommands with an empty list.
const LessonGate* FindGate(int32_t lesson) {
  for (const LessonGate& gate : Gates()) {
    if (gate.lesson == lesson) return &gate;
  }
  return nullptr;
}

// Sizes for one lesson over an inclusive range of steps; a height of 0 changes no height and only
// contributes mode5.
struct SmallScreenRow {
  int32_t lesson;
  int32_t firstStep, lastStep;
  int below;  // the screen heights below which the row holds
  int height;
  bool mode5;
};

// Example: the Strategy Setups lesson at step 3 on a 700-pixel screen matches the 768 row with
// height 200 and mode5. On an 800-pixel screen it matches the 864 row, which keeps the default
// height but still sets mode5.
constexpr SmallScreenRow kSmallScreens[] = {
    {CMD_LESSON_43, 3, 3, 768, 350, false},         {CMD_LESSON_43, 5, 5, 768, 350, false},
    {CMD_LESSON_44, 3, 3, 768, 350, false},         {CMD_LESSON_44, 4, 6, 768, 300, true},
    {CMD_LESSON_44, 7, 8, 768, 350, true},          {CMD_LESSON_44, 9, 9, 768, 400, false},
    {CMD_LESSON_45, 2, 4, 768, 370, true},          {CMD_LESSON_45, 5, 5, 768, 420, true},
    {CMD_LESSON_46, 3, 3, 768, 350, false},         {CMD_LESSON_46, 5, 5, 768, 350, false},
    {CMD_LESSON_46, 7, 9, 768, 375, false},         {CMD_LESSON_46, 6, 6, 768, 420, false},
    {CMD_LESSON_46, 10, 10, 768, 420, false},       {CMD_LESSON_47, 3, 3, 768, 350, false},
    {CMD_LESSON_47, 4, 7, 768, 0, true},            {CMD_LESSON_49, 3, 3, 768, 200, true},
    {CMD_LESSON_49, 5, 5, 768, 390, true},          {CMD_LESSON_49, 3, 3, 864, 0, true},
    {CMD_LESSON_49, 5, 5, 864, 0, true},            {CMD_LESSON_AUTOSEARCH, 3, 3, 768, 255, true},
    {CMD_LESSON_AUTOSEARCH, 4, 4, 768, 350, true},  {CMD_LESSON_AUTOSEARCH, 5, 7, 768, 0, true},
    {CMD_LESSON_AUTOSEARCH, 8, 8, 768, 400, true},  {CMD_LESSON_AUTOSEARCH, 4, 4, 864, 0, true},
};

}  // namespace

// The same eight lessons as Gates, in the order listed.
const std::vector<int32_t>& WalkThroughLessons() {
  static const std::vector<int32_t> lessons = {CMD_LESSON_RUN_COMBINATIONS, CMD_LESSON_43, CMD_LESSON_44,
                                               CMD_LESSON_45, CMD_LESSON_46, CMD_LESSON_47,
                                               CMD_LESSON_49, CMD_LESSON_AUTOSEARCH};
  return lessons;
}

// Lessons without a case here (Trade Settings and Strategy Setups) take the default LessonStart,
// so they check nothing and never clear the queue.
LessonStart LessonStartOf(int32_t lesson) {
  LessonStart start;
  switch (lesson) {
    case CMD_LESSON_RUN_COMBINATIONS:
      start.autoSearchSetup = true;
      start.clearQueue = true;
      start.refusalText =
          "The prerequisites for the Run Combinations walk-through are no longer in place with this Morvelandium "
          "installation.  This Interactive Walk-Through can no longer be run.";
      start.refusalTitle = "Prerequisites Unavailable";
      break;
    case CMD_LESSON_43:
      start.results = true;
      start.refusalText = kResultsRequiredText;
      start.refusalTitle = "Results Required";
      break;
    case CMD_LESSON_44:
      start.symbolWithPrices = true;
      start.refusalText = "At least 1 Symbol with prices must be in the database to use this Walk-Through.";
      start.refusalTitle = "Symbol Required";
      break;
    case CMD_LESSON_46:
    case CMD_LESSON_47:
      start.results = true;
      start.clearQueue = true;
      start.refusalText = kResultsRequiredText;
      start.refusalTitle = "Results Required";
      break;
    case CMD_LESSON_AUTOSEARCH:
      start.autoSearchSetup = true;
      start.closeWindows = false;
      start.refusalText =
          "The prerequisites for the Tour AutoSearch Setups walk-through are no longer in place with this "
          "Morvelandium installation.  This Interactive Walk-Through can no longer be run.";
      start.refusalTitle = "Prerequisites Unavailable";
      break;
    default: break;  // 32845 and 32849 need nothing
  }
  return start;
}

// Returns a copy of the step-1 commands; an unknown lesson gives an empty list.
std::vector<int32_t> LessonFirstCommands(int32_t lesson) {
  const LessonGate* gate = FindGate(lesson);
  return gate ? gate->first : std::vector<int32_t>{};
}

// Two scans under one lock. The first finds the group named "Long Position Search" and takes its
// ident; the second looks for any link row with that ident. Returns false when the group is
// missing or has no link, and if several groups share the name, the first one wins.
bool LongPositionSearchReady() {
  DatabaseLockGuard lock;
  int32_t ident = 0;
  bool found = false;
  auto setup = std::make_unique<AutoSearchSetup>();
  *setup = {};
  // Returning true keeps the walk going, and returning false ends it at the match.
  ForEachTableRow(&SystemDb, TABLE_GRP, setup.get(), [&] {
    if (FixedText(setup->grp_name) != "Long Position Search") return true;
    ident = setup->grp_ident;
    found = true;
    return false;
  });
  if (!found) return false;
  bool linked = false;
  AutoSearchRuleLink link{};
  ForEachTableRow(&SystemDb, TABLE_LNK, &link, [&] {
    // linked is overwritten on each row, but the walk stops on the first match, so its last value
    // says whether any link matched.
    linked = link.grp_ident == ident;
    return !linked;
  });
  return linked;
}

// Stops at the first row of TABLE_ITR without looking at its contents.
bool AnyCombinationResult() {
  DatabaseLockGuard lock;
  bool any = false;
  auto row = std::make_unique<CombinationResult>();
  *row = {};
  ForEachTableRow(&ResultsDb, TABLE_ITR, row.get(), [&] {
    any = true;
    return false;
  });
  return any;
}

bool AnySymbolWithPrices() {
  DatabaseLockGuard lock;
  bool any = false;
  SecurityRecord security{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
    // A symbol counts only when totdays is above zero, and the walk stops at the first one that
    // does.
    any = security.totdays > 0;
    return !any;
  });
  return any;
}

// Returns 1 when the user answers anything but Yes, and 0 otherwise. With nothing running or
// queued it asks nothing and only clears ProcessorPaused.
int ClearQueueForWalkThrough(WindowHandle owner) {
  // Busy means a job is running or the in-memory queue key list is not empty.
  const bool busy = JobRunning.load() != 0 || !ListJobQueueKeys().empty();
  if (busy) {
    if (ShowMessageBox(owner,
                       "One or more processes are currently running or queued.  These will need to be terminated and "
                       "removed prior to running this Interactive Walk-Through.  Are you sure this is what you want "
                       "to do?",
                       "Confirm Clear", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
      return 1;
    }
    DatabaseLockGuard lock;
    // The keys first, then one delete each: the walk must not run over rows it deletes.
    std::vector<std::pair<int32_t, int32_t>> doomed;
    QueueJob job{};
    ForEachTableRow(&ResultsDb, TABLE_QUE, &job, [&] {
      // Held jobs (hold 1) are left in the queue.
      if (job.hold != 1) doomed.emplace_back(job.priority, job.ident);
      return true;
    });
    for (const auto& [priority, ident] : doomed) {
      QueueJob record{};
      // Each job is read again by its key; a row that cannot be read is skipped.
      if (ReadQueueJob(priority, ident, record) != 0) continue;
      LocalTableHandle que(&ResultsDb);
      std::string error;
      // The in-memory key is removed only when the database delete succeeds, so a job whose delete
      // fails keeps its key.
      if (cbdelete(owner, &que.handle, &record, 0, &error) == 0) {
        RemoveJobQueueKey(MakeJobQueueKey(record.priority, record.ident, record.type));
      }
    }
    // The running job ends and is dropped, not requeued.
    TerminateRequested = 1;
    JobStopRequested = 1;
  }
  // Reached on both the busy and the idle path.
  ProcessorPaused = 0;
  return 0;
}

// Returns 0 when the lesson may start and 1 after showing why it may not. The checks run in order:
// prerequisites, command availability, then queue clearing. closeWindows may be null and is
// written only on success.
int CheckLessonStart(WindowHandle owner, int32_t lesson, const std::function<bool(int32_t)>& available,
                     bool* closeWindows) {
  const LessonStart start = LessonStartOf(lesson);
  // Each probe runs only when its flag is set, so lessons that need nothing scan no table.
  const bool met = (!start.autoSearchSetup || LongPositionSearchReady()) && (!start.results || AnyCombinationResult()) &&
                   (!start.symbolWithPrices || AnySymbolWithPrices());
  if (!met) {
    ShowMessageBox(owner, start.refusalText, start.refusalTitle, MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  // Before the queue is cleared: a lesson that cannot run takes nothing away.
  const std::vector<int32_t> first = LessonFirstCommands(lesson);
  // One available step-1 command is enough. A lesson with no gate row has an empty list and is
  // always refused here.
  if (first.empty() || std::none_of(first.begin(), first.end(), available)) {
    ShowMessageBox(owner, kLessonNotAvailableText, "Interactive Walk-Through", MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  if (start.clearQueue && ClearQueueForWalkThrough(owner) != 0) return 1;
  if (closeWindows) *closeWindows = start.closeWindows;
  return 0;
}

// Example: the Trade Settings lesson (closeStep 6, othersPass) holds every command except Trade
// Settings at step 1, runs every command at steps 2 to 5, and closes then runs from step 6 on.
// Exit, Help Contents and lesson 0 always run.
GateAnswer WalkThroughGate(int32_t lesson, int32_t step, int32_t command) {
  if (command == CMD_EXIT || command == CMD_HELP_CONTENTS || lesson == 0) return GateAnswer::Run;
  const LessonGate* gate = FindGate(lesson);
  if (!gate) return GateAnswer::Run;
  if (step == 1) {
    return std::find(gate->first.begin(), gate->first.end(), command) != gate->first.end() ? GateAnswer::Run
                                                                                          : GateAnswer::Hold;
  }
  // This is checked before the step-3 rule. Run Combinations has closeStep 4, so the rule still
  // reaches step 3.
  if (step >= gate->closeStep) return GateAnswer::CloseThenRun;
  if (lesson == CMD_LESSON_RUN_COMBINATIONS && step == 3) return GateAnswer::Hold;
  return gate->othersPass ? GateAnswer::Run : GateAnswer::Hold;
}

std::string ComposeWalkThroughText(const std::string& title, const std::string& text, bool hint) {
  // The title becomes bold and is followed by two line breaks. The final cut keeps the whole text,
  // hint included, within 1999.
  std::string composed = "~" + std::string(CutUtf8(title, 99)) + "~$$$$";
  if (hint) composed += kWalkThroughHint;
  composed += CutUtf8(text, 1999);
  return std::string(CutUtf8(composed, 1999));
}

// Example: "~Charts~$$$$Click ~New~." becomes the plain text "~Charts~ \n \nClick ~New~." and then
// four runs: "Charts" bold, " \n \nClick " plain, "New" bold, "." plain.
std::vector<TextRun> WalkThroughRuns(const std::string& composed) {
  std::string plain;
  for (size_t i = 0; i < composed.size(); ++i) {
    // Pairs are taken left to right, so "$$$" gives one break and a literal "$".
    if (composed.compare(i, 2, "$$") == 0) {
      plain += " \n";
      ++i;
    } else if (composed.compare(i, 2, "##") == 0) {
      plain += '\t';
      ++i;
    } else {
      plain += composed[i];
    }
  }
  std::vector<TextRun> runs;
  bool bold = false;
  std::string piece;
  for (char c : plain) {
    if (c != '~') {
      piece += c;
      continue;
    }
    if (!piece.empty()) runs.push_back({piece, bold});
    piece.clear();
    // Each tilde flips bold and is dropped. Adjacent or leading tildes make no empty run, and an
    // unmatched tilde leaves the rest of the text bold.
    bold = !bold;
  }
  if (!piece.empty()) runs.push_back({piece, bold});
  return runs;
}

// Returns an empty string for a lesson without a title.
std::string LessonTitle(int32_t lesson) {
  static const std::map<int32_t, const char*> titles = {
      {CMD_LESSON_RUN_COMBINATIONS, "Run Combinations"},
      {CMD_LESSON_43, "Combination Results"},
      {CMD_LESSON_44, "Charts"},
      {CMD_LESSON_45, "Trade Settings"},
      {CMD_LESSON_46, "Detailed Analysis"},
      {CMD_LESSON_47, "Results Views"},
      {CMD_LESSON_49, "Strategy Setups"},
      {CMD_LESSON_AUTOSEARCH, "Tour AutoSearch Setups"},
  };
  const auto found = titles.find(lesson);
  return found == titles.end() ? std::string() : found->second;
}

std::string LessonStepText(int32_t lesson, int32_t step) {
  // The steps of the charts and Detailed Analysis lessons; the other lessons' steps have a
  // placeholder that names the step.
  static const std::map<std::pair<int32_t, int32_t>, const char*> steps = {
      {{CMD_LESSON_44, 2}, "The Charts Listing holds the charts you have saved.  Click ~New~ to make a new chart."},
      {{CMD_LESSON_44, 3},
       "This is a new chart.  The lists above it choose the sector and the symbol it shows.$$Choose another "
       "symbol in the ~Symbol~ list."},
      {{CMD_LESSON_44, 4}, "Now add a calculation: right-click the chart and choose ~Add Chart Value~."},
      {{CMD_LESSON_44, 5},
       "A chart value is a price, the volume, a calculation or an indicator.$$Choose ~Calculation~ in the "
       "~Value Type~ list."},
      {{CMD_LESSON_44, 6}, "A calculation can be typed or built.  Click ~Builder~ to open the Calculation Builder."},
      {{CMD_LESSON_44, 7},
       "Choose ~Relative Strength Index~ in the list, enter ~14~ as its Days and click ~OK~."},
      {{CMD_LESSON_44, 8}, "The formula is in place.  Click ~OK~ to add the calculation to the chart."},
      {{CMD_LESSON_44, 9},
       "The chart now draws the Relative Strength Index of the symbol.$$This is the end of the Charts "
       "walk-through: click ~Close~."},
      {{CMD_LESSON_46, 2},
       "Choose ~All Results~ of all sectors on the long side, without filters and at most ~500~ results, then "
       "click ~OK~."},
      {{CMD_LESSON_46, 3}, "Right-click a result and choose ~Run Detailed Analysis~."},
      {{CMD_LESSON_46, 5},
       "The Detailed Analysis is ready.  Right-click the result again and choose ~View Detailed Analysis~."},
      {{CMD_LESSON_46, 6},
       "The Detailed Analysis window opens on the settings of the run.  Choose ~Fixed Trade Equity~ in the "
       "~Report~ list."},
      {{CMD_LESSON_46, 7},
       "The Charts page draws the account over time.  Click the ~Summary~ tab (the Performance tab on the way "
       "sums the figures up)."},
      {{CMD_LESSON_46, 8}, "The Summary gives the figures of each portfolio size.  Click the ~Detail~ tab."},
      {{CMD_LESSON_46, 9}, "The Detail page shows the account day by day.  Click the ~Trades~ tab."},
      {{CMD_LESSON_46, 10},
       "The Trades page lists every trade; a double-click shows one on its chart.  Click the ~Monte Carlo~ tab."},
      {{CMD_LESSON_46, 11}, "Monte Carlo takes the trades in random orders.  Click the ~Review~ tab."},
      {{CMD_LESSON_46, 12},
       "The Review rates the result by the measures you set.$$This is the end of the Detailed Analysis "
       "walk-through: click ~Close~."},
  };
  if (const auto found = steps.find({lesson, step}); found != steps.end()) return found->second;
  static const std::map<int32_t, const char*> menus = {
      {CMD_RUN_COMBINATIONS, "Run > Run Combinations"},     {CMD_COMBINATION_RESULTS, "Display > Combination Results"},
      {CMD_CHARTS, "Display > Charts"},                     {CMD_TRADE_SETTINGS, "Setups > Trade Settings"},
      {CMD_STRATEGY_SETUPS, "Setups > Strategy Setups"},    {CMD_AUTOSEARCH_SETUPS, "Setups > AutoSearch Setups"},
  };
  // Example: the Combination Results lesson at step 1 takes its first gate command and returns
  // "Choose ~Display > Combination Results~ from the menu."
  if (step == 1) {
    const std::vector<int32_t> first = LessonFirstCommands(lesson);
    const auto menu = first.empty() ? menus.end() : menus.find(first.front());
    if (menu != menus.end()) return std::string("Choose ~") + menu->second + "~ from the menu.";
  }
  // Example: the Trade Settings lesson at step 3 gives "Step 3 of the Trade Settings
  // walk-through."
  return "Step " + std::to_string(step) + " of the " + LessonTitle(lesson) + " walk-through.";
}

// Modes 2, 3 and 4 place the panel inside the owner rectangle, mode 5 places it inside the main
// window's bottom-right corner, and any other mode puts it 10 pixels right of the owner. Mode 1
// scales its offsets from 96 dpi with rounding: at 144 dpi, (300*144+48)/96 gives 450.
void WalkThroughPosition(int mode, const WindowRect& owner, const WindowRect& main, int w, int h, int dpiX,
                         int dpiY, int screenHeight, int* x, int* y) {
  switch (mode) {
    case 1:
      *x = owner.right - (300 * dpiX + 48) / 96;
      *y = owner.top + (100 * dpiY + 48) / 96;
      break;
    case 2:
      *x = owner.right - w - 30;
      *y = owner.bottom - h - 30 + (screenHeight < 768 ? 15 : 0);
      break;
    case 3:
      *x = owner.right - w - 100;
      *y = owner.bottom - h - 43;
      break;
    // Example: an owner from 0 to 800 wide with w 300 gives x = 250.
    case 4:
      *x = owner.left + (owner.right - owner.left - w) / 2;
      *y = owner.top + (owner.bottom - owner.top - h) / 2;
      break;
    case 5:
      *x = main.right - w - 5;
      *y = main.bottom - h - 5;
      break;
    default:
      *x = owner.right + 10;
      *y = owner.top;
      break;
  }
}

SmallScreenFit WalkThroughSmallScreen(int32_t lesson, int32_t step, int screenHeight) {
  SmallScreenFit fit;
  // The rows of the smaller screens come first: a screen below 768 never reads the 864 rows.
  const int band = screenHeight < 768 ? 768 : screenHeight < 864 ? 864 : 0;
  for (const SmallScreenRow& row : kSmallScreens) {
    if (row.lesson != lesson || row.below != band || step < row.firstStep || step > row.lastStep) continue;
    // A later matching row with a nonzero height replaces an earlier one, and mode5 stays set once
    // any row sets it.
    if (row.height) fit.height = row.height;
    fit.mode5 = fit.mode5 || row.mode5;
  }
  return fit;
}

// Even ticks are white and odd ticks are not, so the colour alternates each tick.
bool FlashTickWhite(int tick) { return tick % 2 == 0; }

// Asks nothing while the program is closing or when closeShown is set. Otherwise only Yes confirms
// the cancel.
bool ConfirmWalkThroughClose(WindowHandle owner, bool closeShown) {
  if (ProgramClosing.load() != 0 || closeShown) return true;
  return ShowMessageBox(owner, "Are you sure you want to cancel the Walk-Through?", "Confirm Cancel",
                        MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace mv
