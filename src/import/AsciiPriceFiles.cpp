/*
 * Turns delimited ASCII price text into bars. An import request is first made into an AsciiFormat:
 * the field codes, delimiter, header skip, volume multiplier, date window, category and product
 * ident strings. ParseAsciiLine splits one line by those codes and records the first bad field,
 * and separately the first bad field that condemns the whole file. ParseAsciiSymbolFile reads one
 * symbol per file: it drops the file on such a field and logs only its first bad record.
 * AsciiRecordCollector::AddFile reads files that mix symbols: it refuses only bad lines and groups
 * bars by upper-cased symbol and date. ReadWholeFile supplies the text.
 */
#include "import/AsciiPriceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Only spaces and tabs are trimmed; other whitespace stays in the field.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// At most n bytes, never ending inside a UTF-8 character.
std::string Cut(std::string_view s, size_t n) { return std::string(CutUtf8(s, n)); }

const char* FieldWord(int32_t code) {
  switch (code) {
    case ASCII_DATE_YMD:
    case ASCII_DATE_MDY:
    case ASCII_DATE_DMY: return "Date";
    case ASCII_OPEN: return "Open Price";
    case ASCII_HIGH: return "High Price";
    case ASCII_LOW: return "Low Price";
    case ASCII_CLOSE: return "Close Price";
    case ASCII_VOLUME: return "Volume";
    case ASCII_OPEN_INTEREST: return "Open Interest";
    default: return "Field";
  }
}

// Every code except the four prices condemns the whole file when bad, so a bad date, volume or
// open interest drops a symbol file, while a bad price refuses only its line.
bool IsFileLevel(int32_t code) { return code != ASCII_OPEN && code != ASCII_HIGH && code != ASCII_LOW && code != ASCII_CLOSE; }

// The first snprintf measures the text. The second writes into a string of that size, and the + 1
// covers the terminator the string keeps past its size. A negative measure gives an empty string.
std::string Format(const char* pattern, const std::string& a, const std::string& b) {
  const int n = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str());
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str());
  return out;
}

// A bound of 0 leaves that side open. With both bounds 0 every date is in range.
bool InRange(const AsciiFormat& format, int32_t date) {
  if (format.firstDate != 0 && date < format.firstDate) return false;
  if (format.lastDate != 0 && date > format.lastDate) return false;
  return true;
}

}  // namespace

// Products 2 and any unlisted value give category 0. ParseAsciiSymbolFile and AddFile then let a
// product ident column set the category.
int32_t AsciiProductCategory(int32_t product) {
  switch (product) {
    case 0: return 1;
    case 1: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    default: return 0;
  }
}

