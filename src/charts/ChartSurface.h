// What the analysis and portfolio charts ask of the chart drawing surface, in the order a build
// calls it: clearAll, the settings, addPanel, then per series addSeries, setSeriesColor,
// setSeriesWeight, setProp2 and its points (dateX, appendPoint, setBarColor), and applyAndRedraw
// last.
//
// Records count from 1; kChartNoValue (charts/ChartControl.h) leaves a point empty; colours are
// 0x00BBGGRR numbers. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "charts/ChartControl.h"

namespace mv {

// Marker kinds of the analysis charts: a dot with its text, an up marker and a down marker.
inline constexpr int kMarkerDot = 7;
inline constexpr int kMarkerUp = 350;
inline constexpr int kMarkerDown = 351;

class ChartSurface {
 public:
  virtual ~ChartSurface() = default;

  // Removes all panels, series and markers.
  virtual void clearAll() = 0;
  virtual int addPanel() = 0;
  virtual int addSeries(const std::string& name, int type, int panel) = 0;
  virtual void setSeriesColor(const std::string& series, int32_t colour) = 0;
  virtual void setSeriesWeight(const std::string& series, int weight) = 0;
  // False: not drawn; the series only widens the scale.
  virtual void setSeriesVisible(const std::string& series, bool visible) = 0;
  virtual void setProp2(int value) = 0;
  virtual double dateX(int year, int month, int day, int hour, int minute, int second) const = 0;
  virtual void appendPoint(const std::string& series, double x, double value) = 0;
  virtual void setBarColor(int record, const std::string& series, int32_t colour) = 0;
  // A point's value by record (from 1); kChartNoValue for an empty or missing one.
  virtual double pointValue(const std::string& series, int record) const = 0;
  virtual void setPointValue(const std::string& series, int record, double value) = 0;
  // kind 7 (dot with text), 350 (up), 351 (down).
  virtual void addMarker(int panel, double value, int record, int kind, const std::string& name,
                         const std::string& text) = 0;
  virtual void setMarkerFlag(int kind, const std::string& name, bool flag) = 0;
  // Fixes the panel's height in pixels; the other panels share the rest.
  virtual void setPanelHeight(int panel, int pixels) = 0;
  virtual void setBackgroundColor(int32_t colour) = 0;
  virtual void setForegroundColor(int32_t colour) = 0;
  virtual void setGridColor(int32_t colour) = 0;
  virtual void setGradientTopColor(int32_t colour) = 0;
  virtual void setGradientBottomColor(int32_t colour) = 0;
  virtual void setPanelSeparators(bool on) = 0;
  virtual void setDisplayTitles(bool on) = 0;
  virtual void setPanelBorders(bool on) = 0;
  virtual void setXGrid(bool on) = 0;
  virtual void setYGrid(bool on) = 0;
  // Set false then true for a date axis; true then false for an axis of positions, on which
  // points lie in the order appended whatever x they carry.
  virtual void setProp7(bool flag) = 0;
  virtual void setProp15(bool flag) = 0;
  virtual void setProp34(int value) = 0;
  virtual void setProp54(int value) = 0;
  // 1 left, 2 right.
  virtual void setScaleAlignment(int side) = 0;
  virtual void setZoomColor(int32_t colour) = 0;
  virtual void zoomSelect() = 0;
  virtual void applyAndRedraw() = 0;
  // Repaints as it stands.
  virtual void refresh() = 0;
  // The native window of the surface.
  virtual intptr_t nativeHandle() const = 0;
  virtual bool saveBitmap(const std::string& path) = 0;
  virtual void print() = 0;
  // Removes the drawings (called, then clearAll, before the window goes).
  virtual void release() = 0;
};

}  // namespace mv
