// Stand-ins for the chart drawing surface that log every call, for tests of the code that
// builds charts without a window. Each call is one line "name(arg, arg, ...)" with texts as
// they are, numbers with up to 10 significant digits and flags as true or false; a call that
// returns something logs " -> result" after it.
//
// Besides logging they keep what a builder reads back: panel and record counts, each series'
// points by record in the order appended, and the visible range.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "charts/ChartControl.h"
#include "charts/ChartSurface.h"

namespace mv {

// The points of the series a recording surface was given.
class RecordedSeries {
 public:
  void clear();
  bool add(const std::string& name);
  void remove(const std::string& name);
  // Points arrive through append, so record i of a series is its i-th appended value; value and
  // setValue then read and overwrite a point by that record index.
  void append(const std::string& name, double value);
  double value(const std::string& name, int record) const;
  void setValue(const std::string& name, int record, double value);
  // Answers from records_ rather than from the length of any one series' vector.
  int recordCount() const { return records_; }

 private:
  // One vector per series name; std::map keeps the names sorted, so going through it runs in name
  // order, not in the order series were added.
  std::map<std::string, std::vector<double>> points_;
  int records_ = 0;
};

class RecordingChartControl : public ChartControl {
 public:
  // mutable because const overrides such as panelCount, seriesSelected and dateValue are calls too
  // and must be able to append here.
  mutable std::vector<std::string> calls;  // every call, in order

  int addPanel() override;
  int panelCount() const override;
  int panelTop(int panel) const override;
  int panelBottom(int panel) const override;
  void setPanelTop(int panel, int pixels) override;
  void setPanelBottom(int panel, int pixels) override;
  int addSeries(const std::string& name, int type, int panel) override;
  void removeSeries(const std::string& name) override;
  void setLineWeight(const std::string& series, int weight) override;
  void setSeriesColour(const std::string& series, int32_t colour) override;
  void setRecordColour(int record, const std::string& series, int32_t colour) override;
  void setSelectable(int type, const std::string& key, bool selectable) override;
  void setSeriesVisible(const std::string& series, bool visible) override;
  bool seriesSelected(const std::string& series) const override;
  double dateValue(int year, int month, int day, int hour, int minute, int second) const override;
  void appendValue(const std::string& series, double date, double value) override;
  void addMarker(int panel, double value, int record, int code, const std::string& key,
                 const std::string& text) override;
  void removeAll() override;
  int recordsInView() const override;
  int recordCount() const override;
  int firstVisible() const override;
  int lastVisible() const override;
  void setFirstVisible(int record) override;
  void setLastVisible(int record) override;
  void showAll() override;
  void zoomIn(int records) override;
  void zoomOut(int records) override;
  void zoomSelect() override;
  void setZoomColour(int32_t colour) override;
  void setZoomNoticeWindow(intptr_t window) override;
  bool crossHairs() const override;
  void setCrossHairs(bool on) override;
  void setCommandReady(bool ready) override;
  void setFontSize(int points) override;
  void setFontName(const std::string& name) override;
  void setDrawingColour(int32_t colour) override;
  int drawingSetting(int type, const std::string& key) const override;
  void setDrawingSetting(int type, const std::string& key, int value) override;
  void startTextObject(const std::string& key) override;
  void startLineStudy(int studyType, const std::string& key) override;
  void deleteDrawing(int type, const std::string& key) override;
  void removeDrawings() override;
  void setPriceStyle(int style) override;
  void setStyleSize(int which, double size) override;
  void setThreeDCandles(bool on) override;
  void setDisplayTitles(bool on) override;
  void setXGrid(bool on) override;
  void setYGrid(bool on) override;
  void setPanelBorders(bool on) override;
  void setPanelSeparators(bool on) override;
  void setBackgroundColour(int32_t colour) override;
  void setForegroundColour(int32_t colour) override;
  void setGridColour(int32_t colour) override;
  void setGradientTopColour(int32_t colour) override;
  void setGradientBottomColour(int32_t colour) override;
  void setUpColour(int32_t colour) override;
  void setDownColour(int32_t colour) override;
  void setOutlineUpColour(int32_t colour) override;
  void setOutlineDownColour(int32_t colour) override;
  void setSeparatorColour(int32_t colour) override;
  void setScaleAlignment(int side) override;
  void setRightSpace(int records) override;
  void setScaleType(int type) override;
  void setProp2(int value) override;
  void applyAndRedraw() override;
  void refresh() override;
  intptr_t nativeHandle() const override;
  bool writeBitmap(const std::string& path) override;
  void print() override;

