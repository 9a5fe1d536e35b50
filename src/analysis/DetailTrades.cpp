/*
 * Turns the trades of the job's day slots into rows of table dtl, and marks the portfolio flags of
 * a trade record. SetDetailTradeFlag picks one of three flag arrays by report kind and writes one
 * two-character flag. StoreDetailTrades takes the database lock and opens the table once, then
 * keeps both across the slot loop. It gives them up only while the Processor is paused. Finish and
 * OpenDetailTable pair the close and the unlock on every exit.
 */
#include "analysis/DetailTrades.h"

#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "run/DayTradeStore.h"

namespace mv {
namespace {

void SetFlag(char* flag) {
  // Each flag is a two-character field: '1' followed by its terminator.
  flag[0] = '1';
  flag[1] = '\0';
}

// Closes the table and releases the lock; gives the text of a failure to the caller.
int Finish(TableHandle* handle, int result) {
  CloseTable(handle);
  UnlockDatabase(handle);
  return result;
}

int OpenDetailTable(TableHandle* handle, std::string* error) {
  if (OpenTable(handle, TABLE_DTL) == 0) return 0;
  // The table layer's text is copied only when the caller passed a string for it.
  if (error) *error = handle->errorText;
  return 1;
}

}  // namespace

void SetDetailTradeFlag(TradeDetailRecord& record, int kind, int32_t portfolioSize) {
  if (portfolioSize <= 0) return;
  char(*flags)[2] = nullptr;
  char* custom = nullptr;
  switch (kind) {
    case DETAIL_FLAG_TRADES:
      flags = record.port;
      custom = record.port00;
      break;
    case DETAIL_FLAG_EQUITY_FIXED:
      flags = record.fport;
      custom = record.fport00;
      break;
    case DETAIL_FLAG_EQUITY_VARIABLE:
      flags = record.vport;
      custom = record.vport00;
      break;
    default:
      return;
  }
  // Size 3 sets flags[2], and size 25 sets the kind's "00" field.
  SetFlag(portfolioSize <= 20 ? flags[portfolioSize - 1] : custom);
}

int StoreDetailTrades(int32_t firstSlot, int32_t lastSlot, TableHandle* handle, std::string* error) {
  if (error) error->clear();
  LockDatabase(handle);
  if (OpenDetailTable(handle, error) != 0) {
    // The table did not open, so only the lock is given back.
    UnlockDatabase(handle);
    return 1;
  }
  for (int32_t slot = firstSlot; slot <= lastSlot; ++slot) {
    if (ProcessorPaused.load()) {
      ReportProcessorProgress(PROGRESS_STATUS_LINE, "Paused.", 0);
      // Other threads may use the tables while the Processor is paused.
      CloseTable(handle);
      UnlockDatabase(handle);
      WaitWhileProcessorPaused();
      ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing.", 0);
      LockDatabase(handle);
      // After the wait the table is opened again. A failure here ends the run with the lock
      // released.
      if (OpenDetailTable(handle, error) != 0) {
        UnlockDatabase(handle);
        return 1;
      }
    }
    if (JobStopRequested.load()) {
      ReportProcessorProgress(PROGRESS_STATUS_LINE, "Stopping...", 0);
      break;
    }
    const DaySlot* day = RunDayTradeStore.Slot(slot);
    // A slot that holds no trades comes back null and is passed over.
    if (!day) continue;
    for (const auto& trade : day->trades) {
      // The row is a copy, so setting ls leaves the stored trade's Detail unchanged.
      TradeDetailRecord row = trade->Detail;
      row.ls[0] = trade->IsShort ? 'S' : 'L';
      row.ls[1] = '\0';
      // When an insert fails, the run leaves through Finish, which closes the table and unlocks.
      if (cbinsert(nullptr, handle, TABLE_DTL, &row, error) != 0) return Finish(handle, 1);
    }
  }
  return Finish(handle, 0);
}

}  // namespace mv
