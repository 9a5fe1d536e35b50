/*
 * Carries out the rules, text forms and table operations declared for signal setups. Each check
 * returns a DialogCheck whose field number marks the entry that failed, with 0 for database
 * errors. Each reader and writer holds a DatabaseLockGuard and a LocalTableHandle on SystemDb only
 * around its table calls. A setup name is also a signal folder name, so IsSafeSignalFolderName
 * gates the rename in UpdateSignalSetup and the folder removal in DeleteSignalSetup.
 * DeleteSignalSetup ties the parts together: load, ask, then remove the sig row, the schedules,
 * the sgs and sge rows through DeleteRowsOfSetup, and the folder last.
 */
#include "signals/SignalSetups.h"

#include <cstdio>
#include <cstring>

#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "jobs/ScheduleSetup.h"
#include "jobs/Schedules.h"
#include "signals/SignalFolders.h"

namespace mv {
namespace {

// The characters refused in a setup name; the slashes among them also keep the name from reaching
// into another folder.
constexpr std::string_view kForbiddenNameChars = "\\/:*?\"<>|";

// The cast makes bytes of 0x80 and above count as ordinary characters, so names in UTF-8 or other
// 8-bit text pass.
bool IsControlChar(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Blanks here are spaces and tabs at the front; the end is left to TrimBlanksRight.
std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
  return TrimBlanksRight(text.substr(first));
}

// The ten-digit key of a list item text.
std::string ListKey(int32_t number, const std::string& name) {
  // Sixteen bytes hold the ten padded digits, a possible minus sign and the terminator.
  char digits[16];
  // For example, 42 becomes "0000000042", so ListKey(42, "Trend #1") is "0000000042Trend #1".
  std::snprintf(digits, sizeof digits, "%010d", number);
  return digits + name;
}

// Letter case is ignored, so "0000000042TREND #1" matches the key "0000000042Trend #1".
bool AnyItemEquals(const std::vector<std::string>& items, const std::string& key) {
  for (const std::string& item : items) {
    if (EqualsNoCase(item, key)) return true;
  }
  return false;
}

}  // namespace

// For example, "5" gives 5 (entry and held bits). Null, an empty text or a non-digit first
// character gives 0.
int SignalCreationBits(const char* buySell) {
  if (!buySell || buySell[0] < '0' || buySell[0] > '9') return 0;
  return buySell[0] - '0';
}

// A listing shows a setup with no stored size as 10 positions.
int32_t ListedPortfolioSize(int32_t portsize) { return portsize == 0 ? 10 : portsize; }

// The length limit counts bytes, not characters.
bool IsSafeSignalFolderName(std::string_view name) {
  if (name.empty() || name.size() > kSignalNameWidth) return false;
  // Names such as ".", ".." or " . " fail, because only dots and blanks remain after the loop.
  bool onlyDotsAndBlanks = true;
  for (char c : name) {
    if (IsControlChar(c) || c == '/' || c == '\\') return false;
    if (c != '.' && c != ' ') onlyDotsAndBlanks = false;
  }
  return !onlyDotsAndBlanks;
}

// `name` is trimmed in place, so on success the caller holds the text that should be stored.
DialogCheck CheckSignalSetupName(std::string& name, const std::vector<std::string>& otherNames) {
  // Trimming comes first, so "Alpha  " is checked and compared as "Alpha".
  name = TrimBlanksRight(name);
  if (name.empty()) return {"A name entry is required.", "Field Validation", 1};
  if (name.find_first_of(kForbiddenNameChars) != std::string::npos) {
    return {std::string("The characters \\ / : * ? ") + '"' + " < > | are not allowed in a Signal Name.",
            "Invalid Character", 1};
  }
  // The name becomes a folder name: control characters and names of dots and blanks alone
  // ("." and ".." among them) would name no folder of its own, or a folder above the signals.
  for (char c : name) {
    // Slashes were already refused with the forbidden characters, so this leaves only control
    // characters to find.
    if (IsControlChar(c)) return {"Control characters are not allowed in a Signal Name.", "Invalid Character", 1};
  }
  // After the two checks above, this can fail only on length or on a name of dots and blanks
  // alone, which the branch below tells apart.
  if (!IsSafeSignalFolderName(name)) {
    if (name.size() > kSignalNameWidth) {
      return {"The Signal Name can hold at most 50 characters.", "Field Validation", 1};
    }
    return {"A Signal Name cannot consist of dots and blanks only.", "Invalid Character", 1};
  }
  // Other names are trimmed too, so a stored "alpha " counts as taken when "Alpha" is entered.
  for (const std::string& other : otherNames) {
    if (EqualsNoCase(TrimBlanksRight(other), name)) return {"The entered name is already in use.", "Field Validation", 1};
  }
  return {};
}

DialogCheck CheckSignalOptions(const SignalSetup& setup) {
  const int bits = SignalCreationBits(setup.buy_sell);
  // Bit 8 alone, from the text "8", sets none of the three bits and is refused.
  if ((bits & (kSignalEntryBit | kSignalExitBit | kSignalHeldBit)) == 0) {
    return {"Please select at least 1 item from the Signal Creation settings.", "Missing Signal Creation Settings", 1};
  }
  if (setup.portsize < 1 || setup.portsize > 999) {
    return {"The Portfolio Size must be between 1 and 999.", "Invalid Portfolio Size", 2};
  }
  if (setup.daystokeep < 1) return {"At least 1 day must be selected in Days To Keep", "Invalid Days to Keep", 3};
  return {};
}

DialogCheck CheckSignalSystem(const SignalSystem& system, const std::vector<SignalSystem>& others) {
  // The stored field need not be terminated; strnlen stops at its width.
  const std::string name(system.name, strnlen(system.name, sizeof system.name));
  // The name is tested for emptiness after trimming, but the character and duplicate checks below
  // use it untrimmed.
  if (TrimBlanksRight(name).empty()) return {"A 'System Name' entry is required.", "Field Validation", 1};
  for (char c : name) {
    if (c == '\\' || c == '"' || c == '\'') {
      return {std::string("The character ") + c + " is not allowed in the 'System Name'.", "Invalid Character", 1};
    }
  }
  if (IsSpecialSectorName(name)) return {"The entered System Name is reserved.", "Reserved Name", 1};
  for (const SignalSystem& other : others) {
    // Two systems may share a name only when they belong to different sectors (pgp_ident).
    if (other.pgp_ident == system.pgp_ident && EqualsNoCase(other.name, name)) {
      return {"The entered Name & Sector combination has already been added.", "Name & Sector In Use", 1};
    }
  }
  if (system.priority < 1 || system.priority > 999) {
    return {"The Priority must be between 1 and 999.", "Invalid Priority", 2};
  }
  return {};
}

DialogCheck CheckEmailRecipient(const EmailRecipient& recipient, const std::vector<EmailRecipient>& others) {
  const std::string name = TrimBlanksRight(std::string_view(recipient.name, strnlen(recipient.name, sizeof recipient.name)));
  if (name.empty()) return {"A name entry is required.", "Field Validation", 1};
  for (const EmailRecipient& other : others) {
    if (EqualsNoCase(TrimBlanksRight(other.name), name)) return {"The entered name is already in use.", "Field Validation", 1};
  }
  DialogCheck check = CheckRecipientAddresses(std::string_view(recipient.email, strnlen(recipient.email, sizeof recipient.email)));
  // The address checks report field 1. A failure here moves the focus to field 2, the e-mail
  // entry, and a pass is set to 0.
  check.field = check.Passed() ? 0 : 2;
  return check;
}

DialogCheck CheckRecipientAddresses(std::string_view email) {
  std::string text;
  for (char c : email) {
    // Line breaks are dropped, so addresses entered on several lines join into one comma-separated
    // list.
    if (c != '\r' && c != '\n') text += c;
  }
  if (TrimBlanks(text).empty()) return {"An e-mail address entry is required.", "Field Validation", 1};
  size_t start = 0;
  // Using <= lets the last part, the one after the final comma, be checked. After it, start is
  // size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string part = TrimBlanks(std::string_view(text).substr(start, comma - start));
    if (part.empty() || !IsValidEmailAddress(part)) {
      return {"The entered e-mail address is invalid: " + part, "Invalid E-mail", 1};
    }
    start = comma + 1;
  }
  return {};
}

