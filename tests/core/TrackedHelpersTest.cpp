/*
 * Checks tracked allocation, window creation with retries and thread starting through test seams.
 * EventCapture collects the events each helper posts, FailingAllocations makes allocations fail or
 * succeed on request, and InstantSleep records the waits asked for. Each test then reads back
 * exactly what was logged and how long the helper would have paused. The last test runs a thread
 * that is still spinning when the process exits, and checks that the exit stays clean.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/RetryCreate.h"
#include "core/StartThread.h"
#include "core/TrackedAlloc.h"
#include "support/AllocFaults.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(TrackedAlloc, FailuresAreReportedAsErrorEvents) {
  test::EventCapture events;
  test::FailingAllocations faults;

  // With faults off, a 32-byte allocation succeeds and CheckNewTracked on a valid pointer posts
  // nothing.
  void* ok = AllocTracked(32);
  ASSERT_NE(ok, nullptr);
  CheckNewTracked(ok);
  EXPECT_EQ(events.Count(), 0u);

  // From here every allocation fails. Each failing call posts exactly one event with flags 2, one
  // worded for malloc and one for new.
  faults.FailAll();
  EXPECT_EQ(AllocTracked(32), nullptr);
  CheckNewTracked(nullptr);
  auto ev = events.Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].flags, 2);
  EXPECT_EQ(ev[0].text, "Memory Allocation (malloc) returned null.");
  EXPECT_EQ(ev[1].flags, 2);
  EXPECT_EQ(ev[1].text, "Severe error in failed memory allocation from 'new'.");
  // FreeTracked takes the block made before the faults and also accepts null.
  FreeTracked(ok);
  FreeTracked(nullptr);
}

TEST(TrackedAlloc, FailedReallocKeepsTheOldBlockAndLogsOnce) {
  test::EventCapture events;
  test::FailingAllocations faults;
  char* block = static_cast<char*>(AllocTracked(8));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "content", 8);

  faults.FailAll();
  // A failed 1 MiB realloc returns null but leaves the eight-byte block and its text in place, so
  // the caller must keep the old pointer rather than overwrite it with the result.
  EXPECT_EQ(ReallocTracked(block, 1 << 20), nullptr);
  EXPECT_STREQ(block, "content");  // still ours, unchanged
  auto ev = events.Events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].flags, 2);
  EXPECT_EQ(ev[0].text, "Memory Allocation (realloc) returned null.");

  // Once allocations succeed again, the grown block keeps its first eight bytes.
  faults.SucceedAll();
  block = static_cast<char*>(ReallocTracked(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "content");
  // Size 0 keeps a valid block rather than freeing it behind the caller's back.
  block = static_cast<char*>(ReallocTracked(block, 0));
  ASSERT_NE(block, nullptr);
  // Only the failed realloc posted an event; the later grow and the size-0 call posted nothing.
  EXPECT_EQ(events.Count(), 1u);
  FreeTracked(block);
  CompactProcessHeap();
}

// Counts attempts; succeeds on attempt `succeedOn` (0: never).
struct Creator {
  // The attempt number that returns the object. Attempts count from 1, so 0 never matches.
  int succeedOn;
  int attempts = 0;
  int object = 42;
  // Increments before comparing: with succeedOn 3, calls one and two return null and call three
  // returns &object.
  int* operator()() { return ++attempts == succeedOn ? &object : nullptr; }
};

TEST(CreateWithRetry, RetriesSilentlyThenLogsEachSecondAndGivesUp) {
  struct Case {
    int succeedOn;
    int warnings;  // flags 1 events, counting down from 9
    bool error;
  };
  // As traced from the table, failures 1 to 250 are silent and do not wait. Failures 251 to 259
  // each post a warning, counting down from 'Retrying 9 times', and wait 1000. Failure 260 posts
  // the error and gives up. So success on 251 leaves no warning, success on 252 leaves one, and
  // success on 260 leaves nine.
  const Case cases[] = {{1, 0, false},   {100, 0, false}, {251, 0, false},
                        {252, 1, false}, {260, 9, false}, {0, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("succeeds on attempt " + std::to_string(c.succeedOn));
    test::EventCapture events;
    test::InstantSleep sleep;
    Creator creator{c.succeedOn};
    int* made = CreateWithRetry(creator, [] { return "Not enough quota is available to process this command."; });
    EXPECT_EQ(made != nullptr, c.succeedOn != 0);
    EXPECT_EQ(creator.attempts, c.succeedOn ? c.succeedOn : 260);

    auto ev = events.Events();
    ASSERT_EQ(ev.size(), static_cast<size_t>(c.warnings + (c.error ? 1 : 0)));
    for (int i = 0; i < c.warnings; ++i) {
      EXPECT_EQ(ev[i].flags, 1);
      EXPECT_EQ(ev[i].text, "Failed to create window with error 'Not enough quota is available to process this "
                            "command.'. Retrying " +
                                std::to_string(9 - i) + " times...");
    }
    if (c.error) {
      EXPECT_EQ(ev.back().flags, 2);
      EXPECT_EQ(ev.back().text,
                "Failed to create window with error 'Not enough quota is available to process this command.'. "
                "Failed create.");
    }
    EXPECT_EQ(sleep.Waits(), std::vector<uint32_t>(static_cast<size_t>(c.warnings), 1000u));
  }
}

TEST(CreateWithRetry, QuotesAtMost259BytesOfTheErrorText) {
  test::EventCapture events;
  test::InstantSleep sleep;
  // 258 bytes plus the two-byte letter make 260, so the letter straddles the 259-byte limit.
  std::string longText = std::string(258, 'e') + "\xc3\xa9" + "tail";  // a 2-byte letter across the limit
  auto made = CreateWithRetry([]() -> std::unique_ptr<int> { return nullptr; }, [&] { return longText; });
  EXPECT_EQ(made, nullptr);
  auto ev = events.Events();
  ASSERT_EQ(ev.size(), 10u);
  // The last of ten events (nine warnings and one error) quotes only the 258 'e' bytes. The letter
  // that would be split is dropped whole, together with the tail after it.
  EXPECT_EQ(ev[9].text, "Failed to create window with error '" + std::string(258, 'e') + "'. Failed create.");
}

TEST(StartThread, RunsTheBodyAndKnowsWhoStartedIt) {
  std::atomic<int> stage{0};
  std::vector<ThreadOrigin> seen;
  char name[16] = {};
  // The extra arguments 40 and "ab" are forwarded to the body, which adds 40 and the string length
  // 2 to get 42.
  std::thread t = StartThread({"src/jobs/JobRunner.cpp", 1234}, [&](int a, std::string b) {
    // Read inside the body while the thread runs, so the thread's own origin should be listed.
    seen = RunningThreads();
    pthread_getname_np(pthread_self(), name, sizeof name);
    stage = a + static_cast<int>(b.size());
  }, 40, std::string("ab"));
  ASSERT_TRUE(t.joinable());
  t.join();
  EXPECT_EQ(stage, 42);

  bool found = false;
  for (const ThreadOrigin& o : seen) {
    if (o.file == "src/jobs/JobRunner.cpp" && o.line == 1234) found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_STREQ(name, "Runner.cpp:1234");  // the system keeps 15 characters: cut from the front
  // After join, the thread's origin is gone from the list of running threads.
  for (const ThreadOrigin& o : RunningThreads()) EXPECT_NE(o.line, 1234);

  // Without a place given, the caller's own.
  std::vector<ThreadOrigin> own;
  // The StartThread call is on the next line, so its number is the line the default origin should
  // carry.
  const int line = __LINE__ + 1;
  std::thread u = StartThread([&] { own = RunningThreads(); });
  ASSERT_TRUE(u.joinable());
  u.join();
  bool ownFound = false;
  for (const ThreadOrigin& o : own) ownFound = ownFound || (o.file == __FILE__ && o.line == line);
  EXPECT_TRUE(ownFound);
}

// A thread that is still running when the process exits and ends during the static destructors,
// as an idle-priority thread starved by a busy machine does. This object is constructed before
// the libraries' statics (the test's objects come first in the link), so it is destroyed after
// them: it lets the thread finish and waits for it.
struct ThreadEndingAtExit {
  // The thread spins on this flag; only the destructor sets it.
  std::atomic<bool> release{false};
  std::thread thread;
  // Runs during static destruction after std::exit. A thread that was never started is left alone.
  ~ThreadEndingAtExit() {
    if (!thread.joinable()) return;
    release = true;
    thread.join();
  }
};
ThreadEndingAtExit g_endingAtExit;

TEST(StartThreadDeathTest, AThreadEndingDuringExitLeavesTheProcessClean) {
  // The death test runs the block in a child process, so the exit and the waiting destructor
  // affect only that child. The parent expects exit code 0, with any output.
  EXPECT_EXIT(
      {
        g_endingAtExit.thread = StartThread([] {
          while (!g_endingAtExit.release) std::this_thread::yield();
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mv
