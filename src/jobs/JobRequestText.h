// The parameter texts of queued jobs: each request record is written as its fields in a fixed
// order separated by tab characters (numbers in decimal, doubles with six decimals, texts as
// they stand) and read back field by field. A field missing at the end of a text reads as 0 or
// as an empty text; a text longer than its field is cut to the field's width.
#pragma once

#include <string>
#include <string_view>

#include "core/JobRequests.h"

namespace mv {

// The parameter text of a request record.
std::string FormatJobParams(const StrategyJobRequest& request);
std::string FormatJobParams(const AnalysisJobRequest& request);
std::string FormatJobParams(const SignalsJobRequest& request);
std::string FormatJobParams(const ImportPricesJobRequest& request);
std::string FormatJobParams(const ImportSectorsJobRequest& request);
std::string FormatJobParams(const ImportFundamentalsJobRequest& request);
std::string FormatJobParams(const CommandlineJobRequest& request);
std::string FormatJobParams(const SleepJobRequest& request);
std::string FormatJobParams(const BackupJobRequest& request);
std::string FormatJobParams(const ScreenerJobRequest& request);

// True when a text field of the request holds a tab, a carriage return or a line feed, which
// would shift every later field of its parameter text.
bool HasFieldSeparator(const StrategyJobRequest& request);
bool HasFieldSeparator(const AnalysisJobRequest& request);
bool HasFieldSeparator(const SignalsJobRequest& request);
bool HasFieldSeparator(const ImportPricesJobRequest& request);
bool HasFieldSeparator(const ImportSectorsJobRequest& request);
bool HasFieldSeparator(const ImportFundamentalsJobRequest& request);
bool HasFieldSeparator(const CommandlineJobRequest& request);
bool HasFieldSeparator(const SleepJobRequest& request);
bool HasFieldSeparator(const BackupJobRequest& request);
bool HasFieldSeparator(const ScreenerJobRequest& request);

// The parsers: each empties the record (the priority, which is not in the text, too), fills it
// from the text and returns 0.
int ParseStrategyJobParams(std::string_view text, StrategyJobRequest& request);
int ParseAnalysisJobParams(std::string_view text, AnalysisJobRequest& request);
int ParseSignalsJobParams(std::string_view text, SignalsJobRequest& request);
int ParseImportPricesJobParams(std::string_view text, ImportPricesJobRequest& request);
int ParseImportSectorsJobParams(std::string_view text, ImportSectorsJobRequest& request);
int ParseImportFundamentalsParams(std::string_view text, ImportFundamentalsJobRequest& request);
int ParseCommandlineJobParams(std::string_view text, CommandlineJobRequest& request);
int ParseSleepJobParams(std::string_view text, SleepJobRequest& request);
int ParseBackupJobParams(std::string_view text, BackupJobRequest& request);
int ParseScreenerJobParams(std::string_view text, ScreenerJobRequest& request);

}  // namespace mv
