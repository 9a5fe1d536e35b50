// The position selection: a hand-worked portfolio of 2 over 6 days with ties, the rules of the
// edge cases one by one, and random day lists against a day-by-day walk written here from the
// rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "signals/SignalSelection.h"

namespace mv::test {
namespace {

// Run date Friday 5 January 2024; day index i is the day firstDay + i, so 1 to 5 January are
// indices 49,995 to 49,999 and index 50,000 is the next day.
const DayNumber kSelRunDay = DateIntToDayNumber(20240105);
const DayNumber kSelFirstDay = kSelRunDay - 49999;

int32_t IndexOf(DateInt date) { return DateIntToDayNumber(date) - kSelFirstDay; }

SignalTrade DayTrade(int32_t priority, const char* symbol, const char* system, DateInt entry, DateInt exit,
                  int intraday = 0) {
  SignalTrade t;
  t.sortKey = MakeSignalSortKey(priority, symbol, false, 0, true);
  t.symbol = symbol;
  t.system = system;
  t.sector = "Tech";
  t.entryDate = entry;
  t.exitDate = exit;
  t.held = exit == 0 || exit == kSignalExitNextDay;
  t.intradayExit = intraday;
  return t;
}

class SelectionDays {
 public:
  SelectionDays() : days_(kSignalDayListCount) {}
  void Add(int32_t index, SignalTrade t) { days_[static_cast<size_t>(index)].push_back(std::move(t)); }
  void Add(SignalTrade t) { Add(t.entryDate == 0 ? kSignalNextDayIndex : IndexOf(t.entryDate), std::move(t)); }
  const SignalDayLists& Sorted() {
    for (auto& list : days_) SortSignalDayList(list);
    return days_;
  }

