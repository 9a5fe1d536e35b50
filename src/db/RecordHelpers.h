// Small operations on table rows that several parts of the program share: new idents for
// sectors, strategies and Multi-Systems, free sequence numbers of a numbered setting, whether
// sectors have members, the spelling of the system database's sector names, the symbols behind
// $index1 to $index3, a signal setup by name, the long texts of one result row, and whether a
// folder holds a complete Results Database. Each takes the database lock around its table work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "db/TableHandle.h"

namespace mv {

// 1 + the highest sector ident of table pgp of the database; 1 when empty or unreadable.
int32_t NextSectorIdent(TableHandle* db);
// The lowest positive ident not used in table str (mul) of the database.
int32_t NextFreeStrategyIdent(TableHandle* db);
int32_t NextFreeMultiSystemIdent(TableHandle* db);
// The lowest seq from 0 up not used by the cfg rows of setting `ident`.
int32_t NextFreeSettingSeq(TableHandle* db, int32_t ident);
// 1 when some grs row of the securities database has members, else 0.
int HasSectorMembers();
// Gives each sector of the system database the spelling its namesake has in the securities
// database. Always 0.
int SyncSectorNameCase();
// The symbol that $index1, $index2 or $index3 stands for (settings 242-244 of the current Results
// Database), cleared when unset, when the number is another or when no security has it. Always 0.
int GetIndexSymbol(int index, std::string* symbol);
// The first signal setup (ascending idents) whose name equals `name` without regard to case:
// 0 and the record, else 1 (the record zero-filled).
int FindSignalByName(std::string_view name, SignalSetup* signal);
// Reads the four long memos of the result row whose ident the record holds into heap texts of
// the record (entryText, exitText, rankText, conditionsText; the caller frees them with
// FreeTracked). With `clone` set the row is read through a second handle on the database's open
// itr table. 0, or 1 when the row is missing.
int ReadResultMemos(TableHandle* db, CombinationResult* result, int clone);
// 1 when the folder holds every file of a Results Database (cfg, itr and que), else 0.
int IsCompleteResultsFolder(std::string folder);

}  // namespace mv