AsciiFormat AsciiFormatOf(const ImportPricesJobRequest& request) {
  AsciiFormat format;
  // Entries that are not whole numbers, or fall outside ASCII_FILLER to ASCII_EXCHANGE, are
  // skipped without keeping their place. Every later code then reads the field one to the left.
  for (std::string_view rest = request.fieldSequence; !rest.empty();) {
    const size_t comma = rest.find(',');
    std::string_view part = TrimBlanks(rest.substr(0, comma));
    int32_t code = 0;
    if (!part.empty() && std::from_chars(part.data(), part.data() + part.size(), code).ec == std::errc{} &&
        code >= ASCII_FILLER && code <= ASCII_EXCHANGE) {
      format.codes.push_back(code);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Only exactly 1 selects tabs; any other value selects commas. The header skip likewise needs
  // exactly 1.
  format.delimiter = request.tabSeparated == 1 ? '\t' : ',';
  format.bypassHeader = request.skipHeader == 1;
  format.volumeMultiplier = request.volumeMultiplier;
  format.firstDate = request.firstDate;
  format.lastDate = request.lastDate;
  format.category = AsciiProductCategory(request.product);
  const std::string* strings[5] = {&request.equityId, &request.indexId, &request.mutualFundId, &request.futuresId,
                                   &request.forexId};
  // The ident strings are kept in the order equity, index, mutual fund, futures, forex.
  // MatchProductIdent returns the position plus one.
  for (int i = 0; i < 5; ++i) format.strings[i] = std::string(TrimBlanks(*strings[i]));
  return format;
}

int32_t MatchProductIdent(const AsciiFormat& format, std::string_view text) {
  for (int i = 0; i < 5; ++i) {
    // Empty ident strings never match, and the first equal string wins. For example, forexId "FX"
    // and text "FX" give 5, while text that matches nothing gives 0.
    if (!format.strings[i].empty() && format.strings[i] == text) return i + 1;
  }
  return 0;
}

bool ParseAsciiPrice(std::string_view text, float& value) {
  // One leading '+' is accepted, since from_chars does not take a plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole field must be the number: "12.5x" is refused. Parsed infinities and NaN are refused
  // by the next check.
  if (ec != std::errc{} || end != text.data() + text.size()) return false;
  if (!std::isfinite(number) || ExceedsFloatRange(number)) return false;
  value = static_cast<float>(number);
  return true;
}

// Digits only, with no sign. An empty field passes as 0.
bool ParseAsciiWhole(std::string_view text, int32_t& value) {
  int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Once past the int32 maximum the number stops growing, so the int64 cannot overflow.
    // "99999999999" ends up as 2147483647.
    if (number <= std::numeric_limits<int32_t>::max()) number = number * 10 + (c - '0');
  }
  value = static_cast<int32_t>(std::min<int64_t>(number, 2147483647));
  return true;
}

void ParseAsciiLine(std::string_view line, const AsciiFormat& format, AsciiLine& out) {
  // The caller reuses one AsciiLine for every line, so each parse starts from a cleared one.
  out = AsciiLine{};
  size_t pos = 0;
  bool atEnd = false;
  auto bad = [&out](int32_t code, std::string_view text, bool wholeFile = true) {
    // Only the first bad field of a line is kept, and likewise the first bad field that condemns
    // the file.
    if (out.badCode < 0) {
      out.badCode = code;
      out.badText = std::string(text);
    }
    if (wholeFile && IsFileLevel(code) && out.fileBadCode < 0) {
      out.fileBadCode = code;
      out.fileBadText = std::string(text);
    }
  };
  for (int32_t code : format.codes) {
    std::string_view field;
    // Once the delimiters run out, every remaining code gets an empty field. That refuses a price
    // and reads as 0 for volume and open interest.
    if (!atEnd) {
      size_t end = line.find(format.delimiter, pos);
      if (end == std::string_view::npos) {
        end = line.size();
        atEnd = true;
      }
      // The field is cut to kAsciiFieldLength bytes before trimming, and pos then moves past the
      // delimiter.
      field = TrimBlanks(line.substr(pos, std::min(end - pos, kAsciiFieldLength)));
      pos = end + 1;
    }
    switch (code) {
      case ASCII_DATE_YMD:
      case ASCII_DATE_MDY:
      case ASCII_DATE_DMY:
        // The date layout passed is the code's offset from ASCII_DATE_YMD.
        out.bar.date = ParseDateByLayout(field, code - ASCII_DATE_YMD);
        if (out.bar.date == 0) {
          bad(code, field);
        } else if (DateIntToDayNumber(out.bar.date) == 0) {
          // Read but not on the calendar (30 February, month 13): only the line is refused, as
          // a bad price refuses it.
          bad(code, field, false);
        }
        break;
      case ASCII_OPEN:
      case ASCII_HIGH:
      case ASCII_LOW:
      case ASCII_CLOSE: {
        float value = 0;
        if (!ParseAsciiPrice(field, value)) {
          bad(code, field);
          break;
        }
        // The reference picks the bar member that the code names, so one assignment serves all
        // four prices.
        double& to = code == ASCII_OPEN ? out.bar.open : code == ASCII_HIGH ? out.bar.high
                                                     : code == ASCII_LOW    ? out.bar.low
                                                                            : out.bar.close;
        to = value;
        break;
      }
      case ASCII_VOLUME: {
        int32_t volume = 0;
        if (!ParseAsciiWhole(field, volume)) {
          bad(code, field);
          break;
        }
        // A multiplier of 0 leaves the volume as read. Otherwise it is scaled, rounded to a whole
        // number and clamped to the int32 range. For example, 1500 with 0.01 gives 15.
        if (format.volumeMultiplier != 0) {
          const double scaled = RoundToDecimals(static_cast<double>(volume) * format.volumeMultiplier, 0);
          volume = static_cast<int32_t>(std::clamp(scaled, -2147483647.0, 2147483647.0));
        }
        out.bar.volume = volume;
        break;
      }
      case ASCII_OPEN_INTEREST:
        if (!ParseAsciiWhole(field, out.bar.openInterest)) bad(code, field);
        break;
      case ASCII_SYMBOL:
        // The symbol, name and exchange are cut by bytes without splitting a UTF-8 character.
        out.symbol = Cut(field, kAsciiSymbolLength);
        out.hasSymbol = true;
        break;
      case ASCII_PRODUCT_IDENT:
        out.productIdent = std::string(field);
        out.hasProductIdent = true;
        break;
      case ASCII_SECURITY_NAME:
        out.name = Cut(field, kAsciiNameLength);
        out.hasName = true;
        break;
      case ASCII_EXCHANGE:
        out.exchange = Cut(field, kAsciiExchangeLength);
        out.hasExchange = true;
        break;
      // Filler and any other code use up a field and ignore it.
      default: break;
    }
  }
}

std::string AsciiLinePlace(const std::string& path, int32_t lineNumber) {
  return path + ", line " + std::to_string(lineNumber);
}

std::string AsciiSymbolOfFileName(const std::filesystem::path& path) {
  return Cut(path.stem().string(), kAsciiSymbolLength);
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  FileDescriptor fd = OpenDescriptorShared(path.string(), "rb", ShareMode::DenyWrite);
  if (!fd) return false;
  // Read straight into the text: sized by the file, grown when it grows meanwhile.
  struct stat st {};
  size_t size = 1 << 16;
  // A regular file gets its size plus one, so the final read, which returns 0, fits without
  // growing the text. A 1000-byte file reads into 1001 bytes. Other files start at 64 KiB.
  if (fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<size_t>(st.st_size) + 1;
  size_t used = 0;
  for (;;) {
    // A full buffer doubles, or grows to the first size when that is larger.
    if (used == text.size()) text.resize(std::max(size, text.size() * 2));
    const ssize_t n = read(fd.Get(), text.data() + used, text.size() - used);
    if (n < 0) {
      // A read cut short by a signal is retried. Any other error empties the text and fails.
      if (errno == EINTR) continue;
      text.clear();
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return true;
}

void ParseAsciiSymbolFile(std::string_view text, const std::filesystem::path& path, const AsciiFormat& format,
                          AsciiSymbolFile& out) {
  out = AsciiSymbolFile{};
  // The file name gives the symbol. A symbol column fills it only when the name gave none.
  out.symbol = AsciiSymbolOfFileName(path);
  out.category = format.category;
  const std::string pathText = path.string();
  bool priceLogged = false;
  out.bars.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  AsciiLine line;
  ForEachAsciiLine(text, format.bypassHeader, [&](std::string_view l, int32_t number) {
    // After a drop, the remaining lines are still handed over but are ignored.
    if (out.dropped) return;
    ParseAsciiLine(l, format, line);
    if (line.fileBadCode >= 0) {
      out.messages.push_back(Format((std::string("Invalid ") + FieldWord(line.fileBadCode) +
                                     " found in file: %s.  Price file not added: %s")
                                        .c_str(),
                                    line.fileBadText, AsciiLinePlace(pathText, number)));
      // A dropped file keeps only its message; its bars are cleared.
      out.dropped = true;
      out.bars.clear();
      return;
    }
    if (line.hasSymbol && out.symbol.empty()) out.symbol = line.symbol;
    // The category stays with the format's when that is nonzero. Otherwise the first line whose
    // product ident matches sets it.
    if (line.hasProductIdent && out.category == 0) out.category = MatchProductIdent(format, line.productIdent);
    // The name and exchange are taken from the last line that has them.
    if (line.hasName) out.name = line.name;
    if (line.hasExchange) out.exchange = line.exchange;
    if (line.badCode >= 0) {
      // Only the first bad record of a file is logged; later bad lines are skipped silently.
      if (!priceLogged) {
        out.messages.push_back(Format((std::string("Invalid ") + FieldWord(line.badCode) +
                                       " found in file: %s.  Record not added: %s")
                                          .c_str(),
                                      line.badText, AsciiLinePlace(pathText, number)));
        priceLogged = true;
      }
      return;
    }
    // Dates outside the window are skipped without a message.
    if (!InRange(format, line.bar.date)) return;
    out.bars.push_back(line.bar);
  });
  if (out.dropped) return;
  if (out.name.empty()) out.name = out.symbol;
  // Only the first and last dates are compared. A file that runs newest to oldest is reversed into
  // ascending order.
  if (out.bars.size() >= 2 && out.bars.back().date < out.bars.front().date) {
    std::reverse(out.bars.begin(), out.bars.end());
  }
}

void AsciiRecordCollector::AddFile(std::string_view text, const std::string& path, std::vector<std::string>& messages) {
  // fileCategory keeps trying each line's product ident until one matches. Symbols first seen
  // before that keep the category they were given.
  int32_t fileCategory = format_.category;
  AsciiLine line;
  ForEachAsciiLine(text, format_.bypassHeader, [&](std::string_view l, int32_t number) {
    ParseAsciiLine(l, format_, line);
    if (line.hasProductIdent && fileCategory == 0) fileCategory = MatchProductIdent(format_, line.productIdent);
    // Here any bad field, a date included, refuses only its line, and every refused line gets its
    // own message with its symbol.
    if (line.badCode >= 0) {
      const std::string reason = Format((std::string("Invalid ") + FieldWord(line.badCode) +
                                         " found in file: %s.  Record not added from file: %s")
                                            .c_str(),
                                        line.badText, AsciiLinePlace(path, number));
      messages.push_back(Format("Symbol: %s %s", line.symbol, reason));
      return;
    }
    if (!InRange(format_, line.bar.date)) return;
    // The key is upper-cased, so "ibm" and "IBM" share a block. The block keeps the spelling,
    // name, exchange, category and path from its first line.
    auto [it, added] = symbols_.try_emplace(ToUpperAscii(line.symbol));
    AsciiSymbolBlock& block = it->second;
    if (added) {
      block.symbol = line.symbol;
      block.name = line.name.empty() ? line.symbol : line.name;
      block.exchange = line.exchange;
      block.category = fileCategory;
      block.firstPath = path;
    }
    // Bars are keyed by date: a later line with the same date replaces the earlier one, even when
    // it comes from another file.
    block.bars[line.bar.date] = line.bar;
  });
}

}  // namespace mv
