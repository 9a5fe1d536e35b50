// Performance variables: the replaced texts are compared character by character. The order of
// the names, the families and their sources, the short-side reading, the set markers and the
// names that must stay; then a seeded property test over random records and formulas built
// from every name, with unknown names, repeats, mixed case and names at both ends.
#include <gtest/gtest.h>

#include <strings.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/PerformanceVariables.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "support/ForeignLocale.h"

namespace mv {
namespace {

// The sources of one replacement, zero-filled unless a test sets them.
struct Sources {
  // Every source starts value-initialised, so a measure that a test leaves unset still has a
  // defined value, zero, rather than whatever was in memory.
  ReportRecord fixed = ReportRecord{};
  ReportRecord variable = ReportRecord{};
  ReportRecord trades = ReportRecord{};
  MonteCarloSummary fixedMc = MonteCarloSummary{};
  MonteCarloSummary variableMc = MonteCarloSummary{};
  CombinationResult combination = CombinationResult{};

  // The text is taken by value so each call starts from its own copy, which
  // ReplacePerformanceVariables rewrites in place. With shortSide 0 the $C_ family gets its long
  // reading, and with withoutSets 0 the set variables are replaced too, as the tests below show.
  std::string Replace(std::string text, int shortSide = 0, int withoutSets = 0) const {
    ReplacePerformanceVariables(text, fixed, variable, trades, fixedMc, variableMc, combination, shortSide,
                                withoutSets);
    return text;
  }
};

// The size check comes first so that substr never reaches past the end of the text. An empty head
// begins any text. For example, "$F_NetProfits" begins with "$F_NETPROFIT".
bool BeginsNoCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && EqualsNoCase(text.substr(0, head.size()), head);
}

// Names are replaced in list order. If "AvgWin" came before "AvgWinPct", then "$F_AvgWinPct" would
// become "2.000000Pct" instead of "7.250000".
TEST(PerformanceVariableNames, NoNameIsReplacedBeforeALongerNameItBegins) {
  const auto measures = ReportMeasureNames();
  // Only the first 81 of the 94 measures form a sorted block. The remaining ones are held only to
  // the prefix rule that checkList enforces.
  ASSERT_EQ(measures.size(), 94u);
  // The main block runs in strictly descending order without regard to case.
  for (size_t i = 1; i < 81; ++i) {
    // A positive strcasecmp means the earlier name sorts higher. When two names share a head, the
    // longer one sorts higher, so descending order places "AvgWinPct" before "AvgWin".
    EXPECT_GT(strcasecmp(measures[i - 1], measures[i]), 0) << measures[i - 1] << " " << measures[i];
  }
  // Within each list a name never begins one that comes after it.
  auto checkList = [](std::span<const char* const> names) {
    // Every pair is checked with i before j. A failure means the earlier name i would consume the
    // head of the later name j.
    for (size_t i = 0; i < names.size(); ++i) {
      for (size_t j = i + 1; j < names.size(); ++j) {
        EXPECT_FALSE(BeginsNoCase(names[j], names[i])) << names[i] << " is replaced before " << names[j];
      }
    }
  };
  checkList(measures);
  checkList(CombinationVariableNames());
  checkList(SetMeasureNames());
  // These counts match the helpers below: AddCombination adds 25 names, SetValue splits 15 markers
  // into 5 shift and 10 alternate sets, and SetField knows 6 measures.
  EXPECT_EQ(CombinationVariableNames().size(), 25u);
  EXPECT_EQ(SetMarkers().size(), 15u);
  EXPECT_EQ(SetMeasureNames().size(), 6u);
}

TEST(PerformanceVariables, ReplacesEachNameByItsValue) {
  Sources s;
  s.fixed.MaxDrawDPctU = 12.5;
  s.fixed.MaxDrawD = 3000;
  s.fixed.AvgWin = 2;
  s.fixed.AvgWinPct = 7.25;
  s.fixed.NetProfit = 1500.125;
  s.fixed.NumTrades = 12;
  s.fixed.NumWin = 7;
  s.fixed.NumWinMonths = 4;
  s.fixed.WorstTrade = -5;
  s.fixed.LongestFlatPd = 40;
  // Marker "1S" reads ShiftResults[0], so the index is always one less than the number in the
  // name.
  s.fixed.ShiftResults[0].SharpeRatio = 1.5;
  s.fixed.AlternateResults[0].AvgAnnReturn = 11;
  // "A10" reads AlternateResults[9], the last alternate set.
  s.fixed.AlternateResults[9].AvgAnnReturn = 110;
  s.fixedMc.AvgDrawdown = 17.75;
  s.variable.NetProfit = -20;
  s.variable.AlternateResults[9].PctProfitable = 55.5;
  // This value is read back through the mixed-case name "$v_3savganNreturn", which also shows that
  // the family letter is matched without regard to case.
  s.variable.ShiftResults[2].AvgAnnReturn = 3.25;
  s.variableMc.AvgTradePct = 0.125;
  s.trades.NetProfit = 77;
  s.trades.PctOfPerfect = 0.5;
  s.trades.LongestFlatPd = 9;
  // The trades report gets nonzero values here on purpose. If the $T_ family wrongly replaced
  // these names, the cases below would produce "9.000000" instead of leaving the names unchanged.
  s.trades.RecoveryFactor = 9;
  s.trades.ShiftResults[0].SharpeRatio = 9;

  // Each value is written with six decimals and no sign handling of its own, so
  // "100-$F_WorstTrade" becomes "100--5.000000".
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$F_MaxDrawDPctU-$F_MaxDrawD", "12.500000-3000.000000"},
      {"$F_AvgWinPct", "7.250000"},
      {"$F_AvgWin*$F_AvgWinPct", "2.000000*7.250000"},
      {"$f_netprofit", "1500.125000"},
      {"$F_NETPROFIT/$f_NetProfit", "1500.125000/1500.125000"},
      {"$F_NumTrades", "12.000000"},
      {"$F_NumWin+$F_NumWinMonths", "7.000000+4.000000"},
      {"100-$F_WorstTrade", "100--5.000000"},
      {"$F_LongestFlatPd", "40.000000"},
      {"$F_MCAvgDrawdown", "17.750000"},
      {"$V_MCAvgTradePct", "0.125000"},
      {"$V_NetProfit", "-20.000000"},
      {"$F_1SSharpeRatio", "1.500000"},
      {"$F_A1AvgAnnReturn+$F_A10AvgAnnReturn", "11.000000+110.000000"},
      {"$V_A10PctProfitable", "55.500000"},
      {"$v_3savganNreturn", "3.250000"},
      {"$T_NetProfit*$T_PctOfPerfect", "77.000000*0.500000"},
      // The trades report has no such measures and no sets.
      {"$T_LongestFlatPd", "$T_LongestFlatPd"},
      {"$T_RecoveryFactor", "$T_RecoveryFactor"},
      {"$T_MCAvgAnnReturn", "$T_MCAvgAnnReturn"},
      {"$T_1SSharpeRatio", "$T_1SSharpeRatio"},
      // Unknown names stay; a known head is replaced and its tail left behind.
      {"$F_NetProfits", "1500.125000s"},
      {"$Q_NetProfit+$+$F_", "$Q_NetProfit+$+$F_"},
      {"$NetProfit", "$NetProfit"},
      {"$F_A11SharpeRatio", "$F_A11SharpeRatio"},
      // Names at both ends, next to each other and repeated around other text.
      {"$F_NetProfit$F_NetProfit", "1500.1250001500.125000"},
      {"($F_NumTrades)/x $ y/$F_NumTrades", "(12.000000)/x $ y/12.000000"},
      {"no variables here", "no variables here"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The formula is streamed with a failing case so the message shows which of the cases went
    // wrong.
    EXPECT_EQ(s.Replace(c.text), c.expected) << c.text;
  }
}

TEST(PerformanceVariables, LargeAndSmallValuesAreWrittenWithoutExponent) {
  Sources s;
  s.fixed.NetProfit = 1e20;
  s.fixed.GainLoss = -1e-9;
  s.fixed.SharpeRatio = 0.00000075;
  // 1e20 is written out digit by digit with six zero decimals, never as "1e+20".
  EXPECT_EQ(s.Replace("$F_NetProfit"), "100000000000000000000.000000");
  // -1e-9 rounds to zero at six decimals but keeps its minus sign.
  EXPECT_EQ(s.Replace("$F_GainLoss"), "-0.000000");
  // 7.5e-7 rounds up to the sixth decimal, giving 0.000001.
  EXPECT_EQ(s.Replace("$F_SharpeRatio"), "0.000001");
}

TEST(PerformanceVariables, CombinationVariablesInBothReadings) {
  Sources s;
  CombinationResult& c = s.combination;
  c.portapr1 = 1.5;
  c.portapr10 = 10.5;
  c.avggain = 4;
  // The short reading swaps the win and loss sides and negates where needed. AvgWinPct becomes
  // -avgloss, which is -3, and AvgLossPct becomes avggain, which is 4.
  c.avgloss = 3;
  c.avgtrade = 0.75;
  c.gaindays = 8;
  c.lossdays = 5;
  c.gainend = 2;
  c.lossend = 1;
  c.numgain = 2;
  c.numloss = 1;
  // PctProfitable is NumWin*100/numtrades. In the long reading that is 2*100/3 = 66.666667, and in
  // the short reading it is 1*100/3 = 33.333333.
  c.numtrades = 3;
  c.raw_apr = 21;
  c.sh_raw_apr = -4.5;
  c.best_trd = 9;
  c.worst_trd = -6;
  c.days = 12;
  c.totend = 3;
  c.std_month = 1.25;
  c.std_trade = 2.25;
  c.std_year = 3.25;
  c.zratio = -1.75;

  const struct {
    const char* text;
    const char* longReading;
    const char* shortReading;
  } cases[] = {
      {"$C_1PortAPR+$C_10PortAPR", "1.500000+10.500000", "1.500000+10.500000"},
      {"$C_AvgWinPct", "4.000000", "-3.000000"},
      {"$C_AvgLossPct", "-3.000000", "4.000000"},
      {"$C_AvgTradePct", "0.750000", "-0.750000"},
      {"$C_WinDays,$C_LossDays", "8.000000,5.000000", "5.000000,8.000000"},
      {"$C_WinEndTrades,$C_LossEndTrades,$C_EndTrades", "2.000000,1.000000,3.000000",
       "1.000000,2.000000,3.000000"},
      {"$C_NumWin,$C_NumLoss,$C_NumTrades", "2.000000,1.000000,3.000000", "1.000000,2.000000,3.000000"},
      {"$C_DailyROR", "21.000000", "-4.500000"},
      {"$C_PctProfitable", "66.666667", "33.333333"},
      {"$C_BestTrade,$C_WorstTrade", "9.000000,-6.000000", "-6.000000,9.000000"},
      {"$C_AvgDays", "12.000000", "12.000000"},
      {"$C_SDevMonth,$C_SDevTrade,$C_SDevYear,$C_ZRatio", "1.250000,2.250000,3.250000,-1.750000",
       "1.250000,2.250000,3.250000,-1.750000"},
      {"$c_numwinX", "2.000000X", "1.000000X"},
  };
  // Every case is checked in both readings against the same sources, so a value that does not
  // depend on the side must come out equal in both.
  for (const auto& k : cases) {
    EXPECT_EQ(s.Replace(k.text, 0), k.longReading) << k.text;
    EXPECT_EQ(s.Replace(k.text, 1), k.shortReading) << k.text;
  }
  // With zero trades the percentage is 0 in both readings instead of a division by zero.
  c.numtrades = 0;
  EXPECT_EQ(s.Replace("$C_PctProfitable", 0), "0.000000");
  EXPECT_EQ(s.Replace("$C_PctProfitable", 1), "0.000000");
}

// Setting withoutSets to 1 leaves only the set variables (the shift and alternate markers)
// untouched. Plain measures such as $F_SharpeRatio are still replaced.
TEST(PerformanceVariables, WithoutSetsLeavesTheSetVariables) {
  Sources s;
  s.fixed.SharpeRatio = 2;
  s.fixed.ShiftResults[0].SharpeRatio = 1.5;
  // "A4MCAvgAnnReturn" is a set measure read from AlternateResults[3], not a value from the Monte
  // Carlo summary.
  s.variable.AlternateResults[3].MCAvgAnnReturn = 4;
  EXPECT_EQ(s.Replace("$F_1SSharpeRatio+$F_SharpeRatio+$V_A4MCAvgAnnReturn", 0, 1),
            "$F_1SSharpeRatio+2.000000+$V_A4MCAvgAnnReturn");
  EXPECT_EQ(s.Replace("$F_1SSharpeRatio+$F_SharpeRatio+$V_A4MCAvgAnnReturn", 0, 0), "1.500000+2.000000+4.000000");
}

TEST(ReportVariables, NullSourcesLeaveTheirFamilies) {
  ReportRecord fixed = ReportRecord{};
  fixed.NetProfit = 10;
  fixed.ShiftResults[4].CpdAnnReturn = 5;
  MonteCarloSummary fixedMc = MonteCarloSummary{};
  fixedMc.AvgAnnReturn = 6;
  ReportRecord current = ReportRecord{};
  current.NetProfit = 20;
  current.LongestFlatPd = 3;
  current.AlternateResults[0].SharpeRatio = 1.25;
  current.AlternateResults[2].CpdAnnReturn = 8;
  current.MonteCarlo.AvgPctProfitable = 60;
  ReportRecord trades = ReportRecord{};
  trades.NetProfit = 30;

  auto replace = [&](std::string text, const ReportRecord* c, const ReportRecord* f, const ReportRecord* v,
                     const ReportRecord* t) {
    // The arguments are, in order: current, fixed, variable, trades, then the two Monte Carlo
    // summaries. The fixed summary is passed only together with the fixed report, and the variable
    // summary is never passed.
    ReplaceReportVariables(text, c, f, v, t, f ? &fixedMc : nullptr, nullptr);
    return text;
  };
  // Names with a bare "$" belong to the current family, and names with "$F_" belong to the fixed
  // family. Each call leaves every family whose source is null unchanged.
  const std::string text = "$NetProfit+$A1SharpeRatio+$F_NetProfit+$F_5SCpdAnnReturn+$F_MCAvgAnnReturn";
  EXPECT_EQ(replace(text, nullptr, &fixed, nullptr, nullptr),
            "$NetProfit+$A1SharpeRatio+10.000000+5.000000+6.000000");
  EXPECT_EQ(replace(text, &current, nullptr, nullptr, nullptr),
            "20.000000+1.250000+$F_NetProfit+$F_5SCpdAnnReturn+$F_MCAvgAnnReturn");
  // The current family also has set variables ("$a3..." reads AlternateResults[2]) and Monte Carlo
  // measures, which it takes from current.MonteCarlo. A known head followed by extra letters
  // leaves those letters behind, as with "$NetProfits".
  EXPECT_EQ(replace("$a3cpdannreturn $MCAvgPctProfitable $LongestFlatPd $NetProfits", &current, nullptr, nullptr,
                    nullptr),
            "8.000000 60.000000 3.000000 20.000000s");
  // The combination family belongs to the OneClick side alone.
  EXPECT_EQ(replace("$T_NetProfit-$C_NumTrades-$V_NetProfit", &current, &fixed, nullptr, &trades),
            "30.000000-$C_NumTrades-$V_NetProfit");
}

// Matching is case-sensitive. An occurrence followed by another digit does not count ("_A1" inside
// "_A10"), but the search goes on to later occurrences. An occurrence at the very end of the text
// does count.
TEST(UsesVariableSet, FindsWholeSetMarkersOnly) {
  const struct {
    const char* text;
    const char* token;
    int expected;
  } cases[] = {
      {"$F_A1SharpeRatio+$F_A10SharpeRatio", "_A1", 1},
      {"$F_A10SharpeRatio+$F_A1SharpeRatio", "_A1", 1},
      {"$F_A10SharpeRatio", "_A1", 0},
      {"$F_A10SharpeRatio", "_A10", 1},
      {"$f_a1sharperatio", "_A1", 0},
      {"$F_1SAvgAnnReturn", "$F_1S", 1},
      {"$V_1SAvgAnnReturn", "$F_1S", 0},
      {"$V_A2MCAvgAnnReturn", "$V_A2MC", 1},
      {"$V_A2AvgAnnReturn", "$V_A2MC", 0},
      {"x_A1", "_A1", 1},
      {"", "_A1", 0},
  };
  // The text and token are streamed with a failing case so the message shows which one went wrong.
  for (const auto& c : cases) EXPECT_EQ(UsesVariableSet(c.text, c.token), c.expected) << c.text << " " << c.token;
}

class PerformanceVariablesLocale : public test::ForeignLocale {};

TEST_F(PerformanceVariablesLocale, ValuesUseAPointWhateverTheLocale) {
  // The test is skipped when the fixture could not switch to a locale that writes a decimal comma,
  // because then the check would prove nothing.
  if (!active_) GTEST_SKIP() << "no locale with a decimal comma";
  Sources s;
  s.fixed.NetProfit = 1234.5;
  EXPECT_EQ(s.Replace("$F_NetProfit"), "1234.500000");
  std::string text = "$NetProfit";
  // The current family is checked separately here, with s.fixed passed as the only source.
  ReplaceReportVariables(text, &s.fixed, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(text, "1234.500000");
}

// --- Property test ---

// One name a formula may hold, with how the test itself finds its value.
struct Token {
  // The name as the formula holds it before any case mixing.
  std::string name;
  // The value is computed lazily, so Build reads the randomly filled sources at the moment it
  // writes the expectation.
  std::function<double()> value;  // empty: the name must stay as it is
};

class RandomSources {
 public:
  // All four records are filled, including the current one, so that a family wrongly read from
  // another source would show a different number.
  explicit RandomSources(std::mt19937& random) : random_(random) {
    for (ReportRecord* r : {&s.fixed, &s.variable, &s.trades, &current}) Fill(*r);
    for (MonteCarloSummary* m : {&s.fixedMc, &s.variableMc}) {
      m->AvgAnnReturn = Real();
      m->AvgDrawdown = Real();
      m->AvgPctProfitable = Real();
      m->AvgTradePct = Real();
    }
    CombinationResult& c = s.combination;
    c.portapr1 = Real(), c.portapr5 = Real(), c.portapr10 = Real(), c.portapr15 = Real(), c.portapr20 = Real();
    c.avggain = Real(), c.avgloss = Real(), c.avgtrade = Real(), c.raw_apr = Real(), c.sh_raw_apr = Real();
    c.gaindays = Int(), c.lossdays = Int(), c.gainend = Int(), c.lossend = Int(), c.days = Int(), c.totend = Int();
    // In one round out of four there are zero trades, which exercises the zero branch of
    // PctProfitable.
    c.numgain = Int(), c.numloss = Int(), c.numtrades = std::uniform_int_distribution<int>(0, 3)(random_) ? Int() : 0;
    c.best_trd = Real(), c.worst_trd = Real(), c.std_month = Real(), c.std_trade = Real(), c.std_year = Real();
    c.zratio = Real();
  }

  Sources s;
  ReportRecord current = ReportRecord{};

 private:
  double Real() {
    // The magnitude ranges from 1e-7 to 1e9. Some values therefore round to zero or to a negative
    // zero at six decimals, while others have many integer digits.
    const double magnitude = std::pow(10.0, std::uniform_int_distribution<int>(-7, 9)(random_));
    return std::uniform_real_distribution<double>(-1, 1)(random_) * magnitude;
  }
  // The range reaches into negative numbers, so integer fields are also written with a minus sign.
  int32_t Int() { return std::uniform_int_distribution<int32_t>(-5000, 100000)(random_); }
  // The fields are written through the byte offsets in the text field table. Int-kind fields get
  // an int32_t and every other field gets a double, each copied with memcpy.
  void Fill(ReportRecord& r) {
    for (const CommaField& f : ReportRecordTextFields()) {
      auto* at = reinterpret_cast<unsigned char*>(&r) + f.offset;
      if (f.kind == CommaFieldKind::Int) {
        const int32_t v = Int();
        std::memcpy(at, &v, sizeof v);
      } else {
        const double v = Real();
        std::memcpy(at, &v, sizeof v);
      }
    }
    for (ShiftResult& x : r.ShiftResults) {
      // Six random values, then a zero.
      x = {Real(), Real(), Real(), Real(), Real(), Real(), 0};
    }
    for (AlternateResult& x : r.AlternateResults) {
      x.AvgAnnReturn = Real(), x.CpdAnnReturn = Real(), x.MaxDrawDPctU = Real();
      x.MCAvgAnnReturn = Real(), x.SharpeRatio = Real(), x.PctProfitable = Real();
    }
    r.MonteCarlo.AvgAnnReturn = Real(), r.MonteCarlo.AvgDrawdown = Real();
    r.MonteCarlo.AvgPctProfitable = Real(), r.MonteCarlo.AvgTradePct = Real();
  }
  std::mt19937& random_;
};

// The value is found through the same field table that Fill wrote through. A name that is not in
// the table fails the test and yields 0.
double ReportField(const ReportRecord& r, std::string_view name) {
  for (const CommaField& f : ReportRecordTextFields()) {
    if (name == f.name) return CommaFieldNumber(&r, f);
  }
  ADD_FAILURE() << "no report field " << name;
  return 0;
}

// Maps the four "MC" names onto the summary. Any other name gives NaN.
double MonteCarloField(const MonteCarloSummary& m, std::string_view name) {
  if (name == "MCAvgAnnReturn") return m.AvgAnnReturn;
  if (name == "MCAvgDrawdown") return m.AvgDrawdown;
  if (name == "MCAvgPctProfitable") return m.AvgPctProfitable;
  if (name == "MCAvgTradePct") return m.AvgTradePct;
  return std::nan("");
}

template <class Set>
double SetField(const Set& x, std::string_view name) {
  // Only the six set measures are known here. These are the same names that SetMeasureNames lists.
  if (name == "AvgAnnReturn") return x.AvgAnnReturn;
  if (name == "CpdAnnReturn") return x.CpdAnnReturn;
  if (name == "MaxDrawDPctU") return x.MaxDrawDPctU;
  if (name == "MCAvgAnnReturn") return x.MCAvgAnnReturn;
  if (name == "SharpeRatio") return x.SharpeRatio;
  if (name == "PctProfitable") return x.PctProfitable;
  ADD_FAILURE() << "no set measure " << name;
  return 0;
}

double SetValue(const ReportRecord& r, int marker, std::string_view measure) {
  // Markers 0 to 4 select ShiftResults and markers 5 to 14 select AlternateResults[marker - 5].
  // For example, marker 7 reads AlternateResults[2].
  return marker < 5 ? SetField(r.ShiftResults[marker], measure) : SetField(r.AlternateResults[marker - 5], measure);
}

// The measures of a family; `known` false makes each name one that must stay.
void AddMeasures(std::vector<Token>& out, const std::string& prefix, const ReportRecord* report,
                 const MonteCarloSummary* monteCarlo, bool trades, bool known) {
  // In the trades family, MC measures, LongestFlatPd and RecoveryFactor are absent. This mirrors
  // the names that stayed unchanged in ReplacesEachNameByItsValue.
  for (const char* measure : ReportMeasureNames()) {
    const std::string m = measure;
    const bool isMc = m.rfind("MC", 0) == 0;
    // Absent names never get a value. That is why the null Monte Carlo pointer passed for the
    // trades family is never dereferenced.
    const bool absent = trades && (isMc || m == "LongestFlatPd" || m == "RecoveryFactor");
    Token t{prefix + m, {}};
    if (known && !absent) {
      if (isMc) {
        // The pointer and the measure name are captured by value, so the lambda stays valid after
        // this loop moves on.
        t.value = [monteCarlo, m] { return MonteCarloField(*monteCarlo, m); };
      } else {
        t.value = [report, m] { return ReportField(*report, m); };
      }
    }
    out.push_back(t);
  }
}

void AddSets(std::vector<Token>& out, const std::string& prefix, const ReportRecord* report, bool known) {
  // Each prefix yields 15 markers times 6 measures, which is 90 tokens, and each token's value is
  // read through SetValue.
  for (int marker = 0; marker < 15; ++marker) {
    for (const char* measure : SetMeasureNames()) {
      Token t{prefix + SetMarkers()[marker] + measure, {}};
      const std::string m = measure;
      if (known) t.value = [report, marker, m] { return SetValue(*report, marker, m); };
      out.push_back(t);
    }
  }
}

void AddCombination(std::vector<Token>& out, const CombinationResult* c, int shortSide, bool known) {
  auto add = [&](const char* name, std::function<double()> value) {
    // When known is false the token carries an empty function, which tells Build that the name
    // must stay as written.
    out.push_back(Token{std::string("$C_") + name, known ? value : std::function<double()>()});
  };
  // The lambdas below repeat, one name at a time, the swaps that
  // CombinationVariablesInBothReadings checks with fixed numbers.
  const bool s = shortSide != 0;
  add("1PortAPR", [c] { return c->portapr1; });
  add("5PortAPR", [c] { return c->portapr5; });
  add("10PortAPR", [c] { return c->portapr10; });
  add("15PortAPR", [c] { return c->portapr15; });
  add("20PortAPR", [c] { return c->portapr20; });
  add("AvgWinPct", [c, s] { return s ? -c->avgloss : c->avggain; });
  add("AvgLossPct", [c, s] { return s ? c->avggain : -c->avgloss; });
  add("AvgTradePct", [c, s] { return s ? -c->avgtrade : c->avgtrade; });
  add("WinDays", [c, s] { return double(s ? c->lossdays : c->gaindays); });
  add("LossDays", [c, s] { return double(s ? c->gaindays : c->lossdays); });
  add("WinEndTrades", [c, s] { return double(s ? c->lossend : c->gainend); });
  add("LossEndTrades", [c, s] { return double(s ? c->gainend : c->lossend); });
  add("NumWin", [c, s] { return double(s ? c->numloss : c->numgain); });
  add("NumLoss", [c, s] { return double(s ? c->numgain : c->numloss); });
  add("DailyROR", [c, s] { return s ? c->sh_raw_apr : c->raw_apr; });
  add("PctProfitable", [c, s] {
    // The count times 100 is formed as int64_t and then divided by numtrades. Zero trades give 0.
    return c->numtrades == 0 ? 0.0 : double(int64_t(s ? c->numloss : c->numgain) * 100) / c->numtrades;
  });
  add("BestTrade", [c, s] { return s ? c->worst_trd : c->best_trd; });
  add("WorstTrade", [c, s] { return s ? c->best_trd : c->worst_trd; });
  add("AvgDays", [c] { return double(c->days); });
  add("EndTrades", [c] { return double(c->totend); });
  add("NumTrades", [c] { return double(c->numtrades); });
  add("SDevMonth", [c] { return c->std_month; });
  add("SDevTrade", [c] { return c->std_trade; });
  add("SDevYear", [c] { return c->std_year; });
  add("ZRatio", [c] { return c->zratio; });
}

// Names no family knows, some of which begin like known ones.
const char* const kUnknownNames[] = {"$",          "$$",        "$F_",        "$Q_NetProfit",
                                     "$F_A11SharpeRatio", "$F_A0SharpeRatio", "$V_6SSharpeRatio",
                                     "$C_Foo",     "$X",        "$T_1SSharpeRatio"};

// Random upper and lower case.
std::string MixCase(const std::string& name, std::mt19937& random) {
  std::string out = name;
  for (char& ch : out) {
    // Each ASCII letter flips case with even odds, and every other character stays the same.
    if (random() % 2) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  }
  return out;
}

// Text between names: empty, or beginning with a character that cannot continue a name.
std::string Separator(std::mt19937& random) {
  // The first character is never a letter, digit, '_' or '.', so it cannot extend the name in
  // front of it. Later characters may be any of these.
  static const std::string starts = " +-*/()^,;#%";
  static const std::string rest = " +-*/()^,;#%.0123456789abcXYZ_";
  // An empty separator is allowed, so names can sit directly next to each other.
  const int n = std::uniform_int_distribution<int>(0, 4)(random);
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string& from = i == 0 ? starts : rest;
    out += from[random() % from.size()];
  }
  return out;
}

struct Formula {
  std::string text;
  std::string expected;
};

Formula Build(const std::vector<Token>& tokens, std::mt19937& random) {
  Formula f;
  // A formula holds 1 to 14 names. The first name is preceded by a separator half the time, so
  // names also appear at the very start of the text.
  const int count = std::uniform_int_distribution<int>(1, 14)(random);
  for (int i = 0; i < count; ++i) {
    if (i > 0 || random() % 2) {
      const std::string sep = Separator(random);
      f.text += sep;
      f.expected += sep;
    }
    // Five times in six a token is taken from the list. Otherwise a name from kUnknownNames is
    // used, which must come out unchanged.
    const Token& t = random() % 6 ? tokens[random() % tokens.size()]
                                  : Token{kUnknownNames[random() % std::size(kUnknownNames)], {}};
    if (t.value) {
      f.text += MixCase(t.name, random);
      // The expectation is the value with six decimals, the same format that the fixed cases above
      // expect.
      f.expected += FormatFixed(t.value(), 6);
    } else {
      // A name that must stay is written without case mixing, so the expected text can hold it
      // exactly as written.
      f.text += t.name;
      f.expected += t.name;
    }
    // A known name never runs into what follows, so the text after the last name begins like a
    // separator too.
    if (i + 1 < count) {
      const std::string sep = Separator(random);
      f.text += sep;
      f.expected += sep;
    }
  }
  return f;
}

// No "$" left in the text begins a known name.
void ExpectNoKnownNameLeft(const std::string& text, const std::vector<Token>& tokens) {
  // Visits every '$' in the text, including ones inside names that stayed unchanged.
  for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
    for (const Token& t : tokens) {
      if (t.value) {
        // The comparison ignores case, so a known name left in mixed case is caught as well.
        EXPECT_FALSE(BeginsNoCase(std::string_view(text).substr(at), t.name)) << t.name << " left in " << text;
      }
    }
  }
}

