/*
 * Holds a chart's series, panels, markers and drawings, and draws them with Qt. Values are stored
 * per record in vectors, with a record numbering shared by every series. Each paint and each
 * position query (recordAt, valueY, panelAt and the rest) first builds a Layout from the widget's
 * state at a given size; Layout keeps nothing between calls. Painting then walks that layout in a
 * fixed order under one QPainter. Mouse events drive zoom rectangles, line studies, text objects
 * and the dragging of drawings, which keep (record, value) anchors and are placed again through
 * the current layout at each paint, and the same paint routine writes image files and printer
 * pages.
 */
#include "charts/ui/ChartWidget.h"

#include <QInputDialog>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "charts/ui/ChartDrawingPaint.h"
#include "charts/ui/ChartPriceStyles.h"
#include "core/Dates.h"

namespace mv {

namespace {

// Pixels kept beside the plot for the value labels, on the side scaleSide_ picks. The time axis
// strip below every panel is kAxisHeight high, and a panel's scale starts kTitleHeight below its
// top when titles show, else kPanelPad.
constexpr int kScaleWidth = 72;
constexpr int kAxisHeight = 20;
constexpr int kTitleHeight = 16;
constexpr int kPanelPad = 4;
constexpr int kMarkerSize = 7;
// A panel whose values in view lie closer together than this part of their size is flat.
constexpr double kFlatSpan = 1e-9;
// The narrowest slot of a column, brick or line of a time-free price style, in pixels.
constexpr double kNarrowestSlot = 3.0;
// The most labels one value scale draws.
constexpr int kMaxScaleLabels = 200;

// Colours are stored with red in the low byte, green in the next and blue in the third, so
// 0x0000FF converts to pure red; any higher bits are ignored.
QColor Rgb(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// No value: the chart's own mark, and anything that is not a finite number.
bool IsEmpty(double v) { return v == kChartNoValue || !std::isfinite(v); }

// The colours of the marker colour indexes 1-16.
const int32_t kMarkerColours[17] = {-1,       0x800000, 0xFF0000, 0x008000, 0x808000, 0x00FF00,
                                    0xFFFF00, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0x0000FF,
                                    0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x808080, 0x000000};

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
// The price field of a series name (".OPEN" ...) and the name before it.
int PriceField(const std::string& name, std::string& base) {
  static const char* const kFields[] = {".OPEN", ".HIGH", ".LOW", ".CLOSE"};
  // Returns 0 to 3 for open, high, low and close, or -1 with the whole name as base; "ABC.HIGH"
  // gives 1 with base "ABC", and "ABC.VOLUME" gives -1 with base "ABC.VOLUME".
  for (int i = 0; i < 4; ++i) {
    if (EndsWith(name, kFields[i])) {
      base = name.substr(0, name.size() - std::char_traits<char>::length(kFields[i]));
      return i;
    }
  }
  base = name;
  return -1;
}
bool IsPriceType(int type) { return type == kSeriesOhlcBar || type == kSeriesCandle || type == kSeriesHlcBar; }

// A step of 1, 2 or 5 times a power of ten near `raw`.
double NiceStep(double raw) {
  // A zero, negative or NaN spacing falls back to a step of 1, which also keeps the log10 below
  // defined.
  if (!(raw > 0)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  // The mantissa is rounded up to 1, 2, 5 or 10: raw 37 gives power 10 and f 3.7, so 50; raw 0.13
  // gives power 0.1 and f 1.3, so 0.2.
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
}

QString ScaleLabel(double v, double step) {
  const double a = std::fabs(v);
  // Large values are shortened, with one decimal unless the step is at least the unit itself:
  // 2.5e9 with step 5e8 gives "2.5B", and 15000 with step 5000 gives "15.0K".
  if (a >= 1e9) return QString::number(v / 1e9, 'f', step >= 1e9 ? 0 : 1) + "B";
  if (a >= 1e6) return QString::number(v / 1e6, 'f', step >= 1e6 ? 0 : 1) + "M";
  if (a >= 1e4 && step >= 1e3) return QString::number(v / 1e3, 'f', step >= 1e4 ? 0 : 1) + "K";
  // Enough decimals to tell neighbouring ticks apart, from 0 to 6: step 0.2 gives 1 decimal, step
  // 0.005 gives 3, and step 50 clamps to 0.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 6);
  return QString::number(v, 'f', decimals);
}

// A labelled value of a scale and the step its decimals follow.
struct ScaleTick {
  double value;
  double step;
};

// Multiples of a step of 1, 2 or 5 times a power of ten, about `rows` of them over lo to hi.
std::vector<ScaleTick> LinearTicks(double lo, double hi, int rows) {
  std::vector<ScaleTick> ticks;
  // Example: lo 3, hi 97 and 4 rows give a raw step of 23.5, rounded up to 50; k then runs from
  // ceil(0.06) = 1 to floor(1.94) = 1, so the one tick is 50.
  const double step = NiceStep((hi - lo) / rows);
  const double last = std::floor(hi / step);
  // Counted, not summed: a step below the values' own precision cannot stall the walk.
  for (double k = std::ceil(lo / step); k <= last && static_cast<int>(ticks.size()) < kMaxScaleLabels; ++k) {
    // k of 0 is written as an exact 0.0 so that a k that came out as negative zero does not label
    // "-0".
    ticks.push_back({std::fabs(k) < 0.5 ? 0.0 : k * step, step});
  }
  return ticks;
}

// A logarithmic scale's labels: 1, 2 and 5 times the powers of ten from lo to hi; the powers
// alone, or every second, fifth ... of them, when those are more than the rows; a linear step
// when fewer than two fall in the scale.
std::vector<ScaleTick> LogTicks(double lo, double hi, int rows) {
  // The decades spanned, widened outward: lo 3 and hi 700 give e0 = 0 and e1 = 3.
  const int e0 = static_cast<int>(std::floor(std::log10(lo)));
  const int e1 = static_cast<int>(std::ceil(std::log10(hi)));
  const auto powers = [&](std::initializer_list<double> mantissas, int every) {
    std::vector<ScaleTick> ticks;
    for (int e = e0; e <= e1; ++e) {
      // Keeps only decades whose exponent is a multiple of `every`; the modulo also works for
      // negative exponents, so 1e-2 is kept when every is 2.
      if (e % every != 0) continue;
      const double power = std::pow(10.0, e);
      for (double m : mantissas) {
        const double v = m * power;
        if (v >= lo && v <= hi) ticks.push_back({v, power});
      }
    }
    return ticks;
  };
  // For lo 3 and hi 700 this gives 5, 10, 20, 50, 100, 200 and 500: seven ticks. With 5 rows that
  // is too many, so the loop below tries powers of ten alone, giving 10 and 100.
  std::vector<ScaleTick> ticks = powers({1, 2, 5}, 1);
  if (ticks.size() < 2) return LinearTicks(lo, hi, rows);
  if (static_cast<int>(ticks.size()) <= rows) return ticks;
  // `every` runs 1, 2, 5, 10, 20 and so on, since NiceStep(every + 1) rounds up to the next 1-2-5
  // value. The loop ends once the ticks fit the rows or fewer than three remain, so it cannot run
  // forever.
  for (int every = 1;; every = static_cast<int>(NiceStep(every + 1.0))) {
    ticks = powers({1}, every);
    if (static_cast<int>(ticks.size()) <= rows || ticks.size() < 3) return ticks;
  }
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The value scale of one panel.
struct Scale {
  double lo = 0;
  double hi = 1;
  bool log = false;
  int top = 0;
  int bottom = 1;
  // On a log scale a value at or below zero is treated as 1e-300 so that log10 never yields minus
  // infinity.
  double f(double v) const { return log ? std::log10(std::max(v, 1e-300)) : v; }
  double y(double v) const {
    const double a = f(lo), b = f(hi);
    // A linear map from the scale's lo..hi onto bottom..top, with y growing downward: lo 0, hi
    // 100, top 10 and bottom 110 put the value 25 at y = 110 - 0.25 * 100 = 85.
    return bottom - (f(v) - a) / (b - a) * (bottom - top);
  }
  double value(double yy) const {
    const double a = f(lo), b = f(hi);
    // The inverse of y(): with the scale above, y 85 gives fv 25. On a log scale the result is
    // raised back from log10.
    const double fv = a + (bottom - yy) / static_cast<double>(bottom - top) * (b - a);
    return log ? std::pow(10.0, fv) : fv;
  }
};

// One thing drawn: a bar or candle group of open, high, low and close series, or one series.
struct Drawable {
  int panel = 0;
  int type = kSeriesLine;
  std::string title;
  // These pointers point into the widget's series_, so a Drawable, and the Layout holding it, is
  // valid only until a series is added or removed.
  const ChartWidget::Series* open = nullptr;
  const ChartWidget::Series* high = nullptr;
  const ChartWidget::Series* low = nullptr;
  const ChartWidget::Series* close = nullptr;
  bool isPrice() const { return IsPriceType(type); }
};

double At(const ChartWidget::Series* s, int index) {
  // Indexes count from 0; a null series or an index out of range reads as kChartNoValue, so short
  // series simply look empty at their end.
  return s && index >= 0 && index < static_cast<int>(s->values.size()) ? s->values[index] : kChartNoValue;
}
int32_t ColourAt(const ChartWidget::Series* s, int index) {
  // -1 means the record has no colour of its own, and the series' colour is used instead.
  return s && index >= 0 && index < static_cast<int>(s->colours.size()) ? s->colours[index] : -1;
}

// Records per entry of a series' min/max summary.
constexpr int kBlock = 64;

void EnsureBlocks(const ChartWidget::Series& s) {
  // The summary is rebuilt in full whenever any write has marked it stale; the members it writes
  // must be mutable, since they are written through a const reference.
  if (!s.blocksStale) return;
  const size_t blocks = (s.values.size() + kBlock - 1) / kBlock;
  // A block whose values are all empty keeps +inf and -inf, which min and max with a real range
  // leave unchanged.
  s.blockLow.assign(blocks, INFINITY);
  s.blockHigh.assign(blocks, -INFINITY);
  for (size_t i = 0; i < s.values.size(); ++i) {
    const double v = s.values[i];
    if (IsEmpty(v)) continue;
    double& low = s.blockLow[i / kBlock];
    double& high = s.blockHigh[i / kBlock];
    low = std::min(low, v);
    high = std::max(high, v);
  }
  s.blocksStale = false;
}

// Widens [lo, hi] by the values of records from..to (indexes from 0, inclusive) that are not
// empty: the ends one by one, whole blocks between from the block summary.
void RangeExtremes(const ChartWidget::Series* s, int from, int to, double& lo, double& hi) {
  if (!s) return;
  to = std::min(to, static_cast<int>(s->values.size()) - 1);
  if (from < 0) from = 0;
  if (from > to) return;
  const auto one = [&](int i) {
    const double v = s->values[i];
    if (!IsEmpty(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  };
  int i = from;
  // The summary is only used when at least two blocks' worth of records lie between the ends.
  // Example: from 10 to 300 reads 10..63 one by one, then the blocks starting at 64, 128 and 192,
  // then 256..300 one by one, since 256 + 63 passes 300.
  if (to - from >= 2 * kBlock) {
    EnsureBlocks(*s);
    for (; i % kBlock != 0; ++i) one(i);
    for (; i + kBlock - 1 <= to; i += kBlock) {
      lo = std::min(lo, s->blockLow[i / kBlock]);
      hi = std::max(hi, s->blockHigh[i / kBlock]);
    }
  }
  for (; i <= to; ++i) one(i);
}

}  // namespace

struct ChartWidget::Layout {
  Layout() = default;
  // A move is allowed because a moved vector keeps its elements where they were, so `styled` still
  // points at the right drawable.
  Layout(const Layout&) = delete;  // `styled` points into `drawables`
  Layout(Layout&&) = default;
  QRect plot;  // the x range of the plot; y 0 to the axis strip
  int total = 0;
  std::vector<QRect> panels;
  std::vector<Scale> scales;
  int first = 0;  // records in view from 1; 0 when none
  int last = 0;
  // The slots include rightSpace_ empty records after the last one, so the last record does not
  // sit against the scale.
  int slotCount = 1;
  double slot = 1;
  // Volume-width styles: the left edge of each record in view (and the right of the last),
  // in pixels from the plot's left.
  std::vector<double> edges;
  std::vector<Drawable> drawables;
  int styledPanel = -1;  // the panel whose first price group a non-standard style draws
  const Drawable* styled = nullptr;

  void placePanels(const ChartWidget& w);
  void gatherDrawables(const ChartWidget& w);
  void volumeEdges(const ChartWidget& w, int count);
  void valueScales(const ChartWidget& w);

  double xOf(int record) const {
    if (!edges.empty()) {
      // With volume widths a record is centred between its two edges; records outside the view are
      // clamped to the first or last edge pair rather than extrapolated.
      const int i = std::clamp(record - first, 0, static_cast<int>(edges.size()) - 2);
      return plot.left() + (edges[i] + edges[i + 1]) / 2;
    }
    // Equal slots: record `first` is centred half a slot in, so with slot 7 it lies 3.5 px right
    // of the plot's left edge and each later record 7 px further.
    return plot.left() + (record - first + 0.5) * slot;
  }
  double widthOf(int record) const {
    if (!edges.empty()) {
      const int i = std::clamp(record - first, 0, static_cast<int>(edges.size()) - 2);
      return edges[i + 1] - edges[i];
    }
    return slot;
  }
};

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
  // Mouse tracking delivers moves without a button pressed, which the cross hairs need; opaque
  // painting is fine because paintChart fills the whole area first.
  setObjectName("chartWidget");
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(120, 80);
}
ChartWidget::~ChartWidget() = default;

// ---- Data ----

ChartWidget::Series* ChartWidget::find(const std::string& name) {
  auto it = byName_.find(name);
  // byName_ maps a name to its index in series_; removeSeries rebuilds it because erasing shifts
  // every later index.
  return it == byName_.end() ? nullptr : &series_[it->second];
}
const ChartWidget::Series* ChartWidget::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &series_[it->second];
}

int ChartWidget::addPanel() {
  panels_.push_back({});
  return static_cast<int>(panels_.size()) - 1;
}
int ChartWidget::panelCount() const { return static_cast<int>(panels_.size()); }

int ChartWidget::addSeries(const std::string& name, int type, int panel) {
  // Returns 1 when the series is added, 0 for a panel out of range or a name already in use; the
  // first series of a name keeps it.
  if (panel < 0 || panel >= panelCount() || byName_.count(name)) return 0;
  Series s;
  s.name = name;
  s.type = type;
  s.panel = panel;
  byName_[name] = series_.size();
  series_.push_back(std::move(s));
  return 1;
}
void ChartWidget::removeSeries(const std::string& name) {
  auto it = byName_.find(name);
  if (it == byName_.end()) return;
  // The index is rebuilt from scratch because every series after the erased one moves down one
  // place; a selection of the removed name is dropped.
  series_.erase(series_.begin() + static_cast<std::ptrdiff_t>(it->second));
  byName_.clear();
  for (size_t i = 0; i < series_.size(); ++i) byName_[series_[i].name] = i;
  if (selected_ == name) selected_.clear();
}
void ChartWidget::setLineWeight(const std::string& series, int weight) {
  if (Series* s = find(series)) s->weight = std::max(1, weight);
}
void ChartWidget::setSeriesWeight(const std::string& series, int weight) { setLineWeight(series, weight); }
void ChartWidget::setSeriesColour(const std::string& series, int32_t colour) {
  if (Series* s = find(series)) s->colour = colour;
}
void ChartWidget::setSeriesColor(const std::string& series, int32_t colour) { setSeriesColour(series, colour); }
void ChartWidget::setSeriesVisible(const std::string& series, bool visible) {
  if (Series* s = find(series)) s->visible = visible;
}
void ChartWidget::setRecordColour(int record, const std::string& series, int32_t colour) {
  Series* s = find(series);
  if (!s || record < 1 || record > recordCount()) return;
  // Per-record colours grow on demand to at least the series' length, with new places set to -1
  // (no colour). Records count from 1, so record 5 writes colours[4].
  if (static_cast<int>(s->colours.size()) < record) s->colours.resize(std::max(s->values.size(), static_cast<size_t>(record)), -1);
  s->colours[record - 1] = colour;
}
void ChartWidget::setBarColor(int record, const std::string& series, int32_t colour) { setRecordColour(record, series, colour); }
// Selectability is keyed by a (type, key) pair, so the same key may be set differently for
// different types.
void ChartWidget::setSelectable(int type, const std::string& key, bool selectable) { selectable_[{type, key}] = selectable; }
void ChartWidget::setMarkerFlag(int kind, const std::string& name, bool flag) { setSelectable(kind, name, flag); }
bool ChartWidget::seriesSelected(const std::string& series) const { return !series.empty() && series == selected_; }

double ChartWidget::dateValue(int year, int month, int day, int hour, int minute, int second) const {
  return ChartDateValue(year, month, day, hour, minute, second);
}
double ChartWidget::dateX(int year, int month, int day, int hour, int minute, int second) const {
  return ChartDateValue(year, month, day, hour, minute, second);
}

int ChartWidget::recordOf(Series& s, double x) {
  // On a position axis the x value does not order records: a series' n-th value goes to record n,
  // and xs_ grows only when a series reaches past every earlier one.
  if (positionAxis()) {
    const int index = s.appended;
    if (index >= static_cast<int>(xs_.size())) xs_.push_back(x);
    return index;
  }
  // Dates arriving in order, the usual case, append without a search.
  if (xs_.empty() || x > xs_.back()) {
    xs_.push_back(x);
    return static_cast<int>(xs_.size()) - 1;
  }
  if (x == xs_.back()) return static_cast<int>(xs_.size()) - 1;
  // lower_bound finds the first record at or after the date; an exact match reuses that record.
  const auto it = std::lower_bound(xs_.begin(), xs_.end(), x);
  const int index = static_cast<int>(it - xs_.begin());
  if (*it == x) return index;
  // A date between existing records: every series and marker behind it moves one record on.
  xs_.insert(it, x);
  for (Series& other : series_) {
    other.blocksStale = true;
    if (static_cast<int>(other.values.size()) > index) other.values.insert(other.values.begin() + index, kChartNoValue);
    if (static_cast<int>(other.colours.size()) > index) other.colours.insert(other.colours.begin() + index, -1);
  }
  for (Marker& m : markers_) {
    if (m.record > index) ++m.record;
  }
  return index;
}

void ChartWidget::appendValue(const std::string& series, double date, double value) {
  Series* s = find(series);
  if (!s) return;
  // recordOf runs before `appended` is increased, so on a position axis this value lands at index
  // `appended`; the resize fills any gap with empty values.
  const int index = recordOf(*s, date);
  ++s->appended;
  if (static_cast<int>(s->values.size()) <= index) s->values.resize(index + 1, kChartNoValue);
  s->values[index] = value;
  s->blocksStale = true;
}
void ChartWidget::appendPoint(const std::string& series, double x, double value) { appendValue(series, x, value); }

double ChartWidget::pointValue(const std::string& series, int record) const {
  const Series* s = find(series);
  // Records count from 1; a record past the series' own length reads as empty even when other
  // series reach it.
  if (!s || record < 1 || record > static_cast<int>(s->values.size())) return kChartNoValue;
  return s->values[record - 1];
}
void ChartWidget::setPointValue(const std::string& series, int record, double value) {
  Series* s = find(series);
  if (!s || record < 1 || record > recordCount()) return;
  // Writes are limited to records that exist on the axis; a series shorter than the record is
  // first padded with empty values.
  if (static_cast<int>(s->values.size()) < record) s->values.resize(record, kChartNoValue);
  s->values[record - 1] = value;
  s->blocksStale = true;
}

void ChartWidget::addMarker(int panel, double value, int record, int code, const std::string& key,
                            const std::string& text) {
  // Markers for a panel that does not exist are dropped; the record is not checked here, and
  // painting skips records out of view.
  if (panel < 0 || panel >= panelCount()) return;
  markers_.push_back({panel, value, record, code, key, text});
}

void ChartWidget::removeAll() {
  // Clears everything that belongs to the loaded data, the range and any tool in progress,
  // returning the widget to no panels and no records.
  panels_.clear();
  series_.clear();
  byName_.clear();
  xs_.clear();
  markers_.clear();
  // Drawings are not series: they stay when the series are loaded again (removeDrawings
  // removes them).
  selectable_.clear();
  selected_.clear();
  first_ = last_ = 0;
  tool_ = Tool::None;
  dragging_ = false;
  moving_ = false;
}
void ChartWidget::clearAll() { removeAll(); }
void ChartWidget::release() { removeDrawings(); }

// ---- Panels ----

void ChartWidget::setPanelTop(int panel, int pixels) {
  if (panel >= 0 && panel < panelCount()) panels_[panel].top = pixels;
}
void ChartWidget::setPanelBottom(int panel, int pixels) {
  // A negative value clears the bottom edge (-1); otherwise it is stored one past the given pixel,
  // and placePanels uses it as an exclusive edge (height = bottom - top).
  if (panel >= 0 && panel < panelCount()) panels_[panel].bottom = pixels < 0 ? -1 : pixels + 1;
}
void ChartWidget::setPanelHeight(int panel, int pixels) {
  // Zero or negative clears a fixed height, so the panel shares the free room again.
  if (panel >= 0 && panel < panelCount()) panels_[panel].height = pixels > 0 ? pixels : -1;
}
int ChartWidget::panelTop(int panel) const {
  // Builds a whole layout at the widget's current size to answer one number, so its result follows
  // every setting made before it; -1 for a panel that does not exist.
  const Layout l = layout(size());
  return panel >= 0 && panel < static_cast<int>(l.panels.size()) ? l.panels[panel].top() : -1;
}
int ChartWidget::panelBottom(int panel) const {
  const Layout l = layout(size());
  return panel >= 0 && panel < static_cast<int>(l.panels.size()) ? l.panels[panel].bottom() : -1;
}

// ---- Visible range ----

int ChartWidget::recordCount() const { return static_cast<int>(xs_.size()); }
int ChartWidget::firstVisible() const {
  if (xs_.empty()) return 0;
  // first_ and last_ of 0 mean "not set": the view then starts at record 1 and ends at the last
  // record. Set values are clamped to the records that exist.
  return first_ > 0 ? std::min(first_, recordCount()) : 1;
}
int ChartWidget::lastVisible() const {
  if (xs_.empty()) return 0;
  const int last = last_ > 0 ? std::min(last_, recordCount()) : recordCount();
  // The last record is never before the first, so a view always holds at least one record when any
  // exist.
  return std::max(last, firstVisible());
}
int ChartWidget::recordsInView() const { return xs_.empty() ? 0 : lastVisible() - firstVisible() + 1; }
void ChartWidget::clampRange() {
  const int n = recordCount();
  // Only set ends are clamped; a 0 stays unset and keeps following the data.
  if (first_ > 0) first_ = std::clamp(first_, 1, std::max(n, 1));
  if (last_ > 0) last_ = std::clamp(last_, 1, std::max(n, 1));
}
void ChartWidget::setFirstVisible(int record) {
  // Fixing the end at the current last record first keeps the right edge where it is while the
  // left moves.
  if (last_ == 0) last_ = recordCount();
  first_ = std::max(record, 1);
  clampRange();
  QWidget::update();
}
void ChartWidget::setLastVisible(int record) {
  if (first_ == 0) first_ = 1;
  last_ = std::max(record, 1);
  clampRange();
  QWidget::update();
}
void ChartWidget::showAll() {
  first_ = last_ = 0;
  QWidget::update();
}
void ChartWidget::zoomIn(int records) {
  if (xs_.empty() || records <= 0 || priceStyle_ == kStylePointAndFigure) return;
  const int first = firstVisible(), last = lastVisible();
  // Keeps the last record and shrinks the count, never below 2: a view of 1..100 zoomed in by 10
  // becomes 11..100.
  const int count = std::max(2, last - first + 1 - records);
  first_ = std::max(1, last - count + 1);
  last_ = last;
  QWidget::update();
}
void ChartWidget::zoomOut(int records) {
  if (xs_.empty() || records <= 0 || priceStyle_ == kStylePointAndFigure) return;
  int first = firstVisible() - records;
  int last = lastVisible();
  // Room that runs out at the left goes to the right instead: view 5..50 zoomed out by 10 gives
  // first -5, so last becomes min(records, 56) and first 1.
  if (first < 1) {
    last = std::min(recordCount(), last + (1 - first));
    first = 1;
  }
  first_ = first;
  last_ = last;
  QWidget::update();
}
void ChartWidget::zoomSelect() {
  // The tool is one-shot: mouseReleaseEvent resets it after the drag it starts.
  tool_ = Tool::Zoom;
  setCursor(Qt::CrossCursor);
}
void ChartWidget::setZoomColour(int32_t colour) { zoomColour_ = colour; }
void ChartWidget::setZoomColor(int32_t colour) { zoomColour_ = colour; }
void ChartWidget::setZoomNoticeWindow(intptr_t window) { zoomNotice_ = window; }
bool ChartWidget::crossHairs() const { return crossHairs_; }
void ChartWidget::setCrossHairs(bool on) {
  crossHairs_ = on;
  QWidget::update();
}
void ChartWidget::setCommandReady(bool ready) {
  commandReady_ = ready;
  // Turning commands off cancels a tool or drag in progress and restores the cursor; an armed move
  // of a drawing is left as it is.
  if (!ready) {
    tool_ = Tool::None;
    dragging_ = false;
    unsetCursor();
  }
}

// ---- Drawings ----

void ChartWidget::setFontSize(int points) { fontSize_ = std::max(1, points); }
void ChartWidget::setFontName(const std::string& name) { fontName_ = name; }
void ChartWidget::setDrawingColour(int32_t colour) { drawingColour_ = colour; }
int ChartWidget::drawingSetting(int type, const std::string& key) const {
  // For line studies and text the colour of the first drawing with the key answers; otherwise, or
  // when no drawing has the key, the stored setting, and 0 when none was stored.
  if (type == kDrawingLineStudy || type == kDrawingText) {
    for (const Drawing& d : drawings_) {
      if (d.key == key) return d.colour;
    }
  }
  auto it = drawingSettings_.find(key);
  return it == drawingSettings_.end() ? 0 : it->second;
}
void ChartWidget::setDrawingSetting(int type, const std::string& key, int value) {
  // The value is always stored, and for line studies and text it also recolours every drawing with
  // that key.
  drawingSettings_[key] = value;
  if (type == kDrawingLineStudy || type == kDrawingText) {
    for (Drawing& d : drawings_) {
      if (d.key == key) d.colour = value;
    }
  }
  QWidget::update();
}
void ChartWidget::startTextObject(const std::string& key) {
  tool_ = Tool::Text;
  pendingKey_ = key;
  setCursor(Qt::IBeamCursor);
}
void ChartWidget::startLineStudy(int studyType, const std::string& key) {
  tool_ = Tool::LineStudy;
  pendingStudy_ = studyType;
  pendingKey_ = key;
  setCursor(Qt::CrossCursor);
}
void ChartWidget::deleteDrawing(int type, const std::string& key) {
  drawings_.erase(std::remove_if(drawings_.begin(), drawings_.end(),
                                 [&](const Drawing& d) {
                                   // Text objects have a negative type: deleting with kDrawingText
                                   // removes text with the key, and any other type removes line
                                   // studies with the key.
                                   return d.key == key && ((type == kDrawingText) == (d.type < 0));
                                 }),
                  drawings_.end());
  if (selected_ == key) selected_.clear();
  QWidget::update();
}
void ChartWidget::removeDrawings() {
  // A selection that named any drawing is dropped, so nothing stays selected that no longer
  // exists.
  for (const Drawing& d : drawings_) {
    if (selected_ == d.key) selected_.clear();
  }
  drawings_.clear();
  QWidget::update();
}

// ---- Style and appearance ----

void ChartWidget::setPriceStyle(int style) { priceStyle_ = style >= 0 && style <= 7 ? style : 0; }
// Only sizes 1 and 2 exist; other indexes are ignored. A size of 0 or less makes the time-free
// styles pick a box from the scale (timeFreeStyle).
void ChartWidget::setStyleSize(int which, double size) {
  if (which == 1) styleSize1_ = size;
  else if (which == 2) styleSize2_ = size;
}
void ChartWidget::setThreeDCandles(bool on) { threeD_ = on; }
void ChartWidget::setDisplayTitles(bool on) { titles_ = on; }
void ChartWidget::setXGrid(bool on) { xGrid_ = on; }
void ChartWidget::setYGrid(bool on) { yGrid_ = on; }
void ChartWidget::setPanelBorders(bool on) { borders_ = on; }
void ChartWidget::setPanelSeparators(bool on) { separators_ = on; }
void ChartWidget::setBackgroundColour(int32_t colour) { background_ = colour; }
void ChartWidget::setBackgroundColor(int32_t colour) { background_ = colour; }
void ChartWidget::setForegroundColour(int32_t colour) { foreground_ = colour; }
void ChartWidget::setForegroundColor(int32_t colour) { foreground_ = colour; }
void ChartWidget::setGridColour(int32_t colour) { grid_ = colour; }
void ChartWidget::setGridColor(int32_t colour) { grid_ = colour; }
void ChartWidget::setGradientTopColour(int32_t colour) { gradientTop_ = colour; }
void ChartWidget::setGradientTopColor(int32_t colour) { gradientTop_ = colour; }
void ChartWidget::setGradientBottomColour(int32_t colour) { gradientBottom_ = colour; }
void ChartWidget::setGradientBottomColor(int32_t colour) { gradientBottom_ = colour; }
void ChartWidget::setUpColour(int32_t colour) { up_ = colour; }
void ChartWidget::setDownColour(int32_t colour) { down_ = colour; }
void ChartWidget::setOutlineUpColour(int32_t colour) { outlineUp_ = colour; }
void ChartWidget::setOutlineDownColour(int32_t colour) { outlineDown_ = colour; }
void ChartWidget::setSeparatorColour(int32_t colour) { separator_ = colour; }
// 1 puts the scale at the left of the plot; any other value is stored as 2, the right.
void ChartWidget::setScaleAlignment(int side) { scaleSide_ = side == 1 ? 1 : 2; }
void ChartWidget::setRightSpace(int records) { rightSpace_ = std::max(0, records); }
void ChartWidget::setProp54(int value) { setRightSpace(value); }
// 1 asks for a logarithmic value scale (valueScales); any other value is stored as 2, linear.
void ChartWidget::setScaleType(int type) { scaleType_ = type == 1 ? 1 : 2; }
void ChartWidget::setProp2(int value) { prop2_ = value; }
void ChartWidget::setProp7(bool flag) { prop7_ = flag; }
void ChartWidget::setProp15(bool flag) { prop15_ = flag; }
void ChartWidget::setProp34(int value) { prop34_ = value; }

void ChartWidget::applyAndRedraw() {
  // update() only schedules a paint; refresh() below paints at once through repaint().
  clampRange();
  QWidget::update();
}
void ChartWidget::refresh() { QWidget::repaint(); }
intptr_t ChartWidget::nativeHandle() const { return static_cast<intptr_t>(winId()); }

// ---- Layout ----

// The panels' rectangles: fixed heights and edges set by the caller first, the others share
// the rest.
void ChartWidget::Layout::placePanels(const ChartWidget& w) {
  const int n = w.panelCount();
  std::vector<int> heights(n, -1);
  int known = 0, unknown = 0;
  for (int i = 0; i < n; ++i) {
    const Panel& p = w.panels_[i];
    const int top = i == 0 ? 0 : p.top;
    const int bottom = i == n - 1 ? total : p.bottom;
    if (p.height > 0) heights[i] = p.height;
    else if (top >= 0 && bottom > top) heights[i] = bottom - top;
    if (heights[i] > 0) known += heights[i];
    else ++unknown;
  }
  if (unknown > 0) {
    // Panels without a height share what the fixed ones leave, but never less than 10 px each.
    // Example: total 400, three panels with one fixed at 100 gives the other two 150 each.
    const int share = std::max(10, (total - known) / unknown);
    for (int& hh : heights) {
      if (hh <= 0) hh = share;
    }
  }
  int top = 0;
  for (int i = 0; i < n; ++i) {
    // The last panel takes whatever is left, so the panels always reach the axis strip exactly;
    // earlier ones are clamped so that each keeps at least 1 px.
    int height = i == n - 1 ? total - top : heights[i];
    height = std::clamp(height, 1, std::max(1, total - top));
    panels.emplace_back(plot.left(), top, plot.width(), height);
    // top stops at total - 1 so that a panel placed after the room is used up still has a 1 px
    // rectangle inside it.
    top = std::min(top + height, total - 1);
  }
}

// What is drawn: price groups and single series in the order added; the first price group is
// the one a non-standard style draws.
void ChartWidget::Layout::gatherDrawables(const ChartWidget& w) {
  // Groups are keyed by panel and base name, so "ABC.CLOSE" in two panels makes two groups, and
  // the map holds each group's index into drawables.
  std::map<std::pair<int, std::string>, size_t> groups;
  for (const Series& s : w.series_) {
    std::string base;
    const int field = PriceField(s.name, base);
    // Bar, candle and HLC series always group; a line series named .OPEN, .HIGH or .LOW joins its
    // group only when a ".CLOSE" series of the same base exists.
    if (IsPriceType(s.type) || (s.type == kSeriesLine && field >= 0 && field < 3 && w.find(base + ".CLOSE"))) {
      auto [it, added] = groups.emplace(std::make_pair(s.panel, base), drawables.size());
      // A new group starts with the type of its first member; a later price-type member overrides
      // it.
      if (added) drawables.push_back({s.panel, s.type, base});
      Drawable& d = drawables[it->second];
      if (field == 0) d.open = &s;
      else if (field == 1) d.high = &s;
      else if (field == 2) d.low = &s;
      else d.close = &s;
      if (IsPriceType(s.type)) d.type = s.type;
    } else {
      drawables.push_back({s.panel, s.type, s.name, nullptr, nullptr, nullptr, &s});
    }
  }
  // A group without a close series cannot be drawn and is dropped. This happens before `styled` is
  // chosen, because the erase moves elements and would leave it pointing at the wrong one.
  drawables.erase(std::remove_if(drawables.begin(), drawables.end(), [](const Drawable& d) { return !d.close; }),
                    drawables.end());
  // Only non-standard styles have a styled group: the first price group in series order, whose
  // panel is then styledPanel.
  if (w.priceStyle_ != kStyleStandard) {
    for (const Drawable& d : drawables) {
      if (d.isPrice()) {
        styled = &d;
        styledPanel = d.panel;
        break;
      }
    }
  }
}

// Volume-width styles: each record's width by its volume.
void ChartWidget::Layout::volumeEdges(const ChartWidget& w, int count) {
  const Series* volume = nullptr;
  for (const Series& s : w.series_) {
    // The first series whose name ends in "VOLUME", in any panel, sets the widths.
    if (EndsWith(s.name, "VOLUME")) {
      volume = &s;
      break;
    }
  }
  // Without a volume series every record weighs 1.
  std::vector<double> volumes(count, 1.0);
  if (volume) {
    for (int r = first; r <= last; ++r) volumes[r - first] = At(volume, r - 1);
  }
  const std::vector<double> widths = VolumeWidths(volumes);
  const double span = slot * count;
  // edges has one more entry than records: it starts at 0 and adds each width scaled by the span
  // of all the records' slots.
  edges.assign(1, 0.0);
  for (double wd : widths) edges.push_back(edges.back() + wd * span);
}

// Each panel's value scale over the values in view (all the closes for the non-time styles),
// padded, from zero for a histogram, logarithmic when asked and all values are above zero.
void ChartWidget::Layout::valueScales(const ChartWidget& w) {
  const int n = w.panelCount();
  for (int p = 0; p < n; ++p) {
    Scale sc;
    // The scale starts below the title line when titles show, and ends kPanelPad above the panel's
    // bottom, at least 1 px below its top.
    sc.top = panels[p].top() + (w.titles_ ? kTitleHeight : kPanelPad);
    sc.bottom = std::max(sc.top + 1, panels[p].bottom() - kPanelPad);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool histogram = false;
    // A time-free style draws bricks or columns made from every close, so its panel's scale spans
    // them all whatever the visible range.
    if (p == styledPanel && w.priceStyle_ <= kStyleThreeLineBreak) {
      // The non-time styles span all the closes.
      for (double v : styled->close->values) {
        if (!IsEmpty(v)) lo = std::min(lo, v), hi = std::max(hi, v);
      }
    } else if (first > 0) {
      for (const Series& s : w.series_) {
        if (s.panel != p) continue;
        if (p == styledPanel && w.priceStyle_ <= kStyleThreeLineBreak) continue;
        histogram |= s.type == kSeriesHistogram;
        RangeExtremes(&s, first - 1, last - 1, lo, hi);
      }
    }
    // No value at all (an empty panel, or no records in view) gives a 0..1 scale before padding.
    if (!(lo <= hi)) lo = 0, hi = 1;
    // A histogram scale always includes zero, so bars grow from a visible base line.
    if (histogram) lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
    // A log scale needs every value above zero, and is never used for a panel with a histogram.
    sc.log = w.scaleType_ == 1 && lo > 0 && !histogram;
    if (sc.log) {
      const double a = std::log10(lo), b = std::log10(hi);
      // 5% of the log span at each end, at least 0.01 decade: 10..1000 spans 2 decades, so pad 0.1
      // gives about 7.94..1259.
      const double pad = std::max((b - a) * 0.05, 0.01);
      lo = std::pow(10.0, a - pad);
      hi = std::pow(10.0, b + pad);
    } else if (hi - lo <= kFlatSpan * std::max(std::fabs(lo), std::fabs(hi))) {
      // Values that differ by rounding only (a constant price and its average) are a flat
      // line in the middle of a span of their own size.
      const double mid = lo + (hi - lo) / 2;
      // Example: a constant 100 becomes 95..105; a constant 0 becomes -0.5..0.5.
      const double pad = std::max(std::fabs(mid) * 0.05, 0.5);
      // A histogram resting on zero keeps zero as its lowest value, so its bars start at the
      // panel's bottom edge.
      if (!(histogram && lo == 0)) lo = mid - pad;
      hi = mid + pad;
    } else {
      // 5% of the span at each end: values 90..110 give a scale of 89..111.
      const double pad = (hi - lo) * 0.05;
      if (!(histogram && lo == 0)) lo -= pad;
      hi += pad;
    }
    sc.lo = lo;
    sc.hi = hi;
    scales.push_back(sc);
  }
}

ChartWidget::Layout ChartWidget::layout(const QSize& size) const {
  Layout l;
  // Sizes too small for the scale and axis are treated as just large enough, so plot and panels
  // never come out negative.
  const int w = std::max(size.width(), kScaleWidth + 10);
  const int h = std::max(size.height(), kAxisHeight + 10);
  l.total = h - kAxisHeight;
  // Scale side 1 puts the plot right of the scale's strip; the plot always reaches from y 0 down
  // to the axis strip.
  l.plot = scaleSide_ == 1 ? QRect(kScaleWidth, 0, w - kScaleWidth, l.total) : QRect(0, 0, w - kScaleWidth, l.total);
  l.placePanels(*this);

  // Records in view.
  if (!xs_.empty()) {
    l.first = firstVisible();
    l.last = lastVisible();
  }
  const int count = l.first > 0 ? l.last - l.first + 1 : 0;
  // Example: a plot 728 px wide showing 100 records with rightSpace_ 4 has 104 slots of 7 px.
  l.slotCount = std::max(1, count + rightSpace_);
  l.slot = l.plot.width() / static_cast<double>(l.slotCount);

  l.gatherDrawables(*this);
  // Volume-width edges only apply to the styles from kStyleEquivolume on, and only with records in
  // view.
  if (l.styled && priceStyle_ >= kStyleEquivolume && count > 0) l.volumeEdges(*this, count);
  l.valueScales(*this);
  return l;
}

QRect ChartWidget::plotRect(const QSize& size) const { return layout(size).plot; }

// The spread of every ".CLOSE" series' values over all records, not only those in view; 0 when
// there are none.
double ChartWidget::closeRange() const {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const Series& s : series_) {
    if (EndsWith(s.name, ".CLOSE")) RangeExtremes(&s, 0, static_cast<int>(s.values.size()) - 1, lo, hi);
  }
  return lo <= hi ? hi - lo : 0;
}

int ChartWidget::recordX(int record, const QSize& size) const {
  const Layout l = layout(size);
  // -1 for a record outside the view, or when there are no records.
  if (l.first == 0 || record < l.first || record > l.last) return -1;
  return static_cast<int>(std::floor(l.xOf(record)));
}
int ChartWidget::valueY(int panel, double value, const QSize& size) const {
  const Layout l = layout(size);
  if (panel < 0 || panel >= static_cast<int>(l.scales.size())) return -1;
  return static_cast<int>(std::lround(l.scales[panel].y(value)));
}
int ChartWidget::recordAt(int x, const QSize& size) const {
  const Layout l = layout(size);
  if (l.first == 0) return 0;
  // Equal slots: x - left divided by slot. With volume widths, upper_bound finds the first edge
  // past x, and the record before it is the one hit.
  int record = l.first + static_cast<int>(std::floor((x - l.plot.left()) / l.slot));
  if (!l.edges.empty()) {
    const double dx = x - l.plot.left();
    const auto it = std::upper_bound(l.edges.begin(), l.edges.end(), dx);
    record = l.first + static_cast<int>(it - l.edges.begin()) - 1;
  }
  // Points before the first or after the last record answer the nearest record in view; 0 only
  // when no records exist.
  return std::clamp(record, l.first, l.last);
}
int ChartWidget::panelAt(int y, const QSize& size) const {
  const Layout l = layout(size);
  for (size_t i = 0; i < l.panels.size(); ++i) {
    // A panel's top() and bottom() are both inside it, so each row belongs to one panel; rows in
    // the axis strip give -1.
    if (y >= l.panels[i].top() && y <= l.panels[i].bottom()) return static_cast<int>(i);
  }
  return -1;
}
double ChartWidget::valueAt(int panel, int y, const QSize& size) const {
  const Layout l = layout(size);
  if (panel < 0 || panel >= static_cast<int>(l.scales.size())) return 0;
  return l.scales[panel].value(y);
}

// ---- Painting ----

namespace {

// Lines batched by colour, drawn with one call per colour.
class LineBatch {
 public:
  // Lines of one colour are gathered so that each colour needs one pen change and one drawLines
  // call, however many records there are.
  void add(QRgb colour, qreal x1, qreal y1, qreal x2, qreal y2) { lines_[colour].append(QLineF(x1, y1, x2, y2)); }
  void draw(QPainter& painter, int weight) {
    for (auto& [colour, lines] : lines_) {
      painter.setPen(QPen(QColor::fromRgb(colour), weight, Qt::SolidLine, Qt::FlatCap));
      painter.drawLines(lines);
    }
    lines_.clear();
  }

 private:
  // The map keeps colours in a fixed order, so repeated paints draw in the same order.
  std::map<QRgb, QVector<QLineF>> lines_;
};

// The colour of a price group's bar: a record's own colour of any of its series first, then a
// candle's rising or falling colour, else the series' colour.
struct BarColours {
  QRgb up, down, series;
  bool candle;
  // A colour of the record's own in close, open, high or low wins, checked in that order.
  QRgb of(const Drawable& d, int i, double o, double c) const {
    for (const ChartWidget::Series* s : {d.close, d.open, d.high, d.low}) {
      const int32_t rc = ColourAt(s, i);
      if (rc >= 0) return Rgb(rc).rgb();
    }
    if (!candle) return series;
    // A candle rises when the close is at least the open, or when the open is empty.
    return c >= o || IsEmpty(o) ? up : down;
  }
};

}  // namespace

// The painting of one chart at one size, step by step: what every step shares is the painter,
// the layout, the font's metrics and the foreground and grid colours.
struct ChartWidget::Painting {
  const ChartWidget& w;
  QPainter& painter;
  const Layout& l;
  const QSize size;
  const QFontMetrics metrics;
  const QColor fore;
  const QColor gridColour;
  const int n;

  // The painter, layout and widget are held by reference, so a Painting must not outlive the
  // paintChart call that makes it.
  Painting(const ChartWidget& widget, QPainter& p, const Layout& layout, const QSize& sz, const QFont& font)
      : w(widget), painter(p), l(layout), size(sz), metrics(font), fore(Rgb(widget.foreground_)),
        gridColour(Rgb(widget.grid_)), n(static_cast<int>(layout.panels.size())) {}

  // The panels' gradient backgrounds.
  void backgrounds() {
    for (int p = 0; p < n; ++p) {
      const QRect r = l.panels[p];
      // A gradient is drawn only when both ends are set; a negative colour means none, and the
      // plain background then shows.
      if (w.gradientTop_ >= 0 && w.gradientBottom_ >= 0) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, Rgb(w.gradientTop_));
        g.setColorAt(1, Rgb(w.gradientBottom_));
        painter.fillRect(r, g);
      }
    }
  }

