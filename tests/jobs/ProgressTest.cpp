// The progress store: what each kind keeps, the texts the Processor shows for it, and the
// coalesced notices to the window.
#include <gtest/gtest.h>

#include <thread>

#include "core/JobControl.h"
#include "jobs/ProcessorStatusText.h"

namespace mv {
namespace {

// Each test starts with the shutdown flag clear, the store reset, and (after the test) no observer
// attached, so one test's reports or notices never carry into the next.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reports are dropped while ControllerShuttingDown is set (see the end of the first test), so
    // it must be cleared before anything is reported.
    ControllerShuttingDown = 0;
    ResetProcessorStatus();
  }
  void TearDown() override {
    SetProcessorStatusObserver(nullptr);
    ControllerShuttingDown = 0;
    ResetProcessorStatus();
  }
};

// Every kind writes only its own field; PROGRESS_TOTAL and the unknown kind 77 change none of the
// fields checked here.
TEST_F(ProgressTest, EachKindKeepsItsValueAndTextsAreCut) {
  ReportProcessorProgress(PROGRESS_STATUS_AREA, "Import Prices", 0);
  // The status line keeps at most 149 characters, so 200 's' come back as 149, while entry text is
  // cut at 4096.
  ReportProcessorProgress(PROGRESS_STATUS_LINE, std::string(200, 's').c_str(), 0);
  ReportProcessorProgress(PROGRESS_COUNTER, nullptr, 1234567);
  ReportProcessorProgress(PROGRESS_ENTRY_TEXT, std::string(5000, 'e').c_str(), 0);
  ReportProcessorProgress(PROGRESS_EVALUATION_PERIOD, "01/02/2020 - 12/31/2024", 0);
  ReportProcessorProgress(PROGRESS_TOTAL, "ignored", 99);
  ReportProcessorProgress(77, "ignored", 99);
  ProcessorProgressState s = GetProcessorProgress();
  EXPECT_EQ(s.statusText, "Import Prices");
  EXPECT_EQ(s.statusLine, std::string(149, 's'));
  EXPECT_EQ(s.runs, 1234567);
  EXPECT_EQ(s.entryText.size(), 4096u);
  EXPECT_EQ(s.evaluationPeriod, "01/02/2020 - 12/31/2024");
  // The run counter is shown with thousands separators: 1234567 becomes "1,234,567".
  EXPECT_EQ(RenderProcessorStatus(s).runs, "1,234,567");

  ResetProcessorStatus();
  s = GetProcessorProgress();
  // After a reset the status reads "Processor is Idle" and a zero run count is shown as an empty
  // text, not "0".
  EXPECT_EQ(s.statusText, "Processor is Idle");
  EXPECT_EQ(s.runs, 0);
  EXPECT_TRUE(s.entryText.empty());
  EXPECT_EQ(RenderProcessorStatus(s).runs, "");

  // With the shutdown flag set the report is dropped and the idle text stays.
  ControllerShuttingDown = 1;
  ReportProcessorProgress(PROGRESS_STATUS_AREA, "too late", 0);
  EXPECT_EQ(GetProcessorProgress().statusText, "Processor is Idle");
}

TEST_F(ProgressTest, ShownTextsFollowTheKinds) {
  struct Case {
    int32_t range, position;
    const char* percent;
  };
  // The percent is position over range: 50 of 200 gives 25%, a position past the range is capped
  // at 100%, and a range of 0 shows 0% rather than dividing by zero.
  for (Case c : {Case{200, 50, "25%"}, Case{200, 200, "100%"}, Case{200, 300, "100%"}, Case{0, 5, "0%"}}) {
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, c.range);
    ReportProcessorProgress(PROGRESS_POSITION, nullptr, c.position);
    EXPECT_EQ(RenderProcessorStatus(GetProcessorProgress()).percent, c.percent) << c.range << " " << c.position;
  }
  // The utilization text joins the value and the report's text ("100% from RAM"); a value of 0
  // with no text shows nothing.
  ReportProcessorProgress(PROGRESS_PERCENT, "from RAM", 100);
  EXPECT_EQ(RenderProcessorStatus(GetProcessorProgress()).utilization, "100% from RAM");
  ReportProcessorProgress(PROGRESS_PERCENT, nullptr, 0);
  EXPECT_EQ(RenderProcessorStatus(GetProcessorProgress()).utilization, "");

  // While minutes left is nonzero, the status line gets the remaining-time suffix; reporting 0
  // removes it.
  ReportProcessorProgress(PROGRESS_MINUTES_LEFT, nullptr, 12);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing", 0);
  EXPECT_EQ(RenderProcessorStatus(GetProcessorProgress()).statusLine, "Processing (12 minutes remaining for interval)");
  ReportProcessorProgress(PROGRESS_MINUTES_LEFT, nullptr, 0);
  EXPECT_EQ(RenderProcessorStatus(GetProcessorProgress()).statusLine, "Processing");
}

class CountingObserver final : public ProcessorStatusObserver {
 public:
  void ProcessorStatusChanged() override { ++notices; }
  // Atomic because notices can arrive from any reporting thread.
  std::atomic<int> notices{0};
};

// Notices are coalesced: after the first, no more are sent until the window takes the values,
// whatever the number of reports or threads.
TEST_F(ProgressTest, TheWindowIsToldOnceUntilItHasTakenTheValues) {
  auto observer = std::make_shared<CountingObserver>();
  SetProcessorStatusObserver(observer);
  std::vector<std::thread> reporters;
  for (int t = 0; t < 8; ++t) {
    reporters.emplace_back([t] {
      for (int i = 0; i < 10000; ++i) ReportProcessorProgress(PROGRESS_POSITION, nullptr, t * 10000 + i);
    });
  }
  for (auto& r : reporters) r.join();
  // 80000 reports from 8 threads still give a single notice.
  EXPECT_EQ(observer->notices.load(), 1);
  // Taking the values re-arms the notice for the next report.
  TakeProcessorStatus();
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "next", 0);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "and next", 0);
  EXPECT_EQ(observer->notices.load(), 2);
  // Of the two reports after the take, only the first notifies, and the take returns the latest
  // text.
  EXPECT_EQ(TakeProcessorStatus().statusLine, "and next");
  // A refresh raises a notice even with no new report since the take.
  RefreshProcessorStatus();
  EXPECT_EQ(observer->notices.load(), 3);
}

}  // namespace
}  // namespace mv
