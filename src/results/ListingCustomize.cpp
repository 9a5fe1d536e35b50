/*
 * Builds and checks the Customize Results Listing form without a window. OpenCustomizeForm fills a
 * CustomizeForm either from a listing block or, for a block whose sector is kListingSectorUnset,
 * from Results Database settings. It takes the combo contents from ListingSetupChoices and
 * ListingSectorChoices, and the filter texts from ListingFilterValueText. ApplyCustomizeForm runs
 * OK's checks on a copy of the block and writes the copy back only when every check passes, so a
 * refusal leaves the block unchanged. SaveCustomizeDefaults writes the same entries to those
 * settings in one batch, and the lesson functions decide which steps move on and which forms OK
 * accepts.
 */
#include "results/ListingCustomize.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <set>

#include "core/Strings.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "db/ColumnCatalogues.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SettingsBatch.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "results/Views.h"

namespace mv {

namespace {

// Text of the first fixed sector entry. A system-database sector with exactly this name is
// skipped, so the prepended entry is not listed twice.
constexpr const char* kAllSecurities = "[All Securities]";
// Second fixed entry, with item data -1. OpenCustomizeForm falls back to it (index 1) for an
// existing block whose sector matches no entry.
constexpr const char* kAllSectors = "[All Securities / All Sectors]";

// Settings of the Results Database that keep the dialog's last choices.
constexpr int32_t kSetSelection = 55, kSetSetupName = 56, kSetSide = 58, kSetMaximum = 59, kSetSectorName = 95;
// The filter settings are indexed by row, from 0 to kListingFilterCount - 1; the other settings
// use index 0.
constexpr int32_t kSetFilterOn = 125, kSetFilterField = 126, kSetFilterComparison = 127, kSetFilterValue = 128;

// Removes spaces and tabs at both ends only. An empty or all-blank text gives an empty string, and
// " 12.5" with a trailing tab gives "12.5".
std::string TrimBlanks(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// A stable sort by ListBoxOrder on the name, so entries that compare equal keep the order the
// table walk gave them.
void SortChoices(std::vector<ListingChoice>& choices) {
  std::stable_sort(choices.begin(), choices.end(),
                   [](const ListingChoice& a, const ListingChoice& b) { return ListBoxOrder(a.name, b.name); });
}

// The selection a block was customised with.
int SelectionOfState(const ListingState& state) {
  // ApplyCustomizeForm stores kind 1 for groups and kind 2 for All Results. Kind 0 covers the
  // other four selections, which are told apart here from setupIdent alone; a negative ident is an
  // AutoSearch setup because ListingSetupChoices negates those idents.
  if (state.selectionKind == 1) return kSelectStrategyGroups;
  if (state.selectionKind == 2) return kSelectAllResults;
  if (state.setupIdent < 0) return kSelectAutoSearch;
  if (IsMultiSystemIdent(state.setupIdent)) return kSelectMultiSystem;
  if (IsOneClickIdent(state.setupIdent)) return kSelectOneClick;
  return kSelectStrategies;
}

// The call's result is ignored, and callers treat an empty text as a missing setting.
std::string SettingText(int32_t ident) {
  std::string text;
  (void)GetSettingString(&ResultsDb, ident, 0, &text);
  return text;
}

// A number with nothing after it (blanks aside), read without regard to the locale; "inf" and
// "nan" are no numbers.
bool ParseFilterNumber(std::string_view text, double& value) {
  const std::string trimmed = TrimBlanks(text);
  // Blank text is refused here before ReadDialogNumber sees it.
  if (trimmed.empty()) return false;
  return ReadDialogNumber(trimmed, value);
}

// An integer as the maximum edit is read: leading digits, 0 when there are none.
int64_t LeadingInteger(std::string_view text) {
  const std::string trimmed = TrimBlanks(text);
  int64_t value = 0;
  const char* begin = trimmed.data();
  // A leading '+' is skipped because std::from_chars accepts '-' but not '+'. Text after the
  // digits is ignored, so "250 rows" gives 250 and "+40" gives 40.
  if (!trimmed.empty() && *begin == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, trimmed.data() + trimmed.size(), value);
  // An out-of-range value saturates by sign instead of falling to 0, so a very long digit string
  // still reads as above the maximum.
  if (ec == std::errc::result_out_of_range) return trimmed[0] == '-' ? INT64_MIN : INT64_MAX;
  // Any other failure, such as "abc" or an empty text, gives 0.
  return ec == std::errc() ? value : 0;
}

// A filter value as stored: a DayNumber for a date field (0 when invalid), else the number.
bool ReadFilterValue(int32_t field, const std::string& text, double& value) {
  // A date field stores a day number. An unreadable date gives day 0 and returns false.
  if (IsListingDateField(field)) {
    const DayNumber day = ParseDateTextToDayNumber(TrimBlanks(text));
    value = day;
    return day != 0;
  }
  value = 0;
  return ParseFilterNumber(text, value);
}

}  // namespace

std::vector<ListingChoice> ListingSetupChoices(int selection) {
  std::vector<ListingChoice> entries;
  // The lock is held for the whole table walk. All Results and unknown selections walk nothing and
  // return an empty list.
  DatabaseLockGuard lock;
  switch (selection) {
    case kSelectStrategies: {
      auto s = std::make_unique<StrategySetup>();
      ForEachTableRow(&SystemDb, TABLE_STR, s.get(), [&] {
        const std::string name = TrimBlanksRight(FixedText(s->name));
        // rfind at position 0 tests for a prefix. A strategy is offered only when its ident is
        // positive, it is not hidden and its name does not start with "TM: ".
        if (s->ident > 0 && !s->hidden && name.rfind("TM: ", 0) != 0) entries.push_back({name, s->ident});
        return true;
      });
      break;
    }
    case kSelectStrategyGroups: {
      StrategyGroup g{};
      ForEachTableRow(&SystemDb, TABLE_STG, &g, [&] {
        entries.push_back({TrimBlanksRight(FixedText(g.name)), g.ident});
        return true;
      });
      break;
    }
    case kSelectAutoSearch: {
      auto a = std::make_unique<AutoSearchSetup>();
      ForEachTableRow(&SystemDb, TABLE_GRP, a.get(), [&] {
        // AutoSearch idents are negated so SelectionOfState can recognise a stored AutoSearch
        // setup by its sign; a group with ident 7 is stored as -7.
        entries.push_back({TrimBlanksRight(FixedText(a->grp_name)), -a->grp_ident});
        return true;
      });
      break;
    }
    case kSelectMultiSystem: {
      MultiSystemSetup m{};
      ForEachTableRow(&SystemDb, TABLE_MUL, &m, [&] {
        const std::string name = TrimBlanksRight(FixedText(m.name));
        // Multi-System idents are offset by 1000000, and OneClick idents below by 2000000, so one
        // setupIdent field can carry any setup kind; ident 3 becomes 1000003.
        if (name.rfind("TM: ", 0) != 0) entries.push_back({name, m.ident + 1000000});
        return true;
      });
      break;
    }
    case kSelectOneClick: {
      auto o = std::make_unique<OneClickSetup>();
      ForEachTableRow(&SystemDb, TABLE_OCS, o.get(), [&] {
        entries.push_back({TrimBlanksRight(FixedText(o->name)), o->ident + 2000000});
        return true;
      });
      break;
    }
    default: break;
  }
  // Sorting after the walk makes the combo show names in list order, whatever order the table
  // keeps.
  SortChoices(entries);
  return entries;
}

std::vector<ListingChoice> ListingSectorChoices() {
  std::vector<ListingChoice> sectors;
  // Names already offered. A name seen in the system database, or earlier in the cache, is added
  // only once.
  std::set<std::string> listed;
  {
    DatabaseLockGuard lock;
    // Sector names of the securities database. A system-database sector is offered only when this
    // set holds its name.
    std::set<std::string> securities;
    SectorRecord sector{};
    ForEachTableRow(&SecuritiesDb, TABLE_PGP, &sector, [&] {
      securities.insert(TrimBlanksRight(FixedText(sector.grp_name)));
      return true;
    });
    ForEachTableRow(&SystemDb, TABLE_PGP, &sector, [&] {
      const std::string name = TrimBlanksRight(FixedText(sector.grp_name));
      if (name != kAllSecurities && securities.count(name) && listed.insert(name).second)
        sectors.push_back({name, sector.grp_ident});
      return true;
    });
  }
  // The cache is walked after the lock is released. Its key is the sector name and its payload an
  // ident text read with strtol, so a non-numeric payload gives ident 0.
  CacheWalk(ResultSectorCache, [&](const char* key, const void* payload) {
    const std::string name = TrimBlanksRight(key);
    if (listed.insert(name).second)
      sectors.push_back({name, static_cast<int32_t>(std::strtol(static_cast<const char*>(payload), nullptr, 10))});
    return true;
  });
  SortChoices(sectors);
  // The two fixed entries are inserted after sorting, so they always stay at indices 0 and 1.
  sectors.insert(sectors.begin(), {{kAllSecurities, 0}, {kAllSectors, -1}});
  return sectors;
}

const std::vector<ListingFilterField>& ListingFilterFields() {
  // Built once, on the first call. Field numbers with no matching result column are left out, so
  // the list can hold fewer entries than the array.
  static const std::vector<ListingFilterField> fields = [] {
    std::vector<ListingFilterField> list = {{"(none)", "", 0}};
    constexpr int32_t kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 28, 17, 20, 21, 22,
                                    23, 24, 25, 26, 33, 29, 14, 15, 16, 32, 34, 35, 36, 47};
    for (const int32_t number : kNumbers) {
      if (const ResultColumn* column = FindResultColumn(number))
        list.push_back({column->name, column->title, column->code});
    }
    return list;
  }();
  return fields;
}

// These three field numbers hold dates. ReadFilterValue and ListingFilterValueText both branch on
// this test.
bool IsListingDateField(int32_t field) { return field == 57 || field == 61 || field == 62; }

std::string ListingFilterValueText(int32_t field, double value) {
  // The date order follows DayFirstDates, the same flag ApplyCustomizeForm reads to word its date
  // error.
  if (IsListingDateField(field))
    return FormatDateInt(DayFirstDates.load() ? 1 : 0, DayNumberToDateInt(static_cast<DayNumber>(value)));
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

void ChooseCustomizeSelection(CustomizeForm& form, int selection) {
  form.selection = selection;
  form.setups = ListingSetupChoices(selection);
  // The first setup is chosen when any exist. -1 means none, which ApplyCustomizeForm refuses for
  // every selection except All Results.
  form.setupIndex = form.setups.empty() ? -1 : 0;
  // Only Multi-System forces side 2; other selections keep the side already on the form.
  if (selection == kSelectMultiSystem) form.side = 2;
}

CustomizeForm OpenCustomizeForm(const ListingState& given) {
  ListingState state = given;
  CustomizeForm form;
  // A block with sector kListingSectorUnset has never been customised, so every step below reads
  // the stored defaults instead of the block.
  const bool fresh = state.sector == kListingSectorUnset;

  // 1. The selection and its setup.
  if (fresh) {
    const std::string text = SettingText(kSetSelection);
    // An empty setting means Strategies. atoi turns non-numeric text into 0, which is also
    // Strategies.
    int selection = text.empty() ? kSelectStrategies : std::atoi(text.c_str());
    // Any number outside the six selections becomes All Results; for example, a stored "9".
    if (selection < kSelectStrategies || selection > kSelectOneClick) selection = kSelectAllResults;
    ChooseCustomizeSelection(form, selection);
    // The setup is matched by name, so a renamed or deleted setup leaves the first entry chosen.
    const std::string wanted = SettingText(kSetSetupName);
    for (size_t i = 0; i < form.setups.size(); ++i) {
      if (form.setups[i].name != wanted) continue;
      form.setupIndex = static_cast<int>(i);
      break;
    }
  } else {
    ChooseCustomizeSelection(form, SelectionOfState(state));
    for (size_t i = 0; i < form.setups.size(); ++i) {
      // An existing block matches its setup by ident; with no match, the first entry stays chosen.
      if (form.setups[i].ident != state.setupIdent) continue;
      form.setupIndex = static_cast<int>(i);
      break;
    }
  }

  // 2. The sector.
  form.sectors = ListingSectorChoices();
  // Fallbacks when no entry matches: the first entry for a fresh block, and the second (ident -1)
  // for an existing one.
  form.sectorIndex = fresh ? 0 : 1;
  const std::string sectorName = fresh ? SettingText(kSetSectorName) : std::string();
  for (size_t i = 0; i < form.sectors.size(); ++i) {
    // A fresh block matches the stored sector by name, an existing block by ident.
    if (fresh ? form.sectors[i].name == sectorName : form.sectors[i].ident == state.sector) {
      form.sectorIndex = static_cast<int>(i);
      break;
    }
  }

  // 3. The side.
  const std::string side = fresh ? SettingText(kSetSide) : std::to_string(state.side);
  // Any text other than "1" or "2", including an empty setting, gives side 0.
  form.side = side == "1" ? 1 : side == "2" ? 2 : 0;

  // 4. The filters.
  if (fresh) {
    // The stored filters are read into the local copy, so the given block is not changed.
    for (int i = 0; i < kListingFilterCount; ++i) {
      ListingFilter& f = state.filters[static_cast<size_t>(i)];
      f.on = GetSettingInt(&ResultsDb, kSetFilterOn, i);
      f.field = GetSettingInt(&ResultsDb, kSetFilterField, i);
      f.comparison = GetSettingInt(&ResultsDb, kSetFilterComparison, i);
      f.value = GetSettingDouble(&ResultsDb, kSetFilterValue, i);
    }
  }
  for (size_t i = 0; i < state.filters.size(); ++i) {
    const ListingFilter& f = state.filters[i];
    CustomizeFilterRow& row = form.filters[i];
    // Each row starts blank. It stays blank when its filter is off or names a field missing from
    // ListingFilterFields; the "(none)" entry at index 0 is not searched.
    row = CustomizeFilterRow{};
    if (!f.on) continue;
    const auto& fields = ListingFilterFields();
    if (std::none_of(fields.begin() + 1, fields.end(), [&](const ListingFilterField& e) { return e.field == f.field; }))
      continue;
    row.field = f.field;
    // A comparison outside 0 to 2 falls back to 0.
    row.comparison = f.comparison >= 0 && f.comparison <= 2 ? f.comparison : 0;
    row.value = ListingFilterValueText(f.field, f.value);
  }

  // 5. The maximum.
  if (fresh) {
    const int64_t maximum = LeadingInteger(SettingText(kSetMaximum));
    // A stored maximum that is below 1, above kListingMaximumResults or unreadable (read as 0) is
    // shown as 500.
    form.maximum = maximum < 1 || maximum > kListingMaximumResults ? "500" : std::to_string(maximum);
  } else {
    form.maximum = std::to_string(state.maximumResults);
  }

  // 6. A Multi-System listing holds both sides.
  if (form.selection == kSelectMultiSystem) form.side = 2;
  return form;
}

DialogCheck ApplyCustomizeForm(const CustomizeForm& form, ListingState& state) {
  // Every change goes to a copy. Each refusal returns before the copy reaches state, so the block
  // changes only when every check passes.
  ListingState copy = state;
  // 1. The selection kind, and a setup for a kind that needs one.
  copy.selectionKind = form.selection == kSelectStrategyGroups ? 1 : form.selection == kSelectAllResults ? 2 : 0;
  const bool haveSetup = form.setupIndex >= 0 && form.setupIndex < static_cast<int>(form.setups.size());
  // Every kind except All Results needs a chosen setup, so an empty setup list is refused with
  // focus on the setup combo.
  if (copy.selectionKind != 2 && !haveSetup) {
    switch (form.selection) {
      case kSelectStrategyGroups:
        return {"There are no Strategy Groups available for display", "No Strategy Groups", kCustomizeSetupField};
      case kSelectMultiSystem:
        return {"There are no Multi-System Setups available for display", "No Multi-System Setups",
                kCustomizeSetupField};
      case kSelectOneClick:
        return {"There are no OneClick Setups available for display", "No One-Click Setups", kCustomizeSetupField};
      case kSelectAutoSearch:
        return {"There are no AutoSearch Setups available for display", "No AutoSearch Groups", kCustomizeSetupField};
      default:
        return {"There are no Strategies available for display", "No Strategies", kCustomizeSetupField};
    }
  }
  // 2. The setup and the description.
  if (copy.selectionKind == 2) {
    // All Results keeps a chosen setup's ident when the index is valid, else 0.
    copy.setupIdent = haveSetup ? form.setups[static_cast<size_t>(form.setupIndex)].ident : 0;
    copy.description = "All Results";
  } else {
    copy.setupIdent = form.setups[static_cast<size_t>(form.setupIndex)].ident;
    copy.description = form.setups[static_cast<size_t>(form.setupIndex)].name;
  }
  // 3. The sector.
  const bool haveSector = form.sectorIndex >= 0 && form.sectorIndex < static_cast<int>(form.sectors.size());
  // An invalid sector index, or a selection whose sector combo is disabled, stores -1.
  copy.sector = haveSector ? form.sectors[static_cast<size_t>(form.sectorIndex)].ident : -1;
  if (!form.SectorEnabled()) copy.sector = -1;
  // 4. The side.
  copy.side = form.side == 1 ? 1 : form.side == 2 ? 2 : 0;
  // 5. The filters.
  for (int i = 0; i < kListingFilterCount; ++i) {
    const CustomizeFilterRow& row = form.filters[static_cast<size_t>(i)];
    ListingFilter& f = copy.filters[static_cast<size_t>(i)];
    // Each row is reset first, so a row with field 0 leaves its filter off with zero values.
    f = ListingFilter{};
    if (row.field == 0) continue;
    f.on = 1;
    f.field = row.field;
    f.comparison = row.comparison;
    // A valid value moves on to the next row. The first invalid value refuses OK and sends the
    // focus to that row's value edit.
    if (ReadFilterValue(row.field, row.value, f.value)) continue;
    if (IsListingDateField(row.field)) {
      // The message names the date order that DayFirstDates selects.
      return {DayFirstDates.load() ? "The entered date is invalid.  Please use format DD/MM/YYYY."
                                   : "The entered filter value is invalid.  Please use format MM/DD/YYYY.",
              "Error", CustomizeFilterValueField(i)};
    }
    return {"The entered filter value is invalid.", "Error", CustomizeFilterValueField(i)};
  }
  // 6. The maximum.
  const int64_t maximum = LeadingInteger(form.maximum);
  if (maximum > kListingMaximumResults) {
    return {"The Maximum Results to Display cannot exceed 10000.  Other filters should be used to focus in on the "
            "desired results when necessary.",
            "Excessive Display Count", kCustomizeMaximumField};
  }
  if (maximum <= 0)
    return {"The Maximum Results to Display must be greater than 0", "Invalid Entry", kCustomizeMaximumField};
  // At this point the value lies between 1 and kListingMaximumResults.
  copy.maximumResults = static_cast<int32_t>(maximum);
  // 7. The block takes the entries.
  state = std::move(copy);
  return {};
}

void SaveCustomizeDefaults(const CustomizeForm& form) {
  // Remembered together or not at all; a failure goes to the event log, as the listing itself
  // takes the choices all the same.
  SettingsBatch batch;
  batch.PutString(&ResultsDb, kSetSelection, 0, std::to_string(form.selection), "Selection");
  // Setup and sector are remembered by name, which is how OpenCustomizeForm finds them for a fresh
  // block. An invalid index stores an empty name.
  const bool haveSetup = form.setupIndex >= 0 && form.setupIndex < static_cast<int>(form.setups.size());
  batch.PutString(&ResultsDb, kSetSetupName, 0,
                  haveSetup ? form.setups[static_cast<size_t>(form.setupIndex)].name : std::string(), "Setup");
  const bool haveSector = form.sectorIndex >= 0 && form.sectorIndex < static_cast<int>(form.sectors.size());
  batch.PutString(&ResultsDb, kSetSectorName, 0,
                  haveSector ? form.sectors[static_cast<size_t>(form.sectorIndex)].name : std::string(), "Sector");
  // Any side other than 1 or 2 is written as 0.
  batch.PutString(&ResultsDb, kSetSide, 0, std::to_string(form.side == 1 ? 1 : form.side == 2 ? 2 : 0), "Side");
  for (int i = 0; i < kListingFilterCount; ++i) {
    const CustomizeFilterRow& row = form.filters[static_cast<size_t>(i)];
    double value = 0;
    // An unreadable value is kept as 0: the defaults are written without checks.
    if (row.field != 0 && !ReadFilterValue(row.field, row.value, value)) value = 0;
    const std::string name = "Filter " + std::to_string(i + 1);
    // Every row is written, so an emptied row overwrites an earlier stored filter with off and
    // zero values.
    batch.PutInt(&ResultsDb, kSetFilterOn, i, row.field != 0 ? 1 : 0, name);
    batch.PutInt(&ResultsDb, kSetFilterField, i, row.field, name);
    batch.PutInt(&ResultsDb, kSetFilterComparison, i, row.field != 0 ? row.comparison : 0, name);
    batch.PutDouble(&ResultsDb, kSetFilterValue, i, row.field != 0 ? value : 0.0, name);
  }
  // The maximum is written as typed, without checks; OpenCustomizeForm replaces an out-of-range
  // stored value with 500.
  batch.PutString(&ResultsDb, kSetMaximum, 0, form.maximum, "Maximum Results to Display");
  (void)FinishRemembered(batch, "The listing defaults", "the Results Database");
}

// The customize lesson moves from step 1 to 2 and from 3 to 4. The other two lessons move only
// from 1 to 2. Every other case gives 0.
int32_t CustomizeLessonNextStep(int32_t lesson, int32_t step) {
  if (lesson == kCustomizeLesson && (step == 1 || step == 3)) return step + 1;
  if ((lesson == kAnalysisLesson || lesson == kSignalLesson) && step == 1) return 2;
  return 0;
}

bool CustomizeLessonAccepts(int32_t lesson, int32_t step, const CustomizeForm& form) {
  // Step 4 of the customize lesson accepts only short only (side 1).
  if (lesson == kCustomizeLesson && step == 4) return form.side == 1;
  const bool steered = lesson == kCustomizeLesson || lesson == kAnalysisLesson || lesson == kSignalLesson;
  // Without a steering lesson, or at any step other than 2, OK is always accepted.
  if (!steered || step != 2) return true;
  const bool allSectors = form.sectorIndex >= 0 && form.sectorIndex < static_cast<int>(form.sectors.size()) &&
                          form.sectors[static_cast<size_t>(form.sectorIndex)].ident == -1;
  const bool noFilter = std::all_of(form.filters.begin(), form.filters.end(),
                                    [](const CustomizeFilterRow& row) { return row.field == 0; });
  // Step 2 wants All Results, the entry with ident -1, long only, no filter and a maximum that
  // reads 500. Both "500 " and "0500" pass, since blanks are trimmed and from_chars reads leading
  // zeros.
  return form.selection == kSelectAllResults && allSectors && form.side == 0 && noFilter &&
         LeadingInteger(form.maximum) == 500;
}

}  // namespace mv
