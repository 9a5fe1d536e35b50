// The logic of the Customize Results Listing dialog without a window: what its combos offer,
// the form it opens with (from a listing's block, or for a fresh block from the current Results
// Database's defaults), the checks of OK in order and the defaults it writes on OK and Cancel.
// The dialog (results/ui/CustomizeListingDialog) shows a CustomizeForm and hands it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "prices/DialogCheck.h"
#include "results/ResultsListing.h"

namespace mv {

// The selections of the dialog as the Results Database's setting 55 numbers them.
enum ListingSelection : int {
  kSelectStrategies = 0,
  kSelectStrategyGroups = 1,
  kSelectAutoSearch = 2,
  kSelectAllResults = 3,
  kSelectMultiSystem = 4,
  kSelectOneClick = 5,
};

// One entry of the setup or the sector combo: its text and its item data.
struct ListingChoice {
  std::string name;
  int32_t ident = 0;
  bool operator==(const ListingChoice&) const = default;
};

// The setups a selection offers, in list order: strategies above 0 that are neither hidden nor
// named "TM: ..."; strategy groups; AutoSearch setups (minus their ident); Multi-System setups
// not named "TM: ..." (ident + 1,000,000); OneClick setups (ident + 2,000,000). None for "All
// Results". Reads the system database under the database lock.
std::vector<ListingChoice> ListingSetupChoices(int selection);

// The sectors offered: "[All Securities]" (0), "[All Securities / All Sectors]" (-1), then the
// system database's sectors that the securities database also holds and the sectors of the
// result sector cache, in list order.
std::vector<ListingChoice> ListingSectorChoices();

// One field a filter may compare: the column's short name and description, and its itr field
// index (the combo's item data); the first entry is "(none)" with item data 0.
struct ListingFilterField {
  std::string name;
  std::string description;
  int32_t field = 0;
};
const std::vector<ListingFilterField>& ListingFilterFields();
// Whether a filter field holds a date (run_date, first_date, last_date).
bool IsListingDateField(int32_t field);

// One filter row as the dialog shows it: field 0 is "(none)".
struct CustomizeFilterRow {
  int32_t field = 0;
  int32_t comparison = 0;  // 0 "Greater Than", 1 "Less Than", 2 "Equal To"
  std::string value;
};

// The dialog's entries.
struct CustomizeForm {
  int selection = kSelectStrategies;
  std::vector<ListingChoice> setups;
  int setupIndex = -1;  // -1: nothing selected
  std::vector<ListingChoice> sectors;
  int sectorIndex = 0;
  int side = 0;  // 0 long only, 1 short only, 2 long and short
  std::array<CustomizeFilterRow, kListingFilterCount> filters{};
  std::string maximum;

  // Multi-System and OneClick listings hold every sector; a Multi-System both sides.
  bool SectorEnabled() const { return selection != kSelectMultiSystem && selection != kSelectOneClick; }
  bool SingleSidesEnabled() const { return selection != kSelectMultiSystem; }
  bool SetupEnabled() const { return selection != kSelectAllResults; }
};

// The form of a block: a fresh block (sector kListingSectorUnset) from the Results Database's
// settings 55, 56, 95, 58, 125 to 128 and 59, else from the block itself.
CustomizeForm OpenCustomizeForm(const ListingState& state);
// A selection button: the setup list refilled (emptied for "All Results") with its first entry
// chosen; Multi-System checks "Long and Short Position Results".
void ChooseCustomizeSelection(CustomizeForm& form, int selection);

// The filter value's text as the dialog writes it: a date in the user's order for the date
// fields, else the number with up to 6 decimals.
std::string ListingFilterValueText(int32_t field, double value);

// The entries of field numbers a refusal sends the focus to.
constexpr int kCustomizeSetupField = 1044;
constexpr int kCustomizeMaximumField = 1065;
// The value edit of filter row `row` (0 to 4).
constexpr int CustomizeFilterValueField(int row) { return 1047 + 4 * row; }

// OK's checks in order; on success the block takes the entries (the view and sort stay).
DialogCheck ApplyCustomizeForm(const CustomizeForm& form, ListingState& state);
// Writes the entries as the Results Database's defaults (settings 55, 56, 95, 58, 125 to 128 and
// 59), values read without checks. They are stored together or not at all: the first that cannot
// be stored stops the rest, what was written is put back and the event log names it.
void SaveCustomizeDefaults(const CustomizeForm& form);

// The walk-through lessons that steer the dialog.
constexpr int32_t kCustomizeLesson = 32843, kAnalysisLesson = 32846, kSignalLesson = 32847;
// The step a lesson moves to when the dialog opens at `step`; 0 when it does not move.
int32_t CustomizeLessonNextStep(int32_t lesson, int32_t step);
// Whether OK is accepted in the state a running lesson asks for (always without a lesson).
bool CustomizeLessonAccepts(int32_t lesson, int32_t step, const CustomizeForm& form);

}  // namespace mv
