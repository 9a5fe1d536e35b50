// The price import of source 0, TeleChart 2007: every symbol the data service lists, read
// through the TeleChart client and run by the shared price import worker.
//
// A new symbol takes the service's company name, its kind (stock or index) and the exchange of
// its code (0 none; else the exc row whose external name is the code in decimal, made when
// missing with the name "NYSE", "AMEX", "OTC" for codes 1 to 3 and "Exch <code>" otherwise). A
// new symbol without bars in the date range gets no row. Symbols with more than ten stored
// bars take the quick append of the newest ten; the others are loaded whole. With a date range,
// a symbol's stored bars outside it stay.
//
// With "import fundamentals" (request field 21) each symbol loaded whole has its fundamentals
// file replaced by the service's current criteria values, dated 99999999; a symbol without
// criteria loses its file, and one updated by the quick append keeps it. A fundamentals file
// that cannot be written ends the job with "Unable to write to file <path>".
//
// Without the plug-in or the service nothing is listed and the job completes; but when the job
// was to remove prior prices first it fails instead, before anything is removed.
#pragma once

#include <memory>
#include <string>

#include "import/ImportJobContext.h"
#include "import/PriceImportJob.h"

namespace mv {

// The job's error when the service cannot be reached and prior prices were to be removed.
inline constexpr const char* kTeleChartNotReachable =
    "Unable to connect to TeleChart 2007. The prior prices were not removed.";

// The exchange name of a service exchange code (not 0).
std::string TeleChartExchangeName(int32_t code);

// The source for one job; `library` empty: the plug-in TeleChartLibraryPath() names;
// `context` gets the source's progress (null: the Processor's).
std::unique_ptr<PriceSource> MakeTeleChartPriceSource(const ImportPricesJobRequest& request,
                                                      const std::string& library = {},
                                                      ImportJobContext* context = nullptr);

// Registers the TeleChart 2007 price and sector imports (source 0 of both). Returns 0.
int RegisterTeleChartImport();

}  // namespace mv
