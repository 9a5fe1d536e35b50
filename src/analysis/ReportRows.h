// The rows of table dta in a Detailed Analysis folder: one row per kind, year, month and
// portfolio size, found again by a keyed read on the table's index
// "STR(report, 9, 0) + STR(year, 9, 0) + STR(month, 9, 0) + STR(port, 9, 0)".
//
// Both functions take the database lock for the table work and leave the handle as they found
// it (a table it holds open stays open; one they open they close).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/TableHandle.h"

namespace mv {

// The four integers that name a row.
struct ReportRowKey {
  int32_t report = 0;
  int32_t year = 0;
  int32_t month = 0;
  int32_t port = 0;
};

// Inserts one row with the text into dta of the handle's folder. 0 = done; 1 = failed, with the
// reason in `error`: the table refused the row (a row with the same key is refused too), or the
// text is longer than the 10,999 characters the row keeps (nothing is stored then, so a report
// never comes back cut).
int InsertReportRow(TableHandle* handle, const ReportRowKey& key, std::string_view text, std::string* error);

// Reads the text of the row with the key. 0 = found; 1 = no such row (the text is then empty)
// or the table does not open (the reason in `error`).
int ReadReportRow(TableHandle* handle, const ReportRowKey& key, std::string& text, std::string* error);

}  // namespace mv
