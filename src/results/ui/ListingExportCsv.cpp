/*
 * Exports a listing window's rows to a temporary CSV file. It finds the window through the view
 * bar's parent and runs the export under a wait cursor. It then opens the file if asked and names
 * its path in a message box.
 */
#include "results/ui/ListingExportCsv.h"

#include <QApplication>
#include <QWidget>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "results/ListingExport.h"
#include "results/TempCsvExport.h"
#include "results/ui/ResultsListingWindow.h"
#include "shell/SystemValues.h"

namespace mv {

std::string ExportListingCsv(QWidget* viewBar, bool open) {
  auto* window = viewBar ? dynamic_cast<ResultsListingWindow*>(viewBar->parentWidget()) : nullptr;
  if (!window) return {};
  const std::string currency = CurrentSystemValues() ? CurrentSystemValues()->CurrencySymbol : std::string();
  std::string path;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Only the first byte of the currency symbol is passed, or 0 when there are no system values or
  // the symbol is empty.
  const int rc = ExportListingRows(window->State(), ListingColumnsOf(window->State()), window->Rows(),
                                   GetDataFolder(), currency.empty() ? 0 : currency[0], &path);
  QApplication::restoreOverrideCursor();
  if (rc != 0) {
    ShowMessageBox(window, kTempCsvFailText, kTempCsvFailTitle, MB_OK | MB_ICONWARNING);
    return {};
  }
  if (open) (void)OpenDocument(path);
  // The desktop may have no program for the file, so the box says where it is.
  ShowMessageBox(window, std::string(kListingExportedText) + path, kListingExportedTitle, MB_OK | MB_ICONINFORMATION);
  return path;
}

}  // namespace mv
