/*
 * Checks, stores and opens the OneClick Setup dialog. CheckOneClickForm goes through the pages in
 * tab order, stops at the first refusal and fills the checked record; StoreOneClickForm then
 * writes that record. Storing inserts a new setup or updates an existing one, then replaces its
 * sectors and fields and prepares its run folder. OpenOneClickForm builds the form from a stored
 * setup, or from defaults for a new one. The file also derives the Curve-Fit Protection check
 * states from the strategy field definitions, computes the search-time estimates, and runs Clear
 * Results, which wipes the searches and resets the rejection counters and result settings.
 */
#include "oneclick/OneClickForm.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "analysis/PerformanceVariables.h"
#include "core/DataFolder.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "oneclick/OneClickClear.h"
#include "oneclick/OneClickEvalFields.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/WalkForward.h"
#include "prices/SectorSetup.h"
#include "run/OneClickPeriods.h"
#include "run/TradeSettingsForm.h"
#include "setups/StrategySetupForm.h"

namespace mv {
namespace {

// The e-mail settings of the system database that notices need (only tested for emptiness).
constexpr int32_t kSettingMailServer = 100;
constexpr int32_t kSettingReturnAddress = 102;
constexpr int32_t kSettingMailTimeout = 103;
constexpr int32_t kSettingReturnName = 132;

// The longest evaluation period with its lead-up days.
constexpr int32_t kLongestPeriodDays = 9125;

// Both bounds are inclusive: Outside(1, 1, 999) is false, while Outside(0, 1, 999) and
// Outside(1000, 1, 999) are true.
bool Outside(int32_t value, int32_t low, int32_t high) { return value < low || value > high; }

// The focus control defaults to 0 when a refusal has no control to focus.
VerifyResult Refuse(std::string text, std::string caption, int tab, int focus = 0) {
  return SetupRefusal(std::move(text), std::move(caption), tab, focus);
}

// The text is cut to `longest` characters before trailing blanks are removed, so blanks inside the
// kept part stay.
std::string Trimmed(std::string_view text, size_t longest) {
  return WithoutTrailingBlanks(std::string(text.substr(0, longest)));
}

// The checks run in this order: empty name, bad characters or reserved prefix, then a name already
// taken. A read that returns 0 has found another setup with this name, and that counts as a
// refusal. The refusal names no tab (-1).
VerifyResult CheckName(const std::string& name) {
  constexpr int kNoTab = -1;
  if (name.empty()) return Refuse("A name entry is required.", "Field Validation", kNoTab, kOneClickNameItem);
  if (VerifyResult r = CheckOneClickNameText(name); r.Shown()) return r;
  auto other = std::make_unique<OneClickSetup>();
  std::string error;
  if (ReadOneClickSetupByName(nullptr, name, other.get(), &error) == 0) {
    return Refuse("The entered name is already in use by another OneClick Setup.", "Field Validation", kNoTab,
                  kOneClickNameItem);
  }
  return {};
}

// The text is formatted into a 256-byte buffer; snprintf cuts anything longer.
std::string RowText(const char* format, int n) {
  char text[256];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// One row of the Alternate Data page into alt (0-based index n - 1).
VerifyResult ReadAlternateDataRow(int n, const OneClickForm& form, const OneClickLimits& limits,
                                  AltEvaluation* alt) {
  const int tab = kOneClickAlternateDataTab;
  const OneClickAlternateRow& row = form.alternate[n - 1];
  // The row's values are copied into `alt` even when the row is unused. pgp starts at 0, so no
  // sector is kept unless the row names one.
  alt->use = row.use ? 1 : 0;
  alt->beg = row.start;
  alt->end = row.end;
  alt->pgp = 0;
  // The dates are checked only for rows whose "use" box is on. An unused row may hold any dates.
  if (row.use) {
    const char* invalid = "Invalid Date";
    if (row.start < 1) return Refuse(RowText("The Alternate Data #%d Start Date is invalid.", n), invalid, tab,
                                     AlternateDataStartItem(n));
    if (row.start < limits.firstPriceDay) {
      return Refuse(RowText("The Alternate Data #%d Start Date is earlier than the first available prices.", n),
                    invalid, tab, AlternateDataStartItem(n));
    }
    if (row.end < 1) return Refuse(RowText("The Alternate Data #%d End Date is invalid.", n), invalid, tab,
                                   AlternateDataEndItem(n));
    if (row.end > limits.lastPriceDay) {
      return Refuse(RowText("The Alternate Data #%d End Date is past the last available prices.", n), invalid, tab,
                    AlternateDataEndItem(n));
    }
    if (row.start >= row.end) {
      return Refuse(RowText("The Alternate Data #%d End Date must be after the entered Start Date.", n), invalid,
                    tab, AlternateDataEndItem(n));
    }
    // For example, with 100 lead-up days, start 1000 and end 10000, the span is 100 + 9000 + 1 =
    // 9101 days, which is within 9125. End 10030 gives 9131 and is refused.
    if (limits.leadUpDays + row.end - row.start + 1 > kLongestPeriodDays) {
      return Refuse("The Alternate Data Period, including Lead-Up Days, cannot exceed 25 years.",
                    "Invalid Alternate Data Period", tab, AlternateDataStartItem(n));
    }
  }
  // The sector is looked up whether or not the row is used.
  if (!row.sector.empty()) alt->pgp = FindOrAddAlternateDataSector(nullptr, row.sector);
  // An unused row is refused as soon as a Strategy Performance field's definition uses its "_An"
  // set. Only the first such field is named in the message.
  if (!row.use) {
    const std::string token = "_A" + std::to_string(n);
    for (const OneClickField& field : form.strategyFields) {
      if (!UsesVariableSet(field.def, token)) continue;
      char text[256];
      std::snprintf(text, sizeof text,
                    "An Evaluation Field on the Strategy Performance tab named '%s' requires that Alternate Data "
                    "#%d be configured.",
                    field.name, n);
      return Refuse(text, "Alternate Data Required", tab, AlternateDataCheckItem(n));
    }
  }
  return {};
}

VerifyResult CheckFieldList(const std::vector<OneClickField>& fields, int tab, const char* emptyText,
                            const char* emptyCaption, int* fieldRow) {
  if (fields.empty()) return Refuse(emptyText, emptyCaption, tab);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].importance != 0 && fields[i].bestval == fields[i].worstval) {
      *fieldRow = static_cast<int>(i);
      return Refuse("The Best and Worst Rated Values cannot be the same.", "Rated Values", tab,
                    kOneClickRatedValueItem);
    }
  }
  return {};
}

