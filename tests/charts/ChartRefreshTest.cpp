// The charts thread and the two refresh methods: a repaint request reaches the control's window
// twice, 100 ms apart, from the charts thread; the thread ends on its quit message even with
// requests behind it; without a thread a request is lost; the old method never asks the thread.
// The waits go through the sleep seam and the test waits on the posted notices themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChartsFixture.h"
#include "charts/ChartRefresh.h"
#include "charts/ChartSeriesLoad.h"
#include "charts/RecordingChart.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "prices/PriceFile.h"
#include "shell/Startup.h"

namespace mv {
namespace {

// What the charts thread did, in order: "sleep <ms>" and "post <window>", with the threads that
// posted; a gate can hold the poster until the test opens it.
struct RefreshLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<std::thread::id> posters;
  bool holdPoster = false;
  bool posterHeld = false;

  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    events.clear();
    posters.clear();
    holdPoster = posterHeld = false;
  }
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(event);
    changed.notify_all();
  }
  // Waits until `count` notices were posted (false if that never happens).
  bool WaitForPosts(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(30), [&] { return posters.size() >= count; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
};

RefreshLog& Refreshes() {
  static RefreshLog log;
  return log;
}

void RecordResizePost(intptr_t window) {
  RefreshLog& log = Refreshes();
  std::unique_lock<std::mutex> hold(log.lock);
  log.events.push_back("post " + std::to_string(window));
  log.posters.push_back(std::this_thread::get_id());
  log.posterHeld = log.holdPoster;
  log.changed.notify_all();
  log.changed.wait(hold, [&] { return !log.holdPoster; });
  log.posterHeld = false;
}

class WindowedControl : public RecordingChartControl {
 public:
  intptr_t nativeHandle() const override {
    RecordingChartControl::nativeHandle();
    return 0x55;
  }
};

class ChartRefreshTest : public test::ChartsFixture {
 protected:
  void SetUp() override {
    test::ChartsFixture::SetUp();
    Refreshes().Reset();
    previousPoster_ = SetChartResizePoster(RecordResizePost);
    sleep_.OnSleep([](uint32_t ms) { Refreshes().Add("sleep " + std::to_string(ms)); });
    savedPrices_ = PricesPath;
    savedMethod_ = NewChartsMethod.load();
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> hold(Refreshes().lock);
      Refreshes().holdPoster = false;
    }
    Refreshes().changed.notify_all();
    StopChartsThread();
    SetChartResizePoster(previousPoster_);
    PricesPath = savedPrices_;
    NewChartsMethod = savedMethod_;
    test::ChartsFixture::TearDown();
  }

  test::InstantSleep sleep_;
  WindowedControl control;

 private:
  ChartResizePoster previousPoster_ = nullptr;
  std::string savedPrices_;
  int32_t savedMethod_ = 1;
};

TEST_F(ChartRefreshTest, RequestPostsTwiceFromTheChartsThread) {
  ASSERT_EQ(StartChartsThread(), 0);
  EXPECT_EQ(StartChartsThread(), 1);
  EXPECT_TRUE(ChartsThreadRunning());
  EXPECT_EQ(PostChartRefresh(&control), 0);
  ASSERT_TRUE(Refreshes().WaitForPosts(2));
  EXPECT_EQ(Refreshes().Events(), (std::vector<std::string>{"sleep 100", "post 85", "sleep 100", "post 85"}));
  for (const std::thread::id& id : Refreshes().posters) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(control.calls, (std::vector<std::string>{"nativeHandle()"}));
  StopChartsThread();
  EXPECT_FALSE(ChartsThreadRunning());

  // Without a thread the request is lost without notice.
  EXPECT_EQ(PostChartRefresh(&control), 0);
  EXPECT_EQ(Refreshes().Events().size(), 4u);
  // A thread can be started again after it ended.
  ASSERT_EQ(StartChartsThread(), 0);
  EXPECT_EQ(PostChartRefresh(&control), 0);
  ASSERT_TRUE(Refreshes().WaitForPosts(4));
}

