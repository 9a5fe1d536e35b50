// The OneClick trade files: the trades of a OneClick setup's systems kept on the drive, so that a
// refresh, an enhancement, the next period of a Dynamic System or a Detailed Analysis can rebuild
// a day trade store without running the member strategies again.
//
// Files, in the setup's OneClick folder (GetOneClickFolder):
//   "%09d-%09d.trf"           a member's trades (strategy ident, sector ident)
//   "dynamic/%08d.trf"        all trades of one period of a Dynamic System (the period's date)
//   "dynamic/%08d.vtd"        the days of that period with price data, one DayNumber per line
//
// A trade file is a 100-byte header (little-endian, packed: RandomSum double at 0,
// RandomSumSquares double at 8, RandomCount int32 at 16, MovementSum double at 20, then 72
// blanks) followed by 612-byte entries: the int32 DayNumber of the trade's entry date, then the
// 608 bytes of its TradeRecord (WriteTradeRecordBytes). A file whose size is not 100 + 612 x n
// is corrupt.
//
// Guarantees:
// - Writers and readers cover the same day slots, 0 to 10,000 after the base day: every trade a
//   writer stores is read back.
// - A file is written under a temporary name beside it and renamed over the old one only when
//   every byte is written and flushed: a crash or a failed write leaves the old file or the whole
//   new one, never part of one. Readers never see the temporaries (their names do not end in
//   ".trf" or ".vtd").
// - Every text field read from a file ends within its width, and an entry whose day lies outside
//   the slots is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "run/DayTradeStore.h"
#include "run/TradeRecords.h"

namespace mv {

constexpr size_t kTradeFileHeaderBytes = 100;
constexpr size_t kTradeFileEntryBytes = 4 + kTradeRecordBytes;  // 612
// Day slots 0 to 10,000 after the base day are written and read.
constexpr int32_t kTradeFileSlotCount = 10001;

// The totals a trade file carries in its header; readers add those of every file they read.
struct TradeFileHeader {
  double RandomSum = 0;         // the sum of the percent returns of the run's random-entry trades
  double RandomSumSquares = 0;  // the sum of their squares
  int32_t RandomCount = 0;      // their number
  double MovementSum = 0;       // the sum of the absolute one-bar returns over all evaluated bars
};

void EncodeTradeFileHeader(const TradeFileHeader& header, unsigned char* out);  // 100 bytes
TradeFileHeader DecodeTradeFileHeader(const unsigned char* in);

// The member trade file and the two period files of a OneClick setup.
std::string MemberTradeFilePath(int32_t setupIdent, int32_t strategyIdent, int32_t sectorIdent);
std::string PeriodTradeFilePath(int32_t setupIdent, DayNumber periodDay);
std::string PeriodDayFilePath(int32_t setupIdent, DayNumber periodDay);

// Blanks the 60 one-character portfolio flags of the trade's detail (port, fport, vport 1 to
// 20) to zero bytes; returns the record.
TradeRecord& ClearTradePortfolioFlags(TradeRecord& record);

// Writes the member trade file of a member strategy from RunDayTradeStore (slots 0 to 10,000 in
// order, each slot's trades in list order), replacing an old one; creates the OneClick folder
// when missing. With `memberFilter` set only trades whose detail symbol text after its first tab
// is exactly the decimal strategy ident are written. The portfolio flags of each trade written
// are blanked in the store. 0 when written; 1 with "Unable to write to file %s" or "Error
// writing header to file %s" (the full path) in `error`, the old file left as it was.
int StoreOneClickTrades(int32_t setupIdent, int32_t strategyIdent, int32_t sectorIdent, int32_t unused,
                        std::string& error, double randomSum, double randomSumSquares, int32_t randomCount,
                        int32_t memberFilter, double movementSum);

// Writes the period trade file of a Dynamic System period with every trade of RunDayTradeStore,
// then its day file with one line per text of `days`. Before a trade is written its portfolio
// flags are blanked and its ExitDayIndex becomes its exit DayNumber minus `baseDay`, in the
// store itself. Creates the "dynamic" folder when missing. 0 when both files are written; 1 with
// the message in `error` (a period trade file already written stays).
int StoreOneClickPeriodTrades(int32_t setupIdent, DayNumber periodDay, DayNumber baseDay, std::string& error,
                              const std::vector<std::string>& days, double randomSum, double randomSumSquares,
                              int32_t randomCount, double movementSum);

// --- Readers ---

enum class TradeFileRead {
  Read,        // the header was added to the totals and the entries handed over
  Corrupt,     // the size test failed: nothing read (the caller reports it)
  Unreadable,  // the file could not be opened: nothing read
};

// Receives each entry of a trade file within the slots: its slot and the record read.
using TradeFileEntrySink = std::function<void(int32_t slot, std::unique_ptr<TradeRecord> record)>;

// Reads one trade file by the readers' rules: the size test, the header added to `totals`, then
// every entry whose day lies 0 to 10,000 days after `baseDay`, in file order.
TradeFileRead ReadTradeFile(const std::string& path, DayNumber baseDay, TradeFileHeader& totals,
                            const TradeFileEntrySink& sink);

// Logs the error event "Corrupt file found for OneClick '%s'.  Results should be cleared for this
// OneClick Setup and the search should be restarted." with the setup's name, read from table ocs
// of the system database under the database lock.
void ReportCorruptTradeFile(int32_t setupIdent);

}  // namespace mv
