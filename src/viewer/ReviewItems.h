// The review items of the Detailed Analysis Review tab: each grades one trade statistic of a
// result against four thresholds of the user's. The items belong to the current Results
// Database (numbered setting 177, one row per item, the row's seq being the item's), so every
// analysis window opened on it shows the same ones. Here: the stored text, the nine defaults,
// reading, writing and deleting the rows, the rating rule, the value of a statistic for a result
// and its display text, the statistics the setup dialog offers and the dialog's checks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ReportRecords.h"
#include "db/TableHandle.h"

namespace mv {

constexpr int32_t kSettingReviewItems = 177;
constexpr size_t kReviewNameLimit = 50;

// Ratings; -1 not rated.
enum ReviewRating : int32_t {
  kReviewUnrated = -1,
  kReviewExcellent = 0,
  kReviewGood = 1,
  kReviewNeutral = 2,
  kReviewPoor = 3,
  kReviewFatal = 4,
};
// "Excellent", "Good", "Neutral", "Poor", "Fatal"; empty for another rating.
const char* ReviewRatingText(int32_t rating);

struct ReviewItem {
  std::string name;
  int32_t statistic = 0;      // 0: a blank item the dialog adds
  int32_t lowerIsBetter = 0;  // 0 high values are good
  double thresholds[5] = {};  // excellent, good, neutral, poor, fatal
  int32_t seq = 0;
  int32_t rating = kReviewUnrated;
  double value = 0;
};

// The stored text: name, statistic, direction and the five thresholds, each followed by a tab;
// the thresholds with six decimals, the fatal one written equal to the poor one.
std::string FormatReviewItem(const ReviewItem& item);
// Reads a stored text (missing fields read as 0 or empty); the seq and rating are left alone.
ReviewItem ParseReviewItem(std::string_view text);
// The nine default texts, seq 0 to 8.
const std::vector<std::string>& DefaultReviewItemTexts();

// Inserts the defaults when the database holds no item; the number inserted.
int AddDefaultReviewItems(TableHandle* db);
// Every item of the database in seq order (not rated).
std::vector<ReviewItem> LoadReviewItems(TableHandle* db);
// The lowest seq not in use.
int32_t NextReviewSeq(TableHandle* db);
// Writes the item's row (its seq); 0 on success.
int StoreReviewItem(TableHandle* db, const ReviewItem& item);
// Deletes the row of the seq; 0 on success.
int DeleteReviewItem(TableHandle* db, int32_t seq);

// Stores the value in the item and grades it; a value equal to a threshold takes the better
// grade, a value that is not a number is Fatal. Returns the rating.
int32_t RateReviewValue(double value, ReviewItem& item);

// The figures of one result that the items can grade: the report row of the report kind and
// size with the Monte Carlo summary, the averaged parameter-shift runs and the alternate-data
// runs.
struct ReviewSources {
  bool summaryFound = false;
  ReportRecord record{};
  MonteCarloSummary monteCarlo{};
  double shifts[5][6] = {};      // per shift step: the six values averaged over its rows
  double alternates[10][6] = {};  // per data set
};
// Reads the sources from the analysis folder for the report kind (0 fixed, any other variable)
// and the portfolio size (0 "[All]").
ReviewSources LoadReviewSources(const std::string& folder, int32_t reportKind, int32_t portfolioSize);
// The value of a statistic; false for a statistic without a source.
bool ReviewStatisticValue(const ReviewSources& sources, int32_t statistic, double* value);
// Rates every item (all unrated when the summary row is missing; an unsourced statistic unrated
// with value 0).
void RateReviewItems(std::vector<ReviewItem>& items, const ReviewSources& sources);

// A value written for the list by its statistic's decimals and unit; empty for a statistic the
// table lacks.
std::string FormatStatisticValue(int32_t statistic, double value, const std::string& currency);

// One entry of the "Value:" combo.
struct StatisticChoice {
  int32_t number = 0;
  std::string name;
  std::string title;
};
// The 184 statistics in the combo's order: the ordinary ones by name, then the shift and
// alternate-data ones in number order.
std::vector<StatisticChoice> ReviewStatisticChoices();

// The five threshold labels of a direction (0 "Are Good", 1 "Are Poor").
std::array<std::string, 5> ReviewThresholdLabels(int32_t lowerIsBetter);

// What the "Review Setup" dialog's OK reads.
struct ReviewSetupInput {
  std::string name;
  int32_t statistic = 0;
  int32_t lowerIsBetter = 0;
  std::string thresholds[4];  // excellent, good, neutral, poor as typed
};
// The first failed check: the message, its title and the control to focus (1017 the name,
// 1576 to 1579 the thresholds); control 0 when everything passed, then `item` holds the values.
struct ReviewSetupCheck {
  std::string text;
  std::string title;
  int control = 0;
};
ReviewSetupCheck CheckReviewSetup(const ReviewSetupInput& input, const std::vector<std::string>& otherNames,
                                  ReviewItem* item);

}  // namespace mv
