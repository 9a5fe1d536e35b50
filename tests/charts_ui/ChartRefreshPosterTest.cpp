// A repaint request of the charts thread reaching a chart widget: two resize notices at the
// widget's current size, delivered on the main thread; a widget destroyed before its notices
// arrive receives nothing and nothing breaks.
#include <gtest/gtest.h>

#include <QResizeEvent>
#include <QTest>
#include <QThread>
#include <memory>

#include "charts/ChartRefresh.h"
#include "charts/ui/ChartRefreshPoster.h"
#include "charts/ui/ChartWidget.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Counts the resize notices a widget receives, with the thread they arrive on.
class ResizeCounter : public QObject {
 public:
  int count = 0;
  bool offMainThread = false;
  QSize last;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      ++count;
      last = static_cast<QResizeEvent*>(event)->size();
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
    }
    return false;
  }
};

TEST(ChartWidgetRefresh, RequestReachesTheWidgetTwice) {
  test::InstantSleep sleep;
  const ChartResizePoster previous = SetChartResizePoster(nullptr);
  InstallChartWidgetResizePoster();
  ASSERT_EQ(StartChartsThread(), 0);

  auto gone = std::make_unique<ChartWidget>();
  gone->resize(300, 200);
  gone->show();
  ChartWidget widget;
  widget.resize(420, 260);
  widget.show();
  QCoreApplication::processEvents();
  ResizeCounter counter;
  widget.installEventFilter(&counter);

  // The first widget goes before its notices arrive; the second one's follow them.
  ASSERT_EQ(PostChartRefresh(gone.get()), 0);
  gone.reset();
  ASSERT_EQ(PostChartRefresh(&widget), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.count >= 2; }, 30000));
  StopChartsThread();
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.count, 2);
  EXPECT_FALSE(counter.offMainThread);
  EXPECT_EQ(counter.last, QSize(420, 260));
  EXPECT_EQ(sleep.Waits(), (std::vector<uint32_t>{100, 100, 100, 100}));
  SetChartResizePoster(previous);
}

}  // namespace
}  // namespace mv
