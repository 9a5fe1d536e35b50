/*
 * Carries out the start-up's one-time revisions of stored system-database values and two pieces of
 * housekeeping. Each revision reads its guard setting and returns at once when it is non-zero.
 * Otherwise it edits rows under a LockedLocalHandle of SystemDb and then stores the guard whether
 * or not every row could be written, so a row that failed is logged but not tried again at a later
 * start. The notice boxes of ReviseAvgLossPct appear only after the lock scope has closed and the
 * guard is stored. ClearTemporaryFiles touches only the file system, and CopyMissingSectors copies
 * sector rows from SecuritiesDb into SystemDb.
 */
#include "shell/StartupRevisions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "shell/SystemValues.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The field number of a catalogue field (-1 when there is none).
int FieldNumber(TableType type, const char* name) {
  // A linear, case-insensitive search of the catalogue's field names; the table type must be one
  // the catalogue defines, because def is used as it is.
  const TableDefinition* def = FindTableDefinition(type);
  for (int f = 0; f < def->fieldCount; ++f) {
    if (EqualsNoCase(def->fields[f].name, name)) return f;
  }
  return -1;
}

template <size_t N>
void SetText(char (&to)[N], std::string_view text) {
  // Copies at most N-1 bytes and always ends the text with a terminator, so a longer text is cut
  // short: into a char[8], "Long Stop Loss" becomes "Long St".
  const size_t n = std::min(N - 1, text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// Lowers ASCII letters only; ContainsNoCase compares both sides through it.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool ContainsNoCase(std::string_view text, std::string_view part) { return Lower(text).find(Lower(part)) != std::string::npos; }

// Strips spaces only, not tabs or line ends; a text of nothing but spaces gives an empty string.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

int UpdateNewsTabs(WindowHandle) {
  // Only the guard is written; no table row is read or changed.
  if (GetSettingInt(&SystemDb, SETTING_NEWS_TABS_REVISED, 0) == 0) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_NEWS_TABS_REVISED, 0, 1);
  }
  return 0;
}

int EnsureStopFormulas(WindowHandle owner) {
  // A non-zero guard means the revision already ran.
  if (GetSettingInt(&SystemDb, SETTING_STOP_FORMULAS_REVISED, 0) != 0) return 0;
  // A rule is revised only when its exit formula still equals the old text exactly, so a rule the
  // user changed in any way, even in spacing, keeps its formula.
  static const struct {
    const char* name;
    const char* oldFormula;
    const char* newFormula;
  } kRules[] = {
      {"Long Stop Loss / Short Stop Gain", "(($entryprice - close) / $entryprice) * 100 > @percent",
       "stopdown(@percent)"},
      {"Long Stop Gain / Short Stop Loss", "((close - $entryprice) / $entryprice) * 100 > @percent",
       "stopup(@percent)"},
  };
  {
    LockedLocalHandle local(&SystemDb);
    if (local.Has(TABLE_COM)) {
      // The -1 ends the list, so cbupdate writes exit_str alone and leaves the rest of the row as
      // stored.
      const int exitField[] = {FieldNumber(TABLE_COM, "exit_str"), -1};
      auto rule = std::make_unique<TradingRule>();
      for (const auto& r : kRules) {
        // The record is cleared before each lookup so the name key carries nothing over from the
        // previous rule.
        std::memset(rule.get(), 0, sizeof *rule);
        SetText(rule->name, r.name);
        std::string error;
        // A rule whose lookup fails is skipped without a message.
        if (cbchain(owner, local.get(), rule.get(), nullptr, 0, &error) != 0) continue;
        if (std::string(rule->exit_str) != r.oldFormula) continue;
        SetText(rule->exit_str, r.newFormula);
        if (cbupdate(owner, local.get(), rule.get(), exitField, 0, nullptr) != 0) {
          LogEvent(EVENT_ERROR, std::string("The stop formula of the trading rule ") + r.name + " could not be revised");
        }
      }
    }
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_STOP_FORMULAS_REVISED, 0, 1);
  return 0;
}

