#include "analysis/ui/ReportPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace mv {

QFont ReportItemFont(ReportFont font, const ReportScale& scale) {
  // The report's face where the desktop has it, else a narrow sans-serif face of the same
  // measure, so that the long statistic titles keep clear of their values.
  QFont f;
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("Lato"), QStringLiteral("DejaVu Sans Condensed")});
  // Plain letters without ligatures, so that the printed texts read back as they are written.
  f.setStyleHint(QFont::SansSerif, QFont::PreferNoShaping);
  f.setBold(font == ReportFont::Heading || font == ReportFont::Title);
  f.setUnderline(font == ReportFont::Benchmark);
  // The height is the character cell's, as the report's measures give it; the faces found here
  // are wider than the report's own, so they are taken a little smaller (a cell of 85%) to keep
  // the columns' texts apart.
  const int cell = std::max(1, ReportFontHeight(font, scale) * 85 / 100);
  f.setPixelSize(cell);
  const int measured = QFontMetrics(f).height();
  if (measured > cell) f.setPixelSize(std::max(1, cell * cell / measured));
  return f;
}

int ReportTextWidth(ReportFont font, const std::string& text, const ReportScale& scale) {
  return QFontMetrics(ReportItemFont(font, scale)).horizontalAdvance(QString::fromStdString(text));
}

void PaintReport(QPainter& painter, const std::vector<ReportItem>& items, const ReportScale& scale) {
  const QFont saved = painter.font();
  constexpr int kWide = 4000;
  for (const ReportItem& item : items) {
    if (item.text.empty()) continue;
    const QFont font = ReportItemFont(item.font, scale);
    painter.setFont(font);
    painter.setPen(item.red ? QColor(255, 0, 0) : QColor(0, 0, 0));
    const int height = QFontMetrics(font).height();
    const QRect box = item.right ? QRect(item.x - kWide, item.y, kWide, height) : QRect(item.x, item.y, kWide, height);
    painter.drawText(box, (item.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(item.text));
  }
  painter.setFont(saved);
}

bool PrintReportPage(QPrinter& printer, const QSize& size, const std::function<void(QPainter&)>& paint) {
  printer.setDocName(kResultsReportDocName);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // Fitted to the printable area keeping the report's proportions.
  const QRect area = painter.viewport();
  const QSize fitted = size.scaled(area.size(), Qt::KeepAspectRatio);
  const double factor = size.width() > 0 ? static_cast<double>(fitted.width()) / size.width() : 1.0;
  painter.translate(area.left() + (area.width() - fitted.width()) / 2, area.top());
  painter.scale(factor, factor);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  paint(painter);
  return painter.end();
}

}  // namespace mv
