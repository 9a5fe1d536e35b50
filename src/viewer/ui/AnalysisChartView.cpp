#include "viewer/ui/AnalysisChartView.h"

#include <QFrame>
#include <QVBoxLayout>
#include <algorithm>

#include "charts/ui/ChartWidget.h"
#include "viewer/AnalysisCharts.h"
#include "viewer/AnalysisPages.h"

namespace mv {

ChartWidget* AttachAnalysisChart(QFrame* area) {
  auto* layout = new QVBoxLayout(area);
  const int frame = area->frameWidth();
  layout->setContentsMargins(frame, frame, frame, frame);
  auto* chart = new ChartWidget(area);
  chart->setObjectName("analysisChart");
  layout->addWidget(chart);
  return chart;
}

void DrawAnalysisChart(ChartWidget* chart, AnalysisWindowState& state, int32_t reportKind, const std::string& sizeEntry,
                       QWidget* owner) {
  if (!chart) return;
  AnalysisChartJob job;
  job.surface = chart;
  job.control = chart;
  job.state = &state;
  job.reportKind = reportKind;
  // An empty entry (no size offered) reads as 0, as "[All]" does: no equity file has that size.
  job.portfolioSize = std::max(PortfolioSizeOfEntry(sizeEntry), 0);
  job.dpiY = 96;  // Qt scales the 96-dpi units itself
  job.owner = owner;
  (void)BuildAnalysisChart(job);
}

}  // namespace mv
