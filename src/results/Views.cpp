/*
 * Lists, loads, edits, saves and deletes named column views, stored as VEW rows keyed by view type
 * and name, for the Results Listing and for statistic listings. A view keeps its fields as a
 * comma-separated list of column numbers. LoadViewSelectedFields turns those numbers into column
 * names, and BuildViewFieldList turns names back into numbers; in statistic views, custom columns
 * are numbered above kCustomColumnBase. The Add, Remove and Move helpers edit the selected-name
 * list and return the index to select next. ReloadViewCombos runs a hook registered through
 * SetViewsReloadHook.
 */
#include "results/Views.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "core/Strings.h"
#include "db/ColumnCatalogues.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"

namespace mv {

int32_t ViewsListingType = 0;

namespace {

constexpr int kVewKeyTag = 0;  // STR(type, 9, 0) + UPPER(name)
// The longest field list SaveView accepts: the size of the fixed fields buffer less one.
constexpr size_t kFieldsCapacity = sizeof(ResultView::fields) - 1;

// A stable sort keeps items with equal keys in the order they were gathered, which is
// column-number order.
void SortItems(std::vector<ViewFieldItem>& items, const std::function<std::string(const ViewFieldItem&)>& key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const ViewFieldItem& a, const ViewFieldItem& b) { return ListBoxOrder(key(a), key(b)); });
}

// The leading integer of a list item ("38", "38=60"); false when it has none.
bool LeadingNumber(std::string_view item, int32_t& number) {
  while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
  // "38=60" yields 38, with parsing stopping at '='; "abc" fails, because nothing is consumed.
  const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), number);
  return ec == std::errc() && end != item.data();
}

// Function-local statics are constructed once, even when first reached from several threads.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
ViewsReloadHook& Hook() {
  static ViewsReloadHook hook;
  return hook;
}

}  // namespace

// Collects the names of the VEW rows of type `kind` and sorts them after the lock is released. It
// always returns 0, with an empty list when the table is absent.
int LoadViewNames(TableHandle* db, int32_t kind, std::vector<std::string>& names) {
  names.clear();
  {
    LockedLocalHandle access(db);
    if (access.Has(TABLE_VEW)) {
      auto row = std::make_unique<ResultView>();
      row->type = kind;
      const int typeField[] = {0, -1};
      const int nameFields[] = {0, 1, -1};
      ForEachTableRow(access.get(), TABLE_VEW, row.get(), [&] {
        names.emplace_back(FixedText(row->name));
        return true;
      }, nameFields, typeField);
    }
  }
  std::sort(names.begin(), names.end(), ListBoxOrder);
  return 0;
}

// The text before the first tab, or the whole text when it holds no tab.
std::string_view ViewFieldName(std::string_view itemText) { return itemText.substr(0, itemText.find('\t')); }

std::vector<ViewFieldItem> BuildAvailableFields(int32_t kind) {
  std::vector<ViewFieldItem> items;
  if (kind == kResultsListingView) {
    for (int32_t number = 1;; ++number) {
      std::string name, title;
      const int found = GetResultColumn(1, number, name, nullptr, &title);
      // -1 ends the numbering; any other nonzero result skips that number and goes on.
      if (found == -1) break;
      if (found == 0) items.push_back({name + "\t" + title, 0});
    }
    // 1PortAPR and 5PortAPR sort as 01PortAPR and 05PortAPR, so that the portfolio sizes follow
    // 1, 5, 10, 15, 20.
    SortItems(items, [](const ViewFieldItem& item) {
      // Only a one-digit prefix has 'P' second, so "5PortAPR" becomes "05PortAPR" and sorts before
      // "10PortAPR".
      return item.text[0] >= '1' && item.text[0] <= '9' && item.text[1] == 'P' ? "0" + item.text : item.text;
    });
    return items;
  }
  // Statistic columns fall into three groups. Custom columns join group 0 and sort among its
  // members, and the groups are then appended in order 0, 1, 2.
  std::vector<ViewFieldItem> groups[3];
  for (int32_t number = 1;; ++number) {
    std::string name, title;
    if (GetStatisticColumn(1, number, &name, &title) != 0) break;
    groups[StatisticGroup(name)].push_back({name + "\t" + title, 0});
  }
  CacheWalk(CustomColumnCache, [&](const char*, const void* payload) {
    const auto* column = static_cast<const CustomColumn*>(payload);
    groups[0].push_back({std::string(FixedText(column->name)) + "\t" + std::string(FixedText(column->desc)),
                         column->ident});
    return true;
  });
  for (auto& group : groups) {
    SortItems(group, [](const ViewFieldItem& item) { return item.text; });
    items.insert(items.end(), group.begin(), group.end());
  }
  return items;
}

