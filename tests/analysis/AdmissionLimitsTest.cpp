// The admission limits over a sequence of offers and closes, as the equity simulation makes them:
// a check without booking, a booking, and the release when a position closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/AdmissionLimits.h"

namespace mv {
namespace {

// One call of a scenario: Ask checks AdmitTrade without booking, Book checks and books, Close
// releases what an earlier Book took; a Close's expected value is never read.
struct Step {
  enum Kind { Ask, Book, Close } kind;
  std::string symbol;
  // The symbol, a TAB and the system text; the scenarios show that the system is everything after
  // the first TAB, so "A\t7\t3" and "B\t7\t4" fall in different systems.
  std::string detail;
  int expected;  // AdmitTrade's answer (Ask, Book)
};

struct Scenario {
  const char* name;
  // Nonzero turns on the one-position-per-symbol table; a limit of 0 turns off the per-system
  // count, and Play then never touches the system table on a Close.
  int onePerSymbol;
  int32_t limit;
  std::vector<Step> steps;
};

// Runs the steps against fresh tables, as one equity report does.
void Play(const Scenario& s) {
  // Fresh tables for each scenario, so bookings never carry over from one scenario to the next.
  AdmissionSymbolTable symbols;
  AdmissionSystemTable systems;
  for (size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    if (step.kind == Step::Close) {
      if (s.onePerSymbol) ReleaseSymbol(symbols, step.symbol);
      // Closes always pass side 0, so in these scenarios every booking and release counts in the
      // first of a system's two counters.
      if (s.limit != 0) RemoveSystemPosition(systems, step.detail, 0);
      continue;
    }
    // The last argument is true only for Book, so an Ask never changes either table; the expected
    // answer is 1 to admit and 0 to refuse.
    EXPECT_EQ(AdmitTrade(s.onePerSymbol, s.limit, step.symbol, step.detail, symbols, systems, step.kind == Step::Book),
              step.expected)
        << s.name << ", step " << i;
  }
}

TEST(AdmissionLimitsTest, Scenarios) {
  const std::vector<Scenario> scenarios = {
      {"a held symbol is refused, admitted again after it closed",
       1,
       0,
       {{Step::Book, "IBM", "IBM\t7", 1},
        {Step::Ask, "IBM", "IBM\t7", 0},
        {Step::Book, "IBM", "IBM\t8", 0},
        {Step::Ask, "MSFT", "MSFT\t7", 1},
        {Step::Close, "IBM", "IBM\t7", 0},
        {Step::Ask, "IBM", "IBM\t7", 1},
        {Step::Book, "IBM", "IBM\t7", 1}}},
      {"without the flag the same symbol may be held twice", 0, 0, {{Step::Book, "IBM", "IBM\t7", 1}, {Step::Book, "IBM", "IBM\t7", 1}}},
      {"an ask does not book: the symbol stays free",
       1,
       0,
       {{Step::Ask, "IBM", "IBM\t7", 1}, {Step::Ask, "IBM", "IBM\t7", 1}, {Step::Book, "IBM", "IBM\t7", 1}}},
      {"limit 2: the third of one system is refused until one closes",
       0,
       2,
       {{Step::Book, "A", "A\t7", 1},
        {Step::Book, "B", "B\t7", 1},
        {Step::Ask, "C", "C\t7", 0},
        {Step::Book, "C", "C\t8", 1},
        {Step::Close, "A", "A\t7", 0},
        {Step::Ask, "C", "C\t7", 1},
        {Step::Book, "C", "C\t7", 1},
        {Step::Ask, "D", "D\t7", 0}}},
      {"the system is everything after the first TAB",
       0,
       1,
       {{Step::Book, "A", "A\t7\t3", 1}, {Step::Ask, "B", "B\t7\t4", 1}, {Step::Ask, "B", "B\t7\t3", 0}}},
      {"a detail text without a TAB never counts",
       0,
       1,
       {{Step::Book, "A", "A", 1}, {Step::Book, "B", "B", 1}, {Step::Book, "C", "C", 1}, {Step::Close, "A", "A", 0}}},
      {"closing more than was opened never goes below zero",
       0,
       1,
       {{Step::Close, "A", "A\t7", 0}, {Step::Book, "A", "A\t7", 1}, {Step::Close, "A", "A\t7", 0},
        {Step::Close, "A", "A\t7", 0}, {Step::Book, "A", "A\t7", 1}, {Step::Ask, "B", "B\t7", 0}}},
      {"both limits at once: the symbol refusal comes first",
       1,
       5,
       {{Step::Book, "A", "A\t7", 1}, {Step::Book, "A", "A\t9", 0}, {Step::Book, "B", "B\t7", 1}}},
  };
  for (const Scenario& s : scenarios) Play(s);
}

TEST(AdmissionLimitsTest, CountsBothSidesAgainstTheLimit) {
  AdmissionSystemTable systems;
  AddSystemPosition(systems, "A\t7", 0);
  AddSystemPosition(systems, "B\t7", 1);
  AddSystemPosition(systems, "C\t7", 2);
  // Side 0 counts in slot 0 and sides 1 and 2 both count in slot 1: A gives slot 0 the value 1, B
  // and C give slot 1 the value 2.
  EXPECT_EQ(systems["7"][0], 1);
  EXPECT_EQ(systems["7"][1], 2);
  // The two slots add up against the limit: 1 + 2 = 3 reaches a limit of 3 but not a limit of 4.
  EXPECT_TRUE(IsSystemLimitReached(systems, "D\t7", 3));
  EXPECT_FALSE(IsSystemLimitReached(systems, "D\t7", 4));
  RemoveSystemPosition(systems, "B\t7", 1);
  // After B is removed the total is 1 + 1 = 2, under the limit of 3.
  EXPECT_FALSE(IsSystemLimitReached(systems, "D\t7", 3));
  // System "8" has no bookings, so even a limit of 1 is not reached.
  EXPECT_FALSE(IsSystemLimitReached(systems, "D\t8", 1));
  EXPECT_FALSE(IsSystemLimitReached(systems, "D7", 0));
}

// One system must count up to 200 bookings without wrapping; each symbol is different, so only the
// system limit can refuse.
TEST(AdmissionLimitsTest, CountsPastOneHundredTwentySeven) {
  // A custom portfolio of 300 positions with a per-system limit of 200.
  AdmissionSymbolTable symbols;
  AdmissionSystemTable systems;
  for (int i = 0; i < 200; ++i) {
    const std::string symbol = "S" + std::to_string(i);
    ASSERT_EQ(AdmitTrade(1, 200, symbol, symbol + "\t42", symbols, systems, 1), 1) << i;
  }
  // The 201st booking in system "42" is refused, because 200 are already held.
  EXPECT_EQ(AdmitTrade(1, 200, "S200", "S200\t42", symbols, systems, 1), 0);
  EXPECT_EQ(systems["42"][0], 200);
  RemoveSystemPosition(systems, "S0\t42", 0);
  // Releasing one booking frees a place, so the same offer is now admitted.
  EXPECT_EQ(AdmitTrade(1, 200, "S200", "S200\t42", symbols, systems, 1), 1);
}

}  // namespace
}  // namespace mv
