// The logic of the "Strategy Setup" dialog without its window: what its three pages show when
// it opens for a new, an edited or a copied strategy, and OK's checks and save in their order.
// The window in setups/ui fills its controls from a StrategyForm and hands one back to OK.
#pragma once

#include <cstdint>
#include <string>

#include "core/MessageBox.h"
#include "db/SystemRecords.h"
#include "setups/FormulaVerifiers.h"
#include "setups/SetupVariables.h"

namespace mv {

// Tabs of the dialog.
constexpr int kStrategyGeneralTab = 0;
constexpr int kStrategyRankTab = 1;
constexpr int kStrategyOrderTypesTab = 2;
// Entries that a refusal focuses (the name is kStrategyNameItem of Strategies.h).
constexpr int kRankFormulaItem = 1317;
constexpr int kEntryPriceItem = 1703;
// Identity counter of the system database that stamps every saved strategy.
constexpr int32_t COUNTER_STRATEGY = 20;
// Help topics of the dialog, its General page and its Rank Selection and Order Types pages.
constexpr int kStrategySetupHelp = 10015;
constexpr int kStrategyGeneralHelp = 10016;
constexpr int kStrategyFormulaHelp = 10019;
// Longest texts of the pages.
constexpr size_t kStrategyFormulaLength = 4096;
constexpr size_t kRankFormulaLength = 1000;

// The entries of the three pages. Formula texts carry "\n" line ends as the editors show them.
struct StrategyForm {
  std::string name;
  bool nameEditable = true;  // false while an existing strategy is edited
  std::string entry;
  std::string exit;
  VariablesModel variables;
  bool useFirst = false;
  bool useLast = true;
  std::string groups[3];
  bool hidden = false;
  // Rank Selection: alphabetical, or by the rank formula in ascending or descending order.
  bool alphabetical = true;
  bool descending = false;
  std::string rankFormula;
  // Order Types: 0 Market, 1 Limit, 2 Stop, with the price formulas.
  int entryOrder = 0;
  int exitOrder = 0;
  std::string entryPrice = "ref(open, 1)";
  std::string exitPrice = "ref(open, 1)";
};

// What the pages show on opening: a new strategy without `setup`; the setup's fields with its
// name fixed; with `copy` the same fields under an editable name that OK checks as new. The
// group names are read from table stg.
StrategyForm OpenStrategyForm(const StrategySetup* setup, bool copy);

// The price formula that a change of order type puts into the entry or exit price: a comment
// line and the sample formula.
std::string OrderSampleText(bool entry, int order);

// ---- What the Strategy Setup and Trading Rule Setup dialogs share ----

// A text without the blanks and line ends at its end.
std::string WithoutTrailingBlanks(std::string text);
// A refusal of OK: the message box (`icon` MB_ICON...), the tab to bring forward, the entry to
// focus.
VerifyResult SetupRefusal(std::string text, std::string caption, int tab, int focus,
                          unsigned icon = MB_ICONINFORMATION);
// The entry and exit texts as stored (line ends as two characters), or a refusal when one does
// not fit its field: an editor counts a line end as one character, so a full editor can hold more
// than its field, which must not be cut on the way in. The same for the rank and order-types
// texts. Strategies and trading rules have fields of the same sizes.
VerifyResult StoredEntryAndExit(const std::string& entry, const std::string& exit, std::string* storedEntry,
                                std::string* storedExit);
VerifyResult CheckRankAndOrderTextsFit(const std::string& rank, const std::string& conditions);
// The Rank Selection and Order Types entries of a stored rank text and order-types text.
void ReadRankAndOrderTexts(StrategyForm& form, const char* rank, const char* conditions);
// OK's checks of the Rank Selection page and then of the Order Types page; on success the rank
// text (empty for alphabetical order) and the order-types text as stored.
VerifyResult BuildRankAndOrderTexts(const StrategyForm& form, std::string* rank, std::string* conditions);

// OK: the checks in the dialog's order, the groups made (a group typed here is created even
// when a later check refuses), then the row stored. `existing` is the edited strategy's record,
// null for a new strategy or a copy. A refusal comes back as the message box to show with its
// tab and the entry to focus; a verifier's refusal as the verifier gave it. On success `*saved`
// holds the stored record: an edit keeps its ident and is rewritten by name, a new strategy
// takes the lowest free ident.
VerifyResult SaveStrategyForm(WindowHandle owner, const StrategyForm& form, const StrategySetup* existing,
                              StrategySetup* saved);

}  // namespace mv