// Returns 0 both when no item has this name and when the match is a built-in column.
int32_t FindCustomColumnItem(const std::vector<ViewFieldItem>& available, std::string_view name) {
  for (const ViewFieldItem& item : available)
    if (ViewFieldName(item.text) == name) return item.ident;
  return 0;
}

std::vector<std::string> LoadViewSelectedFields(TableHandle* db, int32_t kind, const std::string& name) {
  auto row = std::make_unique<ResultView>();
  row->type = kind;
  CopyFixedText(row->name, name);
  {
    LockedLocalHandle access(db);
    std::string notFound;
    // When the row is not found by type and name, the view has no fields; otherwise `row` now
    // holds the stored field list.
    if (!access.Has(TABLE_VEW) || cbchain(nullptr, access.get(), row.get(), nullptr, kVewKeyTag, &notFound) != 0)
      return {};
  }
  std::vector<std::string> selected;
  const std::string fields(FixedText(row->fields));
  // Empty items are skipped, so "38,,12" gives "38" and "12".
  for (size_t start = 0; start < fields.size();) {
    size_t end = fields.find(',', start);
    if (end == std::string::npos) end = fields.size();
    const std::string item = fields.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    int32_t number = 0;
    if (!LeadingNumber(item, number)) {
      selected.push_back(item);
      continue;
    }
    std::string itemName;
    if (kind == kResultsListingView) {
      // Numbers 11, 13 and 42 never appear among a Results Listing view's loaded fields.
      if (number == 11 || number == 13 || number == 42) continue;
      if (GetResultColumn(1, number, itemName) == 0) {
        selected.push_back(itemName);
        continue;
      }
    } else if (number > kCustomColumnBase) {
      CustomColumn column{};
      // A custom column that no longer exists is skipped.
      if (GetCustomColumn(number - kCustomColumnBase, column) == 0) selected.emplace_back(FixedText(column.name));
      continue;
    } else if (GetStatisticColumn(1, number, &itemName) == 0) {
      selected.push_back(itemName);
      continue;
    }
    // A number that no column lookup resolves is kept as its stored text.
    selected.push_back(item);
  }
  return selected;
}

// Maps each selected name to its column number. For statistic views a custom column is matched
// first; any name no lookup knows is left out of the list.
std::string BuildViewFieldList(int32_t kind, const std::vector<std::string>& selected,
                               const std::vector<ViewFieldItem>& available) {
  std::string list;
  for (const std::string& item : selected) {
    std::string name(ViewFieldName(item));
    int32_t number = 0;
    if (kind != kResultsListingView) {
      if (const int32_t ident = FindCustomColumnItem(available, name); ident != 0) {
        number = kCustomColumnBase + ident;
      } else if (GetStatisticColumn(0, number, &name) != 0) {
        continue;
      }
    } else if (GetResultColumn(0, number, name) != 0) {
      continue;
    }
    if (!list.empty()) list += ',';
    list += std::to_string(number);
  }
  return list;
}

