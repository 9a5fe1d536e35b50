/*
 * Writes and reads report text rows addressed by a four-integer key. Each function builds a zeroed
 * row on the heap with KeyedRow and holds the database lock only around its one table call:
 * cbinsert stores the row, and cbchain finds it by key and fills the same row in place. Text goes
 * in without a terminator and comes back up to the first zero byte.
 */
#include "analysis/ReportRows.h"

#include <cstring>
#include <memory>

#include "analysis/ReportRecords.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"

namespace mv {
namespace {

static_assert(sizeof(ReportDataRecord::data) == kReportTextCapacity);

// A zeroed row with the key filled in (the row is 11 KB: it lives on the heap).
std::unique_ptr<ReportDataRecord> KeyedRow(const ReportRowKey& key) {
  auto row = std::make_unique<ReportDataRecord>();
  std::memset(row.get(), 0, sizeof *row);
  row->report = key.report;
  row->year = key.year;
  row->month = key.month;
  row->port = key.port;
  return row;
}

}  // namespace

int InsertReportRow(TableHandle* handle, const ReportRowKey& key, std::string_view text, std::string* error) {
  if (error) error->clear();
  // Using >= keeps the last byte of data zero, so the longest accepted text is kReportTextCapacity
  // - 1 characters and the read's strnlen always stops inside the buffer.
  if (text.size() >= kReportTextCapacity) {
    if (error) {
      *error = "Report text of " + std::to_string(text.size()) + " characters does not fit the " +
               std::to_string(kReportTextCapacity - 1) + " of a report row";
    }
    return 1;
  }
  auto row = KeyedRow(key);
  std::memcpy(row->data, text.data(), text.size());
  LockDatabase(handle);
  const int rc = cbinsert(nullptr, handle, row.get(), error);
  UnlockDatabase(handle);
  return rc == 0 ? 0 : 1;
}

int ReadReportRow(TableHandle* handle, const ReportRowKey& key, std::string& text, std::string* error) {
  if (error) error->clear();
  text.clear();
  auto row = KeyedRow(key);
  LockDatabase(handle);
  const int rc = cbchain(nullptr, handle, row.get(), nullptr, 0, error);
  UnlockDatabase(handle);
  if (rc != 0) return 1;
  text.assign(row->data, strnlen(row->data, sizeof row->data));
  return 0;
}

}  // namespace mv