 private:
  SignalDayLists days_;
};

SelectionSettings SelectionFor(int32_t size) {
  SelectionSettings s;
  s.firstDay = kSelFirstDay;
  s.runDay = kSelRunDay;
  s.portfolioSize = size;
  return s;
}

SelectionKey SelKey(char kind, DateInt date, const char* symbol, const char* system) {
  return {kind, date, symbol, system, "Tech"};
}

// The six days of the hand-worked portfolio of 2 (symbol reuse allowed, no maximum per system).
SelectionDays SixDays() {
  SelectionDays d;
  // 1 Jan: T1 001AAA and T2 001BBB tie on priority; the symbol puts AAA first. Both are taken
  //        (slots 2/2). T3 002AAA finds the portfolio full.
  d.Add(DayTrade(2, "AAA", "S2", 20240101, 20240102));
  d.Add(DayTrade(1, "BBB", "S2", 20240101, 0));
  d.Add(DayTrade(1, "AAA", "S1", 20240101, 20240103));
  // 2 Jan: T4 is skipped, still full.
  d.Add(DayTrade(1, "CCC", "S1", 20240102, 20240104));
  // 3 Jan: T1 exits today and frees its slot before the day's entries. T5 and T6 tie on key and
  //        symbol (003DDD): the list order decides, T5 was listed first and takes the slot. T6
  //        finds the portfolio full. T1's exit lies within the year: "O" with 3 Jan.
  d.Add(DayTrade(3, "DDD", "S1", 20240103, 20240105, 1));
  d.Add(DayTrade(3, "DDD", "S2", 20240103, 0));
  // 4 Jan: T7 (exit tomorrow) finds the portfolio full (T2, T5).
  d.Add(DayTrade(1, "EEE", "S1", 20240104, kSignalExitNextDay));
  // 5 Jan, the run date: T5 exited intraday today; without the version day it frees its slot
  //        today, before the entries. T8 (exit tomorrow) takes it; T9 finds the portfolio full.
  //        T5's exit gives "O" with 5 Jan.
  d.Add(DayTrade(2, "FFF", "S2", 20240105, kSignalExitNextDay));
  d.Add(DayTrade(2, "GGG", "S1", 20240105, 0));
  // Next day: T8 frees its slot on this day: "S". T10 takes it: "B" (001HHH before 001III);
  //        T11 finds T2 and T10 holding both slots.
  d.Add(DayTrade(1, "III", "S2", 0, 0));
  d.Add(DayTrade(1, "HHH", "S1", 0, 0));
  // At the end T2 is still held: "P" with its entry date.
  return d;
}

TEST(SignalPositionSelection, HandWorkedPortfolioOfTwoOverSixDays) {
  SelectionDays days = SixDays();
  const std::set<SelectionKey> keys = SelectSignalPositions(days.Sorted(), SelectionFor(2));
  const std::set<SelectionKey> expected = {
      SelKey('O', 20240103, "AAA", "S1"), SelKey('O', 20240105, "DDD", "S1"), SelKey('S', 0, "FFF", "S2"),
      SelKey('B', 0, "HHH", "S1"),        SelKey('P', 20240101, "BBB", "S2"),
  };
  EXPECT_EQ(keys, expected);
}

TEST(SignalPositionSelection, IntradayExitsFromTheVersionDayFreeTheirSlotADayLater) {
  // The same days with the version day on 4 January: T5's intraday exit on the run date frees
  // its slot only on the next day, so on 5 January T2 and T5 fill the portfolio and T8 and T9
  // are skipped. On the next day T5 is released ("S") and T10 takes the slot; T11 finds it full.
  SelectionDays days = SixDays();
  SelectionSettings settings = SelectionFor(2);
  settings.versionDay = DateIntToDayNumber(20240104);
  const std::set<SelectionKey> expected = {
      SelKey('O', 20240103, "AAA", "S1"), SelKey('O', 20240105, "DDD", "S1"), SelKey('S', 0, "DDD", "S1"),
      SelKey('B', 0, "HHH", "S1"),        SelKey('P', 20240101, "BBB", "S2"),
  };
  EXPECT_EQ(SelectSignalPositions(days.Sorted(), settings), expected);
  // A version day after the exit leaves the first version's rule in force.
  settings.versionDay = DateIntToDayNumber(20240106);
  EXPECT_EQ(SelectSignalPositions(SixDays().Sorted(), settings), SelectSignalPositions(SixDays().Sorted(), SelectionFor(2)));
}

TEST(SignalPositionSelection, EdgeRules) {
  {  // Size 1, two systems on one day: only the lower sort key is taken.
    SelectionDays d;
    d.Add(DayTrade(5, "ZZZ", "Second", 0, 0));
    d.Add(DayTrade(4, "YYY", "First", 0, 0));
    EXPECT_EQ(SelectSignalPositions(d.Sorted(), SelectionFor(1)), (std::set<SelectionKey>{SelKey('B', 0, "YYY", "First")}));
  }
  {  // Without symbol reuse a second system's entry in a held symbol is skipped though slots are
     // free; with reuse both are taken.
    SelectionDays d;
    d.Add(DayTrade(1, "AAA", "S1", 20240102, 0));
    d.Add(DayTrade(1, "AAA", "S2", 20240103, 0));
    d.Add(DayTrade(2, "BBB", "S2", 20240103, 0));
    SelectionSettings s = SelectionFor(5);
    s.noSymbolReuse = true;
    const std::set<SelectionKey> noReuse = {SelKey('P', 20240102, "AAA", "S1"), SelKey('P', 20240103, "BBB", "S2")};
    EXPECT_EQ(SelectSignalPositions(d.Sorted(), s), noReuse);
    EXPECT_EQ(SelectSignalPositions(d.Sorted(), SelectionFor(5)).size(), 3u);
  }
  {  // A symbol released by its exit may be bought again.
    SelectionDays d;
    d.Add(DayTrade(1, "AAA", "S1", 20240102, 20240103));
    d.Add(DayTrade(1, "AAA", "S2", 20240103, 0));
    SelectionSettings s = SelectionFor(5);
    s.noSymbolReuse = true;
    EXPECT_EQ(SelectSignalPositions(d.Sorted(), s),
              (std::set<SelectionKey>{SelKey('O', 20240103, "AAA", "S1"), SelKey('P', 20240103, "AAA", "S2")}));
  }
  {  // At most 2 per system: of three same-day entries the first two in key order are taken; a
     // position that exits lowers the count again.
    SelectionDays d;
    d.Add(DayTrade(3, "CCC", "S1", 20240102, 0));
    d.Add(DayTrade(1, "AAA", "S1", 20240102, 20240104));
    d.Add(DayTrade(2, "BBB", "S1", 20240102, 0));
    d.Add(DayTrade(1, "DDD", "S2", 20240102, 0));
    d.Add(DayTrade(1, "EEE", "S1", 20240104, 0));
    SelectionSettings s = SelectionFor(10);
    s.maxPerSystem = 2;
    EXPECT_EQ(SelectSignalPositions(d.Sorted(), s),
              (std::set<SelectionKey>{SelKey('O', 20240104, "AAA", "S1"), SelKey('P', 20240102, "BBB", "S1"),
                                      SelKey('P', 20240102, "DDD", "S2"), SelKey('P', 20240104, "EEE", "S1")}));
  }
  {  // An exit signalled for tomorrow frees its slot for tomorrow's entries; "O" keys only for
     // exits within the last year.
    SelectionDays d;
    d.Add(DayTrade(1, "OLD", "S1", 20221201, 20221215));
    d.Add(DayTrade(1, "AAA", "S1", 20240102, kSignalExitNextDay));
    d.Add(DayTrade(1, "NEW", "S1", 0, 0));
    EXPECT_EQ(SelectSignalPositions(d.Sorted(), SelectionFor(1)),
              (std::set<SelectionKey>{SelKey('S', 0, "AAA", "S1"), SelKey('B', 0, "NEW", "S1")}));
  }
  {  // Entered and closed intraday on the run date: the slot is held through the run date and
     // released on the next day ("S"), so the next day's entry takes it.
    SelectionDays d;
    d.Add(DayTrade(1, "AAA", "S1", 20240105, 20240105, 1));
    d.Add(DayTrade(1, "NEW", "S1", 0, 0));
    EXPECT_EQ(SelectSignalPositions(d.Sorted(), SelectionFor(1)),
              (std::set<SelectionKey>{SelKey('S', 0, "AAA", "S1"), SelKey('O', 20240105, "AAA", "S1"),
                                      SelKey('B', 0, "NEW", "S1")}));
  }
}

TEST(SignalPositionSelection, SortKeysAndKeyTexts) {
  // Rank descending: the highest value first; ascending: the lowest first; always within one
  // priority. Without rank: priority then symbol.
  auto rankKey = [](int32_t p, double v, bool descending) { return MakeSignalSortKey(p, "X", true, v, descending); };
  EXPECT_LT(rankKey(1, 5, true), rankKey(1, 3, true));
  EXPECT_LT(rankKey(1, 3, true), rankKey(1, -1, true));
  EXPECT_LT(rankKey(1, -1, true), rankKey(1, -4, true));
  EXPECT_LT(rankKey(1, -4, false), rankKey(1, -1, false));
  EXPECT_LT(rankKey(1, -1, false), rankKey(1, 3, false));
  EXPECT_LT(rankKey(1, 3, false), rankKey(1, 5, false));
  EXPECT_LT(rankKey(1, -100, true), rankKey(2, 100, true));
  EXPECT_EQ(MakeSignalSortKey(7, "IBM", false, 0, true), "007IBM");

  // The text form pads the symbol to 15 and the names to 50, and never cuts a longer symbol.
  const std::string shortKey = FormatSelectionKey(SelKey('P', 20240102, "IBM", "Sys"));
  EXPECT_EQ(shortKey, "P20240102IBM            Sys" + std::string(47, ' ') + "Tech" + std::string(46, ' '));
  const std::string longSymbol = "ABCDEFGHIJKLMNOPQRST";
  const std::string longKey = FormatSelectionKey({'B', 0, longSymbol, "Sys", "Tech"});
  EXPECT_EQ(longKey.substr(0, 29), "B00000000" + longSymbol);
  EXPECT_EQ(longKey.size(), 9u + 20 + 50 + 50);

  // Twenty-character symbols that share their first fifteen characters stay apart.
  SelectionDays d;
  d.Add(DayTrade(1, "ABCDEFGHIJKLMNOPQRST", "S1", 20240102, 0));
  d.Add(DayTrade(1, "ABCDEFGHIJKLMNOXXXXX", "S1", 20240102, 0));
  SelectionSettings s = SelectionFor(5);
  s.noSymbolReuse = true;
  EXPECT_EQ(SelectSignalPositions(d.Sorted(), s).size(), 2u);
}

// The rule walked literally: every day index from 0 to 50,000, the held list in exit-index
// order (0 = held to the end, passed over), released positions taken out one at a time.
std::set<SelectionKey> WalkEveryDay(const SignalDayLists& days, const SelectionSettings& s) {
  struct Held {
    int32_t exitIndex;
    const SignalTrade* t;
  };
  std::set<SelectionKey> keys;
  std::vector<Held> held;
  std::map<std::string, std::string> symbols;
  std::map<std::string, int> systems;
  int nextDayTaken = 0;
  for (int32_t i = 0; i <= kSignalNextDayIndex; ++i) {
    for (bool again = true; again;) {
      again = false;
      for (size_t k = 0; k < held.size(); ++k) {
        if (held[k].exitIndex == 0) continue;
        if (held[k].exitIndex > i) break;
        const SignalTrade& t = *held[k].t;
        if (s.noSymbolReuse) symbols[t.symbol] = "0";
        if (s.maxPerSystem > 0 && systems[t.system] > 0) --systems[t.system];
        if (i == kSignalNextDayIndex) keys.insert({'S', 0, t.symbol, t.system, t.sector});
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
        again = true;
        break;
      }
    }
    for (const SignalTrade& t : days[static_cast<size_t>(i)]) {
      if (static_cast<int>(held.size()) + nextDayTaken >= s.portfolioSize) break;
      if (s.noSymbolReuse && symbols[t.symbol] == "1") continue;
      if (s.maxPerSystem > 0 && systems[t.system] >= s.maxPerSystem) continue;
      int32_t exitIndex = 0;
      if (t.exitDate == kSignalExitNextDay) {
        exitIndex = kSignalNextDayIndex;
      } else if (t.exitDate != 0) {
        exitIndex = DateIntToDayNumber(t.exitDate) - s.firstDay;
        if (t.intradayExit && s.versionDay != 0 && DateIntToDayNumber(t.exitDate) >= s.versionDay) ++exitIndex;
      }
      if (s.noSymbolReuse) symbols[t.symbol] = "1";
      if (s.maxPerSystem > 0) ++systems[t.system];
      if (i == kSignalNextDayIndex) {
        ++nextDayTaken;
        keys.insert({'B', 0, t.symbol, t.system, t.sector});
      } else {
        auto at = std::upper_bound(held.begin(), held.end(), exitIndex,
                                   [](int32_t x, const Held& h) { return x < h.exitIndex; });
        held.insert(at, {exitIndex, &t});
      }
      if (t.exitDate != 0 && t.exitDate != kSignalExitNextDay &&
          DateIntToDayNumber(t.exitDate) > s.runDay - 365) {
        keys.insert({'O', t.exitDate, t.symbol, t.system, t.sector});
      }
    }
  }
  for (const Held& h : held) keys.insert({'P', h.t->entryDate, h.t->symbol, h.t->system, h.t->sector});
  return keys;
}

TEST(SignalPositionSelection, RandomDayListsMatchTheDayByDayWalk) {
  std::mt19937 random(121);
  const char* symbols[] = {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF", "GGG", "HHH"};
  const char* systems[] = {"S1", "S2", "S3"};
  for (int round = 0; round < 40; ++round) {
    SelectionDays d;
    const int trades = 20 + static_cast<int>(random() % 80);
    for (int n = 0; n < trades; ++n) {
      // Half the rounds crowd their trades into the last days before the run date.
      const int32_t entryIndex = 49999 - static_cast<int32_t>(random() % (round % 2 == 0 ? 500 : 8));
      const DateInt entry = DayNumberToDateInt(kSelFirstDay + entryIndex);
      DateInt exit = 0;
      int intraday = 0;
      switch (random() % 4) {
        case 0: break;  // still held
        case 1: exit = kSignalExitNextDay; break;
        default: {
          // Exits from the entry day (intraday only) to the run date.
          const int32_t span = 49999 - entryIndex;
          const int32_t exitIndex = entryIndex + static_cast<int32_t>(random() % (span + 1));
          intraday = exitIndex == entryIndex ? 1 : static_cast<int>(random() % 2);
          exit = DayNumberToDateInt(kSelFirstDay + exitIndex);
        }
      }
      SignalTrade t = DayTrade(1 + static_cast<int32_t>(random() % 3), symbols[random() % 8], systems[random() % 3],
                            entry, exit, intraday);
      d.Add(entryIndex, t);
    }
    for (int n = static_cast<int>(random() % 4); n > 0; --n) {
      d.Add(DayTrade(1 + static_cast<int32_t>(random() % 3), symbols[random() % 8], systems[random() % 3], 0, 0));
    }
    SelectionSettings s = SelectionFor(1 + static_cast<int32_t>(random() % 6));
    s.noSymbolReuse = random() % 2 == 0;
    s.maxPerSystem = static_cast<int32_t>(random() % 3);
    s.versionDay = random() % 2 == 0 ? 0 : kSelRunDay - static_cast<DayNumber>(random() % 300);
    const SignalDayLists& lists = d.Sorted();
    EXPECT_EQ(SelectSignalPositions(lists, s), WalkEveryDay(lists, s)) << "round " << round;
  }
}

}  // namespace
}  // namespace mv::test
