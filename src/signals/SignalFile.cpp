/*
 * Reads and writes the day's signal file: one comma-separated record of 24 fields per line, each
 * ended by CR LF. FormatSignalLine quotes texts where needed. ParseSignalLine reverses it through
 * SplitFields and also accepts lines from an older writer that left the sector unquoted.
 * WriteSignalFile puts the whole text in a hidden temporary file beside the target and renames it
 * over the target. ReadSignalFile keeps only the lines that parse, and OrderSignalRecords sorts by
 * kind, then by a per-record key.
 */
#include "signals/SignalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>

namespace mv {
namespace {

// Fixed notation with 6 decimals: 12.5 becomes "12.500000". The 400 bytes hold the widest double
// in fixed form; should conversion still fail, "0.000000" is written.
void AppendNumber(std::string& out, double value) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (ec == std::errc()) {
    out.append(buffer, end);
  } else {
    out += "0.000000";
  }
}

void AppendNumber(std::string& out, int32_t value) { out += std::to_string(value); }

// The file is read a line at a time, so a line break inside a text is written as a blank:
// written as it is, it would split the record in two and both parts would be lost on reading.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += ' ';
      continue;
    }
    // A quote is doubled, so a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A text written unquoted unless it holds something that would break the line apart.
void AppendText(std::string& out, std::string_view text) {
  // A symbol such as AB,C is quoted; a plain one is written bare.
  if (text.find_first_of(",\"\r\n") != std::string_view::npos) {
    AppendQuoted(out, text);
  } else {
    out += text;
  }
}

struct SplitField {
  std::string text;
  bool quoted = false;
};

std::vector<SplitField> SplitFields(std::string_view line) {
  // std::getline leaves the CR of a CR LF line, so both ends are removed here.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<SplitField> fields;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    SplitField field;
    if (i < n && line[i] == '"') {
      field.quoted = true;
      size_t j = i + 1;
      // An unclosed quote runs to the end of the line, commas included, and ends the field list.
      while (j < n) {
        const char c = line[j];
        if (c != '"') {
          field.text += c;
          ++j;
        } else if (j + 1 < n && line[j + 1] == '"') {  // a doubled quote
          field.text += '"';
          j += 2;
        } else if (j + 1 >= n || line[j + 1] == ',') {  // the closing quote
          ++j;
          break;
        } else {  // a quote the older writer left as it was
          field.text += '"';
          ++j;
        }
      }
      // Anything between a closing quote and the next comma belongs to the field as well.
      const size_t comma = line.find(',', j);
      const size_t stop = comma == std::string_view::npos ? n : comma;
      field.text.append(line.substr(j, stop - j));
      fields.push_back(std::move(field));
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    } else {
      // Text up to the next comma, taken as it is. An empty line yields one empty field, and a
      // trailing comma yields an empty last field.
      const size_t comma = line.find(',', i);
      const size_t stop = comma == std::string_view::npos ? n : comma;
      field.text.assign(line.substr(i, stop - i));
      fields.push_back(std::move(field));
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return fields;
}

// An empty text reads as 0. A leading '+' is skipped because from_chars refuses it, and the whole
// text must be consumed, so "12 " fails.
bool ReadInt(const std::string& text, int32_t& out) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  const char* first = text.data();
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ReadDouble(const std::string& text, double& out) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  const char* first = text.data();
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Entries come first, then exits, then 'P', then any other kind.
int KindOrder(char kind) {
  switch (kind) {
    case 'E': return 0;
    case 'X': return 1;
    case 'P': return 2;
    default: return 3;
  }
}

// Only A to Z are folded. When one text is a prefix of the other, the shorter sorts first.
int CompareNoCaseAscii(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// The name, sector and system are always quoted, even when plain; ParseSignalLine relies on the
// system being a quoted field.
std::string FormatSignalLine(const SignalFileRecord& r) {
  std::string out;
  out.reserve(256);
  out += r.kind;
  out += ',';
  AppendText(out, r.symbol);
  out += ',';
  AppendQuoted(out, r.securityName);
  out += ',';
  AppendQuoted(out, r.sector);
  out += ',';
  AppendQuoted(out, r.system);
  out += ',';
  AppendNumber(out, r.entryDate);
  out += ',';
  AppendNumber(out, r.entryPrice);
  out += ',';
  AppendNumber(out, r.gainPercent);
  out += ',';
  AppendText(out, r.side);
  out += ',';
  AppendNumber(out, r.rankValue);
  out += ',';
  AppendNumber(out, r.priority);
  out += ',';
  AppendText(out, r.orderType);
  out += ',';
  AppendNumber(out, r.orderPrice);
  out += ',';
  AppendNumber(out, r.closePrice);
  out += ',';
  AppendNumber(out, r.portfolio);
  out += ',';
  AppendNumber(out, r.exitDate);
  out += ',';
  AppendNumber(out, r.exitPrice);
  out += ',';
  AppendNumber(out, r.entryAdjusted);
  out += ',';
  AppendNumber(out, r.exitAdjusted);
  out += ',';
  AppendNumber(out, r.barsHeld);
  out += ',';
  AppendText(out, r.product);
  out += ',';
  AppendNumber(out, r.adjustedGainPercent);
  out += ',';
  AppendNumber(out, r.adjustedEntryPrice);
  out += ',';
  AppendNumber(out, r.adjustedExitPrice);
  return out;
}

std::vector<std::string> SplitSignalLine(std::string_view line) {
  std::vector<std::string> out;
  for (SplitField& field : SplitFields(line)) out.push_back(std::move(field.text));
  return out;
}

bool ParseSignalLine(std::string_view line, SignalFileRecord& r) {
  std::vector<SplitField> f = SplitFields(line);
  // The older writer left the sector unquoted, so a comma in it split it in parts: the system
  // name is the first quoted field after the security name, and the parts before it are the
  // sector.
  if (f.size() > kSignalFileFields + 1 && !f[3].quoted) {
    size_t system = 4;
    while (system < f.size() && !f[system].quoted) ++system;
    if (system < f.size() && f.size() - (system - 4) == kSignalFileFields + 1) {
      for (size_t k = 4; k < system; ++k) f[3].text += "," + f[k].text;
      f.erase(f.begin() + 4, f.begin() + static_cast<std::ptrdiff_t>(system));
    }
  }
  // Only a single-character kind of E, X, P or O is accepted; any other line is rejected whole.
  if (f.size() != kSignalFileFields + 1 || f[0].text.size() != 1) return false;
  const char kind = f[0].text[0];
  if (kind != 'E' && kind != 'X' && kind != 'P' && kind != 'O') return false;
  SignalFileRecord out;
  out.kind = kind;
  out.symbol = f[1].text;
  out.securityName = f[2].text;
  out.sector = f[3].text;
  out.system = f[4].text;
  out.side = f[8].text;
  out.orderType = f[11].text;
  // An empty product field reads as "Stock".
  out.product = f[20].text.empty() ? "Stock" : f[20].text;
  const bool ok = ReadInt(f[5].text, out.entryDate) && ReadDouble(f[6].text, out.entryPrice) &&
                  ReadDouble(f[7].text, out.gainPercent) && ReadDouble(f[9].text, out.rankValue) &&
                  ReadInt(f[10].text, out.priority) && ReadDouble(f[12].text, out.orderPrice) &&
                  ReadDouble(f[13].text, out.closePrice) && ReadInt(f[14].text, out.portfolio) &&
                  ReadInt(f[15].text, out.exitDate) && ReadDouble(f[16].text, out.exitPrice) &&
                  ReadInt(f[17].text, out.entryAdjusted) && ReadInt(f[18].text, out.exitAdjusted) &&
                  ReadInt(f[19].text, out.barsHeld) && ReadDouble(f[21].text, out.adjustedGainPercent) &&
                  ReadDouble(f[22].text, out.adjustedEntryPrice) && ReadDouble(f[23].text, out.adjustedExitPrice);
  if (!ok) return false;
  r = std::move(out);
  return true;
}

int WriteSignalFile(const std::filesystem::path& file, const std::vector<SignalFileRecord>& records,
                    std::string* error) {
  std::string text;
  for (const SignalFileRecord& record : records) {
    text += FormatSignalLine(record);
    text += "\r\n";
  }
  // The temporary file sits in the same folder, so the rename replaces the target within one
  // filesystem; mkstemp fills in the XXXXXX.
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    if (error) *error = "Unable to create file: " + file.string();
    return 1;
  }
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    // Partial writes are continued; a write of 0 bytes counts as failure so the loop cannot spin.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file readable by its owner only; a signal file reads as any other.
  if (ok) ok = fchmod(fd, 0644) == 0;
  if (close(fd) != 0) ok = false;
  // The rename happens only after every byte is written and the close succeeds. On any failure the
  // temporary file is removed and the existing file is left as it was.
  if (ok) ok = std::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    if (error) *error = "Unable to create file: " + file.string();
    return 1;
  }
  return 0;
}

