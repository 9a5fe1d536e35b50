/*
 * Turns an analysis window's performance data into a report picture and sends it to a file or a
 * printer. AnalysisReportContext gathers the report's inputs from the window and the program
 * state. BuildAnalysisReport turns the data and that context into items, and PaintReport draws
 * those items on an image or a printer page. Names ending in jpg or gif are written through the
 * chart image writer; every other name becomes a 24-bit bitmap built here byte by byte.
 * RenderReportImage and the report printers do nothing without performance data.
 */
#include "viewer/ui/AnalysisReportPrint.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "charts/ui/ChartWidget.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/WindowHelpers.h"
#include "shell/SystemValues.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {

namespace {

constexpr const char* kErrorCreatingFile = "Error creating file.";

// Writes the lowest `bytes` bytes of value, least significant first; e.g. 54 in 4 bytes gives
// 0x36, 0, 0, 0.
void PutLittle(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Only the text is lowered, so `tail` must be given in lower case; "REPORT.JPG" matches ".jpg".
bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
  }
  return true;
}

ReportScale ScreenScale() {
  ReportScale scale;
  // A stored DPI that is not positive falls back to 96.
  scale.dpiX = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : 96;
  scale.dpiY = ScreenDpiY.load() > 0 ? ScreenDpiY.load() : 96;
  return scale;
}

}  // namespace

ReportContext AnalysisReportContext(const AnalysisWindow& window, bool print) {
  const AnalysisWindowState& state = window.State();
  ReportContext context;
  context.reportKind = window.ReportKind();
  context.combinationId = state.key.combinationId;
  context.databaseName = Database;
  context.sourceLabel = state.sourceLabel;
  context.tradeSettings = state.tradeSettings;
  // The screen's scale is used for printing as well as for saving.
  context.scale = ScreenScale();
  const auto values = CurrentSystemValues();
  context.currency = values ? values->CurrencySymbol : std::string();
  // 1 when dates are shown day first, else 0.
  context.dateOrder = DayFirstDates.load() ? 1 : 0;
  context.scrollLine = window.ReportScrollLine();
  context.print = print;
  const ReportScale scale = context.scale;
  // The lambda captures the scale by value, so it keeps working after the context it was built
  // with has gone.
  context.textWidth = [scale](ReportFont font, const std::string& text) { return ReportTextWidth(font, text, scale); };
  return context;
}

QImage RenderReportImage(const AnalysisWindow& window, bool saving) {
  const PerformancePageData* data = window.Performance();
  if (!data) return {};
  // The print flag is set even when saving; `saving` changes only the image height.
  const ReportContext context = AnalysisReportContext(window, true);
  QImage image(ReportImageWidth(context.scale), ReportImageHeight(context.scale, context.reportKind, saving),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintReport(painter, BuildAnalysisReport(data, context), context.scale);
  return image;
}

int SaveBitmapFile(const std::string& path, const QImage& source) {
  // A null image, such as RenderReportImage returns without performance data, counts as a failure.
  if (source.isNull()) return 1;
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  const int width = image.width(), height = image.height();
  // Each row is padded to a multiple of 4 bytes; e.g. width 5 gives 15 bytes of pixels and a
  // 16-byte row.
  const uint32_t rowSize = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t imageSize = rowSize * static_cast<uint32_t>(height);
  std::string out;
  out.reserve(54 + imageSize);
  // The 14-byte file header and the 40-byte info header together give the 54-byte offset to the
  // pixels.
  out += "BM";
  PutLittle(out, imageSize + 54, 4);
  PutLittle(out, 0, 2);
  PutLittle(out, 0, 2);
  PutLittle(out, 54, 4);
  PutLittle(out, 40, 4);
  PutLittle(out, static_cast<uint32_t>(width), 4);
  // A positive height marks the rows as stored bottom to top, which is why the loop below starts
  // from the last scan line.
  PutLittle(out, static_cast<uint32_t>(height), 4);
  PutLittle(out, 1, 2);   // planes
  PutLittle(out, 24, 2);  // bits per pixel
  PutLittle(out, 0, 4);   // uncompressed
  PutLittle(out, imageSize, 4);
  PutLittle(out, 3780, 4);  // 96 dpi in pixels per metre
  PutLittle(out, 3780, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<char>(line[3 * x + 2]));  // blue, green, red
      out.push_back(static_cast<char>(line[3 * x + 1]));
      out.push_back(static_cast<char>(line[3 * x]));
    }
    // Each row ends with zero bytes up to its padded size.
    out.append(rowSize - static_cast<uint32_t>(width) * 3, '\0');
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return 1;
  if (std::fwrite(out.data(), 1, out.size(), file.get()) != out.size()) return 1;
  // Flushing reveals a buffered write error that the fwrite check cannot see.
  return std::fflush(file.get()) == 0 ? 0 : 1;
}

