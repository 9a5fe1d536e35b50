/*
 * Turns a stored chart text into a flat list of items and back, so that one value can be edited
 * and everything else is written out again. ParseChartValues splits panels at ";" and fields at
 * "|". It keeps a panel's first ten fields as raw header text, parses each later field with
 * ParseChartValue, and ends each panel with a SEPARATOR item. BuildChartText walks the same list,
 * using FormatChartValue for values and escaping texts on the way out as ParseChartValue unescapes
 * them on the way in.
 */
#include "setups/ChartValues.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/Strings.h"

namespace mv {

namespace {

// Empty parts are kept, including one after a trailing separator: "a:b:" gives "a", "b", "", and
// an empty text gives one empty part. Callers drop the trailing empty part themselves.
std::vector<std::string> Split(std::string_view text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t end = text.find(at, from);
    if (end == std::string_view::npos) {
      parts.emplace_back(text.substr(from));
      break;
    }
    parts.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  return parts;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement is never scanned again and a
  // `with` that contains `what` cannot loop.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

std::string Escape(std::string text) { return EscapeChartText(std::move(text)); }
std::string Unescape(std::string text) { return UnescapeChartText(std::move(text)); }

// A missing field, or text that strtol cannot read, gives 0.
int32_t Number(const std::vector<std::string>& fields, size_t n) {
  return n < fields.size() ? static_cast<int32_t>(std::strtol(fields[n].c_str(), nullptr, 10)) : 0;
}

std::string Field(const std::vector<std::string>& fields, size_t n) { return n < fields.size() ? fields[n] : ""; }

}  // namespace

std::string EscapeChartText(std::string text) {
  ReplaceAll(text, ";", "#$7$#");
  ReplaceAll(text, ":", "%&3&%");
  ReplaceAll(text, "|", "*@5@*");
  return text;
}

std::string UnescapeChartText(std::string text) {
  ReplaceAll(text, "#$7$#", ";");
  ReplaceAll(text, "%&3&%", ":");
  ReplaceAll(text, "*@5@*", "|");
  return text;
}

ChartValue ParseChartValue(const std::string& text, bool* zeroColourGiven) {
  const std::vector<std::string> f = Split(text, ':');
  ChartValue v;
  v.kind = Number(f, 0);
  v.alternate = Number(f, 1);
  v.alternateText = Unescape(Field(f, 2));
  v.title = Field(f, 3);
  v.displayType = Number(f, 4);
  v.reserved = Number(f, 5);
  v.lineColour = Number(f, 6);
  v.formula = Unescape(Field(f, 7));
  v.entry = Unescape(Field(f, 8));
  v.exit = Unescape(Field(f, 9));
  v.entryColour = Number(f, 10);
  v.exitColour = Number(f, 11);
  v.snapText = Field(f, 12);
  v.reservedFlag = Number(f, 13);
  v.allDates = Number(f, 14);
  v.lineWeight = Number(f, 15);
  v.orderTypes = Unescape(Field(f, 16));
  v.tradeDates = Number(f, 17);
  v.buySellText = Number(f, 18);
  // A missing field and a stored 0 both become 1.
  if (v.buySellText == 0) v.buySellText = 1;
  v.shortSide = Number(f, 19);
  v.oscillator = Number(f, 20);
  // Only an empty or missing field gives 255; a stored "0" stays 0.
  v.downColour = Field(f, 21).empty() ? 255 : Number(f, 21);
  v.zeroColour = Number(f, 22);
  if (zeroColourGiven) *zeroColourGiven = !Field(f, 22).empty();
  return v;
}

std::vector<ChartItem> ParseChartValues(const std::string& chartText) {
  std::vector<ChartItem> items;
  std::vector<std::string> panels = Split(chartText, ';');
  // The final ";" of a chart text leaves an empty last panel. Dropping it keeps the item list from
  // gaining an extra SEPARATOR.
  if (!panels.empty() && panels.back().empty()) panels.pop_back();
  for (const std::string& panel : panels) {
    std::vector<std::string> fields = Split(panel, '|');
    if (!fields.empty() && fields.back().empty()) fields.pop_back();
    for (size_t i = 0; i < fields.size(); ++i) {
      ChartItem item;
      // Fields 0 to 9 are header fields kept verbatim; every later field of the panel is a value.
      if (i < 10) {
        item.text = fields[i];
      } else {
        item.text = "VALUE";
        item.value = std::make_unique<ChartValue>(ParseChartValue(fields[i]));
      }
      items.push_back(std::move(item));
    }
    items.push_back(ChartItem{"SEPARATOR", nullptr});
  }
  return items;
}

std::string FormatChartValue(const ChartValue& v) {
  // Each number is followed by ":". Only zeroColour, the 23rd field, ends with "|", giving 22
  // colons. title and snapText stay unescaped, as ParseChartValue reads them.
  auto n = [](int32_t value) { return std::to_string(value) + ":"; };
  std::string out;
  out += n(v.kind) + n(v.alternate) + Escape(v.alternateText) + ":" + v.title + ":" + n(v.displayType) +
         n(v.reserved) + n(v.lineColour) + Escape(v.formula) + ":" + Escape(v.entry) + ":" + Escape(v.exit) + ":" +
         n(v.entryColour) + n(v.exitColour) + v.snapText + ":" + n(v.reservedFlag) + n(v.allDates) +
         n(v.lineWeight) + Escape(v.orderTypes) + ":" + n(v.tradeDates) + n(v.buySellText) + n(v.shortSide) +
         n(v.oscillator) + n(v.downColour) + std::to_string(v.zeroColour) + "|";
  return out;
}

std::string BuildChartText(const std::vector<ChartItem>& items) {
  std::string out;
  for (const ChartItem& item : items) {
    // Adding "|" after each header and ";" at each separator restores the terminators the parse
    // removed.
    if (item.value) {
      out += FormatChartValue(*item.value);
    } else if (item.text == "SEPARATOR") {
      out += ";";
    } else {
      out += item.text + "|";
    }
  }
  return out;
}

}  // namespace mv
