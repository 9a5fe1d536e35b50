// The view bar's "&Export" of a Results Listing.
#pragma once

#include <string>

class QWidget;

namespace mv {

inline constexpr const char* kListingExportedText = "The Results Listing has been exported to:\n\n";
inline constexpr const char* kListingExportedTitle = "Export Complete";

// Exports the Results Listing whose window is the parent of `viewBar` (its view bar): every row
// in display order to the first free "temp<n>.csv" of the data folder, which is then opened with
// the desktop's program for it unless `open` is false, and a box names the file. A file that
// cannot be created shows "Unable to create temporary csv file." ("File Error"). The file's
// path, empty on failure.
std::string ExportListingCsv(QWidget* viewBar, bool open = true);

}  // namespace mv