std::string MakeRankText(std::string_view formula, bool ascending) {
  if (formula.empty()) return {};
  // For example, ("Close", true) gives ">Close" and ("Close", false) gives "<Close".
  return (ascending ? ">" : "<") + std::string(formula);
}

bool ParseRankText(std::string_view rank, std::string& formula, bool& descending) {
  formula.clear();
  descending = true;
  if (rank.empty()) return false;
  // Any first character other than ">" counts as descending, and it is dropped from the formula
  // either way.
  descending = rank[0] != '>';
  formula.assign(rank.substr(1));
  return true;
}

void MakeUniqueListName(std::string& name, int32_t number, const std::vector<std::string>& items) {
  const size_t hash = name.rfind('#');
  int64_t start = 0;
  // A "#" with nothing numeric after it is treated below like a name without a number.
  if (hash != std::string::npos) start = ParseInt64(std::string_view(name).substr(hash + 1));
  std::string stem;
  // A number too large to count on from is taken as none.
  if (start > 999999999999) start = 0;
  // With a positive number after "#", counting starts at that number. For example, "Trend #3"
  // tries "Trend #3", then "Trend #4", so a free name is kept as it is.
  if (hash != std::string::npos && start > 0) {
    stem = name.substr(0, hash + 1);
  } else {
    // Without a positive number, the name always gets " #n". For example, "Trend" and "Trend #0"
    // both become "Trend #1" when that is free, even if "Trend" itself is unused.
    stem = TrimBlanksRight(hash == std::string::npos ? name : name.substr(0, hash)) + " #";
    start = 0;
  }
  for (int64_t i = 0;; ++i) {
    const int64_t n = start > 0 ? start + i : std::max<int64_t>(i, 1);
    const std::string candidate = stem + std::to_string(n);
    // The candidate is compared with the items as the list shows them: the owner's number padded
    // to ten digits, followed by the name.
    if (!AnyItemEquals(items, ListKey(number, candidate))) {
      name = candidate;
      return;
    }
  }
}

