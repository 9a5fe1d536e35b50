// The chart drawing surface of every chart of the program: stacked panels of bars, candles,
// lines and histograms, trade markers, grids and value scales, a date or position axis, zoom and
// cross hairs, drawn with QPainter.
//
// Data is kept as given: per series one value per record (kChartNoValue for none) and, where set,
// one colour per record, as 0x00BBGGRR numbers turned into QColors only while painting. On the
// date axis the records are the distinct x values in ascending order, shared by all series; on
// the position axis a series' n-th point is record n, whatever x it carries.
//
// Painting costs in proportion to the pixels, not the records: when the records in view
// outnumber the pixel columns, each column draws one stroke from the lowest to the highest
// value of its records.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "charts/ChartControl.h"
#include "charts/ChartDrawings.h"
#include "charts/ChartSurface.h"

class QPainter;
class QPrinter;

namespace mv {

class ChartWidget : public QWidget, public ChartControl, public ChartSurface {
  Q_OBJECT

 public:
  explicit ChartWidget(QWidget* parent = nullptr);
  ~ChartWidget() override;

  // ---- Shared by both interfaces ----
  int addPanel() override;
  int addSeries(const std::string& name, int type, int panel) override;
  void setSeriesVisible(const std::string& series, bool visible) override;
  // Codes 100-336 are trade markers; 7 a dot with its text, 350 an up and 351 a down marker.
  void addMarker(int panel, double value, int record, int code, const std::string& key,
                 const std::string& text) override;
  void setProp2(int value) override;
  void setDisplayTitles(bool on) override;
  void setXGrid(bool on) override;
  void setYGrid(bool on) override;
  void setPanelBorders(bool on) override;
  void setPanelSeparators(bool on) override;
  void setScaleAlignment(int side) override;
  void zoomSelect() override;
  void applyAndRedraw() override;
  void refresh() override;
  intptr_t nativeHandle() const override;
  void print() override;

  // ---- ChartControl ----
  int panelCount() const override;
  int panelTop(int panel) const override;
  int panelBottom(int panel) const override;
  void setPanelTop(int panel, int pixels) override;
  void setPanelBottom(int panel, int pixels) override;
  void removeSeries(const std::string& name) override;
  void setLineWeight(const std::string& series, int weight) override;
  void setSeriesColour(const std::string& series, int32_t colour) override;
  void setRecordColour(int record, const std::string& series, int32_t colour) override;
  void setSelectable(int type, const std::string& key, bool selectable) override;
  bool seriesSelected(const std::string& series) const override;
  double dateValue(int year, int month, int day, int hour, int minute, int second) const override;
  void appendValue(const std::string& series, double date, double value) override;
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
  void setRightSpace(int records) override;
  void setScaleType(int type) override;
  bool writeBitmap(const std::string& path) override;

  // ---- ChartSurface ----
  void clearAll() override;
  void setSeriesColor(const std::string& series, int32_t colour) override;
  void setSeriesWeight(const std::string& series, int weight) override;
  double dateX(int year, int month, int day, int hour, int minute, int second) const override;
  void appendPoint(const std::string& series, double x, double value) override;
  void setBarColor(int record, const std::string& series, int32_t colour) override;
  double pointValue(const std::string& series, int record) const override;
  void setPointValue(const std::string& series, int record, double value) override;
  void setMarkerFlag(int kind, const std::string& name, bool flag) override;
  void setPanelHeight(int panel, int pixels) override;
  void setBackgroundColor(int32_t colour) override;
  void setForegroundColor(int32_t colour) override;
  void setGridColor(int32_t colour) override;
  void setGradientTopColor(int32_t colour) override;
  void setGradientBottomColor(int32_t colour) override;
  void setProp7(bool flag) override;
  void setProp15(bool flag) override;
  void setProp34(int value) override;
  void setProp54(int value) override;
  void setZoomColor(int32_t colour) override;
  bool saveBitmap(const std::string& path) override;
  void release() override;

  // ---- Drawing ----
  // Draws the chart as it would fill a widget of `size`.
  void paintChart(QPainter& painter, const QSize& size) const;
  QImage renderImage(const QSize& size) const;
  // The size images and prints are drawn at: the widget's, or 800 x 600 when it is smaller than
  // 200 x 150 (not laid out yet).
  QSize outputSize() const;
  // Prints the chart on one page of `printer`, scaled to the page keeping its proportions.
  bool printTo(QPrinter& printer) const;

  // ---- Geometry at a size, as paintChart lays it out ----
  // The horizontal pixel of a record's centre; -1 when it is not in view.
  int recordX(int record, const QSize& size) const;
  // The vertical pixel of a value in a panel.
  int valueY(int panel, double value, const QSize& size) const;
  // The plot area (without the value scale and the axis labels).
  QRect plotRect(const QSize& size) const;
  bool positionAxis() const { return prop7_ || !prop15_; }
  // The highest close less the lowest over every price series; 0 without prices.
  double closeRange() const;

  // ---- Drawing tools ----
  // A click on a drawing selects it (seriesSelected answers true for its key) and a drag moves
  // it; drawings stay when the series are loaded again and go with removeDrawings or
  // deleteDrawing.
  struct Drawing;
  const std::vector<Drawing>& drawings() const { return drawings_; }
  // The strokes of a drawing at a size, as paintChart draws them.
  std::vector<DrawPrimitive> drawingShape(const Drawing& drawing, const QSize& size) const;