  // Value scales and their grid.
  void valueScales() {
    for (int p = 0; p < n; ++p) {
      const Scale& sc = l.scales[p];
      // About one label per 36 px of scale, and never fewer than 2 rows.
      const int rows = std::max(2, (sc.bottom - sc.top) / 36);
      const int labelX = w.scaleSide_ == 1 ? 4 : l.plot.right() + 6;
      for (const auto& [v, step] : sc.log ? LogTicks(sc.lo, sc.hi, rows) : LinearTicks(sc.lo, sc.hi, rows)) {
        const int y = static_cast<int>(std::lround(sc.y(v)));
        // Labels whose text would run above the panel's top, or that sit on its last pixels, are
        // skipped; their grid lines go with them.
        if (y < l.panels[p].top() + metrics.height() / 2 || y > l.panels[p].bottom() - 2) continue;
        if (w.yGrid_) {
          painter.setPen(QPen(gridColour, 1, Qt::DotLine));
          painter.drawLine(l.plot.left(), y, l.plot.right(), y);
        }
        painter.setPen(fore);
        painter.drawLine(w.scaleSide_ == 1 ? l.plot.left() - 3 : l.plot.right() + 1, y,
                         w.scaleSide_ == 1 ? l.plot.left() - 1 : l.plot.right() + 3, y);
        painter.drawText(QRect(labelX, y - metrics.height() / 2, kScaleWidth - 10, metrics.height()),
                         (w.scaleSide_ == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                         ScaleLabel(v, step));
      }
    }
  }

  // The time axis's labels: at year, month or day changes, or at record numbers.
  std::vector<std::pair<int, QString>> timeTicks() const {
    std::vector<std::pair<int, QString>> ticks;
    // A time-free style alone in the chart has no record axis to label.
    if (l.first > 0 && !(l.styled && w.priceStyle_ <= kStyleThreeLineBreak && n == 1)) {
      const int count = l.last - l.first + 1;
      const int room = std::max(1, l.plot.width() / 70);
      if (w.positionAxis()) {
        // Record numbers at a rounded step: 500 records with room for 10 labels give step
        // NiceStep(50) = 50, so labels 50, 100 and so on, the first being the first multiple of
        // the step in view.
        const int step = static_cast<int>(NiceStep(std::max(1.0, count / static_cast<double>(room))));
        for (int r = ((l.first + step - 1) / step) * step; r <= l.last; r += step) {
          ticks.emplace_back(static_cast<int>(l.xOf(r)), QString::number(r));
        }
      } else {
        dateTicks(room, ticks);
      }
    }
    return ticks;
  }

  // The date axis's labels: years, months or days, whichever fit the room.
  void dateTicks(int room, std::vector<std::pair<int, QString>>& ticks) const {
    int years = 0, months = 0;
    int prevY = 0, prevM = 0;
    for (int r = l.first; r <= l.last; ++r) {
      int m, d, y;
      // The first pass only counts year and month changes across the view, to choose how fine the
      // labels can be.
      DayNumberToYmd(static_cast<DayNumber>(std::floor(w.xs_[r - 1])), m, d, y);
      if (r > l.first && y != prevY) ++years;
      if (r > l.first && (m != prevM || y != prevY)) ++months;
      prevY = y;
      prevM = m;
    }
    // Months are labelled when they fit the room and at least two change, days when fewer change,
    // years otherwise. About 36 month changes in a 10-label room gives years.
    const int mode = months <= room ? (months >= 2 ? 1 : 0) : 2;  // 0 days, 1 months, 2 years
    // Years are labelled at a rounded step: 30 year changes in a 10-label room give NiceStep(3) =
    // 5, so only years divisible by 5.
    const int yearStep = mode == 2 ? std::max(1, static_cast<int>(NiceStep(std::max(1.0, years / static_cast<double>(room))))) : 1;
    // Day labels are at least 70 px apart: with 7 px slots every 10th record in view is labelled.
    const int dayStep = std::max(1, static_cast<int>(std::ceil(70.0 / std::max(l.slot, 1e-9))));
    prevY = prevM = 0;
    for (int r = l.first; r <= l.last; ++r) {
      int m, d, y;
      DayNumberToYmd(static_cast<DayNumber>(std::floor(w.xs_[r - 1])), m, d, y);
      const bool newYear = r > l.first && y != prevY;
      const bool newMonth = r > l.first && (m != prevM || newYear);
      prevY = y;
      prevM = m;
      QString text;
      // A year is labelled only where it changes within the view; the first record in view never
      // counts as a change.
      if (mode == 2 && newYear && y % yearStep == 0) text = QString::number(y);
      else if (mode == 1 && newMonth) {
        // January shows its year; so does the first month when no January is in view.
        text = m == 1 ? QString::number(y) : (ticks.empty() ? QString("%1 %2").arg(kMonths[m - 1]).arg(y) : QString(kMonths[m - 1]));
      }
      else if (mode == 0 && (r - l.first) % dayStep == 0) text = QString("%1 %2").arg(d).arg(kMonths[m - 1]);
      if (!text.isEmpty()) ticks.emplace_back(static_cast<int>(l.xOf(r)), text);
    }
  }

  // The time axis's ticks, labels and grid.
  void timeAxis(const std::vector<std::pair<int, QString>>& ticks) {
    for (const auto& [x, text] : ticks) {
      // Grid lines run down each panel separately, so they break at the gaps between panels.
      if (w.xGrid_) {
        painter.setPen(QPen(gridColour, 1, Qt::DotLine));
        for (const QRect& r : l.panels) painter.drawLine(x, r.top(), x, r.bottom());
      }
      painter.setPen(fore);
      painter.drawLine(x, l.total, x, l.total + 3);
      painter.drawText(QRect(x - 40, l.total + 3, 80, kAxisHeight - 3), Qt::AlignHCenter | Qt::AlignTop, text);
    }
  }

  // Every visible series, each clipped to its panel.
  void allSeries() {
    for (const Drawable& d : l.drawables) {
      // A group is hidden with its close series; the open, high and low series' own flags do not
      // hide it.
      if (!d.close->visible) continue;
      painter.save();
      // Clipping to the panel within the plot keeps one panel's values from spilling into the
      // next.
      painter.setClipRect(l.panels[d.panel].intersected(l.plot));
      if (drawn(d)) oneSeries(d);
      painter.restore();
    }
  }

  // False for a series the chart does not draw: on a time-free style's panel all but its price
  // group, and any other series while no records are in view.
  bool drawn(const Drawable& d) const {
    // On a time-free style's panel only the styled group is drawn, since the other series have no
    // columns or bricks to line up with.
    if (d.panel == l.styledPanel && w.priceStyle_ != kStyleStandard) {
      if (&d != l.styled && w.priceStyle_ <= kStyleThreeLineBreak) return false;
    }
    // With no records in view nothing is drawn except a time-free styled group, which uses every
    // close.
    return !(l.first == 0 && !(&d == l.styled && w.priceStyle_ <= kStyleThreeLineBreak));
  }

  // One series or price group in its own form.
  void oneSeries(const Drawable& d) {
    const Scale& sc = l.scales[d.panel];
    // With slots below a pixel and equal widths, records are merged per pixel column, so the work
    // follows the plot's width, not the number of records.
    const bool decimate = l.slot < 1.0 && l.edges.empty();
    if (&d == l.styled && w.priceStyle_ >= kStylePointAndFigure && w.priceStyle_ <= kStyleThreeLineBreak) {
      timeFreeStyle(d, sc);
    } else if (d.isPrice()) {
      const BarColours colours{Rgb(w.up_).rgb(), Rgb(w.down_).rgb(), Rgb(d.close->colour).rgb(),
                               d.type == kSeriesCandle || &d == l.styled};
      if (decimate) priceColumns(d, sc, colours);
      else priceRecords(d, sc, colours);
    } else if (d.type == kSeriesHistogram) {
      if (decimate) histogramColumns(*d.close, sc);
      else histogramRecords(*d.close, sc);
    } else {
      // A line; empty points break it.
      if (decimate) lineColumns(*d.close, sc);
      else lineRecords(*d.close, sc);
    }
  }

  // A column, brick or line of a time-free style.
  struct Box {
    double lo, hi;
    bool up;
  };

  // Time-free styles: one slot per column, brick or line, the last ones in view.
  void timeFreeStyle(const Drawable& d, const Scale& sc) {
    std::vector<double> closes;
    closes.reserve(d.close->values.size());
    for (double v : d.close->values) {
      if (!IsEmpty(v)) closes.push_back(v);
    }
    // Box size when none is set: a fortieth of the scale's span, rounded to 1, 2 or 5: a scale of
    // 95..105 gives NiceStep(0.25) = 0.5.
    double autoBox = NiceStep((sc.hi - sc.lo) / 40);
    std::vector<Box> boxes;
    std::vector<KagiStroke> strokes;
    double box = 0;
    if (w.priceStyle_ == kStylePointAndFigure) {
      box = w.styleSize1_ > 0 ? w.styleSize1_ : autoBox;
      for (const auto& c : PointAndFigureColumns(closes, box, w.styleSize2_)) boxes.push_back({c.low, c.high, c.rising});
    } else if (w.priceStyle_ == kStyleRenko) {
      // No more bricks than the plot has room for at the narrowest slot: the last ones.
      const auto room = static_cast<size_t>(l.plot.width() / kNarrowestSlot) + 1;
      for (const auto& b : RenkoBricks(closes, w.styleSize1_ > 0 ? w.styleSize1_ : autoBox, room)) {
        boxes.push_back({b.low, b.high, b.rising});
      }
    } else if (w.priceStyle_ == kStyleThreeLineBreak) {
      for (const auto& b : ThreeLineBreakLines(closes, static_cast<int>(w.styleSize1_))) {
        boxes.push_back({std::min(b.open, b.close), std::max(b.open, b.close), b.rising()});
      }
    } else {
      strokes = KagiStrokes(closes, w.styleSize1_ > 0 ? w.styleSize1_ : autoBox, w.styleSize2_);
    }
    // Kagi counts its vertical lines, the last stroke's line number plus one; the other styles
    // count their boxes.
    const int items = w.priceStyle_ == kStyleKagi ? (strokes.empty() ? 0 : strokes.back().line + 1) : static_cast<int>(boxes.size());
    // Slots fill the plot but never go below kNarrowestSlot, and only the last ones that fit are
    // shown: 500 boxes on 728 px give slots of 3 px, 242 shown, starting at box 258.
    const double slot = std::max(l.plot.width() / std::max(1.0, static_cast<double>(items)), kNarrowestSlot);
    const int shown = std::min(items, static_cast<int>(l.plot.width() / slot));
    const int start = items - shown;
    if (w.priceStyle_ == kStyleKagi) kagiLines(strokes, sc, slot, start);
    else timeFreeBoxes(boxes, sc, box, slot, start, items);
  }

  // Kagi: each line's strokes, thick or thin, joined to the next line across.
  void kagiLines(const std::vector<KagiStroke>& strokes, const Scale& sc, double slot, int start) {
    const QColor upC = Rgb(w.up_), downC = Rgb(w.down_);
    // Item i sits in slot i - start, so the first item shown lands in the plot's first slot.
    const auto sx = [&](int i) { return l.plot.left() + (i - start + 0.5) * slot; };
    for (size_t k = 0; k < strokes.size(); ++k) {
      const KagiStroke& s = strokes[k];
      if (s.line < start) continue;
      const double x = sx(s.line);
      // Thick strokes use the up colour at 3 px, thin ones the down colour at 1 px.
      painter.setPen(QPen(s.thick ? upC : downC, s.thick ? 3 : 1));
      painter.drawLine(QPointF(x, sc.y(s.from)), QPointF(x, sc.y(s.to)));
      // The shoulder or waist joins this line's end across to the next line's column at the same
      // value.
      if (k + 1 < strokes.size() && strokes[k + 1].line != s.line) {
        painter.drawLine(QPointF(x, sc.y(s.to)), QPointF(sx(strokes[k + 1].line), sc.y(s.to)));
      }
    }
  }

  // Point and figure columns of crosses and noughts, or Renko and line-break bricks.
  void timeFreeBoxes(const std::vector<Box>& boxes, const Scale& sc, double box, double slot, int start, int items) {
    const QColor upC = Rgb(w.up_), downC = Rgb(w.down_);
    const auto sx = [&](int i) { return l.plot.left() + (i - start + 0.5) * slot; };
    for (int i = start; i < items; ++i) {
      const Box& b = boxes[i];
      const double x = sx(i);
      const QColor c = b.up ? upC : downC;
      if (w.priceStyle_ == kStylePointAndFigure) {
        // Pixel height of one box; each mark fits within 80% of the smaller of slot and box
        // height.
        const double bh = std::fabs(sc.y(b.lo) - sc.y(b.lo + box));
        const double half = std::min(slot, bh) * 0.4;
        painter.setPen(QPen(c, 1));
        // One mark per box, counted rather than summed so that a box below the prices'
        // precision cannot stall the walk; never more marks than the panel has pixel rows.
        const double marks = std::min(std::floor((b.hi - b.lo) / box + 1e-6) + 1, 1e15);
        const int count = static_cast<int>(std::min(marks, static_cast<double>(sc.bottom - sc.top + 1)));
        // Example: a column from 100 to 105 with box 1 has 6 marks. A panel with only 3 pixel rows
        // draws 3, at every second box, offsets 0, 2 and 4.
        const double every = marks / count;
        for (int k = 0; k < count; ++k) {
          const double y = sc.y(b.lo + std::floor(k * every) * box);
          // Marks under 4 px across are drawn as short dashes, since a cross or ring would not
          // show.
          if (half < 2) {
            painter.drawLine(QPointF(x - half, y), QPointF(x + half, y));
          } else if (b.up) {
            painter.drawLine(QPointF(x - half, y - half), QPointF(x + half, y + half));
            painter.drawLine(QPointF(x - half, y + half), QPointF(x + half, y - half));
          } else {
            painter.drawEllipse(QPointF(x, y), half, half);
          }
        }
      } else {
        // A brick is at least a pixel high, however small its box.
        const double top = sc.y(b.hi), bottom = std::max(sc.y(b.lo), top + 1);
        // Bricks take 90% of the slot, leaving a gap between neighbours.
        const QRectF rect(QPointF(x - slot * 0.45, top), QPointF(x + slot * 0.45, bottom));
        painter.fillRect(rect, c);
        painter.setPen(fore);
        // The outline is drawn only on slots of 4 px or more, where it does not cover the fill.
        if (slot >= 4) painter.drawRect(rect);
      }
    }
  }

  // A price group with more records than pixel columns: one stroke per pixel column from the
  // lowest low to the highest high of its records.
  void priceColumns(const Drawable& d, const Scale& sc, const BarColours& colours) {
    LineBatch batch;
    for (int col = 0; col < l.plot.width(); ++col) {
      // Records from ra to rb fall in this column. With slot 0.25 column 0 covers first to first +
      // 3; with slot 0.6 some columns get no record (rb < ra) and are skipped below.
      const int ra = l.first + static_cast<int>(col / l.slot);
      const int rb = std::min(l.last, l.first + static_cast<int>((col + 1) / l.slot) - 1);
      // Open of the first record with a close, close of the last, the extremes of all.
      double o = kChartNoValue, c = kChartNoValue;
      int firstAt = ra;
      for (; firstAt <= rb && IsEmpty(At(d.close, firstAt - 1)); ++firstAt) {
      }
      // A column whose records all have an empty close is left blank.
      if (firstAt > rb) continue;
      // The open comes from the first record with a close, or its close when there is no open
      // series or its open is empty.
      o = d.open ? At(d.open, firstAt - 1) : At(d.close, firstAt - 1);
      if (IsEmpty(o)) o = At(d.close, firstAt - 1);
      // The close is the last record in the column with a close, searched backward.
      for (int r = rb; r >= firstAt && IsEmpty(c); --r) c = At(d.close, r - 1);
      double lo = INFINITY, hi = -INFINITY;
      RangeExtremes(d.close, ra - 1, rb - 1, lo, hi);
      RangeExtremes(d.high, ra - 1, rb - 1, lo, hi);
      RangeExtremes(d.low, ra - 1, rb - 1, lo, hi);
      const double x = l.plot.left() + col + 0.5;
      // The column takes the colour of its last record, and the +1 keeps a range with no height
      // one pixel tall.
      batch.add(colours.of(d, rb - 1, o, c), x, sc.y(hi), x, sc.y(lo) + 1);
    }
    batch.draw(painter, 1);
  }

  // A price group record by record: an equivolume box, a candle or a bar each.
  void priceRecords(const Drawable& d, const Scale& sc, const BarColours& colours) {
    LineBatch batch;
    for (int r = l.first; r <= l.last; ++r) {
      const int i = r - 1;
      const double c = At(d.close, i);
      if (IsEmpty(c)) continue;
      // Missing parts are filled from what exists: no open uses the close, and no high or low uses
      // the larger or smaller of open and close.
      double o = d.open ? At(d.open, i) : c;
      double hv = d.high ? At(d.high, i) : c, lv = d.low ? At(d.low, i) : c;
      if (IsEmpty(o)) o = c;
      if (IsEmpty(hv)) hv = std::max(o, c);
      if (IsEmpty(lv)) lv = std::min(o, c);
      const double x = l.xOf(r);
      const double width = l.widthOf(r);
      const QRgb colour = colours.of(d, i, o, c);
      // Only the styled group draws equivolume boxes; other price groups in the chart keep their
      // candles or bars.
      if (&d == l.styled && (w.priceStyle_ == kStyleEquivolume || w.priceStyle_ == kStyleEquivolumeShadow)) {
        if (width <= 0) continue;
        equivolumeBox(x, width, sc, o, hv, lv, c, colour);
        continue;
      }
      if (colours.candle) {
        if (width <= 0) continue;
        candle(d, x, width, sc, o, hv, lv, c, colour, colours, batch);
      } else {
        // The open and close ticks reach 35% of the record's width, at least one pixel.
        const double tick = std::max(1.0, width * 0.35);
        batch.add(colour, x, sc.y(hv), x, sc.y(lv) + 1);
        // Only OHLC bars show the open tick at the left; HLC bars show the close at the right
        // alone.
        if (d.type == kSeriesOhlcBar) batch.add(colour, x - tick, sc.y(o), x, sc.y(o));
        batch.add(colour, x, sc.y(c), x + tick, sc.y(c));
      }
    }
    batch.draw(painter, d.close->weight);
  }

  // An equivolume box from high to low, as wide as the record's volume; the shadow form fills
  // the range faintly and the body from open to close in full.
  void equivolumeBox(double x, double width, const Scale& sc, double o, double hv, double lv, double c, QRgb colour) {
    // The box spans the record's whole width, which its volume sets, from the high down to the
    // low.
    const QRectF range(QPointF(x - width / 2, sc.y(hv)), QPointF(x + width / 2, sc.y(lv)));
    if (w.priceStyle_ == kStyleEquivolume) {
      painter.fillRect(range, QColor::fromRgb(colour));
      painter.setPen(fore);
      painter.drawRect(range);
    } else {
      QColor shadow = QColor::fromRgb(colour);
      // The shadow form fills the range at low opacity and the open-to-close body at full colour.
      shadow.setAlpha(90);
      painter.fillRect(range, shadow);
      painter.fillRect(QRectF(QPointF(x - width / 2, sc.y(std::max(o, c))), QPointF(x + width / 2, sc.y(std::min(o, c)))),
                       QColor::fromRgb(colour));
    }
  }

  // A candle: its wick into the batch, its body filled (shaded when three-dimensional) and
  // outlined in the outline colour.
  void candle(const Drawable& d, double x, double width, const Scale& sc, double o, double hv, double lv, double c,
              QRgb colour, const BarColours& colours, LineBatch& batch) {
    // Candle-volume candles fill 90% of their volume-based width, others 60%, never under one
    // pixel.
    const double body = std::max(1.0, width * (w.priceStyle_ == kStyleCandleVolume && &d == l.styled ? 0.9 : 0.6));
    // A record colour equal to the up or down colour decides the direction; any other colour falls
    // back to close versus open.
    const bool upBar = colour == colours.up ? true : (colour == colours.down ? false : c >= o);
    const int32_t outline = upBar ? w.outlineUp_ : w.outlineDown_;
    const QColor fill = QColor::fromRgb(colour);
    // The outline colour applies only to flat candles; a three-dimensional or unset outline uses
    // the fill colour.
    const QColor edge = outline >= 0 && !w.threeD_ ? Rgb(outline) : fill;
    // The wick is placed at the centre of a whole pixel so that it is drawn sharp, one pixel wide.
    batch.add(edge.rgb(), std::floor(x) + 0.5, sc.y(hv), std::floor(x) + 0.5, sc.y(lv) + 1);
    const QRectF rect(QPointF(std::floor(x - body / 2), sc.y(std::max(o, c))),
                      QPointF(std::floor(x - body / 2) + body, sc.y(std::min(o, c)) + 1));
    // The 3-D shading, light at the left and dark at the right, needs a body at least 4 px wide to
    // show.
    if (w.threeD_ && body >= 4) {
      QLinearGradient g(rect.topLeft(), rect.topRight());
      g.setColorAt(0, fill.lighter(160));
      g.setColorAt(0.5, fill);
      g.setColorAt(1, fill.darker(170));
      painter.fillRect(rect, g);
    } else {
      painter.fillRect(rect, fill);
    }
    // The outline is drawn only when it differs from the fill and the body has room for it.
    if (body >= 3 && edge != fill) {
      painter.setPen(edge);
      painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
  }

  // A histogram with more records than pixel columns: one stroke per column.
  void histogramColumns(const Series& s, const Scale& sc) {
    const QRgb seriesRgb = Rgb(s.colour).rgb();
    LineBatch batch;
    for (int col = 0; col < l.plot.width(); ++col) {
      const int ra = l.first + static_cast<int>(col / l.slot);
      const int rb = std::min(l.last, l.first + static_cast<int>((col + 1) / l.slot) - 1);
      double lo = INFINITY, hi = -INFINITY;
      int at = -1;
      // Without colours per record the block summary gives the range quickly.
      if (s.colours.empty()) {
        RangeExtremes(&s, ra - 1, rb - 1, lo, hi);
      } else {
        // With colours per record the column takes the colour of its highest bar.
        for (int r = ra; r <= rb; ++r) {
          const double v = At(&s, r - 1);
          if (IsEmpty(v)) continue;
          if (v > hi) hi = v, at = r - 1;
          lo = std::min(lo, v);
        }
      }
      if (!(lo <= hi)) continue;
      const int32_t rc = ColourAt(&s, at);
      const double x = l.plot.left() + col + 0.5;
      // Bars run from zero, so the stroke covers from the larger of the top and 0 down to the
      // smaller of the bottom and 0, at least one pixel.
      const double top = sc.y(std::max(hi, 0.0)), bottom = sc.y(std::min(lo, 0.0));
      batch.add(rc >= 0 ? Rgb(rc).rgb() : seriesRgb, x, top, x, std::max(bottom, top + 1));
    }
    batch.draw(painter, 1);
  }

  // A histogram record by record: a bar from zero to each value.
  void histogramRecords(const Series& s, const Scale& sc) {
    // Bars start at zero, or at the nearer end of the scale when zero is outside it.
    const double base = sc.y(std::clamp(0.0, sc.lo, sc.hi));
    for (int r = l.first; r <= l.last; ++r) {
      const double v = At(&s, r - 1);
      if (IsEmpty(v)) continue;
      // Bars leave a 20% gap between equal slots but fill volume-based widths entirely.
      const double width = std::max(1.0, l.widthOf(r) * (l.edges.empty() ? 0.8 : 1.0));
      const double x = l.xOf(r);
      const int32_t rc = ColourAt(&s, r - 1);
      const double y = sc.y(v);
      // The rectangle goes from the value to the base in either direction and is at least one
      // pixel high.
      const QRectF rect(QPointF(std::floor(x - width / 2), std::min(y, base)),
                        QPointF(std::floor(x - width / 2) + width, std::max(std::max(y, base), std::min(y, base) + 1)));
      painter.fillRect(rect, rc >= 0 ? Rgb(rc) : Rgb(s.colour));
    }
  }

  // A line with more records than pixel columns: each column's range, joined to the last.
  void lineColumns(const Series& s, const Scale& sc) {
    const QRgb seriesRgb = Rgb(s.colour).rgb();
    LineBatch batch;
    double prevLast = kChartNoValue;
    for (int col = 0; col < l.plot.width(); ++col) {
      const int ra = l.first + static_cast<int>(col / l.slot);
      const int rb = std::min(l.last, l.first + static_cast<int>((col + 1) / l.slot) - 1);
      if (rb < ra) continue;
      double lo = INFINITY, hi = -INFINITY;
      RangeExtremes(&s, ra - 1, rb - 1, lo, hi);
      const double x = l.plot.left() + col + 0.5;
      // The join reads the first record of the column exactly; an empty value at either end breaks
      // the line there.
      const double firstV = At(&s, ra - 1);
      if (!IsEmpty(prevLast) && !IsEmpty(firstV)) batch.add(seriesRgb, x - 1, sc.y(prevLast), x, sc.y(firstV));
      if (lo <= hi) batch.add(seriesRgb, x, sc.y(hi), x, sc.y(lo) + 1);
      // The last record of the column, empty or not, is the start of the next join.
      prevLast = At(&s, rb - 1);
    }
    batch.draw(painter, s.weight);
  }

  // A line record by record, as polylines between its empty points.
  void lineRecords(const Series& s, const Scale& sc) {
    QVector<QPointF> run;
    painter.setPen(QPen(Rgb(s.colour), s.weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const auto flush = [&]() {
      // A value with empty neighbours on both sides is a one-point run, drawn as a dot because a
      // polyline needs two points.
      if (run.size() == 1) painter.drawPoint(run[0]);
      else if (run.size() > 1) painter.drawPolyline(run);
      run.clear();
    };
    for (int r = l.first; r <= l.last; ++r) {
      const double v = At(&s, r - 1);
      if (IsEmpty(v)) {
        flush();
        continue;
      }
      run.append(QPointF(l.xOf(r), sc.y(v)));
    }
    flush();
  }

  // Markers. Marks without text that fall on the same pixel as an earlier one of the same code
  // are drawn once, and dots without text are gathered for `dots`.
  QVector<QPointF> markers() {
    std::unordered_set<uint64_t> placed;
    QVector<QPointF> dots;
    for (const Marker& m : w.markers_) {
      // Markers outside the view or in a panel that no longer exists are skipped.
      if (l.first == 0 || m.record < l.first || m.record > l.last || m.panel >= n) continue;
      // Markers on a time-free style's panel have no record slot to sit on.
      if (m.panel == l.styledPanel && w.priceStyle_ != kStyleStandard && w.priceStyle_ <= kStyleThreeLineBreak) continue;
      const Scale& sc = l.scales[m.panel];
      const double x = std::floor(l.xOf(m.record)) + 0.5;
      const double y = sc.y(m.value);
      if (m.text.empty()) {
        const double yc = std::clamp(std::floor(y), -65536.0, 65535.0);
        // The key holds the code from bit 40 up, the pixel column in bits 20 to 39, and the row
        // shifted by 65536 in the low bits; the clamp keeps the row within 0..131071 after the
        // shift.
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(m.code)) << 40) |
                             (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 20) |
                             static_cast<uint64_t>(static_cast<uint32_t>(yc + 65536.0));
        // Markers with text are never merged, only bare marks on the same pixel and code.
        if (!placed.insert(key).second) continue;
        if (m.code == kMarkerDot) {
          dots.append(QPointF(x, y));
          continue;
        }
      }
      marker(m, x, y);
    }
    return dots;
  }

  // One marker: an arrow in its code's colour and direction, or a dot, with its text.
  void marker(const Marker& m, double x, double y) {
    QColor colour = fore;
    bool down = false, arrow = true, text = false;
    if (m.code == kMarkerDot) {
      arrow = false;
      text = true;
    } else if (m.code == kMarkerUp) {
      colour = QColor(0, 200, 0);
    } else if (m.code == kMarkerDown) {
      colour = QColor(230, 0, 0);
      down = true;
    } else {
      // Other codes carry direction and colour in their last two digits: code 223 gives rest 23,
      // so down, colour index 3, and text is shown because the code is at least 200.
      const int rest = m.code % 100;
      down = rest >= 20;
      const int index = down ? rest - 20 : rest;
      if (index >= 1 && index <= 16) colour = Rgb(kMarkerColours[index]);
      text = m.code >= 200;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (arrow) {
      // An up arrow has its tip 2 px below the value and its base under it; a down arrow has its
      // tip 2 px above and its base over it, so both point at the value.
      const double tip = down ? y - 2 : y + 2;
      const double base = down ? tip - kMarkerSize - 2 : tip + kMarkerSize + 2;
      const QPointF points[3] = {QPointF(x, tip), QPointF(x - kMarkerSize / 2.0 - 1, base), QPointF(x + kMarkerSize / 2.0 + 1, base)};
      painter.drawPolygon(points, 3);
      if (text && !m.text.empty()) {
        painter.setPen(colour);
        const QRectF box(x - 60, down ? base - metrics.height() - 1 : base + 1, 120, metrics.height());
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, QString::fromStdString(m.text));
      }
    } else {
      painter.drawEllipse(QPointF(x, y), 2.5, 2.5);
      if (!m.text.empty()) {
        painter.setPen(colour);
        painter.drawText(QPointF(x + 5, y - 3), QString::fromStdString(m.text));
      }
    }
    painter.setBrush(Qt::NoBrush);
  }

  // The dots without text, drawn together.
  void dots(const QVector<QPointF>& places) {
    if (places.isEmpty()) return;
    // One small picture of the dot, copied to each place: far cheaper than stroking each.
    QImage dot(6, 6, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    {
      QPainter dotPainter(&dot);
      dotPainter.setRenderHint(QPainter::Antialiasing, true);
      dotPainter.setPen(Qt::NoPen);
      dotPainter.setBrush(fore);
      dotPainter.drawEllipse(QRectF(0.5, 0.5, 5, 5));
    }
    for (const QPointF& p : places) painter.drawImage(QPointF(p.x() - 3, p.y() - 3), dot);
  }

  // Titles, separators and borders, then the scale's and the axis's lines.
  void frames() {
    for (int p = 0; p < n; ++p) {
      const QRect& r = l.panels[p];
      if (w.titles_) titles(p, r);
      if (w.borders_) {
        painter.setPen(fore);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
      }
      // Separators run the full width, scale included, between panels and not under the last one.
      if (w.separators_ && p + 1 < n) {
        painter.setPen(QPen(Rgb(w.separator_), 1));
        painter.drawLine(0, r.bottom(), size.width() - 1, r.bottom());
      }
    }
    painter.setPen(fore);
    // The scale's border line runs from the top down to the axis strip on the scale's side of the
    // plot.
    painter.drawLine(w.scaleSide_ == 1 ? l.plot.left() - 1 : l.plot.right() + 1, 0,
                     w.scaleSide_ == 1 ? l.plot.left() - 1 : l.plot.right() + 1, l.total);
    painter.drawLine(l.plot.left(), l.total, l.plot.right(), l.total);
  }

  // A panel's titles: its visible series' names side by side.
  void titles(int p, const QRect& r) {
    int x = l.plot.left() + 4;
    for (const Drawable& d : l.drawables) {
      if (d.panel != p || !d.close->visible) continue;
      // The titles match what allSeries draws, so hidden groups on a time-free panel get no title.
      if (p == l.styledPanel && w.priceStyle_ != kStyleStandard && &d != l.styled && w.priceStyle_ <= kStyleThreeLineBreak) continue;
      const QString title = QString::fromStdString(d.title);
      painter.setPen(d.isPrice() ? fore : Rgb(d.close->colour));
      painter.drawText(QPoint(x, r.top() + metrics.ascent() + 2), title);
      // Titles are placed side by side with 12 px between them, in the order the drawables were
      // gathered.
      x += metrics.horizontalAdvance(title) + 12;
    }
  }

  // The drag under way: the zoom rectangle, or the line study as it will be placed.
  void dragShape() {
    if (w.dragging_ && w.tool_ == Tool::Zoom) {
      QColor fill = Rgb(w.zoomColour_);
      fill.setAlpha(70);
      // normalized() allows a drag in any direction.
      const QRect rect = QRect(w.dragFrom_, w.dragTo_).normalized();
      painter.fillRect(rect, fill);
      painter.setPen(Rgb(w.zoomColour_));
      painter.drawRect(rect);
    } else if (w.dragging_ && !w.moving_ && w.tool_ == Tool::LineStudy) {
      Drawing preview;
      preview.type = w.pendingStudy_;
      // The preview builds a drawing from the drag just as mouseReleaseEvent will, so what is
      // shown is what gets placed; a drag starting outside every panel previews in panel 0.
      preview.panel = std::max(0, w.panelAt(w.dragFrom_.y(), size));
      preview.record1 = w.recordAt(w.dragFrom_.x(), size);
      preview.record2 = w.recordAt(w.dragTo_.x(), size);
      preview.value1 = w.valueAt(preview.panel, w.dragFrom_.y(), size);
      preview.value2 = w.valueAt(preview.panel, w.dragTo_.y(), size);
      painter.save();
      painter.setClipRect(l.plot);
      painter.setPen(QPen(Rgb(w.drawingColour_), 1, Qt::DashLine));
      painter.setBrush(Qt::NoBrush);
      for (const DrawPrimitive& d : w.shapeOf(preview, l)) DrawChartPrimitive(painter, d);
      painter.restore();
    }
  }

  // Cross hairs at the cursor, with its value on the scale of the panel under it.
  void crossHairs() {
    const QPoint cursor = w.cursor_;
    // The cross hairs show only while the cursor is inside the plot; leaveEvent moves it outside.
    if (!(w.crossHairs_ && l.plot.contains(cursor))) return;
    painter.setPen(QPen(fore, 1, Qt::DashLine));
    painter.drawLine(l.plot.left(), cursor.y(), l.plot.right(), cursor.y());
    painter.drawLine(cursor.x(), 0, cursor.x(), l.total);
    for (int p = 0; p < n; ++p) {
      if (cursor.y() < l.panels[p].top() || cursor.y() > l.panels[p].bottom()) continue;
      const Scale& sc = l.scales[p];
      const double v = sc.value(cursor.y());
      const QRect box(w.scaleSide_ == 1 ? 0 : l.plot.right() + 2, cursor.y() - metrics.height() / 2, kScaleWidth - 2, metrics.height());
      painter.fillRect(box, fore);
      painter.setPen(Rgb(w.background_));
      // The label's decimals follow a hundredth of the scale's span, finer than the scale's own
      // labels.
      painter.drawText(box, Qt::AlignCenter, ScaleLabel(v, NiceStep((sc.hi - sc.lo) / 100)));
    }
  }
};

void ChartWidget::paintChart(QPainter& painter, const QSize& size) const {
  // One layout serves the whole paint, so every step agrees on panels, scales and slots.
  const Layout l = layout(size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  QFont font = painter.font();
  // An 11-pixel font is set before Painting is made, so its metrics match the text drawn.
  font.setPixelSize(11);
  painter.setFont(font);
  Painting paint(*this, painter, l, size, font);
  // The whole area is filled first, which the opaque paint attribute and the RGB32 image rely on.
  painter.fillRect(QRect(QPoint(0, 0), size), Rgb(background_));
  paint.backgrounds();
  paint.valueScales();
  paint.timeAxis(paint.timeTicks());

  // Within the plot: the series, the markers and the drawings (line studies and text objects).
  painter.save();
  // Series, markers and drawings are clipped to the plot so none reach the scale or the axis.
  painter.setClipRect(l.plot);
  paint.allSeries();
  paint.dots(paint.markers());
  paintDrawings(painter, l);
  painter.restore();  // the plot clip

  // Frames, the drag shape and the cross hairs come last so that they lie over the series and
  // drawings.
  paint.frames();
  paint.dragShape();
  paint.crossHairs();
  painter.restore();
}

void ChartWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintChart(painter, size());
}

QImage ChartWidget::renderImage(const QSize& size) const {
  // An image without alpha is enough, since paintChart covers every pixel.
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  paintChart(painter, size);
  return image;
}

// ---- Mouse ----

void ChartWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Zoom and line-study tools only start a drag here; mouseReleaseEvent does the work.
  if (tool_ == Tool::Zoom || tool_ == Tool::LineStudy) {
    dragging_ = true;
    dragFrom_ = dragTo_ = at;
    return;
  }
  // The text tool is one-shot and is cleared before the dialog opens; a click outside every panel
  // ends it with nothing placed.
  if (tool_ == Tool::Text) {
    tool_ = Tool::None;
    unsetCursor();
    const int panel = panelAt(at.y(), size());
    if (panel < 0) return;
    bool ok = false;
    // The dialog is modal; a Cancel or an empty text places nothing.
    const QString text = QInputDialog::getText(this, "Text", "Text:", QLineEdit::Normal, QString(), &ok);
    if (ok && !text.isEmpty()) {
      Drawing d;
      // A negative type marks a text object, which deleteDrawing and drawingAt rely on.
      d.type = -1;
      d.key = pendingKey_;
      d.panel = panel;
      d.colour = drawingColour_;
      d.record1 = d.record2 = recordAt(at.x(), size());
      d.value1 = d.value2 = valueAt(panel, at.y(), size());
      d.text = text.toStdString();
      d.fontSize = fontSize_;
      d.fontName = fontName_;
      drawings_.push_back(std::move(d));
      QWidget::update();
    }
    return;
  }
  // A drawing under the click is selected and can be dragged to a new place.
  {
    const Layout l = layout(size());
    // Drawings are tested before series, so a drawing over a line takes the click.
    const int hit = drawingAt(at, l);
    if (hit >= 0) {
      selected_ = drawings_[static_cast<size_t>(hit)].key;
      moving_ = dragging_ = true;
      dragFrom_ = dragTo_ = at;
      QWidget::update();
      return;
    }
  }
  // Selecting a series: the nearest one within a few pixels of the click at its record.
  const bool hadDrawing = std::any_of(drawings_.begin(), drawings_.end(), [&](const Drawing& d) { return d.key == selected_; });
  const int panel = panelAt(at.y(), size());
  const int record = recordAt(at.x(), size());
  selected_.clear();
  // Only series within 5 px of the click at its record qualify, and the closest one wins; a click
  // on no series leaves nothing selected.
  int best = 6;
  for (const Series& s : series_) {
    if (s.panel != panel || !s.visible || record < 1) continue;
    const double v = At(&s, record - 1);
    if (IsEmpty(v)) continue;
    const int dy = std::abs(valueY(panel, v, size()) - at.y());
    if (dy < best) {
      best = dy;
      selected_ = s.name;
    }
  }
  if (hadDrawing) QWidget::update();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
  cursor_ = event->position().toPoint();
  // Dragging and the cross hairs need a repaint at each move; otherwise moves only record the
  // cursor.
  if (dragging_) dragTo_ = cursor_;
  if (dragging_ || crossHairs_) QWidget::update();
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Releases with no drag, or of another button, go to the base class.
  if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  dragTo_ = event->position().toPoint();
  // A moved drawing keeps its tool: only its anchors shift, through moveDrawing.
  if (moving_) {
    moving_ = false;
    moveDrawing(selected_, dragFrom_, dragTo_);
    QWidget::update();
    return;
  }
  // Any tool is used once: it is cleared here whether or not its drag places anything.
  const Tool tool = tool_;
  tool_ = Tool::None;
  unsetCursor();
  if (tool == Tool::Zoom) {
    const int a = recordAt(std::min(dragFrom_.x(), dragTo_.x()), size());
    const int b = recordAt(std::max(dragFrom_.x(), dragTo_.x()), size());
    // A drag inside a single record (b equal to a) does not zoom.
    if (a > 0 && b > a) {
      first_ = a;
      last_ = b;
      emit zoomSelected(a, b);
    }
  } else if (tool == Tool::LineStudy) {
    const int panel = panelAt(dragFrom_.y(), size());
    if (panel >= 0) {
      Drawing d;
      d.type = pendingStudy_;
      d.key = pendingKey_;
      d.panel = panel;
      d.colour = drawingColour_;
      d.record1 = recordAt(dragFrom_.x(), size());
      d.record2 = recordAt(dragTo_.x(), size());
      d.value1 = valueAt(panel, dragFrom_.y(), size());
      d.value2 = valueAt(panel, dragTo_.y(), size());
      drawings_.push_back(std::move(d));
    }
  }
  QWidget::update();
}

void ChartWidget::leaveEvent(QEvent* event) {
  // A point outside any plot hides the cross hairs until the mouse comes back.
  cursor_ = QPoint(-1, -1);
  if (crossHairs_) QWidget::update();
  QWidget::leaveEvent(event);
}

// ---- Output ----

namespace {
QSize OutputSize(const QWidget& widget) {
  const QSize s = widget.size();
  // Charts smaller than 200x150, such as a hidden widget, are written at 800x600.
  return s.width() >= 200 && s.height() >= 150 ? s : QSize(800, 600);
}
}  // namespace

QSize ChartWidget::outputSize() const { return OutputSize(*this); }
// Succeeds when WriteChartImage returns a non-empty string.
bool ChartWidget::writeBitmap(const std::string& path) { return !WriteChartImage(renderImage(OutputSize(*this)), path).empty(); }
bool ChartWidget::saveBitmap(const std::string& path) { return writeBitmap(path); }

bool ChartWidget::printTo(QPrinter& printer) const {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QSize size = OutputSize(*this);
  // The chart is drawn at its output size and scaled to fit the page's printable area, keeping its
  // shape: 800x600 on a page 4800 by 3000 px scales by 5.
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const double scale = std::min(page.width() / size.width(), page.height() / size.height());
  painter.scale(scale, scale);
  paintChart(painter, size);
  return painter.end();
}

void ChartWidget::print() {
  // Landscape suits a chart wider than it is high; nothing is printed if the dialog is cancelled.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) printTo(printer);
}

// ---- Drawing tools ----
//
// A drawing keeps its two anchors as (record, value) of its panel, so it follows the records
// and the scale when the view zooms or scrolls. Its strokes come from the tool's rules
// (charts/ChartDrawings.h); the tools that measure the data read the panel's price series (its
// ".HIGH", ".LOW" and ".CLOSE" parts) or else the panel's first series shown.

DrawMeasures ChartWidget::measuresOf(const Drawing& dr, const Layout& l, DrawPoint a, DrawPoint b) const {
  DrawMeasures m;
  // Only types 9 to 12 read the data; others, and drawings in a panel that no longer exists, get
  // empty measures.
  if (dr.type < 9 || dr.type > 12 || dr.panel >= static_cast<int>(l.scales.size())) return m;
  const Series* close = nullptr;
  const Series* high = nullptr;
  const Series* low = nullptr;
  for (const Series& s : series_) {
    if (s.panel != dr.panel) continue;
    const auto endsWith = [&](const char* tail) {
      const size_t n = std::strlen(tail);
      return s.name.size() >= n && s.name.compare(s.name.size() - n, n, tail) == 0;
    };
    if (endsWith(".CLOSE") && !close) {
      close = &s;
      // The first ".CLOSE" series in the drawing's panel sets the base; its ".HIGH" and ".LOW" are
      // looked up under that base, in any panel.
      const std::string base = s.name.substr(0, s.name.size() - 6);
      high = find(base + ".HIGH");
      low = find(base + ".LOW");
    }
  }
  // With no close series in the panel, the first visible series there stands in for all three
  // parts.
  if (!close) {
    for (const Series& s : series_) {
      if (s.panel == dr.panel && s.visible) {
        close = &s;
        break;
      }
    }
  }
  if (!close) return m;
  if (!high) high = close;
  if (!low) low = close;
  // Records between the anchors in either order, limited to those the series holds; a range wholly
  // past the data gives empty measures.
  const int from = std::max(1, std::min(dr.record1, dr.record2));
  const int to = std::min(static_cast<int>(close->values.size()), std::max(dr.record1, dr.record2));
  if (to < from) return m;
  const Scale& sc = l.scales[static_cast<size_t>(dr.panel)];
  // Types 9 and 10 measure the highest high and lowest low over the range; types 11 and 12 fit a
  // regression to the closes.
  if (dr.type <= 10) {
    double hi = -std::numeric_limits<double>::max(), lo = std::numeric_limits<double>::max();
    for (int r = from; r <= to; ++r) {
      const double h = At(high, r - 1), w = At(low, r - 1);
      if (!IsEmpty(h)) hi = std::max(hi, h);
      if (!IsEmpty(w)) lo = std::min(lo, w);
    }
    if (hi < lo) return m;
    m.highY = sc.y(hi);
    m.lowY = sc.y(lo);
  } else {
    std::vector<double> values;
    for (int r = from; r <= to; ++r) values.push_back(At(close, r - 1));
    const RegressionFit fit = FitRegression(values);
    if (!fit.valid) return m;
    // The line runs from the left anchor to the right one.
    const bool leftFirst = a.x <= b.x;
    m.lineY1 = sc.y(leftFirst ? fit.start : fit.end);
    m.lineY2 = sc.y(leftFirst ? fit.end : fit.start);
    // Type 11's channel is as wide as the fit's largest deviation, type 12's as two standard
    // errors.
    const double width = dr.type == 11 ? fit.maxDeviation : 2 * fit.standardError;
    const double middle = (fit.start + fit.end) / 2;
    // The channel's width is taken in pixels at the line's middle value, so on a log scale it
    // depends on where the line lies.
    m.channel = std::fabs(sc.y(middle) - sc.y(middle + width));
  }
  m.measured = true;
  return m;
}

std::vector<DrawPrimitive> ChartWidget::shapeOf(const Drawing& dr, const Layout& l) const {
  // Text objects, an empty chart and panels that do not exist have no strokes.
  if (dr.type < 0 || l.first == 0 || dr.panel < 0 || dr.panel >= static_cast<int>(l.scales.size())) return {};
  const Scale& sc = l.scales[static_cast<size_t>(dr.panel)];
  // Anchors outside the view keep their distance from it.
  const auto x = [&](int record) { return l.plot.left() + (record - l.first + 0.5) * l.slot; };
  const DrawPoint a{l.edges.empty() ? x(dr.record1) : l.xOf(dr.record1), sc.y(dr.value1)};
  const DrawPoint b{l.edges.empty() ? x(dr.record2) : l.xOf(dr.record2), sc.y(dr.value2)};
  // Tools may extend their strokes only as far as this box: the plot's width and the drawing's own
  // panel.
  const DrawBox plot{static_cast<double>(l.plot.left()), static_cast<double>(l.panels[dr.panel].top()),
                     static_cast<double>(l.plot.right()), static_cast<double>(l.panels[dr.panel].bottom())};
  return StudyPrimitives(dr.type, a, b, plot, measuresOf(dr, l, a, b));
}

std::vector<DrawPrimitive> ChartWidget::drawingShape(const Drawing& drawing, const QSize& size) const {
  return shapeOf(drawing, layout(size));
}

namespace {
QFont DrawingFont(const QFont& base, const ChartWidget::Drawing& dr) {
  QFont font = base;
  // The user text's stored face names ("Ariel", "Arial") ask for a sans-serif face.
  const QString name = QString::fromStdString(dr.fontName);
  // An empty face name, "Ariel" or "Arial", in any case, gives a generic sans-serif face; other
  // names are asked for as they stand.
  if (name.isEmpty() || name.compare("Ariel", Qt::CaseInsensitive) == 0 || name.compare("Arial", Qt::CaseInsensitive) == 0) {
    font.setFamily("Sans Serif");
    font.setStyleHint(QFont::SansSerif);
  } else {
    font.setFamily(name);
  }
  font.setPointSize(dr.fontSize);
  return font;
}
}  // namespace

QRectF ChartWidget::textBox(const Drawing& dr, const Layout& l) const {
  if (dr.type >= 0 || l.first == 0 || dr.panel < 0 || dr.panel >= static_cast<int>(l.scales.size())) return {};
  // The text's baseline starts at its first anchor, placed with equal slots.
  const QPointF at(l.plot.left() + (dr.record1 - l.first + 0.5) * l.slot, l.scales[static_cast<size_t>(dr.panel)].y(dr.value1));
  const QFontMetricsF metrics(DrawingFont(font(), dr));
  // boundingRect is relative to the baseline origin, so moving it by the anchor gives the text's
  // place on the widget.
  return metrics.boundingRect(QString::fromStdString(dr.text)).translated(at);
}

int ChartWidget::drawingAt(QPoint at, const Layout& l) const {
  const DrawPoint p{static_cast<double>(at.x()), static_cast<double>(at.y())};
  // The drawing on top (drawn last) first.
  for (int i = static_cast<int>(drawings_.size()) - 1; i >= 0; --i) {
    const Drawing& dr = drawings_[static_cast<size_t>(i)];
    if (dr.type < 0) {
      // Text is hit anywhere within 2 px of its box; other drawings within kDrawingPickDistance of
      // their strokes.
      if (textBox(dr, l).adjusted(-2, -2, 2, 2).contains(QPointF(p.x, p.y))) return i;
    } else if (DistanceToPrimitives(shapeOf(dr, l), p) <= kDrawingPickDistance) {
      return i;
    }
  }
  return -1;
}

void ChartWidget::paintDrawings(QPainter& painter, const Layout& l) const {
  // During a move only the selected drawing is drawn shifted by the drag, and its anchors change
  // on release.
  const QPoint shift = moving_ ? dragTo_ - dragFrom_ : QPoint();
  for (const Drawing& dr : drawings_) {
    const bool selected = !selected_.empty() && dr.key == selected_;
    painter.save();
    // Each drawing stays in its own panel (a regression channel would run on into the next).
    if (dr.panel >= 0 && dr.panel < static_cast<int>(l.panels.size())) {
      // IntersectClip keeps the plot clip set by paintChart as well as the panel's own.
      painter.setClipRect(l.panels[static_cast<size_t>(dr.panel)], Qt::IntersectClip);
    }
    if (selected) painter.translate(shift);
    painter.setPen(QPen(Rgb(dr.colour), 1));
    painter.setBrush(Qt::NoBrush);
    if (dr.type < 0) {
      const QRectF box = textBox(dr, l);
      if (!box.isNull()) {
        painter.setFont(DrawingFont(painter.font(), dr));
        painter.drawText(QPointF(l.plot.left() + (dr.record1 - l.first + 0.5) * l.slot,
                                 l.scales[static_cast<size_t>(dr.panel)].y(dr.value1)),
                         QString::fromStdString(dr.text));
        if (selected) painter.drawRect(box.adjusted(-2, -2, 2, 2));
      }
    } else {
      for (const DrawPrimitive& d : shapeOf(dr, l)) DrawChartPrimitive(painter, d);
      if (selected && l.first != 0 && dr.panel < static_cast<int>(l.scales.size())) {
        // Handles on the anchors of the selected drawing.
        const Scale& sc = l.scales[static_cast<size_t>(dr.panel)];
        // A 5x5 handle is filled at each anchor, centred on it.
        for (auto [record, value] : {std::pair{dr.record1, dr.value1}, std::pair{dr.record2, dr.value2}}) {
          const QPointF c(l.plot.left() + (record - l.first + 0.5) * l.slot, sc.y(value));
          painter.fillRect(QRectF(c.x() - 2, c.y() - 2, 5, 5), Rgb(dr.colour));
        }
      }
    }
    painter.restore();
  }
}

void ChartWidget::moveDrawing(const std::string& key, QPoint from, QPoint to) {
  const Layout l = layout(size());
  for (Drawing& dr : drawings_) {
    if (dr.key != key || dr.panel < 0 || dr.panel >= static_cast<int>(l.scales.size()) || l.first == 0) continue;
    // The horizontal drag becomes whole records: 20 px at 8 px slots is 2.5, rounded away from
    // zero to 3.
    const int records = static_cast<int>(std::lround((to.x() - from.x()) / l.slot));
    const double dy = to.y() - from.y();
    const Scale& sc = l.scales[static_cast<size_t>(dr.panel)];
    const int count = std::max(1, recordCount());
    dr.record1 = std::clamp(dr.record1 + records, 1, count);
    dr.record2 = std::clamp(dr.record2 + records, 1, count);
    // Values move by the same pixel distance through the scale, so on a log scale a drag is a
    // constant ratio, not a constant amount.
    dr.value1 = sc.value(sc.y(dr.value1) + dy);
    dr.value2 = sc.value(sc.y(dr.value2) + dy);
  }
}

}  // namespace mv
