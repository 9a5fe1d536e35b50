// The import pages of the Schedules Setup dialog without their windows: the Import Prices page
// with the sub-page of each price source (TeleChart 2007, Quotes Plus, MetaStock Format, Yahoo!
// Finance, MSN Money and ASCII files), the Import Fundamentals page and the Import Sectors page.
// For each: what it shows when it opens, its checks in order, the settings text its OK builds
// and the numbered settings it remembers. The pages in jobs/ui only show these states.
//
// Import Prices settings texts have 29 fields (see Schedules.h); the page writes fields 0 to 3
// and the source's sub-page fields 4 to 28. A sub-page opened for a stored Import Prices
// schedule reads its fields from the stored text even when the schedule was saved for another
// source (fields that source did not write read as empty); only the internet sub-pages read the
// text only when it is their own.
//
// Texts are checked against the widths of the job request they end up in, and a longer one is
// refused rather than cut. No text may hold a TAB or a line break (they would shift the fields).
// The symbol-list and sector file names the user types are bare file names: the files are
// written only inside the data folder's Symbols/ and Sectors/ folders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/SettingCatalogue.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

// --- Sources -------------------------------------------------------------------------------------

constexpr int32_t PRICE_SOURCE_TELECHART = 0;
constexpr int32_t PRICE_SOURCE_METASTOCK = 1;
constexpr int32_t PRICE_SOURCE_ASCII = 2;
constexpr int32_t PRICE_SOURCE_QUOTES_PLUS = 3;
constexpr int32_t PRICE_SOURCE_YAHOO = 4;
constexpr int32_t PRICE_SOURCE_MSN = 5;

struct SourceChoice {
  const char* label;
  int32_t source;
};
// The "Source Type:" lists in their order.
extern const SourceChoice kPriceSourceChoices[6];
extern const SourceChoice kSectorSourceChoices[4];

// --- Controls that a refusal puts the focus on ----------------------------------------------------
// Controls of a source sub-page are numbered kSourcePageField + their dialog number, so that they
// stay apart from the page's own.

constexpr int kSourcePageField = 100000;
constexpr int kVolumeMultiplierEdit = 1508;
constexpr int kFirstDateEdit = 1214;
constexpr int kLastDateEdit = 1215;
constexpr int kMetaStockFolderList = kSourcePageField + 1014;
constexpr int kMetaStockExchangeEdit = kSourcePageField + 1508;
constexpr int kMetaStockPrefixEdit = kSourcePageField + 1354;
constexpr int kSecuritiesListEdit = kSourcePageField + 1524;
constexpr int kIndexesListEdit = kSourcePageField + 1525;
constexpr int kTimeoutEdit = kSourcePageField + 1274;
constexpr int kExtensionEdit = kSourcePageField + 1529;
constexpr int kLayoutDirectoryEdit = kSourcePageField + 1479;
constexpr int kLayoutList = kSourcePageField + 1477;
constexpr int kEquityStringEdit = kSourcePageField + 1481;  // then index, mutual fund, futures, forex
constexpr int kSectorFileEdit = kSourcePageField + 1077;

// --- The Import Prices page ----------------------------------------------------------------------

constexpr size_t kImportPriceFieldCount = 29;

struct PricesPageState {
  int32_t source = PRICE_SOURCE_YAHOO;
  bool clearPrevious = false;  // "Import Prices and Symbols - Clear Previous Prices"
  bool useFirstDate = false;
  int32_t firstDate = 0;  // a DateInt, or a day offset from today below 1000
  bool useLastDate = false;
  int32_t lastDate = 0;
};

