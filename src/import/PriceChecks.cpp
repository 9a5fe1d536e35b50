/*
 * Turns price-check findings into log text and puts the user's Invalid Prices settings into the
 * globals the checks read. PriceCheckText picks a sentence by finding code, and PriceCheckMessage
 * puts the symbol in front of it for an import's log line. LoadPriceCheckSettings reads five
 * settings from the system database, each 0 when absent, and passes them through
 * ApplyPriceCheckSettings. The thresholds hold the stored values only after that has run.
 */
#include "import/PriceChecks.h"

#include <cstdio>

#include "db/Settings.h"
#include "db/TableHandle.h"
#include "prices/PriceValidation.h"

namespace mv {

std::string PriceCheckText(int32_t code, int32_t errorDate, int32_t missingDays) {
  // 256 bytes hold the longest text, the missing-days one, with two ints; snprintf would cut
  // anything longer rather than overrun.
  char text[256];
  const int date = errorDate;
  switch (code) {
    case 1:
      std::snprintf(text, sizeof text, "Date out-of-sequence on date %d", date);
      break;
    case 2:
      std::snprintf(text, sizeof text, "Duplicate price record found for date %d", date);
      break;
    case 3:
      std::snprintf(text, sizeof text, "Zero Close Price found on date %d", date);
      break;
    case 4:
      std::snprintf(text, sizeof text, "Excessive Open Price difference on date %d", date);
      break;
    case 5:
      std::snprintf(text, sizeof text, "Excessive High Price difference on date %d", date);
      break;
    case 6:
      std::snprintf(text, sizeof text, "Excessive Low Price difference on date %d", date);
      break;
    case 7:
      std::snprintf(text, sizeof text, "Excessive Close Price difference on date %d", date);
      break;
    case 8:
      std::snprintf(
          text, sizeof text,
          "Excessive Missing Days (%d) on date %d.  See Setups > Systems Settings, Invalid Prices tab for "
          "more information.",
          static_cast<int>(missingDays), date);
      break;
    case 9:
      std::snprintf(text, sizeof text, "Low Price not at low on date %d", date);
      break;
    case 10:
      std::snprintf(text, sizeof text, "High Price not at high on date %d", date);
      break;
    case 11:
      std::snprintf(text, sizeof text, "Invalid Date of %d", date);
      break;
    // Any other code, including 0 and negatives, still gives a line naming the date.
    default:
      std::snprintf(text, sizeof text, "Undefined error on date %d", date);
      break;
  }
  // The returned string copies the buffer before the local array goes out of scope.
  return text;
}

std::string PriceCheckMessage(int32_t code, int32_t errorDate, const std::string& symbol,
                              int32_t missingDays) {
  return "Excluding symbol " + symbol + " due to error: " + PriceCheckText(code, errorDate, missingDays);
}

void ApplyPriceCheckSettings(const PriceCheckSettings& settings) {
  ExcessiveChangeFactor = settings.priceDifference / 100;
  MaxMissingPriceDays = settings.missingDays;
  // Any nonzero setting, whatever its value, becomes 1, so the flags are only ever 0 or 1.
  CheckZeroClosePrices = settings.zeroClose != 0 ? 1 : 0;
  CheckHighNotAtHigh = settings.highNotHigh != 0 ? 1 : 0;
  CheckLowNotAtLow = settings.lowNotLow != 0 ? 1 : 0;
}

int LoadPriceCheckSettings() {
  PriceCheckSettings settings;
  // The default 0 switches the change check off, since 0 / 100 is 0.
  settings.priceDifference = GetSettingInt(&SystemDb, SETTING_PRICE_DIFFERENCE, 0);
  settings.missingDays = GetSettingInt(&SystemDb, SETTING_MISSING_DAYS, 0);
  settings.zeroClose = GetSettingInt(&SystemDb, SETTING_ZERO_CLOSE, 0);
  settings.highNotHigh = GetSettingInt(&SystemDb, SETTING_HIGH_NOT_HIGH, 0);
  settings.lowNotLow = GetSettingInt(&SystemDb, SETTING_LOW_NOT_LOW, 0);
  ApplyPriceCheckSettings(settings);
  return 0;
}

}  // namespace mv
