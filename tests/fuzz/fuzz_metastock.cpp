// links: mv_import mv_jobs mv_prices mv_db mv_core
// Feeds arbitrary bytes to the MetaStock-format readers: as each of the three index files, and
// as a data file of every field count, daily and intraday.
#include <cstdint>
#include <string_view>
#include <vector>

#include "import/MetaStockReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)mv::ParseMasterFile(bytes);
  (void)mv::ParseEmasterFile(bytes);
  (void)mv::ParseXmasterFile(bytes);
  std::vector<mv::PriceRecord> bars;
  for (int32_t fields = 4; fields <= 9; ++fields) {
    for (bool intraday : {false, true}) {
      mv::MetaStockSecurity layout;
      layout.fields = fields;
      layout.intraday = intraday;
      (void)mv::ParseMetaStockData(bytes, layout, bars, nullptr);
    }
  }
  return 0;
}
