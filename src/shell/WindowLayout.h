// The window layout kept across starts, without the windows: the placement texts of the main
// window and of the MDI children, the texts of the stored rows of each kind of window, and where
// each kind is stored (numbered settings of the system database, long settings in table sav),
// in the order the layout is restored.
//
// Placement text: eleven integers, each followed by ",": the record length (44), flags, show
// command (1 normal, 2 minimised, 3 maximised), minimised x and y, maximised x and y, and the
// normal rectangle's left, top, right and bottom (right and bottom one past the last pixel).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/SettingCatalogue.h"

namespace mv {

constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowMinimized = 2;
constexpr int32_t kShowMaximized = 3;
constexpr int32_t kShowDefault = 5;  // shown at its rectangle, the main window's normal state

struct WindowPlacement {
  int32_t length = 44;
  int32_t flags = 0;
  int32_t showCmd = kShowNormal;
  int32_t minX = -1;
  int32_t minY = -1;
  int32_t maxX = -1;
  int32_t maxY = -1;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const WindowPlacement&) const = default;
};

std::string FormatPlacementText(const WindowPlacement& placement);
// Reads the fields in order into a zeroed placement of length 44 (the first field overwrites
// the length); a missing or unreadable field stays 0. False when the text holds no field.
bool ParsePlacementText(std::string_view text, WindowPlacement* placement);

// [Windows] "Main" of Morvelandium.ini: "flags,showcmd,left,top,right,bottom" with show command
// 3 when maximised, else 5.
std::string FormatMainPlacement(const WindowPlacement& placement);
// The placement the start-up gives the main window: length 44, flags 0, the saved show command,
// minimised and maximised positions -1 and the saved rectangle. False (no placement: the window
// is shown as it is) for an empty text, "0" or a text of fewer than six integers.
bool ParseMainPlacement(std::string_view text, WindowPlacement* placement);

// ---- The stored rows ----
//
// Fields are separated by ";" (tabs for the Detailed Analysis). Free texts (names, combo texts,
// formulas) may themselves hold ";": where a row has fields of fixed form after a free text,
// those fields are read from the row's end, so that such a text never shifts them.

// Setting 146: the Daily Signals Listing.
struct SignalsLayoutRow {
  std::string placement;
  std::string signal;  // the text selected in its signal combo
  std::string choice;  // the text selected in its second combo
  bool operator==(const SignalsLayoutRow&) const = default;
};
std::string FormatSignalsLayoutRow(const SignalsLayoutRow& row);
SignalsLayoutRow ParseSignalsLayoutRow(std::string_view text);

// Setting 139, one row per chart window on a stored chart.
struct ChartLayoutRow {
  std::string placement;
  std::string chartName;
  bool operator==(const ChartLayoutRow&) const = default;
};
std::string FormatChartLayoutRow(const ChartLayoutRow& row);
ChartLayoutRow ParseChartLayoutRow(std::string_view text);

// sav ident 1, one row per Test Values window ("Calculations"). The formula is the rest of the
// row and is kept to 4,999 characters.
constexpr size_t kLayoutFormulaLimit = 4999;
struct TestValuesLayoutRow {
  std::string placement;
  std::string sector;
  std::string symbol;
  std::string formula;
  bool operator==(const TestValuesLayoutRow&) const = default;
};
std::string FormatTestValuesLayoutRow(const TestValuesLayoutRow& row);
TestValuesLayoutRow ParseTestValuesLayoutRow(std::string_view text);

// sav ident 2, one row per Results Listing: its view and the persistent fields of its state.
struct ListingLayoutFilter {
  int32_t on = 0;
  int32_t field = 0;
  int32_t comparison = 0;
  double value = 0;
  bool operator==(const ListingLayoutFilter&) const = default;
};
struct ListingLayoutRow {
  std::string placement;
  std::string view;
  int32_t selectionKind = 0;
  int32_t setupIdent = 0;
  int32_t side = 0;
  int32_t sector = 0;
  int32_t maxResults = 0;
  std::string description;
  std::array<ListingLayoutFilter, 5> filters{};
  bool operator==(const ListingLayoutRow&) const = default;
};
// "<placement>;<view>;%d;%d;%d;%d;%d;%s;" then five "%d;%d;%d;%lf;" (six decimals).
std::string FormatListingLayoutRow(const ListingLayoutRow& row);
// The five filters are read from the end; false when the row has too few fields.
bool ParseListingLayoutRow(std::string_view text, ListingLayoutRow* row);

// sav ident 3, one row per Detailed Analysis window, each field followed by a tab.
struct AnalysisLayoutRow {
  std::string placement;
  int32_t resultIdent = 0;
  int32_t kind = 0;  // 0 long, 1 short, 2 Multi-System
  std::string report;
  std::string view;
  std::string choice;
  bool operator==(const AnalysisLayoutRow&) const = default;
};
std::string FormatAnalysisLayoutRow(const AnalysisLayoutRow& row);
bool ParseAnalysisLayoutRow(std::string_view text, AnalysisLayoutRow* row);

// ---- Where each kind of window is stored ----

// Long-setting idents of table sav.
constexpr int32_t LAYOUT_ROWS_TEST_VALUES = 1;
constexpr int32_t LAYOUT_ROWS_LISTINGS = 2;
constexpr int32_t LAYOUT_ROWS_ANALYSES = 3;

enum class LayoutStore {
  Setting,      // one numbered setting (seq 0), empty when no window of the kind is open
  SettingRows,  // numbered setting rows, seq 0, 1, ...
  LongRows,     // sav rows, seq 0, 1, ...
};

struct LayoutSlot {
  const char* windowClass;
  LayoutStore store;
  int32_t ident;
  const char* stepText;  // the start-up step shown before the kind is restored
  bool startupOnly;      // not restored after a switch of the Results Database
};
// In the order of the restore: Daily Signals Listing, Processor, Event Viewer, Screener,
// charts, Calculations, Results Listings, Detailed Analysis windows.
const std::vector<LayoutSlot>& LayoutSlots();
// The last two steps of the start-up's restore.
inline constexpr const char* kLayoutPackingStep = "Packing Tables . . .";
inline constexpr const char* kLayoutMainWindowStep = "Opening Main Window . . .";

}  // namespace mv
