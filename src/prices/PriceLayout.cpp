// Byte layout of the price file: the header and the records, encoded field by field in
// little-endian order whatever the machine, and the conversions between records and bars.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Numbers.h"
#include "core/Strings.h"
#include "prices/LittleEndian.h"
#include "prices/PriceFile.h"

namespace mv {
namespace {

using le::GetInt32;
using le::PutFloat;
using le::PutInt32;

// Narrows to single precision; values beyond its range become infinities, as the hardware
// conversion gives, without relying on a conversion the language leaves undefined.
float NarrowPrice(double x) {
  if (x > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (x < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

}  // namespace

PriceFileHeader MakePriceFileHeader(int32_t ident, const std::string& symbol, int32_t appended) {
  PriceFileHeader header;
  header.magic = PRICE_FILE_MAGIC;
  header.ident = ident;
  // The symbol is copied with its terminator; a 25-character symbol has its terminator where
  // the appended count goes, so the count's first digit replaces it. A longer symbol is cut
  // at a character boundary, never inside a UTF-8 character.
  std::string_view text(symbol.c_str(), strnlen(symbol.c_str(), symbol.size()));
  text = CutUtf8(text, PRICE_SYMBOL_LENGTH);
  std::memcpy(header.symbol, text.data(), text.size());
  if (appended >= 0) {
    int32_t n = std::min(appended, PRICE_MAX_APPENDED);
    header.appended[0] = static_cast<char>('0' + n / 100);
    header.appended[1] = static_cast<char>('0' + n / 10 % 10);
    header.appended[2] = static_cast<char>('0' + n % 10);
  }
  return header;
}

std::string PriceFileSymbol(const PriceFileHeader& header) {
  const char* end = static_cast<const char*>(std::memchr(header.symbol, '\0', PRICE_SYMBOL_LENGTH));
  size_t length = end ? static_cast<size_t>(end - header.symbol) : PRICE_SYMBOL_LENGTH;
  return std::string(header.symbol, length);
}

int32_t PriceFileAppendedCount(const PriceFileHeader& header) {
  int32_t n = 0;
  for (char c : header.appended) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

void EncodePriceFileHeader(const PriceFileHeader& header, unsigned char out[PRICE_HEADER_SIZE]) {
  PutInt32(out, header.magic);
  PutInt32(out + 4, header.ident);
  std::memcpy(out + 8, header.symbol, sizeof header.symbol);
  std::memcpy(out + 33, header.appended, sizeof header.appended);
  std::memcpy(out + 36, header.reserved, sizeof header.reserved);
}

PriceFileHeader DecodePriceFileHeader(const unsigned char in[PRICE_HEADER_SIZE]) {
  PriceFileHeader header;
  header.magic = GetInt32(in);
  header.ident = GetInt32(in + 4);
  std::memcpy(header.symbol, in + 8, sizeof header.symbol);
  std::memcpy(header.appended, in + 33, sizeof header.appended);
  std::memcpy(header.reserved, in + 36, sizeof header.reserved);
  return header;
}

void EncodePriceRecord(const PriceRecord& record, unsigned char out[PRICE_RECORD_SIZE]) {
  PutInt32(out, record.date);
  PutFloat(out + 4, record.open);
  PutFloat(out + 8, record.high);
  PutFloat(out + 12, record.low);
  PutFloat(out + 16, record.close);
  PutInt32(out + 20, record.volume);
  PutInt32(out + 24, record.openInterest);
}

PriceRecord PriceBarToRecord(const Prices& bar) {
  PriceRecord record;
  record.date = bar.date;
  record.open = NarrowPrice(bar.open);
  record.high = NarrowPrice(bar.high);
  record.low = NarrowPrice(bar.low);
  record.close = NarrowPrice(bar.close);
  record.volume = bar.volume;
  record.openInterest = bar.openInterest;
  return record;
}

void ReversePriceRecords(PriceRecord* records, int count) {
  if (records && count > 1) std::reverse(records, records + count);
}

void ReversePriceBars(Prices* bars, int count) {
  if (bars && count > 1) std::reverse(bars, bars + count);
}

}  // namespace mv
