// Script custom formulas: every message of the checker at its rule, and the run semantics
// through formulas that call scripts as a run compiles them: assignments, parameters, loops,
// compound operators, $PREV, the blank statement, nested scripts, the compiled-script cache of
// the owner context, and the bounds on loops and recursion.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "CustomFormulaFixture.h"
#include "core/JobControl.h"
#include "formula/Scripts.h"

namespace mv {
namespace {

// A NaN in the expected series stands for a bar without a value. The size ASSERT returns only from
// this helper, and EXPECT_DOUBLE_EQ allows a few units of rounding.
void ExpectSeries(const std::vector<double>& actual, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << what << " bar " << i;
    } else {
      EXPECT_DOUBLE_EQ(actual[i], expected[i]) << what << " bar " << i;
    }
  }
}

class ScriptsTest : public test::CustomFormulaFixture {
 protected:
  void SetUp() override {
    CustomFormulaFixture::SetUp();
    // Every test starts from six bars with closes 10 to 15 unless it loads other bars.
    UseBars(test::FlatBars({10, 11, 12, 13, 14, 15}));
  }
  // Checks the script under the name "Calc", so only assignments into Calc count as the result. It
  // also requires the result to be nonzero exactly when an error text is set. An empty return
  // means the script passed.
  static std::string Check(const std::string& script) {
    std::string error;
    const int result = CheckFormulaScript("Calc", nullptr, script.c_str(), error, nullptr);
    EXPECT_EQ(result != 0, !error.empty()) << script;
    return error;
  }
};

TEST_F(ScriptsTest, TheCheckerGivesEachMessageAtItsRule) {
  // 51 characters is one past the limit of 50; the message quotes only the first 50.
  const std::string longName(51, 'a');
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"x 1; Calc = x;", "An assignment (=, +=, -=, ...) is required on each line.  Error on line: x 1"},
      {"= close; Calc = 1;", "Missing variable name for assignment:   close"},
      {longName + " = 1; Calc = 1;", "Variable name exceeds maximum length of 50: " + longName.substr(0, 50)},
      {"1abc = 1; Calc = 1;", "Variables names must begin with alpha characters: 1abc"},
      {"a.b = 1; Calc = 1;",
       "Invalid variable name a.b.  Variables names cannot contain special characters or spaces."},
      {"my var = 1; Calc = 1;",
       "Invalid variable name my var.  Variables names cannot contain special characters or spaces."},
      {"Close = 1; Calc = 1;", "The Variable Name 'Close' is a reserved name and cannot be used."},
      {"x = 1; n = parameter(\"Days\"); Calc = x;",
       "Parameter assignments must take place before all other assignments: n = parameter(\"Days\")"},
      {"n += parameter(\"Days\"); Calc = n;",
       "Parameter assignments can be made only with the equals (=) operator: n += parameter(\"Days\")"},
      {"n = parameter(  ); Calc = n;", "Parameter 1 is missing a name."},
      {"n = parameter(Days); Calc = n;", "Parameter 1 name must be in quotes."},
      {"n = parameter(\"ABCDEFGHIJKLMNOP\"); Calc = n;", "Parameter 1 name cannot exceed 15 characters."},
      {"n = parameter(\"Days\", 5); Calc = n;", "Parameter definition should have only 1 parameter: Days"},
      {"n = parameter(\"A\"); n = parameter(\"B\"); Calc = n;",
       "Parameter 2 has already been assigned to variable: n"},
      {"Calc = nosuch(1);", "Error in Custom Formula Calc: Unidentified formula: nosuch(1):\nExpression: nosuch(1)"},
      {"Calc = y + 1;", "Error in Custom Formula Calc: Undefined variable in formula: y:\nExpression: y + 1"},
      {"k = 0; while(k < 3 { k += 1; }; Calc = k;", "while-loop missing a closing parenthese."},
      {"k = 0; while(k < 3) k += 1; }; Calc = k;",
       "while-loop condition not immediately followed by opening bracket: {"},
      {"k = 0; while(close > k) { k += 1; }; Calc = k;",
       "Error in while-loop condition 'close > k': Formulas and Price Series references are not allowed in "
       "while-loop conditions.:\nExpression: close > k"},
      {"Calc = 1; };", "Closing bracket found without a beginning while-loop and opening bracket: }"},
      {"k = 0; while(k < 3) { k += 1; } x; Calc = k;",
       "Closing bracket must be followed immediately by ending semi-colon: } x"},
      {"k = 0; while(k < 3) { k += 1; Calc = k;", "One or more while-loops do not have matching closing brackets: }"},
      {"x = 1;", "The script will not return a value unless you make an assignment into variable: Calc"},
      // Comments are removed before the statements are read.
      {"x = 1; // Calc = 1;\r\n/* Calc = 2; */", "The script will not return a value unless you make an assignment into variable: Calc"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.script), c.message) << c.script;

  std::string parameters;
  // Builds eleven parameter assignments, one past the limit of ten.
  for (int k = 1; k <= 11; ++k) parameters += "p" + std::to_string(k) + " = parameter(\"P" + std::to_string(k) + "\"); ";
  EXPECT_EQ(Check(parameters + "Calc = p1;"), "A maximum of 10 parameters can be used in a Custom Formula.");

  std::string error;
  // A null script makes the checker return 1 and name the formula it could not find.
  EXPECT_EQ(CheckFormulaScript("Nothing", nullptr, nullptr, error, nullptr), 1);
  EXPECT_EQ(error, "Unable to locate script for Custom Formula: Nothing");
}

