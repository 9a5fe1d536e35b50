// The Quotes Plus imports: prices (price import source 3) with the service's symbol and name
// changes and, when asked, each security's fundamentals file; and the sectors that the
// service's industry file and index components define (sector import source 3).
//
// Both open the library and its data before anything is removed or cleared: a library that
// is missing, incompatible, or faults while it starts leaves the prices, symbols and sectors
// as they were, and the job ends with the reader's text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/HashTable.h"
#include "import/ImportJobContext.h"
#include "import/PriceImportJob.h"
#include "import/QuotesPlusReader.h"
#include "import/SectorImportJob.h"

namespace mv {

constexpr const char* kQpSymbolChangeCollision = "Unable to change symbol from %s to %s.  %s already exists.";
constexpr const char* kQpSymbolChanged = "Symbol change entered from %s to %s.";
constexpr const char* kQpFundamentalsWriteFailed = "Unable to write to file %s";

// The name of an exchange made for a Quotes Plus exchange code ("01" NYSE ... "Exch <code>").
std::string QuotesPlusExchangeName(const std::string& code);

// Writes the security's fundamentals file from the reader's records for the symbol (the
// enumeration's current one): 0 when it was written or, without values, removed; 1 when it
// could not be written. `names` maps upper-cased fundamental names to their idents.
int QuotesPlusImportFundamentals(QuotesPlusReader& reader, const std::string& symbol, int32_t symIdent,
                                 HashTable<Etype>& names);

// The price source for one job; `context` gets the source's progress (null: the Processor's).
std::unique_ptr<PriceSource> MakeQuotesPlusPriceSource(const ImportPricesJobRequest& request,
                                                       const QuotesPlusSettings& settings,
                                                       ImportJobContext* context = nullptr);

// The sector source: Open loads the library, builds the groups and unloads it again.
class QuotesPlusSectorSource : public SectorSource {
 public:
  explicit QuotesPlusSectorSource(QuotesPlusSettings settings) : settings_(std::move(settings)) {}
  int Open(std::string* error) override;
  int32_t Count() override { return static_cast<int32_t>(sectors_.size()); }
  int ReadSector(ImportedSector& sector) override;

 private:
  QuotesPlusSettings settings_;
  std::vector<ImportedSector> sectors_;
  size_t next_ = 0;
};

// The sector names the Filter Import Sectors list offers for Quotes Plus, made safe; none when
// the library cannot be loaded or its data opened.
std::vector<std::string> ListQuotesPlusFilterSectors();

// Registers the price worker of source 3 and the sector worker of source 3. Returns 0.
int RegisterQuotesPlusImport();

}  // namespace mv
