/*
 * Handles the sector setup dialogs. It checks names and member counts, stores each sector as a pgp
 * row, and stores its member idents as comma-separated texts in numbered grs blocks. Create,
 * update, save-by-name, delete, rename and expand all run under DatabaseLockGuard. Each writes the
 * member blocks first and then the pgp row; delete removes the blocks first and then the row.
 * After a create or an expand, CopyMissingSectors gives SystemDb a row for every sector name it
 * lacks. The rest builds, filters, sorts and searches the dialog's security list, and frees large
 * row copies on an idle thread.
 */
#include "prices/SectorSetup.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <set>

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/StartThread.h"
#include "core/ThreadPriority.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "prices/SectorDataTables.h"

namespace mv {

namespace {

// Field numbers and tags of pgp, grs and sym used here.
constexpr int kPgpSymCount = 2;
constexpr int kPgpExRandom = 5;
// These tags select the key that cbchain, cbdelete and cbupdate search by. The name key is
// uppercased, so a name lookup matches whatever the letter case.
constexpr int kSectorPgpNameTag = 0;   // UPPER(grp_name)
constexpr int kPgpIdentTag = 1;  // grp_ident
constexpr int kGrsIdentTag = 1;  // ident (repeated)
constexpr int kSymIdentTag = 0;  // ident

constexpr const char* kMembersRequired =
    "At least 1 symbol must be included in a Sector. Double-click the symbols in the list to include them in "
    "your Sector.";

// Names become the names of the sector index files: refuse what could leave the folder or
// read as an option.
bool IsUnsafeFileName(std::string_view name) {
  // A ".." anywhere is refused, so "a..b" fails as well as "../x". The empty name passes here;
  // callers test for it before this.
  return name.find("..") != std::string_view::npos || (!name.empty() && name.front() == '-');
}

// Looks a name up in the pgp table of a database (without regard to case).
// True when a pgp row of that name is stored, the empty name too (a sector file's "###" line
// without a name makes one).
bool SectorNameStored(TableHandle* db, std::string_view name) {
  SectorRecord sector{};
  // A name as long as grp_name or longer cannot be held with its terminator. It returns false
  // rather than matching the cut prefix of a stored name.
  if (name.size() >= sizeof sector.grp_name) return false;
  CopyFixedText(sector.grp_name, name);
  LocalTableHandle local(db);
  std::string error;
  // cbchain returning 0 means a row was found; its error text is dropped because not finding a row
  // is an answer, not a failure.
  return cbchain(nullptr, &local.handle, &sector, nullptr, kSectorPgpNameTag, &error) == 0;
}

// The empty name is excluded because SectorNameStored reports true for it whenever a nameless row
// exists.
bool SectorNameExists(TableHandle* db, std::string_view name) { return !name.empty() && SectorNameStored(db, name); }

// The record is cleared first so that only grp_ident serves as the key of the ident lookup.
bool ReadSectorByIdent(TableHandle* db, int32_t ident, SectorRecord* sector) {
  *sector = SectorRecord{};
  sector->grp_ident = ident;
  LocalTableHandle local(db);
  std::string error;
  return cbchain(nullptr, &local.handle, sector, nullptr, kPgpIdentTag, &error) == 0;
}

DialogCheck Refuse(std::string text, std::string title, int field = 0) { return {std::move(text), std::move(title), field}; }

}  // namespace

bool HasForbiddenSectorChar(std::string_view name) {
  return name.find_first_of(kForbiddenSectorChars) != std::string_view::npos;
}

// Each ident is followed by a comma, and a block is closed only once its length exceeds
// kMemberBlockLimit. A block can therefore pass the limit by one ident and comma, up to 12
// characters for "-2147483648,". For example, idents {1, 22} give {"1,22,"}, and no idents give an
// empty vector.
std::vector<std::string> BuildSectorMemberTexts(const std::vector<int32_t>& idents) {
  std::vector<std::string> texts;
  std::string current;
  for (int32_t ident : idents) {
    char digits[16];
    // Sixteen characters hold any int32 in decimal, which needs at most 11.
    const auto end = std::to_chars(digits, digits + sizeof digits, ident).ptr;
    current.append(digits, end);
    current += ',';
    if (current.size() > kMemberBlockLimit) {
      texts.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) texts.push_back(std::move(current));
  return texts;
}

std::vector<int32_t> ParseSectorMemberTexts(const std::vector<std::string>& texts) {
  std::vector<int32_t> idents;
  for (const std::string& text : texts) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      std::string_view item(text.data() + start, end - start);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      int32_t ident = 0;
      const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), ident);
      if (ec == std::errc() && ptr != item.data()) idents.push_back(ident);
      start = end + 1;
    }
  }
  return idents;
}

