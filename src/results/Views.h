// Views: named, ordered column sets of the Results Listing (kind 0, result columns) and of the
// Detailed Analysis window (kind 1, statistics and custom columns), kept in table vew of the
// system database. The logic of the Views Listing and View Setup dialogs: the names of a kind,
// the Available and Selected Fields, the moves between them, the OK checks and what is stored.
// Rows of types 2 and 3 of vew (column widths) are never read or written here, so a view made
// again under an old name gets its old widths back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/FieldFinder.h"
#include "db/TableHandle.h"
#include "prices/DialogCheck.h"

namespace mv {

constexpr int32_t kResultsListingView = 0;
constexpr int32_t kDetailAnalysisView = 1;

// The kind (0 or 1) of the Views Listing that is open; set when the dialog starts.
extern int32_t ViewsListingType;

// The dialogs' entries, as the focus of a refusal names them.
constexpr int kViewNameField = 1146;
constexpr int kAvailableFieldsList = 1147;
constexpr int kSelectedFieldsList = 1015;

// The question of the Views Listing's "&Delete".
inline constexpr const char* kConfirmDeleteViewText = "Are you sure you want to delete the selected view?";
inline constexpr const char* kConfirmDeleteTitle = "Confirm Delete";

// Reads the names of every view of the kind under the database lock, sorted as the listing shows
// them (without regard to case). 0.
int LoadViewNames(TableHandle* db, int32_t kind, std::vector<std::string>& names);

// One item of Available Fields: the name, a tab and the title or description; `ident` is the
// custom column's ident, 0 for a catalogue column.
struct ViewFieldItem {
  std::string text;
  int32_t ident = 0;
};

// The text before the tab.
std::string_view ViewFieldName(std::string_view itemText);

// Available Fields of a kind. Kind 0: every result column, sorted by name with the portfolio
// sizes in 1, 5, 10, 15, 20 order. Kind 1: the plain statistics and the cached custom columns,
// then the parameter-shift and alternate-data sets 1 to 9, then set 10, each group sorted.
std::vector<ViewFieldItem> BuildAvailableFields(int32_t kind);
// The ident of the first item whose name equals `name` with case; 0 when none.
int32_t FindCustomColumnItem(const std::vector<ViewFieldItem>& available, std::string_view name);

// The Selected Fields of a stored view (none when the row is missing): kind 0 skips 11, 13 and
// 42, kind 1 takes numbers above 5000 as custom columns (left out when no longer cached); a
// number neither catalogue knows stays as its raw text.
std::vector<std::string> LoadViewSelectedFields(TableHandle* db, int32_t kind, const std::string& name);

// The stored column list of Selected Fields: names cut at the tab, custom columns as 5000 plus
// their ident, unknown names left out, joined by commas.
std::string BuildViewFieldList(int32_t kind, const std::vector<std::string>& selected,
                               const std::vector<ViewFieldItem>& available);

// The moves between the lists. Each returns the index selected afterwards (-1 for none).
// "---->": the item's name goes after the selected Selected item, or at the end.
int AddSelectedField(std::vector<std::string>& selected, int selectedIndex, std::string_view availableItem);
// "<----": the item goes; the one at its place, or the last, is selected.
int RemoveSelectedField(std::vector<std::string>& selected, int selectedIndex);
// "Move Up" (-1) and "Move Down" (+1): swaps with the neighbour; nothing at either end.
int MoveSelectedField(std::vector<std::string>& selected, int selectedIndex, int step);

struct ViewEntries {
  int32_t kind = 0;
  std::string name;  // as typed
  bool isNew = true;
  std::vector<std::string> selected;
};
// The OK of View Setup: the checks in order, then the stored row (inserted for a new view,
// rewritten otherwise) under the database lock. `listedNames` are the names of the Views
// Listing. A column list longer than the 999 characters of `fields` is refused, nothing cut.
DialogCheck SaveView(TableHandle* db, const ViewEntries& entries, const std::vector<std::string>& listedNames,
                     const std::vector<ViewFieldItem>& available);
// The view's name as stored: trailing blanks removed.
std::string ViewNameOf(const std::string& typed);

// Deletes the view's row under the database lock. 0 when it was deleted.
int DeleteView(TableHandle* db, int32_t kind, const std::string& name);

// Called when a Views Listing of a kind closes, so that every open window of that kind refills
// its View combo. The Results Listing and the Detailed Analysis window install it; without it
// nothing happens. Returns the hook it replaced.
using ViewsReloadHook = std::function<void(int32_t kind)>;
ViewsReloadHook SetViewsReloadHook(ViewsReloadHook hook);
void ReloadViewCombos(int32_t kind);

}  // namespace mv
