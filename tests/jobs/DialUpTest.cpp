// Dial-up on a system without a phone book: no entries, no dialling, and a hang-up that only
// ever hangs up the program's own connection.
#include <gtest/gtest.h>

#include <string>

#include "jobs/BuiltinJobs.h"
#include "jobs/DialUp.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(DialUp, ThereAreNoEntriesSoNothingIsDialled) {
  EXPECT_TRUE(ListDialupEntries().empty());
  for (const char* name : {"My ISP", "", "Work"}) EXPECT_TRUE(DialupEntryMissing(name)) << name;
  std::atomic<int32_t> handle{7};
  test::EventCapture events;
  EXPECT_EQ(DialConnection(nullptr, "My ISP", handle), 1);
  EXPECT_EQ(handle.load(), 0);
  EXPECT_EQ(events.Count(), 0u);
  // The program's default provider answers the dial-up jobs the same way.
  SetDialupProvider(nullptr);
  EXPECT_TRUE(GetDialupProvider()->IsEntryMissing("My ISP"));
  EXPECT_EQ(GetDialupProvider()->Dial("My ISP"), 1);
}

TEST(DialUp, HangingUpClearsTheOwnConnectionAndOtherwiseOnlyLogs) {
  test::EventCapture events;
  std::atomic<int32_t> handle{42};
  EXPECT_EQ(DialupHangUp(handle), 0);
  EXPECT_EQ(handle.load(), 0);
  EXPECT_EQ(events.Count(), 0u);
  // The second hang-up finds no connection of the program's own.
  EXPECT_EQ(DialupHangUp(handle), 0);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].text, kDialupNothingToHangUpText);
  EXPECT_EQ(events.Events()[0].flags, 1);
  SetDialupProvider(nullptr);
  DialupConnectionHandle = 0;
  GetDialupProvider()->HangUp();
  ASSERT_EQ(events.Count(), 2u);
  EXPECT_EQ(events.Events()[1].text, "No Dial-up Connection available to disconnect.");
}

}  // namespace
}  // namespace mv
