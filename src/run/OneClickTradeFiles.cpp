/*
 * Writes and reads the binary trade files of OneClick setups and the text day files of Dynamic
 * System periods. Both writers build a header from the caller's totals, then WriteTradeFile walks
 * RunDayTradeStore slot by slot, lets a filter change or reject each trade, and buffers encoded
 * entries before writing them through ReplaceFileWith. WriteOutcome turns each write result into
 * the 0 or 1 return and the error text. ReadTradeFile takes the reverse path: it checks the size,
 * adds the header to running totals and hands each in-range entry to a sink.
 * ReportCorruptTradeFile is what a caller logs when that size check fails.
 */
#include "run/OneClickTradeFiles.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "prices/LittleEndian.h"
#include "prices/PriceFileIo.h"

namespace mv {
namespace {

using pricefile::WriteResult;

// Prefixes of the error texts; WriteOutcome appends the full path to them.
constexpr const char* kUnableToWriteText = "Unable to write to file ";
constexpr const char* kHeaderErrorText = "Error writing header to file ";
// Entries are encoded into a buffer of this many before each write.
constexpr size_t kEntriesPerWrite = 256;

// Output longer than 31 characters is cut off by the 32-byte buffer.
std::string Format(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The error text of a failed write; 0 when the write was done.
int WriteOutcome(WriteResult result, const std::string& path, std::string& error) {
  // Open and record failures share one message; only a failed header gets its own.
  switch (result) {
    case WriteResult::Done:
      return 0;
    case WriteResult::HeaderFailed:
      error = kHeaderErrorText + path;
      return 1;
    case WriteResult::OpenFailed:
    case WriteResult::RecordsFailed:
      break;
  }
  error = kUnableToWriteText + path;
  return 1;
}

// Writes a trade file from RunDayTradeStore: the header, then each trade of slots 0 to 10,000
// that `take` accepts (it may change the record first), in store order. The file replaces the
// old one only when all of it was written.
WriteResult WriteTradeFile(const std::string& path, const TradeFileHeader& header,
                           const std::function<bool(TradeRecord&)>& take) {
  // The lambda's result decides whether the new file replaces the old one.
  return pricefile::ReplaceFileWith(path, [&](int fd) {
    unsigned char head[kTradeFileHeaderBytes];
    EncodeTradeFileHeader(header, head);
    if (!pricefile::WriteAll(fd, head, sizeof head)) return WriteResult::HeaderFailed;
    // Holds 256 encoded entries, 256 x 612 = 156,672 bytes, so most writes carry many entries at
    // once.
    std::vector<unsigned char> buffer(kEntriesPerWrite * kTradeFileEntryBytes);
    size_t filled = 0;
    auto flush = [&] {
      const bool ok = pricefile::WriteAll(fd, buffer.data(), filled * kTradeFileEntryBytes);
      // The count is reset even when the write fails; the caller then stops at once anyway.
      filled = 0;
      return ok;
    };
    DayTradeStore& store = RunDayTradeStore;
    // Slots come from NextSlot, starting at 0 and resuming after each slot visited, and stop
    // before slot 10,001, the same range the reader accepts.
    for (int32_t slot = store.NextSlot(0); slot < kTradeFileSlotCount; slot = store.NextSlot(slot + 1)) {
      for (const std::unique_ptr<TradeRecord>& trade : store.Slot(slot)->trades) {
        // The filter gets the stored record itself, so its changes stay in RunDayTradeStore.
        if (!take(*trade)) continue;
        unsigned char* entry = buffer.data() + filled * kTradeFileEntryBytes;
        // The first four bytes are the entry date as a DayNumber; the reader subtracts its base
        // day from it to choose the slot.
        le::PutInt32(entry, DateIntToDayNumber(trade->Detail.buydate));
        WriteTradeRecordBytes(*trade, entry + 4);
        if (++filled == kEntriesPerWrite && !flush()) return WriteResult::RecordsFailed;
      }
    }
    // Writes the last, partly filled buffer; with none left over the file is done.
    return filled == 0 || flush() ? WriteResult::Done : WriteResult::RecordsFailed;
  });
}

// True when the detail's symbol text holds a tab followed by exactly `ident`.
bool IsMemberTrade(const TradeRecord& record, const std::string& ident) {
  // strnlen keeps the view inside the field when the symbol fills it with no terminating zero.
  const std::string_view symbol(record.Detail.symbol, strnlen(record.Detail.symbol, sizeof record.Detail.symbol));
  const size_t tab = symbol.find('\t');
  // Only the text after the first tab is compared: with ident "42", "ABC\t42" matches but
  // "ABC\t420" and "ABC" do not.
  return tab != std::string_view::npos && symbol.substr(tab + 1) == ident;
}

}  // namespace

void EncodeTradeFileHeader(const TradeFileHeader& header, unsigned char* out) {
  le::PutDouble(out, header.RandomSum);
  le::PutDouble(out + 8, header.RandomSumSquares);
  le::PutInt32(out + 16, header.RandomCount);
  le::PutDouble(out + 20, header.MovementSum);
  // The four totals take 8 + 8 + 4 + 8 = 28 bytes; the remaining 72 are filled with blanks.
  std::memset(out + 28, ' ', kTradeFileHeaderBytes - 28);
}

TradeFileHeader DecodeTradeFileHeader(const unsigned char* in) {
  TradeFileHeader header;
  header.RandomSum = le::GetDouble(in);
  header.RandomSumSquares = le::GetDouble(in + 8);
  header.RandomCount = le::GetInt32(in + 16);
  header.MovementSum = le::GetDouble(in + 20);
  return header;
}

std::string MemberTradeFilePath(int32_t setupIdent, int32_t strategyIdent, int32_t sectorIdent) {
  char name[32];
  // Zero-pads both idents to nine digits: strategy 42 and sector 7 give "000000042-000000007.trf".
  std::snprintf(name, sizeof name, "%09d-%09d.trf", strategyIdent, sectorIdent);
  return GetOneClickFolder(setupIdent) + name;
}

std::string PeriodTradeFilePath(int32_t setupIdent, DayNumber periodDay) {
  return GetOneClickFolder(setupIdent) + "dynamic/" + Format("%08d.trf", DayNumberToDateInt(periodDay));
}

std::string PeriodDayFilePath(int32_t setupIdent, DayNumber periodDay) {
  return GetOneClickFolder(setupIdent) + "dynamic/" + Format("%08d.vtd", DayNumberToDateInt(periodDay));
}

TradeRecord& ClearTradePortfolioFlags(TradeRecord& record) {
  std::memset(record.Detail.port, 0, sizeof record.Detail.port);
  std::memset(record.Detail.fport, 0, sizeof record.Detail.fport);
  std::memset(record.Detail.vport, 0, sizeof record.Detail.vport);
  return record;
}

int StoreOneClickTrades(int32_t setupIdent, int32_t strategyIdent, int32_t sectorIdent, int32_t /*unused*/,
                        std::string& error, double randomSum, double randomSumSquares, int32_t randomCount,
                        int32_t memberFilter, double movementSum) {
  // Cleared first so that a successful write leaves no text behind.
  error.clear();
  const std::string path = MemberTradeFilePath(setupIdent, strategyIdent, sectorIdent);
  // A folder that cannot be made shows as the file that cannot be written.
  (void)CreateFolderPath(GetOneClickFolder(setupIdent));
  // The decimal text of the strategy ident, as the member filter compares it.
  const std::string ident = std::to_string(strategyIdent);
  const TradeFileHeader header{randomSum, randomSumSquares, randomCount, movementSum};
  return WriteOutcome(WriteTradeFile(path, header,
                                     [&](TradeRecord& trade) {
                                       // With memberFilter 0 every trade of the store is written.
                                       if (memberFilter && !IsMemberTrade(trade, ident)) return false;
                                       ClearTradePortfolioFlags(trade);
                                       return true;
                                     }),
                      path, error);
}

int StoreOneClickPeriodTrades(int32_t setupIdent, DayNumber periodDay, DayNumber baseDay, std::string& error,
                              const std::vector<std::string>& days, double randomSum, double randomSumSquares,
                              int32_t randomCount, double movementSum) {
  error.clear();
  const std::string tradePath = PeriodTradeFilePath(setupIdent, periodDay);
  (void)CreateFolderPath(FolderOfPath(tradePath));
  const TradeFileHeader header{randomSum, randomSumSquares, randomCount, movementSum};
  const WriteResult trades = WriteTradeFile(tradePath, header, [&](TradeRecord& trade) {
    ClearTradePortfolioFlags(trade);
    // Stores the exit as a day offset from baseDay: an exit on DayNumber 1,000 with baseDay 900
    // gives 100.
    trade.ExitDayIndex = DateIntToDayNumber(trade.Detail.selldate) - baseDay;
    return true;
  });
  // The day file is written only after the trade file succeeded.
  if (WriteOutcome(trades, tradePath, error) != 0) return 1;

  const std::string dayPath = PeriodDayFilePath(setupIdent, periodDay);
  const WriteResult dayFile = pricefile::ReplaceFileWith(dayPath, [&](int fd) {
    std::string text;
    // Each text ends with a newline; with no days the file is written empty.
    for (const std::string& day : days) text += day + "\n";
    return pricefile::WriteAll(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size())
               ? WriteResult::Done
               : WriteResult::RecordsFailed;
  });
  return WriteOutcome(dayFile, dayPath, error);
}

TradeFileRead ReadTradeFile(const std::string& path, DayNumber baseDay, TradeFileHeader& totals,
                            const TradeFileEntrySink& sink) {
  // The size is checked before the file is opened, so a corrupt file is never read.
  if (IsTradeFileSizeValid(path) == 0) return TradeFileRead::Corrupt;
  // Opened shared but denying writers while it is read.
  FilePtr file = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  if (!file) return TradeFileRead::Unreadable;
  unsigned char head[kTradeFileHeaderBytes];
  if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) return TradeFileRead::Read;
  const TradeFileHeader header = DecodeTradeFileHeader(head);
  // Added rather than assigned, so one totals object sums the headers of every file read into it.
  totals.RandomSum += header.RandomSum;
  totals.RandomSumSquares += header.RandomSumSquares;
  totals.RandomCount += header.RandomCount;
  totals.MovementSum += header.MovementSum;
  unsigned char entry[kTradeFileEntryBytes];
  while (std::fread(entry, 1, sizeof entry, file.get()) == sizeof entry) {
    // Widened to 64 bits so the subtraction cannot overflow.
    const int64_t slot = static_cast<int64_t>(le::GetInt32(entry)) - baseDay;
    // Entries before the base day or 10,001 days or more after it are skipped, not read.
    if (slot < 0 || slot >= kTradeFileSlotCount) continue;
    auto record = std::make_unique<TradeRecord>();
    ReadTradeRecordBytes(entry + 4, *record);
    sink(static_cast<int32_t>(slot), std::move(record));
  }
  return TradeFileRead::Read;
}

void ReportCorruptTradeFile(int32_t setupIdent) {
  auto setup = std::make_unique<OneClickSetup>();
  // Zeroing leaves every field, including the name, empty before the read.
  std::memset(setup.get(), 0, sizeof *setup);
  setup->ident = setupIdent;
  {
    // The lock is held only for the read; the block ends before the event is logged.
    LockedLocalHandle system(&SystemDb);
    std::string error;
    // A setup that cannot be read leaves its name empty; the event is logged all the same.
    (void)cbchain(nullptr, system.get(), TABLE_OCS, setup.get(), nullptr, 0, &error);
  }
  // Bounds the name by its field width in case it has no terminating zero.
  const std::string_view name(setup->name, strnlen(setup->name, sizeof setup->name));
  LogEvent(EVENT_ERROR, "Corrupt file found for OneClick '" + std::string(name) +
                            "'.  Results should be cleared for this OneClick Setup and the search should be "
                            "restarted.");
}

}  // namespace mv
