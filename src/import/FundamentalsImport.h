// The fundamentals text import (job type 11): folders of text files whose lines give dated,
// named values for securities. Each input file is read, its values are grouped by security, and
// the fundamentals file of every security it names is rewritten (merged with the values already
// there) before the next input file starts, so a stop leaves the files done so far complete.
//
// "Keep existing" off clears every fundamentals file and the fundamental names first, but only
// once an input file has actually been opened: an empty or unreadable folder wipes nothing.
// The database lock is taken for each fundamentals file written (with its name inserts), never
// while an input file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/JobRequests.h"
#include "import/ImportJobContext.h"

namespace mv {

// Record layout field numbers (the layout is a comma-separated list of them in column order).
constexpr int32_t FUNDAMENTAL_FIELD_FILLER = 0;
constexpr int32_t FUNDAMENTAL_FIELD_DATE_YMD = 1;
constexpr int32_t FUNDAMENTAL_FIELD_DATE_MDY = 2;
constexpr int32_t FUNDAMENTAL_FIELD_DATE_DMY = 3;
constexpr int32_t FUNDAMENTAL_FIELD_SYMBOL = 4;
constexpr int32_t FUNDAMENTAL_FIELD_NAME = 5;
constexpr int32_t FUNDAMENTAL_FIELD_VALUE = 6;

enum class FundamentalsImportOutcome { Finished, Stopped, Failed };

// Runs the import on the calling thread, which it lowers to idle priority for the run. A
// failure sets JobFailed and JobErrorText; a finished run sets JobCompleted. JobDoneEvent is
// left to the caller.
FundamentalsImportOutcome RunFundamentalsImportWorker(const ImportFundamentalsJobRequest& request,
                                                      ImportJobContext& context);

// Registers the job body that the controller starts for job type 11. Returns 0.
int RegisterFundamentalsImport();

}  // namespace mv
