/*
 * Shows a numbered tip once per feature, until the user turns that tip or all tips off.
 * ShowTipOnce checks the global switch and the per-tip off setting, looks up the tip's text in
 * kTips and breaks it into lines with BreakTipText. It then hands the record to the dialog runner
 * installed through SetTipsDialog. CloseTipsDialog stores the user's choices and yields
 * kTipsTurnedOff, the answer on which ShowTipOnce explains how to turn tips back on. ResetTips
 * clears every per-tip off setting.
 */
#include "shell/Tips.h"

#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/HookSlot.h"
#include "core/Folders.h"
#include "db/DatabaseLock.h"
#include "db/RecordTables.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "shell/SystemValues.h"

namespace mv {
namespace {

// The dialog runner that ShowTipOnce calls; when the slot yields an empty runner no tip is shown
// and ShowTipOnce still returns 0.
HookSlot<TipsDialogRunner> g_dialog;

// A tip's number, matched by TipText against the number ShowTipOnce receives, and its two texts,
// which are joined with no separator, so the second supplies its own leading "^^" or blank.
struct TipTexts {
  int32_t number;
  const char* first;
  const char* second;
};

// Each tip is two texts joined; "^" breaks the line.
constexpr TipTexts kTips[] = {
    {2,
     "By highlighting and right-clicking on a combination, you can do many additional things.^^For example, "
     "right-click and select 'View Detailed Analysis' to examine the results in detail.",
     "^^If the 'View Detailed Analysis' menu item is not enabled, select 'Run Detailed Analysis' to have it "
     "created."},
    {3,
     "You can do many things with a chart by right-clicking in a panel to display the sub-menu.^^For example, you "
     "can add or remove panels, or add new calculations or indicators.",
     "^^The Chart Settings, which are also available by right-clicking in the chart, allow you to adjust many "
     "general settings in the chart."},
    {4,
     "The Processor handles all major system processing, including running analyses and price imports.^^You can "
     "Terminate, Hold or Pause any processing through the Processor buttons.",
     "^^The Processor also has a queue that allows you to submit multiple items for processing at one time."},
    {5,
     "The Report selection at the top of the Detailed Analysis identifies different trading methods:^^          "
     "Fixed Trade Equity - Profits Are Not Reinvested^          Variable Trade Equity - Profits Are Reinvested^^The "
     "selected Portfolio Size identifies how many positions are to be held by the system at one time.",
     " "},
    {6,
     "The grid on the top of the Daily Signals Listing shows the current buy and sell signals.^^Information in the "
     "tabs at the bottom automatically adjusts when a different symbol is selected at the top.",
     "^^The tabs on the bottom are all fully configurable.  Click the Tabs... button to make adjustments."},
    {7,
     "Running Combinations is how you can search for trading systems automatically.^^While you can certainly "
     "create and run individual Strategies as well, a OneClick Search is the most automated.",
     "^^A OneClick Search will use the configured criteria to produce a single system that improves automatically "
     "as enhancements are discovered."},
    {8,
     "After you've created your screening criteria and clicked the Calculate button, you can double-click any "
     "symbols in the list to display a chart of that symbol.",
     "^^Also, by clicking the Save... button, you can save the symbols to a Sector, and then run automated "
     "searches for trading systems on that Sector."},
    {9,
     "If your system was created by a OneClick search, and your search is complete, you may want to consider how "
     "the system can be improved.^^A common approach is to evaluate the results, adjust the search criteria, and "
     "then restart the search.  Over time, you'll create a customized search criteria that finds systems you're "
     "most interested in.",
     "^^To adjust the search criteria, enter the Setups > OneClick Setups menu and update the setup of your "
     "choice."},
    {10,
     "The Formula Builder can be a helpful tool for creating formulas.  However, it can generate only formulas "
     "and not entire expressions.",
     "^^For example, it can create this^          mov(close, 5, simple)^^But not this:^          close > "
     "mov(close, 5, simple)^^To create a full expression, simply use the Formula Builder twice."},
    {11,
     "Parameter Shifts are a helpful way of evaluating the performance of surrounding parameter values in your "
     "formulas.^^If surrounding parameter values are also effective, your formula is significantly more robust.",
     "^^Parameter Shifts must be turned on in the Setups > Trade Settings, Detailed Analysis tab, prior to running "
     "the Detailed Analysis."},
};

}  // namespace

std::string TipText(int32_t number) {
  for (const TipTexts& tip : kTips) {
    // The first match wins; a number with no entry falls through to the empty string.
    if (tip.number == number) return std::string(tip.first) + tip.second;
  }
  return {};
}

std::array<std::string, kTipLineCount> BreakTipText(const std::string& text) {
  std::array<std::string, kTipLineCount> lines;
  size_t line = 0;
  // The line being filled; characters beyond the twentieth line go nowhere.
  auto current = [&]() -> std::string* { return line < lines.size() ? &lines[line] : nullptr; };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^') {
      // "^" only advances the line index, so "^^" leaves an empty line between paragraphs; past
      // the twentieth line current() yields null and the rest of the text is dropped.
      ++line;
      continue;
    }
    // A word is measured where it begins: at the start of the text or after a blank.
    if (i == 0 || text[i - 1] == ' ') {
      // end stops at the next blank or "^", so end - i is the word's length without the blank
      // after it.
      size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '^') ++end;
      const size_t length = current() ? current()->size() : 0;
      // The 3 leaves room beyond the word: a line holding 60 characters and a word of 8 gives 60 +
      // 8 + 3 = 71 > 70, so the word starts the next line, while the blank before it already went
      // to the old line and stays there as a trailing blank.
      if (length + (end - i) + 3 > static_cast<size_t>(kTipLineWidth)) ++line;
    }
    // Characters are kept only while the line is shorter than 69, so a word that still does not
    // fit is cut at 69 characters rather than wrapped.
    if (std::string* target = current(); target && target->size() < static_cast<size_t>(kTipLineWidth - 1)) {
      target->push_back(c);
    }
  }
  return lines;
}

