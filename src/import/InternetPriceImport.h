// The internet price import (sources 4, Yahoo! Finance, and 5, MSN Money, of the price import
// job): the symbols of table sym and of the two symbol lists are queued, 1 to 20 download
// threads fetch them through the source's download template, and one parse-and-store thread
// reads each answer into bars, checks them and writes the price file and the sym row.
//
// A failed download is tried three times in all, the item going to the end of the queue between
// tries; more than 20 failures in a row end the job. The result queue holds at most 21 answers,
// so memory stays bounded when storing is slower than the network. Every wait is on a condition
// variable that also wakes for a stop, a pause and the end of the run; every request is bounded
// by the job's time-out, and a stop ends the requests under way.
#pragma once

#include <cstdint>
#include <string>

#include "core/JobRequests.h"
#include "db/SettingCatalogue.h"
#include "import/ImportJobContext.h"
#include "import/PriceImportJob.h"

namespace mv {

// Texts of the run.
constexpr const char* kExcessiveFailures = "Excessive number of connection failures.  Import aborted.";

// The path of a list file of the settings pages: "Symbols/<country>/Stock/<file>" or
// "Symbols/<country>/Index/<Yahoo|MSN>/<file>" in the data folder.
std::string InternetListPath(int32_t source, const std::string& country, bool indexes, const std::string& file);

// Runs the import of the request on the calling thread with `threads` download threads (0: the
// setting). A failure sets JobFailed and JobErrorText; a run that was neither stopped nor failed
// queues a Rebuild Indexes job and sets JobCompleted.
PriceImportOutcome RunInternetPriceImport(const ImportPricesJobRequest& request, ImportJobContext& context,
                                          int32_t threads = 0);

// Registers the job bodies of sources 4 and 5. Returns 0.
int RegisterInternetPriceImports();

}  // namespace mv