VerifyResult CheckOptimization(const OneClickSetup& v) {
  const int tab = kOneClickOptimizationTab;
  // Nothing on this page is checked while optimization is off.
  if (!v.doopt) return {};
  if (Outside(v.optevery, 1, 50000)) {
    return Refuse("Optimization must be run from a range of 1 to 50000 combinations.", "Invalid Optimization Entry",
                  tab, kOneClickOptEveryItem);
  }
  // The table pairs each slot's values with its controls so both slots share one loop. The first
  // failing slot, in order, is the one refused.
  const struct {
    int32_t on, count, runs;
    int countItem, runsItem;
  } slots[] = {{v.doopt1, v.numopt1, v.combopt1, kOneClickNumOpt1Item, kOneClickCombOpt1Item},
               {v.doopt2, v.numopt2, v.combopt2, kOneClickNumOpt2Item, kOneClickCombOpt2Item}};
  for (const auto& slot : slots) {
    if (!slot.on) continue;
    if (Outside(slot.count, 1, 100)) {
      return Refuse("Optimization must be set to run on between 1 and 100 combinations.",
                    "Invalid Combinations to Optimize", tab, slot.countItem);
    }
    if (Outside(slot.runs, 1, 9999)) {
      return Refuse("The number of Optimization Combinations to run must be between 1 and 9999.",
                    "Invalid Optimizations to Run", tab, slot.runsItem);
    }
  }
  return {};
}

// The search time of the initial or the normal periods: days, hours, minutes, not all 0.
VerifyResult CheckSearchTime(const char* which, int32_t days, int32_t hours, int32_t minutes, int daysItem,
                             int hoursItem, int minutesItem) {
  const int tab = kOneClickDynamicTab;
  const std::string w = which;
  if (Outside(days, 0, 99)) {
    return Refuse("The " + w + " Period Search Days must be between 0 and 99.",
                  "Invalid " + w + " Period Search Days", tab, daysItem);
  }
  if (Outside(hours, 0, 23)) {
    return Refuse("The " + w + " Period Search Hours must be between 0 and 23.",
                  "Invalid " + w + " Period Search Hours", tab, hoursItem);
  }
  if (Outside(minutes, 0, 59)) {
    return Refuse("The " + w + " Period Search Minutes must be between 0 and 59.",
                  "Invalid " + w + " Period Search Minutes", tab, minutesItem);
  }
  if (days == 0 && hours == 0 && minutes == 0) {
    return Refuse(std::string(w == "Initial" ? "An Initial" : "A Normal") + " Period Search Time is required.",
                  "Missing " + w + " Period Search Time", tab, minutesItem);
  }
  return {};
}

VerifyResult CheckDynamic(const OneClickSetup& v) {
  const int tab = kOneClickDynamicTab;
  if (!v.usedynamic) return {};
  // The day count is checked only for a custom frequency; the other frequencies take no day count.
  if (v.freq == kPeriodCustom && Outside(v.freqdays, 1, 9999)) {
    return Refuse("The frequency of new strategies must be between 1 and 9999 days.", "Invalid Frequency Entry", tab,
                  kOneClickFreqDaysItem);
  }
  if (VerifyResult r = CheckSearchTime("Initial", v.initday, v.inithour, v.initmin, kOneClickInitDayItem,
                                       kOneClickInitHourItem, kOneClickInitMinItem);
      r.Shown())
    return r;
  if (VerifyResult r = CheckSearchTime("Normal", v.searchday, v.searchhour, v.searchmin, kOneClickSearchDayItem,
                                       kOneClickSearchHourItem, kOneClickSearchMinItem);
      r.Shown())
    return r;
  // The rolling day count is checked only with rolling on. The lead-up exclusion below is checked
  // whenever dynamic strategies are on.
  if (v.rolling && Outside(v.rolldays, 1, 9999)) {
    return Refuse("The rolling evaluation period must be between 1 and 9999 days.", "Invalid Rolling Period Days",
                  tab, kOneClickRollDaysItem);
  }
  if (Outside(v.rollbuff, 0, 365)) {
    return Refuse("Between 0 and 365 Lead-Up Days may be excluded.", "Invalid Lead-Up Days Excluded", tab,
                  kOneClickRollBuffItem);
  }
  return {};
}

