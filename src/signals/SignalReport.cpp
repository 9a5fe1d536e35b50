/*
 * Turns a day's signal records into the fixed-width, colour-tagged lines of the signal report.
 * FormatSignalReport finds the setup's file for the date, reads its records and passes them, with
 * the stored colours and the user's date order, to FormatSignalReportLines. That function writes a
 * title row and a dash row, then one line per E, X or P record, each made of fifteen cells laid
 * out by kColumns. JoinCells pads each cell to its column by the number of characters it shows,
 * then HTML-escapes it, so the escapes never count toward the width.
 */
#include "signals/SignalReport.h"

#include <cstdio>
#include <filesystem>

#include "core/AppState.h"
#include "core/Numbers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "signals/SignalFolders.h"

namespace mv {
namespace {

// A report column: its title, its width in shown characters, and whether its padding goes before
// the text (right-aligned) or after it.
struct Column {
  const char* title;
  size_t width;
  bool right;
};

constexpr Column kColumns[] = {
    {"Side", 5, false},        {"Action", 10, false},      {"PF", 2, false},         {"Order Type", 16, false},
    {"Product", 11, false},    {"Symbol", 15, false},      {"Name", 35, false},      {"Buy Date", 10, false},
    {"Buy Price", 11, true},   {"Close Price", 11, true},  {"GainLoss", 8, true},    {"System Name", 50, false},
    {"Sector", 50, false},     {"Priority", 8, true},      {"Rank", 20, true},
};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr char kFiller = '\f';

// Only &, < and > are replaced, which is enough for text inside a <PRE> element; "AT&T" becomes
// "AT&amp;T".
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The characters a text shows: its UTF-8 sequences counted once each (a byte that is not a
// continuation byte starts a character).
size_t ShownLength(std::string_view text) {
  size_t n = 0;
  for (char c : text) {
    // A byte of the form 10xxxxxx continues a UTF-8 sequence; "é" is the bytes C3 A9, and A9 &
    // 0xC0 is 0x80, so it counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The cells joined by blanks, each padded to its column's width by its shown length.
std::string JoinCells(const std::string (&cells)[kColumnCount]) {
  std::string line;
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (i) line += ' ';
    const std::string& text = cells[i];
    const size_t shown = ShownLength(text);
    // "Long" in the Side column (width 5) shows 4 characters and gets one filler; a 40-character
    // name in the 35-wide Name column gets none and is not cut.
    const std::string pad(shown < kColumns[i].width ? kColumns[i].width - shown : 0, kFiller);
    line += kColumns[i].right ? pad + Escaped(text) : Escaped(text) + pad;
  }
  return line;
}

std::string Decimal(double value, int decimals, bool trim) {
  std::string out;
  FormatDecimal(value, out, trim ? 1 : 0, decimals);
  return out;
}

}  // namespace

SignalReportColours LoadSignalReportColours() {
  SignalReportColours c;
  c.entry = static_cast<uint32_t>(GetSettingInt(&SystemDb, 280, 0));
  c.exit = static_cast<uint32_t>(GetSettingInt(&SystemDb, 281, 0));
  c.held = static_cast<uint32_t>(GetSettingInt(&SystemDb, 282, 0));
  return c;
}

std::string SignalColourTag(uint32_t v) {
  char tag[32];
  // The value is 0x00BBGGRR, so its low byte is printed first as red: 32768 (0x8000) gives
  // "#008000" and 128 gives "#800000".
  std::snprintf(tag, sizeof tag, "<FONT COLOR=#%02X%02X%02X>", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return tag;
}

std::vector<std::string> FormatSignalReportLines(const std::vector<SignalFileRecord>& records, bool portfolioOnly,
                                                 const SignalReportColours& colours, bool dayFirst) {
  std::vector<std::string> lines;
  std::string titles[kColumnCount], dashes[kColumnCount];
  for (size_t i = 0; i < kColumnCount; ++i) {
    titles[i] = kColumns[i].title;
    dashes[i] = std::string(kColumns[i].width, '-');
  }
  lines.push_back(JoinCells(titles));
  lines.push_back(JoinCells(dashes));

  // The kind of the last line written; a "<P>" goes before a line whose kind differs from it,
  // except before E lines, and never before the first line.
  char previous = 0;
  for (const SignalFileRecord& r : records) {
    if (portfolioOnly && r.portfolio == 0) continue;
    const char kind = r.kind;
    if (kind != 'E' && kind != 'X' && kind != 'P') continue;
    if (previous != 0 && previous != kind && kind != 'E') lines.push_back("<P>");
    previous = kind;
    const bool isLong = r.side == "L";
    std::string cells[kColumnCount];
    cells[0] = isLong ? "Long" : "Short";
    cells[1] = kind == 'E' ? (isLong ? "Buy" : "Short-Sell") : kind == 'P' ? "Hold" : (isLong ? "Sell" : "Buy-Cover");
    cells[2] = r.portfolio ? std::to_string(r.portfolio) : "";
    // X lines show only "SOLD INTRADAY" for order type "I" or "Market" for anything else; limit
    // and stop prices are shown for E and P lines only.
    if (kind == 'X') {
      cells[3] = r.orderType == "I" ? "SOLD INTRADAY" : "Market";
    } else if (r.orderType == "L" || r.orderType == "S") {
      cells[3] = (r.orderType == "L" ? "Limit: " : "Stop: ") + Decimal(r.orderPrice, 6, true);
    } else {
      // A P line with no limit or stop order leaves the order type blank.
      cells[3] = kind == 'E' ? "Market" : "";
    }
    cells[4] = r.product.empty() ? "Stock" : r.product;
    cells[5] = r.symbol;
    cells[6] = r.securityName;
    // E lines have no position yet, so buy date, buy price and gain stay blank; the close price is
    // filled for every kind.
    if (kind != 'E') {
      cells[7] = FormatDateInt(dayFirst ? 1 : 0, r.entryDate);
      cells[8] = Decimal(r.entryPrice, 4, false);
      std::string gain;
      FormatNumber(r.gainPercent, gain, 0, 2);
      cells[10] = gain + "%";
    }
    cells[9] = Decimal(r.closePrice, 4, false);
    cells[11] = r.system;
    cells[12] = r.sector;
    // Priority and rank matter only to entries, so other kinds leave them blank.
    if (kind == 'E') {
      cells[13] = std::to_string(r.priority);
      cells[14] = Decimal(r.rankValue, 6, false);
    }
    const uint32_t colour = kind == 'E' ? colours.entry : kind == 'X' ? colours.exit : colours.held;
    lines.push_back(SignalColourTag(colour) + JoinCells(cells) + "</FONT>");
  }
  return lines;
}

bool FormatSignalReport(std::string_view signalName, DateInt date, bool portfolioOnly, std::vector<std::string>& lines) {
  lines.clear();
  std::filesystem::path file;
  // Both failures return false with `lines` already cleared.
  if (!SignalFilePath(signalName, date, file)) return false;
  std::vector<SignalFileRecord> records;
  if (ReadSignalFile(file, records) != 0) return false;
  lines = FormatSignalReportLines(records, portfolioOnly, LoadSignalReportColours(), DayFirstDates.load() != 0);
  return true;
}

}  // namespace mv
