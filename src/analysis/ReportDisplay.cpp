/*
 * Builds a report's display list. Fonts map to heights through the scale. Texts are appended at
 * their place, and the caller's y moves down. Numbers are formatted first and then appended
 * right-aligned. Statistic titles come from the column catalogue.
 */
#include "analysis/ReportDisplay.h"

#include "core/Numbers.h"
#include "db/ColumnCatalogues.h"

namespace mv {

int ReportFontHeight(ReportFont font, const ReportScale& scale) {
  switch (font) {
    // At 144 dpi, U(23) is (23 * 144 + 48) / 96 = 3360 / 96 = 35 after integer division.
    case ReportFont::Heading: return scale.U(23);
    case ReportFont::Title: return scale.U(19);
    default: return scale.U(15);
  }
}

void DrawReportText(ReportCanvas& canvas, const std::string& text, ReportFont font, int x, int& y, int advance,
                    bool red, bool right) {
  canvas.items.push_back({text, x, y, font, red, right});
  y += advance;
}

void DrawReportNumber(ReportCanvas& canvas, double value, ReportFont font, int x, int& y, int advance, bool red,
                      int flags, int decimals, bool dropZeros) {
  std::string text;
  if (flags & kReportSeparators) FormatNumber(value, text, dropZeros ? 1 : 0, decimals);
  else FormatDecimal(value, text, dropZeros ? 1 : 0, decimals);
  if (flags & kReportPercent) text += "%";
  // The percent sign is added before the currency is prefixed, so flags 5 give the currency, then
  // the number, then "%".
  if (flags & kReportCurrency) text = canvas.currency + text;
  DrawReportText(canvas, text, font, x, y, advance, red, true);
}

std::string GetStatisticTitle(int32_t number) {
  std::string title;
  int32_t n = number;
  // A nonzero lookup result clears any partly filled title, so an unknown number gives an empty
  // string.
  if (GetStatisticColumn(1, n, nullptr, &title) != 0) title.clear();
  return title;
}

}  // namespace mv
