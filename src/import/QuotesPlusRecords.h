// The records of the Quotes Plus library as the program reads them: fixed byte offsets,
// little-endian numbers, blank-padded texts. Every decoder is a pure function over a buffer of
// at least the record's size; a text field ends at its first NUL, and its trailing blanks are
// removed where the field says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "prices/PriceFile.h"

namespace mv {

// Sizes of the records (bytes the library writes at most, or that the program reads).
constexpr size_t kQpMasterBytes = 101;
constexpr size_t kQpMasterLookupBytes = 1010;  // the zeroed buffer of a lookup by symbol
constexpr size_t kQpBarBytes = 29;
constexpr size_t kQpComponentBytes = 12;
constexpr size_t kQpIndustryBytes = 110;
constexpr size_t kQpNameChangeBytes = 76;
constexpr size_t kQpContractBytes = 19;
constexpr size_t kQpCashBytes = 48;
constexpr size_t kQpCommodityBytes = 54;
constexpr size_t kQpZacksDataBytes = 1127;
constexpr size_t kQpZacksEpsBytes = 240;
constexpr size_t kQpAnalystBytes = 56;
constexpr size_t kQpEarnEstBytes = 202;
constexpr size_t kQpEecBytes = 168;

// Kinds of the master record (bytes 97 to 100).
constexpr int32_t QP_KIND_FUND = 2;
constexpr int32_t QP_KIND_CONTRACT = 3;
constexpr int32_t QP_KIND_CASH = 4;
constexpr int32_t QP_KIND_CONTINUOUS = 5;

// Little-endian fields.
int16_t QpInt16(const unsigned char* p);
int32_t QpInt32(const unsigned char* p);
float QpFloat(const unsigned char* p);
double QpDouble(const unsigned char* p);
void QpPutInt32(unsigned char* p, int32_t v);
// `width` bytes up to the first NUL.
std::string QpText(const unsigned char* p, size_t width);
// The same with trailing blanks removed.
std::string QpTrimmed(const unsigned char* p, size_t width);

// The master record's fields.
struct QuotesPlusMaster {
  std::string exchangeCode;  // bytes 0-1, as stored ("00" marks an index)
  std::string symbol;        // bytes 11-16, trailing blanks removed
  std::string rawSymbol;     // bytes 11-16 unchanged
  std::string name;          // bytes 17-44, trailing blanks removed
  std::string industryCode;  // bytes 45-59, trailing blanks removed
  float annualDividend = 0;  // bytes 66-69
  int32_t maintenanceDate = 0;  // bytes 87-90
  int32_t kind = 0;          // bytes 97-100
};
QuotesPlusMaster DecodeQuotesPlusMaster(const unsigned char* record);

// One bar as the library gives it.
struct QuotesPlusBar {
  int32_t date = 0;  // year x 10000 + month x 100 + day
  float open = 0, high = 0, low = 0, close = 0;
  int32_t volume = 0;
  float openInterest = 0;
};
QuotesPlusBar DecodeQuotesPlusBar(const unsigned char* record);
// The bar as a price record: volume unchanged for factor 0, else floor(factor x volume + 0.5);
// open interest truncated. Values beyond int32 are held at its limits (NaN gives 0).
PriceRecord QuotesPlusPriceRecord(const QuotesPlusBar& bar, double volumeFactor);

struct QuotesPlusComponent {
  std::string symbol;  // bytes 0-5, trailing blanks removed
  std::string index;   // bytes 6-11, trailing blanks removed
};
QuotesPlusComponent DecodeQuotesPlusComponent(const unsigned char* record);

struct QuotesPlusIndustry {
  std::string code;    // bytes 102-109, trailing blanks removed
  std::string first;   // bytes 2-51, trailing blanks removed, upper-cased
  std::string second;  // bytes 52-101, trailing blanks removed
};
QuotesPlusIndustry DecodeQuotesPlusIndustry(const unsigned char* record);

struct QuotesPlusNameChange {
  int32_t date = 0;
  std::string oldSymbol, newSymbol, oldName, newName;  // trailing blanks removed
};
QuotesPlusNameChange DecodeQuotesPlusNameChange(const unsigned char* record);

struct QuotesPlusContract {
  std::string code;  // bytes 0-7 up to a NUL
  int32_t month = 0;  // byte 8
  int32_t year = 0;   // bytes 9-10
};
QuotesPlusContract DecodeQuotesPlusContract(const unsigned char* record);

// A cash or commodity record.
struct QuotesPlusCommodity {
  char root[2] = {' ', ' '};  // bytes 8-9 as stored
  std::string name;           // bytes 10-47, trailing blanks removed
  std::string exchange;       // bytes 48-53, trailing blanks removed (commodity records only)
};
QuotesPlusCommodity DecodeQuotesPlusCash(const unsigned char* record);
QuotesPlusCommodity DecodeQuotesPlusCommodity(const unsigned char* record);

// "%c%c%02d%02d": root, month and year modulo 100 (SP, March 2012: SP0312).
std::string QuotesPlusContractSymbol(const char root[2], int32_t month, int32_t year);
// The commodity name, a blank, the month's three-letter name, a blank and the year; when the
// whole is longer than 35 characters the suffix replaces the name's end, so it is 35 long.
std::string QuotesPlusContractName(const std::string& commodityName, int32_t month, int32_t year);

// One fundamental value taken from a record.
struct QuotesPlusValue {
  int32_t date = 0;
  const char* name = "";
  double value = 0;
};
// Appends the values of each record in table order (float32 values rounded by their
// magnitude; int16, int32 and double values unchanged).
void DecodeQuotesPlusZacksData(const unsigned char* record, std::vector<QuotesPlusValue>& out);
// EPS then Sales of every entry with a valid period (YYYYMM), each when not 0, dated the
// period's last day.
void DecodeQuotesPlusZacksEps(const unsigned char* record, std::vector<QuotesPlusValue>& out);
void DecodeQuotesPlusAnalyst(const unsigned char* record, std::vector<QuotesPlusValue>& out);
void DecodeQuotesPlusEarnEst(const unsigned char* record, std::vector<QuotesPlusValue>& out);
void DecodeQuotesPlusEec(const unsigned char* record, std::vector<QuotesPlusValue>& out);
// "Annual Dividend" when not 0, then "Last Maintenance Date" when not 0 and `out` already holds
// a value.
void DecodeQuotesPlusMasterValues(const unsigned char* master, std::vector<QuotesPlusValue>& out);

}  // namespace mv