TEST_F(ScriptsTest, SoundScriptsPassTheChecker) {
  // The checker accepts a lower-case "calc" as the result variable, treats a doubled semicolon as
  // a blank statement, and does not read anything after a blank statement.
  const char* scripts[] = {
      "v1 = close; v2 = 2 * v1; Calc = v2;",
      "Days = parameter(\"Days\"); Calc = mov(close, Days, s);",
      "k = 0; while(k < 3) { k += 1; }; Calc = k;",
      "k = 0;; while (k < 3) { while(k < 2) { k += 1; }; k += 1; }; calc = k;",
      "Calc = $PREV + 1;",
      "Calc = 1; ; this is not read",
  };
  for (const char* script : scripts) EXPECT_EQ(Check(script), "") << script;
}

TEST_F(ScriptsTest, AssignmentsRunOverEveryBar) {
  struct Case {
    const char* name;
    const char* script;
    const char* formula;
    std::vector<double> expected;
  };
  const double none = std::nan("");
  // Quot divides each close by close - 12, so bar 0 gives 10 / -2 = -5, and bar 2 divides by zero
  // and gives 0. In Acc, $PREV is 0 on bar 0, so x = 10 + 1 = 11; on bar 1 $PREV is the previous
  // right-hand side, 1, so x = 10 + 2 = 12. Halves stays at 32 because x is set to 64 again on
  // every bar. Blank stops reading at the blank statement, so it stays 1.
  const Case cases[] = {
      {"Twice", "v1 = close; v2 = 2 * v1; Twice = v2;", "Twice()", {20, 22, 24, 26, 28, 30}},
      {"Count", "k = 0; while(k < 3) { k += 1; }; Count = k;", "Count()", {3, 3, 3, 3, 3, 3}},
      {"Quot", "x = close; x /= close - 12; Quot = x;", "Quot()", {-5, -11, 0, 13, 7, 5}},
      {"Up", "Up = $PREV + 1;", "Up()", {1, 2, 3, 4, 5, 6}},
      // "$PREV" is the previous bar's right-hand side, not the variable's previous cell.
      {"Acc", "x = 10; x += $PREV + 1; Acc = x;", "Acc()", {11, 12, 13, 14, 15, 16}},
      {"Halves", "x = 64; x /= 2 + 0 * $PREV; Halves = x;", "Halves()", {32, 32, 32, 32, 32, 32}},
      {"Blank", "Blank = 1; ; Blank = 2;", "Blank()", {1, 1, 1, 1, 1, 1}},
      {"Gap", "x = mov(close, 3, s); Gap = x * 10;", "Gap()", {none, none, 110, 120, 130, 140}},
      {"Flag", "Flag = close > 12;", "Flag()", {0, 0, 0, 1, 1, 1}},
      {"Lines", "a = close;\r\nb = a - 10; // the change\r\nLines = b;", "Lines()", {0, 1, 2, 3, 4, 5}},
  };
  // All scripts are stored before any series is read, so each formula compiles against the full
  // set.
  for (const Case& c : cases) AddScript(c.name, c.script);
  for (const Case& c : cases) ExpectSeries(Series(c.formula), c.expected, c.name);
}

