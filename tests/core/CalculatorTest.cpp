#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/Calculator.h"

namespace mv {
namespace {

struct CalcCase {
  const char* text;
  int code;
  double value;
};

template <size_t N>
void ExpectCases(const CalcCase (&cases)[N]) {
  for (const CalcCase& c : cases) {
    double result = -1;
    EXPECT_EQ(EvaluateArithmetic(c.text, result), c.code) << c.text;
    EXPECT_DOUBLE_EQ(result, c.value) << c.text;
  }
}

TEST(Calculator, CasesOfTheTable) {
  const CalcCase cases[] = {
      {"42", 0, 42},
      {"4 2", 0, 42},
      {"2 3", 0, 23},
      {"2+3*4", 0, 14},
      {"2^3^2", 0, 512},
      {"8/2/2", 0, 2},
      {"-3+5", 0, 2},
      {"2*(3+4)", 0, 14},
      {"1/0", 9, 0},
      {"(1+2", 7, 0},
      {"*3", 2, 0},
      {"2*", 2, 0},
      {"-2^2", 8, 0},
      {"1e308*1e308", 8, 0},
      {"2+3 4", 0, 5},
      {".5+1", 0, 1.5},
      {"1.e5+0", 0, 100000},
      {"1e+", 2, 0},
  };
  ExpectCases(cases);
}

TEST(Calculator, GrammarAndTokens) {
  const CalcCase cases[] = {
      {" ( 1 + 2 ) * 3 ", 0, 9},
      {"2^-1", 0, 0.5},
      {"--2+1", 0, 3},
      {"+4-1", 0, 3},
      {"10-2-3", 0, 5},
      {"2*3^2", 0, 18},
      {"1.5e1+0", 0, 15},
      {"2E-1*10", 0, 2},
      {"((2))", 0, 2},
      {"2)+5", 0, 2},       // the parse ends at the first token that cannot continue
      {"3+.x", 2, 0},       // a point without digits is no number
      {".+1", 2, 0},
      {"1e*2", 2, 0},       // "e" without digits
      {"2+", 2, 0},
      {"()", 2, 0},
      {"2+a", 2, 0},
      {"(-8)^0.5", 8, 0},   // any power of a negative base
      {"0^0.5", 0, 0},
      {"2^2000", 8, 0},
      {"0.5^-2000", 8, 0},
      {"1e-200*1e-200", 8, 0},
      {"1e308/1e-308", 8, 0},
      {"1e308/0.5", 8, 0},  // the exponent test passes, the quotient still overflows
      {"1e308+1e308", 8, 0},
      {"0^-1", 8, 0},
      {"1e999+1", 8, 0},    // a number beyond the range of a double
      {"1e-999+1", 0, 1},
      {"0/0", 9, 0},
      {"abc", 0, 0},        // no operator: not a number gives 0
      {"12abc", 0, 12},
      {"", 0, 0},
  };
  ExpectCases(cases);
}

TEST(Calculator, LongTextsAreRefusedNotOverrun) {
  std::string text = "1";
  while (text.size() < kCalculatorMaxText) text += "+1";  // exactly 499 characters
  ASSERT_EQ(text.size(), kCalculatorMaxText);
  double result = 0;
  EXPECT_EQ(EvaluateArithmetic(text, result), 0);
  EXPECT_EQ(result, 250);
  text += " ";
  EXPECT_EQ(EvaluateArithmetic(text, result), 2);
  EXPECT_EQ(result, 0);

  // Deep nesting within the limit.
  std::string nested = std::string(240, '(') + "7" + std::string(240, ')');
  EXPECT_EQ(EvaluateArithmetic(nested, result), 0);
  EXPECT_EQ(result, 7);

  // A plain number needs no work buffer and is read whatever its length.
  std::string plain = std::string(600, '0') + "5";
  EXPECT_EQ(EvaluateArithmetic(plain, result), 0);
  EXPECT_EQ(result, 5);
}

TEST(Calculator, EvaluationsOnSeveralThreadsDoNotMix) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      std::string text = "(" + std::to_string(t) + "+1)*2";
      for (int i = 0; i < 2000; ++i) {
        double result = 0;
        if (EvaluateArithmetic(text, result) != 0 || result != (t + 1) * 2) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
}  // namespace mv
