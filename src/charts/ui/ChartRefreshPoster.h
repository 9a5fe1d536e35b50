// How the charts thread's resize notices reach chart widgets: each notice is queued to the main
// thread, which looks the window up by its handle and, when it still exists, has it lay itself
// out again at its current size and repaint. A widget destroyed in the meantime receives nothing.
#pragma once

namespace mv {

// Installs the poster of the charts thread (charts/ChartRefresh.h). Needs the application
// object; called once at start-up.
void InstallChartWidgetResizePoster();

}  // namespace mv