bool StoredSignalDelivery::IsEmailConfigured() {
  // The first empty setting ends the check with false; the order matters only for which setting is
  // read last.
  for (int32_t id : {100, 102, 132, 103}) {
    std::string text;
    GetSettingString(&SystemDb, id, 0, &text);
    // A setting of blanks alone counts as missing.
    if (TrimBlanksRight(text).empty()) return false;
  }
  return true;
}

bool StoredSignalDelivery::IsUploadConfigured() {
  // The same rule as for e-mail, applied to the four upload settings.
  for (int32_t id : {104, 105, 106, 107}) {
    std::string text;
    GetSettingString(&SystemDb, id, 0, &text);
    if (TrimBlanksRight(text).empty()) return false;
  }
  return true;
}

void InstallStoredSignalDelivery() { SetSignalDeliveryConfig(std::make_shared<StoredSignalDelivery>()); }

std::vector<SignalSetupName> ListSignalSetups() {
  std::vector<SignalSetupName> out;
  // The row is zeroed first, so the fields left out of `read` stay zero in every row that is
  // passed to the callback.
  auto row = std::make_unique<SignalSetup>();
  std::memset(row.get(), 0, sizeof *row);
  // The field list ends with -1; only ident and name are read from each row.
  const int read[] = {FindFieldNumber(TABLE_SIG, "ident"), FindFieldNumber(TABLE_SIG, "name"), -1};
  // The lock covers the whole scan, and the callback runs while it is held.
  DatabaseLockGuard lock;
  ForEachTableRow(
      &SystemDb, TABLE_SIG, row.get(),
      [&] {
        // The stored name need not be terminated, so strnlen bounds it by the field width.
        out.push_back({row->ident, std::string(row->name, strnlen(row->name, sizeof row->name))});
        return true;
      },
      read);
  return out;
}

std::unique_ptr<SignalSetup> LoadSignalSetup(int32_t ident) {
  auto row = std::make_unique<SignalSetup>();
  std::memset(row.get(), 0, sizeof *row);
  // Only the ident is set as the key; cbchain fills the rest of the row from the matching record.
  row->ident = ident;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  // Any nonzero result, including no row for that ident, gives null.
  if (cbchain(nullptr, &local.handle, row.get(), nullptr, 0, &error) != 0) return nullptr;
  return row;
}