TEST(PerformanceVariablesProperty, EveryKnownNameIsReplacedAndNothingElseChanges) {
  // The seed is fixed so that any failing formula is produced again on every run.
  std::mt19937 random(20261215);
  for (int round = 0; round < 300; ++round) {
    RandomSources r(random);
    const int shortSide = static_cast<int>(random() % 2);
    const int withoutSets = static_cast<int>(random() % 2);
    std::vector<Token> tokens;
    AddMeasures(tokens, "$F_", &r.s.fixed, &r.s.fixedMc, false, true);
    AddMeasures(tokens, "$V_", &r.s.variable, &r.s.variableMc, false, true);
    AddMeasures(tokens, "$T_", &r.s.trades, nullptr, true, true);
    AddCombination(tokens, &r.s.combination, shortSide, true);
    // Set variables count as known only when withoutSets is 0.
    AddSets(tokens, "$F_", &r.s.fixed, !withoutSets);
    AddSets(tokens, "$V_", &r.s.variable, !withoutSets);
    // ReplacePerformanceVariables gets no current record, so every bare-"$" name must stay
    // unchanged.
    AddMeasures(tokens, "$", &r.current, &r.current.MonteCarlo, false, false);
    for (int n = 0; n < 20; ++n) {
      const Formula f = Build(tokens, random);
      const std::string out = r.s.Replace(f.text, shortSide, withoutSets);
      // ASSERT stops the round at the first wrong formula, and the message shows that formula.
      ASSERT_EQ(out, f.expected) << "formula " << f.text;
      ExpectNoKnownNameLeft(out, tokens);
    }
  }
}

