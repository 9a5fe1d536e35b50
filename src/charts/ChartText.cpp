/*
 * Writes and reads the chart text, the one-string form of a chart's panels, view selection and
 * settings. ChartSettingFields is the table that both FormatChartSettings and ParseChartSettings
 * walk, so each setting's place in the colon-joined text is fixed by its entry. FormatChartText
 * writes a ten-field header per panel, then its values; ReadChartText splits the same text on ";"
 * and "|" and rebuilds panels through AddChartPanel and AddChartValue. The helpers read leniently,
 * turning missing or unreadable text into 0 or an empty string.
 */
#include "charts/ChartText.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "charts/ChartPanels.h"
#include "core/Numbers.h"

namespace mv {

namespace {

using S = ChartSettings;

// Splits at every `at` and keeps empty parts: "a::b" gives "a", "", "b", and a text ending in `at`
// gives an empty last part. An empty text gives one empty part.
std::vector<std::string> Split(std::string_view text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t end = text.find(at, from);
    if (end == std::string_view::npos) {
      parts.emplace_back(text.substr(from));
      return parts;
    }
    parts.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
}

// A decimal integer as strtol reads it (leading blanks, a sign); 0 when there is none.
int32_t ReadInteger(const std::string& text) {
  // Text after the digits is ignored, so "12x" reads 12.
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// A number with "." as the point whatever the process locale; 0 when there is none.
double ReadNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // from_chars accepts neither leading blanks nor a "+" sign, so both are removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  // Only a readable prefix is needed: "2.5abc" reads 2.5, while "abc" or an empty text gives 0.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return 0;
  return value;
}

// True for an empty text or one of spaces only; a tab counts as text.
bool BlankAfterTrim(std::string_view text) { return text.find_last_not_of(' ') == std::string_view::npos; }

std::string Field(const std::vector<std::string>& fields, size_t n) { return n < fields.size() ? fields[n] : ""; }

void AppendHeaderField(std::string& out, std::string_view field) {
  out += field;
  out += '|';
}

}  // namespace

// Built on the first call. Each entry sets exactly one of integer and number, which is how both
// loops pick the conversion, and positions run 1 to 36 without gaps.
const std::vector<ChartSettingField>& ChartSettingFields() {
  static const std::vector<ChartSettingField> fields = {
      {1, &S::panelSeparators, nullptr, 198},
      {2, &S::panelBorders, nullptr, 199},
      {3, &S::displayTitles, nullptr, 200},
      {4, &S::displayXGrid, nullptr, 201},
      {5, &S::displayYGrid, nullptr, 202},
      {6, &S::backgroundColour, nullptr, 192},
      {7, &S::foregroundColour, nullptr, 193},
      {8, &S::gridColour, nullptr, 194},
      {9, &S::gradientTopColour, nullptr, 195},
      {10, &S::gradientBottomColour, nullptr, 196},
      {11, &S::separatorColour, nullptr, 197},
      {12, &S::upColour, nullptr, 188},
      {13, &S::downColour, nullptr, 189},
      {14, &S::priceLineColour, nullptr, 205},
      {15, &S::volumeLineColour, nullptr, 206},
      {16, &S::calculationLineColour, nullptr, 207},
      {17, &S::outlineUpColour, nullptr, 190},
      {18, &S::outlineDownColour, nullptr, 191},
      {19, &S::priceStyle, nullptr, 204},
      {20, &S::threeDCandles, nullptr, 187},
      {21, &S::scaleAlignment, nullptr, 203},
      {22, &S::lineStudyToolbarHidden, nullptr, 0},
      {23, &S::lineStudyColour, nullptr, 221},
      {24, &S::visibleBars, nullptr, 0},
      {25, &S::userTextColour, nullptr, 257},
      {26, &S::zoomColour, nullptr, 268},
      {27, &S::displayStyle, nullptr, 270},
      {28, nullptr, &S::pfBoxSize, 271},
      {29, nullptr, &S::pfReversal, 272},
      {30, nullptr, &S::renkoBoxSize, 273},
      {31, nullptr, &S::kagiReversal, 274},
      {32, nullptr, &S::kagiPointsOrPercent, 275},
      {33, nullptr, &S::breakSize, 276},
      {34, &S::periodicity, nullptr, 0},
      {35, &S::rightSpace, nullptr, 295},
      {36, &S::scaleType, nullptr, 305},
  };
  return fields;
}

std::string FormatChartSettings(const ChartSettings& settings) {
  std::string out;
  for (const ChartSettingField& field : ChartSettingFields()) {
    // A ":" goes before every position after the first, so 36 positions give 35 separators and
    // none trailing.
    if (field.position > 1) out += ':';
    out += field.integer ? std::to_string(settings.*field.integer) : FormatFixed(settings.*field.number, 6);
  }
  return out;
}

void ParseChartSettings(const std::string& text, ChartSettings& settings) {
  // Exactly "0" leaves every member as it was; any other text, even "0:0", is applied.
  if (text == "0") return;
  const std::vector<std::string> fields = Split(text, ':');
  for (const ChartSettingField& field : ChartSettingFields()) {
    // Position n reads field n - 1. Example: "1:0" gives positions 1 and 2 the values 1 and 0,
    // gives 0 to positions 3 to 22, 35 and 36 whose fields are missing, skips 23, 25 to 34, and
    // position 24 ends as 100.
    const std::string value = Field(fields, field.position - 1);
    const int p = field.position;
    if ((p == 23 || p == 25 || p == 26) && BlankAfterTrim(value)) continue;
    if (p >= 27 && p <= 34 && value.empty()) continue;
    if (field.number) {
      settings.*field.number = ReadNumber(value);
    } else {
      settings.*field.integer = ReadInteger(value);
    }
  }
  if (settings.visibleBars == 0) settings.visibleBars = 100;
  if (settings.rightSpace < 0) settings.rightSpace = 0;
}

std::string FormatChartText(const ChartWindow& window) {
  std::string out;
  for (const ChartPanel& panel : window.panels) {
    AppendHeaderField(out, std::to_string(panel.number));
    AppendHeaderField(out, FormatFixed(panel.height, 6));
    // Only the first panel, found by address, carries zoom, view and settings; every header still
    // has ten fields, which is why ReadChartText reads values from field 10.
    if (&panel == &window.panels.front()) {
      // Stored as 19 minus the zoom position and reversed on reading: zoom 4 is written 15 and
      // read back as 4.
      AppendHeaderField(out, std::to_string(19 - window.zoomPosition));
      AppendHeaderField(out, SelectedChartSector(window.view));
      AppendHeaderField(out, EscapeChartText(SelectedChartSymbol(window.view)));
      AppendHeaderField(out, FormatChartSettings(window.settings));
      for (int i = 0; i < 4; ++i) AppendHeaderField(out, "0");
    } else {
      for (int i = 0; i < 8; ++i) AppendHeaderField(out, "0");
    }
    for (const ChartValue& value : panel.values) out += FormatChartValue(value);
    out += ';';
  }
  return out;
}

void ReadChartText(WindowHandle owner, const std::string& text, ChartWindow& window) {
  std::vector<std::string> panels = Split(text, ';');
  // The ";" after the last panel yields an empty part, dropped so it does not become a panel; the
  // trailing "|" of each panel is dropped the same way.
  if (!panels.empty() && panels.back().empty()) panels.pop_back();
  bool first = true;
  for (const std::string& panelText : panels) {
    std::vector<std::string> fields = Split(panelText, '|');
    if (!fields.empty() && fields.back().empty()) fields.pop_back();
    ChartPanel panel;
    // Field 0, the stored panel number, is not read. A missing, unreadable or zero height becomes
    // 5.
    panel.height = ReadNumber(Field(fields, 1));
    if (panel.height == 0) panel.height = 5.0;
    if (first) {
      window.zoomPosition = 19 - ReadInteger(Field(fields, 2));
      if (window.switchChartName.empty()) {
        ChartViewCombos& view = window.view;
        const std::string sector = Field(fields, 3);
        for (size_t i = 0; i < view.sectors.size(); ++i) {
          if (view.sectors[i].name != sector) continue;
          view.sectorIndex = static_cast<int>(i);
          // FillChartSymbolCombo selects the first row, which stays selected when the stored
          // symbol is not found; an unknown sector changes neither combo.
          FillChartSymbolCombo(owner, view);
          const std::string symbol = UnescapeChartText(Field(fields, 4));
          for (size_t row = 0; row < view.symbols.size(); ++row) {
            std::string name, desc;
            SymbolComboRowTexts(view, static_cast<int>(row), name, desc);
            if (name == symbol) {
              view.symbolIndex = static_cast<int>(row);
              break;
            }
          }
          break;
        }
      }
      // Parsed before any value is read, so the grid colour given to values below is the stored
      // one.
      ParseChartSettings(Field(fields, 5), window.settings);
    }
    AddChartPanel(window, std::move(panel), false);
    const int32_t number = window.panels.back().number;
    for (size_t i = 10; i < fields.size(); ++i) {
      bool zeroColourGiven = false;
      ChartValue value = ParseChartValue(fields[i], &zeroColourGiven);
      // A value that reports no zero colour of its own takes the grid colour of the window's
      // settings.
      if (!zeroColourGiven) value.zeroColour = window.settings.gridColour;
      // The panel was made or looked up just before, so it exists.
      (void)AddChartValue(window, number, std::move(value));
    }
    first = false;
  }
}

}  // namespace mv
