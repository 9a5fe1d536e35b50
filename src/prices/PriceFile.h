// Price files: one binary file per security, "<prices folder><ident>.prc", holding a 104-byte
// header followed by 28-byte daily records, oldest first. This header fixes the on-disk layout
// and the in-memory bar, and declares the readers (daily or aggregated bars) and the writers.
//
// The on-disk layout is little-endian and is always read and written field by field, so the
// structures below are never copied to or from a file as raw memory.
//
// Results: writers return 0 when done and 1 after a "File Error" message box; readers return
// the number of bars, 0 when the file is missing, and -1 after a message box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LinkList.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "prices/LittleEndian.h"

namespace mv {

// Value of the first four bytes of every price file.
constexpr int32_t PRICE_FILE_MAGIC = 197657;
constexpr size_t PRICE_HEADER_SIZE = 104;
constexpr size_t PRICE_RECORD_SIZE = 28;
// Longest symbol text the header holds.
constexpr size_t PRICE_SYMBOL_LENGTH = 25;
// The appended count is three decimal digits.
constexpr int32_t PRICE_MAX_APPENDED = 999;

// The header exactly as it lies in the file (offsets 0, 4, 8, 33, 36).
struct PriceFileHeader {
  int32_t magic = 0;
  int32_t ident = 0;
  char symbol[25] = {};    // NUL-terminated when shorter than 25 characters
  char appended[3] = {};   // "000".."999", or three zero bytes when the writer set no count
  char reserved[68] = {};
};
static_assert(sizeof(PriceFileHeader) == PRICE_HEADER_SIZE);
static_assert(offsetof(PriceFileHeader, symbol) == 8);
static_assert(offsetof(PriceFileHeader, appended) == 33);
static_assert(offsetof(PriceFileHeader, reserved) == 36);

// One daily record as stored in the file.
struct PriceRecord {
  int32_t date = 0;  // YYYYMMDD
  float open = 0;
  float high = 0;
  float low = 0;
  float close = 0;
  int32_t volume = 0;
  int32_t openInterest = 0;
};
static_assert(sizeof(PriceRecord) == PRICE_RECORD_SIZE);

// One price bar in memory. Arrays of bars are handed to user-formula libraries, so the layout
// is fixed: date at 0, open 8, high 16, low 24, close 32, volume 40, open interest 44.
struct Prices {
  int32_t date = 0;
  int32_t unused = 0;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  int32_t volume = 0;
  int32_t openInterest = 0;
};
static_assert(sizeof(Prices) == 48);
static_assert(offsetof(Prices, open) == 8);
static_assert(offsetof(Prices, close) == 32);
static_assert(offsetof(Prices, volume) == 40);
static_assert(offsetof(Prices, openInterest) == 44);

// Bar lengths of the readers.
constexpr int PERIOD_DAILY = 0;
constexpr int PERIOD_WEEKLY = 1;
constexpr int PERIOD_MONTHLY = 2;
constexpr int PERIOD_QUARTERLY = 3;
constexpr int PERIOD_YEARLY = 4;
// 5 to 12: bars of 2 to 9 trading days (value - 3).
constexpr int PERIOD_FIRST_NDAY = 5;
constexpr int PERIOD_LAST_NDAY = 12;

// N-day bars are cut by a date list: a LinkList of int32 YYYYMMDD dates. Empty, the reader
// cuts bars itself and fills it with the file's first date followed by the last date of every
// bar but the final one. Filled, its first date is where bars start and the later ones are
// where they end, so that another security read with the same list gets bars over the same
// days. The reader walks the list with its cursor; the list belongs to the calling thread.

// --- Layout ---------------------------------------------------------------------------------

// A header for a new file: magic, ident, the symbol (cut to 25 characters) and, when
// `appended` is not negative, the appended count as three digits (clamped to 0..999).
PriceFileHeader MakePriceFileHeader(int32_t ident, const std::string& symbol, int32_t appended);
// The symbol of a header (at most 25 characters, up to the first NUL).
std::string PriceFileSymbol(const PriceFileHeader& header);
// The appended count of a header; zero bytes and other non-digits end the number.
int32_t PriceFileAppendedCount(const PriceFileHeader& header);

void EncodePriceFileHeader(const PriceFileHeader& header, unsigned char out[PRICE_HEADER_SIZE]);
PriceFileHeader DecodePriceFileHeader(const unsigned char in[PRICE_HEADER_SIZE]);
void EncodePriceRecord(const PriceRecord& record, unsigned char out[PRICE_RECORD_SIZE]);
inline PriceRecord DecodePriceRecord(const unsigned char in[PRICE_RECORD_SIZE]);

// A record's prices as a daily bar: date, volume and open interest copied, prices rounded to
// the decimals their magnitude allows. The unused bytes of `bar` are left as they are.
inline void PriceRecordToDailyBar(const PriceRecord& record, Prices& bar);
// A record as a bar with its prices widened exactly (no rounding), as aggregated bars take them
// and as a record is kept that is to be written back unchanged.
inline Prices PriceRecordToWideBar(const PriceRecord& record);
// A bar as a record: prices narrowed to single precision.
PriceRecord PriceBarToRecord(const Prices& bar);

// --- Files ----------------------------------------------------------------------------------

// "<PricesPath><ident>.prc".
std::string MakePriceFilePath(int32_t ident);

// Number of records of the file from its size: 0 when it is missing or shorter than a header.
int32_t CountPriceBars(int32_t ident);

// Reads the whole file at the given periodicity into `bars` (at most maxBars). `header`
// (may be null) receives the file's header. `dates` is needed by the N-day periodicities only.
int ReadPriceFile(WindowHandle window, int32_t ident, PriceFileHeader* header, Prices* bars, int maxBars,
                  int periodicity, LinkList* dates);

// The daily bars dated fromDate..toDate (both included), at most maxBars.
int ReadPriceBarsInRange(WindowHandle window, int32_t ident, PriceFileHeader* header, Prices* bars,
                         int maxBars, int32_t fromDate, int32_t toDate);

// The raw records dated fromDate..toDate into `result` (replaced). Returns their count, 0 when
// the file is missing or nothing lies in the range, -1 after a message box.
int ReadPriceRecordsInRange(WindowHandle window, int32_t ident, PriceFileHeader* header, int32_t fromDate,
                            int32_t toDate, std::vector<PriceRecord>& result);

// Replaces the file by the header and one record per bar. The new file is written beside the
// old one and renamed over it, so a failed write leaves the old file as it was.
[[nodiscard]] int WritePriceFile(WindowHandle window, int32_t ident, const std::string& symbol,
                                 const Prices* bars, int count, int32_t appended);
namespace pricefile {
class StagedReplacement;
enum class WriteResult;
}

// A security's new price file (RewritePriceFile's form) written before the security's ident is
// known, on any thread: the records go into a temporary in the prices folder; the PriceFileBatch
// that takes it writes the header, flushes it and puts it in place. A file that no batch takes
// is removed with this object.
class UnnamedPriceFile {
 public:
  UnnamedPriceFile();
  ~UnnamedPriceFile();
  UnnamedPriceFile(UnnamedPriceFile&&) noexcept;
  UnnamedPriceFile& operator=(UnnamedPriceFile&&) noexcept;
  // Writes one record per bar behind the room of the header. False, with nothing left behind
  // and no message, when the file cannot be written: the caller writes it the ordinary way.
  bool Write(const Prices* bars, int count);
  bool Written() const { return staged_ != nullptr; }
  size_t Records() const { return records_; }