// The order of the tests decides which message is shown: missing name, then bad characters, then a
// name in use, then no members.
DialogCheck CheckNewSector(std::string_view name, bool nameInUse, size_t memberCount) {
  if (name.empty()) return Refuse("A Sector entry is required.", "Missing Field", 1);
  if (HasForbiddenSectorChar(name) || IsUnsafeFileName(name)) {
    return Refuse(kInvalidSectorNameText, "Invalid Name", 1);
  }
  if (nameInUse) return Refuse("The entered Sector is already in use.", "Sector in Use", 1);
  if (memberCount == 0) return Refuse(kMembersRequired, "Symbol Selection Required");
  return {};
}

DialogCheck CheckSectorMembers(size_t memberCount) {
  if (memberCount == 0) {
    return Refuse(std::string(kMembersRequired) + "\n\nChange the Filter setting to Show All symbols if needed.",
                  "Symbol Selection Required");
  }
  return {};
}

std::vector<SectorRecord> ListSectors() {
  std::vector<SectorRecord> rows;
  DatabaseLockGuard lock;
  SectorRecord sector{};
  // ForEachTableRow reads each row into `sector`, and the callback copies it. Returning true
  // continues to the next row.
  ForEachTableRow(&SecuritiesDb, TABLE_PGP, &sector, [&] {
    rows.push_back(sector);
    return true;
  });
  return rows;
}

std::vector<int32_t> ReadSectorMembers(int32_t sectorIdent) {
  std::vector<std::string> texts;
  TableSectorDataSource().ListSectorMemberTexts(sectorIdent, texts);
  return ParseSectorMemberTexts(texts);
}

int WriteSectorMembers(int32_t sectorIdent, const std::vector<int32_t>& members, std::string* error) {
  DatabaseLockGuard lock;
  // The block is zeroed before the delete so that only its ident is set as the grs key.
  auto block = std::make_unique<SectorMemberBlock>();
  std::memset(block.get(), 0, sizeof *block);
  block->ident = sectorIdent;
  {
    // No block yet is not a failure (the delete finds nothing and says done); old blocks that
    // stay would clash with the new ones, and the error would name the clash, not the cause.
    LocalTableHandle local(&SecuritiesDb);
    // Every block carrying the sector's ident is removed, so the new blocks never mix with an
    // older, longer list.
    if (cbdelete(nullptr, &local.handle, block.get(), kGrsIdentTag, error) != 0) return 1;
  }
  int32_t seq = 0;
  for (const std::string& text : BuildSectorMemberTexts(members)) {
    // Each block is zeroed again so that a shorter text leaves no bytes of the previous one in
    // sym_idents.
    std::memset(block.get(), 0, sizeof *block);
    block->ident = sectorIdent;
    // ident_seq numbers the blocks 0, 1, 2 and so on in list order, which keeps the member order
    // across blocks. An empty member list deletes the old blocks and writes none.
    block->ident_seq = seq++;
    CopyFixedText(block->sym_idents, text);
    LocalTableHandle local(&SecuritiesDb);
    if (cbinsert(nullptr, &local.handle, block.get(), error) != 0) return 1;
  }
  return 0;
}