 signals:
  // A zoom rectangle ended and now shows these records.
  void zoomSelected(int first, int last);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 public:
  struct Series {
    std::string name;
    int type = kSeriesLine;
    int panel = 0;
    int32_t colour = 0x00FFFFFF;
    int weight = 1;
    bool visible = true;
    int appended = 0;             // points appended (the position axis places by this)
    std::vector<double> values;   // by record from 0
    std::vector<int32_t> colours; // by record; -1 none; empty until one is set
    // The lowest and highest value of each block of records, rebuilt when a value changed, so
    // that a pixel column of many records reads whole blocks.
    mutable std::vector<double> blockLow;
    mutable std::vector<double> blockHigh;
    mutable bool blocksStale = true;
  };
  struct Marker {
    int panel = 0;
    double value = 0;
    int record = 0;
    int code = 0;
    std::string key;
    std::string text;
  };
  struct Drawing {
    int type = 0;  // line study 0-12, or -1 for a text object
    std::string key;
    int panel = 0;
    int32_t colour = 0;
    int record1 = 0, record2 = 0;
    double value1 = 0, value2 = 0;
    std::string text;
    int fontSize = 8;  // text objects: the font set when they were placed
    std::string fontName;
  };

 private:
  struct Panel {
    int top = -1;     // edges set by the caller; -1 none
    int bottom = -1;
    int height = -1;  // fixed height; -1 none
  };
  struct Layout;
  struct Painting;  // the steps of paintChart
  Layout layout(const QSize& size) const;
  Series* find(const std::string& name);
  const Series* find(const std::string& name) const;
  int recordOf(Series& series, double x);
  void clampRange();
  int recordAt(int x, const QSize& size) const;
  double valueAt(int panel, int y, const QSize& size) const;
  int panelAt(int y, const QSize& size) const;
  std::vector<DrawPrimitive> shapeOf(const Drawing& drawing, const Layout& l) const;
  DrawMeasures measuresOf(const Drawing& drawing, const Layout& l, DrawPoint a, DrawPoint b) const;
  QRectF textBox(const Drawing& drawing, const Layout& l) const;
  int drawingAt(QPoint at, const Layout& l) const;
  void paintDrawings(QPainter& painter, const Layout& l) const;
  void moveDrawing(const std::string& key, QPoint from, QPoint to);

  std::vector<Panel> panels_;
  std::vector<Series> series_;
  std::map<std::string, size_t> byName_;
  std::vector<double> xs_;  // x of each record
  std::vector<Marker> markers_;
  std::vector<Drawing> drawings_;
  std::map<std::pair<int, std::string>, bool> selectable_;
  std::map<std::string, int> drawingSettings_;
  std::string selected_;

  int first_ = 0;  // 0: all records
  int last_ = 0;
  int rightSpace_ = 0;

  int priceStyle_ = 0;
  double styleSize1_ = 1;
  double styleSize2_ = 1;

  bool threeD_ = false;
  bool titles_ = true;
  bool xGrid_ = true;
  bool yGrid_ = true;
  bool borders_ = false;
  bool separators_ = true;
  int32_t background_ = 0x00000000;
  int32_t foreground_ = 0x00FFFFFF;
  int32_t grid_ = 0x00404040;
  int32_t gradientTop_ = -1;
  int32_t gradientBottom_ = -1;
  int32_t up_ = 0x0000FF00;
  int32_t down_ = 0x000000FF;
  int32_t outlineUp_ = -1;
  int32_t outlineDown_ = -1;
  int32_t separator_ = 0x00808080;
  int scaleSide_ = 2;
  int scaleType_ = 2;
  int prop2_ = 0;
  int prop34_ = 0;
  bool prop7_ = false;
  bool prop15_ = true;

  int32_t zoomColour_ = 0x00C0C0C0;
  intptr_t zoomNotice_ = 0;
  bool crossHairs_ = false;
  bool commandReady_ = true;
  int fontSize_ = 8;
  std::string fontName_;
  int32_t drawingColour_ = 0x00FFFFFF;

  // Mouse: the armed tool and the drag under way.
  enum class Tool { None, Zoom, LineStudy, Text };
  Tool tool_ = Tool::None;
  int pendingStudy_ = 0;
  std::string pendingKey_;
  bool dragging_ = false;
  bool moving_ = false;  // dragging the selected drawing
  QPoint dragFrom_;
  QPoint dragTo_;
  QPoint cursor_{-1, -1};
};

// Writes an image by its file name's extension: PNG, JPEG (.jpg, .jpeg), BMP and GIF; any other
// or no extension gets ".png" added. The path written, or "" when it cannot be written.
std::string WriteChartImage(const QImage& image, const std::string& path);
// Writes an image as "Save Chart To File..." does: in the format its name's last three
// characters choose (charts/ChartImageName.h), under the name as given, through a temporary
// file in the same folder renamed over the target once complete. False when it cannot be
// written; nothing is then left behind.
bool SaveChartImageFile(const QImage& image, const std::string& path);

}  // namespace mv
