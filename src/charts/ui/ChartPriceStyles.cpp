/*
 * Turns a list of closes, or of volumes, into the shapes of the alternative price styles. The
 * functions share no state and depend on nothing but their arguments. Most return an empty list
 * for too few closes or for a box or reversal that is not positive. The shapes carry the index of
 * the bar that made them or last changed them.
 */
#include "charts/ui/ChartPriceStyles.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {
// Whole boxes, with a small allowance so that a price lying on a box edge in decimal is not
// taken one box lower by binary rounding.
double BoxFloor(double price, double box) { return std::floor(price / box + 1e-9) * box; }
// Rounds up to a whole box with the same allowance, so a quotient a hair above a whole number is
// not lifted one box higher.
double BoxCeil(double price, double box) { return std::ceil(price / box - 1e-9) * box; }
}  // namespace

std::vector<PointFigureColumn> PointAndFigureColumns(const std::vector<double>& closes, double box, double reversal) {
  std::vector<PointFigureColumn> columns;
  if (closes.empty() || !(box > 0)) return columns;
  // A reversal of 2.7 counts as 2 boxes and 0.5 as 1; !(box > 0) above also turns away a NaN box.
  const double boxes = std::max(1.0, std::floor(reversal));
  const double start = BoxFloor(closes[0], box);
  for (size_t i = 1; i < closes.size(); ++i) {
    const double c = closes[i];
    if (columns.empty()) {
      // Until a first column exists, only a close whose box lies a full box from the start opens
      // one. With box 1 and a first close of 10.4 (start 10), a close of 11.2 opens a rising
      // column from 10 to 11, while 10.9 opens nothing.
      if (BoxFloor(c, box) >= start + box) {
        columns.push_back({true, start, BoxFloor(c, box), static_cast<int>(i)});
      } else if (BoxCeil(c, box) <= start - box) {
        columns.push_back({false, BoxCeil(c, box), start, static_cast<int>(i)});
      }
      continue;
    }
    PointFigureColumn& last = columns.back();
    if (last.rising) {
      if (BoxFloor(c, box) > last.high) {
        last.high = BoxFloor(c, box);
        last.lastBar = static_cast<int>(i);
      } else if (BoxCeil(c, box) <= last.high - boxes * box) {
        // With box 1, reversal 3 and a rising column topped at 13, a close of 9.6 (box 10) starts
        // a falling column from 10 up to 12. A close of 10.6 (box 11) changes nothing.
        columns.push_back({false, BoxCeil(c, box), last.high - box, static_cast<int>(i)});
      }
    } else {
      if (BoxCeil(c, box) < last.low) {
        last.low = BoxCeil(c, box);
        last.lastBar = static_cast<int>(i);
      } else if (BoxFloor(c, box) >= last.low + boxes * box) {
        columns.push_back({true, last.low + box, BoxFloor(c, box), static_cast<int>(i)});
      }
    }
  }
  return columns;
}

std::vector<RenkoBrick> RenkoBricks(const std::vector<double>& closes, double box, size_t limit) {
  std::vector<RenkoBrick> bricks;
  if (closes.empty() || !(box > 0) || limit == 0) return bricks;
  const double keep = static_cast<double>(limit);
  // n bricks from `edge` up or down, of which only the last `limit` can be kept; the list is
  // cut back to the last `limit` whenever it has grown to twice that.
  const auto add = [&](bool rising, double edge, double n, int bar) {
    // Bricks before the last `limit` would be trimmed anyway. So a jump of n = 1000 boxes with
    // limit 10 builds only bricks 990 to 999.
    const double from = n > keep ? n - keep : 0;
    const auto count = static_cast<size_t>(n - from);
    for (size_t j = 0; j < count; ++j) {
      const double k = from + static_cast<double>(j);
      if (rising) bricks.push_back({true, edge + k * box, edge + (k + 1) * box, bar});
      else bricks.push_back({false, edge - (k + 1) * box, edge - k * box, bar});
    }
    // Trimming only at twice the limit keeps erase calls rare; the final trim below cuts the list
    // to exactly `limit`.
    if (bricks.size() / 2 >= limit) bricks.erase(bricks.begin(), bricks.end() - static_cast<std::ptrdiff_t>(limit));
  };
  double top = closes[0];
  double bottom = closes[0];
  for (size_t i = 1; i < closes.size(); ++i) {
    const double c = closes[i];
    if (c >= top + box - 1e-9 * box) {
      // Every whole box above the last brick's top.
      const double n = std::floor((c - top) / box + 1e-9);
      // A box tiny beside the move makes the quotient infinite; such a close is skipped and top
      // and bottom stay.
      if (!std::isfinite(n)) continue;  // a box too small to count in
      add(true, top, n, static_cast<int>(i));
      // After rising bricks, the bottom is the last brick's bottom. From top 10 with box 1, a
      // close of 12.5 adds 10-11 and 11-12, leaving bottom 11 and top 12. A brick down then needs
      // a close at or below 10.
      bottom = top + (n - 1) * box;
      top += n * box;
    } else if (c <= bottom - box + 1e-9 * box) {
      const double n = std::floor((bottom - c) / box + 1e-9);
      if (!std::isfinite(n)) continue;
      add(false, bottom, n, static_cast<int>(i));
      top = bottom - (n - 1) * box;
      bottom -= n * box;
    }
  }
  if (bricks.size() > limit) bricks.erase(bricks.begin(), bricks.end() - static_cast<std::ptrdiff_t>(limit));
  return bricks;
}

