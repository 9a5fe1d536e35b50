// links: mv_import mv_jobs mv_prices mv_db mv_core
// Feeds arbitrary bytes to the decoders of the Quotes Plus library's records: the input, padded
// with zeros, as every kind of record, and each record-sized part of it as a bar, a master
// record and a futures record, with the symbols and names made from them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "import/QuotesPlusRecords.h"

namespace {

void DecodeEverything(const unsigned char* r, double factor) {
  using namespace mv;
  std::vector<QuotesPlusValue> values;
  (void)DecodeQuotesPlusMaster(r);
  (void)QuotesPlusPriceRecord(DecodeQuotesPlusBar(r), factor);
  (void)DecodeQuotesPlusComponent(r);
  (void)DecodeQuotesPlusIndustry(r);
  (void)DecodeQuotesPlusNameChange(r);
  const QuotesPlusContract contract = DecodeQuotesPlusContract(r);
  const QuotesPlusCommodity commodity = DecodeQuotesPlusCommodity(r);
  (void)DecodeQuotesPlusCash(r);
  (void)QuotesPlusContractSymbol(commodity.root, contract.month, contract.year);
  (void)QuotesPlusContractName(commodity.name, contract.month, contract.year);
  DecodeQuotesPlusZacksData(r, values);
  DecodeQuotesPlusZacksEps(r, values);
  DecodeQuotesPlusAnalyst(r, values);
  DecodeQuotesPlusEarnEst(r, values);
  DecodeQuotesPlusEec(r, values);
  DecodeQuotesPlusMasterValues(r, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The largest record is 1127 bytes.
  constexpr size_t kArea = 1200;
  std::vector<unsigned char> record(kArea, 0);
  std::memcpy(record.data(), data, std::min(size, kArea));
  double factor = 0;
  if (size >= sizeof factor) std::memcpy(&factor, data, sizeof factor);
  DecodeEverything(record.data(), factor);
  for (size_t at = 0; at + mv::kQpBarBytes <= size; at += mv::kQpBarBytes) {
    std::vector<unsigned char> chunk(kArea, 0);
    std::memcpy(chunk.data(), data + at, mv::kQpBarBytes);
    DecodeEverything(chunk.data(), 0.5);
  }
  return 0;
}
