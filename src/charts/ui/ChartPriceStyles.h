// The price display styles other than the standard one, as transforms of the chart's bars into
// the shapes drawn. The widget draws what these return; they depend on nothing else.
//
// Point and Figure, Renko, Kagi and Three Line Break work on closes and leave time behind: their
// shapes are drawn side by side, one slot each. Equivolume, Equivolume Shadow and Candle Volume
// keep one shape per bar and give each bar a width in proportion to its volume.
//
// The rules, for each style with its sizes:
// - Point and Figure (box b, reversal r boxes, r below 1 counts as 1): closes are taken to whole
//   boxes (down to a box for a rising column, up to a box for a falling one). The first column
//   starts at the first close's box and takes its direction from the first close a box or more
//   away. A rising column grows to every higher box the close reaches; a close r boxes or more
//   below its top starts a falling column one box below the top, down to the close's box, and
//   the same way round for a falling column.
// - Renko (box b): the first close is the base. A brick up is added for every whole box the
//   close rises above the last brick's top, a brick down for every whole box it falls below the
//   last brick's bottom (before the first brick, top and bottom are the base).
// - Kagi (reversal v, points-or-percent p): with p = 2 the reversal is v percent of the line's
//   last extreme, otherwise v price points. The line follows the close in its direction; a close
//   that goes back by the reversal or more turns it. A line is thick (yang) from where it rises
//   above the last shoulder (the top of the last rising line) until it falls below the last
//   waist (the bottom of the last falling line), where it becomes thin (yin). The first line
//   starts thick when it rises and thin when it falls; its start counts as the last waist or
//   shoulder.
// - Three Line Break (n lines, below 1 counts as 1): a close above the highest high of the last n
//   lines (fewer at the start) draws a rising line from the last line's high to the close; a
//   close below their lowest low draws a falling line from the last line's low. The first line
//   runs from the first close to the first close that differs from it.
// - Equivolume: a box from low to high; Equivolume Shadow: the same box drawn as a shadow with
//   the open-close body filled in; Candle Volume: a candle. Each bar's width is its volume's
//   share of the shown bars' volume (a bar of no or negative volume gets no width; when no bar
//   has volume, all share the width equally).
#pragma once

#include <limits>
#include <vector>

namespace mv {

// One bar as the styles read it.
struct StyleBar {
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;
};

// A column of Xs (rising) or Os (falling) from `low` to `high`, both on whole boxes.
struct PointFigureColumn {
  bool rising = false;
  double low = 0;
  double high = 0;
  int lastBar = 0;  // the bar (from 0) that last changed the column
  bool operator==(const PointFigureColumn&) const = default;
};
std::vector<PointFigureColumn> PointAndFigureColumns(const std::vector<double>& closes, double box, double reversal);

// A brick from `low` to `high`.
struct RenkoBrick {
  bool rising = false;
  double low = 0;
  double high = 0;
  int bar = 0;
  bool operator==(const RenkoBrick&) const = default;
};
// Only the last `limit` bricks are kept (all of them by default).
std::vector<RenkoBrick> RenkoBricks(const std::vector<double>& closes, double box,
                                    size_t limit = std::numeric_limits<size_t>::max());

// A vertical stretch of the Kagi line from `from` to `to`; successive stretches turn, and are
// joined by a horizontal step. `thick` is yang.
struct KagiStroke {
  double from = 0;
  double to = 0;
  bool thick = false;
  int line = 0;  // the line (from 0) the stroke belongs to: one x slot each
  int bar = 0;
  bool operator==(const KagiStroke&) const = default;
};
// Each line (one direction) gives one or two strokes: it splits where it crosses the last
// shoulder or waist and changes thickness.
std::vector<KagiStroke> KagiStrokes(const std::vector<double>& closes, double reversal, double pointsOrPercent);

// A line of Three Line Break, from `open` to `close`.
struct BreakLine {
  double open = 0;
  double close = 0;
  int bar = 0;
  bool rising() const { return close > open; }
  bool operator==(const BreakLine&) const = default;
};
std::vector<BreakLine> ThreeLineBreakLines(const std::vector<double>& closes, int lines);

// The share of the width (0 to 1, summing to 1 over the bars) that each bar takes in the
// volume-width styles.
std::vector<double> VolumeWidths(const std::vector<double>& volumes);

}  // namespace mv
