// The Processor's queue commands on the real queue table and key list, and its questions.
#include <gtest/gtest.h>

#include <cstring>

#include "jobs/JobsFixture.h"
#include "jobs/ProcessorLayout.h"
#include "jobs/ProcessorQueue.h"

namespace mv::test {
namespace {

// Records each message box shown and gives it the answer set with Answer, so the confirmation
// paths can be driven and checked.
class ProcessorQueueTest : public JobsTest {
 protected:
  RecordingMessageBox boxes_;
};

// A screen height under 768 selects compact mode and halves the formula height: 130 becomes 65 at
// 96 dpi, and 195 becomes 98 at 144 dpi. As the width shrinks, Results is dropped first and then
// Help.
TEST(ProcessorLayoutTest, CompactBelow768AndNarrowWidthsDropResultsThenHelp) {
  struct Case {
    int screenHeight, width, dpi;
    bool compact;
    int formulaHeight;
    bool results, help;
  };
  const Case cases[] = {
      {767, 600, 96, true, 65, true, true},
      {768, 600, 96, false, 130, true, true},
      {1080, 423, 96, false, 130, true, true},   // Results needs 423 at 96 dpi
      {1080, 422, 96, false, 130, false, true},
      {1080, 343, 96, false, 130, false, true},  // Help needs 343
      {1080, 342, 96, false, 130, false, false},
      {1080, 10, 96, false, 130, false, false},  // never narrower than 264
      // At 144 dpi the lengths scale and two allowances of 20 are added: Results needs 695.
      {1080, 695, 144, false, 195, true, true},
      {1080, 694, 144, false, 195, false, true},
      {700, 900, 144, true, 98, true, true},
  };
  for (const Case& c : cases) {
    // The same dpi is passed for both axes.
    const ProcessorLayout layout = ChooseProcessorLayout(c.screenHeight, c.width, c.dpi, c.dpi);
    SCOPED_TRACE(testing::Message() << c.screenHeight << " high, " << c.width << " wide, " << c.dpi << " dpi");
    EXPECT_EQ(layout.compact, c.compact);
    EXPECT_EQ(layout.formulaHeight, c.formulaHeight);
    EXPECT_EQ(layout.showResults, c.results);
    EXPECT_EQ(layout.showHelp, c.help);
  }
}

// For strategy jobs the second tab field of the text picks the prefix: 0 AutoSearch, 1 Strategy, 2
// Multi-System, 3 OneClick. Any other value or an empty text gives the bare name.
TEST(ProcessorQueueRowTest, StatusAndDescriptionPrefixes) {
  QueueJob job{};
  job.type = JOB_STRATEGY;
  std::strcpy(job.name, "Run A");
  struct Case {
    const char* text;
    const char* description;
  };
  for (const Case& c : {Case{"0\t0\t1", "AutoSearch: Run A"}, Case{"0\t1\t1", "Strategy: Run A"},
                        Case{"0\t2\t1", "Multi-System: Run A"}, Case{"0\t3\t1", "OneClick: Run A"},
                        Case{"0\t7\t1", "Run A"}, Case{"", "Run A"}}) {
    std::strcpy(job.string, c.text);
    EXPECT_EQ(QueueRowDescription(job), c.description);
  }
  // Other job types get no prefix whatever their text; the status reads Hold only while the hold
  // field is 1.
  job.type = JOB_SIGNALS;
  std::strcpy(job.string, "0\t2");
  EXPECT_EQ(QueueRowDescription(job), "Run A");
  EXPECT_STREQ(QueueRowStatus(job), "Ready");
  job.hold = 1;
  EXPECT_STREQ(QueueRowStatus(job), "Hold");
}

// A move of -1 lowers the priority number by one, and a move of +1 raises it. A move is refused
// with 1 when -1 would go below 1 or when +1 starts at 99 or above; 150 may still move down to
// 149.
TEST_F(ProcessorQueueTest, UpStopsOnlyAtOneAndDownOnlyAtNinetyNine) {
  QueueJob two = QueueSleepJob(2);
  QueueJob top = QueueSleepJob(99);
  QueueJob high = QueueSleepJob(150);  // a number above 99 can still be boosted
  QueueJob moved{};
  std::string key;
  ASSERT_EQ(MoveQueuedJob(two, -1, moved, key), 0);
  EXPECT_EQ(moved.priority, 1);
  EXPECT_EQ(key, MakeJobQueueKey(1, two.ident, JOB_PROCESSOR_SLEEP));
  EXPECT_EQ(MoveQueuedJob(moved, -1, moved, key), 1);  // 1 stays
  EXPECT_EQ(MoveQueuedJob(top, +1, moved, key), 1);    // 99 stays
  EXPECT_EQ(MoveQueuedJob(high, +1, moved, key), 1);   // so does anything above
  ASSERT_EQ(MoveQueuedJob(high, -1, moved, key), 0);
  EXPECT_EQ(moved.priority, 149);
  ASSERT_EQ(MoveQueuedJob(top, -1, moved, key), 0);
  EXPECT_EQ(moved.priority, 98);
  std::vector<QueueJob> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].priority, 1);
  EXPECT_EQ(records[1].priority, 98);
  EXPECT_EQ(records[2].priority, 149);
  // Both the table and the key list follow the new numbers; each of the three successful moves
  // logged one boost event.
  EXPECT_EQ(ListJobQueueKeys(), (std::vector<std::string>{MakeJobQueueKey(1, two.ident, JOB_PROCESSOR_SLEEP),
                                                          MakeJobQueueKey(98, top.ident, JOB_PROCESSOR_SLEEP),
                                                          MakeJobQueueKey(149, high.ident, JOB_PROCESSOR_SLEEP)}));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Priority boosted in Processor Queue: Processor Sleep"), 3u)
      << testing::PrintToString(EventTexts());
}

