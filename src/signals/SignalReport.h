// The text report of a day's signals: the fixed-width lines that the signal e-mail and web page
// put between their header and footer. Each line carries one HTML colour tag, so that the same
// lines read well inside a <PRE> block: entries, exits and held positions each have their
// colour, and the groups are parted by "<P>" lines. Columns are padded with form feeds (code
// 12), which each consumer turns into its own filler; a text longer than its column is never
// cut. Texts taken from the file are HTML-escaped (& < >) after padding, so a name such as
// "AT&T" neither breaks the page nor shifts a column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "signals/SignalFile.h"

namespace mv {

// The colours of entry, exit and held lines as Windows colour values (0x00BBGGRR).
struct SignalReportColours {
  uint32_t entry = 32768;  // green
  uint32_t exit = 128;     // dark red
  uint32_t held = 0;       // black
};
// Settings 280, 281 and 282 of the system database (the shell writes their defaults once).
SignalReportColours LoadSignalReportColours();

// "<FONT COLOR=#RRGGBB>" of a colour value.
std::string SignalColourTag(uint32_t colour);

// The report lines of the records, in their order: the titles, the dashes, then a line for
// each E, X and P record (O and other kinds are left out), with "<P>" between groups of
// different kinds. With `portfolioOnly` records whose portfolio field is 0 are left out.
// `dayFirst` writes dates as DD/MM/YYYY, else MM/DD/YYYY.
std::vector<std::string> FormatSignalReportLines(const std::vector<SignalFileRecord>& records, bool portfolioOnly,
                                                 const SignalReportColours& colours, bool dayFirst);

// The report of a setup's signal file of `date`, with the stored colours and the user's date
// order; false (and no lines) when the file cannot be read.
bool FormatSignalReport(std::string_view signalName, DateInt date, bool portfolioOnly, std::vector<std::string>& lines);

}  // namespace mv
