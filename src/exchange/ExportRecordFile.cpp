/*
 * Writes and reads the tab-separated export record file. Writers append escaped texts and
 * formatted numbers, each followed by a TAB, to an ExportStream that buffers in memory when it has
 * no file and otherwise writes straight to the file. The header line carries a blank, fixed-width
 * counts field, and PatchExportCounts can later overwrite that field in place at
 * kExportCountsOffset. On the reading side, ExportFileReader yields lines with their line ends
 * stripped, ExportLine splits a line into fields and converts them, and ParseExportHeader checks
 * the leading "1" and the magic.
 */
#include "exchange/ExportRecordFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/Clock.h"
#include "core/Files.h"
#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {

// Only these four exact magics are accepted.
bool IsAcceptedExportMagic(std::string_view magic) {
  return magic == "Morvelandium597131H" || magic == "Morvelandium597130H" || magic == "Morvelandium597129H" ||
         magic == "Morvelandium597128H";
}

int ExportCountWidth(int offset) { return offset == COUNT_RESULTS ? 9 : 5; }

std::string BlankExportCounts() { return std::string(kExportCountsSize, ' '); }

int32_t ReadExportCount(std::string_view counts, int offset) {
  // An offset outside the field reads 0, and strtol makes a blank slot 0 too.
  if (offset < 0 || static_cast<size_t>(offset) >= counts.size()) return 0;
  const std::string slot(counts.substr(static_cast<size_t>(offset), 5));
  return static_cast<int32_t>(std::strtol(slot.c_str(), nullptr, 10));
}

// Counts are clamped to the slot's width and padded with leading zeros, e.g. 42 in a 5-wide slot
// gives "00042" and 123456 gives "99999"; a short field is first blank-padded to full size.
void SetExportCount(std::string& counts, int offset, int64_t count) {
  if (counts.size() < static_cast<size_t>(kExportCountsSize)) counts.resize(kExportCountsSize, ' ');
  const int width = ExportCountWidth(offset);
  const int64_t largest = width == 9 ? 999999999 : 99999;
  std::string digits = std::to_string(std::clamp<int64_t>(count, 0, largest));
  digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  counts.replace(static_cast<size_t>(offset), static_cast<size_t>(width), digits);
}

// The file must already exist. Exactly kExportCountsSize bytes are written, the counts cut or
// blank-padded to fit, and a failing fclose also yields 1 because buffered bytes reach the file
// only then.
int PatchExportCounts(const std::string& path, std::string_view counts) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 1;  // never made here
  FilePtr file = OpenFileShared(path, "rb+", ShareMode::DenyAll);
  if (!file) return 1;
  std::string field(counts.substr(0, kExportCountsSize));
  field.resize(kExportCountsSize, ' ');
  int result = 0;
  if (std::fseek(file.get(), kExportCountsOffset, SEEK_SET) != 0 ||
      std::fwrite(field.data(), 1, field.size(), file.get()) != field.size()) {
    result = 1;
  }
  if (std::fclose(file.release()) != 0) result = 1;
  return result;
}

void ExportStream::Append(std::string_view text) {
  if (file_ == nullptr) {
    text_.append(text);
    return;
  }
  // A short write on the file sets failed_ instead of returning an error.
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

std::string EscapeExportText(std::string_view text) {
  // Text after the first NUL is dropped.
  text = text.substr(0, text.find('\0'));
  // One pass gives what the six replacement steps give in turn: no marker holds a character that
  // a later step replaces, except the "^" and "~" of two markers, whose steps come earlier.
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '^': out += "$%(@!*&#"; break;
      case '~': out += "%)**@&$("; break;
      case '\x07': out += "(&^*%#!)"; break;
      case '\x08': out += "[%&`?>|]"; break;
      case '\x0C': out += "{&)!>$~}"; break;
      case '\r': out += '\x07'; break;
      case '\n': out += '\x08'; break;
      // CR, LF and TAB become the control bytes that were just turned into markers, so an escaped
      // field holds no TAB or line break that would split fields or lines.
      case '\t': out += '\x0C'; break;
      default: out += c;
    }
  }
  return out;
}

int WriteExportText(std::string_view text, ExportStream& stream) {
  stream.Append(EscapeExportText(text));
  stream.Append("\t");
  return 0;
}

std::string FormatExportNumber(double value) {
  // Not a number or infinite: 0, which is what a reader makes of it anyway.
  if (!std::isfinite(value)) return "0";
  std::string out;
  // Rounding multiplies by 10^10, which overflows for the largest values; those have no
  // fraction to round.
  if (std::fabs(value) >= 1e290) {
    out = FormatFixed(value, 0);
    return out;
  }
  FormatDecimal(value, out, 1, 10);
  return out;
}

