// The rule-text operations the compiler uses: variable() expansion, the expression suffix of
// messages and the debug trace.
#include "core/RuleTexts.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Numbers.h"

namespace mv {
namespace {

TEST(ExpandVariableCallsTest, ReplacesCallsOutsideCommentsAndQuotes) {
  SeedRandom();
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {
           Case{"mov(close, variable(5, 5, 1), e)", "mov(close, 5, e)"},
           Case{"x > VARIABLE( 2.5 ,\r\n 2.5 , 1 )", "x > 2.5"},
           Case{"x > variable(1, 10, 1) // variable(1, 10, 1)", nullptr},
           Case{"\"variable(1, 10, 1)\" = x", "\"variable(1, 10, 1)\" = x"},
           Case{"/* variable(1, 10, 1) */ x", "/* variable(1, 10, 1) */ x"},
           Case{"x > variable) + 1", "x > 0 + 1"},
           Case{"x > myvariable(3, 3, 1)", "x > my3"},
           Case{"x > variable(1, 10, 1", "x > variable(1, 10, 1"},
       }) {
    std::string text = c.in;
    EXPECT_EQ(ExpandVariableCalls(text), 0);
    if (c.out) {
      EXPECT_EQ(text, c.out) << c.in;
    } else {
      EXPECT_EQ(text.substr(text.find("//")), "// variable(1, 10, 1)");
    }
  }
}

// Over 200 draws, variable(1, 2, 0.25) must give a value within the bounds and on the step grid: v
// * 4 being whole allows only 1, 1.25, 1.5, 1.75 and 2.
TEST(ExpandVariableCallsTest, ValuesLieOnTheGrid) {
  SeedRandom();
  for (int k = 0; k < 200; ++k) {
    std::string text = "variable(1, 2, 0.25)";
    ExpandVariableCalls(text);
    const double v = std::stod(text);
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 2);
    EXPECT_DOUBLE_EQ(v * 4, std::round(v * 4)) << text;
  }
}

// An empty expression adds nothing. With a limit of 250, the 240-character message keeps all its
// text and takes only ":\nExpr...", giving 249 characters, because the full expression would not
// fit.
TEST(AppendExpressionTextTest, AppendsAndCutsAtTheLimit) {
  std::string message = "Undefined variable in formula: x";
  AppendExpressionText(message, "", 250);
  EXPECT_EQ(message, "Undefined variable in formula: x");
  AppendExpressionText(message, "x > 1", 250);
  EXPECT_EQ(message, "Undefined variable in formula: x:\nExpression: x > 1");

  std::string long240(240, 'm');
  AppendExpressionText(long240, "close > open", 250);
  EXPECT_EQ(long240.size(), 249u);
  EXPECT_EQ(long240.substr(0, 240), std::string(240, 'm'));
  EXPECT_EQ(long240.substr(240), ":\nExpr...");
}

// A trace reaches the sink only when DebugCode holds its letter. The 300-character text arrives
// cut to 258 characters behind the letter. DebugCode and the previous sink are put back before the
// checks, so a failed assertion cannot leak them into other tests.
TEST(LogDebugTraceTest, LogsOnlyUnderTheChosenLetter) {
  std::vector<std::string> events;
  EventSink previous = SetEventSink([&](int32_t flags, std::string_view text) {
    EXPECT_EQ(flags, EVENT_INFO);
    events.emplace_back(text);
  });
  const std::string kept = DebugCode;
  DebugCode = "H";
  LogDebugTrace('H', "loading variables");
  LogDebugTrace('X', "not this one");
  LogDebugTrace('H', std::string(300, 'v'));
  DebugCode = "";
  LogDebugTrace('H', "nor this");
  DebugCode = kept;
  SetEventSink(previous);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "Hloading variables");
  EXPECT_EQ(events[1], "H" + std::string(258, 'v'));
}

}  // namespace
}  // namespace mv
