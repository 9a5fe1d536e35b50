/*
 * Keeps the user's review items as rows of one ident in table cfg and rates them against a
 * Detailed Analysis. Each row's seq is its key, and its text holds the tab-separated name,
 * statistic number, lower-is-better flag and five thresholds, written by FormatReviewItem and read
 * back by ParseReviewItem. LoadReviewSources gathers one report kind and portfolio size's summary,
 * shift, Monte Carlo and alternate figures from table dta. ReviewStatisticValue maps a statistic
 * number onto those figures, and RateReviewValue grades the value. The remaining functions serve
 * the setup dialog.
 */
#include "viewer/ReviewItems.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "analysis/ReportRows.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/ColumnCatalogues.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"

namespace mv {

namespace {

// The rows of ident 177 in seq order, read through a locked handle.
std::vector<std::pair<int32_t, std::string>> ReadReviewRows(LockedLocalHandle& access) {
  // Empty when the cfg table is absent. Otherwise the walk selects on ident alone, sorts on seq
  // and copies each row's seq and text.
  std::vector<std::pair<int32_t, std::string>> rows;
  if (!access.Has(TABLE_CFG)) return rows;
  auto r = std::make_unique<SettingRecord>();
  std::memset(r.get(), 0, sizeof *r);
  r->ident = kSettingReviewItems;
  const int where[] = {FindFieldNumber(TABLE_CFG, "ident"), -1};
  const int sort[] = {FindFieldNumber(TABLE_CFG, "seq"), -1};
  std::string error;
  TableWalkGuard guard(access.get());
  for (int rc = cbselectfirst(nullptr, access.get(), r.get(), where, sort, nullptr, 1, &error); rc == 0;
       rc = cbselectnext(nullptr, access.get(), r.get(), nullptr, 1, &error)) {
    rows.emplace_back(r->seq, std::string(r->svalue));
  }
  return rows;
}

// Returns the text before the next tab and moves text past that tab. With no tab, the whole rest
// is returned and text becomes empty, so "a\tb" yields "a", then "b", then empty fields.
std::string_view NextTabField(std::string_view& text) {
  const size_t tab = text.find('\t');
  std::string_view field = text.substr(0, tab);
  text = tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1);
  return field;
}

// A whole text as a finite decimal number (leading blanks allowed; "inf" and "nan" are none).
bool ParseWholeDouble(std::string_view text, double* value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // All of the text must be consumed, so "12x" fails while "1e3" gives 1000. Out-of-range numbers
  // are refused, as are the infinities and NaNs that from_chars accepts.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Reads the number at the start of the text after leading spaces and ignores what follows; text
// with no number gives 0.
double LeadingDouble(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  double v = 0;
  (void)std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

int32_t LeadingInt(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int32_t v = 0;
  (void)std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Names such as "A3..." or "2S..." are held back, and ReviewStatisticChoices lists them after the
// sorted names.
bool IsHeldBack(const std::string& name) {
  if (name.size() >= 2 && name[0] == 'A' && name[1] >= '1' && name[1] <= '9') return true;
  if (name.size() >= 2 && name[1] == 'S' && name[0] >= '1' && name[0] <= '5') return true;
  return false;
}

std::string TrimTrailing(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

}  // namespace

const char* ReviewRatingText(int32_t rating) {
  switch (rating) {
    case kReviewExcellent: return "Excellent";
    case kReviewGood: return "Good";
    case kReviewNeutral: return "Neutral";
    case kReviewPoor: return "Poor";
    case kReviewFatal: return "Fatal";
    default: return "";
  }
}

// The seq is not part of the text, since it is the row's key. The name is cut to kReviewNameLimit
// and every field ends in a tab. The fifth threshold written is always the fourth, each with six
// decimals, as in the default texts.
std::string FormatReviewItem(const ReviewItem& item) {
  std::string text = item.name.substr(0, kReviewNameLimit) + "\t" + std::to_string(item.statistic) + "\t" +
                     std::to_string(item.lowerIsBetter) + "\t";
  for (int i = 0; i < 5; ++i) text += FormatFixed(item.thresholds[i == 4 ? 3 : i], 6) + "\t";
  return text;
}

// Fields are read in the order FormatReviewItem writes them. A missing field reads as 0, or as an
// empty name, and seq, value and rating keep their defaults.
ReviewItem ParseReviewItem(std::string_view text) {
  ReviewItem item;
  item.name = std::string(NextTabField(text));
  item.statistic = LeadingInt(NextTabField(text));
  item.lowerIsBetter = LeadingInt(NextTabField(text));
  for (double& threshold : item.thresholds) threshold = LeadingDouble(NextTabField(text));
  return item;
}

const std::vector<std::string>& DefaultReviewItemTexts() {
  static const std::vector<std::string> texts = {
      "Average Annual Return\t2\t0\t40.000000\t30.000000\t20.000000\t10.000000\t10.000000\t",
      "Number of Trades\t3\t0\t100.000000\t75.000000\t50.000000\t25.000000\t25.000000\t",
      "Standard Deviation by Year\t32\t1\t10.000000\t20.000000\t30.000000\t40.000000\t40.000000\t",
      "Percent Profitable\t28\t0\t75.000000\t65.000000\t50.000000\t35.000000\t35.000000\t",
      "Consecutive Losses\t16\t1\t2.000000\t4.000000\t6.000000\t8.000000\t8.000000\t",
      "Standard Deviation by Month\t31\t1\t5.000000\t10.000000\t15.000000\t20.000000\t20.000000\t",
      "Percent in Market\t17\t0\t85.000000\t75.000000\t0.000000\t-1.000000\t-1.000000\t",
      "Maximum Drawdown\t33\t1\t10.000000\t20.000000\t30.000000\t40.000000\t40.000000\t",
      "Average Days Held\t13\t1\t10.000000\t30.000000\t50.000000\t70.000000\t70.000000\t",
  };
  return texts;
}

int AddDefaultReviewItems(TableHandle* db) {
  LockedLocalHandle access(db);
  // Defaults go in only when the cfg table exists and holds no review row; otherwise the result is
  // 0 and nothing is written.
  if (!access.Has(TABLE_CFG) || !ReadReviewRows(access).empty()) return 0;
  auto r = std::make_unique<SettingRecord>();
  std::string error;
  int inserted = 0;
  const auto& texts = DefaultReviewItemTexts();
  for (size_t seq = 0; seq < texts.size(); ++seq) {
    // The record is cleared for each row, so strncpy, copying at most one byte less than the
    // field, leaves a terminated text.
    std::memset(r.get(), 0, sizeof *r);
    r->ident = kSettingReviewItems;
    r->seq = static_cast<int32_t>(seq);
    std::strncpy(r->svalue, texts[seq].c_str(), sizeof r->svalue - 1);
    // Failed inserts are skipped, so the result counts the rows written, from 0 to 9.
    if (cbinsert(nullptr, access.get(), r.get(), &error) == 0) ++inserted;
  }
  return inserted;
}

std::vector<ReviewItem> LoadReviewItems(TableHandle* db) {
  LockedLocalHandle access(db);
  std::vector<ReviewItem> items;
  for (const auto& [seq, text] : ReadReviewRows(access)) {
    ReviewItem item = ParseReviewItem(text);
    item.seq = seq;
    items.push_back(std::move(item));
  }
  return items;
}

// The lowest unused seq, found by walking the rows in ascending seq while each seq equals its
// position. Seqs 0, 1, 3 give 2; seqs 0, 1, 2 give 3; no rows give 0.
int32_t NextReviewSeq(TableHandle* db) {
  LockedLocalHandle access(db);
  int32_t count = 0;
  for (const auto& row : ReadReviewRows(access)) {
    if (row.first > count) break;
    ++count;
  }
  return count;
}

int StoreReviewItem(TableHandle* db, const ReviewItem& item) {
  return PutSetting(db, kSettingReviewItems, item.seq, 0, 0, FormatReviewItem(item).c_str());
}

// 1 when there is no cfg table, otherwise the delete's own result for the row of this ident and
// seq.
int DeleteReviewItem(TableHandle* db, int32_t seq) {
  LockedLocalHandle access(db);
  if (!access.Has(TABLE_CFG)) return 1;
  auto r = std::make_unique<SettingRecord>();
  std::memset(r.get(), 0, sizeof *r);
  r->ident = kSettingReviewItems;
  r->seq = seq;
  std::string error;
  return cbdelete(nullptr, access.get(), r.get(), 0, &error);
}

// Grades 0 to 3 are tried in order, and the first threshold the value meets gives the rating;
// meeting none gives fatal. The fifth threshold is never consulted. With Average Annual Return at
// 40, 30, 20, 10 (higher better), a value of 25 misses 40 and 30 and meets 20, giving grade 2.
int32_t RateReviewValue(double value, ReviewItem& item) {
  item.value = value;
  int32_t rating = kReviewFatal;
  for (int32_t grade = 0; grade < 4; ++grade) {
    const double threshold = item.thresholds[grade];
    if (item.lowerIsBetter ? value <= threshold : value >= threshold) {
      rating = grade;
      break;
    }
  }
  item.rating = rating;
  return rating;
}

ReviewSources LoadReviewSources(const std::string& folder, int32_t reportKind, int32_t portfolioSize) {
  ReviewSources sources;
  const bool fixed = reportKind == 0;
  const int32_t shiftCode = fixed ? REPORT_SHIFT_FIXED : REPORT_SHIFT_VARIABLE;
  const int32_t alternateCode = fixed ? REPORT_ALTERNATE_FIXED : REPORT_ALTERNATE_VARIABLE;
  const int32_t carloCode = fixed ? REPORT_MC_SUMMARY_FIXED : REPORT_MC_SUMMARY_VARIABLE;
  const int32_t summaryCode = fixed ? REPORT_EQUITY_FIXED : REPORT_EQUITY_VARIABLE;
  LockedLocalHandle local(folder);
  if (!local.Has(TABLE_DTA)) return sources;
  auto record = std::make_unique<ReportDataRecord>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
  std::string error;
  int counts[5] = {};
  {
    TableWalkGuard guard(local.get());
    // Every dta row is walked once, and only rows of the portfolio size are used. A row whose text
    // fails to parse is skipped without being counted.
    for (int rc = cbselectfirstupdate(nullptr, local.get(), record.get(), &error); rc == 0;
         rc = cbselectnextupdate(nullptr, local.get(), record.get(), &error)) {
      if (record->port != portfolioSize) continue;
      // The data field need not be terminated, so its length is bounded by the field's size.
      const std::string text(record->data, strnlen(record->data, sizeof record->data));
      // Shift rows with month 1 to 5 are summed per month, so every row sharing a month feeds one
      // average below.
      if (record->report == shiftCode && record->month >= 1 && record->month <= 5) {
        ShiftResult shift{};
        if (ParseStatsRow(text, shift) != 0) continue;
        const double values[6] = {shift.AvgAnnReturn,   shift.CpdAnnReturn, shift.MaxDrawDPctU,
                                  shift.MCAvgAnnReturn, shift.SharpeRatio,  shift.PctProfitable};
        for (int i = 0; i < 6; ++i) sources.shifts[record->month - 1][i] += values[i];
        ++counts[record->month - 1];
      } else if (record->report == alternateCode && record->month >= 1 && record->month <= 10) {
        auto alternate = std::make_unique<AlternateResult>();
        std::memset(static_cast<void*>(alternate.get()), 0, sizeof *alternate);
        if (ParseNamedStatsRow(text, *alternate) != 0) continue;
        const double values[6] = {alternate->AvgAnnReturn,   alternate->CpdAnnReturn, alternate->MaxDrawDPctU,
                                  alternate->MCAvgAnnReturn, alternate->SharpeRatio,  alternate->PctProfitable};
        // Alternate rows 1 to 10 are copied, and a later row of the same month replaces an earlier
        // one.
        std::copy(values, values + 6, sources.alternates[record->month - 1]);
      } else if (record->report == carloCode && record->year == 0 && record->month == 0) {
        (void)ParseSummaryRow(text, sources.monteCarlo);
      } else if (record->report == summaryCode && record->year == 0 && record->month == 0) {
        // Only the equity summary row sets summaryFound, which RateReviewItems needs before it
        // rates any item.
        sources.summaryFound = ParseReportRecordRow(text, sources.record) == 0;
      }
    }
  }
  // Each step's sums become means; for example, two rows with returns 10 and 14 give 12. Steps
  // without rows stay 0.
  for (int s = 0; s < 5; ++s) {
    if (counts[s] == 0) continue;
    for (double& v : sources.shifts[s]) v /= counts[s];
  }
  return sources;
}

bool ReviewStatisticValue(const ReviewSources& sources, int32_t statistic, double* value) {
  *value = 0;
  // A report statistic is found through the column name GetStatisticColumn gives, then looked up
  // among the report record's text fields. A number without a column or field gives false with
  // value 0.
  if ((statistic >= 1 && statistic <= 84) || (statistic >= 87 && statistic <= 91) || statistic == 216) {
    std::string name;
    int32_t n = statistic;
    if (GetStatisticColumn(1, n, &name) != 0) return false;
    for (const CommaField& field : ReportRecordTextFields()) {
      if (name == field.name) {
        *value = CommaFieldNumber(&sources.record, field);
        return true;
      }
    }
    return false;
  }
  // Five steps of six measures, in the order AvgAnnReturn, CpdAnnReturn, MaxDrawDPctU,
  // MCAvgAnnReturn, SharpeRatio, PctProfitable. For example, 103 is step index 1, measure 5: the
  // second step's PctProfitable.
  if (statistic >= 92 && statistic <= 121) {
    *value = sources.shifts[(statistic - 92) / 6][(statistic - 92) % 6];
    return true;
  }
  if (statistic >= 122 && statistic <= 125) {
    const double values[4] = {sources.monteCarlo.AvgAnnReturn, sources.monteCarlo.AvgDrawdown,
                              sources.monteCarlo.AvgPctProfitable, sources.monteCarlo.AvgTradePct};
    *value = values[statistic - 122];
    return true;
  }
  if (statistic >= 126 && statistic <= 215) {
    // Ten alternates of nine fields each. For example, 140 is alternate 1 at offset 5, which reads
    // alternates[1][2], its MaxDrawDPctU.
    const int offset = (statistic - 126) % 9;
    if (offset < 3) return false;  // the sector name and the two dates
    *value = sources.alternates[(statistic - 126) / 9][offset - 3];
    return true;
  }
  return false;
}

void RateReviewItems(std::vector<ReviewItem>& items, const ReviewSources& sources) {
  for (ReviewItem& item : items) {
    double value = 0;
    // An item is unrated with value 0 whenever the equity summary row was not found, even for
    // shift or Monte Carlo statistics, or when its statistic has no value.
    if (sources.summaryFound && ReviewStatisticValue(sources, item.statistic, &value)) {
      (void)RateReviewValue(value, item);
    } else {
      item.rating = kReviewUnrated;
      item.value = 0;
    }
  }
}

std::string FormatStatisticValue(int32_t statistic, double value, const std::string& currency) {
  auto in = [statistic](std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto& [low, high] : ranges)
      if (statistic >= low && statistic <= high) return true;
    return false;
  };
  int decimals = 2;
  int unit = 1;  // 0 none, 1 percent, 4 currency
  if (in({{3, 5}, {11, 13}, {15, 16}, {18, 18}, {45, 45}, {49, 49}, {55, 66}, {89, 89}, {91, 91}})) {
    decimals = 0;
    unit = 0;
  } else if (in({{23, 23}, {30, 32}, {67, 68}, {88, 88}, {90, 90}})) {
    unit = 0;
  } else if (in({{34, 35}, {40, 40}, {44, 44}, {82, 84}}) ||
             (statistic >= 92 && statistic <= 121 && (statistic - 92) % 6 == 4) ||
             (statistic >= 129 && statistic <= 215 && (statistic - 126) % 9 == 7)) {
    // Four decimals and no unit, which also covers each shift's and each alternate's SharpeRatio
    // field (shift offset 4, alternate offset 7).
    decimals = 4;
    unit = 0;
  } else if (in({{6, 8}, {14, 14}, {19, 22}, {24, 27}, {29, 29}, {36, 39}, {47, 48}, {50, 51}, {54, 54}, {69, 69},
                 {71, 72}})) {
    unit = 4;
  } else if (!(in({{1, 84}, {87, 125}, {216, 216}}) || (statistic >= 129 && statistic <= 215 && (statistic - 126) % 9 >= 3))) {
    // Numbers without a value in ReviewStatisticValue give empty text, including each alternate's
    // first three fields.
    return "";
  }
  std::string text;
  FormatNumber(value, text, 0, decimals);
  if (unit == 1) text += "%";
  if (unit == 4) text = currency + text;
  return text;
}

std::vector<StatisticChoice> ReviewStatisticChoices() {
  // The choices are the numbers ReviewStatisticValue can give a value for; alternate k contributes
  // 129 + 9k to 134 + 9k, its six numeric fields.
  std::vector<int32_t> numbers;
  for (int32_t n = 1; n <= 84; ++n) numbers.push_back(n);
  for (int32_t n = 87; n <= 125; ++n) numbers.push_back(n);
  for (int k = 0; k < 10; ++k)
    for (int32_t n = 129 + 9 * k; n <= 134 + 9 * k; ++n) numbers.push_back(n);
  numbers.push_back(216);
  std::vector<StatisticChoice> ordinary, held;
  // A failing GetStatisticColumn leaves the choice's name and title as they were. Held-back names
  // keep their numeric order at the end, after the rest sorted without regard to case.
  for (int32_t number : numbers) {
    StatisticChoice choice;
    choice.number = number;
    int32_t n = number;
    (void)GetStatisticColumn(1, n, &choice.name, &choice.title);
    (IsHeldBack(choice.name) ? held : ordinary).push_back(std::move(choice));
  }
  // The combo sorts without regard to case.
  std::stable_sort(ordinary.begin(), ordinary.end(), [](const StatisticChoice& a, const StatisticChoice& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  ordinary.insert(ordinary.end(), held.begin(), held.end());
  return ordinary;
}

// The fatal label states the opposite of the poor bound.
std::array<std::string, 5> ReviewThresholdLabels(int32_t lowerIsBetter) {
  if (lowerIsBetter == 0)
    return {"EXCELLENT values are greater than or equal to:", "GOOD values are greater than or equal to:",
            "NEUTRAL values are greater than or equal to:", "POOR values are greater than or equal to:",
            "FATAL values are less than:"};
  return {"EXCELLENT values are less than or equal to:", "GOOD values are less than or equal to:",
          "NEUTRAL values are less than or equal to:", "POOR values are less than or equal to:",
          "FATAL values are greater than:"};
}

ReviewSetupCheck CheckReviewSetup(const ReviewSetupInput& input, const std::vector<std::string>& otherNames,
                                  ReviewItem* item) {
  // Checks stop at the first fault and return its message, title and number: 1017 for name faults,
  // and 1576 plus the threshold's index for threshold faults. Only trailing blanks are trimmed,
  // and the name is compared with the other names without regard to case.
  const std::string name = TrimTrailing(input.name);
  if (name.empty()) return {"A Name entry is required.", "Missing Name", 1017};
  for (const std::string& other : otherNames) {
    if (EqualsNoCase(other, name)) return {"The entered Name is already in use.", "Name in Use", 1017};
  }
  static const char* const kWords[4] = {"EXCELLENT", "GOOD", "NEUTRAL", "POOR"};
  static const char* const kArticles[4] = {"An", "A", "A", "A"};
  double values[4] = {};
  for (int i = 0; i < 4; ++i) {
    const std::string text = TrimTrailing(input.thresholds[i]);
    if (text.empty())
      return {std::string(kArticles[i]) + " " + kWords[i] + " value is required.", "Missing Number", 1576 + i};
    if (!ParseWholeDouble(text, &values[i]))
      return {std::string("The ") + kWords[i] + " value is not a valid number.", "Invalid Number", 1576 + i};
  }
  // Thresholds must run strictly one way: rising when lower is better, falling otherwise. With
  // lower-is-better values 10, 20, 20, the check fails at i = 2 with "The NEUTRAL value must be
  // greater than the GOOD value." and number 1578.
  for (int i = 1; i < 4; ++i) {
    const bool wrong = input.lowerIsBetter ? values[i] <= values[i - 1] : values[i] >= values[i - 1];
    if (wrong)
      return {std::string("The ") + kWords[i] + " value must be " + (input.lowerIsBetter ? "greater" : "less") +
                  " than the " + kWords[i - 1] + " value.",
              "Invalid Number", 1576 + i};
  }
  // Only passing input is written to the item, with its fifth threshold copying the fourth and its
  // seq untouched; the empty result means no fault.
  if (item) {
    item->name = name.substr(0, kReviewNameLimit);
    item->statistic = input.statistic;
    item->lowerIsBetter = input.lowerIsBetter;
    for (int i = 0; i < 4; ++i) item->thresholds[i] = values[i];
    item->thresholds[4] = values[3];
  }
  return {};
}

}  // namespace mv
