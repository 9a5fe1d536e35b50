// The display list of a printed report: every text with its place, font, colour and
// alignment, and the small drawing routines that put texts and numbers into it. The Detailed
// Analysis reports and the Portfolio Performance Report are built with them; one painter
// (analysis/ui/ReportPainter) draws a list on the screen, into an image and onto a page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// Places are in 1/96 inch, scaled to the device's dots per inch.
struct ReportScale {
  int dpiX = 96;
  int dpiY = 96;
  int X(int n) const { return (n * dpiX + 48) / 96; }
  int U(int n) const { return (n * dpiY + 48) / 96; }
};

// Heading bold u(23), title bold u(19), body u(15), benchmark underlined u(15).
enum class ReportFont { Heading, Title, Body, Benchmark };
int ReportFontHeight(ReportFont font, const ReportScale& scale);

struct ReportItem {
  std::string text;
  int x = 0;
  int y = 0;  // the top of the text's line
  ReportFont font = ReportFont::Body;
  bool red = false;    // RGB 255, 0, 0; else black
  bool right = false;  // right-aligned at x
  bool operator==(const ReportItem&) const = default;
};

// Number flags of DrawReportNumber.
constexpr int kReportPercent = 1;
constexpr int kReportSeparators = 2;
constexpr int kReportCurrency = 4;

// A display list being built: the items, the scale and what the number texts need.
struct ReportCanvas {
  ReportScale scale;
  std::string currency = "$";
  std::vector<ReportItem> items;
};

// Appends the text at (x, y), then moves y down by the advance.
void DrawReportText(ReportCanvas& canvas, const std::string& text, ReportFont font, int x, int& y, int advance,
                    bool red, bool right);
// The value as text (separators with flag 2, "%" after with flag 1, the currency before with
// flag 4), right-aligned at x; y moves down by the advance.
void DrawReportNumber(ReportCanvas& canvas, double value, ReportFont font, int x, int& y, int advance, bool red,
                      int flags, int decimals, bool dropZeros);
// The statistics catalogue's title of the number; empty for a number it lacks.
std::string GetStatisticTitle(int32_t number);

}  // namespace mv
