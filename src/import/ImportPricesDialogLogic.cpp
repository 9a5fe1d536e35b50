/*
 * Holds the Import Prices dialog's logic. Load functions read the numbered settings into page
 * states, Check functions refuse in a fixed order and fill the request, and Store or Remember
 * functions write the choices back. The ASCII page keeps its folder and a tab-joined layout line
 * in two sequences of one setting. CheckAsciiPage fills the request's fields before its layout
 * checks, so a refusal can leave the request partly filled.
 */
#include "import/ImportPricesDialogLogic.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/Dates.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "jobs/JobRequestText.h"
#include "jobs/Schedules.h"

namespace mv {
namespace {

DialogCheck Refuse(const char* text, const char* title, int field) { return DialogCheck{text, title, field}; }

std::string TrimTrailing(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::string SettingTextOf(int32_t ident, int32_t seq) {
  std::string text;
  GetSettingString(&SystemDb, ident, seq, &text);
  return text;
}

// Unlike a split that drops trailing empties, this keeps them: "a\t" gives {"a", ""} and "" gives
// {""}, so field positions stay fixed.
std::vector<std::string> SplitTabs(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find('\t', start);
    parts.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

// A missing or non-numeric field reads as 0.
int32_t IntOf(const std::vector<std::string>& parts, size_t i) {
  return i < parts.size() ? static_cast<int32_t>(std::atoi(parts[i].c_str())) : 0;
}
std::string TextOf(const std::vector<std::string>& parts, size_t i) { return i < parts.size() ? parts[i] : ""; }

std::string LayoutText(const std::vector<int32_t>& codes) {
  std::string text;
  for (int32_t code : codes) text += (text.empty() ? "" : ",") + std::to_string(code);
  return text;
}

bool HasLineBreakOrTab(const std::string& text) { return text.find_first_of("\t\r\n") != std::string::npos; }

}  // namespace

// The order here is the dialog's list order; its first entry is the fallback source.
const SourceChoice kImportPriceSources[6] = {{"Yahoo! Finance", PRICE_SOURCE_YAHOO}, {"MSN Money", PRICE_SOURCE_MSN},
                                             {"TeleChart 2007", PRICE_SOURCE_TELECHART},
                                             {"Quotes Plus", PRICE_SOURCE_QUOTES_PLUS},
                                             {"MetaStock Format", PRICE_SOURCE_METASTOCK},
                                             {"ASCII Format", PRICE_SOURCE_ASCII}};

const char* const kImportPriceOptions[3] = {"Import Prices and Symbols",
                                            "Import Prices and Symbols - Clear Previous Prices",
                                            "Import Prices and Symbols - Clear Previous Prices, Symbols and Sectors"};

// The codes match the 0..13 range that LoadAsciiPage accepts.
const std::vector<LayoutField> kAsciiPageFields = {
    {"Close Price", 7}, {"Date DMY", 3},     {"Date MDY", 2},      {"Date YMD", 1},          {"Exchange", 13},
    {"Filler", 0},      {"High Price", 5},   {"Low Price", 6},     {"Open Interest", 9},     {"Open Price", 4},
    {"Product Ident", 11}, {"Security Name", 12}, {"Symbol", 10}, {"Volume", 8}};

int32_t InitialImportSource() {
  const int32_t stored = GetSettingInt(&SystemDb, SETTING_LAST_PRICE_SOURCE, 0);
  if (stored == 0) return kImportPriceSources[0].source;
  // Stored 0 means nothing stored, so source 0 is kept as 1000 (see RememberImportSource). A
  // stored 1000 opens on source 0, while an unknown number opens on the first source.
  const int32_t source = stored == 1000 ? 0 : stored;
  for (const SourceChoice& c : kImportPriceSources)
    if (c.source == source) return source;
  return kImportPriceSources[0].source;
}

const char* ImportDatePicture(bool dayFirst) { return dayFirst ? "DD/MM/YYYY" : "MM/DD/YYYY"; }

// Both outputs are zeroed first, so any refusal leaves them at 0.
DialogCheck CheckImportDates(const ImportDateSelection& dates, int32_t* firstDate, int32_t* lastDate) {
  *firstDate = 0;
  *lastDate = 0;
  DayNumber first = 0, last = 0;
  const std::string firstText = TrimTrailing(dates.firstText), lastText = TrimTrailing(dates.lastText);
  // An unticked or blank date stays 0, which leaves that end of the range open.
  if (dates.useFirst && !firstText.empty()) {
    first = ParseDateTextToDayNumber(firstText);
    // A result below 1 means the text did not parse as a date.
    if (first < 1) return Refuse("The entered 'First Date' is invalid.", "Invalid Date", kImportFirstDatePicker);
  }
  if (dates.useLast && !lastText.empty()) {
    last = ParseDateTextToDayNumber(lastText);
    if (last < 1) return Refuse("The entered 'Last Date' is invalid.", "Invalid Date", kImportLastDatePicker);
  }
  static const DayNumber kEarliest = DateIntToDayNumber(19000101), kLatest = DateIntToDayNumber(21001231);
  const char* outside =
      "Morvelandium will only allow importing between the years of 1900 and 2100.  The entered Date Selection is not "
      "allowed.";
  // The order of checks is fixed: first-after-last comes before the year limits, and equal dates
  // are refused. For example, first 2020-01-05 and last 2020-01-05 is refused on the last-date
  // picker.
  if (first != 0) {
    if (last != 0 && last <= first)
      return Refuse("The entered 'Last Date' must be after the entered 'First Date'.", "Invalid Date Range",
                    kImportLastDatePicker);
    // Only a given first date is checked against 1900, and only a given last date against 2100.
    if (first < kEarliest) return Refuse(outside, "Invalid Date Range", kImportFirstDatePicker);
  }
  if (last > kLatest) return Refuse(outside, "Invalid Date Range", kImportLastDatePicker);
  *firstDate = first ? DayNumberToDateInt(first) : 0;
  *lastDate = last ? DayNumberToDateInt(last) : 0;
  return {};
}

// The multiplier is kept per source, using the source number as the sequence.
void RememberImportSource(int32_t source, double volumeMultiplier) {
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, source, volumeMultiplier);
  (void)PutSettingInt(&SystemDb, SETTING_LAST_PRICE_SOURCE, 0, source == 0 ? 1000 : source);
}

AsciiPageState LoadAsciiPage() {
  AsciiPageState page;
  page.directory = SettingTextOf(SETTING_ASCII_PRICE_LAYOUT, 0);
  const std::string remembered = SettingTextOf(SETTING_ASCII_PRICE_LAYOUT, 1);
  // With no remembered layout, the page opens with the folder alone and every other field left at
  // its default.
  if (remembered.empty()) return page;
  // Layout, stock and index strings, delimiter, symbol, product, bypass, an unused number, then
  // the mutual fund, futures and forex strings.
  const std::vector<std::string> f = SplitTabs(remembered);
  const std::string codes = TextOf(f, 0);
  // Empty pieces and codes outside 0..13 are dropped. For "1,,4,99", the 1 is kept, the empty
  // piece between the commas is skipped, the 4 is kept and the 99 is dropped, which gives {1, 4}.
  for (size_t start = 0; start < codes.size();) {
    size_t comma = codes.find(',', start);
    if (comma == std::string::npos) comma = codes.size();
    const int32_t code = std::atoi(codes.substr(start, comma - start).c_str());
    if (comma > start && code >= 0 && code <= 13) page.layout.push_back(code);
    start = comma + 1;
  }
  page.strings[0] = TextOf(f, 1);
  page.strings[1] = TextOf(f, 2);
  page.delimiter = IntOf(f, 3);
  page.symbolSource = IntOf(f, 4);
  page.product = IntOf(f, 5);
  page.bypassHeader = IntOf(f, 6);
  // Field 7 is skipped: StoreAsciiPage always writes 0.0 there.
  page.strings[2] = TextOf(f, 8);
  page.strings[3] = TextOf(f, 9);
  page.strings[4] = TextOf(f, 10);
  return page;
}

DialogCheck CheckAsciiPage(const AsciiPageState& page, ImportPricesJobRequest& request) {
  const std::string directory = TrimTrailing(page.directory);
  if (directory.empty()) return Refuse("A directory entry is required.", "Missing Directory", kAsciiDirectoryEdit);
  std::error_code ec;
  // The folder must be a directory that the process can read and search. A tab or line break, or a
  // length over the request's width, is refused with the same text.
  if (HasLineBreakOrTab(directory) || directory.size() > ImportPricesJobRequest::kFolderWidth ||
      !std::filesystem::is_directory(directory, ec) || access(directory.c_str(), R_OK | X_OK) != 0)
    return Refuse("The entered directory could not be found or accessed.", "Directory Error", kAsciiDirectoryEdit);

  std::string strings[5];
  for (int i = 0; i < 5; ++i) strings[i] = TrimTrailing(page.strings[i]);
  request.tabSeparated = page.delimiter;
  request.symbolFromField = page.symbolSource;
  request.product = page.product;
  request.skipHeader = page.bypassHeader;
  request.equityId = strings[0];
  request.indexId = strings[1];
  request.mutualFundId = strings[2];
  request.futuresId = strings[3];
  request.forexId = strings[4];
  request.folder = directory;

  const std::string layout = LayoutText(page.layout);
  // The width applies to the comma-joined text, not to the number of codes. For example, {7,3,4}
  // becomes "7,3,4" with five characters.
  if (layout.size() > ImportPricesJobRequest::kFieldSequenceWidth)
    return Refuse("Too many fields are specified in the record layout.", "Record Overflow", kAsciiLayoutList);
  request.fieldSequence = layout;

  auto has = [&](int32_t code) { return std::find(page.layout.begin(), page.layout.end(), code) != page.layout.end(); };
  // The symbol needs exactly one source: "From Field In File" requires code 10, and "From
  // Filename" forbids it.
  if (page.symbolSource == 1 && !has(10))
    return Refuse("The location of the Symbol field in the import has not been specified.", "Missing Symbol Definition",
                  kAsciiLayoutList);
  if (page.symbolSource == 0 && has(10))
    return Refuse("The Symbol cannot be specified as an import field since it is identified as coming from the Filename.",
                  "Multiple Symbol Definitions", kAsciiLayoutList);
  // Code 11 follows the same rule as the symbol, for the product value.
  const bool fromField = page.product == kAsciiProductFromField;
  if (fromField && !has(11))
    return Refuse("The location of the Product Ident in the import has not been specified.",
                  "Missing Product Ident Location", kAsciiLayoutList);
  if (!fromField && has(11))
    return Refuse("The Product Identification is not specified as coming from an import field.",
                  "Multiple Product Definitions", kAsciiLayoutList);
  // Any one of the three date orders (codes 1, 2, 3) satisfies the date requirement.
  if (!has(1) && !has(2) && !has(3))
    return Refuse("The Date is required but has not been specified in the import definitions.", "Missing Date",
                  kAsciiLayoutList);
  if (!has(4))
    return Refuse("The Open Price is required but has not been specified in the import definitions.",
                  "Missing Open Price", kAsciiLayoutList);
  if (!has(5))
    return Refuse("The High Price is required but has not been specified in the import definitions.",
                  "Missing High Price", kAsciiLayoutList);
  if (!has(6))
    return Refuse("The Low Price is required but has not been specified in the import definitions.",
                  "Missing Low Price", kAsciiLayoutList);
  if (!has(7))
    return Refuse("The Close Price is required but has not been specified in the import definitions.",
                  "Missing Close Price", kAsciiLayoutList);
  // The identification strings are checked only when the product comes from a field.
  if (fromField) {
    if (std::all_of(std::begin(strings), std::end(strings), [](const std::string& s) { return s.empty(); }))
      return Refuse("At least one Product Identification String must be configured.", "Missing Identification Strings",
                    kAsciiStockStringEdit);
    // Non-empty strings are compared case-insensitively against every earlier string, and focus
    // goes to the later one of the pair. If index is "IDX" and forex is "idx", i is 4 and focus
    // lands on 1485.
    for (int i = 1; i < 5; ++i) {
      if (strings[i].empty()) continue;
      for (int j = 0; j < i; ++j) {
        if (!strings[j].empty() && strcasecmp(strings[i].c_str(), strings[j].c_str()) == 0)
          return Refuse("The Product Identification Strings must be unique across products.",
                        "Invalid Identification Strings", kAsciiStockStringEdit + i);
      }
    }
  }
  // This runs for every product choice, because StoreAsciiPage joins the strings with tabs into
  // one setting line.
  for (const std::string& s : strings) {
    if (HasLineBreakOrTab(s))
      return Refuse("The Product Identification Strings must be unique across products.",
                    "Invalid Identification Strings", kAsciiStockStringEdit);
  }
  return {};
}

void StoreAsciiPage(const AsciiPageState& page) {
  const std::string directory = TrimTrailing(page.directory);
  std::string strings[5];
  for (int i = 0; i < 5; ++i) strings[i] = TrimTrailing(page.strings[i]);
  char text[1024];
  // The field order matches the indices read in LoadAsciiPage. snprintf cuts the line to 1023
  // characters if it is longer.
  std::snprintf(text, sizeof text, "%s\t%s\t%s\t%d\t%d\t%d\t%d\t%lf\t%s\t%s\t%s", LayoutText(page.layout).c_str(),
                strings[0].c_str(), strings[1].c_str(), page.delimiter, page.symbolSource, page.product,
                page.bypassHeader, 0.0, strings[2].c_str(), strings[3].c_str(), strings[4].c_str());
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingString(&SystemDb, SETTING_ASCII_PRICE_LAYOUT, 0, directory);
  (void)PutSettingString(&SystemDb, SETTING_ASCII_PRICE_LAYOUT, 1, text);
}

MetaStockPageState LoadMetaStockPage() {
  MetaStockPageState page;
  page.folders = ReadScheduleFolderRows(SETTING_METASTOCK_FOLDERS, 0);
  std::string prefix;
  // The ".^" default is replaced only when the call returns 0.
  if (GetSetting(&SystemDb, SETTING_METASTOCK_INDEX_PREFIX, 0, nullptr, nullptr, &prefix) == 0) page.indexPrefix = prefix;
  page.exchange = SettingTextOf(SETTING_METASTOCK_EXCHANGE, 0);
  page.product = GetSettingInt(&SystemDb, SETTING_METASTOCK_PRODUCT, 0);
  return page;
}

DialogCheck CheckMetaStockPage(const MetaStockPageState& page, ImportPricesJobRequest& request) {
  if (page.folders.empty())
    return Refuse("A Metastock Format directory must be entered before importing can take place.",
                  "No Directory Specified", kMetaStockFolderList);
  // The prefix is cut to two characters below the request's width.
  request.indexPrefix = page.indexPrefix.substr(0, ImportPricesJobRequest::kIndexPrefixWidth - 2);
  request.scheduleIdent = 0;
  request.metaStockExchange = TrimTrailing(page.exchange).substr(0, ImportPricesJobRequest::kMetaStockExchangeWidth);
  request.metaStockProduct = page.product;
  // The folder rows are written last, and their write result decides OK.
  return WriteScheduleFolderRows(SETTING_METASTOCK_FOLDERS, 0, page.folders);
}

void StoreMetaStockPage(const MetaStockPageState& page) {
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSetting(&SystemDb, SETTING_METASTOCK_INDEX_PREFIX, 0, 0, 0.0,
                   page.indexPrefix.substr(0, 255).c_str());
  (void)PutSettingString(&SystemDb, SETTING_METASTOCK_EXCHANGE, 0, page.exchange);
  (void)PutSettingInt(&SystemDb, SETTING_METASTOCK_PRODUCT, 0, page.product);
}

bool ImportFundamentalsTicked() { return GetSettingInt(&SystemDb, SETTING_NO_FUNDAMENTALS, 0) != 1; }

void FillFundamentals(bool ticked, ImportPricesJobRequest& request) {
  request.importFundamentals = ticked ? 1 : 0;
  (void)PutSettingInt(&SystemDb, SETTING_NO_FUNDAMENTALS, 0, ticked ? 0 : 1);
}

void FillQuotesPlus(const QuotesPlusBoxes& boxes, ImportPricesJobRequest& request) {
  request.quotesPlusOptions = QuotesPlusMaskOf(boxes);
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_QUOTES_PLUS_OPTIONS, 0, request.quotesPlusOptions);
}

QuotesPlusBoxes LoadQuotesPlusPage() { return QuotesPlusBoxesOf(GetSettingInt(&SystemDb, SETTING_QUOTES_PLUS_OPTIONS, 0)); }

ImportPricesJobRequest RequestFromPriceFields(const std::vector<std::string>& f) {
  // Not queued by a schedule: 0 where a schedule's ident would stand.
  return ImportPricesRequestOfTexts(ImportPricesParameterTexts(f, 0));
}

}  // namespace mv