std::vector<KagiStroke> KagiStrokes(const std::vector<double>& closes, double reversal, double pointsOrPercent) {
  std::vector<KagiStroke> strokes;
  if (closes.size() < 2 || !(reversal > 0)) return strokes;
  // Only exactly 2 selects percent; any other value means price points.
  const bool percent = pointsOrPercent == 2;
  const auto turnAmount = [&](double extreme) { return percent ? std::fabs(extreme) * reversal / 100.0 : reversal; };
  // The lines as (start, end, bar of the end), then split by thickness.
  struct Line {
    double from, to;
    int bar;
  };
  std::vector<Line> lines;
  size_t i = 1;
  while (i < closes.size() && closes[i] == closes[0]) ++i;
  // Leading closes equal to the first give no direction; when every close is equal, there are no
  // strokes.
  if (i == closes.size()) return strokes;
  lines.push_back({closes[0], closes[i], static_cast<int>(i)});
  for (++i; i < closes.size(); ++i) {
    Line& line = lines.back();
    const double c = closes[i];
    const bool rising = line.to > line.from;
    // A close beyond the line's end in its own direction extends the line; a move back smaller
    // than the reversal is ignored.
    if ((rising && c > line.to) || (!rising && c < line.to)) {
      line.to = c;
      line.bar = static_cast<int>(i);
    } else if (std::fabs(line.to - c) >= turnAmount(line.to) - 1e-12) {
      // The turn starts at the old end. With a reversal of 2 points, a rising line ending at 15
      // turns on a close of 13 or lower into a falling line from 15 to 13.
      lines.push_back({line.to, c, static_cast<int>(i)});
    }
  }
  // Thickness: starts thick when the first line rises, thin when it falls.
  bool thick = lines[0].to > lines[0].from;
  double shoulder = NAN;  // top of the last rising line
  double waist = NAN;     // bottom of the last falling line
  if (thick) waist = lines[0].from;
  else shoulder = lines[0].from;
  for (size_t k = 0; k < lines.size(); ++k) {
    const Line& line = lines[k];
    const int index = static_cast<int>(k);
    const bool rising = line.to > line.from;
    const double mark = rising ? shoulder : waist;
    // A thin line rising past the shoulder, or a thick one falling past the waist, is split at
    // that mark. With shoulder 12, a thin line from 9 to 14 gives a thin stroke from 9 to 12 and a
    // thick one from 12 to 14, both with the same line index.
    const bool crosses = !std::isnan(mark) && (rising ? (!thick && line.to > mark) : (thick && line.to < mark));
    if (crosses) {
      strokes.push_back({line.from, mark, thick, index, line.bar});
      thick = !thick;
      strokes.push_back({mark, line.to, thick, index, line.bar});
    } else {
      strokes.push_back({line.from, line.to, thick, index, line.bar});
    }
    // The shoulder or waist is updated only after the check, so each line is compared with the
    // previous extreme, not with its own.
    if (rising) shoulder = line.to;
    else waist = line.to;
  }
  return strokes;
}

std::vector<BreakLine> ThreeLineBreakLines(const std::vector<double>& closes, int lines) {
  std::vector<BreakLine> out;
  if (closes.empty()) return out;
  const size_t n = static_cast<size_t>(std::max(1, lines));
  for (size_t i = 1; i < closes.size(); ++i) {
    const double c = closes[i];
    if (out.empty()) {
      if (c != closes[0]) out.push_back({closes[0], c, static_cast<int>(i)});
      continue;
    }
    double high = -INFINITY;
    double low = INFINITY;
    // Only the last n lines set the range; while there are fewer than n lines, all of them do.
    for (size_t k = out.size() > n ? out.size() - n : 0; k < out.size(); ++k) {
      high = std::max({high, out[k].open, out[k].close});
      low = std::min({low, out[k].open, out[k].close});
    }
    const BreakLine& last = out.back();
    if (c > high) {
      // The new line starts at the last line's upper end whichever way that line ran, so a rising
      // line after a falling one starts at the falling line's open.
      out.push_back({std::max(last.open, last.close), c, static_cast<int>(i)});
    } else if (c < low) {
      out.push_back({std::min(last.open, last.close), c, static_cast<int>(i)});
    }
  }
  return out;
}

std::vector<double> VolumeWidths(const std::vector<double>& volumes) {
  std::vector<double> widths(volumes.size(), 0.0);
  double total = 0;
  for (double v : volumes) {
    if (v > 0) total += v;
  }
  for (size_t i = 0; i < volumes.size(); ++i) {
    // Volumes 100, 300 and 0 give widths 0.25, 0.75 and 0. With no positive volume, three bars get
    // a third each.
    widths[i] = total > 0 ? (volumes[i] > 0 ? volumes[i] / total : 0.0) : 1.0 / static_cast<double>(volumes.size());
  }
  return widths;
}

}  // namespace mv
