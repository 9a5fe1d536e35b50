// What the Import Fundamentals dialog shows and remembers: the folder (setting 289), the options
// (setting 290: subfolders, delimiter, header, keep, layout, file names, each followed by a tab)
// and the keep flag (setting 345, shared with Import Sectors), and the request its OK queues.
#pragma once

#include <string>

#include "core/JobRequests.h"
#include "db/SettingCatalogue.h"
#include "jobs/ImportSchedulePages.h"

namespace mv {

// The dialog's opening values: the remembered folder (the data folder when none) and options.
FundamentalsPageState LoadFundamentalsImportChoices();

// OK's checks in order (the refusals of the Import Fundamentals schedule page). The keep flag is
// remembered once the folder is given; on success the folder and options are remembered too and
// `request` holds the job's parameters.
DialogCheck AcceptFundamentalsImportChoices(const FundamentalsPageState& state, const LayoutEditor& layout,
                                            ImportFundamentalsJobRequest* request);

}  // namespace mv
