/*
 * Runs the sector import that every source shares. Worker::Run opens the source, clears and loads
 * under the database lock, writes each sector the source reads, then runs the closing steps.
 * RegisterSectorImportSource installs RunSectorImportWorker as the job body for a source number. A
 * sector is one pgp record plus grs member blocks keyed by its ident and a sequence, and its
 * members are resolved to idents through a map built from table sym. The index rebuild and the
 * sectors-changed notice are process-wide hooks guarded by one mutex.
 */
#include "import/SectorImportJob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "import/ImportJobBody.h"
#include "jobs/JobBodies.h"
#include "prices/SectorIndexFile.h"
#include "prices/SectorIndexes.h"
#include "prices/SectorSetup.h"

namespace mv {
namespace {

// Field numbers and tags of pgp, grs and pgf used here.
constexpr int kPgpSymCount = 2;
constexpr int kPgpNameTag = 0;   // UPPER(grp_name)
constexpr int kPgpIdentTag = 1;  // grp_ident
constexpr int kGrsIdentField = 0;
constexpr int kGrsIdentTag = 1;  // ident (repeated)
constexpr int kJobPgfTypeField = 0;
constexpr int kJobPgfExcludeField = 2;

// Securities database settings that ClearPreviousSectors resets when no sector is kept.
constexpr int32_t kSectorCounterSetting23 = 23;

std::mutex g_seamMutex;
SectorIndexRebuild g_rebuild;
std::function<void()> g_notice;

// Reads a fixed-width text field up to its first NUL, or all N characters when the field is full
// and has no terminator.
template <size_t N>
std::string TextOf(const char (&from)[N]) {
  return std::string(from, strnlen(from, N));
}

void RebuildIndexes() {
  SectorIndexRebuild rebuild;
  {
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // installs another hook does not lock the mutex twice.
    std::lock_guard<std::mutex> lock(g_seamMutex);
    rebuild = g_rebuild;
  }
  if (rebuild) {
    rebuild();
    return;
  }
  auto indexes = std::make_unique<SectorIndexes>();
  RebuildSectorIndexes(*indexes);
}

void NotifySectorsChanged() {
  std::function<void()> notice;
  {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    notice = g_notice;
  }
  if (notice) notice();
}

// Holds references to the request, the source and the context, which must outlive Run. symbols_
// and excluded_ are filled during Run.
class Worker {
 public:
  Worker(const ImportSectorsJobRequest& request, SectorSource& source, ImportJobContext& context)
      : request_(request), source_(source), context_(context) {}

  SectorImportOutcome Run() {
    IdleThreadPriority idle;
    context_.Progress(PROGRESS_STATUS_AREA, "Import Sectors", 0);
    // The source opens (the ASCII file is opened and counted) before anything is deleted: a
    // source that cannot be read leaves the sectors and their index files as they were.
    std::string error;
    if (source_.Open(&error) != 0) {
      FailJob(error.empty() ? "Unable to open the sector import source." : error);
      AdjustEvaluationDates();
      return SectorImportOutcome::Failed;
    }
    context_.Progress(PROGRESS_STATUS_LINE, "Clearing Previous Sectors...", 0);
    {
      DatabaseLockGuard lock;
      // Best effort: what cannot be deleted now stays until the next clean-up.
      (void)DeleteSectorIndexFiles(SectorIndexFolder());
      // Only keepExisting equal to 1 keeps the previous sectors; 0 or any other value clears them.
      if (request_.keepExisting != 1) ClearPreviousSectors();
      context_.Progress(PROGRESS_STATUS_LINE, "Loading Symbols...", 0);
      LoadSymbols();
    }
    context_.Progress(PROGRESS_STATUS_LINE, "Importing Sectors...", 0);
    // A negative count from the source becomes a progress range of 0.
    const int32_t total = std::max<int32_t>(source_.Count(), 0);
    context_.Progress(PROGRESS_RANGE, "", total);
    // Read after the clearing and before the first sector. WriteSector skips every name in this
    // set.
    LoadSectorImportFilters(request_.source, excluded_);

    int32_t position = 0;
    ImportedSector sector;
    bool stopped = false;
    for (;;) {
      // A stop is only checked between sectors, so a sector that is being written always finishes
      // first.
      if (WaitOutPause(context_)) {
        context_.Progress(PROGRESS_STATUS_LINE, "Stopping...", 0);
        stopped = true;
        break;
      }
      // The same sector object is reused for every read, so it is emptied before each one.
      sector.name.clear();
      sector.symbols.clear();
      if (source_.ReadSector(sector) != 0) break;
      ++position;
      context_.Progress(PROGRESS_POSITION, "", position);
      char counter[48];
      // For example, the third of twelve sectors shows "3 of 12".
      std::snprintf(counter, sizeof counter, "%d of %d", static_cast<int>(position), static_cast<int>(total));
      context_.Progress(PROGRESS_DETAIL1, counter, 0);
      // A write failure returns at once: later sectors are not read, and the notice, the copy and
      // the rebuild are skipped.
      if (WriteSector(sector) != 0) {
        AdjustEvaluationDates();
        return SectorImportOutcome::Failed;
      }
    }
    excluded_.clear();
    // A stopped run skips the notice, the copy and the rebuild. Like a finished run, it still
    // adjusts the dates, reloads the exchange tables and syncs the name case.
    if (!stopped) {
      NotifySectorsChanged();
      CopyMissingSectors();
      RebuildIndexes();
    }
    AdjustEvaluationDates();
    ReloadSymbolExchangeTables();
    SyncSectorNameCase();
    return stopped ? SectorImportOutcome::Stopped : SectorImportOutcome::Finished;
  }

