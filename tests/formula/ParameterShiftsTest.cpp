// Parameter shifts over real strategy and rule tables, the three Verify operations and the test
// compilation of formulas.
#include "formula/ParameterShifts.h"

#include <gtest/gtest.h>

#include <string>

#include "RuleTablesFixture.h"
#include "formula/StrategyTexts.h"

namespace mv::test {
namespace {

class ParameterShiftsTest : public RuleTablesFixture {
 protected:
  void SetUp() override {
    RuleTablesFixture::SetUp();
    AddRule({"Trend", 1, kRolePrimary, "mov(close, @len, s) > 1", "close < mov(close, @len, s)", "@len,5,50,1"});
    AddRule({"Volume", 2, kRoleSupportingEntry, "volume > @vol", "", "@vol,1000,9000,1000"});
    AddStrategy(40, "Strategy", "mov(close, @len, s) > @lvl", "close < mov(close, @len, s)", "@len,5,50,1,@lvl,0,5,0.25");
  }

  struct Shifted {
    int result;
    std::string text;
    std::string error;
  };
  static Shifted Shift(const std::string& formula, int side, const std::string& source, int shift,
                       int fromStrategy = 0) {
    Shifted out{0, formula, "untouched"};
    out.error.clear();
    out.result = ShiftVariableValues(out.text, side, source, shift, out.error, fromStrategy);
    return out;
  }
};

TEST_F(ParameterShiftsTest, StepUnitsAndSigns) {
  struct Case {
    const char* variables;
    const char* value;
    int shift;
    const char* expected;
  };
  const Case cases[] = {
      {"@v,5,50,5", "15", 1, "16"},                // step 5: unit 1
      {"@v,0.25,5,0.25", "0.5", 1, "0.6"},         // step 0.25: unit 0.1
      {"@v,20000,90000,20000", "40000", 1, "50000"},  // step 20,000: unit 10,000
      {"@v,1,100,1", "14", -2, "12"},              // a negative shift subtracts
      {"@v,1,10,1", "10", 3, "13"},                // not held within from and to
      {"@v,0,1,0.0000002", "0.5", 4, "0.500001"},  // a step below 0.000001 is its own unit
      {"@v,1,100,1", "14", 0, "14"},
  };
  int ident = 10;
  for (const Case& c : cases) {
    const std::string name = "Case " + std::to_string(ident);
    AddRule({name.c_str(), ident++, kRolePrimary, "mov(close, @v) > 1", "", c.variables});
    const Shifted shifted = Shift(std::string("mov(close, ") + c.value + ") > 1", 0, name, c.shift);
    EXPECT_EQ(shifted.result, 0);
    EXPECT_EQ(shifted.text, std::string("mov(close, ") + c.expected + ") > 1") << c.variables;
  }
}

TEST_F(ParameterShiftsTest, ShiftsAgainstTheReferenceText) {
  struct Case {
    const char* reference;
    const char* variables;
    const char* formula;
    int side;
    const char* expected;
  };
  const Case cases[] = {
      {"mov(close, @len)", "@len,5,50,1", "mov(close, 14)", 0, "mov(close, 17)"},
      // Leading line ends, blanks and "(" of the formula are kept, the reference's passed over.
      {"mov(close, @len)", "@len,5,50,1", "\r\n((  mov(close, 14)) and x", 0, "\r\n((  mov(close, 17)) and x"},
      // Quoted texts and a symbol's first argument are passed over whole, whatever their length.
      {"symbol(IBM, close) > mov(close, @len) and sector(\"$cursector\", close) > @lvl", "@len,5,50,1,@lvl,0,5,0.5",
       "symbol(@ES.X, close) > mov(close, 14) and sector(\"Tech Stocks\", close) > 0.5", 0,
       "symbol(@ES.X, close) > mov(close, 17) and sector(\"Tech Stocks\", close) > 0.8"},
      // The current-sector macros are written in lower case.
      {"sector($cursector, close) > @lvl", "@lvl,0,5,0.5", "sector($CurSector, close) > 1", 0,
       "sector($cursector, close) > 1.3"},
      // A name not in the list keeps its value; names are found without regard to case.
      {"mov(close, @other) > @LEN", "@len,5,50,1", "mov(close, 9) > 20", 0, "mov(close, 9) > 23"},
      // The exit side takes the exit as the reference.
      {"", "@len,5,50,1", "close < mov(close, 30)", 1, "close < mov(close, 33)"},
      // No variables: unchanged.
      {"mov(close, @len)", "", "mov(close, 14)", 0, "mov(close, 14)"},
  };
  int ident = 30;
  for (const Case& c : cases) {
    const std::string name = "Reference " + std::to_string(ident);
    AddRule({name.c_str(), ident++, kRolePrimary, c.reference, c.side ? "close < mov(close, @len)" : "", c.variables});
    const Shifted shifted = Shift(c.formula, c.side, name, 3);
    EXPECT_EQ(shifted.result, 0) << shifted.error;
    EXPECT_EQ(shifted.text, c.expected) << c.reference;
  }
}

TEST_F(ParameterShiftsTest, SourcesByStrategyIdentAndRuleName) {
  EXPECT_EQ(Shift("mov(close, 20, s) > 1.5", 0, "40", -1, 1).text, "mov(close, 19, s) > 1.4");
  EXPECT_EQ(Shift("close < mov(close, 20, s)", 1, "40", 2, 1).text, "close < mov(close, 22, s)");
  EXPECT_EQ(Shift("volume > 3000", 0, "VOLUME", 1).text, "volume > 4000");

  struct Case {
    const char* source;
    int fromStrategy;
    const char* error;
  };
  for (const Case& c : {Case{"41", 1, "Strategy could not be located."}, Case{"x40", 1, "Strategy could not be located."},
                        Case{"Nothing", 0, "Trading Rule could not be located."}}) {
    const Shifted failed = Shift("mov(close, 20, s)", 0, c.source, 1, c.fromStrategy);
    EXPECT_EQ(failed.result, 1);
    EXPECT_EQ(failed.error, c.error);
    EXPECT_EQ(failed.text, "mov(close, 20, s)");
  }
}

TEST_F(ParameterShiftsTest, VerifyStrategyStringsShiftsAndCompiles) {
  std::string entry = "mov(close, 20, s) > 1.5", exit = "close < mov(close, 20, s)", error;
  EXPECT_EQ(VerifyStrategyStrings(entry, exit, 2, error, 40), 0) << error;
  EXPECT_EQ(entry, "mov(close, 22, s) > 1.7");
  EXPECT_EQ(exit, "close < mov(close, 22, s)");

  entry = "mov(close, 20, s) > 1.5";
  exit = "close < mov(close, 20";
  EXPECT_EQ(VerifyStrategyStrings(entry, exit, 1, error, 40), 1);
  EXPECT_EQ(error, "Missing closing parenthese.");

  // Both fail: the exit's message is kept.
  entry = "(close > 1";
  exit = "close > 1)";
  AddStrategy(42, "Broken", "(close > 1", "close > 1)", "@len,1,2,1");
  EXPECT_EQ(VerifyStrategyStrings(entry, exit, 1, error, 42), 1);
  EXPECT_EQ(error, "Too many closing parentheses.");

  EXPECT_EQ(VerifyStrategyStrings(entry, exit, 1, error, 77), 1);
  EXPECT_EQ(error, "Strategy could not be located.");
}

TEST_F(ParameterShiftsTest, VerifyRuleCommentsShiftsEachRulesPart) {
  for (const char* lineEnd : {"\r\n", "\n"}) {
    const std::string nl = lineEnd;
    std::string entry = "// Trend (Primary)" + nl + "(mov(close, 14, s) > 1) and" + nl + nl + "// Volume (Supporting Entry)" +
                        nl + "(volume > 3000)";
    std::string exit = "// Trend (Primary)" + nl + "(close < mov(close, 14, s))";
    std::string error = "junk";
    EXPECT_EQ(VerifyStrategyRuleComments(entry, exit, -1, error), 0) << error;
    EXPECT_EQ(entry, "// Trend (Primary)" + nl + "(mov(close, 13, s) > 1) and" + nl + nl + "// Volume (Supporting Entry)" +
                         nl + "(volume > 2000)");
    EXPECT_EQ(exit, "// Trend (Primary)" + nl + "(close < mov(close, 13, s))");
    EXPECT_EQ(error, "");
  }

  // A part whose rule cannot be read stays as it is; its message stays while the formulas
  // compile, and the result is 0.
  std::string entry = "mov(close, 14, s) > 1 and\r\n// Gone\r\n(mov(close, 14, s) > 1)";
  std::string exit = "close < 1";
  std::string error;
  EXPECT_EQ(VerifyStrategyRuleComments(entry, exit, 1, error), 0);
  EXPECT_EQ(entry, "mov(close, 14, s) > 1 and\r\n// Gone\r\n(mov(close, 14, s) > 1)");
  EXPECT_EQ(error, "Trading Rule could not be located.");

  exit = "close < (1";
  EXPECT_EQ(VerifyStrategyRuleComments(entry, exit, 1, error), 1);
  EXPECT_EQ(error, "Missing closing parenthese.");
}

TEST_F(ParameterShiftsTest, VerifyEmbeddedMarkersShiftsEachMarkedPart) {
  CacheEmbeddedValue(12, "Trend");
  CacheEmbeddedValue(13, "Volume");
  std::string entry = "/#012#/\r\n(mov(close, 14, s) > 1) and\r\n\r\n/#113#/\r\n(volume > 3000)";
  std::string exit = "/#012#/\r\n(close < mov(close, 14, s))";
  std::string error;
  EXPECT_EQ(VerifyEmbeddedRuleMarkers(entry, exit, 2, error), 0) << error;
  EXPECT_EQ(entry, "/#012#/\r\n(mov(close, 16, s) > 1) and\r\n\r\n/#113#/\r\n(volume > 5000)");
  EXPECT_EQ(exit, "/#012#/\r\n(close < mov(close, 16, s))");

  // A marked formula that no longer compiles.
  entry = "/#012#/\r\n(mov(close, 14, s) > 1";
  exit = "/#012#/\r\n(close < mov(close, 14, s))";
  EXPECT_EQ(VerifyEmbeddedRuleMarkers(entry, exit, 1, error), 1);
  EXPECT_EQ(error, "Missing closing parenthese.");
}

TEST_F(ParameterShiftsTest, VerifyEmbeddedMarkersFallsBackToTheCommentLines) {
  CacheEmbeddedValue(12, "Trend");
  CacheEmbeddedValue(14, "Gone");
  const std::string comments = "// Trend (Primary)\r\n(mov(close, 14, s) > 1)";
  struct Case {
    std::string entry;
    std::string exit;
  };
  const Case cases[] = {
      {comments, "close < 1"},                                            // no marker at all
      {"mov(close, 14, s) > 1 and\r\n/#012#/\r\n(mov(close, 14, s) > 1)", "close < 1"},  // formula before the marker
      {"/#077#/\r\n" + comments, "close < 1"},                            // ident not cached
      {"/#014#/\r\n" + comments, "close < 1"},                            // rule not found
      {"/#0" + std::string(99, '1') + "#/\r\n" + comments, "close < 1"},  // marker too long
      // The entry's markers are fine; the exit's marker is not cached, so both texts go to
      // the comment pass as they came, and the entry is shifted by it alone.
      {"/#012#/\r\n(mov(close, 14, s) > 1) and\r\n" + comments, "/#077#/\r\n// Trend\r\n(close < mov(close, 14, s))"},
      {"", ""},  // nothing shifted
  };
  for (const Case& c : cases) {
    std::string entry = c.entry, exit = c.exit, error;
    std::string expectedEntry = c.entry, expectedExit = c.exit, expectedError;
    const int expected = VerifyStrategyRuleComments(expectedEntry, expectedExit, 1, expectedError);
    EXPECT_EQ(VerifyEmbeddedRuleMarkers(entry, exit, 1, error), expected) << c.entry;
    EXPECT_EQ(entry, expectedEntry) << c.entry;
    EXPECT_EQ(exit, expectedExit) << c.entry;
    EXPECT_EQ(error, expectedError) << c.entry;
  }
  // The comment pass did shift the comment-marked parts.
  std::string entry = comments, exit = "close < 1", error;
  EXPECT_EQ(VerifyEmbeddedRuleMarkers(entry, exit, 1, error), 0);
  EXPECT_EQ(entry, "// Trend (Primary)\r\n(mov(close, 15, s) > 1)");
  entry = "/#012#/\r\n(mov(close, 14, s) > 1) and\r\n" + comments;
  exit = "/#077#/\r\n// Trend\r\n(close < mov(close, 14, s))";
  EXPECT_EQ(VerifyEmbeddedRuleMarkers(entry, exit, 1, error), 0);
  EXPECT_EQ(entry, "/#012#/\r\n(mov(close, 14, s) > 1) and\r\n// Trend (Primary)\r\n(mov(close, 15, s) > 1)");
  EXPECT_EQ(exit, "/#077#/\r\n// Trend\r\n(close < mov(close, 15, s))");
}

TEST_F(ParameterShiftsTest, EvaluateFormulaTextReportsTheCompilersMessage) {
  EvalContext* context = CreateEvalContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(EvaluateFormulaText(context, "(close > 1", "", 1, 0), 0);
  EXPECT_STREQ(context->errorText, "Missing closing parenthese.");
  EXPECT_EQ(context->errorFlag, 1);

  // A compilation that succeeds clears the previous failure; variables are loaded first.
  EXPECT_EQ(EvaluateFormulaText(context, "mov(close, @len, s) > 1", "@len,5,50,1", 1, 0), 1);
  EXPECT_EQ(context->errorFlag, 0);
  EXPECT_EQ(context->stringKind, 1);
  EXPECT_EQ(EvaluateFormulaText(context, "mov(close, @len, s) > 1", "", 2, 0), 0);
  EXPECT_EQ(context->stringKind, 2);

  EXPECT_EQ(EvaluateFormulaResult(context, "(close > 1 AND open > 1)", "", 0, 0), 1);
  EXPECT_EQ(EvaluateFormulaResult(context, "(close > 1 and open > 1)", "", 0, 0), 0);
  FreeEvalContext(context);
}

}  // namespace
}  // namespace mv::test
