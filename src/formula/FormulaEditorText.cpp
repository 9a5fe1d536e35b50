/*
 * Colours formula text with a single pass of a small state machine, reads and shares the colour
 * settings, converts line ends, and packs a strategy setup into a vertical-tab clipboard text.
 * Scan walks the code units and switches between code, comments and quotes. Words found in code
 * are ASCII lower-cased and passed to the caller's classifier; ClassifyFormulaWord is the
 * table-backed one. The current colours are a single mutex-guarded global that is copied whole.
 * Building and parsing the copy text walk the same member-pointer table, so both use one field
 * order, and building limits a copy first.
 */
#include "formula/FormulaEditorText.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/LookupCache.h"
#include "db/Settings.h"

namespace mv {
namespace {

// The characters that close a word in code. Digits, '.', '_' and '$' are not here, so
// "$entryprice" or "1.02" each stays one word.
bool IsWordEnd(char16_t c) {
  switch (c) {
    case u'\t': case u'\n': case u'\r': case u' ': case u'"': case u'(': case u')': case u'*':
    case u'+': case u',': case u'-': case u'/': case u';': case u'<': case u'=': case u'>':
      return true;
    default:
      return false;
  }
}

// Scanner states.
enum class ScanState { Code, LineComment, BlockComment, Quote };

template <typename Char>
std::vector<FormulaTextRange> Scan(std::basic_string_view<Char> text, const FormulaWordClassifier& classify) {
  std::vector<FormulaTextRange> ranges;
  ScanState state = ScanState::Code;
  size_t start = 0;       // first character of the open comment or quote
  size_t wordStart = 0;
  bool inWord = false;
  const size_t n = text.size();

  // Builds the lookup key and decides beforeParen. In "ref(open, 1)", "ref" gives range 0..2 with
  // beforeParen true, and "open" gives 4..7 with beforeParen false because ',' follows.
  auto endWord = [&](size_t end) {  // the word is [wordStart, end)
    if (!inWord) return;
    inWord = false;
    std::string word;
    word.reserve(end - wordStart);
    for (size_t i = wordStart; i < end; ++i) {
      const auto c = static_cast<char32_t>(text[i]);
      // Names are ASCII: any other unit only keeps the word from matching one.
      word.push_back(c < 0x80 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) : '\x01');
    }
    // Only spaces, CR and LF are skipped when looking for "(", so a tab before it makes
    // beforeParen false.
    size_t next = end;
    while (next < n && (text[next] == Char(' ') || text[next] == Char('\r') || text[next] == Char('\n'))) ++next;
    const bool beforeParen = next < n && text[next] == Char('(');
    const int kind = classify(word, beforeParen);
    // Ranges are inclusive, so the half-open word [wordStart, end) ends at end - 1.
    if (kind != FORMULA_PLAIN) ranges.push_back({wordStart, end - 1, kind});
  };

  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<char16_t>(text[i]);
    // Past the end, next is 0, so a final "/" never opens a comment.
    const char16_t next = i + 1 < n ? static_cast<char16_t>(text[i + 1]) : 0;
    switch (state) {
      case ScanState::LineComment:
        if (c == u'\r' || c == u'\n') {
          // The range runs from the first '/' up to the character before the CR or LF. The line
          // end itself is left to Code state, where IsWordEnd treats it as a separator.
          ranges.push_back({start, i - 1, FORMULA_COMMENT});
          state = ScanState::Code;
        }
        break;
      case ScanState::BlockComment:
        if (c == u'*' && next == u'/') {
          ranges.push_back({start, i + 1, FORMULA_COMMENT});
          state = ScanState::Code;
          ++i;
        }
        break;
      case ScanState::Quote:
        if (c == u'"') {
          // There is no escape: the next '"' always ends the quote.
          ranges.push_back({start, i, FORMULA_QUOTED});
          state = ScanState::Code;
        }
        break;
      case ScanState::Code:
        if (c == u'/' && (next == u'/' || next == u'*')) {
          // A word directly before a comment or quote, as in "close//x", is closed at i first.
          endWord(i);
          state = next == u'/' ? ScanState::LineComment : ScanState::BlockComment;
          start = i;
          ++i;
        } else if (c == u'"') {
          endWord(i);
          state = ScanState::Quote;
          start = i;
        } else if (IsWordEnd(c)) {
          endWord(i);
        } else if (!inWord) {
          inWord = true;
          wordStart = i;
        }
        break;
    }
  }
  // At the end, an open word closes at n, and an open comment or quote is coloured through the
  // last unit.
  if (state == ScanState::Code) {
    endWord(n);
  } else if (n > 0) {
    ranges.push_back({start, n - 1, state == ScanState::Quote ? FORMULA_QUOTED : FORMULA_COMMENT});
  }
  return ranges;
}