// A stored Import Prices schedule gives its source, clearing and dates; anything else the
// defaults (Yahoo! Finance, no clearing, 1 January 1980 and today, both dates off).
PricesPageState LoadPricesPage(const Schedule* record);
// The date the first-date field is reset to when the source changes.
int32_t FirstDateForSource(int32_t source);
// The 29 fields of a stored Import Prices schedule; none for any other record.
std::optional<std::vector<std::string>> StoredPriceFields(const Schedule* record);
// Fields 0 to 3 of the settings text (the rest empty, for the sub-page to fill).
std::vector<std::string> PricesPageFields(const PricesPageState& state);
// The settings text of the fields; MetaStock Format texts end with a closing TAB.
std::string JoinPriceSettings(const std::vector<std::string>& fields);

// A volume multiplier as "Multiply Volume By" shows it: up to six decimals, no trailing zeros;
// empty for 0 (the edit is then left as it is).
std::string VolumeMultiplierText(double value);
// The multiplier a sub-page shows: field 28 of a stored schedule, else the one remembered for the
// source in setting 373. Empty when it is 0.
std::string LoadVolumeMultiplier(int32_t source, const std::vector<std::string>* stored);
// The edit's text read as a number (locale-free; anything else reads as 0).
double ParseVolumeMultiplier(std::string_view text);
// The multiplier may not hold a TAB or a line break; the empty text counts as 0.
DialogCheck CheckVolumeMultiplier(std::string_view text);

// --- TeleChart 2007 and Quotes Plus ---------------------------------------------------------------

struct QuotesPlusBoxes {
  bool stock = true;  // "Import Stock Data": the mask's 0x02 ("no stock data") clear
  bool mutualFunds = false;
  bool individualContracts = false;
  bool continuousContracts = false;
  bool cashContracts = false;
};
QuotesPlusBoxes QuotesPlusBoxesOf(int32_t mask);
int32_t QuotesPlusMaskOf(const QuotesPlusBoxes& boxes);

struct FundamentalsSourceState {
  bool importFundamentals = false;
  QuotesPlusBoxes boxes;  // Quotes Plus only
};
// A stored schedule: field 20 (and for Quotes Plus field 22); a new one: setting 255 inverted
// (and setting 330).
FundamentalsSourceState LoadTeleChartSource(const std::vector<std::string>* stored);
FundamentalsSourceState LoadQuotesPlusSource(const std::vector<std::string>* stored);
// Fill fields 20 (and 22) and 28 and remember settings 255, 373 (and 330).
DialogCheck BuildTeleChartSource(const FundamentalsSourceState& state, const std::string& multiplier,
                                 std::vector<std::string>& fields);
DialogCheck BuildQuotesPlusSource(const FundamentalsSourceState& state, const std::string& multiplier,
                                  std::vector<std::string>& fields);

// --- MetaStock Format ---------------------------------------------------------------------------

struct MetaStockProductChoice {
  const char* label;
  int32_t product;
};
extern const MetaStockProductChoice kMetaStockProducts[4];

struct MetaStockSourceState {
  std::string indexPrefix;  // "Index Symbols Begin With:"
  std::string exchange;
  int32_t product = 0;
  std::vector<std::string> folders;
};
// A stored schedule: fields 4, 21 and 24 and its folder rows (122); a new one: setting 359.
MetaStockSourceState LoadMetaStockSource(const std::vector<std::string>* stored, int32_t scheduleIdent);
// "Index Symbols Begin With:" is only for Stocks/Indexes.
inline bool MetaStockPrefixEnabled(int32_t product) { return product == 0; }
// "Missing Directory" without a folder; texts wider than the request are refused. Fills fields
// 4, 21, 24 and 28, remembers setting 373 seq 1 and replaces the schedule's folder rows (122).
DialogCheck BuildMetaStockSource(const MetaStockSourceState& state, const std::string& multiplier,
                                 int32_t scheduleIdent, std::vector<std::string>& fields);

// The MetaStock-format reader of the market data import, asked whether a folder holds
// MetaStock-format data. The import installs a factory; without one every folder is accepted.
class MetaStockReader {
 public:
  virtual ~MetaStockReader() = default;
  virtual bool HasSymbol(const std::string& folder) = 0;
};
using MetaStockReaderFactory = std::function<std::unique_ptr<MetaStockReader>()>;
void SetMetaStockReaderFactory(MetaStockReaderFactory factory);

