#include "run/PortfolioReturns.h"

#include <cstring>
#include <queue>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Numbers.h"
#include "run/DayTradeStore.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv {

namespace {

std::string_view FieldText(const char* field, size_t size) {
  const void* end = std::memchr(field, '\0', size);
  return std::string_view(field, end ? static_cast<const char*>(end) - field : size);
}

// The member strategy of a trade: its detail symbol after the first tab; empty when none.
std::string_view MemberOf(const TradeRecord& trade) {
  const std::string_view text = FieldText(trade.Detail.symbol, sizeof trade.Detail.symbol);
  const size_t tab = text.find('\t');
  return tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1);
}

struct OpenPosition {
  int32_t exitSlot;
  const TradeRecord* trade;
  bool operator>(const OpenPosition& other) const { return exitSlot > other.exitSlot; }
};

// One replay. Open positions sit in a heap ordered by exit slot; the held symbols and the member
// counts point into the stored records, which stay in place while the replay runs.
class PortfolioReplay {
 public:
  explicit PortfolioReplay(const PortfolioRules& rules) : rules_(rules) {}

  void CloseUpTo(int32_t slot) {
    while (!open_.empty() && open_.top().exitSlot <= slot) {
      const TradeRecord* trade = open_.top().trade;
      open_.pop();
      if (rules_.noSymbolReuse) held_.erase(FieldText(trade->Symbol, sizeof trade->Symbol));
      if (rules_.memberLimit > 0) {
        auto found = members_.find(MemberOf(*trade));
        if (found != members_.end() && found->second > 0) found->second -= 1;
      }
    }
  }

  bool Eligible(const TradeRecord& trade) const {
    if (rules_.sectorIdent > 0 && rules_.sectorSymbols && !rules_.sectorSymbols->contains(trade.SymbolIdent)) {
      return false;
    }
    if (rules_.noSymbolReuse && held_.contains(FieldText(trade.Symbol, sizeof trade.Symbol))) return false;
    if (rules_.memberLimit > 0) {
      const std::string_view member = MemberOf(trade);
      if (!member.empty()) {
        auto found = members_.find(member);
        if (found != members_.end() && found->second >= rules_.memberLimit) return false;
      }
    }
    return true;
  }

  void Open(const TradeRecord& trade) {
    if (rules_.noSymbolReuse) held_.insert(FieldText(trade.Symbol, sizeof trade.Symbol));
    if (rules_.memberLimit > 0) members_[MemberOf(trade)] += 1;
    open_.push({trade.ExitDayIndex, &trade});
  }

  size_t OpenCount() const { return open_.size(); }

 private:
  const PortfolioRules& rules_;
  std::priority_queue<OpenPosition, std::vector<OpenPosition>, std::greater<OpenPosition>> open_;
  std::unordered_set<std::string_view> held_;
  std::unordered_map<std::string_view, int32_t> members_;
};

// How often a slot's list is walked at a utilization.
int WalksFor(int32_t utilization) {
  if (utilization == 25) return 4;
  if (utilization == 50 || utilization == 75) return 2;
  return 1;
}

double TradeReturn(const TradeRecord& trade, int32_t portfolioSize) {
  return ComputeTradeReturnPercent(RunTradeSettings, trade.Detail, 0, portfolioSize, 1, RETURN_NET_PERCENT,
                                   LEVERAGE_BY_KIND, 0);
}

// The trades' returns that the replays of a row's portfolio sizes share (ComputePortAPRs), by
// the trade's place in the walk over the store's slots: each is worked out when a replay first
// takes the trade, and read by the replays after it.
struct SharedReturns {
  std::vector<double> values;
  std::vector<uint8_t> known;

  double Of(size_t place, const TradeRecord& trade, int32_t size) {
    if (!known[place]) {
      values[place] = TradeReturn(trade, size);
      known[place] = 1;
    }
    return values[place];
  }
};

