// What the benchmarks over a synthetic data folder share: a temporary data folder with its
// prices folder, weekday dates, seeded random walks of daily bars and a check of set-up steps.
// Header-only.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "prices/PriceFile.h"

namespace mv::bench {

// Stops the benchmark when a step of its set-up fails (a non-zero status): figures measured over
// a half-made data folder would mean nothing.
inline void RequireDone(int status, const char* step) {
  if (status == 0) return;
  std::fprintf(stderr, "set-up failed: %s\n", step);
  std::exit(1);
}

// A new folder "/tmp/<prefix>_XXXXXX/" holding a program folder whose redirect.ini points the
// base data folder into it, with installation "Main" and PricesPath the data folder's
// "prices/" (created). Returns the folder, ending with "/".
inline std::string MakeDataFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const std::string folder = std::string(mkdtemp(name.data())) + "/";
  std::filesystem::create_directories(folder + "program");
  std::ofstream(folder + "program/redirect.ini") << "[Morvelandium]\nRedirectPath=" << folder << "base\n";
  SetProgramFolderForTesting(folder + "program");
  ResetBaseDataFolderForTesting();
  InstallationName = "Main";
  PricesPath = GetDataFolder() + "prices/";
  std::filesystem::create_directories(PricesPath);
  return folder;
}

// `count` weekdays from `start` on.
inline std::vector<int32_t> WeekdaysFrom(DateInt start, int count) {
  std::vector<int32_t> dates;
  for (DayNumber d = DateIntToDayNumber(start); static_cast<int>(dates.size()) < count; ++d) {
    const int w = WeekdayOfDayNumber(d);
    if (w != 0 && w != 6) dates.push_back(DayNumberToDateInt(d));
  }
  return dates;
}

// A seeded random walk on the dates: daily moves of 1.5%, high and low 1% beyond the open and
// close.
inline std::vector<Prices> RandomWalk(uint32_t seed, const std::vector<int32_t>& dates) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0.0, 0.015);
  std::vector<Prices> bars(dates.size());
  double close = 20 + seed % 80;
  for (size_t i = 0; i < dates.size(); ++i) {
    Prices& bar = bars[i];
    bar.date = dates[i];
    bar.open = close;
    close *= 1 + step(random);
    bar.high = std::max(bar.open, close) * 1.01;
    bar.low = std::min(bar.open, close) * 0.99;
    bar.close = close;
    bar.volume = 100000 + static_cast<int32_t>(random() % 50000);
  }
  return bars;
}

}  // namespace mv::bench