DialogCheck CreateSector(std::string name, bool excludeFromRandom, const std::vector<int32_t>& members,
                         SectorRecord* created) {
  name = TrimBlanks(std::move(name));
  {
    DatabaseLockGuard lock;
    // The name test and the insert happen under one lock, so no other caller can take the name
    // between them.
    DialogCheck check = CheckNewSector(name, SectorNameExists(&SecuritiesDb, name), members.size());
    if (!check.Passed()) return check;
    SectorRecord sector{};
    CopyFixedText(sector.grp_name, name);
    sector.grp_ident = NextSecuritiesCounter(nullptr, COUNTER_SECTOR);
    sector.src_ctr = CurrentDatabaseIdentity.load();
    sector.manual = 1;
    sector.ex_random = excludeFromRandom ? 1 : 0;
    sector.sym_count = static_cast<int32_t>(members.size());
    std::string error;
    // The member blocks are written before the pgp row. A failure returns the database error text
    // as the dialog text.
    if (WriteSectorMembers(sector.grp_ident, members, &error) != 0) return Refuse(error, "Error");
    LocalTableHandle local(&SecuritiesDb);
    if (cbinsert(nullptr, &local.handle, &sector, &error) != 0) return Refuse(error, "Error");
    if (created) *created = sector;
  }
  // These run after the lock is released. CopyMissingSectors gives SystemDb a row for the new
  // name.
  CopyMissingSectors();
  SyncSectorNameCase();
  return {};
}

DialogCheck UpdateSector(int32_t sectorIdent, bool excludeFromRandom, const std::vector<int32_t>& members,
                         SectorRecord* updated) {
  // The member count is checked before taking the lock, so an empty selection writes nothing.
  DialogCheck check = CheckSectorMembers(members.size());
  if (!check.Passed()) return check;
  DatabaseLockGuard lock;
  std::string error;
  if (WriteSectorMembers(sectorIdent, members, &error) != 0) return Refuse(error, "Error");
  SectorRecord sector{};
  sector.grp_ident = sectorIdent;
  sector.sym_count = static_cast<int32_t>(members.size());
  sector.ex_random = excludeFromRandom ? 1 : 0;
  // Only sym_count and ex_random are written to the row found by grp_ident; -1 ends the field
  // list. grp_name and the other fields are left as stored.
  const int fields[] = {kPgpSymCount, kPgpExRandom, -1};
  LocalTableHandle local(&SecuritiesDb);
  if (cbupdate(nullptr, &local.handle, &sector, fields, kPgpIdentTag, &error) != 0) {
    return Refuse(error, "Error");
  }
  // The full row is read back because `sector` here carries only the three fields that were set.
  if (updated) ReadSectorByIdent(&SecuritiesDb, sectorIdent, updated);
  return {};
}

// Old members, when kept, come first and then the new idents; `seen` drops repeats and keeps first
// positions. For example, old {3, 5} with idents {5, 8, 8} gives {3, 5, 8} and sym_count 3. It
// returns 1 when the pgp insert fails and 2 when the member or count write fails.
int SaveSectorMembersByName(std::string_view name, const std::vector<int32_t>& idents, bool clearOld,
                            int32_t newSectorCount, SectorRecord* saved, std::string* error) {
  DatabaseLockGuard lock;
  SectorRecord sector{};
  CopyFixedText(sector.grp_name, name);
  bool exists = false;
  {
    LocalTableHandle local(&SecuritiesDb);
    std::string ignored;
    // The name key ignores case, so a name that differs only in case finds and reuses the existing
    // sector.
    exists = cbchain(nullptr, &local.handle, &sector, nullptr, kSectorPgpNameTag, &ignored) == 0;
  }
  std::vector<int32_t> members;
  std::unordered_set<int32_t> seen;
  const auto add = [&](int32_t ident) {
    if (seen.insert(ident).second) members.push_back(ident);
  };
  // clearOld matters only for an existing sector; a new one has no old members.
  if (exists && !clearOld) {
    for (int32_t ident : ReadSectorMembers(sector.grp_ident)) add(ident);
  }
  if (!exists) {
    sector = SectorRecord{};
    CopyFixedText(sector.grp_name, name);
    sector.grp_ident = NextSecuritiesCounter(nullptr, COUNTER_SECTOR);
    // newSectorCount is stored only at insert time; the update below replaces it with the merged
    // count.
    sector.sym_count = newSectorCount;
    sector.src_ctr = CurrentDatabaseIdentity.load();
    sector.manual = 1;
    LocalTableHandle local(&SecuritiesDb);
    if (cbinsert(nullptr, &local.handle, &sector, error) != 0) return 1;
  }
  for (int32_t ident : idents) add(ident);
  if (WriteSectorMembers(sector.grp_ident, members, error) != 0) return 2;
  sector.sym_count = static_cast<int32_t>(members.size());
  const int fields[] = {kPgpSymCount, -1};
  {
    LocalTableHandle local(&SecuritiesDb);
    if (cbupdate(nullptr, &local.handle, &sector, fields, kPgpIdentTag, error) != 0) return 2;
  }
  if (saved) *saved = sector;
  return 0;
}

