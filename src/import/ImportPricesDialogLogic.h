// The Import Prices dialog without its window: the choices it opens with, its checks in order
// (each a refusal with its text, title and the control that takes the focus), the request its
// OK builds and the numbered settings of the system database it remembers. The window in
// import/ui only shows these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/JobRequests.h"
#include "db/SettingCatalogue.h"
#include "jobs/ImportSchedulePages.h"
#include "prices/DialogCheck.h"

namespace mv {

// Controls a refusal puts the focus on.
constexpr int kImportFirstDatePicker = 1214;
constexpr int kImportLastDatePicker = 1215;
constexpr int kAsciiDirectoryEdit = 1479;
constexpr int kAsciiLayoutList = 1477;
constexpr int kAsciiStockStringEdit = 1481;  // then index, mutual fund, futures and forex: 1482 to 1485

// "Source Type:" in its order, with the source numbers.
extern const SourceChoice kImportPriceSources[6];
// The "Options" radios: request field 2.
extern const char* const kImportPriceOptions[3];

// The source the dialog opens with: the one last queued (setting 148), else the first of the
// list.
int32_t InitialImportSource();
// The picture beside the date pickers in the user's day and month order.
const char* ImportDatePicture(bool dayFirst);

// The date selection as the dialog holds it: each date used when its box is ticked, typed as a
// date in the user's order or as TODAY, TODAY+n, TODAY-n.
struct ImportDateSelection {
  bool useFirst = false;
  std::string firstText;
  bool useLast = false;
  std::string lastText;
};
// Checks the dates in the dialog's order and gives them as DateInt (0 when not used).
DialogCheck CheckImportDates(const ImportDateSelection& dates, int32_t* firstDate, int32_t* lastDate);

// What OK remembers before the source's own checks: the volume multiplier of the source
// (setting 373) and the source (setting 148).
void RememberImportSource(int32_t source, double volumeMultiplier);

// ---- The ASCII Format page ----

// "Available Fields:" in its sorted order.
extern const std::vector<LayoutField> kAsciiPageFields;

struct AsciiPageState {
  std::string directory;
  std::vector<int32_t> layout;  // field codes in line order
  int32_t delimiter = 0;        // 0 comma, 1 tab
  int32_t symbolSource = 0;     // 0 "From Filename", 1 "From Field In File"
  int32_t product = 0;          // request field 13 value
  int32_t bypassHeader = 0;
  std::string strings[5];  // stock, index, mutual fund, futures, forex
};
// The page as it opens: the folder and the layout remembered in setting 136.
AsciiPageState LoadAsciiPage();
// The page's checks of OK in order; fills the request's ASCII fields. The folder must exist
// and be readable.
DialogCheck CheckAsciiPage(const AsciiPageState& page, ImportPricesJobRequest& request);
// Setting 136: sequence 0 the folder, sequence 1 the layout with the combos and strings.
void StoreAsciiPage(const AsciiPageState& page);

// ---- The MetaStock Format page ----

struct MetaStockPageState {
  std::vector<std::string> folders;
  int32_t product = 0;
  std::string exchange;
  std::string indexPrefix = ".^";
};
// The page as it opens: its folders (setting 122), prefixes (47, ".^" when missing), exchange
// (322) and product (359).
MetaStockPageState LoadMetaStockPage();
// OK's check of the page; fills request fields 5, 6, 22 and 25 and stores the folder list.
DialogCheck CheckMetaStockPage(const MetaStockPageState& page, ImportPricesJobRequest& request);
// What the page stores when the dialog closes, after OK or Cancel alike: 47, 322 and 359.
void StoreMetaStockPage(const MetaStockPageState& page);

// ---- TeleChart 2007 and Quotes Plus ----

// "Import Fundamental Data" as the dialog opens it for the source: ticked unless setting 255 is 1.
bool ImportFundamentalsTicked();
// Request field 21 and setting 255 from the box (sources 0 and 3).
void FillFundamentals(bool ticked, ImportPricesJobRequest& request);
// Request field 23 and setting 330 from the Quotes Plus page's boxes.
void FillQuotesPlus(const QuotesPlusBoxes& boxes, ImportPricesJobRequest& request);
QuotesPlusBoxes LoadQuotesPlusPage();

// ---- Other sources ----

// The request the settings fields of an Import Prices schedule text give (the sub-pages of the
// other sources fill those fields); option, dates and multiplier are the dialog's own.
ImportPricesJobRequest RequestFromPriceFields(const std::vector<std::string>& fields);

}  // namespace mv