TEST_F(ScriptsTest, ParametersBindTheCallsArguments) {
  AddScript("MyAvg", "Days = parameter(\"Days\"); MyAvg = mov(close, Days, s);");
  AddScript("Scale", "a = parameter(\"By\"); b = parameter(\"Plus\"); Scale = close * a + b;");
  CachedCustomFormula cached{};
  // The parameter names are read from the stored script. GetCustomFormulaParamCount takes call
  // text ending in "(" and finds "Scale" from its lower-case form.
  LookupCustomFormula("MyAvg", cached);
  EXPECT_EQ(cached.paramCount, 1);
  EXPECT_STREQ(cached.paramNames[0], "Days");
  EXPECT_EQ(GetCustomFormulaParamCount("scale("), 2);

  const std::vector<double> builtin = Series("mov(close, 3, s)");
  ExpectSeries(Series("MyAvg(3)"), builtin, "MyAvg");
  ExpectSeries(Series("Scale(2, 1)"), {21, 23, 25, 27, 29, 31}, "Scale");
  // A parameter without a value at a bar leaves the result without one there.
  ExpectSeries(Series("Scale(mov(close, 2, s), 0)"), {std::nan(""), 115.5, 138, 162.5, 189, 217.5}, "Scale of ref");
  EXPECT_EQ(CompileError("MyAvg(3, 4)"), "Incorrect number of parameters in formula 'MyAvg'.  The correct number is 1.");
}

TEST_F(ScriptsTest, RunTimeFailures) {
  // Only assigns its result inside the loop body alone, and the compile error reports that no
  // assignment into Only is made.
  AddScript("Only", "k = 0; while(k < 1) { Only = 5; k += 1; };");
  AddScript("Bad", "x = 1; Bad = x; };");
  EXPECT_EQ(CompileError("Only()"),
            "The Custom Formula Only always returns zero since no assignment is made into variable Only.");
  EXPECT_EQ(CompileError("Bad()"), "Closing bracket found without a beginning while-loop and opening bracket: }");
  // The runner meets the stray bracket too when it is reached without a check first.
  FormulaCall call{};
  call.context = context;
  call.mode = kModeCompute;
  std::snprintf(call.name, sizeof call.name, "Bad");
  ASSERT_EQ(ResizeWorkGlobal(context, 6), 0);
  Values output[6] = {};
  call.series[0] = output;
  call.barCount = 6;
  EXPECT_EQ(RunFormulaScript(call, context), 1);
  EXPECT_STREQ(context->errorText, "End statement has no associated While Loop in Custom Formula Bad.");
  // So does a loop condition that does not compile.
  AddScript("Loose", "k = 0; while(zz < 3) { k += 1; }; Loose = k;");
  std::snprintf(call.name, sizeof call.name, "Loose");
  EXPECT_EQ(RunFormulaScript(call, context), 1);
  EXPECT_EQ(std::string(context->errorText).substr(0, 65),
            "Error in While Loop Formula zz < 3: Undefined variable in formula");
  // Nothing failed is cached.
  EXPECT_TRUE(context->scriptFormulaCache == nullptr || context->scriptFormulaCache->HashTableIsEmpty());
}

TEST_F(ScriptsTest, ScriptsThatCallThemselvesAreRefused) {
  AddScript("Self", "Self = Self() + 1;");
  AddScript("Ping", "Ping = Pong() + 1;");
  AddScript("Pong", "Pong = Ping() + 1;");
  // The call chain in the message is given in lower case, ending at the name that closes the
  // cycle.
  EXPECT_EQ(CompileError("Self()"), "Error in Custom Formula Self: The Custom Formula Self calls itself: self -> self.");
  EXPECT_EQ(CompileError("Ping()"),
            "Error in Custom Formula Ping: Error in Custom Formula Pong: The Custom Formula Ping calls itself: ping -> "
            "pong -> ping.");
}

