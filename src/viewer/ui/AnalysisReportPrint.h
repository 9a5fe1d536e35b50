// The printed reports of the Detailed Analysis drawn by one painter: on the report view, into a
// report image (saved as a JPEG, GIF or bitmap file) and onto a printer page (a PDF included),
// and the report view's and the chart's print commands.
#pragma once

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ui/ReportPainter.h"
#include "viewer/AnalysisReports.h"

class QPainter;
class QPrinter;
class QWidget;

namespace mv {

class AnalysisWindow;

// What the window's report shows: its kind, result, source, Trade Settings and the screen's scale.
ReportContext AnalysisReportContext(const AnalysisWindow& window, bool print);
// The report image of the window's report drawn from the top: x(680) by u(965), or u(705) for a
// trades report being saved. A null image when the window has no Performance data.
QImage RenderReportImage(const AnalysisWindow& window, bool saving);

// Writes a 24-bit bitmap file: "BM", the file size, the pixel offset 54, a 40-byte info header
// and the rows from the bottom up, each padded to four bytes. 0 on success, 1 when the file
// cannot be written.
int SaveBitmapFile(const std::string& path, const QImage& image);
// The report image to a chosen file: a name ending in "jpg" or "gif" (any letter case) by its
// format, any other as a bitmap. 0 on success.
int WriteReportImageFile(const std::string& path, const QImage& image);

// The window's report on one page of the printer, drawn as text (so the PDF holds the figures).
bool PrintAnalysisReportTo(QPrinter& printer, const AnalysisWindow& window);
// Shows the print dialog and prints the image on one page; 1 when a printer was chosen, 0 when
// the dialog was cancelled.
int PrintResultsReport(QWidget* owner, const QImage& image);

// The commands of the report view's menu and of the chart's.
void SaveReportImage(AnalysisWindow* window);
void PrintAnalysisReport(AnalysisWindow* window);
void PrintAnalysisChart(AnalysisWindow* window);
// The report view's context menu at a global point.
void ShowReportMenu(AnalysisWindow* window, const QPoint& globalPoint);

}  // namespace mv