// Guards g_colours, which every reader and writer copies whole while holding the lock.
std::mutex g_coloursMutex;
FormulaColours g_colours{};

// Cuts at limit first and then drops trailing spaces (not tabs) from what is left.
std::string RightTrimmed(std::string_view text, size_t limit) {
  text = text.substr(0, std::min(limit, text.size()));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// If limit falls on a UTF-8 continuation byte, backs up to its lead byte. For example, limit 100
// with a two-byte character at 99..100 leaves 99 bytes.
void Limit(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  // Never cut inside a UTF-8 sequence.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace

int ClassifyFormulaWord(const std::string& word, bool beforeParen) {
  // "high" and "low" count as functions only before "(". Otherwise they go on to the macro and
  // price tables.
  if (CacheContains(FunctionNameTable, word) && ((word != "high" && word != "low") || beforeParen)) {
    return FORMULA_FUNCTION;
  }
  if (CacheContains(ReservedVariableTable, word)) return FORMULA_MACRO;
  if (CacheContains(PriceNameTable, word)) return FORMULA_PRICE;
  return FORMULA_PLAIN;
}

std::vector<FormulaTextRange> ScanFormulaText(std::string_view text, const FormulaWordClassifier& classify) {
  return Scan<char>(text, classify);
}

std::vector<FormulaTextRange> ScanFormulaText(std::u16string_view text, const FormulaWordClassifier& classify) {
  return Scan<char16_t>(text, classify);
}

// Plain and all-plain share one setting and so one colour. An unknown kind gets 0, meaning no
// setting.
int32_t FormulaColourSetting(int kind) {
  switch (kind) {
    case FORMULA_PLAIN: case FORMULA_ALL_PLAIN: return 262;
    case FORMULA_QUOTED: return 265;
    case FORMULA_COMMENT: return 266;
    case FORMULA_FUNCTION: return 263;
    case FORMULA_MACRO: return 264;
    case FORMULA_PRICE: return 269;
    default: return 0;
  }
}

FormulaColours ReadFormulaColours(TableHandle* db) {
  FormulaColours colours{};
  // Each kind 0..6 is read with a default of 0, so a missing setting gives colour 0.
  for (int kind = 0; kind < static_cast<int>(colours.size()); ++kind) {
    colours[kind] = static_cast<uint32_t>(GetSettingInt(db, FormulaColourSetting(kind), 0));
  }
  return colours;
}

FormulaColours CurrentFormulaColours() {
  std::lock_guard lock(g_coloursMutex);
  return g_colours;
}

void SetCurrentFormulaColours(const FormulaColours& colours) {
  std::lock_guard lock(g_coloursMutex);
  g_colours = colours;
}

// Puts a CR before every LF that lacks one and leaves lone CRs alone. For example, "a\nb\r\nc"
// becomes "a\r\nb\r\nc".
std::string ToStoredLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// Drops a CR only when an LF follows, so text without CRs survives ToStoredLineEnds and then this
// unchanged.
std::string FromStoredLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

namespace {

// [0] entry samples, [1] exit samples, by combo position.
constexpr const char* kSampleFormulas[2][3] = {
    {"// enter at next day's opening price\nref(open, 1)",
     "// enter if price drops 2% below recent close (for long positions)\nclose * 0.98",
     "// enter if price rises 2% above recent close (for long positions)\nclose * 1.02"},
    {"// exit at next day's opening price\nref(open, 1)",
     "// exit if price rises 10% above entry price (for long positions)\n$entryprice * 1.10",
     "// exit if price drops 5% below entry price (for long positions)\n$entryprice * 0.95"},
};

// Only position is range-checked; which comes from the two wrappers below as 0 or 1.
const char* SampleFormula(int which, int position) {
  return position >= 0 && position < 3 ? kSampleFormulas[which][position] : nullptr;
}

}  // namespace

const char* SampleEntryFormula(int position) { return SampleFormula(0, position); }
const char* SampleExitFormula(int position) { return SampleFormula(1, position); }

int32_t RankByCustomFormulaField(bool hasChoice, bool checked, std::string_view rankFormula) {
  // With a checkbox, its state decides. Without one, a non-empty rank formula counts as checked.
  if (hasChoice) return checked ? 1 : 0;
  return rankFormula.empty() ? 0 : 1;
}

void LimitStrategyCopy(StrategyCopy& copy) {
  // Trimming runs before Limit, so the trailing blanks removed are those within the first 4,096
  // bytes. variables has no limit.
  copy.entryFormula = RightTrimmed(copy.entryFormula, 4096);
  copy.exitFormula = RightTrimmed(copy.exitFormula, 4096);
  Limit(copy.entryFormula, 4096);
  Limit(copy.exitFormula, 4096);
  for (std::string* group : {&copy.group1, &copy.group2, &copy.group3, &copy.ruleGroup1, &copy.ruleGroup2,
                             &copy.ruleGroup3}) {
    Limit(*group, 100);
  }
  for (std::string* formula : {&copy.rankFormula, &copy.entryPriceFormula, &copy.exitPriceFormula}) {
    Limit(*formula, 5000);
  }
}

namespace {

// The 21 fields in clipboard order: each is a text or a number member.
struct StrategyCopyField {
  std::string StrategyCopy::*text;
  int32_t StrategyCopy::*number;
};
using S = StrategyCopy;
// Each entry sets exactly one of its two pointers. The array order is the clipboard order for both
// build and parse, so reordering it changes the format.
const StrategyCopyField kStrategyCopyFields[21] = {
    {&S::entryFormula, nullptr}, {&S::exitFormula, nullptr},     {nullptr, &S::useFirstTrade},
    {nullptr, &S::useLastTrade}, {&S::group1, nullptr},          {&S::group2, nullptr},
    {&S::group3, nullptr},       {nullptr, &S::hideStrategy},    {&S::variables, nullptr},
    {nullptr, &S::rankByCustomFormula}, {nullptr, &S::rankOrder}, {&S::rankFormula, nullptr},
    {nullptr, &S::entryOrderType}, {&S::entryPriceFormula, nullptr}, {nullptr, &S::exitOrderType},
    {&S::exitPriceFormula, nullptr}, {nullptr, &S::exitRule},     {nullptr, &S::longShort},
    {&S::ruleGroup1, nullptr},   {&S::ruleGroup2, nullptr},      {&S::ruleGroup3, nullptr},
};

}  // namespace

std::string BuildStrategyCopyText(const StrategyCopy& source) {
  StrategyCopy c = source;
  LimitStrategyCopy(c);
  std::string out;
  for (const StrategyCopyField& f : kStrategyCopyFields) {
    // A separator goes before every field but the first, so 21 fields give 20 vertical tabs.
    if (&f != kStrategyCopyFields) out.push_back('\v');
    out += f.text ? c.*f.text : std::to_string(c.*f.number);
  }
  return out;
}

// A field ends at the next '\v' or at the end of the text. Text after the 21st field's end is
// ignored.
StrategyCopy ParseStrategyCopyText(std::string_view text) {
  StrategyCopy c;
  size_t pos = 0;
  for (const StrategyCopyField& f : kStrategyCopyFields) {
    // With no '\v' left, pos becomes size + 1 and the loop stops. A text ending in '\v' still
    // gives one more empty field.
    if (pos > text.size()) break;  // a short text leaves the rest empty or 0
    const size_t tab = std::min(text.find('\v', pos), text.size());
    const std::string field(text.substr(pos, tab - pos));
    if (f.text) {
      c.*f.text = field;
    } else {
      // Text that is not a number reads as 0.
      c.*f.number = static_cast<int32_t>(std::strtol(field.c_str(), nullptr, 10));
    }
    pos = tab + 1;
  }
  return c;
}

// Takes the copy by value and clears only the formulas the dialog cannot write.
StrategyCopy PreparedStrategyPaste(StrategyCopy copy, bool entryWritable, bool exitWritable) {
  if (!entryWritable) copy.entryFormula.clear();
  if (!exitWritable) copy.exitFormula.clear();
  return copy;
}

bool OffersStrategyCopy(int controlId) {
  return controlId == 1019 || controlId == 1020 || controlId == 1317 || controlId == 1702 || controlId == 1703;
}

}  // namespace mv