TEST_F(ChartRefreshTest, QuitEndsTheThreadBeforeLaterRequests) {
  ASSERT_EQ(StartChartsThread(), 0);
  {
    std::lock_guard<std::mutex> hold(Refreshes().lock);
    Refreshes().holdPoster = true;
  }
  ASSERT_EQ(PostChartRefresh(&control), 0);
  {
    // The thread is held inside its first notice.
    std::unique_lock<std::mutex> hold(Refreshes().lock);
    ASSERT_TRUE(Refreshes().changed.wait_for(hold, std::chrono::seconds(30), [] { return Refreshes().posterHeld; }));
  }
  PostChartsThreadQuit();
  EXPECT_EQ(PostChartRefresh(&control), 0);
  {
    std::lock_guard<std::mutex> hold(Refreshes().lock);
    Refreshes().holdPoster = false;
  }
  Refreshes().changed.notify_all();
  StopChartsThread();
  // The request in hand is finished; the one after the quit is never handled.
  EXPECT_EQ(Refreshes().Events(), (std::vector<std::string>{"sleep 100", "post 85", "sleep 100", "post 85"}));
}

TEST_F(ChartRefreshTest, MissingControlAndImmediateUpdate) {
  EXPECT_EQ(PostChartRefresh(nullptr), kChartInvalidPointer);
  EXPECT_EQ(UpdateChartControl(nullptr), kChartInvalidPointer);
  EXPECT_EQ(UpdateChartControl(&control), 0);
  EXPECT_EQ(control.calls, (std::vector<std::string>{"applyAndRedraw()"}));
}

TEST(ChartRefreshTable, ActionByEventAndMethod) {
  using E = ChartRefreshEvent;
  using A = ChartRefreshAction;
  struct Case {
    E event;
    A newMethod, oldMethod;
  };
  const Case cases[] = {
      {E::WindowCreated, A::PostRefresh, A::None},       {E::KeyForwarded, A::Repaint, A::None},
      {E::SeriesLoadedWithIndicator, A::PostRefresh, A::Update}, {E::ContextMenuClosed, A::RepaintView, A::UpdateAndTimer},
      {E::ToolbarCommand, A::Update, A::Update},          {E::UpdateMessage, A::Update, A::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChartRefreshFor(c.event, true), c.newMethod) << static_cast<int>(c.event);
    EXPECT_EQ(ChartRefreshFor(c.event, false), c.oldMethod) << static_cast<int>(c.event);
  }
}

// A load with an indicator value, by the start-up setting: the new method hands the control to
// the charts thread, the old one updates it at once and the thread never hears of it.
TEST_F(ChartRefreshTest, LoadWithIndicatorByMethod) {
  PricesPath = data.Path() + "prices/";
  std::filesystem::create_directories(PricesPath);
  std::vector<Prices> bars(30);
  for (int i = 0; i < 30; ++i) {
    bars[i].date = DayNumberToDateInt(DateIntToDayNumber(20240102) + i);
    bars[i].open = bars[i].high = bars[i].low = bars[i].close = 10 + i % 7;
    bars[i].high += 1;
    bars[i].volume = 500;
  }
  ASSERT_EQ(WritePriceFile(nullptr, 3, "SIG", bars.data(), 30, 0), 0);
  ChartWindow window;
  window.settings.visibleBars = 100;
  ChartPanel panel;
  panel.height = 100;
  ChartValue price;
  ChartValue signals;
  signals.kind = 3;
  signals.entry = "close > 14";
  panel.values = {price, signals};
  window.panels = {panel};
  ChartSymbolSelection selection;
  selection.symbolId = 3;
  selection.symbolText = "SIG";
  ASSERT_EQ(StartChartsThread(), 0);

  NewChartsMethod = 0;
  LoadChartSeries(window, control, selection);
  EXPECT_EQ(control.calls.back(), "applyAndRedraw()");

  NewChartsMethod = 1;
  control.calls.clear();
  LoadChartSeries(window, control, selection);
  EXPECT_EQ(control.calls.back(), "nativeHandle()");
  ASSERT_TRUE(Refreshes().WaitForPosts(2));
  StopChartsThread();
  // Only the second load reached the thread.
  EXPECT_EQ(Refreshes().Events(), (std::vector<std::string>{"sleep 100", "post 85", "sleep 100", "post 85"}));
}

}  // namespace
}  // namespace mv
