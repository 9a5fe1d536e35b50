#include "import/InternetAnswers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "core/Dates.h"
#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {

namespace {

constexpr size_t kListLinePiece = 499;
constexpr size_t kFieldLimit = 100;
constexpr int32_t kVolumeLimit = 2147483647;
// The price columns of a history answer by number, as the event log names them.
constexpr const char* kAnswerColumnNames[] = {"Date",        "Open Price", "High Price",    "Low Price",
                                              "Close Price", "Volume",     "Adjusted Close"};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string CutAnswer(std::string_view s, size_t width) { return std::string(s.substr(0, std::min(s.size(), width))); }

// The fields of a list line: split at commas, a field in double quotes may hold commas and loses
// its quotes; every field trimmed.
std::vector<std::string> ListFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i <= line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      const size_t stop = close == std::string_view::npos ? line.size() : close;
      field = std::string(line.substr(i + 1, stop - i - 1));
      i = stop + 1;
      const size_t comma = line.find(',', std::min(i, line.size()));
      i = comma == std::string_view::npos ? line.size() + 1 : comma + 1;
    } else {
      const size_t comma = line.find(',', i);
      const size_t stop = comma == std::string_view::npos ? line.size() : comma;
      field = std::string(Trim(line.substr(i, stop - i)));
      i = stop + 1;
    }
    fields.push_back(std::string(Trim(field)));
  }
  return fields;
}

// Calls `each` with every non-empty line of the file, comments removed; a line longer than 499
// characters comes in pieces. False when the file cannot be opened.
template <typename Each>
bool ForEachListLine(const std::string& path, Each each) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    for (size_t at = 0; at < line.size() || at == 0; at += kListLinePiece) {
      std::string_view piece = std::string_view(line).substr(at, kListLinePiece);
      const size_t comment = piece.find("//");
      if (comment != std::string_view::npos) piece = piece.substr(0, comment);
      piece = Trim(piece);
      if (!piece.empty()) each(piece);
      if (line.size() <= kListLinePiece) break;
    }
  }
  return true;
}

bool BeginsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// A decimal number rounded to single precision; false, with 0, when the field is not one
// number ("null", empty, "41.2x").
bool ReadNumber(std::string_view field, double* out) {
  *out = 0;
  field = Trim(field);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  if (result.ec != std::errc() || result.ptr != field.data() + field.size() || !std::isfinite(value)) return false;
  *out = static_cast<double>(static_cast<float>(value));
  return true;
}

// A decimal number rounded to single precision; 0 when the text holds none.
double Number(std::string_view field) {
  double value = 0;
  (void)ReadNumber(field, &value);
  return value;
}

int32_t ClampVolume(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::round(v);
  return static_cast<int32_t>(std::clamp(v, -static_cast<double>(kVolumeLimit), static_cast<double>(kVolumeLimit)));
}

int32_t Volume(std::string_view field, double multiplier) {
  const int32_t volume = ParseClampedInt(Trim(field));
  if (multiplier == 0) return volume;
  return ClampVolume(volume * multiplier);
}

double Round2(double v) { return static_cast<double>(static_cast<float>(std::round(v * 100.0) / 100.0)); }

std::string Marker(const std::string& text, const AnswerReading& reading) {
  std::string marker = text;
  strmacro(marker, "##SY1", reading.serviceSymbol);
  strmacro(marker, "##EXT", reading.extension);
  return marker;
}

// Splits the table into lines and each line into fields (each cut to 100 characters), calling
// `line` with them and the line's text at every LF and at the end of an unterminated last line;
// `last` is true for that unterminated line.
template <typename Line>
void ForEachTableLine(std::string_view table, Line line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = table.size();
    std::string_view text = table.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    fields.clear();
    size_t from = 0;
    while (from <= text.size()) {
      size_t comma = text.find(',', from);
      if (comma == std::string_view::npos) comma = text.size();
      std::string_view field = text.substr(from, comma - from);
      fields.push_back(field.substr(0, std::min(field.size(), kFieldLimit)));
      from = comma + 1;
    }
    if (!line(fields, text, last)) return;
    start = end + 1;
  }
}

}  // namespace

int32_t SecurityTypeOfKind(std::string_view kind) {
  const struct {
    const char* text;
    int32_t type;
  } kinds[] = {{"stock", 1}, {"index", 2}, {"mutual fund", 3}, {"future", 4}, {"forex", 5}};
  for (const auto& k : kinds) {
    const std::string_view text = k.text;
    if (kind.size() == text.size() && BeginsWithNoCase(kind, text)) return k.type;
  }
  return 1;
}

int ReadSecuritiesList(const std::string& path, std::vector<SecuritiesListLine>* lines) {
  lines->clear();
  const bool opened = ForEachListLine(path, [&](std::string_view text) {
    const std::vector<std::string> f = ListFields(text);
    SecuritiesListLine line;
    line.symbol = CutAnswer(f[0], 25);
    if (f.size() > 1) line.exchange = CutAnswer(f[1], 35);
    if (f.size() > 2) line.name = CutAnswer(f[2], 35);
    if (f.size() > 3) line.type = SecurityTypeOfKind(f[3]);
    lines->push_back(std::move(line));
  });
  return opened ? 0 : 1;
}

int ReadIndexesList(const std::string& path, std::vector<IndexesListLine>* lines) {
  lines->clear();
  const bool opened = ForEachListLine(path, [&](std::string_view text) {
    const std::vector<std::string> f = ListFields(text);
    IndexesListLine line;
    line.symbol = CutAnswer(f[0], 25);
    if (f.size() > 1) line.serviceSymbol = CutAnswer(f[1], 25);
    if (f.size() > 2) line.name = CutAnswer(f[2], 35);
    if (line.serviceSymbol.empty()) line.serviceSymbol = line.symbol;
    lines->push_back(std::move(line));
  });
  return opened ? 0 : 1;
}

