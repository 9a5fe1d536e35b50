// The painter of report display lists (analysis/ReportDisplay.h): the same texts drawn on the
// screen, into an image and onto a printer page (a PDF included).
#pragma once

#include <QFont>
#include <QSize>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ReportDisplay.h"

class QPainter;
class QPrinter;

namespace mv {

// The document name of every printed report.
inline constexpr const char* kResultsReportDocName = "Morvelandium Results Report";

// The font of a report text at the scale ("MS Sans Serif" where the desktop has it, else its
// sans-serif face).
QFont ReportItemFont(ReportFont font, const ReportScale& scale);
// The width of a text in a report font.
int ReportTextWidth(ReportFont font, const std::string& text, const ReportScale& scale);
// Draws the display list: black or red texts, left- or right-aligned at their x.
void PaintReport(QPainter& painter, const std::vector<ReportItem>& items, const ReportScale& scale);

// Paints `paint` (drawing in logical units of `size`) on one page of the printer, scaled to the
// printable area keeping its proportions. False when the printer refused the document.
bool PrintReportPage(QPrinter& printer, const QSize& size, const std::function<void(QPainter&)>& paint);

}  // namespace mv
