// Folders of MetaStock-format data, read natively.
//
// A folder holds index files and one data file per security:
//   MASTER   53-byte records, the first a header; securities 1 to 255 in F<n>.DAT, names
//            blank-padded, dates as Microsoft Binary Format (MBF) floats YYMMDD (1YYMMDD from
//            2000 on).
//   EMASTER  192-byte records for the same securities with NUL-padded texts and a long name;
//            read in place of MASTER when present.
//   XMASTER  150-byte records for the securities beyond 255, in F<n>.MWD.
// A data file is a header record and then one record per bar, each of 4-byte MBF fields: the
// date, a time for intraday data (and always with 8 fields), then by the fields left:
//   3: high, low, close          5: open, high, low, close, volume
//   4: high, low, close, volume  6: open, high, low, close, volume, open interest
// so daily data of 5 fields has no open and of 7 fields has open interest. The header's second
// 16-bit word is the number of the last record (the bars + 1, modulo 65,536).
// Files are found without regard to the case of their names. Nothing a file holds can make the
// reader read outside it: short or damaged files give fewer securities, or a security that
// cannot be read, never a crash.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/ImportSchedulePages.h"
#include "prices/PriceFile.h"

namespace mv {

// The text a failure to set the reader up was reported with. The native reader always sets up,
// so no import shows it.
constexpr const char* kMetaStockInitError = "Error initializing metalib import library.";

// An import's error when none of its folders holds MetaStock-format data that can be read.
constexpr const char* kMetaStockNoFolder = "None of the MetaStock Format directories could be read.";
// An import's error when its folders could be read but list no security that can be.
constexpr const char* kMetaStockNoSecurity = "The MetaStock Format directories hold no security that can be read.";

constexpr size_t kMetaStockNameLength = 35;
constexpr size_t kMetaStockSymbolLength = 25;

// Microsoft Binary Format single (4 bytes as stored: mantissa low, mid, high with the sign in
// its top bit, exponent) to IEEE single, and back. Exponent 0 is zero; values too small for
// the other format become zero, values too large for MBF are refused.
float MbfToFloat(const unsigned char bytes[4]);
bool FloatToMbf(float value, unsigned char bytes[4]);

// A data-file date as stored (YYMMDD, or 1YYMMDD from 2000 on) to YYYYMMDD.
int32_t MetaStockDate(float stored);

// One security of a folder.
struct MetaStockSecurity {
  std::string name;    // up to 35 characters
  std::string symbol;  // up to 25 characters
  // Where its bars are: F<fileNumber>.DAT, or .MWD for an XMASTER entry.
  int32_t fileNumber = 0;
  bool extended = false;
  int32_t fields = 0;  // per bar record, 5 to 8
  // Bars of a day's parts: a time field follows the date (also with 8 fields).
  bool intraday = false;
};

struct MetaStockIndexKind;

// The reader of one thread; one folder is open at a time.
class MetaStockFolderReader : public MetaStockReader {
 public:
  // 0: the reader is ready (always, for the native reader).
  int Open();
  // 0: forgets the folder.
  int Close();
  // 0 when the folder is open: it holds a master file whose securities could be listed. 1 when
  // it is not a folder or holds no master file that can be read. An index file is read only
  // when it is whole (a header and whole records, the header's count equal to the entries) and
  // every entry's symbol and name are printable; else EMASTER gives way to MASTER. Entries
  // whose data file is missing are passed over; an index none of whose entries has its data
  // file counts as damaged.
  int SetFolder(const std::string& folder);
  // What the last SetFolder passed over: damaged index files and missing data files, one event
  // text each.
  const std::vector<std::string>& Problems() const { return problems_; }
  // The entries of the index files read by the last SetFolder whose data file is missing.
  const std::vector<MetaStockSecurity>& MissingSecurities() const { return missing_; }
  // The path of a security's data file in the open folder (its name alone when it is missing).
  std::string DataFilePath(const MetaStockSecurity& security) const;
  // 0; 1 when no folder is open.
  int CloseFolder();
  int32_t SecurityCount() const { return static_cast<int32_t>(securities_.size()); }
  // 1 when the folder holds a MASTER, EMASTER or XMASTER file (any case); 0 otherwise.
  int IsDataFolder(const std::string& folder) const;
  bool HasSymbol(const std::string& folder) override { return IsDataFolder(folder) == 1; }
  // The open folder's securities: the EMASTER entries (MASTER's without one), then XMASTER's.
  const std::vector<MetaStockSecurity>& ListSecurities() const { return securities_; }

  // Reads a security's bars into `out` in file order: with `lastN` above 0 only the last lastN
  // of the file; a bar before `firstDate` or after `lastDate` (when not 0) is left out. The
  // volume is multiplied by `volumeFactor` and rounded half up when the factor is not 0; the
  // open interest is truncated toward zero. Fields a file does not have are 0. Returns 0 with
  // `*count` the number of records written, or 1 with the reason in `problem` when the data
  // file is missing, shorter than its header says, or not of the security's record size.
  int LoadSymbol(const MetaStockSecurity& security, int32_t* count, int32_t firstDate, int32_t lastDate,
                 std::vector<PriceRecord>& out, int32_t lastN, double volumeFactor, std::string* problem) const;

 private:
  bool ReadIndex(const MetaStockIndexKind& kind, const std::string& folder, std::vector<MetaStockSecurity>& out);

  std::string folder_;
  bool open_ = false;
  std::vector<std::string> problems_;
  std::vector<MetaStockSecurity> missing_;
  std::map<std::string, std::string> files_;  // upper-case name to path
  std::vector<MetaStockSecurity> securities_;
  // Kept from load to load: a fresh buffer per security makes the heap grow and shrink for
  // every one, which costs more than the reading.
  mutable std::string bytes_;
  mutable std::vector<PriceRecord> bars_;
};

// The securities that index files give (exposed for the fuzz target and the tests): each of
// the three layouts from a whole file's bytes. Entries with no file number or a field count
// outside 5 to 8 are passed over.
std::vector<MetaStockSecurity> ParseMasterFile(std::string_view bytes);
std::vector<MetaStockSecurity> ParseEmasterFile(std::string_view bytes);
std::vector<MetaStockSecurity> ParseXmasterFile(std::string_view bytes);
// True when an index file's bytes are a header and whole records of `recordSize` bytes and the
// header's 16-bit count at `countAt` equals the number of records behind it.
bool MetaStockIndexIsWhole(std::string_view bytes, size_t recordSize, size_t countAt);
// The bars of a data file's bytes for a security with `fields` fields per record, all of them,
// as LoadSymbol reads them with no date range, last N or factor. False with the reason when
// the file is damaged.
bool ParseMetaStockData(std::string_view bytes, const MetaStockSecurity& layout, std::vector<PriceRecord>& out, std::string* problem);

}  // namespace mv
