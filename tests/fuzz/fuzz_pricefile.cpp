// links: mv_prices mv_core
// Feeds arbitrary bytes to the price store as a price file: every reader and periodicity, the
// price checks on the decoded records, and the merge of a download built from the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "prices/PriceFile.h"
#include "prices/PriceUpdate.h"
#include "prices/PriceValidation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::PricesPath = mv::fuzz::Folder("fuzz_pricefile");
  const int32_t ident = 1;
  std::string path = mv::MakePriceFilePath(ident);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  // Thresholds from the first bytes, so that every check gets exercised.
  mv::ExcessiveChangeFactor = size > 0 ? data[0] % 5 : 0;
  mv::MaxMissingPriceDays = size > 1 ? data[1] % 8 : 0;
  mv::CheckZeroClosePrices = size > 2 ? data[2] & 1 : 0;
  mv::CheckLowNotAtLow = size > 2 ? (data[2] >> 1) & 1 : 0;
  mv::CheckHighNotAtHigh = size > 2 ? (data[2] >> 2) & 1 : 0;

  int32_t count = mv::CountPriceBars(ident);
  std::vector<mv::Prices> bars(static_cast<size_t>(count) + 1);
  mv::PriceFileHeader header;
  for (int p = mv::PERIOD_DAILY; p <= mv::PERIOD_LAST_NDAY; ++p) {
    mv::LinkList list;
    mv::ReadPriceFile(nullptr, ident, &header, bars.data(), static_cast<int>(bars.size()), p, &list);
    mv::ReadPriceFile(nullptr, ident, &header, bars.data(), static_cast<int>(bars.size()), p, &list);
  }
  mv::ReadPriceBarsInRange(nullptr, ident, &header, bars.data(), static_cast<int>(bars.size()), 20000000, 20201231);
  std::vector<mv::PriceRecord> records;
  mv::ReadPriceRecordsInRange(nullptr, ident, &header, 0, 99999999, records);

  // Records written back and read again come back byte for byte.
  if (mv::WritePriceRecords(nullptr, 2, mv::PriceFileSymbol(header), records.data(),
                            static_cast<int>(records.size())) == 0) {
    std::vector<mv::PriceRecord> again;
    mv::ReadPriceRecordsInRange(nullptr, 2, nullptr, 0, 99999999, again);
    if (again.size() != records.size()) __builtin_trap();
    for (size_t i = 0; i < records.size(); ++i) {
      unsigned char a[mv::PRICE_RECORD_SIZE], b[mv::PRICE_RECORD_SIZE];
      mv::EncodePriceRecord(records[i], a);
      mv::EncodePriceRecord(again[i], b);
      if (std::memcmp(a, b, sizeof a) != 0) __builtin_trap();
    }
  }

  int32_t n = static_cast<int32_t>(records.size()), code, date, gap;
  std::vector<mv::PriceRecord> checked = records;
  mv::ValidatePriceRecords(checked.data(), &n, &code, &date, &gap);

  // A download made of the file's own daily bars, shifted by the first byte.
  int got = mv::ReadPriceFile(nullptr, ident, &header, bars.data(), static_cast<int>(bars.size()), 0, nullptr);
  if (got > 0) {
    size_t skip = size > 0 ? data[0] % 8 : 0;
    std::vector<mv::Prices> download(bars.begin() + static_cast<long>(std::min<size_t>(skip, got)), bars.begin() + got);
    mv::Prices current = download.empty() ? mv::Prices{} : download.back();
    current.date += 1;
    mv::MergeDownloadedPrices(ident, download.data(), static_cast<int>(download.size()), &current, &code, &date, &gap);
    int32_t written = 0;
    mv::UpdatePriceFile(nullptr, ident, "FUZZ", download, &current, &code, &date, &gap, &written);
    mv::ReadPriceFile(nullptr, ident, &header, bars.data(), static_cast<int>(bars.size()), 1, nullptr);
  }
  return 0;
}
