/*
 * Turns each job request record into its tab-separated parameter text and back, and checks its
 * text fields for characters that would break that text. One VisitFields overload per request type
 * lists the fields in text order, and three visitors walk that list: Writer appends each field
 * after a tab, Reader assigns the next tab-separated field of the text to each member, and
 * SeparatorCheck looks only at text fields. Because all three share one list, writing and reading
 * always agree on field order. The macro at the end exposes the three operations for each request
 * type.
 */
#include "jobs/JobRequestText.h"

#include <cctype>
#include <charconv>

#include "core/Strings.h"

namespace mv {
namespace {

// A text field of a request with its width in bytes.
struct TextField {
  // Refers to the record's own member, so the Reader visitor can assign through it; the width
  // bounds the text both when writing and when reading.
  std::string& text;
  size_t width;
};

// Each request lists its fields, in the order of its parameter text, to a visitor that takes
// int32_t&, double& and TextField. `trailingTab` tells whether the text ends with a tab.
template <class V>
void VisitFields(StrategyJobRequest& r, V&& v) {
  v(TextField{r.name, r.kNameWidth});
  v(r.setupKind);
  v(r.setupIdent);
  v(r.autoSearchIdent);
  v(r.sectorIdent);
  v(TextField{r.sectorName, r.kSectorNameWidth});
  v(r.utilization);
  v(r.reserved);
  v(r.lastField);
}

template <class V>
void VisitFields(AnalysisJobRequest& r, V&& v) {
  v(r.combinationIdent);
  v(r.shortSide);
  v(r.oneClickQueued);
}

template <class V>
void VisitFields(SignalsJobRequest& r, V&& v) {
  v(r.signalIdent);
  v(r.signalsDate);
  v(r.sendEmails);
  v(r.loadWebsites);
  v(r.bySchedule);
  v(r.showListing);
}

template <class V>
void VisitFields(ImportPricesJobRequest& r, V&& v) {
  v(r.source);
  v(r.clearPrevious);
  v(r.firstDate);
  v(r.lastDate);
  v(TextField{r.indexPrefix, r.kIndexPrefixWidth});
  v(r.scheduleIdent);
  v(TextField{r.folder, r.kFolderWidth});
  v(TextField{r.fieldSequence, r.kFieldSequenceWidth});
  v(TextField{r.equityId, r.kProductIdWidth});
  v(TextField{r.indexId, r.kProductIdWidth});
  v(r.tabSeparated);
  v(r.symbolFromField);
  v(r.product);
  v(r.skipHeader);
  v(r.reserved);
  v(TextField{r.indexListFile, r.kIndexListFileWidth});
  v(TextField{r.country, r.kCountryWidth});
  v(TextField{r.sectorName, r.kSectorNameWidth});
  v(r.timeoutSeconds);
  v(TextField{r.symbolExtension, r.kSymbolExtensionWidth});
  v(r.importFundamentals);
  v(TextField{r.metaStockExchange, r.kMetaStockExchangeWidth});
  v(r.quotesPlusOptions);
  v(r.currentPrices);
  v(r.metaStockProduct);
  v(r.volumeMultiplier);
  v(TextField{r.mutualFundId, r.kProductIdWidth});
  v(TextField{r.futuresId, r.kProductIdWidth});
  v(TextField{r.forexId, r.kProductIdWidth});
}

template <class V>
void VisitFields(ImportSectorsJobRequest& r, V&& v) {
  v(r.source);
  v(r.scheduleIdent);
  v(TextField{r.sectorFile, r.kSectorFileWidth});
  v(r.watchLists);
  v(r.keepExisting);
}

template <class V>
void VisitFields(ImportFundamentalsJobRequest& r, V&& v) {
  v(TextField{r.directory, r.kDirectoryWidth});
  v(r.includeSubfolders);
  v(r.delimiter);
  v(r.skipHeader);
  v(r.keep);
  v(TextField{r.layout, r.kLayoutWidth});
  v(r.fileNameOption);
}

template <class V>
void VisitFields(CommandlineJobRequest& r, V&& v) {
  v(TextField{r.commandLine, r.kCommandLineWidth});
  v(r.wait);
  v(r.checkExitCode);
  v(r.expectedExitCode);
  v(r.timeLimitOn);
  v(r.timeLimitMinutes);
  v(r.retryOn);
  v(r.retryWaitMinutes);
  v(r.maxAttempts);
}

template <class V>
void VisitFields(SleepJobRequest& r, V&& v) {
  v(r.minutes);
  v(r.returnToQueue);
}

template <class V>
void VisitFields(BackupJobRequest& r, V&& v) {
  v(TextField{r.path, r.kPathWidth});
  v(r.keepCount);
}

template <class V>
void VisitFields(ScreenerJobRequest& r, V&& v) {
  v(TextField{r.setupName, r.kSetupNameWidth});
  v(r.saveAsSector);
  v(TextField{r.sectorName, r.kSectorNameWidth});
  v(r.clearSector);
  v(r.evaluationDate);
}

// The signals, fundamentals-import and screener texts get one more tab after their last field;
// reading ignores it, since the reader asks for no field after the last member.
template <class R>
constexpr bool kTrailingTab = std::is_same_v<R, SignalsJobRequest> || std::is_same_v<R, ImportFundamentalsJobRequest> ||
                              std::is_same_v<R, ScreenerJobRequest>;

// `first` suppresses the tab before the first field, so n fields give n-1 separators.
struct Writer {
  std::string out;
  bool first = true;
  void Separate() {
    if (!first) out += '\t';
    first = false;
  }
  void operator()(int32_t& n) {
    Separate();
    out += std::to_string(n);
  }
  void operator()(double& d) {
    Separate();
    char buf[400];
    // Fixed notation with six decimals: 1.5 gives "1.500000". The 400-byte buffer holds even the
    // largest double in fixed form; if to_chars reports an error, the field is left empty.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
    out.append(buf, ec == std::errc() ? end : buf);
  }
  void operator()(TextField f) {
    Separate();
    out += CutUtf8(f.text, f.width);
  }
};

// Leading blanks, an optional sign and the digits that follow; 0 without digits or out of range.
int32_t ReadInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t value = 0;
  size_t digits = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
    value = value * 10 + (s[i] - '0');
    // Returning once the magnitude exceeds 2147483648 keeps value from overflowing. 2147483648
    // itself survives the loop so that "-2147483648" can become INT32_MIN, while "2147483648"
    // fails the range test below and gives 0; " -42x" gives -42.
    if (value > INT32_MAX + int64_t{1}) return 0;
  }
  if (negative) value = -value;
  if (digits == 0 || value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

double ReadDouble(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // from_chars accepts a leading '-' but not '+', so the plus is skipped here; text that is not a
  // number, or overflows, reads as 0.
  if (i < s.size() && s[i] == '+') ++i;
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
  return ec == std::errc() ? value : 0;
}

struct Reader {
  std::string_view text;
  // NextField's cursor, -1 before the first call; `field` holds the text of the latest field
  // taken.
  FieldCursor cursor = -1;
  std::string field;
  void Next() {
    // A nonzero result from NextField empties the field, so members past the end of the text read
    // as 0 or as an empty text.
    if (NextField(text, field, cursor, '\t')) field.clear();
  }
  void operator()(int32_t& n) {
    Next();
    n = ReadInt(field);
  }
  void operator()(double& d) {
    Next();
    d = ReadDouble(field);
  }
  void operator()(TextField f) {
    Next();
    f.text.assign(CutUtf8(field, f.width));
  }
};

struct SeparatorCheck {
  bool found = false;
  void operator()(int32_t&) {}
  void operator()(double&) {}
  // Numbers cannot hold a tab or line break, so only text fields are searched; once set, found
  // stays true.
  void operator()(TextField f) { found = found || f.text.find_first_of("\t\r\n") != std::string::npos; }
};

template <class R>
std::string Format(R request) {
  Writer writer;
  VisitFields(request, writer);
  if (kTrailingTab<R>) writer.out += '\t';
  return writer.out;
}

template <class R>
bool HasSeparator(R request) {
  SeparatorCheck check;
  VisitFields(request, check);
  return check.found;
}

template <class R>
int Parse(std::string_view text, R& request) {
  // Resetting first means that members absent from the text, and any member not in the field list,
  // end up as in a value-initialized record; the result is always 0.
  request = R{};
  Reader reader;
  reader.text = text;
  VisitFields(request, reader);
  return 0;
}

}  // namespace

// Defines, for one request type, FormatJobParams, HasFieldSeparator and the named parser, each
// forwarding to the templates above.
#define MV_JOB_REQUEST_TEXT(Request, ParseName)                                                      \
  std::string FormatJobParams(const Request& request) { return Format(request); }                    \
  bool HasFieldSeparator(const Request& request) { return HasSeparator(request); }                   \
  int ParseName(std::string_view text, Request& request) { return Parse(text, request); }

MV_JOB_REQUEST_TEXT(StrategyJobRequest, ParseStrategyJobParams)
MV_JOB_REQUEST_TEXT(AnalysisJobRequest, ParseAnalysisJobParams)
MV_JOB_REQUEST_TEXT(SignalsJobRequest, ParseSignalsJobParams)
MV_JOB_REQUEST_TEXT(ImportPricesJobRequest, ParseImportPricesJobParams)
MV_JOB_REQUEST_TEXT(ImportSectorsJobRequest, ParseImportSectorsJobParams)
MV_JOB_REQUEST_TEXT(ImportFundamentalsJobRequest, ParseImportFundamentalsParams)
MV_JOB_REQUEST_TEXT(CommandlineJobRequest, ParseCommandlineJobParams)
MV_JOB_REQUEST_TEXT(SleepJobRequest, ParseSleepJobParams)
MV_JOB_REQUEST_TEXT(BackupJobRequest, ParseBackupJobParams)
MV_JOB_REQUEST_TEXT(ScreenerJobRequest, ParseScreenerJobParams)

#undef MV_JOB_REQUEST_TEXT

}  // namespace mv
