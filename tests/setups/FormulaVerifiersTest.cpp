#include <gtest/gtest.h>

#include <string>

#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/RandomSeed.h"
#include "setups/FormulaVerifiers.h"

namespace mv {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(FormulaVerifiersTest, StringKindFollowsTheItem) {
  const std::string exitOnly = "stopdown(5) = 1";
  const VerifyResult exit = VerifyStrategyStringWithVars(exitOnly, kExitStringItem, kVerifyReport, -1, "");
  EXPECT_EQ(exit.result, 0) << exit.text;
  EXPECT_EQ(exit.text, "No errors were found.");
  EXPECT_EQ(exit.caption, "String Verified");
  EXPECT_EQ(exit.icon, MB_ICONINFORMATION);

  const VerifyResult entry = VerifyStrategyStringWithVars(exitOnly, kEntryStringItem, kVerifyReport, 2, "");
  EXPECT_EQ(entry.result, 1);
  EXPECT_TRUE(StartsWith(entry.text, "Formula 'stopdown' is allowed only on Exit Strings.")) << entry.text;
  EXPECT_EQ(entry.caption, "Error in Entry String");
  EXPECT_EQ(entry.icon, MB_ICONWARNING);
  EXPECT_EQ(entry.tab, 2);
  EXPECT_EQ(entry.focus, kEntryStringItem);

  // Another item sets no kind: both entry-only and exit-only calls compile; its errors read as
  // an exit string's.
  EXPECT_EQ(VerifyStrategyStringWithVars(exitOnly, 1021, kVerifySilent, -1, "").result, 0);
  const VerifyResult other = VerifyStrategyStringWithVars("close > ", 1021, kVerifySilent, -1, "");
  EXPECT_EQ(other.result, 1);
  EXPECT_EQ(other.caption, "Error in Exit String");
}

TEST(FormulaVerifiersTest, SuccessIsReportedOnlyWhereTheModeAsks) {
  struct Case {
    int mode;
    bool shown;
  } cases[] = {{0, true}, {2, true}, {1, false}, {3, false}};
  for (const Case& c : cases) {
    const VerifyResult string = VerifyStrategyStringWithVars("close > 1", kEntryStringItem, c.mode, -1, "");
    EXPECT_EQ(string.result, 0);
    EXPECT_EQ(string.Shown(), c.shown) << c.mode;
    const VerifyResult evaluation = VerifyEvaluationFormula("close > 1", 1, c.mode);
    EXPECT_EQ(evaluation.Shown(), c.shown) << c.mode;
    if (c.shown) {
      EXPECT_EQ(evaluation.caption, "String Verified");
    }
  }
  EXPECT_EQ(VerifyCalculationWithVars("close * 2", 1701, 0, -1, "").caption, "Calculation Verified");
  EXPECT_FALSE(VerifyCalculationWithVars("close * 2", 1701, 1, -1, "").Shown());
}

TEST(FormulaVerifiersTest, CalculationsRefuseComparisons) {
  const VerifyResult result = VerifyCalculationWithVars("close > open", kExitPriceItem, 1, 0, "");
  EXPECT_EQ(result.result, 1);
  EXPECT_TRUE(StartsWith(result.text, "Comparisons are not allowed in calculations: ")) << result.text;
  EXPECT_EQ(result.caption, "Error in Calculation");
  EXPECT_EQ(result.focus, kExitPriceItem);
  EXPECT_EQ(result.tab, 0);
  // The exit price is an exit formula, any other calculation an entry one.
  EXPECT_EQ(VerifyCalculationWithVars("stopdown(5)", kExitPriceItem, 1, -1, "").result, 0);
  EXPECT_TRUE(StartsWith(VerifyCalculationWithVars("stopdown(5)", 1701, 1, -1, "").text,
                         "Formula 'stopdown' is allowed only on Exit Strings."));
}

TEST(FormulaVerifiersTest, ReservedCharactersAndOverflow) {
  const std::string hashed = "close > 1 /# rule";
  const VerifyResult string = VerifyStrategyStringWithVars(hashed, kExitStringItem, kVerifyReport, 1, "");
  EXPECT_EQ(string.result, 1);
  EXPECT_EQ(string.text, "Invalid formula characters: /#");
  EXPECT_EQ(string.caption, "Error in Exit String");
  EXPECT_EQ(string.tab, 1);
  EXPECT_EQ(VerifyCalculationWithVars("close /# x", 1701, 0, -1, "").caption, "Error in Calculation");
  EXPECT_EQ(VerifyEvaluationFormula(hashed, 1, 0).caption, "Error in Evaluation");
  // Inside a comment the characters are no fault.
  EXPECT_EQ(VerifyStrategyStringWithVars("close > 1 // /# note", kExitStringItem, 1, -1, "").result, 0);

  VariablesModel many;
  for (int i = 0; i < 200; ++i) many.Add({"@variable_" + std::to_string(i), 1, 100, 1});
  for (const VerifyResult& r : {VerifyStrategyString("close > 1", kEntryStringItem, 0, 3, many),
                                VerifyCalculation("close", 1701, 0, 3, many)}) {
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.text, "Excessive number of variables.");
    EXPECT_EQ(r.caption, "Variables Overflow");
    EXPECT_EQ(r.icon, MB_ICONWARNING);
    EXPECT_EQ(r.tab, 3);
  }
}