std::string SettingText(int32_t ident) {
  std::string text;
  (void)GetSettingString(&SystemDb, ident, 0, &text);
  return WithoutTrailingBlanks(text);
}

// The name of the system database's sector row of that ident; empty when there is none.
std::string SystemSectorName(int32_t ident) {
  LockedLocalHandle local(&SystemDb);
  if (!local.Has(TABLE_PGP)) return {};
  SectorRecord row{};
  row.grp_ident = ident;
  std::string error;
  constexpr int kSectorByIdent = 1;  // tag "key1"
  // A nonzero result means no row has that ident, and an empty name is returned.
  if (cbchain(nullptr, local.get(), &row, nullptr, kSectorByIdent, &error) != 0) return {};
  return row.grp_name;
}

bool MailSettingsIncomplete() {
  // The database lock is held across all four reads. A timeout that reads below 1 also counts as
  // incomplete.
  DatabaseLockGuard lock;
  return SettingText(kSettingMailServer).empty() || SettingText(kSettingReturnAddress).empty() ||
         SettingText(kSettingReturnName).empty() || ParseInt64(SettingText(kSettingMailTimeout)) < 1;
}

}  // namespace

VerifyResult CheckOneClickNameText(const std::string& name) {
  constexpr int kNoTab = -1;
  if (name.find_first_of("\\/:*?\"<>|;~^,") != std::string::npos) {
    return Refuse("OneClick Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name", kNoTab,
                  kOneClickNameItem);
  }
  std::string prefix;
  // GetSetupNamePrefix reports a reserved prefix at the start of the name and fills in `prefix`
  // for the message.
  if (GetSetupNamePrefix(name, prefix)) {
    return Refuse("OneClick Names cannot begin with \"" + prefix +
                      "\".  This prefix is reserved for special OneClick processing.",
                  "Reserved Prefix", kNoTab, kOneClickNameItem);
  }
  return {};
}

// Both dates must lie within the available prices, and the end must be strictly after the start.
// withLeadUp false skips the length limit.
VerifyResult CheckOneClickDates(DayNumber start, DayNumber end, const OneClickLimits& limits, bool withLeadUp) {
  const int tab = kOneClickGeneralTab;
  if (start < 1) return Refuse("The entered 'Start Date' is invalid.", "Invalid Date", tab, kOneClickStartItem);
  if (start < limits.firstPriceDay) {
    return Refuse("The entered 'Start Date' is earlier than the first available prices.", "Invalid Date", tab,
                  kOneClickStartItem);
  }
  if (end < 1) return Refuse("The entered 'End Date' is invalid.", "Invalid Date", tab, kOneClickEndItem);
  if (end > limits.lastPriceDay) {
    return Refuse("The entered 'End Date' is past the last available prices.", "Invalid Date", tab,
                  kOneClickEndItem);
  }
  if (start >= end) {
    return Refuse("The entered 'End Date' must be after the entered 'Start Date'.", "Invalid Date", tab,
                  kOneClickEndItem);
  }
  if (withLeadUp && limits.leadUpDays + end - start + 1 > kLongestPeriodDays) {
    return Refuse("The Evaluation Period, including Lead-Up Days, cannot exceed 25 years.",
                  "Invalid Evaluation Period", tab, kOneClickEndItem);
  }
  return {};
}

