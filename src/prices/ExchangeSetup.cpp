/*
 * Checks and stores rows of the securities database's exchange table. The check functions take
 * their data as arguments and return a DialogCheck, so a dialog first fetches the rows with
 * ListExchanges or the in-use flag with IsExchangeInUse. The table functions each hold the
 * database lock while they work. SaveExchange and DeleteExchange rebuild the exchange name cache
 * only after a successful write, outside the locked block.
 */
#include "prices/ExchangeSetup.h"

#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/FreeIdent.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"

namespace mv {

namespace {

// The key number passed to the ident counter, cbupdate and cbdelete; those rows are identified by
// their ident alone.
constexpr int kExcIdentTag = 0;
// The field number of the exchange in the sym table, used as both the selected field and the match
// field.
constexpr int kSymExchange = 5;

// Any verb starting with 'E' ends the question with "exclude"; every other verb ends it with
// "include".
std::string ExclusionText(const char* verb) {
  return std::string("CAUTION: ") + verb +
         " an Exchange will affect all future Combinations, Detailed Analyses and Daily Signals.  Such filtering "
         "changes are not recorded in Entry and Exit String definitions, so caution should be used when making such "
         "a change.  Are you sure you want to " +
         (verb[0] == 'E' ? "exclude" : "include") + " this Exchange?";
}

}  // namespace

DialogCheck CheckExchangeSetup(const std::vector<ExchangeRecord>& rows, int32_t ident, std::string_view name,
                               std::string_view external) {
  if (name.empty()) return {"An Exchange Name entry is required.", "Missing Name", 1};
  if (external.empty()) return {"An External Identity is required.", "Missing External Identity", 2};
  // Name clashes are checked over all rows before external ones, so a row that clashes on both
  // reports the name. Skipping the edited ident keeps a row from clashing with itself, and -1
  // matches no row.
  for (const ExchangeRecord& row : rows) {
    if (row.ident != ident && EqualsNoCase(row.name, name)) {
      return {"The entered Exchange Name is already in use.", "Name in Use", 1};
    }
  }
  for (const ExchangeRecord& row : rows) {
    if (row.ident != ident && EqualsNoCase(row.external, external)) {
      return {std::string("The entered External Identity is already in use by exchange ") + row.name + ".",
              "External Identity in Use", 2};
    }
  }
  return {};
}

DialogCheck ExclusionQuestion(bool excludedBefore, bool excludedNow) {
  // An unchanged flag gives an empty text, so the check counts as passed and no question is asked.
  if (excludedBefore == excludedNow) return {};
  if (excludedNow) return {ExclusionText("Excluding"), "Confirm Exclusion"};
  return {ExclusionText("Including"), "Confirm Inclusion"};
}

DialogCheck CheckExchangeDelete(bool inUse) {
  if (inUse) {
    return {"The selected Exchange is in use by one or more Symbols and cannot be deleted.", "Cannot Delete"};
  }
  return {};
}

bool IsExchangeInUse(int32_t ident) {
  DatabaseLockGuard lock;
  SecurityRecord security{};
  security.exchange = ident;
  // The lists end in -1. The query matches sym rows whose exchange equals ident, and the
  // callback's false stops it at the first match.
  const int where[] = {kSymExchange, -1};
  const int fields[] = {kSymExchange, -1};
  bool used = false;
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
    used = true;
    return false;
  }, fields, where);
  return used;
}

std::vector<ExchangeRecord> ListExchanges() {
  std::vector<ExchangeRecord> rows;
  DatabaseLockGuard lock;
  ExchangeRecord record{};
  // ForEachTableRow fills `record` with each row in turn; the vector stores a copy of each.
  ForEachTableRow(&SecuritiesDb, TABLE_EXC, &record, [&] {
    rows.push_back(record);
    return true;
  });
  return rows;
}

int SaveExchange(ExchangeRecord& record, bool isNew, std::string* error) {
  {
    // The lock and the handle live only inside this block and are released before the cache
    // reload.
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    if (isNew) {
      // A new exchange takes its ident from the counter just before the insert; on failure the
      // function returns 1 without reloading the cache.
      record.ident = NextFreeSecuritiesIdent<ExchangeRecord>(COUNTER_EXCHANGE, kExcIdentTag);
      if (cbinsert(nullptr, &local.handle, &record, error) != 0) return 1;
    } else if (cbupdate(nullptr, &local.handle, &record, nullptr, kExcIdentTag, error) != 0) {
      return 1;
    }
  }
  LoadExchangeNameCache();
  return 0;
}

int DeleteExchange(int32_t ident, std::string* error) {
  {
    DatabaseLockGuard lock;
    ExchangeRecord record{};
    // Only the ident is set, because the delete finds the row by key 0.
    record.ident = ident;
    LocalTableHandle local(&SecuritiesDb);
    if (cbdelete(nullptr, &local.handle, &record, kExcIdentTag, error) != 0) return 1;
  }
  LoadExchangeNameCache();
  return 0;
}

}  // namespace mv