AnswerKind ReadHistoryAnswer(std::string_view text, const DownloadTemplate& tmpl, const AnswerReading& reading,
                             std::vector<Prices>* bars, std::vector<RefusedAnswerLine>* refused) {
  bars->clear();
  if (refused) refused->clear();
  // An empty error marker matches nothing (a template without one would otherwise turn every
  // answer into an error answer).
  if (!tmpl.err.empty() && BeginsWithNoCase(text, tmpl.err)) return AnswerKind::Error;
  const std::string marker = Marker(tmpl.beg, reading);
  size_t start = 0;
  if (!marker.empty()) {
    const size_t at = text.find(marker);
    if (at == std::string_view::npos) return AnswerKind::Unusable;
    start = std::min(text.size(), at + marker.size() + 1);  // past the marker's line end
  }
  size_t stop = text.size();
  if (!tmpl.end.empty()) {
    stop = text.find(tmpl.end, start);
    if (stop == std::string_view::npos) return AnswerKind::Unusable;
  }
  const bool yahoo = reading.source == SOURCE_YAHOO;
  const bool widen = yahoo && reading.templateNumber != 1 && reading.templateNumber != 3;
  bool cut = false;
  ForEachTableLine(text.substr(start, stop - start), [&](const std::vector<std::string_view>& f,
                                                         std::string_view line, bool last) {
    Prices bar{};
    double adjusted = 0;
    // The first price column that is missing or holds no number (Yahoo's adjusted close
    // becomes the close, so it counts as one).
    int bad = 0;
    const auto price = [&](size_t column, double* value) {
      if ((column >= f.size() || !ReadNumber(f[column], value)) && bad == 0) bad = static_cast<int>(column);
    };
    if (!f.empty()) bar.date = ParseDateByLayout(Trim(f[0]), tmpl.dat);
    if (bar.date == 0) return true;
    price(1, &bar.open);
    price(2, &bar.high);
    price(3, &bar.low);
    price(4, &bar.close);
    if (f.size() > 5) bar.volume = Volume(f[5], reading.volumeMultiplier);
    if (yahoo) price(6, &adjusted);
    if (bad != 0) {
      // A line that stops inside its fields at the very end of the answer: the answer was cut.
      if (last) cut = true;
      if (refused) refused->push_back({kAnswerColumnNames[bad], std::string(line.substr(0, 200))});
      return true;
    }
    if (yahoo) {
      const double close = bar.close;
      const auto scale = [&](double value) { return close == 0 ? 0.0 : Round2(value * adjusted / close); };
      bar.open = scale(bar.open);
      bar.high = scale(bar.high);
      bar.low = scale(bar.low);
      bar.volume = adjusted == 0 ? 0 : ClampVolume(bar.volume * close / adjusted);
      bar.close = adjusted;
      if (widen) {
        bar.low = std::min({bar.low, bar.open, bar.close});
        bar.high = std::max({bar.high, bar.open, bar.close});
      }
    }
    bars->push_back(bar);
    return true;
  });
  // A cut answer is tried again like one without its end marker: its bars could replace a
  // longer stored history.
  if (cut) {
    bars->clear();
    return AnswerKind::Unusable;
  }
  if (!yahoo && !bars->empty()) {
    const Prices& last = bars->back();
    if (last.open == 0 && last.high == 0 && last.low == 0 && last.volume == 0) bars->pop_back();
  }
  if (bars->size() > 1 && bars->front().date > bars->back().date) std::reverse(bars->begin(), bars->end());
  return AnswerKind::Prices;
}

Prices ReadQuoteAnswer(std::string_view text, const DownloadTemplate& tmpl, const AnswerReading& reading) {
  Prices bar{};
  const std::string marker = Marker(tmpl.beg3, reading);
  size_t start = 0;
  if (!marker.empty()) {
    const size_t at = text.find(marker);
    if (at == std::string_view::npos) return bar;
    start = at + marker.size();
  }
  size_t stop = text.size();
  if (!tmpl.end3.empty()) {
    stop = text.find(tmpl.end3, start);
    if (stop == std::string_view::npos) return bar;
  }
  ForEachTableLine(text.substr(start, stop - start), [&](const std::vector<std::string_view>& f, std::string_view,
                                                         bool) {
    for (size_t column = 0; column < f.size(); ++column) {
      switch (column) {
        case 0: bar.close = Number(f[0]); break;
        case 1: {
          std::string date(Trim(f[1]));
          date.erase(std::remove(date.begin(), date.end(), '"'), date.end());
          bar.date = ParseDateByLayout(date, tmpl.dat3);
          break;
        }
        case 4: bar.open = Number(f[4]); break;
        case 5: bar.high = Number(f[5]); break;
        case 6: bar.low = Number(f[6]); break;
        case 7: bar.volume = Volume(f[7], reading.volumeMultiplier); break;
        default: break;
      }
    }
    return false;  // the first line only
  });
  if (bar.date == 0 || bar.close == 0) return Prices{};
  if (bar.open == 0) bar.open = bar.close;
  if (bar.high == 0) bar.high = bar.close;
  if (bar.low == 0) bar.low = bar.close;
  bar.low = std::min({bar.low, bar.open, bar.close});
  bar.high = std::max({bar.high, bar.open, bar.close});
  return bar;
}

std::string LastAnswerLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const size_t lf = text.find_last_of('\n');
  std::string_view line = lf == std::string_view::npos ? text : text.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return CutAnswer(line, 499);
}

}  // namespace mv