VerifyResult CheckOneClickForm(const OneClickForm& form, const OneClickSetup* stored, const OneClickLimits& limits,
                               OneClickSetup* checked, int* fieldRow) {
  *fieldRow = -1;
  const std::string name = Trimmed(form.name, kOneClickNameLength);
  // Name checks apply only to a new setup, because an edited setup keeps its stored name (see
  // below).
  if (!stored) {
    if (VerifyResult r = CheckName(name); r.Shown()) return r;
    if (form.walkForward) {
      if (VerifyResult r = CheckWalkForwardName(name); r.Shown()) return r;
    }
  }
  const OneClickSetup& v = form.values;
  if (VerifyResult r = CheckOneClickDates(v.begdate, v.enddate, limits, true); r.Shown()) return r;
  const int general = kOneClickGeneralTab;
  if (Outside(v.maxstrat, 1, 999)) {
    return Refuse("The 'Maximum Number of Strategies' entry must be a number between 1 and 999.",
                  "Invalid Maximum Strategies", general, kOneClickMaxStrategiesItem);
  }
  if (Outside(v.maxpos, 0, 20)) {
    return Refuse("The 'Maximum Open Positions' entry must be a number between 1 and 20, or 0 for 'No Maximum'.",
                  "Invalid Maximum Positions", general, kOneClickMaxPositionsItem);
  }
  // The benchmark is cut to the buffer size less one, leaving room for the terminator. It is then
  // looked up in upper case.
  const std::string benchmark = Trimmed(form.benchmark, sizeof v.benchsym - 1);
  if (!benchmark.empty() && !SymbolInSecurities(ToUpperAscii(benchmark))) {
    return Refuse("The Benchmark Symbol was not found in the Symbols database.", "Invalid Benchmark Symbol", general,
                  kOneClickBenchmarkItem);
  }

  *checked = v;
  // A new setup has ident 0 here; StoreOneClickForm gives it a fresh ident when it inserts the
  // row.
  checked->ident = stored ? stored->ident : 0;
  CopyFixedText(checked->name, stored ? std::string(stored->name) : name);
  CopyFixedText(checked->benchsym, benchmark);
  // Whatever the form holds, the checked record always has domulti 1, no attached page or
  // walk-forward data, and is never a template.
  checked->domulti = 1;
  checked->fieldsPage = nullptr;
  checked->walkForward = nullptr;
  checked->isTemplate = 0;
  // The ten Alternate Data rows are read in order, and the first refusal stops the check.
  for (int n = 1; n <= 10; ++n) {
    if (VerifyResult r = ReadAlternateDataRow(n, form, limits, &checked->alt[n - 1]); r.Shown()) return r;
  }

  const int results = kOneClickResultsTab;
  const std::string address = Trimmed(form.address, sizeof v.address - 1);
  // The address is validated only when notices are to be sent, but it is copied into the record
  // either way.
  if (v.sendemail) {
    if (address.empty()) {
      return Refuse("A valid email address is required to receive enhancement notifications.",
                    "Email Address Required", results, kOneClickAddressItem);
    }
    if (!IsValidEmailAddress(address)) {
      return Refuse("The entered email address is invalid.", "Email Address Invalid", results, kOneClickAddressItem);
    }
  }
  CopyFixedText(checked->address, address);
  if (v.useterm && Outside(v.termhours, 1, 999)) {
    return Refuse("The 'Termination Hours' entry must be a number between 1 and 999.", "Termination Hours", results,
                  kOneClickTermHoursItem);
  }

  if (form.selectedSectors) {
    bool any = false;
    for (const OneClickSectorRow& row : form.sectors) any = any || row.checked;
    if (!any) {
      return Refuse("At least one Sector must be checked when selecting 'Selected Sectors'.",
                    "Sector Selection Required", kOneClickSectorsTab);
    }
  }
  checked->selsect = form.selectedSectors ? 1 : 0;

  // The Strategy Performance list is checked first, then the Multi-System list. fieldRow refers to
  // whichever list refused.
  if (VerifyResult r = CheckFieldList(form.strategyFields, kOneClickStrategyTab,
                                      "At least one Evaluation must be entered on the Strategies tab.",
                                      "Strategy Evaluation Required", fieldRow);
      r.Shown())
    return r;
  if (VerifyResult r = CheckFieldList(form.multiSystemFields, kOneClickMultiSystemTab,
                                      "At least one Evaluation must be entered on the Multi-System tab.",
                                      "Multi-System Evaluation Required", fieldRow);
      r.Shown())
    return r;
  if (VerifyResult r = CheckOptimization(v); r.Shown()) return r;
  if (VerifyResult r = CheckDynamic(v); r.Shown()) return r;

  // Dynamic periods already searched hang on the dates and the frequency: changing them needs a
  // fresh search.
  if (stored && v.usedynamic &&
      (v.begdate != stored->begdate || v.enddate < stored->enddate || v.freq != stored->freq) &&
      HasOneClickMultiSystems(stored->name)) {
    return Refuse(
        "Changing Dates or Strategy Frequency when using Dynamic Strategies requires you to first clear all prior "
        "results.  Click the Clear Results button to clear prior results.",
        "Results Clearing Required", general, kOneClickClearResultsItem);
  }
  return {};
}