  // What the next panel edge reads return when no edge was set (per panel, from 0).
  std::vector<int> tops;
  std::vector<int> bottoms;
  // What seriesSelected and drawingSetting answer.
  std::string selectedSeries;
  std::map<std::string, int> drawingSettings;

 private:
  // Takes the line by value and is const, so const overrides can log through it into the mutable
  // calls.
  void log(std::string line) const;
  // The points of each series given to the control, by record, as the file's header describes.
  RecordedSeries series_;
  // State behind the reads: the panel count, the first and last visible record, and the cross-hair
  // flag.
  int panels_ = 0;
  int first_ = 0;
  int last_ = 0;
  bool crossHairs_ = false;
};

// The same kind of recorder for the ChartSurface interface, whose calls carry other names
// (setSeriesColor, appendPoint, saveBitmap); it keeps series points and a panel count but has no
// visible range or cross-hair flag.
class RecordingSurface : public ChartSurface {
 public:
  // mutable for the same reason: dateX, pointValue and nativeHandle are const and still count as
  // calls.
  mutable std::vector<std::string> calls;  // every call, in order

  void clearAll() override;
  int addPanel() override;
  int addSeries(const std::string& name, int type, int panel) override;
  void setSeriesColor(const std::string& series, int32_t colour) override;
  void setSeriesWeight(const std::string& series, int weight) override;
  void setSeriesVisible(const std::string& series, bool visible) override;
  void setProp2(int value) override;
  double dateX(int year, int month, int day, int hour, int minute, int second) const override;
  void appendPoint(const std::string& series, double x, double value) override;
  void setBarColor(int record, const std::string& series, int32_t colour) override;
  // A builder can read back and overwrite points it appended, by series name and record, through
  // these two.
  double pointValue(const std::string& series, int record) const override;
  void setPointValue(const std::string& series, int record, double value) override;
  void addMarker(int panel, double value, int record, int kind, const std::string& name,
                 const std::string& text) override;
  void setMarkerFlag(int kind, const std::string& name, bool flag) override;
  void setPanelHeight(int panel, int pixels) override;
  void setBackgroundColor(int32_t colour) override;
  void setForegroundColor(int32_t colour) override;
  void setGridColor(int32_t colour) override;
  void setGradientTopColor(int32_t colour) override;
  void setGradientBottomColor(int32_t colour) override;
  void setPanelSeparators(bool on) override;
  void setDisplayTitles(bool on) override;
  void setPanelBorders(bool on) override;
  void setXGrid(bool on) override;
  void setYGrid(bool on) override;
  void setProp7(bool flag) override;
  void setProp15(bool flag) override;
  void setProp34(int value) override;
  void setProp54(int value) override;
  void setScaleAlignment(int side) override;
  void setZoomColor(int32_t colour) override;
  void zoomSelect() override;
  void applyAndRedraw() override;
  void refresh() override;
  intptr_t nativeHandle() const override;
  bool saveBitmap(const std::string& path) override;
  void print() override;
  void release() override;

 private:
  void log(std::string line) const;
  RecordedSeries series_;
  int panels_ = 0;
};

// "name(a, b, ...)" with each argument formatted as the recording surfaces log it.
std::string FormatChartCall(const std::string& name, const std::vector<std::string>& args);
// Overload resolution picks the rendering from the argument's static type, so 3 goes through the
// int overload and 3.0 through the double one.
std::string ChartArg(const std::string& text);
// Without this overload a string literal would convert to bool, a standard conversion that C++
// prefers over building a std::string, and would be rendered as a flag.
std::string ChartArg(const char* text);
std::string ChartArg(int value);
std::string ChartArg(double value);
std::string ChartArg(bool value);

}  // namespace mv
