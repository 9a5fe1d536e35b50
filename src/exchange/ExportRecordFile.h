// The record file inside an export file ("Morvelandium.dat"): lines of TAB-ended fields, the
// first being the record kind, each line ended by CR LF. Text fields carry escapes so that no
// field holds a CR, LF or TAB; numbers are rounded to ten decimals and written without trailing
// zeros. The first line is the header with the format magic, a 100-character counts field, the
// Results Database's name and the UTC date and time of writing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"

namespace mv {

enum ExportRecordKind : int32_t {
  EXPORT_HEADER = 1,
  EXPORT_TRADING_RULE = 2,
  EXPORT_RULE_GROUP_REF = 3,
  EXPORT_DATABASE_REF = 4,
  EXPORT_STRATEGY = 5,
  EXPORT_STRATEGY_GROUP_REF = 6,
  EXPORT_AUTOSEARCH = 7,
  EXPORT_AUTOSEARCH_LINK = 8,
  EXPORT_RESULT = 9,
  EXPORT_SECTOR_REF = 10,
  EXPORT_CHART = 11,
  EXPORT_LISTING_VIEW = 12,
  EXPORT_ANALYSIS_VIEW = 13,
  EXPORT_AUTOSEARCH_NEEDED = 14,
  EXPORT_CUSTOM_FORMULA = 15,
  EXPORT_MULTI_SYSTEM = 16,
  EXPORT_MULTI_SYSTEM_NEEDED = 17,
  EXPORT_MULTI_SYSTEM_MEMBER = 18,
  EXPORT_ONECLICK = 19,
  EXPORT_ONECLICK_FIELD = 20,
  EXPORT_SIGNAL = 21,
  EXPORT_SIGNAL_SYSTEM = 22,
  EXPORT_SCREENER = 23,
  EXPORT_CUSTOM_COLUMN_REF = 24,
};

// The magic this writer writes, and the earlier ones readers still accept.
inline constexpr std::string_view kExportMagic = "Morvelandium597131H";
bool IsAcceptedExportMagic(std::string_view magic);

// The counts field of the header: 100 characters, a slot per kind (offset, width).
inline constexpr int kExportCountsSize = 100;
inline constexpr int kExportCountsOffset = 22;  // its byte offset in the record file
enum ExportCountSlot : int32_t {
  COUNT_TRADING_RULES = 0,
  COUNT_STRATEGIES = 5,
  COUNT_AUTOSEARCH = 10,
  COUNT_RESULTS = 15,  // 9 wide
  COUNT_CHARTS = 25,
  COUNT_LISTING_VIEWS = 30,
  COUNT_ANALYSIS_VIEWS = 35,
  COUNT_CUSTOM_FORMULAS = 40,
  COUNT_MULTI_SYSTEMS = 45,
  COUNT_SIGNALS = 50,
  COUNT_ONECLICK = 55,
  COUNT_SCREENERS = 60,
};
// The width of a slot: 9 for results, else 5.
int ExportCountWidth(int offset);
// 100 blanks.
std::string BlankExportCounts();
// The value of the 5 characters at the offset (blanks count as 0).
int32_t ReadExportCount(std::string_view counts, int offset);
// Puts the count into its slot, padded with "0" to the slot's width and capped at the largest
// value that fits (99999, or 999999999 for results).
void SetExportCount(std::string& counts, int offset, int64_t count);
// Writes the counts field over bytes 22 to 121 of the finished record file; 1 when the file
// cannot be opened for update, else 0.
[[nodiscard]] int PatchExportCounts(const std::string& path, std::string_view counts);

// Where the fields go: a file, or a text in memory.
class ExportStream {
 public:
  ExportStream() = default;  // into memory
  explicit ExportStream(std::FILE* file) : file_(file) {}
  void Append(std::string_view text);
  // Ends the record line: CR LF, whatever the platform's text mode does.
  void EndLine() { Append("\r\n"); }
  // What went into memory.
  const std::string& Text() const { return text_; }
  bool Failed() const { return failed_; }

 private:
  std::FILE* file_ = nullptr;
  std::string text_;
  bool failed_ = false;
};

// The text with the escapes applied, in the format's order: "^", "~", BEL, BS and FF become
// their marker strings, then CR, LF and TAB become BEL, BS and FF. The text ends at a NUL.
std::string EscapeExportText(std::string_view text);
// One text field and its TAB; 0.
int WriteExportText(std::string_view text, ExportStream& stream);
// The number as written: rounded half up to 10 decimals, trailing zeros and a bare point removed.
// A value that is not finite is written as 0.
std::string FormatExportNumber(double value);
// One number field and its TAB; 0.
int WriteExportNumber(double value, ExportStream& stream);

// The header line with a blank counts field, for the given UTC time. 0.
int WriteExportHeader(ExportStream& stream, std::string_view databaseName, const LocalTime& utc);
// The current UTC time from the system clock.
LocalTime UtcNow();

// ---- Reading ----

// One record line split into its fields (the TAB after the last field ends it; a CR before the
// LF is dropped, so files with LF alone read the same).
class ExportLine {
 public:
  explicit ExportLine(std::string_view line);
  size_t size() const { return fields_.size(); }
  // The raw field (empty past the end).
  std::string_view Raw(size_t index) const;
  // The record kind (field 0); 0 when it is not a number.
  int32_t Kind() const { return Int(0); }
  // Field `index` as a text with every escape undone (the full reader).
  std::string Text(size_t index) const;
  // Field `index` with only the first six escapes undone ("^" and "~" markers kept).
  std::string TextBasic(size_t index) const;
  double Number(size_t index) const;
  // The number rounded to the nearest integer and clamped to the int32 range.
  int32_t Int(size_t index) const;

 private:
  std::vector<std::string_view> fields_;
  std::string line_;
};

struct ExportHeader {
  std::string magic;
  std::string counts;  // 100 characters
  std::string databaseName;
  std::string date;  // YYYYMMDD, UTC
  std::string time;  // HH:MM:SS, UTC
};
// Parses a header line: 0 when its first field is "1" and its magic is accepted, else 1.
int ParseExportHeader(std::string_view line, ExportHeader& header);

// The longest record line a reader takes (memo texts included, a line stays far below it).
inline constexpr size_t kMaxExportLineLength = size_t{64} << 20;

// Reads a record file line by line, each line at most kMaxExportLineLength bytes, so a file
// without line ends never fills the memory.
class ExportFileReader {
 public:
  explicit ExportFileReader(std::FILE* file) : file_(file) {}
  // The next line without its line end; false at the end of the file, and when a line is
  // longer than the limit (TooLong() then tells).
  bool Next(std::string& line);
  // True when reading stopped at a line longer than the limit.
  bool TooLong() const { return tooLong_; }
  // True when the last line read ended with LF (false for a last line cut short).
  bool LineEnded() const { return lineEnded_; }

 private:
  std::FILE* file_;
  bool tooLong_ = false;
  bool lineEnded_ = false;
};

}  // namespace mv
