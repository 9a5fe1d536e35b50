// The daily signal file: one comma-separated line per signal, a kind letter and 23 fields, each
// line ended by CR LF, no header.
//
//   E  entry on the next bar        X  exit on the next bar (or closed intraday on the run date)
//   P  position still held          O  trade closed within the last year
//
// Texts are written as CSV fields (RFC 4180): the security name, the sector and the system name
// are always in double quotes, with a double quote inside doubled; the other texts are quoted
// only when they hold a comma, a quote or a line break. Numbers are written without regard to
// the process locale ("%lf" style, six decimals, for prices and percentages). Readers also
// accept files of the older form, whose quoted fields did not double their quotes and whose
// sector was not quoted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"

namespace mv {

struct SignalFileRecord {
  char kind = 'E';              // E, X, P or O
  std::string symbol;           // 1, carried whole
  std::string securityName;     // 2
  std::string sector;           // 3: the system's sector name, or "All Securities"
  std::string system;           // 4
  DateInt entryDate = 0;        // 5
  double entryPrice = 0;        // 6
  double gainPercent = 0;       // 7
  std::string side = "L";       // 8: "L" or "S"
  double rankValue = 0;         // 9
  int32_t priority = 0;         // 10
  std::string orderType;        // 11: "M", "L", "S", "I" or empty
  double orderPrice = 0;        // 12
  double closePrice = 0;        // 13
  int32_t portfolio = 0;        // 14: the portfolio size when selected, else 0
  DateInt exitDate = 0;         // 15
  double exitPrice = 0;         // 16
  int32_t entryAdjusted = 0;    // 17
  int32_t exitAdjusted = 0;     // 18
  int32_t barsHeld = 0;         // 19
  std::string product = "Stock";  // 20
  double adjustedGainPercent = 0;  // 21
  double adjustedEntryPrice = 0;   // 22
  double adjustedExitPrice = 0;    // 23

  bool operator==(const SignalFileRecord&) const = default;
};

constexpr int kSignalFileFields = 23;

// One line without its line end.
std::string FormatSignalLine(const SignalFileRecord& record);
// Splits a line at the commas that lie outside double quotes and removes the quotes; a
// doubled quote inside quotes is one quote. A trailing CR is ignored.
std::vector<std::string> SplitSignalLine(std::string_view line);
// Reads one line; false when it is not a signal line (unknown kind letter, wrong field count,
// a number that does not read). An empty field 20 reads as "Stock".
bool ParseSignalLine(std::string_view line, SignalFileRecord& record);

// Writes the lines in the order given, replacing the file as a whole: the text goes to a
// temporary file of the same folder first, which then takes the file's name, so a reader never
// sees half a file. 0 when written, 1 when not (`error` says why).
int WriteSignalFile(const std::filesystem::path& file, const std::vector<SignalFileRecord>& records,
                    std::string* error = nullptr);
// Reads every signal line of the file (other lines are passed over). 0, or 1 when the file
// cannot be opened.
int ReadSignalFile(const std::filesystem::path& file, std::vector<SignalFileRecord>& records);

// The kinds in the order of the file, and the creation bits that let each be written (O lines
// are always written).
bool SignalKindWritten(char kind, int creationBits);
// Puts the lines into file order: E, X, P, O; within E by `entrySortText` (the E sort text of
// the run: priority and symbol, or rank key and symbol), within X, P and O by side letter and
// symbol, each compared without regard to letter case; ties keep their order. `entrySortText`
// has one text per record (ignored for other kinds).
void OrderSignalRecords(std::vector<SignalFileRecord>& records, std::vector<std::string> entrySortText);

}  // namespace mv
