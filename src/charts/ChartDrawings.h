// The shapes of the chart's drawing tools and how a mouse point finds them.
//
// A line study is placed by two anchor points (the press and the release of a drag, in pixels
// of the chart surface); its shape is a list of primitives in the same pixels, built here from
// the anchors, the plot area (lines that run on to the right edge stop there) and, for the tools
// that measure the data between the anchors, figures the surface computes from its values:
// the highest and lowest value (Tirone Levels, Quadrant Lines) and a least-squares line through
// the values with its channel width (Raff Regression, Error Channels).
//
// Study types, as the chart control numbers them: 0 Ellipse, 1 Rectangle, 2 Trend Line, 3 Speed
// Lines, 4 Gann Fan, 5 Fibonacci Arcs, 6 Fibonacci Fan, 7 Fibonacci Retracements, 8 Fibonacci
// Time Zones, 9 Tirone Levels, 10 Quadrant Lines, 11 Raff Regression, 12 Error Channels.
#pragma once

#include <string>
#include <vector>

namespace mv {

inline constexpr int kStudyCount = 13;

struct DrawPoint {
  double x = 0, y = 0;
};

struct DrawBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// One stroke of a drawing. An ellipse or a rectangle fills the box of (x1, y1) and (x2, y2); an
// arc is the part of the circle about (x1, y1) of radius x2 from `start` spanning `span` degrees
// (counter-clockwise on screen, 0 pointing right).
struct DrawPrimitive {
  enum Kind { Line, Ellipse, Rect, Arc };
  Kind kind = Line;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double start = 0, span = 0;
};

// A least-squares line through values, by record: its value at the first and the last record,
// the widest distance of a value from it and the standard error of the values about it.
struct RegressionFit {
  bool valid = false;
  double start = 0, end = 0;
  double maxDeviation = 0;
  double standardError = 0;
};
// Values of kChartNoValue are left out; fewer than two values give no fit.
RegressionFit FitRegression(const std::vector<double>& values);

// What the tools that measure the data need, already in pixels: for Tirone Levels and Quadrant
// Lines the y of the highest and the lowest value between the anchors; for the regressions the
// y of the fitted line at both anchors and the channel's distance in pixels (the widest
// deviation for Raff Regression, twice the standard error for Error Channels). Without them
// (`measured` false) those tools take the anchors' own heights, the line between the anchors and
// a channel a quarter of their height apart.
struct DrawMeasures {
  bool measured = false;
  double highY = 0, lowY = 0;
  double lineY1 = 0, lineY2 = 0;
  double channel = 0;
};

// The primitives of a study of `type` between anchors a and b; an unknown type gives none.
std::vector<DrawPrimitive> StudyPrimitives(int type, DrawPoint a, DrawPoint b, const DrawBox& plot,
                                           const DrawMeasures& measures = {});

// The distance in pixels from a point to the nearest stroke of the primitives (a box or an
// ellipse counts by its outline); a very large number for none.
double DistanceToPrimitives(const std::vector<DrawPrimitive>& primitives, DrawPoint point);

// The pixel distance within which a click picks a drawing.
inline constexpr double kDrawingPickDistance = 4.0;

// The ratios the Fibonacci tools draw.
extern const std::vector<double> kRetracementLevels;  // 0, 0.236, 0.382, 0.5, 0.618, 1
extern const std::vector<double> kFibonacciRatios;    // 0.382, 0.5, 0.618

}  // namespace mv
