// The sector index files at work: the table of loaded series that every evaluation context
// keeps, the readers (breadth series aligned to a security's bars, or the index as price bars),
// the on-demand build of one sector whose file is missing, and the Rebuild Sector Indexes job.
//
// Builds keep one work file per security in the data folder's "temp/"; one build at a time
// uses that folder (builds on other threads wait for it). An on-demand build is refused while
// a price import, a sector import or a rebuild job runs, and for sectors of more than 100
// members, whose files come only from the job.
//
// Sectors are found whatever the letter case of the name asked for; a sector's file is always
// built and read under the spelling of its row, so one sector never has two files.
#pragma once

#include <cstdint>
#include <string>

#include "core/HashTable.h"
#include "core/LinkList.h"
#include "prices/PriceFile.h"
#include "prices/SectorIndexFile.h"

namespace mv {

// The largest sector built on demand.
constexpr int32_t MAX_ON_DEMAND_MEMBERS = 100;

// Payload of an entry of SectorIndexes: a series read from a group's file.
struct SectorSeriesEntry {
  SectorIndexRecord* series = nullptr;  // tracked heap block, owned by the table
  int32_t count = 0;
};

// Loaded series keyed "d<group name>", a day buffer through which series are aligned to bars,
// and the flag that lets a build ignore the Processor's pause. Not shared between threads.
class SectorIndexes : public HashTable<Etype> {
 public:
  SectorIndexes() { SectorIndexesConstruct(); }
  ~SectorIndexes() override { SectorIndexesDestroy(); }

  // Empty table, a day buffer of the span's day count, no-pause flag 0.
  void SectorIndexesConstruct();
  // Frees every series and the day buffer.
  void SectorIndexesDestroy();
  // Frees every series and empties the table.
  void ClearSectorIndexes();
  // Builds one sector's file (see the file comment); nothing when indexes are turned off, the
  // sector is unknown or too large.
  void BuildSectorIndex(const std::string& name);
  // Grows the day buffer to at least `days` records (zeroing the new part); false when it
  // cannot be had.
  [[nodiscard]] bool GrowDayBuffer(int32_t days);

  SectorIndexRecord* dayBuffer = nullptr;
  int32_t dayBufferDays = 0;
  int32_t noPause = 0;
  // Threads with which the rebuild job reads the securities and sums the groups; 0 gives one
  // per processor. The files come out the same whatever the number.
  int32_t workers = 0;
};

// What the sector series readers take from an evaluation context.
struct SectorSeriesContext {
  SectorIndexes* indexes = nullptr;
  int periodicity = PERIOD_DAILY;
  int32_t exchangeIdent = 0;  // "$curexchange"
  std::string currentSector;  // "$cursector"
};

// Adds the ident of every security of the exchange to `list` (int32 blocks).
void ListExchangeMembers(LinkList& list, int32_t exchangeIdent);
// Adds the member idents of the sector, read from its member texts.
void ListSectorMembers(LinkList& list, int32_t sectorIdent);
// Adds the work file of every member (in list order) into the sums; waits while the Processor
// is paused (unless `noPause`) and stops between members when a stop was requested.
// Returns 1 when stopped, else 0.
int AccumulateMemberWork(LinkList& members, DayAccumulators& accumulators, const std::string& workFolder,
                         DayNumber startDay, int32_t noPause = 0);
// True when a price import, sector import or rebuild job is queued behind the running one.
bool IsLaterIndexJobQueued();
// The job body of Rebuild Sector Indexes. It runs at idle priority on threads of its own that
// end with it, and returns when it is done; the calling thread keeps its priority.
void RebuildSectorIndexes(SectorIndexes& indexes);

// Loads a group's file into the context's table (building it on demand) and returns its
// series, or null (not daily, indexes turned off, no file).
const SectorIndexRecord* ReadSectorIndex(SectorSeriesContext& context, const std::string& name);
// The group's records aligned to the dates of `bars` (valid until the next call on the same
// table), or null. `*matched` receives barCount (0 with null).
const SectorIndexRecord* GetSectorSeries(SectorSeriesContext& context, std::string name, const Prices* bars,
                                         int barCount, int* matched);
// The group's index as price bars: closes chained from 10 by the daily close ratios, open,
// high and low from the offsets, volume the day's volume in thousands; aggregated like price
// files for the other periodicities. -1 when the file is missing or cannot be opened.
int ReadSectorIndexBars(const std::string& name, Prices* bars, int maxBars, int periodicity, LinkList* dates);
// The number of records of the group's file (after an on-demand build); 0 when missing.
int CountSectorIndexRecords(const std::string& name);

}  // namespace mv