 private:
  // Symbol (exact) to ident; the first row of a symbol wins.
  void LoadSymbols() {
    SecurityRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
      // emplace leaves an existing key alone, which is what makes the first row of a symbol win.
      symbols_.emplace(TextOf(row.symbol), row.ident);
      return true;
    });
  }

  // 0 when the sector was written or skipped; 1 when the job ends with an error.
  int WriteSector(const ImportedSector& sector) {
    const std::string name = source_.StoredName(sector.name);
    // Special names and excluded names count as written. With the default StoredName the name is
    // already made safe, and lower-casing it gives the same form that LoadSectorImportFilters
    // stores.
    if (IsSpecialSectorName(name) || excluded_.count(ToLowerAscii(name)) != 0) return 0;
    // Any sector of that name is deleted with its members first, so the lookup below finds a
    // record only when that delete left one behind.
    DeleteSectorByName(name);

    SectorRecord record{};
    std::string error;
    {
      DatabaseLockGuard lock;
      LocalTableHandle local(&SecuritiesDb);
      CopyFixedText(record.grp_name, name);
      bool found = false;
      // A reused record keeps its ident. Its member blocks are deleted instead, and a failure
      // there ends the job.
      if (source_.ReusesLeftRecord()) {
        found = cbchain(nullptr, &local.handle, &record, nullptr, kPgpNameTag, &error) == 0;
      }
      if (found) {
        SectorMemberBlock blocks{};
        blocks.ident = record.grp_ident;
        LocalTableHandle grs(&SecuritiesDb);
        if (cbdelete(nullptr, &grs.handle, &blocks, kGrsIdentTag, &error) != 0) {
          FailJob("Error clearing previous sectors: " + error + ".");
          return 1;
        }
      } else {
        // A new record takes the next sector counter as its ident and the current database
        // identity as src_ctr.
        record = SectorRecord{};
        CopyFixedText(record.grp_name, name);
        record.grp_ident = NextSecuritiesCounter(nullptr, COUNTER_SECTOR);
        record.src_ctr = CurrentDatabaseIdentity.load();
        if (cbinsert(nullptr, &local.handle, &record, &error) != 0) {
          FailJob("Error writing to the price_groups table: " + error + ".");
          return 1;
        }
      }
    }
    context_.Progress(PROGRESS_DETAIL2, name, 0);

    // Members in the source's order; unknown symbols are left out, duplicates are kept.
    std::vector<int32_t> members;
    members.reserve(sector.symbols.size());
    for (const std::string& symbol : sector.symbols) {
      auto it = symbols_.find(symbol);
      if (it != symbols_.end()) members.push_back(it->second);
    }
    // Each text becomes one grs block of this sector, numbered by ident_seq from 0 in order.
    const std::vector<std::string> texts = BuildSectorMemberTexts(members);
    DatabaseLockGuard lock;
    for (size_t seq = 0; seq < texts.size(); ++seq) {
      SectorMemberBlock block{};
      block.ident = record.grp_ident;
      block.ident_seq = static_cast<int32_t>(seq);
      CopyFixedText(block.sym_idents, texts[seq]);
      LocalTableHandle grs(&SecuritiesDb);
      if (cbinsert(nullptr, &grs.handle, &block, &error) != 0) {
        FailJob("Error writing to the group_symbols table: " + error + ".");
        return 1;
      }
    }
    // The count includes duplicates: the symbols A, B, A and an unknown Z give 3.
    record.sym_count = static_cast<int32_t>(members.size());
    const int fields[] = {kPgpSymCount, -1};
    LocalTableHandle local(&SecuritiesDb);
    // Only sym_count is written, and the record is found by the ident tag. This happens after all
    // the blocks are in.
    if (cbupdate(nullptr, &local.handle, &record, fields, kPgpIdentTag, &error) != 0) {
      FailJob("Error updating the price_groups table: " + error + ".");
      return 1;
    }
    return 0;
  }

  const ImportSectorsJobRequest& request_;
  SectorSource& source_;
  ImportJobContext& context_;
  std::unordered_map<std::string, int32_t> symbols_;
  std::unordered_set<std::string> excluded_;
};

// The body names the controller uses, by source number.
std::string BodyName(int32_t sourceNumber) {
  ImportSectorsJobRequest probe;
  probe.source = sourceNumber;
  return JobBodyName(JOB_IMPORT_SECTORS, &probe, nullptr);
}

}  // namespace

std::string SectorSource::StoredName(const std::string& name) const { return SafeSectorName(name); }