int WriteReportImageFile(const std::string& path, const QImage& image) {
  if (EndsWithNoCase(path, "jpg") || EndsWithNoCase(path, "gif")) {
    // The image writer picks the format by the extension; a name whose last three letters
    // are "jpg" or "gif" without a dot before them is written under a name that has one and
    // moved into place.
    const bool dotted = EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".gif");
    const std::string target = dotted ? path : path + (EndsWithNoCase(path, "jpg") ? ".jpg" : ".gif");
    const std::string written = WriteChartImage(image, target);
    if (written.empty()) return 1;
    if (!dotted && std::rename(written.c_str(), path.c_str()) != 0) return 1;
    return 0;
  }
  // Every other name, ".bmp", ".png" or none, is written as a bitmap whatever its extension.
  return SaveBitmapFile(path, image);
}

bool PrintAnalysisReportTo(QPrinter& printer, const AnalysisWindow& window) {
  const PerformancePageData* data = window.Performance();
  if (!data) return false;
  const ReportContext context = AnalysisReportContext(window, true);
  const std::vector<ReportItem> items = BuildAnalysisReport(data, context);
  // The page takes the report's image size with the saving flag off.
  const QSize size(ReportImageWidth(context.scale), ReportImageHeight(context.scale, context.reportKind, false));
  // The items are built once, before the page is set up; the painter callback only draws them.
  return PrintReportPage(printer, size, [&](QPainter& painter) { PaintReport(painter, items, context.scale); });
}

int PrintResultsReport(QWidget* owner, const QImage& image) {
  QPrinter printer;
  printer.setDocName(kResultsReportDocName);
  QPrintDialog dialog(&printer, owner);
  // Page ranges and selection are turned off, and printing to a file is allowed.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  if (dialog.exec() != QDialog::Accepted) return 0;
  (void)PrintReportPage(printer, image.size(), [&](QPainter& painter) { painter.drawImage(0, 0, image); });
  // 1 means only that the dialog was accepted; the printing result is not passed on.
  return 1;
}

void SaveReportImage(AnalysisWindow* window) {
  const QString name = QFileDialog::getSaveFileName(window, "Save Report To File...", QString::fromStdString(FileDialogStart("*.jpg")),
                                                    "JPEG (*.jpg);;GIF (*.gif);;Bitmap (*.bmp);;All Files (*.*)");
  if (name.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The image is rendered with the saving height. Without performance data it is null, the bitmap
  // writer returns 1, and the error message shows.
  const QImage image = RenderReportImage(*window, true);
  const int rc = WriteReportImageFile(name.toStdString(), image);
  QApplication::restoreOverrideCursor();
  if (rc != 0) (void)ShowMessageBox(window, kErrorCreatingFile, "Error", MB_OK | MB_ICONWARNING);
}

void PrintAnalysisReport(AnalysisWindow* window) {
  // Without report data the function returns before the print dialog opens.
  if (!window->Performance()) return;
  QPrinter printer;
  printer.setDocName(kResultsReportDocName);
  QPrintDialog dialog(&printer, window);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  if (dialog.exec() != QDialog::Accepted) return;
  (void)PrintAnalysisReportTo(printer, *window);
}

void PrintAnalysisChart(AnalysisWindow* window) {
  if (!window->Chart()) return;  // no chart: nothing to print
  // The wait cursor shows while the chart prints.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  window->Chart()->print();
  QApplication::restoreOverrideCursor();
}

void ShowReportMenu(AnalysisWindow* window, const QPoint& globalPoint) {
  QMenu menu(window);
  QAction* save = menu.addAction("Save Report to file...");
  menu.addSeparator();
  QAction* print = menu.addAction("Print Report...");
  QAction* chosen = menu.exec(globalPoint);
  // A dismissed menu returns null, which matches neither action.
  if (chosen == save) SaveReportImage(window);
  else if (chosen == print) PrintAnalysisReport(window);
}

}  // namespace mv