int WriteExportNumber(double value, ExportStream& stream) {
  stream.Append(FormatExportNumber(value));
  stream.Append("\t");
  return 0;
}

LocalTime UtcNow() {
  // The local time of the clock seam, turned into UTC through the time zone rules.
  const LocalTime local = LocalNow();
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  // tm_isdst of -1 lets mktime decide whether daylight saving applies to the local time.
  const std::time_t now = std::mktime(&tm);
  std::tm utc{};
  gmtime_r(&now, &utc);
  LocalTime t;
  t.year = utc.tm_year + 1900;
  t.month = utc.tm_mon + 1;
  t.day = utc.tm_mday;
  t.hour = utc.tm_hour;
  t.minute = utc.tm_min;
  t.second = utc.tm_sec;
  t.weekday = utc.tm_wday;
  return t;
}

// The header holds "1", the magic, the blank counts, the database name cut at its first NUL, then
// the date as YYYYMMDD and the time as hh:mm:ss, with every field followed by a TAB.
int WriteExportHeader(ExportStream& stream, std::string_view databaseName, const LocalTime& utc) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d\t%02d:%02d:%02d\t", utc.year, utc.month, utc.day, utc.hour,
                utc.minute, utc.second);
  std::string line = "1\t";
  line += kExportMagic;
  line += '\t';
  line += BlankExportCounts();
  line += '\t';
  line += databaseName.substr(0, databaseName.find('\0'));
  line += '\t';
  line += stamp;
  stream.Append(line);
  stream.EndLine();
  return 0;
}

// Trailing CR and LF are removed, then the line is split on TAB. "a\t\tb" gives "a", "" and "b",
// while "a\tb\t" gives only "a" and "b", and an empty line gives no fields.
ExportLine::ExportLine(std::string_view line) : line_(line) {
  while (!line_.empty() && (line_.back() == '\n' || line_.back() == '\r')) line_.pop_back();
  std::string_view rest = line_;
  while (!rest.empty()) {
    const size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) {
      fields_.push_back(rest);  // a last field without its TAB
      break;
    }
    fields_.push_back(rest.substr(0, tab));
    rest.remove_prefix(tab + 1);
  }
}

std::string_view ExportLine::Raw(size_t index) const {
  // A field past the end reads as empty.
  return index < fields_.size() ? fields_[index] : std::string_view();
}

std::string ExportLine::Text(size_t index) const {
  std::string text(Raw(index));
  UndoExchangeEscapes(text, true);
  return text;
}

std::string ExportLine::TextBasic(size_t index) const {
  std::string text(Raw(index));
  UndoExchangeEscapes(text, false);
  return text;
}

double ExportLine::Number(size_t index) const {
  const std::string text(Raw(index));
  // Text that is not a number gives 0, and so does NaN or infinity.
  const double value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value) ? value : 0.0;
}

int32_t ExportLine::Int(size_t index) const {
  // Rounds half away from zero, then clamps to the int32 range, e.g. "2.5" gives 3 and "1e12"
  // gives 2147483647.
  const double value = std::round(Number(index));
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

int ParseExportHeader(std::string_view text, ExportHeader& header) {
  // The header is reset first, so a rejected line leaves it at defaults.
  header = ExportHeader{};
  ExportLine line(text);
  if (line.Raw(0) != "1") return 1;
  header.magic = std::string(line.Raw(1));
  if (!IsAcceptedExportMagic(header.magic)) return 1;
  header.counts = std::string(line.Raw(2));
  header.counts.resize(kExportCountsSize, ' ');
  header.databaseName = std::string(line.Raw(3));
  header.date = std::string(line.Raw(4));
  header.time = std::string(line.Raw(5));
  return 0;
}

// Reads up to 4999 bytes per fgets until a newline. A line longer than kMaxExportLineLength sets
// tooLong_, and every later call then fails. lineEnded_ is true only when a newline was seen, so a
// last line without one still returns true.
bool ExportFileReader::Next(std::string& line) {
  line.clear();
  lineEnded_ = false;
  if (tooLong_) return false;
  char buffer[5000];
  bool any = false;
  while (std::fgets(buffer, sizeof buffer, file_) != nullptr) {
    any = true;
    line += buffer;
    if (line.size() > kMaxExportLineLength) {
      tooLong_ = true;
      line.clear();
      return false;
    }
    if (!line.empty() && line.back() == '\n') {
      lineEnded_ = true;
      break;
    }
  }
  if (!any) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

}  // namespace mv