// The name is made safe before it is cut, so the 50 characters are counted on the safe form. For
// example, a 60-character name keeps its first 50.
std::string SafeSectorName(std::string name) {
  MakeSafeFileName(name);
  if (name.size() > kSectorNameWidth) name.resize(kSectorNameWidth);
  return name;
}

// Makes two passes over the securities database. The first deletes the pgp records not made by
// hand and gathers the idents of the manual ones. The second deletes every grs block whose ident
// was not gathered, which also drops blocks that belonged to no sector.
int ClearPreviousSectors() {
  DatabaseLockGuard lock;
  std::unordered_set<int32_t> kept;
  std::string error;
  {
    LocalTableHandle local(&SecuritiesDb);
    SectorRecord row{};
    for (int found = cbselectfirstupdate(nullptr, &local.handle, &row, &error); found == 0;
         found = cbselectnextupdate(nullptr, &local.handle, &row, &error)) {
      if (row.manual != 0) {
        kept.insert(row.grp_ident);
      } else {
        (void)DeleteCurrentRecord(&local.handle);
      }
    }
  }
  {
    LocalTableHandle local(&SecuritiesDb);
    SectorMemberBlock block{};
    const int fields[] = {kGrsIdentField, -1};
    for (int found = cbselectfirstupdateex(nullptr, &local.handle, &block, fields, &error); found == 0;
         found = cbselectnextupdateex(nullptr, &local.handle, TABLE_GRS, &block, fields, &error)) {
      if (kept.count(block.ident) == 0) (void)DeleteCurrentRecord(&local.handle);
    }
  }
  {
    LocalTableHandle pgp(&SecuritiesDb);
    (void)cbpack(nullptr, &pgp.handle, TABLE_PGP, &error);
    LocalTableHandle grs(&SecuritiesDb);
    (void)cbpack(nullptr, &grs.handle, TABLE_GRS, &error);
  }
  // The counters return to 0 only when no sector survives, so new idents from COUNTER_SECTOR
  // cannot repeat the ident of a kept sector.
  if (kept.empty()) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SecuritiesDb, kSectorCounterSetting23, 0, 0);
    (void)PutSettingInt(&SecuritiesDb, COUNTER_SECTOR, 0, 0);
  }
  return 0;
}

int DeleteSectorByName(std::string_view name) {
  DatabaseLockGuard lock;
  SectorRecord record{};
  // A name too long for grp_name with its terminator is left alone, and 0 is still returned.
  if (name.size() >= sizeof record.grp_name) return 0;
  CopyFixedText(record.grp_name, name);
  std::string error;
  {
    LocalTableHandle local(&SecuritiesDb);
    // The name tag is upper-cased, so the match ignores case. No match means there is nothing to
    // delete.
    if (cbchain(nullptr, &local.handle, &record, nullptr, kPgpNameTag, &error) != 0) return 0;
  }
  SectorMemberBlock blocks{};
  blocks.ident = record.grp_ident;
  {
    LocalTableHandle grs(&SecuritiesDb);
    (void)cbdelete(nullptr, &grs.handle, &blocks, kGrsIdentTag, &error);
  }
  LocalTableHandle local(&SecuritiesDb);
  (void)cbdelete(nullptr, &local.handle, &record, kPgpIdentTag, &error);
  return 0;
}

// Rows are matched on both type and exclude, with row preset to the source and 1. Names are added
// to `excluded` without clearing it first.
int LoadSectorImportFilters(int32_t source, std::unordered_set<std::string>& excluded) {
  DatabaseLockGuard lock;
  SectorImportFilter row{};
  row.type = source;
  row.exclude = 1;
  const int where[] = {kJobPgfTypeField, kJobPgfExcludeField, -1};
  ForEachTableRow(
      &SystemDb, TABLE_PGF, &row,
      [&] {
        std::string name = TextOf(row.name);
        // Each name is made safe, then lower-cased, which are the same forms that WriteSector
        // compares with.
        MakeSafeFileName(name);
        excluded.insert(ToLowerAscii(name));
        return true;
      },
      nullptr, where);
  return 0;
}

void SetSectorImportIndexRebuild(SectorIndexRebuild rebuild) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  // An empty function brings back the default rebuild.
  g_rebuild = std::move(rebuild);
}

void SetSectorsChangedNotice(std::function<void()> notice) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_notice = std::move(notice);
}

SectorImportOutcome RunSectorImportWorker(const ImportSectorsJobRequest& request, SectorSource& source,
                                          ImportJobContext& context) {
  return Worker(request, source, context).Run();
}

int RegisterSectorImportSource(int32_t sourceNumber, SectorSourceFactory factory) {
  // Numbers outside 0 to 3 register nothing and return 1.
  if (sourceNumber < 0 || sourceNumber > 3) return 1;
  if (!factory) {
    RegisterJobBody(BodyName(sourceNumber), {});
    return 0;
  }
  RegisterJobBody(BodyName(sourceNumber), MakeImportJobBody<ImportSectorsJobRequest, SectorSource>(
                                              std::move(factory), "sector", RunSectorImportWorker));
  return 0;
}

}  // namespace mv