TEST(ReportVariablesProperty, EveryKnownNameIsReplacedAndNothingElseChanges) {
  std::mt19937 random(515);
  for (int round = 0; round < 300; ++round) {
    RandomSources r(random);
    // Each of the four sources is passed or withheld independently, covering all 16 combinations
    // over the rounds.
    const bool withCurrent = random() % 2, withFixed = random() % 2, withVariable = random() % 2,
               withTrades = random() % 2;
    std::vector<Token> tokens;
    AddMeasures(tokens, "$F_", &r.s.fixed, &r.s.fixedMc, false, withFixed);
    AddMeasures(tokens, "$V_", &r.s.variable, &r.s.variableMc, false, withVariable);
    AddMeasures(tokens, "$T_", &r.s.trades, nullptr, true, withTrades);
    // In this path the combination family is never replaced.
    AddCombination(tokens, &r.s.combination, 0, false);
    AddSets(tokens, "$F_", &r.s.fixed, withFixed);
    AddSets(tokens, "$V_", &r.s.variable, withVariable);
    AddMeasures(tokens, "$", &r.current, &r.current.MonteCarlo, false, withCurrent);
    // The current family includes set variables here, unlike in the test above.
    AddSets(tokens, "$", &r.current, withCurrent);
    for (int n = 0; n < 20; ++n) {
      const Formula f = Build(tokens, random);
      std::string out = f.text;
      // Each Monte Carlo summary is passed only together with its report, which matches the way
      // AddMeasures takes MC values from that summary.
      ReplaceReportVariables(out, withCurrent ? &r.current : nullptr, withFixed ? &r.s.fixed : nullptr,
                             withVariable ? &r.s.variable : nullptr, withTrades ? &r.s.trades : nullptr,
                             withFixed ? &r.s.fixedMc : nullptr, withVariable ? &r.s.variableMc : nullptr);
      ASSERT_EQ(out, f.expected) << "formula " << f.text;
      ExpectNoKnownNameLeft(out, tokens);
    }
  }
}

}  // namespace
}  // namespace mv
