/*
 * Turns window layouts into the texts stored between starts and reads them back. Placements are
 * comma lists of integers, and each kind of window's row joins its placement text to its own
 * fields with ";" (tabs for the analysis row). The readers are lenient: missing or unreadable
 * numbers become 0, and fields that follow a free text are taken from the row's end, so a ";"
 * inside the text does not shift them. LayoutSlots gives the fixed table of where each kind is
 * stored, in restore order.
 */
#include "shell/WindowLayout.h"

#include <charconv>

namespace mv {
namespace {

// The text split at every `separator`; a final separator ends the last field and gives none.
std::vector<std::string_view> Fields(std::string_view text, char separator) {
  // Consecutive separators give an empty field, so "a,,b" yields "a", "", "b", while "a,b," yields
  // only "a" and "b", and an empty text yields no field.
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// The integer at the start of the field after blanks (as atoi reads it); 0 when none.
int32_t IntOf(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  // from_chars accepts a leading "-" but not "+", so "+" is skipped here; " +12x" reads as 12, and
  // a field with no digits, or a number beyond int32_t, leaves value at 0.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  int32_t value = 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

double DoubleOf(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  double value = 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

std::string Fixed6(double value) {
  char buffer[64];
  // Six fixed decimals, so 2.5 becomes "2.500000"; a value whose text does not fit in 64
  // characters gives an empty string.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

// Splits off the text before the first separator; the rest follows it.
std::string_view TakeFront(std::string_view* text, char separator) {
  const size_t at = text->find(separator);
  std::string_view front = text->substr(0, at);
  *text = at == std::string_view::npos ? std::string_view() : text->substr(at + 1);
  return front;
}

}  // namespace

std::string FormatPlacementText(const WindowPlacement& p) {
  std::string text;
  // ParsePlacementText reads the values in this order; every value, the last one too, gets a
  // trailing ",", as in "44,0,1,-1,-1,-1,-1,10,20,300,400,".
  for (const int32_t value : {p.length, p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY, p.left, p.top, p.right,
                              p.bottom}) {
    text += std::to_string(value);
    text += ',';
  }
  return text;
}

bool ParsePlacementText(std::string_view text, WindowPlacement* placement) {
  WindowPlacement p{};
  p.length = 44;
  // These are zeroed instead of keeping the struct's defaults of 1 and -1, so any field the text
  // lacks reads as 0; fields beyond the eleventh are ignored.
  p.flags = p.showCmd = p.minX = p.minY = p.maxX = p.maxY = 0;
  const std::vector<std::string_view> fields = Fields(text, ',');
  int32_t* targets[] = {&p.length, &p.flags, &p.showCmd, &p.minX, &p.minY, &p.maxX,
                        &p.maxY,   &p.left,  &p.top,     &p.right, &p.bottom};
  for (size_t i = 0; i < fields.size() && i < std::size(targets); ++i) *targets[i] = IntOf(fields[i]);
  *placement = p;
  return !fields.empty();
}

std::string FormatMainPlacement(const WindowPlacement& p) {
  // Only the maximised state is kept; normal and minimised are both stored as 5, so a window that
  // was minimised is shown at its rectangle next time.
  return std::to_string(p.flags) + "," + std::to_string(p.showCmd == kShowMaximized ? kShowMaximized : kShowDefault) +
         "," + std::to_string(p.left) + "," + std::to_string(p.top) + "," + std::to_string(p.right) + "," +
         std::to_string(p.bottom);
}

bool ParseMainPlacement(std::string_view text, WindowPlacement* placement) {
  const std::vector<std::string_view> fields = Fields(text, ',');
  // An empty text, "0", or anything with fewer than six fields means there is no saved placement.
  if (fields.size() < 6) return false;
  WindowPlacement p;
  // The stored flags field is ignored; p keeps the default length of 44 and the -1 minimised and
  // maximised positions.
  p.flags = 0;
  p.showCmd = IntOf(fields[1]);
  p.left = IntOf(fields[2]);
  p.top = IntOf(fields[3]);
  p.right = IntOf(fields[4]);
  p.bottom = IntOf(fields[5]);
  *placement = p;
  return true;
}

std::string FormatSignalsLayoutRow(const SignalsLayoutRow& row) {
  return row.placement + ";" + row.signal + ";" + row.choice;
}

SignalsLayoutRow ParseSignalsLayoutRow(std::string_view text) {
  SignalsLayoutRow row;
  row.placement = TakeFront(&text, ';');
  // The signal's name may hold ";"; the second combo's entries do not.
  const size_t last = text.rfind(';');
  // For "P;A;B;C", placement is "P", signal is "A;B" and choice is "C"; when no ";" follows the
  // placement, the whole rest is the signal and choice stays empty.
  row.signal = text.substr(0, last);
  if (last != std::string_view::npos) row.choice = text.substr(last + 1);
  return row;
}

std::string FormatChartLayoutRow(const ChartLayoutRow& row) { return row.placement + ";" + row.chartName; }

ChartLayoutRow ParseChartLayoutRow(std::string_view text) {
  ChartLayoutRow row;
  row.placement = TakeFront(&text, ';');
  row.chartName = text;
  return row;
}

std::string FormatTestValuesLayoutRow(const TestValuesLayoutRow& row) {
  // Only the formula is cut, to its first 4,999 characters; sector and symbol are written in full.
  return row.placement + ";" + row.sector + ";" + row.symbol + ";" + row.formula.substr(0, kLayoutFormulaLimit);
}

TestValuesLayoutRow ParseTestValuesLayoutRow(std::string_view text) {
  TestValuesLayoutRow row;
  row.placement = TakeFront(&text, ';');
  row.sector = TakeFront(&text, ';');
  row.symbol = TakeFront(&text, ';');
  // The formula is everything after the third ";", so any ";" it contains survives the round trip.
  row.formula = text;
  return row;
}

std::string FormatListingLayoutRow(const ListingLayoutRow& row) {
  std::string text = row.placement + ";" + row.view + ";";
  for (const int32_t value : {row.selectionKind, row.setupIdent, row.side, row.sector, row.maxResults}) {
    text += std::to_string(value) + ";";
  }
  text += row.description + ";";
  for (const ListingLayoutFilter& filter : row.filters) {
    // The five filters add four fields each, twenty in all, which the reader counts back from the
    // end; the row always ends with ";".
    text += std::to_string(filter.on) + ";" + std::to_string(filter.field) + ";" + std::to_string(filter.comparison) +
            ";" + Fixed6(filter.value) + ";";
  }
  return text;
}

bool ParseListingLayoutRow(std::string_view text, ListingLayoutRow* out) {
  // From the end: the twenty filter fields, each followed by ";".
  constexpr size_t kFilterFields = 20;
  if (text.empty() || text.back() != ';') return false;
  // The final ";" is dropped so that each rfind finds the separator before a field; after twenty
  // of them, rest ends with the description.
  std::string_view rest = text.substr(0, text.size() - 1);
  std::vector<std::string_view> tail;
  for (size_t i = 0; i < kFilterFields; ++i) {
    const size_t at = rest.rfind(';');
    if (at == std::string_view::npos) return false;
    // Inserting at the front keeps tail in written order, so tail[0] to tail[3] are the first
    // filter's on, field, comparison and value.
    tail.insert(tail.begin(), rest.substr(at + 1));
    rest = rest.substr(0, at);
  }
  // What is left ends with the description; from the front: placement, view, then the five
  // integers of the state.
  ListingLayoutRow row;
  row.placement = TakeFront(&rest, ';');
  row.view = TakeFront(&rest, ';');
  int32_t* numbers[] = {&row.selectionKind, &row.setupIdent, &row.side, &row.sector, &row.maxResults};
  for (int32_t* number : numbers) {
    // Each of the five integers must be followed by a ";" (the last one by the ";" before the
    // description); a row cut short here is refused.
    if (rest.find(';') == std::string_view::npos) return false;
    *number = IntOf(TakeFront(&rest, ';'));
  }
  row.description = rest;
  for (size_t i = 0; i < row.filters.size(); ++i) {
    row.filters[i].on = IntOf(tail[i * 4]);
    row.filters[i].field = IntOf(tail[i * 4 + 1]);
    row.filters[i].comparison = IntOf(tail[i * 4 + 2]);
    row.filters[i].value = DoubleOf(tail[i * 4 + 3]);
  }
  *out = row;
  return true;
}

std::string FormatAnalysisLayoutRow(const AnalysisLayoutRow& row) {
  return row.placement + "\t" + std::to_string(row.resultIdent) + "\t" + std::to_string(row.kind) + "\t" + row.report +
         "\t" + row.view + "\t" + row.choice + "\t";
}

bool ParseAnalysisLayoutRow(std::string_view text, AnalysisLayoutRow* out) {
  std::vector<std::string_view> fields = Fields(text, '\t');
  // Placement, result ident and kind are required; resize fills the missing text fields with empty
  // views, so "P\t7\t1\t" gives an empty report, view and choice, and fields after the sixth are
  // ignored.
  if (fields.size() < 3) return false;
  fields.resize(6);
  AnalysisLayoutRow row;
  row.placement = fields[0];
  row.resultIdent = IntOf(fields[1]);
  row.kind = IntOf(fields[2]);
  row.report = fields[3];
  row.view = fields[4];
  row.choice = fields[5];
  *out = row;
  return true;
}

const std::vector<LayoutSlot>& LayoutSlots() {
  // Built once, on the first call. Only the last slot is marked to be restored at start-up only.
  static const std::vector<LayoutSlot> slots = {
      {"Morvelandium_DisplaySignals2", LayoutStore::Setting, SETTING_LAYOUT_DAILY_SIGNALS,
       "Opening Signals Listing . . .", false},
      {"Morvelandium_Controller", LayoutStore::Setting, SETTING_LAYOUT_PROCESSOR, "Opening Processor . . .", false},
      {"Morvelandium_EventViewer", LayoutStore::Setting, SETTING_LAYOUT_EVENT_VIEWER, "Opening Event Viewer . . .",
       false},
      {"Morvelandium_Screener", LayoutStore::Setting, SETTING_LAYOUT_SCREENER, "Opening Screener . . .", false},
      {"Morvelandium_Charts", LayoutStore::SettingRows, SETTING_LAYOUT_CHARTS, "Opening Charts . . .", false},
      {"Morvelandium_TestValues", LayoutStore::LongRows, LAYOUT_ROWS_TEST_VALUES, "Opening Calculations . . .",
       false},
      {"Morvelandium_Listing", LayoutStore::LongRows, LAYOUT_ROWS_LISTINGS, "Opening Results Listings . . .", false},
      {"Morvelandium_L2", LayoutStore::LongRows, LAYOUT_ROWS_ANALYSES, "Opening Detailed Analysis . . .", true},
  };
  return slots;
}

}  // namespace mv
