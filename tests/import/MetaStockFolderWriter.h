// MetaStock-format folders for the tests, written by the independent Python writer in
// tests/fixtures/metastock from a description built here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ExternalTool.h"

namespace mv::test {

// One bar as the Python writer receives it; `date` is a yyyymmdd number, as `MsDailyBars` builds
// it, e.g. 20060102.
struct MsBar {
  int32_t date = 0;
  double open = 0, high = 0, low = 0, close = 0, volume = 0, openInterest = 0;
  int32_t time = 0;  // intraday only
};

struct MsSecurity {
  MsSecurity(std::string symbol_, std::string name_, int32_t fields_ = 7, bool intraday_ = false, bool xmaster_ = false)
      : symbol(std::move(symbol_)), name(std::move(name_)), fields(fields_), intraday(intraday_), xmaster(xmaster_) {}
  std::string symbol, name;
  int32_t fields = 7;
  bool intraday = false;
  bool xmaster = false;
  // `file` and `headerLast` reach the JSON only when set away from these defaults, so otherwise
  // the writer applies its own rule.
  int32_t file = 0;        // 0: the writer numbers them
  int32_t headerLast = -1;  // -1: bars + 1
  int32_t cut = 0;          // bytes cut from the end of the data file
  std::vector<MsBar> bars;
};

struct MsFolder {
  explicit MsFolder(std::string folder_, std::vector<std::string> indexes_ = {"MASTER", "EMASTER", "XMASTER"},
                    bool lowerCase_ = false)
      : folder(std::move(folder_)), indexes(std::move(indexes_)), lowerCase(lowerCase_) {}
  std::string folder;
  std::vector<std::string> indexes;
  bool lowerCase = false;
  std::vector<MsSecurity> securities;
};

// Only a double quote or backslash gets a leading backslash, so A"B becomes "A\"B"; every other
// byte is copied as is.
inline std::string MsJsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

inline std::string MsJsonNumber(double x) {
  char text[64];
  // Nine significant digits are enough for any single-precision value to come back exactly, and
  // 123.456 prints as 123.456.
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

inline std::string MsFolderJson(const MsFolder& f) {
  std::string j = "{\"folder\":" + MsJsonText(f.folder) + ",\"lower_case\":" + (f.lowerCase ? "true" : "false") +
                  ",\"indexes\":[";
  for (size_t i = 0; i < f.indexes.size(); ++i) j += (i ? "," : "") + MsJsonText(f.indexes[i]);
  j += "],\"securities\":[";
  for (size_t i = 0; i < f.securities.size(); ++i) {
    const MsSecurity& s = f.securities[i];
    j += i ? "," : "";
    j += "{\"symbol\":" + MsJsonText(s.symbol) + ",\"name\":" + MsJsonText(s.name) +
         ",\"fields\":" + std::to_string(s.fields) + ",\"intraday\":" + (s.intraday ? "true" : "false") +
         ",\"xmaster\":" + (s.xmaster ? "true" : "false") + ",\"cut\":" + std::to_string(s.cut);
    if (s.file != 0) j += ",\"file\":" + std::to_string(s.file);
    if (s.headerLast >= 0) j += ",\"header_last\":" + std::to_string(s.headerLast);
    j += ",\"bars\":[";
    for (size_t k = 0; k < s.bars.size(); ++k) {
      const MsBar& b = s.bars[k];
      // Each bar is an array: date, then time only for intraday securities, then open, high, low,
      // close, volume and open interest. That gives 7 or 8 numbers whatever `fields` says, and the
      // order must match what the writer expects.
      j += k ? ",[" : "[";
      j += std::to_string(b.date);
      if (s.intraday) j += "," + std::to_string(b.time);
      for (double x : {b.open, b.high, b.low, b.close, b.volume, b.openInterest}) j += "," + MsJsonNumber(x);
      j += "]";
    }
    j += "]}";
  }
  return j + "]}";
}

// Writes the folders (one run of the writer for all of them).
inline void WriteMsFolders(const std::vector<MsFolder>& folders, const std::string& scratch) {
  std::string j = "[";
  // All folders go into one JSON array, so a single writer run builds every folder.
  for (size_t i = 0; i < folders.size(); ++i) j += (i ? "," : "") + MsFolderJson(folders[i]);
  j += "]";
  const std::string path = scratch + "/metastock_description.json";
  {
    std::ofstream out(path);
    out << j;
  }
  const auto result = xbase::test::RunTool(
      {"/usr/bin/python3", std::string(MV_FIXTURES_DIR) + "/metastock/make_folder.py", "folder", path});
  // A failed ASSERT only returns from this function, so callers go on; they should check
  // `HasFatalFailure` if they need to stop.
  ASSERT_EQ(0, result.status) << result.output;
}

// Daily bars on consecutive weekdays from 2 January 2006 (a Monday), closes from `firstClose`
// up by 0.25 (values a single holds exactly).
inline std::vector<MsBar> MsDailyBars(int count, double firstClose, double volume = 1000, double oi = 0) {
  std::vector<MsBar> bars;
  // `weekday` counts 0 for Sunday through 6 for Saturday.
  int y = 2006, m = 1, d = 2, weekday = 1;  // Monday
  auto daysIn = [](int yy, int mm) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2008 is a leap year, 2100 is not.
    const bool leap = (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0;
    return mm == 2 && leap ? 29 : days[mm - 1];
  };
  for (int i = 0; i < count; ++i) {
    MsBar b;
    b.date = y * 10000 + m * 100 + d;
    // With `firstClose` 20, bar 3 has close 20.75, open 20.25, high 21.75 and low 19.75.
    b.close = firstClose + 0.25 * i;
    b.open = b.close - 0.5;
    b.high = b.close + 1;
    b.low = b.close - 1;
    b.volume = volume;
    b.openInterest = oi;
    bars.push_back(b);
    // The loop advances at least one day and keeps going past weekends. For example, Friday 6
    // January 2006 (weekday 5) steps to 7 (6) and 8 (0), then stops at Monday 9 January.
    do {
      if (++d > daysIn(y, m)) {
        d = 1;
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
      weekday = (weekday + 1) % 7;
    } while (weekday == 0 || weekday == 6);
  }
  return bars;
}

}  // namespace mv::test
