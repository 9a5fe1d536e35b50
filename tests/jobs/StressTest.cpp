// 1,000 jobs queued from 8 threads while the controller runs them and the running job is
// terminated every 50 ms: every job ends exactly once, nothing is lost, nothing deadlocks.
#include <map>
#include <random>

#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"

namespace mv::test {
namespace {

TEST_F(JobsTest, ThousandJobsFromEightThreadsUnderTerminationsEachEndExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 125;
  std::mutex startsMutex;
  std::map<std::string, int> starts;
  // Counts each start per job name under startsMutex, then sleeps lastField half-milliseconds,
  // leaving early on a stop; success is set only when no stop came, and JobDoneEvent is set on
  // every path so the controller sees the end.
  RegisterJobBody("RunStrategyJob", [&] {
    const auto* request = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
    {
      std::lock_guard<std::mutex> lock(startsMutex);
      ++starts[request->name];
    }
    // A few milliseconds of work that ends early on a stop, as a job's loop does.
    for (int i = 0; i < request->lastField && !JobStopRequested.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!JobStopRequested.load()) JobSucceeded = 1;
    JobDoneEvent.Set();
  });
  ASSERT_EQ(StartController(), 0);

  std::atomic<bool> drained{false};
  // Every 50 ms asks the controller to terminate the running job, until the queue has drained.
  std::thread terminator([&] {
    while (!drained.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      TerminateRequested = 1;
      JobStopRequested = 1;
    }
  });
  std::atomic<int> refused{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      // Seeded with the thread index, so each run queues the same priorities and lengths.
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < kPerThread; ++i) {
        StrategyJobRequest request;
        request.name = "T" + std::to_string(t) + "-" + std::to_string(i);
        request.setupKind = 1;
        request.priority = 1 + static_cast<int32_t>(random() % 60);
        // From 0 to 7 half-millisecond steps; with 0 a job ends at once.
        request.lastField = static_cast<int32_t>(random() % 8);
        if (QueueStrategyJob(nullptr, request) != 0) ++refused;
      }
    });
  }
  for (auto& p : producers) p.join();
  // Drained means no queued keys are left and no job is running.
  drained = WaitUntil([&] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, 300);
  bool wasDrained = drained.load();
  // Set to true whatever the wait gave, so the terminator's loop ends and join returns.
  drained = true;
  terminator.join();
  StopController();
  // Unregistered because the body refers to starts and startsMutex, which are locals of this test.
  RegisterJobBody("RunStrategyJob", {});
  ASSERT_TRUE(wasDrained) << ListJobQueueKeys().size() << " jobs left";
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(refused.load(), 0);

  // Each job started at least once and ended exactly once: completed or terminated.
  std::map<std::string, int> ends, initiated, requeued;
  for (const CapturedEvent& e : events_.Events()) {
    // Returns the text after the prefix when the event text starts with it, otherwise an empty
    // string.
    auto after = [&](const std::string& prefix) -> std::string {
      return e.text.rfind(prefix, 0) == 0 ? e.text.substr(prefix.size()) : std::string();
    };
    if (std::string n = after("Processing completed successfully for "); !n.empty()) ++ends[n];
    if (std::string n = after("Processing terminated for item: "); !n.empty()) ++ends[n];
    if (std::string n = after("Processing initiated for: "); !n.empty()) ++initiated[n];
    if (std::string n = after("Processing stopped and item requeued: "); !n.empty()) ++requeued[n];
    EXPECT_NE(e.flags, EVENT_PROCESSOR_ERROR) << e.text;
  }
  // One name per queued job: 8 × 125 = 1,000.
  ASSERT_EQ(ends.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& [name, count] : ends) {
    EXPECT_EQ(count, 1) << name;
    // Every initiation is either the first or follows a requeue, and the body ran once for each
    // initiation.
    EXPECT_EQ(initiated[name], 1 + requeued[name]) << name;
    EXPECT_EQ(starts[name], initiated[name]) << name;
  }
}

}  // namespace
}  // namespace mv::test