int DeleteSector(const SectorRecord& sector, std::string* error) {
  DatabaseLockGuard lock;
  auto block = std::make_unique<SectorMemberBlock>();
  std::memset(block.get(), 0, sizeof *block);
  block->ident = sector.grp_ident;
  {
    // Blocks that cannot be deleted keep the sector: its row would be gone, its blocks not.
    LocalTableHandle local(&SecuritiesDb);
    // Blocks are found by ident, but the row below is deleted by the name key, so
    // `sector.grp_name` must match the stored name.
    if (cbdelete(nullptr, &local.handle, block.get(), kGrsIdentTag, error) != 0) return 1;
  }
  SectorRecord row = sector;
  LocalTableHandle local(&SecuritiesDb);
  return cbdelete(nullptr, &local.handle, &row, kSectorPgpNameTag, error) == 0 ? 0 : 1;
}

// *changed becomes true only after the rename reaches the securities row and, where one exists,
// the SystemDb row.
DialogCheck RenameSector(const SectorRecord& sector, std::string newName, bool* changed) {
  *changed = false;
  newName = TrimBlanks(std::move(newName));
  if (newName.empty()) return Refuse("A new Sector Name is required.", "Field Validation", 1);
  // The unchanged test respects case; the in-use tests below do not.
  if (newName == sector.grp_name) return {};
  if (HasForbiddenSectorChar(newName) || IsUnsafeFileName(newName)) {
    return Refuse(kInvalidSectorNameText, "Invalid Name", 1);
  }
  DatabaseLockGuard lock;
  if (SectorNameExists(&SecuritiesDb, newName)) {
    return Refuse("The new name is already used by another Sector.", "Field Validation", 1);
  }
  // A name known only to SystemDb is refused as well, because taking it would join this sector to
  // that name's stored results.
  if (SectorNameExists(&SystemDb, newName)) {
    return Refuse(
        "The entered name has previously been used and may contain results.  Merging of sectors is not allowed.  "
        "Please select an alternate name.",
        "Field Validation", 1);
  }
  // Only field 0 is written, to the row found by grp_ident; -1 ends the list.
  const int nameField[] = {0, -1};
  for (TableHandle* db : {&SecuritiesDb, &SystemDb}) {
    SectorRecord row{};
    if (!ReadSectorByIdent(db, sector.grp_ident, &row)) {
      // The system database holds rows only for the sectors with results.
      if (db == &SystemDb) continue;
      return Refuse("The Sector could not be located in the database.", "Database Error");
    }
    CopyFixedText(row.grp_name, newName);
    std::string error;
    LocalTableHandle local(db);
    if (cbupdate(nullptr, &local.handle, &row, nameField, kPgpIdentTag, &error) != 0) {
      return Refuse("The new Sector name could not be added to the database.", "Database Error");
    }
  }
  *changed = true;
  LoadResultSectorCache();
  return {};
}

