// What the internet price import reads: the symbol list files of its settings pages, and the
// answers of a quote service, turned into price bars by the template that asked for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/DownloadTemplate.h"
#include "prices/PriceFile.h"

namespace mv {

// The two internet sources of the price import (request field 1).
constexpr int32_t SOURCE_YAHOO = 4;
constexpr int32_t SOURCE_MSN = 5;

// One line of a securities list: symbol, exchange, name, kind.
struct SecuritiesListLine {
  std::string symbol;    // at most 25 characters
  std::string exchange;  // at most 35
  std::string name;      // at most 35, double quotes removed
  int32_t type = 1;      // 1 stock, 2 index, 3 mutual fund, 4 future, 5 forex
};
// One line of an indexes list: the program's symbol, the quote service's symbol, the name.
struct IndexesListLine {
  std::string symbol;         // at most 25
  std::string serviceSymbol;  // at most 25; the program's symbol when the line has none
  std::string name;           // at most 35
};

// Reads a list file: "//" starts a comment, fields are trimmed, empty lines are skipped, a
// name may be in double quotes (and then hold commas). 0 with the lines, 1 when the file cannot
// be opened.
int ReadSecuritiesList(const std::string& path, std::vector<SecuritiesListLine>* lines);
int ReadIndexesList(const std::string& path, std::vector<IndexesListLine>* lines);
// The security type of a kind text ("stock", "index", "mutual fund", "future", "forex", any
// case); 1 for anything else.
int32_t SecurityTypeOfKind(std::string_view kind);

// How a history answer was read.
enum class AnswerKind {
  Prices,    // the table was found (it may hold no bars)
  Error,     // the answer begins with the template's error marker: final for the symbol
  Unusable,  // the begin marker, or a set end marker, is missing: tried again
};

// What an answer is read with.
struct AnswerReading {
  int32_t source = SOURCE_YAHOO;
  int32_t templateNumber = 1;
  std::string serviceSymbol;  // replaces "##SY1" in the begin markers
  std::string extension;      // replaces "##EXT"
  double volumeMultiplier = 0;
};

// A line of a history answer that was not read: the first price column it lacks or that holds
// no number, and the line (cut to 200 characters).
struct RefusedAnswerLine {
  const char* column;
  std::string line;
};

// Reads a history answer into ascending bars: Yahoo! Finance answers are adjusted by their
// adjusted close (and, except under templates 1 and 3, their high and low widened to the open
// and close); an MSN Money answer loses a last bar that holds no prices and no volume. Lines
// whose date cannot be read are dropped; lines whose open, high, low or close (or Yahoo's
// adjusted close) is missing or not a number ("null") are dropped and listed in `refused`.
// An answer whose unterminated last line is such a line was cut off in transfer: it gives no
// bars and counts as Unusable, to be asked for again.
AnswerKind ReadHistoryAnswer(std::string_view text, const DownloadTemplate& tmpl, const AnswerReading& reading,
                             std::vector<Prices>* bars, std::vector<RefusedAnswerLine>* refused = nullptr);
// Reads the first line of a quote answer into the day's bar (date 0 when it has no date or no
// close).
Prices ReadQuoteAnswer(std::string_view text, const DownloadTemplate& tmpl, const AnswerReading& reading);
// The answer's last line, line ends removed, at most 499 characters.
std::string LastAnswerLine(std::string_view text);

}  // namespace mv