int ShowTipOnce(WindowHandle owner, int32_t number) {
  // Tips are skipped during start-up and while the switch in the system values is 0; every path
  // returns 0, so callers learn nothing from the result.
  if (CurrentSystemValues()->ShowTipsEnabled == 0 || StartupInProgress.load() != 0) return 0;
  if (GetSettingInt(&SystemDb, SETTING_TIP_OFF, number) != 0) {
    // The Detailed Analysis tip gives way to the OneClick tip once it was turned off.
    if (number != 5 || GetSettingInt(&SystemDb, SETTING_TIP_OFF, 9) != 0) return 0;
    // The substitution only happens for tip 5: with tip 5 off and tip 9 on, the record carries
    // number 9, so the dialog's "do not show again" then turns off tip 9.
    number = 9;
  }
  TipRecord tip;
  tip.number = number;
  tip.owner = owner;
  // Tip 1 has no table entry; it gets two fixed lines instead of BreakTipText.
  if (number == 1) {
    tip.lines[0] = "This is a test of line 1";
    tip.lines[1] = "This is a test of line 2";
  } else {
    // A number absent from kTips yields an empty text and so a record with all 20 lines empty,
    // which is still shown.
    tip.lines = BreakTipText(TipText(number));
  }
  const TipsDialogRunner dialog = g_dialog.Get();
  if (!dialog) return 0;
  // kTipsTurnedOff is the answer CloseTipsDialog returns when all tips were turned off.
  if (dialog(tip) == kTipsTurnedOff) {
    ShowMessageBox(owner, "You can turn Morvelandium Tips back on at any time through the Help > Show Tips menu.",
                   "Tips Help", MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

void ResetTips(WindowHandle) {
  // The guard lives to the end of the function, so reading the rows and writing the settings both
  // happen under one lock.
  DatabaseLockGuard lock;
  std::vector<int32_t> sequences;
  SettingRecord row{};
  // The walk only gathers the sequences of tip-off rows and the writes follow after it, so the
  // callback never changes the table it walks; returning true keeps the walk going.
  ForEachTableRow(&SystemDb, TABLE_CFG, &row, [&] {
    if (row.ident == SETTING_TIP_OFF) sequences.push_back(row.seq);
    return true;
  });
  // Best effort: a setting that cannot be stored reads back as before.
  for (int32_t seq : sequences) (void)PutSettingInt(&SystemDb, SETTING_TIP_OFF, seq, 0);
}

int CloseTipsDialog(const TipRecord& tip, bool doNotShowAgain, bool turnOffAll, int button) {
  // Best effort: a setting that cannot be stored reads back as before.
  if (doNotShowAgain) (void)PutSettingInt(&SystemDb, SETTING_TIP_OFF, tip.number, 1);
  if (!turnOffAll) return button;
  // The running program's switch, which ShowTipOnce reads, is cleared here, and the choice is also
  // stored in the common ini file.
  ChangeSystemValues([](SystemValues& values) { values.ShowTipsEnabled = 0; });
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteCommonIniValue("Morvelandium", "ShowTips", "0");
  return kTipsTurnedOff;
}

// Installs the runner that ShowTipOnce calls; the result is whatever the slot's Set yields.
TipsDialogRunner SetTipsDialog(TipsDialogRunner dialog) { return g_dialog.Set(std::move(dialog)); }

}  // namespace mv