VerifyResult StoreOneClickForm(WindowHandle owner, const OneClickForm& form, const OneClickSetup* stored,
                               OneClickSetup* checked, VerifyResult* smtpNotice) {
  *smtpNotice = {};
  std::string error;
  if (stored) {
    if (UpdateOneClickSetup(owner, checked, &error) != 0) {
      return SetupRefusal("Error updating setup in database: " + error, "Error", -1, 0, MB_ICONWARNING);
    }
  } else {
    // For a new setup, the walk-forward setups are stored before the setup's own ident is assigned
    // and its row inserted; a refusal there stops the store before any insert.
    if (form.walkForward) {
      if (VerifyResult r = StoreWalkForwardSetups(owner, checked->name, *form.walkForward, checked); r.Shown()) return r;
    }
    checked->ident = NextIdent(owner, COUNTER_ONECLICK_SETUP, &SystemDb);
    if (InsertOneClickSetup(owner, checked, &error) != 0) {
      return SetupRefusal("Error adding setup to database: " + error, "Error", -1, 0, MB_ICONWARNING);
    }
    {
      DatabaseLockGuard lock;
      (void)PutSettingInt(&SystemDb, SETTING_ONECLICK_RUN_CONFIRMED, checked->ident, 1);
    }
    // A folder left by an earlier setup of the same ident holds nothing of this one.
    const std::string folder = GetOneClickFolder(checked->ident);
    std::error_code ec;
    // symlink_status with an error code does not throw. It also reports a symbolic link itself,
    // not only what the link points to.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) (void)RemoveOneClickRunFolder(checked->ident);
  }

  std::vector<std::string> sectors;
  for (const OneClickSectorRow& row : form.sectors) {
    // The selected sectors are stored by name, and the All Securities row counts when it is
    // checked.
    if (row.checked) sectors.push_back(row.name);
  }
  if (ReplaceOneClickSectors(owner, checked->ident, sectors, &error) != 0) {
    return SetupRefusal("Error updating setup in database: " + error, "Error", kOneClickSectorsTab, 0,
                        MB_ICONWARNING);
  }
  if (ReplaceOneClickFields(owner, checked->ident, form.strategyFields, form.multiSystemFields, &error) != 0) {
    return SetupRefusal("Error updating setup in database: " + error, "Error", kOneClickStrategyTab, 0,
                        MB_ICONWARNING);
  }
  // A missing mail setting only fills smtpNotice; the store goes on.
  if (checked->sendemail && MailSettingsIncomplete()) {
    *smtpNotice = SetupRefusal(
        "You must also configure your e-mail server settings on the System Settings dialog (E-mail Settings tab) "
        "before e-mail can be distributed.",
        "SMTP Settings Required", -1, 0);
  }
  // The run folder is prepared last. Nothing written above is undone here when this fails.
  if (PrepareOneClickRunFolder(checked->ident) != 0) {
    return SetupRefusal("Error updating setup in database: the run folder " + GetOneClickFolder(checked->ident) +
                            " could not be prepared.",
                        "Error", -1, 0, MB_ICONWARNING);
  }
  return {};
}

std::vector<AutoSearchChoice> ListAutoSearchChoices() {
  std::vector<AutoSearchChoice> choices;
  {
    // The handle is released at the end of this block, before the database lock guard below is
    // taken.
    LockedLocalHandle local(&SystemDb);
    if (!local.Has(TABLE_GRP)) return choices;
  }
  DatabaseLockGuard lock;
  auto row = std::make_unique<AutoSearchSetup>();
  // The row is zeroed, so the columns that are not read hold 0. The read list holds only the name
  // and ident columns and ends with -1.
  std::memset(row.get(), 0, sizeof *row);
  const int read[] = {FindFieldNumber(TABLE_GRP, "grp_name"), FindFieldNumber(TABLE_GRP, "grp_ident"), -1};
  ForEachTableRow(
      &SystemDb, TABLE_GRP, row.get(),
      [&] {
        choices.push_back({row->grp_name, row->grp_ident});
        return true;
      },
      read);
  // The sort ignores case and is stable, so names that are equal apart from case keep their table
  // order.
  std::stable_sort(choices.begin(), choices.end(), [](const AutoSearchChoice& a, const AutoSearchChoice& b) {
    return ToUpperAscii(a.name) < ToUpperAscii(b.name);
  });
  return choices;
}

// Returns -1 for an empty list, the first choice whose name matches without regard to case, or
// else 0 (the first choice).
int PreferredAutoSearch(const std::vector<AutoSearchChoice>& choices, std::string_view preferred) {
  if (choices.empty()) return -1;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (EqualsNoCase(choices[i].name, preferred)) return static_cast<int>(i);
  }
  return 0;
}