// The member sectors created are named prefix, " - ", then the symbol, so prefix "Tech" and symbol
// "ABC" give "Tech - ABC". *created counts the new sectors, or is -1 when the caller declines to
// continue.
DialogCheck ExpandSector(const SectorRecord& sector, std::string prefix, bool clearExisting,
                         const std::function<bool()>& confirmContinue, int* created) {
  *created = 0;
  prefix = TrimBlanks(std::move(prefix));
  if (prefix.empty()) return Refuse("A Prefix entry is required.", "Missing Field", 1);
  if (HasForbiddenSectorChar(prefix) || IsUnsafeFileName(prefix)) {
    return Refuse(kInvalidSectorPrefixText, "Invalid Name", 1);
  }
  prefix += " - ";
  {
    DatabaseLockGuard lock;
    std::vector<SectorRecord> sectors = ListSectors();
    std::vector<const SectorRecord*> matching;
    for (const SectorRecord& row : sectors) {
      // The match ignores case, and `matching` points into `sectors`, which stays unchanged for
      // the rest of the block.
      if (StartsWithNoCase(row.grp_name, prefix)) matching.push_back(&row);
    }
    if (clearExisting) {
      for (const SectorRecord* row : matching) {
        // Clearing would otherwise delete the very sector being expanded.
        if (row->grp_ident == sector.grp_ident) {
          return Refuse("The Prefix cannot be the same a subset of the Sector you're expanding.", "Prefix In Use", 1);
        }
      }
      std::string error;
      for (const SectorRecord* row : matching) {
        if (DeleteSector(*row, &error) != 0) return Refuse(error, "Error");
      }
      if (!matching.empty()) {
        // Packing only gives back the deleted rows' room: the sectors are gone whether it works.
        LocalTableHandle grs(&SecuritiesDb);
        (void)cbpack(nullptr, &grs.handle, TABLE_GRS, &error);
        LocalTableHandle pgp(&SecuritiesDb);
        (void)cbpack(nullptr, &pgp.handle, TABLE_PGP, &error);
      }
    } else if (!matching.empty() && !(confirmContinue && confirmContinue())) {
      *created = -1;
      return {};
    }

    SectorRecord current{};
    // The sector is read again after any deletions, so its current members are the ones expanded.
    if (!ReadSectorByIdent(&SecuritiesDb, sector.grp_ident, &current)) {
      return Refuse("Unable to locate the Sector Setup.", "Sector Not Found");
    }
    const std::vector<int32_t> members = ReadSectorMembers(current.grp_ident);
    // New idents are taken as consecutive numbers from this starting value.
    int32_t next = NextSectorIdent(&SecuritiesDb);
    for (int32_t member : members) {
      SecurityRecord security{};
      security.ident = member;
      {
        LocalTableHandle local(&SecuritiesDb);
        std::string error;
        // Members with no security row, or with an empty symbol on the next line, are skipped.
        if (cbchain(nullptr, &local.handle, &security, nullptr, kSymIdentTag, &error) != 0) continue;
      }
      if (security.symbol[0] == '\0') continue;
      const std::string name = prefix + security.symbol;
      // A name that would be cut, or that could not be a file name, is not created.
      if (name.size() >= sizeof SectorRecord{}.grp_name || HasForbiddenSectorChar(name) ||
          IsUnsafeFileName(name)) {
        continue;
      }
      // Names already present are skipped, so a second run without clearing adds only the missing
      // sectors.
      if (SectorNameExists(&SecuritiesDb, name)) continue;
      SectorRecord row{};
      CopyFixedText(row.grp_name, name);
      row.grp_ident = next++;
      row.src_ctr = CurrentDatabaseIdentity.load();
      row.sym_count = 1;
      row.manual = 1;
      std::string error;
      if (WriteSectorMembers(row.grp_ident, {member}, &error) != 0) return Refuse(error, "Error");
      LocalTableHandle local(&SecuritiesDb);
      if (cbinsert(nullptr, &local.handle, &row, &error) != 0) return Refuse(error, "Error");
      ++*created;
    }
  }
  CopyMissingSectors();
  SyncSectorNameCase();
  return {};
}

std::vector<SectorSetupRow> LoadSectorSetupRows(const std::vector<int32_t>& members) {
  const std::unordered_set<int32_t> marked(members.begin(), members.end());
  std::vector<SectorSetupRow> rows;
  DatabaseLockGuard lock;
  SecurityRecord security{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
    rows.push_back({security, marked.count(security.ident) != 0});
    return true;
  });
  return rows;
}