int ReadSignalFile(const std::filesystem::path& file, std::vector<SignalFileRecord>& records) {
  records.clear();
  // A file that cannot be opened gives 1; an empty file gives 0 with no records.
  std::ifstream in(file, std::ios::binary);
  if (!in) return 1;
  std::string line;
  while (std::getline(in, line)) {
    SignalFileRecord record;
    // Lines that do not parse are skipped without notice.
    if (ParseSignalLine(line, record)) records.push_back(std::move(record));
  }
  return 0;
}

// Bit 1 writes entries, bit 2 exits, bit 4 'P' records; 'O' is always written. Bits 5 write E and
// P but not X.
bool SignalKindWritten(char kind, int creationBits) {
  switch (kind) {
    case 'E': return (creationBits & 1) != 0;
    case 'X': return (creationBits & 2) != 0;
    case 'P': return (creationBits & 4) != 0;
    case 'O': return true;
    default: return false;
  }
}

void OrderSignalRecords(std::vector<SignalFileRecord>& records, std::vector<std::string> entrySortText) {
  // The sort texts are taken by value and resized, so records past the end of the given list sort
  // by an empty text.
  entrySortText.resize(records.size());
  std::vector<std::string> keys(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // Entries sort by their given text; every other record sorts by its side followed by its
    // symbol.
    keys[i] = records[i].kind == 'E' ? entrySortText[i] : records[i].side + records[i].symbol;
  }
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The sort is stable, so records with equal kind and key keep their incoming order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int ka = KindOrder(records[a].kind);
    const int kb = KindOrder(records[b].kind);
    if (ka != kb) return ka < kb;
    return CompareNoCaseAscii(keys[a], keys[b]) < 0;
  });
  std::vector<SignalFileRecord> sorted;
  sorted.reserve(records.size());
  for (size_t i : order) sorted.push_back(std::move(records[i]));
  records = std::move(sorted);
}

}  // namespace mv