OneClickForm OpenOneClickForm(const OneClickSetup* setup, DayNumber firstPriceDay, DayNumber lastPriceDay) {
  OneClickForm form;
  std::vector<std::string> checkedNames;
  if (setup) {
    form.values = *setup;
    form.name = setup->name;
    form.benchmark = setup->benchsym;
    form.address = setup->address;
    // The shown multi-system portfolio size comes from MultiSystemPortSize rather than the stored
    // field.
    form.values.portsizem = MultiSystemPortSize(*setup);
    for (int n = 0; n < 10; ++n) {
      const AltEvaluation shown = ShownAlternateData(*setup, n);
      form.alternate[n] = {shown.use != 0, shown.beg, shown.end, ""};
    }
    form.selectedSectors = setup->selsect != 0;
    // Checked sector names are read only for a setup without walk-forward data; otherwise every
    // sector starts unchecked.
    if (!setup->walkForward) checkedNames = ReadOneClickSectors(setup->ident);
    std::vector<OneClickField> strategyFields, multiSystemFields;
    for (const OneClickField& field : ReadOneClickFields(setup->ident)) {
      (field.type == kMultiSystemPerformanceField ? multiSystemFields : strategyFields).push_back(field);
    }
    form.strategyFields = LoadedEvalFields(std::move(strategyFields), kStrategyPerformanceField, setup->isTemplate != 0);
    form.multiSystemFields =
        LoadedEvalFields(std::move(multiSystemFields), kMultiSystemPerformanceField, setup->isTemplate != 0);
  } else {
    const std::vector<AutoSearchChoice> choices = ListAutoSearchChoices();
    const int search = PreferredAutoSearch(choices, kGenericAutoSearch);
    const int optimization = PreferredAutoSearch(choices, kGenericOptimizationAutoSearch);
    // An auto-search ident is 0 when the list has no choices.
    form.values = *NewOneClickSetup(firstPriceDay, lastPriceDay, search < 0 ? 0 : choices[search].ident,
                                    optimization < 0 ? 0 : choices[optimization].ident);
    for (OneClickAlternateRow& row : form.alternate) row = {false, firstPriceDay, lastPriceDay, ""};
    form.strategyFields = {NewOneClickField(kStrategyPerformanceField)};
    form.multiSystemFields = {NewOneClickField(kMultiSystemPerformanceField)};
  }
  // Sector names match exactly, with case.
  auto named = [&](std::string_view name) {
    for (const std::string& checked : checkedNames) {
      if (checked == name) return true;
    }
    return false;
  };
  std::vector<SectorRecord> sectors;
  {
    DatabaseLockGuard lock;
    sectors = ListSectors();
  }
  // std::sort is not stable, so sectors whose names differ only in case may come in either order.
  std::sort(sectors.begin(), sectors.end(), [](const SectorRecord& a, const SectorRecord& b) {
    return ToUpperAscii(a.grp_name) < ToUpperAscii(b.grp_name);
  });
  // Row 0 is always All Securities, with a symbol count of 0. The estimate below uses the
  // securities count for row 0 instead.
  form.sectors.push_back({std::string(kOneClickAllSecurities), 0, named(kOneClickAllSecurities)});
  for (const SectorRecord& sector : sectors) {
    form.sectors.push_back({sector.grp_name, sector.sym_count, named(sector.grp_name)});
  }
  if (setup) {
    for (int n = 1; n <= 10; ++n) {
      OneClickAlternateRow& row = form.alternate[n - 1];
      const int32_t ident = setup->alt[n - 1].pgp;
      if (ident == 0) continue;
      const std::string name = SystemSectorName(ident);
      bool listed = false;
      // The search starts at row 1, so an Alternate Data row never matches All Securities. An
      // empty name matches nothing.
      for (size_t i = 1; i < form.sectors.size() && !name.empty(); ++i) listed = listed || form.sectors[i].name == name;
      // An unused row whose sector is not found loses its sector without any notice.
      if (listed) {
        row.sector = name;
      } else if (row.use) {
        // The row falls back to all securities; the dialog tells why.
        form.openNotices.push_back(SetupRefusal(
            name.empty() ? RowText("The Alternate Data #%d Sector reference was not found.  Now defaulting to 'All "
                                   "Securities'.",
                                   n)
                         : RowText("The Alternate Data #%d Sector references a sector not currently in the Sector "
                                   "Database: ",
                                   n) +
                               name + ".  Now defaulting to 'All Securities'.",
            "Invalid Sector Reference", kOneClickAlternateDataTab, 0));
      }
    }
    // The walk-forward request is applied last, so it overrides what the steps above filled in.
    if (setup->walkForward) ApplyWalkForwardRequest(*setup->walkForward, &form);
  }
  return form;
}

int64_t CountSecuritiesForEstimate() {
  LockedLocalHandle local(&SecuritiesDb);
  // When the securities table is missing the count is 0.
  if (!local.Has(TABLE_SYM)) return 0;
  return CountRecords(local.get(), TABLE_SYM);
}

// ---- Curve-Fit Protection ----

