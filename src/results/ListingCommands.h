// The Results Listing's context menu without a window: the items and their enabling for the
// selected rows, and the commands that manage listed results (reruns, Detailed Analysis jobs and
// their deletion, comments and flags, deletion of results, the help topic of a column). Each
// works on the current Results Database and takes the database lock around its table work; the
// window (results/ui/ResultsListingMenu) shows the menu, asks the questions and broadcasts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formula/StrategyTexts.h"
#include "results/ResultsListing.h"

namespace mv {

// The item ids of the context menu.
enum ListingMenuId : int {
  kMenuDeleteResult = 1,
  kMenuCreateStrategy = 2,
  kMenuCreateTradingRule = 3,
  kMenuCreateSignal = 4,
  kMenuComments = 5,
  kMenuRunAnalysis = 6,
  kMenuViewAnalysis = 7,
  kMenuDeleteAnalysis = 8,
  kMenuViewCombination = 9,
  kMenuExport = 10,
  kMenuCreateChart = 11,
  kMenuHelpForColumn = 12,
  kMenuOptimizationStrategy = 13,
  kMenuRerun = 14,
  kMenuOptimizationRule = 15,
  kMenuCreateMultiSystem = 16,
  kMenuShiftedStrategy = 17,
  kMenuWalkForward = 18,
  kMenuChartWithCalculations = 19,
};

// The member systems of a combined result, read from its itr memos under the database lock;
// `failed` tells whether the row could be read.
using SystemListEntryPtr = std::unique_ptr<SystemListEntry>;
std::vector<SystemListEntryPtr> ReadResultSystems(int32_t ident, bool* failed = nullptr);

// The first command id of an item's "Strategy #&%d" submenu (the entry n is base + n); 0 for an
// item that has none.
int ListingSubmenuBase(int item);
// The item and the system number (from 1) of a submenu command id, or false.
bool ParseListingSubmenuCommand(int command, int& item, int& system);

struct ListingMenuEntry {
  int id = 0;  // 0 a separator
  std::string text;
  bool enabled = true;
  std::vector<ListingMenuEntry> submenu;  // "Strategy #&%d" entries
};

// The menu for the selected rows (at least one) with the header text of the column under the
// point (empty when there is none). A single row's texts are read when the enabling needs them.
std::vector<ListingMenuEntry> BuildListingMenu(const std::vector<const ListingRow*>& selected,
                                               const std::string& columnTitle);
// Whether the item of `id` (or a submenu entry of it) is enabled in `menu`.
bool IsListingMenuItemEnabled(const std::vector<ListingMenuEntry>& menu, int id);

// Whether a walk-through lesson at its step lets the chosen command act; false for every other
// choice while a lesson runs (the step is shown again).
bool ListingMenuCommandAllowed(int32_t lesson, int32_t step, int command);

// The help topic of a list column by its header text; 0 when it has none.
int ListingColumnHelpTopic(const std::string& title);

// The rerun request of a result: "Rerun Combination %d", setup kind 2 for a Multi-System or
// OneClick archive, 3 for a OneClick setup, else 0.
StrategyJobRequest RerunRequestOf(const ListingRow& row);
// Queues a rerun (or a Detailed Analysis) job per row; the number queued.
int QueueListingReruns(const std::vector<const ListingRow*>& rows);
int QueueListingAnalyses(const std::vector<const ListingRow*>& rows);

// ---- Comments and flags ----

// The "Result Comments and Flags" dialog's entries for a row.
struct CommentsForm {
  int32_t ident = 0;
  std::string comment;  // at most 255 characters
  std::string user1, user2;  // one character each
  bool nondelete = false;
  bool nondeleteEnabled = true;
  bool focusOnCancel = false;
  int32_t selectionCount = 1;
};
// Reads the OneClick setups when the setup name begins "MS:".
CommentsForm OpenCommentsForm(const ListingRow& row);
// The question of OK when several rows are selected; empty for one.
std::string CommentsConfirmText(int32_t selectionCount);
// Writes the four values (user1, user2, nondelete, comments) to the itr row of each ident and to
// the rows; the number of itr rows written.
int ApplyCommentsToResults(const CommentsForm& form, const std::vector<ListingRow*>& rows);

// ---- Deletions ----

// Removes the Detailed Analysis of each row (the windows through the deletion hooks, then the
// DA_Long folder of a combined or long result, the DA_Short folder of a short one) from the
// current Results Database's folder; the number of folders removed.
int DeleteListingAnalyses(const std::vector<const ListingRow*>& rows);

// The outcome of a delete pass and the box it ends with.
struct ListingDeleteOutcome {
  int deleted = 0;
  int nondeletable = 0;
  int32_t running = 0;  // the selected result whose Detailed Analysis runs, 0 when none
  bool failed = false;
  std::string text, caption;  // empty when no box is shown
  bool rebuild = false;       // every listing rebuilds its rows
};
// Deletes the rows' results from itr under one hold of the database lock, skipping the result
// whose Detailed Analysis is running and the non-deletable ones, with both analysis folders of
// each deleted result.
ListingDeleteOutcome DeleteListingResults(const std::vector<const ListingRow*>& rows);

}  // namespace mv
