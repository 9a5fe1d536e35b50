// Reading delimited text files of daily prices by a record layout the user describes: the order
// of the fields of a line, comma or tab between them, the symbol from the file name or from a
// field, and the kind of security fixed for the import or told by a field.
//
// A file is read whole and parsed in place, line by line and field by field, without streams:
// files of any length, LF or CR LF line ends, a UTF-8 byte-order mark at the start and blank
// lines anywhere. The readers only parse; what they find wrong comes back as the texts to log,
// in file order, so the caller logs them on the job thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/JobRequests.h"
#include "prices/PriceFile.h"

namespace mv {

// Field codes of a record layout.
enum AsciiFieldCode : int32_t {
  ASCII_FILLER = 0,
  ASCII_DATE_YMD = 1,
  ASCII_DATE_MDY = 2,
  ASCII_DATE_DMY = 3,
  ASCII_OPEN = 4,
  ASCII_HIGH = 5,
  ASCII_LOW = 6,
  ASCII_CLOSE = 7,
  ASCII_VOLUME = 8,
  ASCII_OPEN_INTEREST = 9,
  ASCII_SYMBOL = 10,
  ASCII_PRODUCT_IDENT = 11,
  ASCII_SECURITY_NAME = 12,
  ASCII_EXCHANGE = 13,
};

constexpr size_t kAsciiSymbolLength = 25;
constexpr size_t kAsciiNameLength = 35;
constexpr size_t kAsciiExchangeLength = 149;
// Longest field text read; the rest of a longer field is passed over.
constexpr size_t kAsciiFieldLength = 299;

// How the files of one import are read: the request's ASCII fields.
struct AsciiFormat {
  std::vector<int32_t> codes;  // the layout, in line order
  char delimiter = ',';
  bool bypassHeader = false;
  double volumeMultiplier = 0;  // 0: volumes as written
  int32_t firstDate = 0;        // 0: no limit
  int32_t lastDate = 0;
  // The sym category of every security (1 to 5), or 0 when a "Product Ident" field tells it.
  int32_t category = 1;
  // The identification strings of stocks, indexes, mutual funds, futures and forex (categories
  // 1 to 5); an empty string never matches.
  std::string strings[5];
};
AsciiFormat AsciiFormatOf(const ImportPricesJobRequest& request);

// The category a product value of request field 13 gives; 0 for "From Field In File".
int32_t AsciiProductCategory(int32_t product);
// The category whose identification string equals the text exactly; 0 when none does.
int32_t MatchProductIdent(const AsciiFormat& format, std::string_view text);

// A price field: a plain decimal number that fills the whole field and fits a float; false
// otherwise ("12,5" and "" are not numbers, "1e3" is 1000).
bool ParseAsciiPrice(std::string_view text, float& value);
// A volume or open interest field: digits only (none reads as 0), clamped to the int range.
bool ParseAsciiWhole(std::string_view text, int32_t& value);

// The fields of one line as the layout names them.
struct AsciiLine {
  Prices bar{};
  std::string symbol, productIdent, name, exchange;
  bool hasSymbol = false, hasProductIdent = false, hasName = false, hasExchange = false;
  // The first field that did not read: its code and text (code -1 when all read).
  int32_t badCode = -1;
  std::string badText;
  // For a file read as one symbol: the first bad date, volume or open interest (which drops the
  // file) takes precedence over a bad price (which drops the line).
  int32_t fileBadCode = -1;
  std::string fileBadText;
};
// Splits and reads one line (line end and trailing blanks already removed). The volume is
// multiplied as the format says.
void ParseAsciiLine(std::string_view line, const AsciiFormat& format, AsciiLine& out);

// Calls `line` for every line of a text that is not empty after its line end and trailing
// blanks are removed, with its 1-based line number; the byte-order mark is passed over and with
// `bypassHeader` the first line too, whatever it holds.
template <typename F>
void ForEachAsciiLine(std::string_view text, bool bypassHeader, F&& line);

// The "<path>, line <n>" that the messages of a line name.
std::string AsciiLinePlace(const std::string& path, int32_t lineNumber);

// ---- One symbol per file ----

struct AsciiSymbolFile {
  std::string symbol;  // from the file name, else from the first "Symbol" field
  std::string name;    // the last line's "Security Name" (the symbol when none)
  std::string exchange;
  int32_t category = 0;      // 0: still open
  std::vector<Prices> bars;  // in date order when the file was written newest first
  bool dropped = false;      // a bad date, volume or open interest: nothing of the file imports
  std::vector<std::string> messages;  // to log with flags 1, in order
};
// The symbol a file name gives: the name without its extension, cut to 25 characters.
std::string AsciiSymbolOfFileName(const std::filesystem::path& path);
// Parses the text of the file at `path` (the path only names it in messages and gives the
// symbol).
void ParseAsciiSymbolFile(std::string_view text, const std::filesystem::path& path, const AsciiFormat& format,
                          AsciiSymbolFile& out);
// Reads the whole file into `text`; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text);

// ---- Many symbols per file, the symbol in a field ----

struct AsciiSymbolBlock {
  std::string symbol, name, exchange;  // as the symbol's first good line gave them
  int32_t category = 0;
  std::map<int32_t, Prices> bars;  // by date: a later line of the same date replaces the bar
  std::string firstPath;           // the file of the first line (names a block without symbol)
};

class AsciiRecordCollector {
 public:
  explicit AsciiRecordCollector(const AsciiFormat& format) : format_(format) {}
  // Files every good line of the text under its symbol; `messages` gets the texts to log.
  void AddFile(std::string_view text, const std::string& path, std::vector<std::string>& messages);
  // The symbols in the order of their upper-case form (symbols differing only in case are one);
  // records read without a symbol sit under the empty key, first.
  const std::map<std::string, AsciiSymbolBlock>& Symbols() const { return symbols_; }
  std::map<std::string, AsciiSymbolBlock>& Symbols() { return symbols_; }

 private:
  const AsciiFormat& format_;
  std::map<std::string, AsciiSymbolBlock> symbols_;
};

// ---- Template body ----

template <typename F>
void ForEachAsciiLine(std::string_view text, bool bypassHeader, F&& line) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  int32_t number = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (first && bypassHeader) {
      first = false;
      continue;
    }
    first = false;
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    if (l.empty()) continue;
    line(l, number);
  }
}

}  // namespace mv
