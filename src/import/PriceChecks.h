// What the imports add to the price checks of prices/PriceValidation.h (where the calendar test
// of a date, IsInvalidDateInt, lives with the checks that use it): the texts that tell which
// symbol was excluded and why, and the thresholds taken from the user's "Invalid Prices"
// settings.
#pragma once

#include <cstdint>
#include <string>

#include "db/SettingCatalogue.h"
#include "prices/PriceValidation.h"

namespace mv {

// The text of a finding of the price checks: the date is YYYYMMDD; a missing-days finding (8)
// names the number of days first.
std::string PriceCheckText(int32_t code, int32_t errorDate, int32_t missingDays);
// "Excluding symbol <symbol> due to error: <text>", the line an import logs for a failing symbol.
std::string PriceCheckMessage(int32_t code, int32_t errorDate, const std::string& symbol,
                              int32_t missingDays);

// The five settings as stored (a missing setting is 0, which switches its check off).
struct PriceCheckSettings {
  int32_t priceDifference = 0;
  int32_t missingDays = 0;
  int32_t zeroClose = 0;
  int32_t highNotHigh = 0;
  int32_t lowNotLow = 0;
};
// Puts the settings into the thresholds the checks read. The change factor is the percentage
// divided by 100 in whole numbers, as the settings have always been read: 250 gives 2, 150 gives
// 1 (every change fails) and 1 to 99 give 0 (no change check).
void ApplyPriceCheckSettings(const PriceCheckSettings& settings);
// Reads the five settings from the system database and applies them (start-up, and again
// whenever System Settings are saved). Returns 0.
int LoadPriceCheckSettings();

}  // namespace mv
