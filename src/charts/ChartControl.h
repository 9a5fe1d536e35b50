// What the chart windows ask of the chart drawing surface: panels with pixel edges, series of
// bars, candles, lines and histograms appended by date, per-record colours, trade markers, the
// visible range and zoom, cross hairs, drawings, the price display styles, the appearance
// properties, bitmap writing and printing.
//
// Records count from 1. A date is the value of `DateValue` (a day number plus the time of day as
// a fraction); a value of `kChartNoValue` leaves its record empty (a gap). Colours are
// 0x00BBGGRR numbers.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

// The value of an empty point.
inline constexpr double kChartNoValue = -987654321.0;

// Series types.
inline constexpr int kSeriesOhlcBar = 500;
inline constexpr int kSeriesCandle = 501;
inline constexpr int kSeriesLine = 502;
inline constexpr int kSeriesHistogram = 503;
inline constexpr int kSeriesHlcBar = 506;

// Drawing kinds of `DeleteDrawing` and the drawing setting.
inline constexpr int kDrawingLineStudy = 604;
inline constexpr int kDrawingText = 504;

// Price display styles.
enum ChartPriceStyle : int {
  kStyleStandard = 0,
  kStylePointAndFigure = 1,
  kStyleRenko = 2,
  kStyleKagi = 3,
  kStyleThreeLineBreak = 4,
  kStyleEquivolume = 5,
  kStyleEquivolumeShadow = 6,
  kStyleCandleVolume = 7,
};

// The x value of a moment: its day number (core/Dates.h) plus the time of day as a fraction of
// a day. 0 for an invalid date.
double ChartDateValue(int year, int month, int day, int hour, int minute, int second);

class ChartControl {
 public:
  virtual ~ChartControl() = default;

  // ---- Panels ----
  // Adds a panel below the others; returns its index (from 0).
  virtual int addPanel() = 0;
  virtual int panelCount() const = 0;
  // A panel's top and bottom edges in pixels, as laid out for the current size.
  virtual int panelTop(int panel) const = 0;
  virtual int panelBottom(int panel) const = 0;
  virtual void setPanelTop(int panel, int pixels) = 0;
  virtual void setPanelBottom(int panel, int pixels) = 0;

  // ---- Series ----
  // Adds a series of a type (500, 501, 502, 503, 506) to a panel; returns 1 when added, 0 when
  // the name is taken or the panel does not exist. Bars and candles are four (three for 506)
  // series "<name>.OPEN", ".HIGH", ".LOW" and ".CLOSE" of the same type.
  virtual int addSeries(const std::string& name, int type, int panel) = 0;
  virtual void removeSeries(const std::string& name) = 0;
  virtual void setLineWeight(const std::string& series, int weight) = 0;
  virtual void setSeriesColour(const std::string& series, int32_t colour) = 0;
  // The colour of one record of a series (record from 1).
  virtual void setRecordColour(int record, const std::string& series, int32_t colour) = 0;
  // False: the object (a zero line or a marker set) of that type and key is not offered for
  // selection by the user.
  virtual void setSelectable(int type, const std::string& key, bool selectable) = 0;
  // False: the series is not drawn; its values still widen its panel's scale and serve the
  // price styles that size by volume.
  virtual void setSeriesVisible(const std::string& series, bool visible) = 0;
  // Whether the user selected (clicked) the series.
  virtual bool seriesSelected(const std::string& series) const = 0;
  virtual double dateValue(int year, int month, int day, int hour, int minute, int second) const = 0;
  // Appends a value at a date; kChartNoValue leaves the record empty.
  virtual void appendValue(const std::string& series, double date, double value) = 0;
  // A trade marker: `code` 100-136 (no text), 200-236 (text), 300-336 (text, short side):
  // code % 100 is the colour index 1-16, plus 20 for a marker pointing down (drawn above the
  // value).
  virtual void addMarker(int panel, double value, int record, int code, const std::string& key,
                         const std::string& text) = 0;
  // Removes every series, panel and marker.
  virtual void removeAll() = 0;

  // ---- Visible range and zoom ----
  virtual int recordsInView() const = 0;
  virtual int recordCount() const = 0;
  virtual int firstVisible() const = 0;
  virtual int lastVisible() const = 0;
  virtual void setFirstVisible(int record) = 0;
  virtual void setLastVisible(int record) = 0;
  virtual void showAll() = 0;
  virtual void zoomIn(int records) = 0;
  virtual void zoomOut(int records) = 0;
  // The next mouse drag selects the records to zoom to.
  virtual void zoomSelect() = 0;
  virtual void setZoomColour(int32_t colour) = 0;
  // The window told when a zoom selection ends (0 for none).
  virtual void setZoomNoticeWindow(intptr_t window) = 0;
  virtual bool crossHairs() const = 0;
  virtual void setCrossHairs(bool on) = 0;
  // Set false, then true, before each toolbar command.
  virtual void setCommandReady(bool ready) = 0;

  // ---- Drawings ----
  // The font of the next text object.
  virtual void setFontSize(int points) = 0;
  virtual void setFontName(const std::string& name) = 0;
  virtual void setDrawingColour(int32_t colour) = 0;
  virtual int drawingSetting(int type, const std::string& key) const = 0;
  virtual void setDrawingSetting(int type, const std::string& key, int value) = 0;
  virtual void startTextObject(const std::string& key) = 0;
  virtual void startLineStudy(int studyType, const std::string& key) = 0;
  virtual void deleteDrawing(int type, const std::string& key) = 0;
  virtual void removeDrawings() = 0;

  // ---- Price display style ----
  virtual void setPriceStyle(int style) = 0;
  // which 1: box, break or reversal size; 2: reversal or points-or-percent.
  virtual void setStyleSize(int which, double size) = 0;

  // ---- Appearance ----
  virtual void setThreeDCandles(bool on) = 0;
  virtual void setDisplayTitles(bool on) = 0;
  virtual void setXGrid(bool on) = 0;
  virtual void setYGrid(bool on) = 0;
  virtual void setPanelBorders(bool on) = 0;
  virtual void setPanelSeparators(bool on) = 0;
  virtual void setBackgroundColour(int32_t colour) = 0;
  virtual void setForegroundColour(int32_t colour) = 0;
  virtual void setGridColour(int32_t colour) = 0;
  virtual void setGradientTopColour(int32_t colour) = 0;
  virtual void setGradientBottomColour(int32_t colour) = 0;
  virtual void setUpColour(int32_t colour) = 0;
  virtual void setDownColour(int32_t colour) = 0;
  // -1: the outline takes the candle's own colour.
  virtual void setOutlineUpColour(int32_t colour) = 0;
  virtual void setOutlineDownColour(int32_t colour) = 0;
  virtual void setSeparatorColour(int32_t colour) = 0;
  // 1 left, 2 right.
  virtual void setScaleAlignment(int side) = 0;
  // Empty record slots after the last record.
  virtual void setRightSpace(int records) = 0;
  // 1 logarithmic, 2 linear.
  virtual void setScaleType(int type) = 0;
  virtual void setProp2(int value) = 0;

  // ---- Output ----
  // Applies all changes and redraws.
  virtual void applyAndRedraw() = 0;
  // Repaints as it stands.
  virtual void refresh() = 0;
  // The native window of the surface.
  virtual intptr_t nativeHandle() const = 0;
  // Writes the chart as an image, its format by the extension (".png" added to an unknown
  // one). False when it cannot be written.
  virtual bool writeBitmap(const std::string& path) = 0;
  virtual void print() = 0;
};

}  // namespace mv