 private:
  friend class PriceFileBatch;
  std::unique_ptr<pricefile::StagedReplacement> staged_;
  size_t records_ = 0;
};

// Rewrites the whole price files of many securities with one flush to disk each, for imports
// that rewrite thousands of files. Add writes a security's new file (RewritePriceFile's form)
// beside its old one, which stays in place and is held against other readers and writers until
// the new file is put in place or dropped, and hands the new file to the batch's flushing
// threads: the flushes wait for the disk side by side, so the file system writes them with a few
// journal commits instead of one each, and never writes anything but the batch's own files.
// Commit puts every added file in place, each renamed over its old file once it is durable. A
// crash or power cut at any moment leaves each security's old file or its whole new one. What was
// added and not put in place is removed when the batch is destroyed.
class PriceFileBatch {
 public:
  PriceFileBatch();
  ~PriceFileBatch();
  PriceFileBatch(const PriceFileBatch&) = delete;
  PriceFileBatch& operator=(const PriceFileBatch&) = delete;
  // 0 when the new file was written; 1 after a "File Error" message box (the old file stays).
  // A security already in the batch is refused (1, no box): commit first.
  [[nodiscard]] int Add(WindowHandle window, int32_t ident, const std::string& symbol, const Prices* bars, int count);
  // The same for a file written ahead: it gets its header and joins the batch. On a failure
  // the file is removed.
  [[nodiscard]] int Add(WindowHandle window, int32_t ident, const std::string& symbol, UnnamedPriceFile&& file);
  // Failures are told to `report`, with the text their box would show, instead of a box each:
  // an import that writes many files logs them and tells the user once.
  using FailureReport = std::function<void(const std::string& text)>;
  void ReportFailuresTo(FailureReport report) { report_ = std::move(report); }
  bool Holds(int32_t ident) const;
  size_t Count() const;
  // Bytes of the files added and not yet put in place.
  size_t Bytes() const;
  // Waits until every added file is durable and puts each in place, in the order added, telling
  // `placed` each security's ident and whether its new file is now in place (a failure gives its
  // message box and leaves the old file). The batch is empty afterwards.
  void Commit(WindowHandle window, const std::function<void(int32_t ident, bool placed)>& placed);
  // The same without waiting, for the files whose flush has ended; the others stay in the batch.
  void CommitFlushed(WindowHandle window, const std::function<void(int32_t ident, bool placed)>& placed);