// The controller takes the only job, so CurrentJobKey becomes its key; Up, Down and Hold on the
// still-shown row are then refused with 1, the record keeps priority 50 and hold 0, and no event
// is logged.
TEST_F(ProcessorQueueTest, UpDownAndHoldRefuseTheJobTheControllerHasTaken) {
  // The row of a job that the controller has just taken is still shown until the window hears
  // of it: a click on it then must not put the running job back into the queue.
  QueueJob job = QueueSleepJob(50);
  const std::string running = MakeJobQueueKey(50, job.ident, JOB_PROCESSOR_SLEEP);
  ASSERT_EQ(StartController(), 0);
  ASSERT_TRUE(WaitUntil([&] { return CurrentJobKey.Get() == running; }));
  QueueJob updated{};
  std::string key;
  EXPECT_EQ(MoveQueuedJob(job, -1, updated, key), 1);
  EXPECT_EQ(MoveQueuedJob(job, +1, updated, key), 1);
  EXPECT_EQ(HoldQueuedJob(job, updated), 1);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].priority, 50);
  EXPECT_EQ(Records()[0].hold, 0);
  EXPECT_EQ(ListJobQueueKeys(), std::vector<std::string>{running});
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Priority boosted in Processor Queue: Processor Sleep"), 0u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Held in Processor Queue: Processor Sleep"), 0u);
  // Stopped once it runs (a stop before the job has started is not this test's matter).
  EXPECT_TRUE(WaitUntil([] { return GetProcessorProgress().statusText == "Processor Sleep"; }));
  StopController();
}

// Hold drops the key. Moving a held job changes its number but adds no key. Release adds a single
// key at the new priority 49 and wakes the controller.
TEST_F(ProcessorQueueTest, HoldMoveAndReleaseKeepOneKeyAtTheNewPriority) {
  QueueJob job = QueueSleepJob(50);
  QueueJob held{};
  ASSERT_EQ(HoldQueuedJob(job, held), 0);
  EXPECT_TRUE(ListJobQueueKeys().empty());
  QueueJob moved{};
  std::string key;
  ASSERT_EQ(MoveQueuedJob(held, -1, moved, key), 0);
  EXPECT_TRUE(ListJobQueueKeys().empty());  // a held job gets no key
  EXPECT_EQ(moved.hold, 1);
  QueueJob released{};
  ASSERT_EQ(ReleaseQueuedJob(moved, released), 0);
  ASSERT_EQ(ReleaseQueuedJob(released, released), 0);  // a second release adds no second key
  EXPECT_EQ(ListJobQueueKeys(), std::vector<std::string>{MakeJobQueueKey(49, job.ident, JOB_PROCESSOR_SLEEP)});
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].hold, 0);
  EXPECT_TRUE(ControllerWakeEvent.IsSet());
}

// Answering No returns 1 and keeps the record. Answering Yes deletes the record and logs one
// event, but its key stays in the list.
TEST_F(ProcessorQueueTest, DeleteAsksAndTheControllerLaterDropsTheKeySilently) {
  QueueJob job = QueueSleepJob(50);
  boxes_.Answer(IDNO);
  EXPECT_EQ(DeleteQueuedJob(nullptr, job), 1);
  EXPECT_EQ(Records().size(), 1u);
  boxes_.Answer(IDYES);
  ASSERT_EQ(DeleteQueuedJob(nullptr, job), 0);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(ListJobQueueKeys().size(), 1u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Deleted from Processor Queue: Processor Sleep"), 1u);
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].title, "Confirm Delete");
  // The controller finds no record behind the key and drops it without running the job.
  ASSERT_EQ(StartController(), 0);
  EXPECT_TRUE(WaitUntil([] { return ListJobQueueKeys().empty(); }));
  StopController();
  // No event text mentions Processing, so the deleted job never ran.
  for (const std::string& text : EventTexts()) EXPECT_EQ(text.find("Processing"), std::string::npos) << text;
}

// With no current job key, both requests return 0 without asking. Once a key is set, Cancel on
// Hold returns 1 and leaves HoldRequested at 0, while Yes on Terminate sets both
// TerminateRequested and JobStopRequested.
TEST_F(ProcessorQueueTest, HoldAndTerminateAskOnlyWhileAJobRuns) {
  ASSERT_EQ(RequestHoldOfRunningJob(nullptr), 0);
  ASSERT_EQ(RequestTerminateOfRunningJob(nullptr), 0);
  EXPECT_EQ(boxes_.Count(), 0u);
  ResetJobFlags();
  CurrentJobKey.Set(MakeJobQueueKey(5, 1, JOB_PROCESSOR_SLEEP));
  boxes_.Answer(IDCANCEL);
  EXPECT_EQ(RequestHoldOfRunningJob(nullptr), 1);
  EXPECT_EQ(HoldRequested.load(), 0);
  boxes_.Answer(IDYES);
  EXPECT_EQ(RequestTerminateOfRunningJob(nullptr), 0);
  EXPECT_EQ(TerminateRequested.load(), 1);
  EXPECT_EQ(JobStopRequested.load(), 1);
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Are you sure you want to hold the current process?");
  EXPECT_EQ(boxes_.Boxes()[1].title, "Confirm Terminate");
}

}  // namespace
}  // namespace mv::test
