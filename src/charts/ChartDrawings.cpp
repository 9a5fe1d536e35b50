/*
 * Turns the two anchor points of a chart line study into pixel strokes, and measures how far a
 * mouse point lies from those strokes for picking. `StudyPrimitives` switches on the study type
 * and builds segments, rays carried to the plot's side edge, boxes, ellipses and arcs. For the
 * measuring tools it uses `DrawMeasures` when they are given. `FitRegression` supplies the
 * least-squares figures from which those measures are made. `DistanceToPrimitives` takes the
 * minimum over the per-kind distances of `DistanceToPrimitive`.
 */
#include "charts/ChartDrawings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "charts/ChartControl.h"

namespace mv {

const std::vector<double> kRetracementLevels = {0.0, 0.236, 0.382, 0.5, 0.618, 1.0};
const std::vector<double> kFibonacciRatios = {0.382, 0.5, 0.618};

namespace {

constexpr double kPi = 3.14159265358979323846;

DrawPrimitive Segment(double x1, double y1, double x2, double y2) {
  return {DrawPrimitive::Line, x1, y1, x2, y2};
}

// The ray from `from` through `through`, carried on to the plot's left or right edge.
DrawPrimitive Ray(DrawPoint from, DrawPoint through, const DrawBox& plot) {
  const double dx = through.x - from.x;
  if (std::fabs(dx) < 1e-9) return Segment(from.x, from.y, through.x, through.y);
  const double edge = dx > 0 ? plot.right : plot.left;
  const double y = from.y + (through.y - from.y) * (edge - from.x) / dx;
  return Segment(from.x, from.y, edge, y);
}

double DistanceToSegment(DrawPoint p, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double length2 = dx * dx + dy * dy;
  // t is the projection onto the segment, clamped to 0..1 so the nearest point lies on the
  // segment. A zero-length segment takes t = 0, which is the distance to its endpoint.
  double t = length2 > 0 ? ((p.x - x1) * dx + (p.y - y1) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (x1 + t * dx), p.y - (y1 + t * dy));
}

double DistanceToPrimitive(const DrawPrimitive& d, DrawPoint p) {
  switch (d.kind) {
    case DrawPrimitive::Line:
      return DistanceToSegment(p, d.x1, d.y1, d.x2, d.y2);
    case DrawPrimitive::Rect: {
      const double l = std::min(d.x1, d.x2), r = std::max(d.x1, d.x2);
      const double t = std::min(d.y1, d.y2), b = std::max(d.y1, d.y2);
      return std::min({DistanceToSegment(p, l, t, r, t), DistanceToSegment(p, r, t, r, b),
                       DistanceToSegment(p, l, b, r, b), DistanceToSegment(p, l, t, l, b)});
    }
    case DrawPrimitive::Ellipse: {
      const double cx = (d.x1 + d.x2) / 2, cy = (d.y1 + d.y2) / 2;
      const double rx = std::fabs(d.x2 - d.x1) / 2, ry = std::fabs(d.y2 - d.y1) / 2;
      // An ellipse less than half a pixel high or wide is measured as the segment between its
      // corners, which also avoids dividing by a radius near 0.
      if (rx < 0.5 || ry < 0.5) return DistanceToSegment(p, d.x1, d.y1, d.x2, d.y2);
      // Near the outline the radial error, scaled by the smaller radius, is the distance.
      const double nx = (p.x - cx) / rx, ny = (p.y - cy) / ry;
      // For a circle of radius 10, a point 12 pixels from the centre gives nx = 1.2, so the
      // distance is 0.2 × 10 = 2.
      return std::fabs(std::sqrt(nx * nx + ny * ny) - 1) * std::min(rx, ry);
    }
    case DrawPrimitive::Arc: {
      const double dx = p.x - d.x1, dy = d.y1 - p.y;  // y up, as the angles count
      double angle = std::atan2(dy, dx) * 180 / kPi;
      double from = d.start, span = d.span;
      // A negative span is turned into a positive one that starts at its far end, so one offset
      // test covers both directions.
      if (span < 0) {
        from += span;
        span = -span;
      }
      double offset = std::fmod(angle - from, 360.0);
      if (offset < 0) offset += 360;
      // Inside the angular span, the distance is the radial gap to the circle. Outside it, the
      // distance is to the nearer end point. For example, with start 0 and span 180, a point
      // straight below the centre has an offset of 270 and is measured to the ends at 0° and 180°.
      if (offset <= span) return std::fabs(std::hypot(dx, dy) - d.x2);
      const auto end = [&](double degrees) {
        const double a = degrees * kPi / 180;
        return std::hypot(p.x - (d.x1 + d.x2 * std::cos(a)), p.y - (d.y1 - d.x2 * std::sin(a)));
      };
      return std::min(end(from), end(from + span));
    }
  }
  // An unknown kind is never within picking distance.
  return std::numeric_limits<double>::max();
}

}  // namespace

RegressionFit FitRegression(const std::vector<double>& values) {
  RegressionFit fit;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == kChartNoValue) continue;
    // x is the index in the whole vector, so a gap keeps the spacing of the values around it. For
    // {1, 3, 5}: slope = (39 − 27) / 6 = 2 and intercept = 1, so start is 1, end is 5 and every
    // residual is 0.
    const double x = static_cast<double>(i);
    n += 1;
    sx += x;
    sy += values[i];
    sxx += x * x;
    sxy += x * values[i];
  }
  if (n < 2 || values.size() < 2) return fit;
  const double denominator = n * sxx - sx * sx;
  if (std::fabs(denominator) < 1e-12) return fit;
  const double slope = (n * sxy - sx * sy) / denominator;
  const double intercept = (sy - slope * sx) / n;
  double squares = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == kChartNoValue) continue;
    const double residual = values[i] - (intercept + slope * static_cast<double>(i));
    squares += residual * residual;
    fit.maxDeviation = std::max(fit.maxDeviation, std::fabs(residual));
  }
  fit.valid = true;
  fit.start = intercept;
  // start and end lie at the first and last index, even when those records are gaps.
  fit.end = intercept + slope * static_cast<double>(values.size() - 1);
  fit.standardError = n > 2 ? std::sqrt(squares / (n - 2)) : 0;
  return fit;
}

