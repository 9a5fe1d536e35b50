#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/DateEdit.h"
#include "support/TestSeams.h"

namespace mv {
namespace {


class DateEditLogic : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DayFirstDates; DayFirstDates = 0; }
  void TearDown() override { DayFirstDates = saved_; }
  int saved_ = 0;
  test::FakeClock clock_;  // 15 March 2024
};

TEST_F(DateEditLogic, RelativeFieldShowsAndReadsOffsets) {
  DateEditState s = SetupDateEditState(5, 1);
  EXPECT_EQ(s.mode, DATE_EDIT_RELATIVE);
  EXPECT_EQ(DateEditText(s), "TODAY+5");
  EXPECT_EQ(ReadDateEditValue(s), 5);

  EXPECT_EQ(DateEditTyped(s, "today-3"), 0);
  EXPECT_EQ(DateEditText(s), "TODAY-3");
  EXPECT_EQ(ReadDateEditValue(s), -3);

  EXPECT_EQ(DateEditTyped(s, "TODAY"), 0);
  EXPECT_EQ(DateEditText(s), "TODAY");
  EXPECT_EQ(ReadDateEditValue(s), 0);

  // Set up with a negative offset.
  s = SetupDateEditState(-30, 1);
  EXPECT_EQ(DateEditText(s), "TODAY-30");
}

TEST_F(DateEditLogic, TypingAPlainDateLeavesRelativeMode) {
  DateEditState s = SetupDateEditState(5, 1);
  EXPECT_EQ(DateEditTyped(s, "7/4/2023"), 0);
  EXPECT_EQ(s.mode, DATE_EDIT_TYPED);
  EXPECT_EQ(ReadDateEditValue(s), 20230704);
  EXPECT_EQ(DateEditText(s), "07/04/2023");
  // And back to relative by typing a TODAY form.
  EXPECT_EQ(DateEditTyped(s, "Today+10"), 0);
  EXPECT_EQ(ReadDateEditValue(s), 10);
}

TEST_F(DateEditLogic, FollowsTheUsersDayMonthOrder) {
  DayFirstDates = 1;
  DateEditState s = SetupDateEditState(0, 1);  // relative flag with date 0: typed mode
  EXPECT_EQ(DateEditTyped(s, "7/4/2023"), 0);
  EXPECT_EQ(ReadDateEditValue(s), 20230407);
  EXPECT_EQ(DateEditText(s), "07/04/2023");
  // Two-digit years: 50 and above are 19xx.
  EXPECT_EQ(DateEditTyped(s, "31/12/49"), 0);
  EXPECT_EQ(ReadDateEditValue(s), 20491231);
  EXPECT_EQ(DateEditTyped(s, "31/12/50"), 0);
  EXPECT_EQ(ReadDateEditValue(s), 19501231);
  // Month first, the same text is no date (month 31).
  DayFirstDates = 0;
  EXPECT_EQ(DateEditTyped(s, "31/12/2023"), 1);
  EXPECT_EQ(ReadDateEditValue(s), 19501231);
}

TEST_F(DateEditLogic, PictureModeTurnsTodayFormsIntoFixedDates) {
  DateEditState s = SetupDateEditState(20240105, 0);
  EXPECT_EQ(s.mode, DATE_EDIT_PICTURE);
  EXPECT_EQ(DateEditText(s), "1/05/2024");
  DayFirstDates = 1;
  EXPECT_EQ(DateEditText(s), "5/01/2024");
  EXPECT_EQ(DateEditTyped(s, "today+3"), 0);
  EXPECT_EQ(s.mode, DATE_EDIT_PICTURE);
  EXPECT_EQ(ReadDateEditValue(s), 20240318);
}

TEST_F(DateEditLogic, TextsThatAreNoDateChangeNothing) {
  DateEditState s = SetupDateEditState(2, 1);
  for (const char* text : {"today+x", "today+3d", "13/45/2020", "abc", "1/2", "1/2/3/4", "", "2/30/2023"}) {
    DateEditState t = s;
    EXPECT_EQ(DateEditTyped(t, text), 1) << text;
    EXPECT_EQ(t.dayNumber, s.dayNumber) << text;
  }
  // "today" followed by something other than a sign means today.
  EXPECT_EQ(DateEditTyped(s, "todays"), 0);
  EXPECT_EQ(ReadDateEditValue(s), 0);
}

TEST_F(DateEditLogic, InvalidDatesAtSetUpGiveToday) {
  for (int32_t value : {0, 20230230, 123456789, 1000}) {
    DateEditState s = SetupDateEditState(value, 0);
    EXPECT_EQ(ReadDateEditValue(s), 20240315) << value;
  }
  // With the relative flag a value of 1,000 or more is a date, shown as typed.
  DateEditState s = SetupDateEditState(20200101, 1);
  EXPECT_EQ(s.mode, DATE_EDIT_TYPED);
  EXPECT_EQ(DateEditText(s), "01/01/2020");
}

TEST_F(DateEditLogic, PickingFromTheCalendarKeepsTheMode) {
  DateEditState s = SetupDateEditState(0, 1);
  s.mode = DATE_EDIT_RELATIVE;
  DateEditPick(s, 20240320);
  EXPECT_EQ(DateEditText(s), "TODAY+5");
  DateEditPick(s, 20240231);  // no such day
  EXPECT_EQ(DateEditDate(s), 20240320);
}

}  // namespace
}  // namespace mv
