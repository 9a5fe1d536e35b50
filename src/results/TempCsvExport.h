// The CSV exports of the Screener and the Results Listing: their rows go to the first free
// "temp<n>.csv" of the data folder, which the desktop then opens in the user's spreadsheet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv {

// One cell as the exports write it. A text holding "(" or ")" has its double quotes turned into
// single quotes and is enclosed in double quotes; any other text loses every "," and every
// `currency` character (0: none). A text (not a number) that then begins with "=", "+", "-" or
// "@" gets a leading apostrophe, so that a spreadsheet does not take it for a formula.
std::string TempCsvCell(std::string_view text, char currency);

inline constexpr const char* kTempCsvFailText = "Unable to create temporary csv file.";
inline constexpr const char* kTempCsvFailTitle = "File Error";

// Writes the header (the titles joined by ",") and one line per row (TempCsvCell of each text
// joined by ",") to the first free "<folder>temp<n>.csv" (n = 1 .. 999, each name created
// afresh, a taken name passed over at once). 0 with the file's path in `path`; 1 when no name
// could be created or the file could not be written (nothing is left behind).
int WriteTempCsv(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                 const std::string& folder, char currency, std::string* path);
// Writes a whole CSV text to the first free "<folder>temp<n>.csv" as WriteTempCsv does: 0 with
// the file's path in `path`; 1 when no name could be created or the file could not be written
// (nothing is left behind).
int WriteTempCsvText(const std::string& text, const std::string& folder, std::string* path);

}  // namespace mv
