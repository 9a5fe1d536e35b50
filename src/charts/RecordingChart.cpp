/*
 * Implements two recorders, one for the chart control's interface and one for a drawing surface's,
 * that turn their calls into text lines "name(arg, arg)" appended to calls, most queries adding "
 * -> result". Just enough state is kept for queries to answer in step with earlier calls: a panel
 * count, the values appended to each series in a RecordedSeries, the visible record range, panel
 * tops and bottoms, cross-hairs and drawing settings. Most setters only log. Dates come from
 * ChartDateValue for both recorders, so their logged date values agree.
 */
#include "charts/RecordingChart.h"

#include <algorithm>
#include <cstdio>

#include "core/Dates.h"

namespace mv {

// The day number plus the time of day as a fraction: 06:30:00 adds (21600 + 1800) / 86400 = 0.275.
// A date that YmdToDayNumber gives 0 for yields 0 whatever the time.
double ChartDateValue(int year, int month, int day, int hour, int minute, int second) {
  const DayNumber n = YmdToDayNumber(month, day, year);
  if (n == 0) return 0;
  return n + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// Arguments are joined by ", " with nothing quoted: "setPanelTop" with "2" and "40" gives
// "setPanelTop(2, 40)", and no arguments give "name()".
std::string FormatChartCall(const std::string& name, const std::vector<std::string>& args) {
  std::string line = name + "(";
  for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i];
  return line + ")";
}
std::string ChartArg(const std::string& text) { return text; }
// A string literal would otherwise choose the bool overload, since pointer to bool is a standard
// conversion and wins over the user-defined one to std::string.
std::string ChartArg(const char* text) { return text; }
std::string ChartArg(int value) { return std::to_string(value); }
std::string ChartArg(bool value) { return value ? "true" : "false"; }
// Ten significant digits: 0.5 prints "0.5" and 45000.275 prints "45000.275", so logged numbers can
// be compared as plain text.
std::string ChartArg(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

namespace {
// Each argument goes through its ChartArg overload, in order, into one FormatChartCall.
template <typename... Args>
std::string Call(const std::string& name, const Args&... args) {
  return FormatChartCall(name, {ChartArg(args)...});
}
}  // namespace

// ---- RecordedSeries ----

void RecordedSeries::clear() {
  // Drops every series and resets the record count.
  points_.clear();
  records_ = 0;
}
// A name already present keeps its values and gives false, which makes addSeries answer 0.
bool RecordedSeries::add(const std::string& name) { return points_.emplace(name, std::vector<double>{}).second; }
// records_ is not lowered here.
void RecordedSeries::remove(const std::string& name) { points_.erase(name); }
void RecordedSeries::append(const std::string& name, double value) {
  auto it = points_.find(name);
  // Values for a name never added are dropped.
  if (it == points_.end()) return;
  it->second.push_back(value);
  // records_ is the length of the longest series: a third value in one series while another holds
  // five leaves it at 5.
  records_ = std::max(records_, static_cast<int>(it->second.size()));
}
double RecordedSeries::value(const std::string& name, int record) const {
  auto it = points_.find(name);
  // Records count from 1, record 1 being the first value appended; an unknown name or a record
  // outside 1 to size gives kChartNoValue.
  if (it == points_.end() || record < 1 || record > static_cast<int>(it->second.size())) return kChartNoValue;
  return it->second[record - 1];
}
void RecordedSeries::setValue(const std::string& name, int record, double value) {
  auto it = points_.find(name);
  // Only overwrites a value already appended; the series never grows here.
  if (it == points_.end() || record < 1 || record > static_cast<int>(it->second.size())) return;
  it->second[record - 1] = value;
}

// ---- RecordingChartControl ----

void RecordingChartControl::log(std::string line) const { calls.push_back(std::move(line)); }

int RecordingChartControl::addPanel() {
  // Returns the index before counting the panel, so the first panel is 0, the range addSeries
  // checks against.
  log(Call("addPanel") + " -> " + std::to_string(panels_));
  return panels_++;
}
int RecordingChartControl::panelCount() const {
  log(Call("panelCount") + " -> " + std::to_string(panels_));
  return panels_;
}
int RecordingChartControl::panelTop(int panel) const {
  // A panel never given a top reads -1.
  const int top = panel >= 0 && panel < static_cast<int>(tops.size()) ? tops[panel] : -1;
  log(Call("panelTop", panel) + " -> " + std::to_string(top));
  return top;
}
int RecordingChartControl::panelBottom(int panel) const {
  const int bottom = panel >= 0 && panel < static_cast<int>(bottoms.size()) ? bottoms[panel] : -1;
  log(Call("panelBottom", panel) + " -> " + std::to_string(bottom));
  return bottom;
}
void RecordingChartControl::setPanelTop(int panel, int pixels) {
  log(Call("setPanelTop", panel, pixels));
  if (panel >= 0) {
    // Setting the top of panel 3 first fills panels 0 to 2 with -1 so they read as unset; a
    // negative panel is logged but stored nowhere.
    if (panel >= static_cast<int>(tops.size())) tops.resize(panel + 1, -1);
    tops[panel] = pixels;
  }
}
void RecordingChartControl::setPanelBottom(int panel, int pixels) {
  log(Call("setPanelBottom", panel, pixels));
  if (panel >= 0) {
    if (panel >= static_cast<int>(bottoms.size())) bottoms.resize(panel + 1, -1);
    bottoms[panel] = pixels;
  }
}
int RecordingChartControl::addSeries(const std::string& name, int type, int panel) {
  // The name is registered only when the panel exists, so after a call with a bad panel a later
  // call with a good one can still add it.
  const int added = panel >= 0 && panel < panels_ && series_.add(name) ? 1 : 0;
  log(Call("addSeries", name, type, panel) + " -> " + std::to_string(added));
  return added;
}
void RecordingChartControl::removeSeries(const std::string& name) {
  log(Call("removeSeries", name));
  series_.remove(name);
}
void RecordingChartControl::setLineWeight(const std::string& series, int weight) { log(Call("setLineWeight", series, weight)); }
void RecordingChartControl::setSeriesColour(const std::string& series, int32_t colour) { log(Call("setSeriesColour", series, colour)); }
void RecordingChartControl::setRecordColour(int record, const std::string& series, int32_t colour) {
  log(Call("setRecordColour", record, series, colour));
}
void RecordingChartControl::setSelectable(int type, const std::string& key, bool selectable) {
  log(Call("setSelectable", type, key, selectable));
}
void RecordingChartControl::setSeriesVisible(const std::string& series, bool visible) { log(Call("setSeriesVisible", series, visible)); }
bool RecordingChartControl::seriesSelected(const std::string& series) const {
  // True only for the name held in selectedSeries; an empty name never matches.
  const bool selected = !series.empty() && series == selectedSeries;
  log(Call("seriesSelected", series) + " -> " + ChartArg(selected));
  return selected;
}
double RecordingChartControl::dateValue(int year, int month, int day, int hour, int minute, int second) const {
  const double value = ChartDateValue(year, month, day, hour, minute, second);
  log(Call("dateValue", year, month, day, hour, minute, second) + " -> " + ChartArg(value));
  return value;
}
void RecordingChartControl::appendValue(const std::string& series, double date, double value) {
  log(Call("appendValue", series, date, value));
  // The date is only logged; the value is kept by its record number.
  series_.append(series, value);
}
void RecordingChartControl::addMarker(int panel, double value, int record, int code, const std::string& key,
                                      const std::string& text) {
  log(Call("addMarker", panel, value, record, code, key, text));
}
void RecordingChartControl::removeAll() {
  // Resets series, panels, visible range and panel places; drawing settings, cross-hairs and the
  // selected series are kept.
  log(Call("removeAll"));
  series_.clear();
  panels_ = 0;
  first_ = last_ = 0;
  tops.clear();
  bottoms.clear();
}
int RecordingChartControl::recordsInView() const {
  // With a range set (first_ above 0 and last_ not below it) the count is its length, so records
  // 11 to 30 give 20; otherwise every record counts.
  const int count = last_ >= first_ && first_ > 0 ? last_ - first_ + 1 : series_.recordCount();
  log(Call("recordsInView") + " -> " + std::to_string(count));
  return count;
}
int RecordingChartControl::recordCount() const {
  log(Call("recordCount") + " -> " + std::to_string(series_.recordCount()));
  return series_.recordCount();
}
int RecordingChartControl::firstVisible() const {
  // A first_ of 0 means no range was set: the first visible record is then 1, or 0 when there are
  // no records.
  const int first = first_ > 0 ? first_ : (series_.recordCount() > 0 ? 1 : 0);
  log(Call("firstVisible") + " -> " + std::to_string(first));
  return first;
}
int RecordingChartControl::lastVisible() const {
  // An unset last_ reads as the last record.
  const int last = last_ > 0 ? last_ : series_.recordCount();
  log(Call("lastVisible") + " -> " + std::to_string(last));
  return last;
}
void RecordingChartControl::setFirstVisible(int record) {
  log(Call("setFirstVisible", record));
  first_ = record;
}
void RecordingChartControl::setLastVisible(int record) {
  log(Call("setLastVisible", record));
  last_ = record;
}
void RecordingChartControl::showAll() {
  log(Call("showAll"));
  // Zero marks both ends as unset, so the queries above fall back to all records.
  first_ = last_ = 0;
}
void RecordingChartControl::zoomIn(int records) { log(Call("zoomIn", records)); }
void RecordingChartControl::zoomOut(int records) { log(Call("zoomOut", records)); }
void RecordingChartControl::zoomSelect() { log(Call("zoomSelect")); }
void RecordingChartControl::setZoomColour(int32_t colour) { log(Call("setZoomColour", colour)); }
void RecordingChartControl::setZoomNoticeWindow(intptr_t window) {
  // Only whether a window was given is logged, so the line does not depend on the handle's value.
  log(Call("setZoomNoticeWindow", window != 0 ? "window" : "none"));
}
bool RecordingChartControl::crossHairs() const {
  log(Call("crossHairs") + " -> " + ChartArg(crossHairs_));
  return crossHairs_;
}
void RecordingChartControl::setCrossHairs(bool on) {
  log(Call("setCrossHairs", on));
  crossHairs_ = on;
}
void RecordingChartControl::setCommandReady(bool ready) { log(Call("setCommandReady", ready)); }
void RecordingChartControl::setFontSize(int points) { log(Call("setFontSize", points)); }
void RecordingChartControl::setFontName(const std::string& name) { log(Call("setFontName", name)); }
void RecordingChartControl::setDrawingColour(int32_t colour) { log(Call("setDrawingColour", colour)); }
int RecordingChartControl::drawingSetting(int type, const std::string& key) const {
  // Settings are keyed by key alone, type appearing only in the log; an unknown key reads 0.
  auto it = drawingSettings.find(key);
  const int value = it == drawingSettings.end() ? 0 : it->second;
  log(Call("drawingSetting", type, key) + " -> " + std::to_string(value));
  return value;
}
void RecordingChartControl::setDrawingSetting(int type, const std::string& key, int value) {
  log(Call("setDrawingSetting", type, key, value));
  // Stored so drawingSetting returns it afterwards.
  drawingSettings[key] = value;
}
void RecordingChartControl::startTextObject(const std::string& key) { log(Call("startTextObject", key)); }
void RecordingChartControl::startLineStudy(int studyType, const std::string& key) { log(Call("startLineStudy", studyType, key)); }
void RecordingChartControl::deleteDrawing(int type, const std::string& key) { log(Call("deleteDrawing", type, key)); }
void RecordingChartControl::removeDrawings() { log(Call("removeDrawings")); }
// The style, colour and scale setters that follow only log their arguments.
void RecordingChartControl::setPriceStyle(int style) { log(Call("setPriceStyle", style)); }
void RecordingChartControl::setStyleSize(int which, double size) { log(Call("setStyleSize", which, size)); }
void RecordingChartControl::setThreeDCandles(bool on) { log(Call("setThreeDCandles", on)); }
void RecordingChartControl::setDisplayTitles(bool on) { log(Call("setDisplayTitles", on)); }
void RecordingChartControl::setXGrid(bool on) { log(Call("setXGrid", on)); }
void RecordingChartControl::setYGrid(bool on) { log(Call("setYGrid", on)); }
void RecordingChartControl::setPanelBorders(bool on) { log(Call("setPanelBorders", on)); }
void RecordingChartControl::setPanelSeparators(bool on) { log(Call("setPanelSeparators", on)); }
void RecordingChartControl::setBackgroundColour(int32_t colour) { log(Call("setBackgroundColour", colour)); }
void RecordingChartControl::setForegroundColour(int32_t colour) { log(Call("setForegroundColour", colour)); }
void RecordingChartControl::setGridColour(int32_t colour) { log(Call("setGridColour", colour)); }
void RecordingChartControl::setGradientTopColour(int32_t colour) { log(Call("setGradientTopColour", colour)); }
void RecordingChartControl::setGradientBottomColour(int32_t colour) { log(Call("setGradientBottomColour", colour)); }
void RecordingChartControl::setUpColour(int32_t colour) { log(Call("setUpColour", colour)); }
void RecordingChartControl::setDownColour(int32_t colour) { log(Call("setDownColour", colour)); }
void RecordingChartControl::setOutlineUpColour(int32_t colour) { log(Call("setOutlineUpColour", colour)); }
void RecordingChartControl::setOutlineDownColour(int32_t colour) { log(Call("setOutlineDownColour", colour)); }
void RecordingChartControl::setSeparatorColour(int32_t colour) { log(Call("setSeparatorColour", colour)); }
void RecordingChartControl::setScaleAlignment(int side) { log(Call("setScaleAlignment", side)); }
void RecordingChartControl::setRightSpace(int records) { log(Call("setRightSpace", records)); }
void RecordingChartControl::setScaleType(int type) { log(Call("setScaleType", type)); }
void RecordingChartControl::setProp2(int value) { log(Call("setProp2", value)); }
void RecordingChartControl::applyAndRedraw() { log(Call("applyAndRedraw")); }
void RecordingChartControl::refresh() { log(Call("refresh")); }
intptr_t RecordingChartControl::nativeHandle() const {
  log(Call("nativeHandle"));
  // The handle is always 0.
  return 0;
}
bool RecordingChartControl::writeBitmap(const std::string& path) {
  log(Call("writeBitmap", path));
  // Nothing is written; the call is logged and reported as done.
  return true;
}
void RecordingChartControl::print() { log(Call("print")); }

// ---- RecordingSurface ----

void RecordingSurface::log(std::string line) const { calls.push_back(std::move(line)); }

// Resets series and the panel count; there is no visible range or panel place to reset here.
void RecordingSurface::clearAll() {
  log(Call("clearAll"));
  series_.clear();
  panels_ = 0;
}
int RecordingSurface::addPanel() {
  log(Call("addPanel") + " -> " + std::to_string(panels_));
  return panels_++;
}
int RecordingSurface::addSeries(const std::string& name, int type, int panel) {
  // Same rule as the control's addSeries, but the result is not added to the log line.
  const int added = panel >= 0 && panel < panels_ && series_.add(name) ? 1 : 0;
  log(Call("addSeries", name, type, panel));
  return added;
}
void RecordingSurface::setSeriesColor(const std::string& series, int32_t colour) { log(Call("setSeriesColor", series, colour)); }
void RecordingSurface::setSeriesWeight(const std::string& series, int weight) { log(Call("setSeriesWeight", series, weight)); }
void RecordingSurface::setSeriesVisible(const std::string& series, bool visible) { log(Call("setSeriesVisible", series, visible)); }
void RecordingSurface::setProp2(int value) { log(Call("setProp2", value)); }
double RecordingSurface::dateX(int year, int month, int day, int hour, int minute, int second) const {
  const double value = ChartDateValue(year, month, day, hour, minute, second);
  log(Call("dateX", year, month, day, hour, minute, second) + " -> " + ChartArg(value));
  return value;
}
void RecordingSurface::appendPoint(const std::string& series, double x, double value) {
  log(Call("appendPoint", series, x, value));
  // Values are kept by record number; x appears only in the log.
  series_.append(series, value);
}
void RecordingSurface::setBarColor(int record, const std::string& series, int32_t colour) {
  log(Call("setBarColor", record, series, colour));
}
double RecordingSurface::pointValue(const std::string& series, int record) const {
  // Reads a value appended earlier by record number from 1; an unknown series or record gives
  // kChartNoValue.
  const double value = series_.value(series, record);
  log(Call("pointValue", series, record) + " -> " + ChartArg(value));
  return value;
}
void RecordingSurface::setPointValue(const std::string& series, int record, double value) {
  log(Call("setPointValue", series, record, value));
  // Only records already appended are overwritten.
  series_.setValue(series, record, value);
}
void RecordingSurface::addMarker(int panel, double value, int record, int kind, const std::string& name,
                                 const std::string& text) {
  log(Call("addMarker", panel, value, record, kind, name, text));
}
// Marker, panel-height and display setters here only log.
void RecordingSurface::setMarkerFlag(int kind, const std::string& name, bool flag) { log(Call("setMarkerFlag", kind, name, flag)); }
void RecordingSurface::setPanelHeight(int panel, int pixels) { log(Call("setPanelHeight", panel, pixels)); }
void RecordingSurface::setBackgroundColor(int32_t colour) { log(Call("setBackgroundColor", colour)); }
void RecordingSurface::setForegroundColor(int32_t colour) { log(Call("setForegroundColor", colour)); }
void RecordingSurface::setGridColor(int32_t colour) { log(Call("setGridColor", colour)); }
void RecordingSurface::setGradientTopColor(int32_t colour) { log(Call("setGradientTopColor", colour)); }
void RecordingSurface::setGradientBottomColor(int32_t colour) { log(Call("setGradientBottomColor", colour)); }
void RecordingSurface::setPanelSeparators(bool on) { log(Call("setPanelSeparators", on)); }
void RecordingSurface::setDisplayTitles(bool on) { log(Call("setDisplayTitles", on)); }
void RecordingSurface::setPanelBorders(bool on) { log(Call("setPanelBorders", on)); }
void RecordingSurface::setXGrid(bool on) { log(Call("setXGrid", on)); }
void RecordingSurface::setYGrid(bool on) { log(Call("setYGrid", on)); }
void RecordingSurface::setProp7(bool flag) { log(Call("setProp7", flag)); }
void RecordingSurface::setProp15(bool flag) { log(Call("setProp15", flag)); }
void RecordingSurface::setProp34(int value) { log(Call("setProp34", value)); }
void RecordingSurface::setProp54(int value) { log(Call("setProp54", value)); }
void RecordingSurface::setScaleAlignment(int side) { log(Call("setScaleAlignment", side)); }
void RecordingSurface::setZoomColor(int32_t colour) { log(Call("setZoomColor", colour)); }
void RecordingSurface::zoomSelect() { log(Call("zoomSelect")); }
void RecordingSurface::applyAndRedraw() { log(Call("applyAndRedraw")); }
void RecordingSurface::refresh() { log(Call("refresh")); }
intptr_t RecordingSurface::nativeHandle() const {
  log(Call("nativeHandle"));
  return 0;
}
// Nothing is written; true is returned.
bool RecordingSurface::saveBitmap(const std::string& path) {
  log(Call("saveBitmap", path));
  return true;
}
void RecordingSurface::print() { log(Call("print")); }
// Only logs; the series and panel count stay as they were.
void RecordingSurface::release() { log(Call("release")); }

}  // namespace mv
