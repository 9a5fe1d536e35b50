// The one-time tips ("Morvelandium Tips"): a numbered tip is shown the first time the user
// meets the feature it explains, until the user turns it (or all tips) off. The text of a tip
// is laid out here into at most 20 lines of 70 characters; the dialog that shows it is the
// window layer's, installed with SetTipsDialog.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"

namespace mv {

constexpr int kTipLineCount = 20;
constexpr int kTipLineWidth = 70;
// The Tips dialog's answer when the user checked "Turn Off All Tips".
constexpr int kTipsTurnedOff = 12345;

struct TipRecord {
  int32_t number = 0;
  WindowHandle owner = nullptr;
  // One line per entry (each under 70 bytes); the entries after the last line stay empty.
  std::array<std::string, kTipLineCount> lines;
};

// The text of a tip: its two texts joined; empty for a number without a tip.
std::string TipText(int32_t number);
// Breaks a tip text into the record's lines: "^" starts a new line (and is not copied); a word
// that begins the text or follows a blank starts a new line when the line's length plus the
// word's plus 3 exceeds 70; lines after the twentieth are dropped.
std::array<std::string, kTipLineCount> BreakTipText(const std::string& text);

// Shows the tip unless tips are off or the start-up runs, or the user turned that tip off (tip 5
// then gives way to tip 9 unless that one is off too). Returns 0.
int ShowTipOnce(WindowHandle owner, int32_t number);
// Makes every tip show again: every setting-325 row gets the value 0.
void ResetTips(WindowHandle owner);

// What the Tips dialog does when it closes: "Do Not Show This Tip Again" turns this tip off;
// "Turn Off All Tips" turns the tips off (the program's value and "ShowTips" of Common.ini).
// Returns the dialog's answer: kTipsTurnedOff after "Turn Off All Tips", else `button`.
int CloseTipsDialog(const TipRecord& tip, bool doNotShowAgain, bool turnOffAll, int button);

// The Tips dialog: shows the record modally and returns its answer.
using TipsDialogRunner = std::function<int(const TipRecord& tip)>;
TipsDialogRunner SetTipsDialog(TipsDialogRunner dialog);

}  // namespace mv
