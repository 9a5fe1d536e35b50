// The sector import job (job type 5): what every sector source's worker does the same way, and
// the registration of a source's worker as the job body that the controller starts for it.
//
// A source reads the outside sector definitions; the shared worker does everything else: it
// opens the source first, and only when that worked deletes the sector index files, clears the
// previous sectors (unless they are kept) and loads the securities; then it writes the sectors
// one at a time (table pgp, member blocks in table grs), honours pause and stop between sectors,
// and ends with the sectors notice, the system database's copy and the index rebuild.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/JobRequests.h"
#include "db/SecuritiesRecords.h"
#include "import/ImportJobContext.h"

namespace mv {

// Sector import sources (job field 1, settings, table pgf).
constexpr int32_t SECTOR_SOURCE_TELECHART = 0;
constexpr int32_t SECTOR_SOURCE_METASTOCK = 1;
constexpr int32_t SECTOR_SOURCE_ASCII = 2;
constexpr int32_t SECTOR_SOURCE_QUOTES_PLUS = 3;

// Width of a stored sector name (pgp grp_name, pgf name).
constexpr size_t kSectorNameWidth = 50;

// One sector as a source gives it: its name as the source spells it and its members' symbols in
// the source's order (duplicates kept).
struct ImportedSector {
  std::string name;
  std::vector<std::string> symbols;
};

// A sector source. The worker opens it before it changes anything, then asks for the sectors one
// at a time. The source is called while the database lock is free.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // Opens the source; 0 when it can be read, else 1 with the job's error text in `error`.
  virtual int Open(std::string* error) = 0;
  // The number of sectors the source announces (the progress range).
  virtual int32_t Count() = 0;
  // The next sector: 0 with the sector, 1 at the end.
  virtual int ReadSector(ImportedSector& sector) = 0;
  // The name the sector is stored under. By default made safe, then cut to 50 characters.
  virtual std::string StoredName(const std::string& name) const;
  // True when an existing record of the name (one the delete by name left) is reused with its
  // ident; false when the new record is inserted without looking, so that such a record makes
  // the insert fail.
  virtual bool ReusesLeftRecord() const { return true; }
};

enum class SectorImportOutcome { Finished, Stopped, Failed };

// The name made safe (MakeSafeFileName) and cut to 50 characters.
std::string SafeSectorName(std::string name);

// Deletes every sector of the securities database that was not made by hand, with its member
// blocks, and every member block of no kept sector; packs both tables. When no sector was kept,
// settings 23 and 25 of the securities database become 0. Takes the database lock. 0.
int ClearPreviousSectors();

// Deletes the sector of that name (any case) with its member blocks, manual or not. Failures
// are passed over. Takes the database lock. 0.
int DeleteSectorByName(std::string_view name);

// Names a sector import of `source` leaves out (pgf rows of the source with exclude 1): each
// made safe and lower-cased. Takes the database lock. 0.
int LoadSectorImportFilters(int32_t source, std::unordered_set<std::string>& excluded);

// The end of a worker that was not stopped and did not fail runs these. Seams for tests: the
// default rebuild runs RebuildSectorIndexes (which sets JobCompleted); the default notice does
// nothing until the main window installs one (its sectors-changed message).
using SectorIndexRebuild = std::function<void()>;
void SetSectorImportIndexRebuild(SectorIndexRebuild rebuild);
void SetSectorsChangedNotice(std::function<void()> notice);

// Runs the shared steps over the source on the calling thread, which it lowers to idle priority
// for the run. A failure sets JobFailed and JobErrorText. JobDoneEvent is left to the caller.
SectorImportOutcome RunSectorImportWorker(const ImportSectorsJobRequest& request, SectorSource& source,
                                          ImportJobContext& context);

// Makes the source of request field 1 (0 to 3) for one job.
using SectorSourceFactory = std::function<std::unique_ptr<SectorSource>(const ImportSectorsJobRequest&)>;
// Registers the job body that the controller starts for sector imports of `sourceNumber`: it
// reads CurrentJobRequest, makes the source, runs the worker in the Processor's context and sets
// JobDoneEvent on every way out. An empty factory removes the body. Returns 0; 1 for a number
// outside 0 to 3.
[[nodiscard]] int RegisterSectorImportSource(int32_t sourceNumber, SectorSourceFactory factory);

}  // namespace mv