// The folder the browser opens on: setting 98 for price folders, or the setting given (99 for
// the Import Sectors dialog's sector folders).
std::string MetaStockBrowseStart(int32_t browseSetting = SETTING_METASTOCK_BROWSE_FOLDER);
// A folder chosen with "&Add": it is accepted when it or any folder below it holds
// MetaStock-format data; the chosen folder itself (not the one that answered) then joins the
// list unless it is there, and is remembered in the browse setting. Returns the list row to
// select, or -1 with the "Invalid Directory" refusal in `check`.
int AddMetaStockFolder(const std::string& chosen, std::vector<std::string>& folders, DialogCheck* check,
                       int32_t browseSetting = SETTING_METASTOCK_BROWSE_FOLDER);

// Replacing the folder rows (settings 122 or 124) of a schedule: the old rows go, one row per
// folder is written at ident x 1000 + position. Idents whose rows would not fit a seq, more than
// 1000 folders and folder paths over 254 bytes are refused.
DialogCheck CheckScheduleFolderRows(int32_t scheduleIdent, const std::vector<std::string>& folders, int field);
DialogCheck WriteScheduleFolderRows(int32_t settingIdent, int32_t scheduleIdent, const std::vector<std::string>& folders);

// --- Yahoo! Finance and MSN Money ----------------------------------------------------------------

// The countries of the source's "Country:" list, in order.
const std::vector<std::string>& InternetCountries(int32_t source);
// The symbol extension a country gives: ".TO" Canada, ".AX" Australia, ".NZ" New Zealand with
// Yahoo! Finance; empty otherwise.
std::string CountrySuffix(int32_t source, std::string_view country);
// The word of the source in the folders of index lists: "Yahoo" or "MSN".
const char* InternetSourceWord(int32_t source);
constexpr const char* kAllSecurities = "[All Securities]";
// "[All Securities]" and then the sectors of table pgp, as the sorted list shows them.
std::vector<std::string> InternetSectorChoices();

struct InternetSourceState {
  std::string country;
  std::string securitiesList;
  std::string indexesList;
  std::string sector = kAllSecurities;
  std::string timeout = "30";
  std::string extension;
  bool currentPrices = false;
};
// A stored schedule of this source gives its fields; otherwise the values remembered in the
// source's settings. A time-out outside 10 to 999 shows as 30; the extension always starts from
// the country's suffix.
InternetSourceState LoadInternetSource(int32_t source, const std::vector<std::string>* stored);
// A securities or indexes list must be named; the time-out check, bare list names; fills fields
// 6, 15 to 19, 23 and 28 and remembers the source's settings and its volume multiplier.
DialogCheck BuildInternetSource(int32_t source, const InternetSourceState& state, const std::string& multiplier,
                                std::vector<std::string>& fields);

// --- Symbol-list and sector files -----------------------------------------------------------------

// The template lines of a new symbol-list (securities or index) or sector file, CR LF each.
std::string SymbolListTemplate(bool indexList);
std::string SectorFileTemplate();
// A typed file name must be a bare name: no "/", "\", "..", control characters.
DialogCheck CheckBareFileName(std::string_view name, int field);

// Opens a file in the user's editor; 0 when a program was started.
using FileOpener = std::function<int(const std::string& path)>;
// "&Edit": the name is required and must be bare; a missing file is created from the template
// (a failure names the path); then the file is opened (a failure names the path).
DialogCheck EditSymbolListFile(int32_t source, const std::string& country, bool indexList, const std::string& name,
                               const FileOpener& open);
DialogCheck EditSectorFile(const std::string& name, const FileOpener& open);

// --- The layout editor of the ASCII and Import Fundamentals pages ---------------------------------