std::vector<SignalSystem> LoadSignalSystems(int32_t ident) {
  auto key = std::make_unique<SignalSystem>();
  std::memset(key.get(), 0, sizeof *key);
  // The zeroed key with only sig_ident set selects every sgs row of the setup through the
  // sig_ident field list.
  key->sig_ident = ident;
  const int bySetup[] = {FindFieldNumber(TABLE_SGS, "sig_ident"), -1};
  DatabaseLockGuard lock;
  return CollectTableRows(&SystemDb, TABLE_SGS, *key, bySetup);
}

std::vector<int32_t> LoadSignalRecipients(int32_t ident) {
  // The link key carries the setup ident with recipient 0; only sig_ident is searched.
  SignalRecipientLink key{ident, 0};
  const int bySetup[] = {FindFieldNumber(TABLE_SGE, "sig_ident"), -1};
  std::vector<int32_t> out;
  DatabaseLockGuard lock;
  for (const SignalRecipientLink& link : CollectTableRows(&SystemDb, TABLE_SGE, key, bySetup)) {
    out.push_back(link.eml_ident);
  }
  return out;
}

DialogCheck InsertSignalSetup(SignalSetup& setup) {
  std::string error;
  // The new ident is taken before the lock. A result of 0 or below means no ident could be issued.
  const int32_t ident = NextIdent(nullptr, kSignalSetupCounter, &SystemDb);
  if (ident <= 0) return {"Error adding Signal to database: no new ident", "Error", 0};
  setup.ident = ident;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  // When the insert fails, setup.ident still holds the new ident.
  if (cbinsert(nullptr, &local.handle, &setup, &error) != 0) return {"Error adding Signal to database: " + error, "Error", 0};
  return {};
}

DialogCheck UpdateSignalSetup(SignalSetup& setup, std::string_view oldName) {
  const std::string newName(setup.name, strnlen(setup.name, sizeof setup.name));
  // A stored name that is not a safe folder name has no folder to move, so only the row is
  // written.
  const bool renamed = newName != oldName && IsSafeSignalFolderName(oldName);
  if (renamed) {
    DialogCheck moved = RenameSignalFolder(oldName, newName);
    // A refused move returns before the row is touched, so the name in the table and the folder
    // stay in step.
    if (!moved.Passed()) return moved;
  }
  std::string error;
  int rc = 0;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    // The lock is scoped to this block, so it is released before the folder is moved back.
    rc = cbupdate(nullptr, &local.handle, &setup, nullptr, 0, &error);
  }
  if (rc != 0) {
    // The result of moving the folder back is ignored; the database error is what gets reported.
    if (renamed) (void)RenameSignalFolder(newName, oldName);
    return {"Error updating Signal in database: " + error, "Error", 0};
  }
  return {};
}

DialogCheck SaveEmailRecipient(EmailRecipient& recipient) {
  std::string error;
  // Ident 0 marks a new recipient; any other ident updates that row.
  const bool adding = recipient.ident == 0;
  if (adding) {
    const int32_t ident = NextIdent(nullptr, kEmailRecipientCounter, &SystemDb);
    if (ident <= 0) return {"Database error adding e-mail record: no new ident", "Error", 0};
    recipient.ident = ident;
  }
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  if (adding) {
    if (cbinsert(nullptr, &local.handle, &recipient, &error) != 0) {
      // The ident is reset, so a retry takes the adding path again and draws a new ident.
      recipient.ident = 0;
      return {"Database error adding e-mail record: " + error, "Error", 0};
    }
  } else if (cbupdate(nullptr, &local.handle, &recipient, nullptr, 0, &error) != 0) {
    return {"Database error updating e-mail record: " + error, "Error", 0};
  }
  return {};
}

namespace {

// Deletes every row of the setup from sgs or sge; the first failure's text.
template <class Record>
bool DeleteRowsOfSetup(int32_t ident, TableType type, std::string& error) {
  // The key is zeroed and only sig_ident is set, so the search matches every row of the setup.
  auto key = std::make_unique<Record>();
  std::memset(key.get(), 0, sizeof *key);
  key->sig_ident = ident;
  const int bySetup[] = {FindFieldNumber(type, "sig_ident"), -1};
  DatabaseLockGuard lock;
  // All rows are collected before any is deleted, so the deletes cannot disturb the search.
  std::vector<Record> rows = CollectTableRows(&SystemDb, type, *key, bySetup);
  LocalTableHandle local(&SystemDb);
  for (Record& row : rows) {
    // Deletion stops at the first failure; rows deleted before it stay deleted.
    if (cbdelete(nullptr, &local.handle, &row, 0, &error) != 0) return false;
  }
  return true;
}

}  // namespace