namespace {

enum class CurveFitRule { Tokens, RemoveBestWorst, UseLastTrade };

struct CurveFitItem {
  const char* label;
  CurveFitRule rule;
  std::vector<std::string> tokens;
};

const std::vector<CurveFitItem>& CurveFitTable() {
  // The table is built once, on first use. The alternate labels sit in a static array, so the
  // c_str() pointers stored in the table stay valid.
  static const std::vector<CurveFitItem> table = [] {
    std::vector<CurveFitItem> t;
    static const std::string alternate[10] = {
        "Alternate Data Evaluation #1", "Alternate Data Evaluation #2", "Alternate Data Evaluation #3",
        "Alternate Data Evaluation #4", "Alternate Data Evaluation #5", "Alternate Data Evaluation #6",
        "Alternate Data Evaluation #7", "Alternate Data Evaluation #8", "Alternate Data Evaluation #9",
        "Alternate Data Evaluation #10"};
    for (int n = 1; n <= 10; ++n)
      t.push_back({alternate[n - 1].c_str(), CurveFitRule::Tokens, {"_A" + std::to_string(n)}});
    auto tokens = [&t](const char* label, std::vector<std::string> list) {
      t.push_back({label, CurveFitRule::Tokens, std::move(list)});
    };
    tokens("K-Ratio", {"KRatio"});
    tokens("Kurtosis", {"Kurtosis"});
    tokens("Maximum Drawdown", {"MaxDrawD"});
    tokens("Monte Carlo Average Annual Return", {"MCAvgAnn"});
    tokens("Monte Carlo Average Drawdown", {"MCAvgDrawdown"});
    tokens("Number of Active Months", {"NumActiveMonths"});
    tokens("Number of Active Years", {"NumActiveYears"});
    tokens("Number of Days Held", {"AvgDays", "WinDays", "LossDays"});
    tokens("Number of Trades", {"NumTrades", "NumWin", "NumLoss"});
    tokens("Number of Winning Months", {"NumWinMonths"});
    tokens("Number of Winning Years", {"NumWinYears"});
    tokens("Parameter Shift Analysis 1 Step", {"_1S"});
    tokens("Parameter Shift Analysis 2 Steps", {"_2S"});
    tokens("Parameter Shift Analysis 3 Steps", {"_3S"});
    tokens("Parameter Shift Analysis 4 Steps", {"_4S"});
    tokens("Parameter Shift Analysis 5 Steps", {"_5S"});
    t.push_back({"Remove Best/Worst Trades", CurveFitRule::RemoveBestWorst, {}});
    tokens("Select Net Profit", {"SelNetProfit"});
    tokens("Skew", {"Skew"});
    tokens("Standard Deviation by Month", {"SDevMonth"});
    tokens("Standard Deviation by Year", {"SDevYear"});
    t.push_back({"Use Last Trade", CurveFitRule::UseLastTrade, {}});
    tokens("Worst Month", {"WorstMonth"});
    tokens("Worst Year", {"WorstYear"});
    tokens("Z-Ratio", {"ZRatio"});
    return t;
  }();
  return table;
}

// Whether a definition holds the token, letter case ignored. "_A1" found only as part of "_A10"
// does not count: a definition holding "_A10" counts for "_A1" only with one of the "_A1" set
// names beside it.
bool DefinitionUsesToken(std::string_view def, std::string_view token) {
  // For example, with token "_A1": "X_A10S" finds "_A1" only inside "_A10" and holds none of the
  // markers, so it does not count. "_A10S+_A1S" does count.
  if (FindTextNoCase(def, token) == std::string_view::npos) return false;
  if (EqualsNoCase(token, "_A1") && FindTextNoCase(def, "_A10") != std::string_view::npos) {
    for (const char* marker : {"_A1A", "_A1C", "_A1M", "_A1P", "_A1S"}) {
      if (FindTextNoCase(def, marker) != std::string_view::npos) return true;
    }
    return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& CurveFitProtectionItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> list;
    // The labels come out in table order: the ten Alternate Data entries first, then the rest as
    // listed.
    for (const CurveFitItem& item : CurveFitTable()) list.emplace_back(item.label);
    return list;
  }();
  return items;
}

std::vector<int> CurveFitProtectionStates(const std::vector<std::string>& items,
                                          const std::vector<OneClickField>& strategyFields, int removeBestWorst,
                                          bool useLastTrade) {
  // A label that is not in the table keeps state 0.
  std::vector<int> states(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    for (const CurveFitItem& item : CurveFitTable()) {
      if (items[i] != item.label) continue;
      switch (item.rule) {
        case CurveFitRule::RemoveBestWorst:
          states[i] = removeBestWorst != 0;
          break;
        case CurveFitRule::UseLastTrade:
          states[i] = useLastTrade;
          break;
        case CurveFitRule::Tokens:
          for (const OneClickField& field : strategyFields) {
            // An item is on when any token appears in any Strategy Performance field; the results
            // are ORed together. Multi-System fields are not considered.
            for (const std::string& token : item.tokens) states[i] |= DefinitionUsesToken(field.def, token);
          }
          break;
      }
    }
  }
  return states;
}

// ---- Estimates ----

int CountSectorsInPlay(const std::vector<OneClickSectorRow>& rows, bool anySectors) {
  // With any sectors allowed, every row counts, and the result is never below 1.
  if (anySectors) return std::max<int>(1, static_cast<int>(rows.size()));
  int count = 0;
  for (const OneClickSectorRow& row : rows) count += row.checked ? 1 : 0;
  return count;
}

int64_t EstimateSecondsPerCombination(const std::vector<OneClickSectorRow>& rows, bool anySectors,
                                      int64_t securityCount) {
  int64_t symbols = 0;
  int64_t used = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!anySectors && !rows[i].checked) continue;
    symbols += i == 0 ? securityCount : rows[i].symbolCount;
    ++used;
  }
  const int64_t seconds = used == 0 ? 0 : symbols / used / 100;
  return std::max<int64_t>(1, seconds);
}