struct LayoutField {
  std::string label;
  int32_t code = 0;
};
extern const std::vector<LayoutField> kAsciiLayoutFields;
extern const std::vector<LayoutField> kFundamentalsLayoutFields;

// The two lists and their selections (-1: none). The available list keeps label order.
struct LayoutEditor {
  std::vector<LayoutField> available;
  std::vector<LayoutField> layout;
  int availableSelection = 0;
  int layoutSelection = -1;

  explicit LayoutEditor(const std::vector<LayoutField>& fields);
  // "---->", "<----", "Up", "Down": "No Items" without a selection.
  DialogCheck MoveIn();
  DialogCheck MoveOut();
  DialogCheck MoveUp();
  DialogCheck MoveDown();
  // A stored layout, code by code as "---->" would add it; unknown codes are skipped.
  void Load(std::string_view codes);
  std::vector<int32_t> Codes() const;
  // The codes joined by ","; "Record Overflow" when the text would exceed 99 characters.
  DialogCheck Text(std::string* text) const;
};

// --- ASCII price files ----------------------------------------------------------------------------

struct AsciiProductChoice {
  const char* label;
  int32_t product;
};
extern const AsciiProductChoice kAsciiProducts[6];
constexpr int32_t kAsciiProductFromField = 2;

struct AsciiSourceState {
  std::string directory;
  std::string layout;  // codes joined by ","
  int32_t delimiter = 0;
  int32_t symbolSource = 0;  // 0 from the file name, 1 from a field
  int32_t product = 0;
  int32_t bypassHeader = 0;
  std::string strings[5];  // equity, index, mutual fund, futures, forex
};
// A stored schedule gives fields 6 to 13 and 25 to 27; a new one setting 136. `multiplier` gets
// what "Multiply Volume By" shows (empty: unchanged).
AsciiSourceState LoadAsciiSource(const std::vector<std::string>* stored, std::string* multiplier);
// The identification strings are only for products "From Field In File".
inline bool AsciiStringsEnabled(int32_t product) { return product == kAsciiProductFromField; }
// The checks in order; fills fields 6 to 14 and 25 to 28 and remembers setting 136.
DialogCheck BuildAsciiSource(const AsciiSourceState& state, const std::string& multiplier,
                             std::vector<std::string>& fields);

// --- Import Fundamentals --------------------------------------------------------------------------

struct FundamentalsPageState {
  std::string directory;
  std::string layout;
  int32_t subDirectories = 0;  // 0 none, 1 contain the symbol, 2 contain YYYYMMDD
  int32_t fileNames = 0;       // 0 not relevant, 1 contain the symbol, 2 contain YYYYMMDD
  int32_t delimiter = 0;
  int32_t bypassHeader = 0;
  bool keepExisting = false;
};
FundamentalsPageState LoadFundamentalsPage(const Schedule* record);
// The checks in order; `layout` is the layout editor's codes.
DialogCheck BuildFundamentalsSettings(const FundamentalsPageState& state, const LayoutEditor& layout,
                                      std::string* settings);

// --- Import Sectors -------------------------------------------------------------------------------

struct SectorsPageState {
  int32_t source = PRICE_SOURCE_ASCII;
  bool keepExisting = false;
  bool watchLists = false;   // TeleChart 2007
  std::string sectorFile;    // ASCII: the name to select when the list holds it
  std::vector<std::string> folders;  // MetaStock Format
};
// A stored Import Sectors schedule gives its source, keep flag, watch lists, sector file and
// folder rows (124); a new one the keep flag of setting 345 and the sector file of setting 166.
SectorsPageState LoadSectorsPage(const Schedule* record);
// Always five fields; "Missing Directory" and "Missing Sector File" refusals; remembers setting
// 345 and replaces the folder rows.
DialogCheck BuildSectorsSettings(const SectorsPageState& state, int32_t scheduleIdent, std::string* settings);
// "&Filter...": refused while a sector import runs; otherwise the filter is not available yet.
DialogCheck CheckSectorFilter();

}  // namespace mv