// kSelected and kUnselected filter on membership. A filter of kEquities + n - 1 keeps category n,
// so kEquities + 2 keeps category 3. Other values keep every row. The result indexes into `rows`,
// sorted by desc or by symbol; the stable sort keeps table order for ties.
std::vector<size_t> FilterSectorSetupRows(const std::vector<SectorSetupRow>& rows, int filter, bool byName) {
  std::vector<size_t> visible;
  visible.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const SectorSetupRow& row = rows[i];
    bool pass = true;
    if (filter == kSelected) pass = row.member;
    if (filter == kUnselected) pass = !row.member;
    if (filter >= kEquities) pass = row.security.category == filter - kEquities + 1;
    if (pass) visible.push_back(i);
  }
  std::stable_sort(visible.begin(), visible.end(), [&](size_t a, size_t b) {
    const SecurityRecord& x = rows[a].security;
    const SecurityRecord& y = rows[b].security;
    return byName ? std::strcmp(x.desc, y.desc) < 0 : std::strcmp(x.symbol, y.symbol) < 0;
  });
  return visible;
}

DialogCheck FindSectorSetupRow(const std::vector<SectorSetupRow>& rows, const std::vector<size_t>& visible,
                               std::string_view text, bool byName, int* position) {
  *position = -1;
  auto key = [&](size_t i) -> std::string_view {
    return byName ? rows[visible[i]].security.desc : rows[visible[i]].security.symbol;
  };
  // An exact match, ignoring case, wins over an earlier row that only begins with the text.
  for (size_t i = 0; i < visible.size() && *position < 0; ++i) {
    if (EqualsNoCase(key(i), text)) *position = static_cast<int>(i);
  }
  for (size_t i = 0; i < visible.size() && *position < 0; ++i) {
    // Name prefixes ignore case, but symbol prefixes respect it. Empty text selects the first
    // visible row.
    const bool begins = byName ? StartsWithNoCase(key(i), text) : key(i).substr(0, text.size()) == text;
    if (begins) *position = static_cast<int>(i);
  }
  if (*position >= 0) return {};
  if (byName) return {"No Names found beginning with " + std::string(text) + ".", "Name Not Found"};
  return {"No Symbols found beginning with " + std::string(text) + ".", "Symbol Not Found"};
}

std::vector<int32_t> SectorSetupMembers(const std::vector<SectorSetupRow>& rows) {
  std::vector<int32_t> members;
  for (const SectorSetupRow& row : rows) {
    if (row.member) members.push_back(row.security.ident);
  }
  return members;
}

void SectorWorkerThread(std::vector<SectorSetupRow> copies, const std::function<void()>& freed) {
  IdleThreadPriority idle;
  // The copies are freed on this idle-priority thread; `freed` then runs on the same thread, not
  // the caller's.
  copies.clear();
  copies.shrink_to_fit();
  if (freed) freed();
}

void FreeRecordCopies(std::vector<SectorSetupRow>&& copies, std::function<void()> freed) {
  std::thread worker = StartThread(SourcePlace(), SectorWorkerThread, std::move(copies), std::move(freed));
  // A thread that could not start leaves the copies to be freed here.
  if (worker.joinable()) worker.detach();
}

// Each SystemDb copy gets a new ident from the SystemDb counter, so a sector's ident can differ
// between the two databases; names are matched without regard to case. It returns 0 whatever the
// inserts do.
int CopyMissingSectors() {
  DatabaseLockGuard lock;
  for (const SectorRecord& sector : ListSectors()) {
    if (SectorNameStored(&SystemDb, sector.grp_name)) continue;
    SectorRecord row = sector;
    row.grp_ident = NextIdent(nullptr, COUNTER_SECTOR, &SystemDb);
    LocalTableHandle local(&SystemDb);
    std::string error;
    // A row not copied now is copied by the next call, which copies whatever is missing.
    (void)cbinsert(nullptr, &local.handle, &row, &error);
  }
  return 0;
}

}  // namespace mv
