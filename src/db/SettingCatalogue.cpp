/*
 * Reads a numbered setting through GetSetting and, when GetSetting reports the record missing
 * (non-zero), gives the catalogue row's default instead, so a stored 0 or empty text comes back as
 * stored.
 */
#include "db/SettingCatalogue.h"

#include "db/Settings.h"

namespace mv {

int32_t ReadSettingInt(TableHandle* db, int32_t number, int32_t seq) {
  int32_t value = 0;
  if (GetSetting(db, number, seq, &value, nullptr, nullptr) != 0) return SettingIntDefault(number);
  return value;
}

double ReadSettingDouble(TableHandle* db, int32_t number, int32_t seq) {
  double value = 0;
  if (GetSetting(db, number, seq, nullptr, &value, nullptr) != 0) return SettingDoubleDefault(number);
  return value;
}

std::string ReadSettingText(TableHandle* db, int32_t number, int32_t seq) {
  std::string text;
  // The default is a string_view into the constexpr row and is copied into the returned string.
  if (GetSetting(db, number, seq, nullptr, nullptr, &text) != 0) return std::string(SettingTextDefault(number));
  return text;
}

}  // namespace mv
