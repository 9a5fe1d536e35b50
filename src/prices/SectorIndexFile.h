// Sector index files: for every sector, every exchange and "All Securities" one file
// "<prices folder>Indexes/<group name>.idx" holding, for each calendar day with data, the
// day's market breadth over the group's members. The file is a plain sequence of 44-byte
// little-endian records in ascending date order, without a header.
//
// This header fixes the record layout and holds the building blocks of a build: the work
// records of one security (one per bar, from its price file), the day accumulators that sum
// them over a group, and the writer that turns the sums into the group's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "prices/PriceFile.h"

namespace mv {

constexpr size_t SECTOR_INDEX_RECORD_SIZE = 44;

// One day of a group (or, in a work file, one bar of a single security).
struct SectorIndexRecord {
  int32_t date = 0;            // YYYYMMDD
  int16_t advances = 0;        // members whose close rose against their previous bar
  int16_t declines = 0;        // members whose close fell
  int16_t unchanged = 0;       // members whose close stayed
  int16_t padding = 0;         // written as zero, ignored when read
  int32_t upVolume = 0;        // volume of the advancing members / 1000
  int32_t downVolume = 0;      // the same for the declining members
  int32_t unchangedVolume = 0; // the same for the unchanged members
  float closeRatio = 0;        // mean of close / previous close
  int16_t newHighs = 0;        // members above every high of their previous 252 bars
  int16_t newLows = 0;         // members below every low of their previous 252 bars
  float openOffset = 0;        // mean of (open - close) x 100 / close
  float highOffset = 0;        // mean of (high - close) x 100 / close
  float lowOffset = 0;         // mean of (low - close) x 100 / close
};
static_assert(sizeof(SectorIndexRecord) == SECTOR_INDEX_RECORD_SIZE);
static_assert(offsetof(SectorIndexRecord, advances) == 4);
static_assert(offsetof(SectorIndexRecord, upVolume) == 12);
static_assert(offsetof(SectorIndexRecord, closeRatio) == 24);
static_assert(offsetof(SectorIndexRecord, newHighs) == 28);
static_assert(offsetof(SectorIndexRecord, openOffset) == 32);
static_assert(offsetof(SectorIndexRecord, lowOffset) == 40);

void EncodeSectorIndexRecord(const SectorIndexRecord& record, unsigned char out[SECTOR_INDEX_RECORD_SIZE]);
// Writes `count` records in the file layout at the descriptor's position; false when a write
// fails.
[[nodiscard]] bool WriteSectorIndexRecords(int fd, const SectorIndexRecord* records, size_t count);
// The padding field reads as 0 whatever the file holds there.
SectorIndexRecord DecodeSectorIndexRecord(const unsigned char in[SECTOR_INDEX_RECORD_SIZE]);

// "<prices folder>Indexes/".
std::string SectorIndexFolder();
// The file name of a group: the name with ".idx". Path separators, the other characters that
// cannot stand in a file name (see MakeSafeFileName), NUL and trailing blanks are written as
// "^" and two hexadecimal digits ("NYSE/ARCA" is "NYSE^2FARCA.idx"), so a name never reaches
// outside the folder, two names never share a file, and a name without such characters keeps
// its plain file name.
std::string SectorIndexFileName(const std::string& name);
// The file of a group in the index folder; the writer and every reader go through this one
// function.
std::string MakeSectorIndexPath(const std::string& name);
// The data folder's "temp/", where a build keeps the work files of the securities.
std::string SectorWorkFolder();
// "<work folder><ident>.tmp".
std::string MakeSectorWorkPath(const std::string& workFolder, int32_t ident);

// Reads up to maxRecords records of an index or work file (opened for reading, others may
// read but not write). Returns the number read, or -1 when the file is missing or cannot be
// opened. `denyAll` opens it exclusively, as the work files are.
int ReadSectorIndexRecords(const std::string& path, std::vector<SectorIndexRecord>& out, size_t maxRecords,
                           bool denyAll = false);
// The same into room for maxRecords records.
int ReadSectorIndexRecords(const std::string& path, SectorIndexRecord* out, size_t maxRecords,
                           bool denyAll = false);

// The days a build covers: from the earliest first price date to the latest last one over all
// securities, plus ten days. Day slot k is the day firstDay + k.
struct SectorIndexSpan {
  DayNumber firstDay = 0;
  int32_t days = 0;
};
// The span of the two dates; no days when either date is missing or invalid.
SectorIndexSpan MakeSectorIndexSpan(DateInt earliestFirstDate, DateInt latestLastDate);

// One security's work records: one per bar from the second on. A bar with a zero close gives
// an all-zero record; any other bar gives 1 in one of advances, declines or unchanged (plain
// comparison of the closes), its own volume (not divided) in the matching volume field, the
// close ratio, the three offsets and 1 in new highs or new lows when its high (low) beats
// every high (low) of the 252 bars before it.
void MakeSymbolWorkRecords(const Prices* bars, int count, std::vector<SectorIndexRecord>& out);
// The same into room for count - 1 records; returns the number made.
size_t MakeSymbolWorkRecords(const Prices* bars, int count, SectorIndexRecord* out);

// The sums of one day slot. Counts are summed in 32 bits and volumes in 64 bits, so that a
// large group cannot wrap; the record's 16-bit counts saturate when the index is written. The
// ratio and offset sums are kept in double: summed in single precision their rounding
// compounds as the index chains day to day (about 2% over 5,000 days).
struct DayAccumulator {
  int32_t date = 0;
  int32_t advances = 0;
  int32_t declines = 0;
  int32_t unchanged = 0;
  int64_t upVolume = 0;
  int64_t downVolume = 0;
  int64_t unchangedVolume = 0;
  double closeRatio = 0;
  int32_t newHighs = 0;
  int32_t newLows = 0;
  double openOffset = 0;
  double highOffset = 0;
  double lowOffset = 0;
};
using DayAccumulators = std::vector<DayAccumulator>;

// The day slot of a work record in sums of `days` slots from startDay; -1 for a record dated 0
// or outside the span.
int32_t WorkRecordSlot(const SectorIndexRecord& record, DayNumber startDay, size_t days);
// Adds a work record into the sums of its day.
inline void AddToDay(DayAccumulator& a, const SectorIndexRecord& r) {
  a.date = r.date;
  a.advances += r.advances;
  a.declines += r.declines;
  a.unchanged += r.unchanged;
  a.upVolume += r.upVolume;
  a.downVolume += r.downVolume;
  a.unchangedVolume += r.unchangedVolume;
  a.closeRatio += r.closeRatio;
  a.newHighs += r.newHighs;
  a.newLows += r.newLows;
  a.openOffset += r.openOffset;
  a.highOffset += r.highOffset;
  a.lowOffset += r.lowOffset;
}
// Adds work records into the slots of their dates; records dated 0 and days outside the
// accumulators' span are skipped.
void AddWorkRecords(DayAccumulators& accumulators, DayNumber startDay, const SectorIndexRecord* records,
                    size_t count);

// The index records of the sums: one per slot that has data, in day order. Counts are copied
// (saturating at the 16-bit limit), volumes divided by 1000 and the four means taken over the
// day's members. A thin day, on which fewer than a quarter of the members of the last written
// day have a bar, repeats the previous record under its own date. `cappedDays` (may be null)
// receives the number of days whose counts or volumes had to be capped.
std::vector<SectorIndexRecord> MakeSectorIndexRecords(std::span<const DayAccumulator> accumulators,
                                                      DayNumber startDay, int32_t* cappedDays = nullptr);

// Writes the group's file from its sums (creating the folder when missing). The file is
// written beside the old one and renamed over it. 0 when written, 1 when it could not be.
// Capped counts are logged, one event for the group.
[[nodiscard]] int WriteSectorIndex(std::span<const DayAccumulator> accumulators, const std::string& name,
                                   DayNumber startDay);

// The records of `series` that match the dates of `bars` one to one: a pointer into the series
// itself when its records over the bars' days carry exactly the bars' dates, else `buffer`
// (room for barCount records) filled with the record of each bar's date or an all-zero record
// where the series has none. `*matched` is set to barCount.
const SectorIndexRecord* AlignIndexRecordsToDates(const Prices* bars, int barCount, const SectorIndexRecord* series,
                                                  int seriesCount, SectorIndexRecord* buffer, int* matched);

}  // namespace mv