// With `shared`, the trades' returns are those shared (the same at every size).
double SimulatePortfolio(int32_t firstSlot, int32_t lastSlot, int32_t size, int32_t utilization,
                         const PortfolioRules& rules, int32_t separateSides, PortfolioTradeStats* stats,
                         SharedReturns* shared = nullptr) {
  PortfolioReplay replay(rules);
  double total = 0;
  double longSum = 0;
  double shortSum = 0;
  double spreadSum = 0;
  int32_t longCount = 0;
  int32_t shortCount = 0;
  const int walks = WalksFor(utilization);
  const size_t capacity = size > 0 ? static_cast<size_t>(size) : 0;
  const DayTradeStore& store = RunDayTradeStore;
  // Only the days that hold trades are visited: the positions that exit on a day in between are
  // closed at the next visited day, before anything is taken there, as a walk over every day does.
  size_t nextPlace = 0;  // the place of the next slot's first trade in the walk over the slots
  for (int32_t j = store.NextSlot(firstSlot); j <= lastSlot && j < kDaySlotCount; j = store.NextSlot(j + 1)) {
    const int32_t dayCounter = j - firstSlot + 1;
    replay.CloseUpTo(j);
    const DaySlot* slot = store.Slot(j);
    const size_t firstPlace = nextPlace;
    if (slot) nextPlace += slot->trades.size();
    if (!slot || slot->trades.empty() || replay.OpenCount() >= capacity) continue;
    const int32_t third = static_cast<int32_t>(slot->trades.size()) / 3;
    bool slotDone = false;
    for (int k = 0; k < walks && !slotDone; ++k) {
      int32_t taken = 0;
      for (size_t place = firstPlace; place < firstPlace + slot->trades.size(); ++place) {
        if (replay.OpenCount() >= capacity) {
          slotDone = true;
          break;
        }
        if (utilization == 75 && k == 1 && (dayCounter % 3 == 0 ? taken > third : taken + 1 > third)) {
          slotDone = true;
          break;
        }
        const TradeRecord& trade = *slot->trades[place - firstPlace];
        if (!replay.Eligible(trade)) continue;
        ++taken;
        const double value = shared ? shared->Of(place, trade, size) : TradeReturn(trade, size);
        total += value;
        if (stats) {
          if (separateSides && trade.IsShort) {
            ++shortCount;
            shortSum += trade.TradeReturn;
          } else {
            ++longCount;
            longSum += trade.TradeReturn;
          }
          spreadSum += trade.RawSpreadValue;
        }
        replay.Open(trade);
      }
    }
  }
  if (stats) {
    stats->longCount = longCount;
    stats->longAverage = SafeDivide(longSum, longCount);
    stats->averageSpread = SafeDivide(spreadSum, longCount + shortCount);
    stats->shortCount = separateSides ? shortCount : 0;
    stats->shortAverage = separateSides ? -SafeDivide(shortSum, shortCount) : 0;
  }
  if (size <= 0) return 0;
  return SafeDivide(total / size * 365.0, static_cast<double>(lastSlot) - firstSlot + 1);
}

}  // namespace

double ComputePortAPR(int32_t firstSlot, int32_t lastSlot, int32_t portfolioSize, int32_t utilization,
                      const PortfolioRules& rules) {
  return SimulatePortfolio(firstSlot, lastSlot, portfolioSize, utilization, rules, 0, nullptr);
}

void ComputePortAPRs(int32_t firstSlot, int32_t lastSlot, std::span<const int32_t> portfolioSizes,
                     int32_t utilization, const PortfolioRules& rules, std::span<double> aprs) {
  // With fixed amounts while the trade amount is kept (not the beginning equity), a position is
  // the trade amount at every portfolio size (ComputePositionAmount), and a trade's return
  // depends on the size through that amount alone: the replays share each trade's return.
  // Kept by the thread from row to row, so that a row allocates nothing for it.
  thread_local SharedReturns shared;
  const bool share = RunTradeSettings.MaintainBeginningEquity == 0;
  if (share) {
    const DayTradeStore& store = RunDayTradeStore;
    size_t trades = 0;
    for (int32_t j = store.NextSlot(firstSlot); j <= lastSlot && j < kDaySlotCount; j = store.NextSlot(j + 1)) {
      if (const DaySlot* slot = store.Slot(j)) trades += slot->trades.size();
    }
    shared.values.assign(trades, 0);
    shared.known.assign(trades, 0);
  }
  for (size_t i = 0; i < portfolioSizes.size() && i < aprs.size(); ++i) {
    aprs[i] = SimulatePortfolio(firstSlot, lastSlot, portfolioSizes[i], utilization, rules, 0, nullptr,
                                share ? &shared : nullptr);
  }
}

double ComputePortfolioTradeStats(int32_t firstSlot, int32_t lastSlot, int32_t portfolioSize, int32_t utilization,
                                  const PortfolioRules& rules, int32_t separateSides, PortfolioTradeStats& stats) {
  return SimulatePortfolio(firstSlot, lastSlot, portfolioSize, utilization, rules, separateSides, &stats);
}

double ComputeRawAPR(int32_t firstSlot, int32_t lastSlot, const PortfolioRules& rules) {
  PortfolioReplay replay(rules);
  // Without a portfolio limit the open positions matter only to the symbol and member rules.
  const bool trackPositions = rules.noSymbolReuse || rules.memberLimit > 0;
  double returnSum = 0;
  double barsSum = 0;
  int32_t count = 0;
  const DayTradeStore& store = RunDayTradeStore;
  for (int32_t j = store.NextSlot(firstSlot); j <= lastSlot && j < kDaySlotCount; j = store.NextSlot(j + 1)) {
    if (trackPositions) replay.CloseUpTo(j);
    const DaySlot* slot = store.Slot(j);
    if (!slot) continue;
    for (const auto& stored : slot->trades) {
      const TradeRecord& trade = *stored;
      if (!replay.Eligible(trade)) continue;
      returnSum += TradeReturn(trade, 1);
      barsSum += trade.BarsHeld;
      ++count;
      if (trackPositions) replay.Open(trade);
    }
  }
  if (count == 0) return 0;
  const double meanReturn = returnSum / count;
  const double wholeBars = static_cast<double>(static_cast<int64_t>(barsSum / count));
  return wholeBars > 1 ? meanReturn / wholeBars : meanReturn;
}

}  // namespace mv