DialogCheck ReplaceSignalSystems(int32_t ident, std::vector<SignalSystem> systems) {
  std::string error;
  // The old rows go first, so a failed insert below leaves only the systems inserted before it.
  if (!DeleteRowsOfSetup<SignalSystem>(ident, TABLE_SGS, error)) {
    return {"Error clearing signals_sectors database: " + error, "Error", 0};
  }
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  for (SignalSystem& system : systems) {
    // `systems` is a copy, so each system can be given this setup's ident without changing the
    // caller's list.
    system.sig_ident = ident;
    if (cbinsert(nullptr, &local.handle, &system, &error) != 0) {
      return {"Error adding to signals_sectors database: " + error, "Error", 0};
    }
  }
  return {};
}

DialogCheck ReplaceSignalRecipients(int32_t ident, const std::vector<int32_t>& recipients) {
  std::string error;
  // Same order as ReplaceSignalSystems: clear every link, then add one per recipient ident.
  if (!DeleteRowsOfSetup<SignalRecipientLink>(ident, TABLE_SGE, error)) {
    return {"Error clearing signals_email database: " + error, "Error", 0};
  }
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  for (int32_t recipient : recipients) {
    SignalRecipientLink link{ident, recipient};
    if (cbinsert(nullptr, &local.handle, &link, &error) != 0) {
      return {"Error adding to signals_email database: " + error, "Error", 0};
    }
  }
  return {};
}

SignalDeleteOutcome DeleteSignalSetup(int32_t ident, const ConfirmSignalDelete& confirm) {
  SignalDeleteOutcome outcome;
  // The row is loaded first; its name is needed for the folder at the end.
  std::unique_ptr<SignalSetup> setup = LoadSignalSetup(ident);
  if (!setup) {
    outcome.error = {"Error deleting item from database: the Signal no longer exists.", "Error", 0};
    return outcome;
  }
  std::vector<Schedule> schedules;
  // The schedules are found before asking, so the question can warn that they will go too.
  FindSchedulesForSignal(ident, schedules);
  const std::string question =
      schedules.empty() ? "Are you sure you want to delete the selected Signal?"
                        : "One or more Scheduled Items that run this Signal will also be deleted.  Are you sure you "
                          "want to delete the selected Signal?";
  // A missing callback counts as No, and nothing has been deleted at this point.
  if (!confirm || !confirm(question, "Confirm Delete")) {
    outcome.cancelled = true;
    return outcome;
  }
  std::string error;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    // The sig row goes first. Its failure stops everything, so no schedule, system or link is
    // removed without it.
    if (cbdelete(nullptr, &local.handle, setup.get(), 0, &error) != 0) {
      outcome.error = {"Error deleting item from database: " + error, "Error", 0};
      return outcome;
    }
  }
  // Each schedule row is deleted in turn, and the first failure is returned as it stands.
  for (const Schedule& schedule : schedules) {
    DialogCheck check = DeleteScheduleRow(nullptr, schedule);
    if (!check.Passed()) {
      outcome.error = check;
      return outcome;
    }
  }
  // The sgs rows are deleted before the sge rows. The first failure skips the rest, and its error
  // text is used.
  if (!DeleteRowsOfSetup<SignalSystem>(ident, TABLE_SGS, error) ||
      !DeleteRowsOfSetup<SignalRecipientLink>(ident, TABLE_SGE, error)) {
    outcome.error = {"Error deleting item from database: " + error, "Error", 0};
    return outcome;
  }
  const std::string name(setup->name, strnlen(setup->name, sizeof setup->name));
  // The folder step comes last and only for a safe name. Its failure is reported even though every
  // row is already gone.
  if (IsSafeSignalFolderName(name) && DeleteSignalFolder(name) != 0) {
    outcome.error = {"The Signal was deleted, but its signal folder could not be removed: " + name, "Error", 0};
  }
  return outcome;
}

}  // namespace mv
