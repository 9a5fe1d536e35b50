// What the sector dialogs check and save: new sectors with their member blocks, changed
// members, renames, deletes and the expansion of a sector into one sector per member. Every
// table operation takes the database lock; the texts are the ones the dialogs show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/SecuritiesRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

// A sector name (or expansion prefix) may not hold any of these.
constexpr std::string_view kForbiddenSectorChars = "\\/:*?\"<>|;~^,";
// The refusals of such a name and prefix: they name every character refused (the four of the
// sector dialogs first) and the file-name forms refused with them (".." and a leading "-").
#define MV_REFUSED_SECTOR_CHARS \
  " cannot contain the following characters:\n\n     , ; | : / \\ * ? \" < > ~ ^\n\nnor \"..\", and cannot begin with \"-\"."
constexpr const char* kInvalidSectorNameText = "Sector Names" MV_REFUSED_SECTOR_CHARS;
constexpr const char* kInvalidSectorPrefixText = "The Prefix" MV_REFUSED_SECTOR_CHARS;
#undef MV_REFUSED_SECTOR_CHARS
// Members are written in blocks; a new block starts once a block's text has passed this length.
constexpr size_t kMemberBlockLimit = 4975;

// true when the text holds a character a sector name may not hold.
bool HasForbiddenSectorChar(std::string_view name);

// The member texts of the grs blocks for these idents: each ident in decimal followed by a
// comma, a new block once the current one is longer than kMemberBlockLimit.
std::vector<std::string> BuildSectorMemberTexts(const std::vector<int32_t>& idents);
// The idents of member texts (blocks in order); empty items are skipped.
std::vector<int32_t> ParseSectorMemberTexts(const std::vector<std::string>& texts);

// The checks of OK for a new sector, in order (name already trimmed).
DialogCheck CheckNewSector(std::string_view name, bool nameInUse, size_t memberCount);
// The check of OK for an existing sector whose members or exclusion changed.
DialogCheck CheckSectorMembers(size_t memberCount);

// The sectors of the securities database in table order.
std::vector<SectorRecord> ListSectors();
// A sector's member idents from its grs blocks (in block order).
std::vector<int32_t> ReadSectorMembers(int32_t sectorIdent);
// Deletes the sector's grs blocks and writes the members anew. 0, or 1 with `error` set.
[[nodiscard]] int WriteSectorMembers(int32_t sectorIdent, const std::vector<int32_t>& members,
                                     std::string* error);

// OK of the Sectors Setup for a new sector: checks (the result names the refusal), then a new
// ident from securities counter 25, src_ctr = CurrentDatabaseIdentity, manual = 1, the members
// written and counted, the pgp row inserted, and the system database's sectors brought in step.
// `created` receives the row written.
DialogCheck CreateSector(std::string name, bool excludeFromRandom, const std::vector<int32_t>& members,
                         SectorRecord* created);
// OK of the Sectors Setup for an existing sector: members written anew, sym_count and ex_random
// updated. A failed write comes back as a refusal with the database error text.
DialogCheck UpdateSector(int32_t sectorIdent, bool excludeFromRandom, const std::vector<int32_t>& members,
                         SectorRecord* updated);

// Saves screened securities as the members of the sector named `name` (securities database),
// all in one lock section so that no reader sees the sector empty: the old members are kept
// (each ident once) unless `clearOld`; a missing sector is first inserted with a new ident from
// counter 25, `newSectorCount` as its symbol count, the open Results Database's identity and the
// manual flag; then the members are written anew and the symbol count becomes their number.
// 0 with `saved` holding the row; 1 when the new row could not be inserted (nothing changed),
// 2 when the members could not be written. `error` receives the database's text.
[[nodiscard]] int SaveSectorMembersByName(std::string_view name, const std::vector<int32_t>& idents,
                                          bool clearOld, int32_t newSectorCount, SectorRecord* saved,
                                          std::string* error);

// Delete of the listing: the sector's grs blocks and its pgp row (the system database's row
// stays). 0, or 1 with `error` holding the detail.
[[nodiscard]] int DeleteSector(const SectorRecord& sector, std::string* error);

// Rename Sector. `changed` is false when the new name equals the current one (nothing done).
DialogCheck RenameSector(const SectorRecord& sector, std::string newName, bool* changed);

// Expand Symbols: one sector per member named prefix + " - " + symbol. `confirmContinue` is
// asked when sectors with the extended prefix exist and clearing is off; false stops without
// change. `created` receives the number of new sectors, or -1 when the user declined.
DialogCheck ExpandSector(const SectorRecord& sector, std::string prefix, bool clearExisting,
                         const std::function<bool()>& confirmContinue, int* created);

// ---- The Sectors Setup's list ----

// One security of the setup's list with its member mark.
struct SectorSetupRow {
  SecurityRecord security;
  bool member = false;
};

// Filter combo: Show All, Selected, Unselected, then categories 1 to 5.
enum SectorFilter { kShowAll = 0, kSelected, kUnselected, kEquities, kIndexes, kMutualFunds, kFutures, kForex };
constexpr const char* kSectorFilterTexts[] = {"Show All", "Selected", "Unselected", "Equities",
                                              "Indexes",  "Mutual Funds", "Futures", "Forex"};

// Every security of the securities database in table order, marked when its ident is a member.
std::vector<SectorSetupRow> LoadSectorSetupRows(const std::vector<int32_t>& members);
// The positions of the rows that pass the filter, sorted by symbol (or name when byName).
std::vector<size_t> FilterSectorSetupRows(const std::vector<SectorSetupRow>& rows, int filter, bool byName);
// "Go": the first visible row whose symbol (name) equals the text without regard to case, else
// the first that begins with it (symbols with regard to case, names without). A miss gives the
// refusal and -1.
DialogCheck FindSectorSetupRow(const std::vector<SectorSetupRow>& rows, const std::vector<size_t>& visible,
                               std::string_view text, bool byName, int* position);
// The members in the order of the list of all securities.
std::vector<int32_t> SectorSetupMembers(const std::vector<SectorSetupRow>& rows);

// Frees record copies of a closed listing at idle priority (the body of the thread that
// FreeRecordCopies starts). `freed` runs on that thread after the copies are gone.
void SectorWorkerThread(std::vector<SectorSetupRow> copies, const std::function<void()>& freed);
// Starts SectorWorkerThread on the copies and lets it run on its own.
void FreeRecordCopies(std::vector<SectorSetupRow>&& copies, std::function<void()> freed = {});

// Copies every pgp row of the securities database that the system database lacks (by name,
// without regard to case) into the system database with a new ident (counter 25 of it). 0.
int CopyMissingSectors();

}  // namespace mv
