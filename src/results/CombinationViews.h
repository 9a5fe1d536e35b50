// What the three read-only views of a result combination show, without a window: the pages of
// one strategy (entry and exit strings, rank selection, order types), the member systems of a
// Multi-System or OneClick-archive result, and the periods and systems of a OneClick setup's
// dynamic-system result. The dialogs (results/ui/CombinationViewDialogs) display these texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/ResultsRecords.h"

namespace mv {

struct SystemListEntry;

// The three pages of one strategy.
struct CombinationPages {
  std::string entry, exit;  // with the labels of their trading rules
  int rankOrder = 2;        // 0 "Ascending", 1 "Descending", 2 "Alphabetical"
  std::string rankFormula;
  int entryKind = 0, exitKind = 0;  // 0 "Market", 1 "Limit", 2 "Stop"
  std::string entryPrice, exitPrice;
};
CombinationPages CombinationPagesOf(std::string_view entry, std::string_view exit, std::string_view rank,
                                    std::string_view conditions);

// One member system of a combined view.
struct CombinationSystem {
  std::string name;
  std::string sectorName;
  int32_t sectorIdent = 0;
  int32_t priority = 0;
  bool shortSide = false;
  bool useFirst = false, useLast = false;
  bool noSymbolReuse = false;
  int32_t maxPositions = 0;
  CombinationPages pages;
};

// The single strategy's view: the result's itr row read again by ident (the given row stays
// when that fails), with its pages.
struct CombinationView {
  int32_t ident = 0;
  std::string setupName, sectorName;
  bool shortSide = false, useFirst = false, useLast = false;
  CombinationPages pages;
};
CombinationView LoadCombinationView(const CombinationResult& result);

// The Multi-System view: one system per member with "(deleted)" strategies and "(not found)"
// sectors; the maximum positions of the last member. 1 when the result cannot be read.
struct MultiSystemView {
  int32_t ident = 0;
  std::vector<CombinationSystem> systems;
  int32_t maxPositions = 0;
};
int LoadMultiSystemView(int32_t resultIdent, MultiSystemView& view);

// The dynamic view: the OneClick setup (result's setup ident less 3,000,000), its distinct
// periods in order of begin date. 1 when the setup cannot be read.
struct DynamicPeriod {
  int32_t begin = 0, end = 0;  // day numbers, as the OneClick run stores them in dyn
};
struct DynamicView {
  int32_t ident = 0;       // the result
  int32_t setupIdent = 0;  // the OneClick setup
  std::string setupName;
  int32_t maxPositions = 0;
  bool useFirst = false, useLast = false, noSymbolReuse = false;
  std::vector<DynamicPeriod> periods;
};
int LoadDynamicView(int32_t resultIdent, int32_t strIdent, DynamicView& view);
// The systems of the period that begins on `begin`, in ident order.
std::vector<CombinationSystem> DynamicPeriodSystems(const DynamicView& view, int32_t begin);

// The texts of the combos and the help topics of the dialogs.
extern const char* const kRankOrderTexts[3];
extern const char* const kOrderKindTexts[3];
// A period's date (a day number) as text in the user's date order.
std::string DynamicPeriodText(int32_t day);

}  // namespace mv