TEST(FormulaVerifiersTest, VariablesAreTriedAtTheirEnds) {
  // stopup()'s percentage may not be negative: each row names the variable's grid and whether
  // the formula "stopup(5 - @x) = 1" (an exit string) passes; only the From and To values count.
  struct Case {
    const char* variables;
    const char* error;  // null: passes
  } cases[] = {
      {"@x,0,5,1", nullptr},
      {"@x,0,6,1", "The minimum value for parameter 1 of function stopup() is 0."},  // To fails in pass two
      {"@x,6,9,1", "The minimum value for parameter 1 of function stopup() is 0."},  // From fails at once
      {"@x,5,5,1", nullptr},
      // A grid whose ends compile passes even if inner values would not (none here can fail).
      {"@x,-10,5,0.5", nullptr},
      // A variable the formula does not use is not bound.
      {"@y,100,200,1,@x,1,2,1", nullptr},
  };
  for (const Case& c : cases) {
    const VerifyResult r = VerifyStrategyStringWithVars("stopup(5 - @x) = 1", kExitStringItem, 1, -1, c.variables);
    if (!c.error) {
      EXPECT_EQ(r.result, 0) << c.variables << ": " << r.text;
    } else {
      EXPECT_TRUE(StartsWith(r.text, c.error)) << c.variables << ": " << r.text;
    }
  }
  // Without its variable the name is no known operand.
  EXPECT_EQ(VerifyStrategyStringWithVars("stopup(5 - @x) = 1", kExitStringItem, 1, -1, "").result, 1);
}

TEST(FormulaVerifiersTest, CalculationsTryOneRandomValuePerCall) {
  // With @x from 0 to 10 only some values put stopup's percentage below 0; the random value of
  // each call decides, so over many calls both answers come up.
  SetFixedRandomSeed(20261215);
  SeedRandom();
  bool passed = false, failed = false;
  for (int i = 0; i < 200 && !(passed && failed); ++i) {
    const VerifyResult r = VerifyCalculationWithVars("stopup(5 - @x)", kExitPriceItem, 1, -1, "@x,0,10,1");
    (r.result ? failed : passed) = true;
  }
  SetFixedRandomSeed(std::nullopt);
  EXPECT_TRUE(passed);
  EXPECT_TRUE(failed);
}

TEST(FormulaVerifiersTest, EvaluateAndEssence) {
  const VerifyResult match = EvaluateStrategyString("2 > 1", {});
  EXPECT_EQ(match.text, "Its a match.");
  EXPECT_EQ(match.caption, "Match");
  EXPECT_EQ(match.icon, MB_OK);
  const VerifyResult noMatch = EvaluateStrategyString("1 > 2", {});
  EXPECT_EQ(noMatch.text, "No match.");
  EXPECT_EQ(noMatch.caption, "No Match");

  VariablesModel days;
  days.Add({"@Days", 10, 90, 5});
  EXPECT_EQ(EvaluateStrategyString("@Days >= 10 and @Days <= 90", days).text, "Its a match.");

  const VerifyResult error = EvaluateStrategyString("close >", {});
  EXPECT_EQ(error.result, 1);
  EXPECT_EQ(error.caption, "Error");
  EXPECT_EQ(error.icon, MB_ICONWARNING);

  const VerifyResult essence = ShowFormulaEssence("close > 1 and (open > 2 or high > 3)", {});
  EXPECT_EQ(essence.result, 0);
  EXPECT_EQ(essence.caption, "Essence");
  EXPECT_EQ(essence.icon, MB_ICONINFORMATION);
  EXPECT_NE(essence.text.find(" and"), std::string::npos) << essence.text;
  EXPECT_NE(essence.text.find(" or"), std::string::npos) << essence.text;
  EXPECT_EQ(ShowFormulaEssence("close > ", {}).caption, "Error");
}

}  // namespace
}  // namespace mv
