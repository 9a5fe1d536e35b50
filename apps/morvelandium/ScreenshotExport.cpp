// The export file the picture of Import Database starts from: every setup and result of the
// installation. Kept apart from main.cpp because the export's choices name a member "signals",
// which Qt's headers define as a word of their own.
#include <string>
#include <vector>

#include "exchange/ExportWriters.h"

namespace mv {

int WriteScreenshotExport(const std::string& recordPath, const std::string& zipPath) {
  ExportContext context;
  ExportChoices& b = context.boxes;
  for (ExportBox* box : {&b.strategies, &b.tradingRules, &b.autoSearch, &b.multiSystems, &b.oneClick, &b.signals,
                         &b.results, &b.customFormulas, &b.charts, &b.screeners, &b.listingViews, &b.analysisViews}) {
    *box = ExportBox::Checked;
  }
  LoadExportLookups(context);
  std::vector<std::string> libraries;
  std::string error;
  if (WriteExportRecordFile(context, recordPath, "Demo DB", UtcNow(), libraries, error) != 0) return 1;
  ZipWriter writer;
  return WriteExportZip(writer, zipPath, recordPath, libraries, error);
}

}  // namespace mv