TEST_F(ScriptsTest, CompiledScriptsAreCachedInTheOwnerContext) {
  AddScript("Inner", "Inner = close + 1;");
  AddScript("Outer", "x = Inner() * 2; Outer = x;");
  ASSERT_EQ(Compile("Outer() > 0"), 0);
  // For the first symbol Outer is (close + 1) * 2, so bar 0 gives (10 + 1) * 2 = 22.
  ExpectSeries(Read(), {22, 24, 26, 28, 30, 32}, "first symbol");
  // Both scripts are kept by the top-level context, the nested one too.
  ASSERT_NE(context->scriptFormulaCache, nullptr);
  // The cache keys are the lower-case script names.
  for (const char* key : {"outer", "inner"}) {
    context->scriptFormulaCache->HashTableFind(key);
    EXPECT_TRUE(context->scriptFormulaCache->HashTableWasFound()) << key;
  }

  // A changed script is not seen by this formula set: the next symbol reuses the compiled form.
  {
    LocalTableHandle local(&SystemDb);
    CustomFormulaRecord record{};
    test::Text(record.name, "Inner");
    std::string error;
    // Fetches the stored record of that name before its script text is replaced and written back.
    ASSERT_EQ(cbchain(nullptr, &local.handle, &record, nullptr, 0, &error), 0);
    test::Text(record.script, "Inner = close + 100;");
    ASSERT_EQ(cbupdate(nullptr, &local.handle, &record, nullptr, 0, &error), 0) << error;
  }
  // Only the stored formula cache is reloaded. The context keeps its compiled scripts, so with
  // closes 1, 2, 3 the old form still gives (1 + 1) * 2 = 4, 6 and 8.
  ASSERT_EQ(ReloadCache(CustomFormulaCache), 0);
  UseBars(test::FlatBars({1, 2, 3}));
  ManagePriceSourceItems(context, kSourcesReload);
  ASSERT_EQ(context->errorFlag, 0) << context->errorText;
  ExpectSeries(Read(), {4, 6, 8}, "second symbol");

  // A new formula set compiles again and sees the change.
  ExpectSeries(Series("Outer()"), {202, 204, 206}, "new formula set");
}

TEST_F(ScriptsTest, ALongerSymbolRecompilesTheCachedScript) {
  AddScript("Plus", "a = close; b = a + $PREV * 0; Plus = b + 1;");
  ASSERT_EQ(Compile("Plus() > 0"), 0);
  ExpectSeries(Read(), {11, 12, 13, 14, 15, 16}, "short");
  // Longer than the variables: they are dropped, and the statements that read them are built
  // anew.
  std::vector<double> closes(12050);
  for (size_t i = 0; i < closes.size(); ++i) closes[i] = 1 + static_cast<double>(i % 97);
  UseBars(test::FlatBars(closes));
  ManagePriceSourceItems(context, kSourcesReload);
  ASSERT_EQ(context->errorFlag, 0) << context->errorText;
  const std::vector<double> values = Read();
  ASSERT_EQ(values.size(), closes.size());
  for (size_t i = 0; i < closes.size(); i += 1001) EXPECT_EQ(values[i], closes[i] + 1) << i;
  EXPECT_EQ(values.back(), closes.back() + 1);
}

TEST_F(ScriptsTest, EachRunStartsFromZeroedVariables) {
  // acc is never assigned with "=", yet every bar gives just its own close, so acc does not carry
  // over from bar to bar. The second run after the reload gives the same series.
  AddScript("Total", "acc += close; Total = acc;");
  ASSERT_EQ(Compile("Total() > 0"), 0);
  ExpectSeries(Read(), {10, 11, 12, 13, 14, 15}, "first");
  ManagePriceSourceItems(context, kSourcesReload);
  ExpectSeries(Read(), {10, 11, 12, 13, 14, 15}, "again");
}

TEST_F(ScriptsTest, LoopsStopAtTheirBound) {
  UseBars(test::FlatBars({1}));
  // A single bar with a loop that never ends by itself, so only the bound of 1000000 rounds can
  // stop it.
  AddScript("Spin", "k = 0; while(k >= 0) { k += 1; }; Spin = k;");
  EXPECT_EQ(CompileError("Spin()"), "The while-loop of Custom Formula Spin was stopped after 1000000 rounds.");
}

TEST_F(ScriptsTest, LoopsStopWhenTheJobIsAskedToStop) {
  // 4000 bars keep the endless loop busy long enough for the stop request to arrive mid-run.
  UseBars(test::FlatBars(std::vector<double>(4000, 5.0)));
  AddScript("Spin", "k = 0; while(k >= 0) { k += 1; x = close * k; }; Spin = k;");
  std::atomic<bool> done{false};
  // Sets the global stop flag after 100 ms and keeps it set until the compile has returned, so the
  // loop is sure to see it. The flag is cleared again after the join so later tests are not
  // stopped.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    JobStopRequested = 1;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const std::string message = CompileError("Spin()");
  done = true;
  stopper.join();
  JobStopRequested = 0;
  EXPECT_EQ(message, "The while-loop of Custom Formula Spin was stopped because the job is stopping.");
}

}  // namespace
}  // namespace mv