 private:
  struct Entry;
  struct Flushing;
  void Place(WindowHandle window, bool wait, const std::function<void(int32_t ident, bool placed)>& placed);
  int Queue(std::unique_ptr<Entry> entry, size_t bytes);
  // 0 when the write was done; else 1 after its box, or its report when failures are reported.
  int Failed(WindowHandle window, pricefile::WriteResult result, const std::string& path);
  FailureReport report_;
  std::vector<std::unique_ptr<Entry>> entries_;
  size_t bytes_ = 0;
  std::unique_ptr<Flushing> flushing_;  // started with the first file
};

// WritePriceFile with an appended count of "000".
[[nodiscard]] int RewritePriceFile(WindowHandle window, int32_t ident, const std::string& symbol,
                                   const Prices* bars, int count);
// As WritePriceFile from records written unchanged; the appended field stays three zero bytes.
[[nodiscard]] int WritePriceRecords(WindowHandle window, int32_t ident, const std::string& symbol,
                                    const PriceRecord* records, int count);

void ReversePriceRecords(PriceRecord* records, int count);
void ReversePriceBars(Prices* bars, int count);

// --- Inline definitions: the readers decode every record through these ----------------------

inline PriceRecord DecodePriceRecord(const unsigned char in[PRICE_RECORD_SIZE]) {
  PriceRecord record;
  record.date = le::GetInt32(in);
  record.open = le::GetFloat(in + 4);
  record.high = le::GetFloat(in + 8);
  record.low = le::GetFloat(in + 12);
  record.close = le::GetFloat(in + 16);
  record.volume = le::GetInt32(in + 20);
  record.openInterest = le::GetInt32(in + 24);
  return record;
}

inline void PriceRecordToDailyBar(const PriceRecord& record, Prices& bar) {
  const float prices[4] = {record.open, record.high, record.low, record.close};
  double rounded[4];
  RoundByMagnitude4(prices, rounded);
  bar.date = record.date;
  bar.open = rounded[0];
  bar.high = rounded[1];
  bar.low = rounded[2];
  bar.close = rounded[3];
  bar.volume = record.volume;
  bar.openInterest = record.openInterest;
}

inline Prices PriceRecordToWideBar(const PriceRecord& record) {
  Prices bar;
  bar.date = record.date;
  bar.open = record.open;
  bar.high = record.high;
  bar.low = record.low;
  bar.close = record.close;
  bar.volume = record.volume;
  bar.openInterest = record.openInterest;
  return bar;
}

}  // namespace mv