std::vector<DrawPrimitive> StudyPrimitives(int type, DrawPoint a, DrawPoint b, const DrawBox& plot,
                                           const DrawMeasures& measures) {
  std::vector<DrawPrimitive> out;
  const double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  switch (type) {
    case 0:
      out.push_back({DrawPrimitive::Ellipse, a.x, a.y, b.x, b.y});
      break;
    case 1:
      out.push_back({DrawPrimitive::Rect, a.x, a.y, b.x, b.y});
      break;
    case 2:
      out.push_back(Segment(a.x, a.y, b.x, b.y));
      break;
    case 3:  // speed lines: one, two and one third of the rise
      // All the rays pass through b's x, at a's height plus the rise times k.
      for (double k : {1.0, 2.0 / 3.0, 1.0 / 3.0}) out.push_back(Ray(a, {b.x, a.y + (b.y - a.y) * k}, plot));
      break;
    case 4:  // Gann fan: 1x1 through b, then 1x8 ... 8x1
      for (double k : {8.0, 4.0, 3.0, 2.0, 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 8}) {
        out.push_back(Ray(a, {b.x, a.y + (b.y - a.y) * k}, plot));
      }
      break;
    case 5: {  // arcs about b on the side of a
      out.push_back(Segment(a.x, a.y, b.x, b.y));
      const double radius = std::hypot(b.x - a.x, b.y - a.y);
      const double from = a.y <= b.y ? 0 : 180;
      // The radii are fractions of the anchor distance; anchors 100 pixels apart give 38.2, 50 and
      // 61.8. A start of 0 with a span of 180 is the half above b, used when a is not below b.
      for (double r : kFibonacciRatios) out.push_back({DrawPrimitive::Arc, b.x, b.y, radius * r, 0, from, 180});
      break;
    }
    case 6:  // fan from a through the retracements at b
      out.push_back(Segment(a.x, a.y, b.x, b.y));
      for (double r : kFibonacciRatios) out.push_back(Ray(a, {b.x, b.y + (a.y - b.y) * r}, plot));
      break;
    case 7:
      for (double level : kRetracementLevels) {
        const double y = a.y + (b.y - a.y) * level;
        // Level 0 lies at a's height and level 1 at b's. Each line runs from the leftmost anchor
        // to the plot's right edge.
        out.push_back(Segment(left, y, plot.right, y));
      }
      break;
    case 8: {  // vertical lines at the Fibonacci numbers of the anchors' distance
      const double unit = b.x - a.x;
      out.push_back(Segment(a.x, plot.top, a.x, plot.bottom));
      // Under one pixel per unit, only a's line is drawn, since the zones would crowd together.
      if (std::fabs(unit) < 1) break;
      // The multipliers run 1, 2, 3, 5, 8…, up to the first line past an edge or 64 lines.
      double previous = 1, current = 1;
      for (int guard = 0; guard < 64; ++guard) {
        const double x = a.x + unit * current;
        if (x < plot.left || x > plot.right) break;
        out.push_back(Segment(x, plot.top, x, plot.bottom));
        const double next = previous + current;
        previous = current;
        current = next;
      }
      break;
    }
    case 9:
    case 10: {
      // Screen y grows downward, so the highest value has the smaller y and range is positive.
      const double high = measures.measured ? measures.highY : std::min(a.y, b.y);
      const double low = measures.measured ? measures.lowY : std::max(a.y, b.y);
      const double range = low - high;
      const std::vector<double> levels =
          type == 9 ? std::vector<double>{1.0 / 3, 0.5, 2.0 / 3} : std::vector<double>{0, 0.25, 0.5, 0.75, 1};
      for (double k : levels) out.push_back(Segment(left, high + range * k, right, high + range * k));
      break;
    }
    case 11:
    case 12: {
      const double y1 = measures.measured ? measures.lineY1 : a.y;
      const double y2 = measures.measured ? measures.lineY2 : b.y;
      const double channel = measures.measured ? measures.channel : std::fabs(b.y - a.y) / 4;
      // The first segment is the centre line; the other two are one channel above and one below
      // it.
      for (double k : {0.0, -1.0, 1.0}) out.push_back(Segment(a.x, y1 + k * channel, b.x, y2 + k * channel));
      break;
    }
    default:
      break;
  }
  return out;
}

// With no primitives the result is the largest double, which is never within the picking distance.
double DistanceToPrimitives(const std::vector<DrawPrimitive>& primitives, DrawPoint point) {
  double best = std::numeric_limits<double>::max();
  for (const DrawPrimitive& d : primitives) best = std::min(best, DistanceToPrimitive(d, point));
  return best;
}

}  // namespace mv
