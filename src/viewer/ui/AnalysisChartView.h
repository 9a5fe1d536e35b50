// The chart of a Detailed Analysis window: the program's chart widget filling the window's chart
// area, and the chart of the window's chart kind built on it from the selected report and
// portfolio size (viewer/AnalysisCharts.h).
#pragma once

#include <cstdint>
#include <string>

#include "viewer/AnalysisWindowState.h"

class QFrame;
class QWidget;

namespace mv {

class ChartWidget;

// A chart widget that fills `area` (and follows its size).
ChartWidget* AttachAnalysisChart(QFrame* area);

// Builds the state's chart kind on `chart` for the report kind and the "Portfolio Size:" entry
// (its text: a number, or "[All]"); the overflow message belongs to `owner`.
void DrawAnalysisChart(ChartWidget* chart, AnalysisWindowState& state, int32_t reportKind, const std::string& sizeEntry,
                       QWidget* owner);

}  // namespace mv