// Inserts just after the selection, or appends when nothing valid is selected. With three items
// and index 1, the name goes to index 2 and 2 is returned.
int AddSelectedField(std::vector<std::string>& selected, int selectedIndex, std::string_view availableItem) {
  const std::string name(ViewFieldName(availableItem));
  if (selectedIndex < 0 || selectedIndex >= static_cast<int>(selected.size())) {
    selected.push_back(name);
    return static_cast<int>(selected.size()) - 1;
  }
  selected.insert(selected.begin() + selectedIndex + 1, name);
  return selectedIndex + 1;
}

int RemoveSelectedField(std::vector<std::string>& selected, int selectedIndex) {
  if (selectedIndex < 0 || selectedIndex >= static_cast<int>(selected.size())) return -1;
  selected.erase(selected.begin() + selectedIndex);
  // Removing index 2 of three items returns 1, and removing the only item returns -1.
  return std::min(selectedIndex, static_cast<int>(selected.size()) - 1);
}

int MoveSelectedField(std::vector<std::string>& selected, int selectedIndex, int step) {
  const int other = selectedIndex + step;
  if (selectedIndex < 0 || selectedIndex >= static_cast<int>(selected.size())) return -1;
  // A move past either end leaves the list unchanged and keeps the selection.
  if (other < 0 || other >= static_cast<int>(selected.size())) return selectedIndex;
  std::swap(selected[selectedIndex], selected[other]);
  return other;
}

std::string ViewNameOf(const std::string& typed) {
  // The name is cut to 100 characters before trailing spaces are trimmed; leading spaces stay.
  std::string name = typed.substr(0, 100);
  TrimTrailingChar(name, ' ');
  return name;
}

// Checks, in order, for an empty name, a duplicate name (new views only, case ignored) and a field
// list too long to store. It returns the message, caption and control to focus, or an empty check,
// including when the write itself fails.
DialogCheck SaveView(TableHandle* db, const ViewEntries& entries, const std::vector<std::string>& listedNames,
                     const std::vector<ViewFieldItem>& available) {
  const std::string name = ViewNameOf(entries.name);
  if (name.empty()) return {"An entry is required in the View Name field.", "Entry Required", kViewNameField};
  if (entries.isNew) {
    for (const std::string& listed : listedNames)
      if (EqualsNoCase(listed, name))
        return {"The View Name \"" + name + "\" is already in use.  Please select a unique name.", "Name In Use",
                kViewNameField};
  }
  const std::string list = BuildViewFieldList(entries.kind, entries.selected, available);
  if (list.size() > kFieldsCapacity)
    return {"The selected fields do not fit in one view.  Please remove some fields.", "Too Many Fields",
            kSelectedFieldsList};
  auto row = std::make_unique<ResultView>();
  row->type = entries.kind;
  CopyFixedText(row->name, name);
  CopyFixedText(row->fields, list);
  LockedLocalHandle access(db);
  // A failed write is reported by the record operation itself.
  if (entries.isNew)
    (void)cbinsert(nullptr, access.get(), row.get(), nullptr);
  else
    (void)cbupdate(nullptr, access.get(), row.get(), nullptr, kVewKeyTag, nullptr);
  return {};
}

// 0 when the row was deleted, 1 otherwise.
int DeleteView(TableHandle* db, int32_t kind, const std::string& name) {
  auto row = std::make_unique<ResultView>();
  row->type = kind;
  CopyFixedText(row->name, name);
  LockedLocalHandle access(db);
  return cbdelete(nullptr, access.get(), row.get(), kVewKeyTag, nullptr) == 0 ? 0 : 1;
}

ViewsReloadHook SetViewsReloadHook(ViewsReloadHook hook) {
  std::lock_guard lock(HookMutex());
  std::swap(Hook(), hook);
  // The previous hook is returned so that a caller can restore it.
  return hook;
}

// The hook is copied under the lock and called after the lock is released, so a hook that calls
// SetViewsReloadHook does not deadlock on the non-recursive mutex.
void ReloadViewCombos(int32_t kind) {
  ViewsReloadHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook) hook(kind);
}

}  // namespace mv