std::string PossibleCombinationsText(int64_t combinations) {
  // A negative count stands for a total too large to show, and gets the fixed text.
  if (combinations < 0) return "1,000,000,000+";
  std::string text;
  FormatThousands(combinations, text);
  return text;
}

OneClickStatistics ComputeOneClickStatistics(const OneClickStatisticsInput& in) {
  OneClickStatistics out;
  int64_t s = ParseInt64(in.secondsText);
  // Seconds that read as 0 or below count as 1.
  if (s <= 0) s = 1;
  // Integer division: 2 seconds gives 30 per minute, and anything above 60 seconds gives 0.
  out.perMinute = std::to_string(60 / s);
  const int64_t initial = ParseInt64(in.initDay) * 1440 + ParseInt64(in.initHour) * 60 + ParseInt64(in.initMin);
  const int64_t normal = ParseInt64(in.searchDay) * 1440 + ParseInt64(in.searchHour) * 60 + ParseInt64(in.searchMin);
  // For example, a normal time of 1 day and 2 hours is 1560 minutes; at 2 seconds that gives 1560
  // * 60 / 2 = 46800.
  const int64_t perPeriod = normal * 60 / s;
  FormatThousands(perPeriod, out.perPeriod);
  std::string combinationsText;
  for (const char c : in.combinationsText) {
    // Commas and '+' are dropped, so "1,000,000,000+" reads as 1000000000.
    if (c != ',' && c != '+') combinationsText.push_back(c);
  }
  const int64_t combinations = ParseInt64(combinationsText);
  const int64_t sampling = combinations == 0 ? 0
                                             : static_cast<int64_t>(static_cast<double>(perPeriod) /
                                                                    static_cast<double>(combinations) * 100.0);
  // 46800 against 1000000000 gives 0.00468%, which is truncated to 0 and shown as "<1%".
  out.sampling = sampling < 1 ? "<1%" : std::to_string(sampling) + "%";

  const int32_t dayCount = static_cast<int32_t>(ParseInt64(in.freqDaysText));
  DayNumber cursor = in.start;
  int64_t count = 0;
  int64_t total = 0;
  while (cursor < in.end) {
    // The first period uses the initial search time and every later period uses the normal time.
    total += count == 0 ? initial : normal;
    DayNumber periodEnd = NextPeriodDate(cursor, in.kind, dayCount);
    if (periodEnd > in.end) periodEnd = in.end;
    // A period date earlier than the cursor ends the count. An equal date still moves the cursor
    // forward by one day.
    if (periodEnd < cursor) break;
    ++count;
    cursor = periodEnd + 1;
  }
  out.periods = std::to_string(count);
  out.days = std::to_string(total / 1440) + " Days";
  out.hours = std::to_string((total % 1440) / 60) + " Hours";
  out.minutes = std::to_string(total % 60) + " Minutes";
  return out;
}

// ---- Clear Results of the General page ----

VerifyResult ClearResultsRefusal(int32_t setupIdent) {
  // Refused only while the Processor runs this very setup. An unsaved setup (ident 0) is never
  // refused.
  if (setupIdent == 0 || RunningOneClickIdent.load() != setupIdent) return {};
  return Refuse(
      "The results cannot be cleared while the OneClick Search is running in the Processor.  Terminate the OneClick "
      "Search in the Processor and try again.",
      "Search is Active", kOneClickGeneralTab);
}

VerifyResult ClearResultsQuestion() {
  return SetupRefusal(
      "WARNING:\n\nThis will clear all results for this OneClick Setup and begin the search from the beginning.  Are "
      "you sure this is what you want to do?",
      "Confirm Clear Results", kOneClickGeneralTab, 0, MB_YESNOCANCEL | MB_ICONWARNING);
}

// Both searches are cleared first, then the rejection counters are reset, then the archive counter
// and the result flag are set to 0 under the database lock. The result flag is keyed by the ident
// plus kOneClickIdentBase.
void ClearOneClickResults(WindowHandle owner, const OneClickSetup& setup, std::vector<OneClickField>* strategyFields) {
  // A folder that cannot be prepared still lets the clear run; the next save prepares it again.
  (void)PrepareOneClickRunFolder(setup.ident);
  (void)ClearOneClickSearch(owner, setup.ident, setup.name, 0, 0, 1);
  (void)ClearOneClickSearch(owner, setup.ident, setup.name, 1, 0, 0);
  // Without the page's list (the listing), the stored Strategy Performance fields.
  std::vector<OneClickField> stored;
  if (!strategyFields) {
    for (const OneClickField& field : ReadOneClickFields(setup.ident)) {
      if (field.type == kStrategyPerformanceField) stored.push_back(field);
    }
    strategyFields = &stored;
  }
  WriteZeroRejectCounts(owner, setup.ident, *strategyFields);
  DatabaseLockGuard lock;
  (void)PutSettingInt(&SystemDb, SETTING_ONECLICK_ARCHIVE_COUNTER, setup.ident, 0);
  (void)PutSettingInt(&ResultsDb, SETTING_ONECLICK_RESULT_FLAG, setup.ident + kOneClickIdentBase, 0);
}

}  // namespace mv
