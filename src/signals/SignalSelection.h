// The positions a setup's portfolio would hold: a walk over the day lists of every trade the
// setup's systems made, from the run's first day to the day after the run date, that fills a
// portfolio of N slots in each day's list order.
//
// Day index i stands for the day firstDay + i, where firstDay is the run day minus 49,999; the
// run date is index 49,999 and index 50,000 holds the entries for the next day. A trade's exit
// date is a DateInt, 0 while it is still held, or kSignalExitNextDay when it exits on the next
// day.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"

namespace mv {

constexpr int32_t kSignalNextDayIndex = 50000;
constexpr int32_t kSignalDayListCount = kSignalNextDayIndex + 1;
constexpr DateInt kSignalExitNextDay = 50000;

// One trade that the selection must see.
struct SignalTrade {
  std::string sortKey;  // MakeSignalSortKey
  std::string symbol;   // carried whole
  std::string system;
  std::string sector;
  DateInt entryDate = 0;
  DateInt exitDate = 0;  // 0 held, kSignalExitNextDay, or the exit's date
  int held = 0;          // 1 for held positions and exits on the next day
  int intradayExit = 0;  // 1 when the trade was closed during its exit bar
};

// The day lists, indexed by day index (kSignalDayListCount lists).
using SignalDayLists = std::vector<std::vector<SignalTrade>>;

// The order of a day list: sort key, then symbol, compared byte by byte. Ties keep their order.
void SortSignalDayList(std::vector<SignalTrade>& list);

// Sort key of a trade: "%03d%s" of priority and symbol without rank; with a rank, the group key
// of priority and rank value (MakeGroupSortKey3), which puts the highest value first when
// descending and the lowest first when ascending, within one priority.
std::string MakeSignalSortKey(int32_t priority, std::string_view symbol, bool hasRank, double rankValue,
                              bool descending);

// One selected signal: 'B' an entry taken on the next day, 'S' a held position released on the
// next day, 'P' a position still held (date: its entry date), 'O' a taken trade that closed
// within the last year (date: its exit date).
struct SelectionKey {
  char kind = 'B';
  DateInt date = 0;
  std::string symbol;
  std::string system;
  std::string sector;

  auto operator<=>(const SelectionKey&) const = default;
  bool operator==(const SelectionKey&) const = default;
};

// The text form "%c%08ld%-15s%-50s%-50s" of a key. The symbol and names are padded, never cut.
std::string FormatSelectionKey(const SelectionKey& key);

struct SelectionSettings {
  DayNumber firstDay = 0;    // the run day minus 49,999
  int32_t portfolioSize = 10;
  bool noSymbolReuse = false;  // the setup's symreuse is 0
  int32_t maxPerSystem = 0;    // 0 = no maximum
  DayNumber runDay = 0;
  DayNumber versionDay = 0;  // from this day on an intraday exit frees its slot a day later; 0 = never
};

// The walk. Each day list must be in SortSignalDayList order; lists past kSignalNextDayIndex
// are ignored, missing ones are empty.
std::set<SelectionKey> SelectSignalPositions(const SignalDayLists& days, const SelectionSettings& settings);

}  // namespace mv