int ReviseAvgLossPct(WindowHandle owner) {
  if (GetSettingInt(&SystemDb, SETTING_AVG_LOSS_PCT_REVISED, 0) != 0) return 0;
  struct Notice {
    int32_t ident;
    int32_t type;
    std::string name;
  };
  std::vector<Notice> notices;
  std::map<int32_t, std::string> setupNames;
  {
    LockedLocalHandle local(&SystemDb);
    if (local.Has(TABLE_OCF)) {
      TableHandle* handle = local.get();
      // Only def, bestval and worstval are written back; the -1 ends the list.
      const int written[] = {FieldNumber(TABLE_OCF, "def"), FieldNumber(TABLE_OCF, "bestval"),
                             FieldNumber(TABLE_OCF, "worstval"), -1};
      const RecordBinder binder = GetTableBinder(TABLE_OCF);
      OneClickField field{};
      std::string error;
      TableWalkGuard guard(handle);
      // Every row is written back at the end of the loop body, even one that was not changed.
      for (int rc = cbselectfirstupdate(owner, handle, &field, &error); rc == 0;
           rc = cbselectnextupdate(owner, handle, &field, &error)) {
        const std::string def = field.def;
        // Each plain name is a prefix of its Pct name, so a definition that already names a Pct
        // column also sets hasPlain; such a definition is left whole instead of being revised a
        // second time.
        const bool hasPct = ContainsNoCase(def, "$c_avglosspct") || ContainsNoCase(def, "$c_avgwinpct") ||
                            ContainsNoCase(def, "$c_avgtradepct");
        const bool hasPlain = ContainsNoCase(def, "$c_avgloss") || ContainsNoCase(def, "$c_avgwin") ||
                              ContainsNoCase(def, "$c_avgtrade");
        if (!hasPct && hasPlain) {
          std::string revised = def;
          strmacro(revised, "$c_avgloss", "$C_AvgLossPct");
          strmacro(revised, "$c_avgwin", "$C_AvgWinPct");
          strmacro(revised, "$c_avgtrade", "$C_AvgTradePct");
          revised = Trim(revised);
          SetText(field.def, revised);
          // For example, "$c_avgloss " becomes "$C_AvgLossPct" after the trim, which is equal, so
          // bestval -2 and worstval -10 become 2 and 10.
          if (EqualsNoCase(revised, "$C_AvgLossPct")) {
            field.bestval = -field.bestval;
            field.worstval = -field.worstval;
          } else if (ContainsNoCase(revised, "$C_AvgLossPct")) {
            notices.push_back({field.ident, field.type, field.name});
          }
        }
        binder(handle, BINDER_WRITE, &field, written, nullptr);
      }
    }
    // The setup names are read only when a notice will be shown, and only the ident and name
    // fields are read.
    if (!notices.empty()) {
      auto setup = std::make_unique<OneClickSetup>();
      const int fields[] = {FieldNumber(TABLE_OCS, "ident"), FieldNumber(TABLE_OCS, "name"), -1};
      ForEachTableRow(&SystemDb, TABLE_OCS, setup.get(), [&] {
        setupNames[setup->ident] = setup->name;
        return true;
      }, fields);
    }
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_AVG_LOSS_PCT_REVISED, 0, 1);
  // One modal box per collected field. setupNames[n.ident] gives an empty name for a setup ident
  // that was not read.
  for (const Notice& n : notices) {
    ShowMessageBox(owner,
                   "IMPORTANT: The AvgLossPct Column in the Combination Results Listing has been reversed and will "
                   "now be carried and scored as a positive value.  Because of this, you will need to manually "
                   "update the scoring of the following OneClick Field Setup:\n\nOneClick: " +
                       setupNames[n.ident] + "\nTab: " +
                       (n.type != 0 ? "Multi-System Performance" : "Strategy Performance") + "\nField: " + n.name,
                   "OneClick Field Revision", MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

int32_t StartupDatabaseIdentity() {
  // The loaded identity comes first. Otherwise it is worked out from Database and the stored
  // random setting, and it is 0 while that setting is 0.
  if (CurrentDatabaseIdentity != 0) return CurrentDatabaseIdentity;
  const int32_t random = GetSettingInt(&ResultsDb, SETTING_DATABASE_RANDOM, 0);
  return random == 0 ? 0 : GetDatabaseIdentity(Database, random);
}

std::string ProgramTempFolder() {
  // An empty TMPDIR counts as unset. The slash is added only when it is missing, so "/var/tmp" and
  // "/var/tmp/" give the same folder. The uid gives each user a folder of their own.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  if (base.back() != '/') base += '/';
  return base + "morvelandium-" + std::to_string(::getuid()) + "/";
}

int ClearTemporaryFiles(const std::string& folder) {
  std::vector<fs::path> temp, stmp;
  std::error_code ec;
  // With the error-code form, a missing or unreadable folder yields no entries and the function
  // returns 0.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    // Symbolic links are skipped even when they point at regular files, so only plain files are
    // counted or removed.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const std::string name = entry.path().filename().string();
    // At least 8 characters: the four of the prefix and the four of ".tmp", compared without
    // regard to case. "TEMP.tmp" qualifies.
    if (name.size() < 8 || !EqualsNoCase(name.substr(name.size() - 4), ".tmp")) continue;
    const std::string head = name.substr(0, 4);
    if (EqualsNoCase(head, "TEMP")) {
      temp.push_back(entry.path());
    } else if (EqualsNoCase(head, "STMP") && name.size() == 12 &&
               name.substr(4, 4).find_first_not_of("0123456789") == std::string::npos) {
      stmp.push_back(entry.path());
    }
  }
  const size_t total = temp.size() + stmp.size();
  // Both kinds are counted together: 1000 files are left in place, while 1001 cause all of them to
  // be removed.
  if (total <= 1000) return 0;
  LogEvent(1, "System maintenance: clearing " + std::to_string(total) + " temporary files.");
  // Each list is removed and logged on its own. A file that cannot be removed is passed over and
  // not counted.
  for (const auto& [list, stem] : {std::pair{&temp, "TEMP"}, std::pair{&stmp, "STMP"}}) {
    int removed = 0;
    for (const fs::path& path : *list) {
      if (fs::remove(path, ec)) ++removed;
    }
    LogEvent(1, "Removed " + std::to_string(removed) + " temporary files beginning with " + stem + ".");
  }
  return 0;
}

int CopyMissingSectors(WindowHandle owner) {
  // The database lock is held across both the read of SecuritiesDb and the inserts into SystemDb.
  DatabaseLockGuard lock;
  std::vector<SectorRecord> sectors;
  SectorRecord row{};
  // Every sector row is collected first, then compared and inserted in a second loop.
  ForEachTableRow(&SecuritiesDb, TABLE_PGP, &row, [&] {
    sectors.push_back(row);
    return true;
  });
  const int32_t identity = StartupDatabaseIdentity();
  LockedLocalHandle local(&SystemDb);
  // Taken by value, so the new ident and src_ctr change only the copy that is inserted.
  for (SectorRecord sector : sectors) {
    SectorRecord found{};
    SetText(found.grp_name, sector.grp_name);
    std::string error;
    // The lookup key is the name alone, so a system sector with the same name is kept whatever its
    // other fields hold; success means it is already present.
    if (cbchain(owner, local.get(), &found, nullptr, 0, &error) == 0) continue;
    sector.grp_ident = NextIdent(owner, COUNTER_SECTOR, &SystemDb);
    sector.src_ctr = identity;
    if (cbinsert(owner, local.get(), &sector, nullptr) != 0) {
      LogEvent(EVENT_ERROR, std::string("The sector ") + sector.grp_name + " could not be copied to the system database");
    }
  }
  return 0;
}

}  // namespace mv
