#include "charts/ui/ChartRefreshPoster.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QWidget>

#include "charts/ChartRefresh.h"

namespace mv {
namespace {

// On the charts thread: queue the notice to the main thread, which owns every widget.
void PostResizeToWidget(intptr_t window) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [window] {
        QWidget* widget = QWidget::find(static_cast<WId>(window));
        if (!widget) return;
        QResizeEvent resized(widget->size(), widget->size());
        QCoreApplication::sendEvent(widget, &resized);
        widget->update();
      },
      Qt::QueuedConnection);
}

}  // namespace

void InstallChartWidgetResizePoster() { SetChartResizePoster(PostResizeToWidget); }

}  // namespace mv
