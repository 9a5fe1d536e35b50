#include "signals/SignalSelection.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/Numbers.h"

namespace mv {
namespace {

// A position of the simulated portfolio. `release` is the day index at which it frees its slot
// (INT_MAX: held to the end).
struct HeldSlot {
  int32_t release;
  const SignalTrade* trade;
};

void AppendPadded(std::string& out, std::string_view text, size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

void SortSignalDayList(std::vector<SignalTrade>& list) {
  std::stable_sort(list.begin(), list.end(), [](const SignalTrade& a, const SignalTrade& b) {
    if (const int c = a.sortKey.compare(b.sortKey); c != 0) return c < 0;
    return a.symbol.compare(b.symbol) < 0;
  });
}

std::string MakeSignalSortKey(int32_t priority, std::string_view symbol, bool hasRank, double rankValue,
                              bool descending) {
  if (hasRank) {
    std::string key;
    MakeGroupSortKey3(key, priority, rankValue, descending ? 1 : 0);
    return key;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(priority));
  return digits + std::string(symbol);
}

std::string FormatSelectionKey(const SelectionKey& key) {
  char head[24];
  std::snprintf(head, sizeof head, "%c%08ld", key.kind, static_cast<long>(key.date));
  std::string out(head);
  AppendPadded(out, key.symbol, 15);
  AppendPadded(out, key.system, 50);
  AppendPadded(out, key.sector, 50);
  return out;
}

std::set<SelectionKey> SelectSignalPositions(const SignalDayLists& days, const SelectionSettings& s) {
  std::set<SelectionKey> keys;
  std::vector<HeldSlot> held;  // ascending by release index
  held.reserve(static_cast<size_t>(std::max(s.portfolioSize, 0)) + 1);
  std::unordered_map<std::string_view, bool> symbolHeld;
  std::unordered_map<std::string_view, int> systemCount;
  int32_t takenNextDay = 0;
  const DayNumber recentLimit = s.runDay - 365;
  const int32_t lastIndex = std::min<int32_t>(kSignalNextDayIndex, static_cast<int32_t>(days.size()) - 1);

  auto visit = [&](int32_t i) {
    // Positions whose exit has come free their slots before the day's entries. Days without
    // trades are not visited, so a position is released at the next visited day; the key of a
    // release on the next day depends only on its own release index.
    size_t released = 0;
    while (released < held.size() && held[released].release <= i) {
      const SignalTrade& t = *held[released].trade;
      if (s.noSymbolReuse) symbolHeld[t.symbol] = false;
      if (s.maxPerSystem > 0) {
        int& count = systemCount[t.system];
        if (count > 0) --count;
      }
      if (held[released].release == kSignalNextDayIndex) keys.insert({'S', 0, t.symbol, t.system, t.sector});
      ++released;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(released));

    if (i < static_cast<int32_t>(days.size())) {
      for (const SignalTrade& t : days[static_cast<size_t>(i)]) {
        if (static_cast<int32_t>(held.size()) + takenNextDay >= s.portfolioSize) break;
        if (s.noSymbolReuse) {
          auto found = symbolHeld.find(t.symbol);
          if (found != symbolHeld.end() && found->second) continue;
        }
        if (s.maxPerSystem > 0) {
          auto found = systemCount.find(t.system);
          if (found != systemCount.end() && found->second >= s.maxPerSystem) continue;
        }
        int32_t release = INT_MAX;
        DayNumber exitDay = 0;
        if (t.exitDate == kSignalExitNextDay) {
          release = kSignalNextDayIndex;
        } else if (t.exitDate != 0) {
          exitDay = DateIntToDayNumber(t.exitDate);
          release = exitDay - s.firstDay;
          // From the version day on, an intraday exit frees its slot on the day after the exit.
          if (t.intradayExit && s.versionDay != 0 && exitDay >= s.versionDay) ++release;
        }
        if (s.noSymbolReuse) symbolHeld[t.symbol] = true;
        if (s.maxPerSystem > 0) ++systemCount[t.system];
        if (i == kSignalNextDayIndex) {
          ++takenNextDay;
          keys.insert({'B', 0, t.symbol, t.system, t.sector});
        } else {
          // A slot taken today is free again at the earliest tomorrow.
          if (release != INT_MAX) release = std::max(release, i + 1);
          const HeldSlot slot{release, &t};
          held.insert(std::upper_bound(held.begin(), held.end(), slot,
                                       [](const HeldSlot& a, const HeldSlot& b) { return a.release < b.release; }),
                      slot);
        }
        if (t.exitDate != 0 && t.exitDate != kSignalExitNextDay && exitDay > recentLimit) {
          keys.insert({'O', t.exitDate, t.symbol, t.system, t.sector});
        }
      }
    }
  };

  for (int32_t i = 0; i <= lastIndex; ++i) {
    if (i != kSignalNextDayIndex && days[static_cast<size_t>(i)].empty()) continue;
    visit(i);
  }
  if (lastIndex < kSignalNextDayIndex) visit(kSignalNextDayIndex);
  for (const HeldSlot& slot : held) {
    keys.insert({'P', slot.trade->entryDate, slot.trade->symbol, slot.trade->system, slot.trade->sector});
  }
  return keys;
}

}  // namespace mv
