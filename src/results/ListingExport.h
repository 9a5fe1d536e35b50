// The Results Listing's "&Export" without a window: every row of the listing, in display order,
// as the texts a spreadsheet gets, written to a temporary CSV file (results/TempCsvExport).
#pragma once

#include <string>
#include <vector>

#include "results/ResultsListing.h"

namespace mv {

// The texts of one row, one per list column. The columns titled "EntryString", "ExitString",
// "Rank", "EntryPrice" and "ExitPrice" give the row's full value unless the list shows
// "(multiple)": the entry or exit string, the rank text without its leading "<" or ">", the order
// kind ("Market: ", "Limit: ", "Stop: ") and the price formula of the conditions text; each
// without its comments and with its line breaks folded to blanks. Every other column gives the
// cell text the list shows.
std::vector<std::string> ListingExportTexts(const ListingState& state, const std::vector<ListingColumn>& columns,
                                            const ListingRow& row);

// Writes the titles of the columns and one line per row to the first free "temp<n>.csv" of
// `folder`. 0 with the file's path in `path`; 1 when the file could not be written.
int ExportListingRows(const ListingState& state, const std::vector<ListingColumn>& columns, const ListingRows& rows,
                      const std::string& folder, char currency, std::string* path);

}  // namespace mv
