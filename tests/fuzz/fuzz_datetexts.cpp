// links: mv_core
// Date, time and event-line texts as a user or a damaged file may give them: the parsers
// must never crash, and what they accept must be a real date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Dates.h"
#include "core/EventLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int layout = 0; layout <= 4; ++layout) (void)mv::ParseDateByLayout(text, layout);
  for (int dayFirst = 0; dayFirst <= 1; ++dayFirst) {
    mv::DateInt date = 0;
    // Every date it accepts is a real eight-digit day.
    if (mv::ParseSlashDate(dayFirst, text, date) == 0 && (date < 10000101 || mv::DateIntToDayNumber(date) == 0))
      std::abort();
  }
  mv::DayNumber n = mv::ParseDateTextToDayNumber(text);
  if (n != 0 && mv::DateIntToDayNumber(mv::DayNumberToDateInt(n)) != n && mv::YearOfDayNumber(n) >= 1000 &&
      mv::YearOfDayNumber(n) <= 9999)
    std::abort();
  mv::TimeInt t = mv::ParseTimeText(text);
  if (t < 0 || t > 235959) std::abort();
  int32_t offset;
  bool valid;
  (void)mv::ParseTodayForm(text, offset, valid);
  (void)mv::ParseEventLogLine(text);
  return 0;
}
