/*
 * Decodes fixed-layout Quotes Plus records from raw byte buffers into the program's structs and
 * into lists of named values. Every number is assembled byte by byte in little-endian order by the
 * Qp readers, so decoding depends on neither host byte order nor alignment. Texts are cut at the
 * first NUL and, where trimmed, lose their trailing spaces. The struct decoders read fixed
 * offsets, while the table-driven fundamental decoders walk static Field tables through ReadField
 * and AddFields. Each decoder keeps no state, so calls may come in any order.
 */
#include "import/QuotesPlusRecords.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Dates.h"
#include "core/Fundamentals.h"
#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Indexed by month - 1, so only months 1 to 12 may reach it; QuotesPlusContractName checks that
// range first.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Converts a double to int32 without undefined behaviour on out-of-range input. NaN gives 0 and
// values at or past the limits saturate, so 3e9 becomes 2147483647 and -3e9 becomes -2147483648;
// values in range are truncated toward zero by the cast.
int32_t ClampToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Chooses which Qp reader ReadField uses for a table entry: I16 and I32 are signed integers, F32
// and F64 are IEEE floats.
enum class Width { I16, I32, F32, F64 };

// One entry of a decode table: the byte offset from the record's start, the stored width and the
// value name. The name is a string literal with static storage, so the pointer copied into each
// QuotesPlusValue stays valid as long as the output does.
struct Field {
  size_t offset;
  Width width;
  const char* name;
};

// Widens every kind to double; only F32 values pass through RoundByMagnitude, while integers and
// doubles are returned as read.
double ReadField(const unsigned char* record, const Field& f) {
  switch (f.width) {
    case Width::I16: return QpInt16(record + f.offset);
    case Width::I32: return QpInt32(record + f.offset);
    case Width::F32: return RoundByMagnitude(QpFloat(record + f.offset));
    case Width::F64: return QpDouble(record + f.offset);
  }
  // Reached only for a Width outside the four listed values, which yields 0.
  return 0;
}

// N is deduced from the array, so each table's own length drives the loop; entries are appended in
// table order, all dated kCurrentFundamentalDate.
template <size_t N>
void AddFields(const unsigned char* record, const Field (&fields)[N], std::vector<QuotesPlusValue>& out) {
  for (const Field& f : fields) out.push_back({kCurrentFundamentalDate, f.name, ReadField(record, f)});
}

}  // namespace

// Byte 0 is the low byte: 0x34,0x12 gives 0x1234, and 0xFF,0xFF gives -1 through the
// unsigned-to-signed cast.
int16_t QpInt16(const unsigned char* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Assembles four bytes, least significant first, in unsigned arithmetic so that shifting byte 3
// into the top bit is defined; 0x01,0,0,0x80 gives -2147483647.
int32_t QpInt32(const unsigned char* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(u);
}

// Reuses the integer reader for the byte order, then copies the 32 bits into a float with memcpy
// rather than a pointer cast, which keeps the reinterpretation well defined.
float QpFloat(const unsigned char* p) {
  const uint32_t u = static_cast<uint32_t>(QpInt32(p));
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The loop starts at byte 7 and shifts each lower byte in after it, so byte 7 ends as the most
// significant and byte 0 as the least.
double QpDouble(const unsigned char* p) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// Inverse of QpInt32: writes the low byte first into the four bytes at p.
void QpPutInt32(unsigned char* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Stops at the first NUL inside the width, or takes all width bytes when there is none: "AB\0C"
// with width 4 gives "AB". A completely filled field has no terminator, so the width is what
// bounds the read.
std::string QpText(const unsigned char* p, size_t width) {
  const void* nul = std::memchr(p, 0, width);
  const size_t n = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : width;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Only spaces are removed, not tabs, and only after the NUL cut: "IBM   " gives "IBM", while "
// IBM" keeps its leading space.
std::string QpTrimmed(const unsigned char* p, size_t width) {
  std::string s = QpText(p, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

QuotesPlusMaster DecodeQuotesPlusMaster(const unsigned char* r) {
  QuotesPlusMaster m;
  m.exchangeCode = QpText(r, 2);
  // rawSymbol keeps all six bytes, NULs and padding included, unlike symbol below, which stops at
  // a NUL and drops trailing spaces.
  m.rawSymbol = std::string(reinterpret_cast<const char*>(r + 11), 6);
  m.symbol = QpTrimmed(r + 11, 6);
  m.name = QpTrimmed(r + 17, 28);
  m.industryCode = QpTrimmed(r + 45, 15);
  m.annualDividend = QpFloat(r + 66);
  m.maintenanceDate = QpInt32(r + 87);
  m.kind = QpInt32(r + 97);
  return m;
}

// Bar layout: month at byte 0, day at byte 1, year as int16 at bytes 2-3, four price floats from
// byte 4, volume int32 at 20 and open interest float at 25.
QuotesPlusBar DecodeQuotesPlusBar(const unsigned char* r) {
  QuotesPlusBar b;
  // Packs the date as YYYYMMDD: month 3, day 15 and year 2012 give 2012 x 10000 + 300 + 15 =
  // 20120315.
  b.date = QpInt16(r + 2) * 10000 + r[0] * 100 + r[1];
  b.open = QpFloat(r + 4);
  b.high = QpFloat(r + 8);
  b.low = QpFloat(r + 12);
  b.close = QpFloat(r + 16);
  b.volume = QpInt32(r + 20);
  b.openInterest = QpFloat(r + 25);
  return b;
}

PriceRecord QuotesPlusPriceRecord(const QuotesPlusBar& bar, double volumeFactor) {
  PriceRecord p;
  p.date = bar.date;
  p.open = bar.open;
  p.high = bar.high;
  p.low = bar.low;
  p.close = bar.close;
  // A factor of 0 means no scaling; otherwise the product is rounded half up and clamped. Factor
  // 0.01 with volume 12345 gives floor(123.45 + 0.5) = 123, and factor 0.5 with volume 5 gives
  // floor(3.0) = 3.
  p.volume = volumeFactor == 0 ? bar.volume : ClampToInt32(std::floor(volumeFactor * bar.volume + 0.5));
  // Truncates toward zero, so 12.9 gives 12 and -3.7 gives -3; NaN and values beyond int32 are
  // handled by ClampToInt32.
  p.openInterest = ClampToInt32(std::trunc(static_cast<double>(bar.openInterest)));
  return p;
}

QuotesPlusComponent DecodeQuotesPlusComponent(const unsigned char* r) {
  // The braced return fills symbol from bytes 0-5 and then index from bytes 6-11, following the
  // struct's member order.
  return {QpTrimmed(r, 6), QpTrimmed(r + 6, 6)};
}

QuotesPlusIndustry DecodeQuotesPlusIndustry(const unsigned char* r) {
  QuotesPlusIndustry i;
  // Only first is upper-cased, after trimming; second and code keep their case, and bytes 0-1 are
  // not read.
  i.first = ToUpperAscii(QpTrimmed(r + 2, 50));
  i.second = QpTrimmed(r + 52, 50);
  i.code = QpTrimmed(r + 102, 8);
  return i;
}

QuotesPlusNameChange DecodeQuotesPlusNameChange(const unsigned char* r) {
  QuotesPlusNameChange c;
  // Unlike a bar, the year comes first: an int16 year at bytes 0-1, the month at byte 2 and the
  // day at byte 3, packed as YYYYMMDD.
  c.date = QpInt16(r) * 10000 + r[2] * 100 + r[3];
  c.oldSymbol = QpTrimmed(r + 4, 6);
  c.oldName = QpTrimmed(r + 10, 30);
  c.newSymbol = QpTrimmed(r + 40, 6);
  c.newName = QpTrimmed(r + 46, 30);
  return c;
}

QuotesPlusContract DecodeQuotesPlusContract(const unsigned char* r) {
  QuotesPlusContract c;
  // code is cut at a NUL but keeps its trailing blanks; month is one unsigned byte (0-255) and
  // year a signed int16.
  c.code = QpText(r, 8);
  c.month = r[8];
  c.year = QpInt16(r + 9);
  return c;
}

QuotesPlusCommodity DecodeQuotesPlusCash(const unsigned char* r) {
  QuotesPlusCommodity c;
  // root keeps bytes 8 and 9 raw, blanks and NULs included; bytes 0-7 are not read, and exchange
  // stays empty, so a cash record needs only 48 bytes.
  c.root[0] = static_cast<char>(r[8]);
  c.root[1] = static_cast<char>(r[9]);
  c.name = QpTrimmed(r + 10, 38);
  return c;
}

QuotesPlusCommodity DecodeQuotesPlusCommodity(const unsigned char* r) {
  // A commodity record is a cash record followed by a six-byte exchange at bytes 48-53, hence the
  // reuse.
  QuotesPlusCommodity c = DecodeQuotesPlusCash(r);
  c.exchange = QpTrimmed(r + 48, 6);
  return c;
}

std::string QuotesPlusContractSymbol(const char root[2], int32_t month, int32_t year) {
  char text[32];
  // The double modulo keeps the two-digit year non-negative: 2012 gives 12 and -5 gives (-5 + 100)
  // % 100 = 95. The month gets at least two digits, so 3 prints as "03".
  std::snprintf(text, sizeof text, "%c%c%02d%02d", root[0], root[1], static_cast<int>(month),
                static_cast<int>(((year % 100) + 100) % 100));
  return text;
}

std::string QuotesPlusContractName(const std::string& commodityName, int32_t month, int32_t year) {
  char suffix[48];
  // Months outside 1-12 are printed as numbers, so month 13 gives " 13 2012" rather than an
  // out-of-range kMonthNames lookup.
  if (month >= 1 && month <= 12)
    std::snprintf(suffix, sizeof suffix, " %s %d", kMonthNames[month - 1], static_cast<int>(year));
  else
    std::snprintf(suffix, sizeof suffix, " %d %d", static_cast<int>(month), static_cast<int>(year));
  const std::string tail = suffix;
  constexpr size_t kWidth = 35;
  // "CRUDE OIL" (9) plus " Mar 2012" (9) makes 18 and is returned whole; a 40-character name with
  // the same suffix is cut to 26 characters, so the result is exactly 35.
  if (commodityName.size() + tail.size() <= kWidth) return commodityName + tail;
  if (tail.size() >= kWidth) return tail.substr(0, kWidth);
  return commodityName.substr(0, kWidth - tail.size()) + tail;
}

void DecodeQuotesPlusZacksData(const unsigned char* r, std::vector<QuotesPlusValue>& out) {
  // Twenty-one values at offsets 1024 to 1104, four bytes apart; Shares Short is an int32 and so
  // is not rounded.
  static const Field kFields[] = {
      {1024, Width::F32, "EPS Growth - 1 Year"},
      {1028, Width::F32, "EPS Growth - 5 Year"},
      {1032, Width::F32, "EPS Projected Growth - 1 Year"},
      {1036, Width::F32, "EPS Projected Growth - 2 Year"},
      {1040, Width::F32, "EPS Projected Growth - 3 to 5 Year"},
      {1044, Width::F32, "Sales Growth - 1 Year"},
      {1048, Width::F32, "Sales Growth - 5 Year"},
      {1052, Width::F32, "Book Value Per Share"},
      {1056, Width::F32, "Sales - Trailing Twelve Months"},
      {1060, Width::F32, "Beta"},
      {1064, Width::F32, "EPS Trailing Twelve Months"},
      {1068, Width::F32, "PE Range - High"},
      {1072, Width::F32, "PE Range - Low"},
      {1076, Width::F32, "PE Growth"},
      {1080, Width::F32, "Shares Outstanding"},
      {1084, Width::I32, "Shares Short"},
      {1088, Width::F32, "Institutional Holdings"},
      {1092, Width::F32, "Long Term Debt To Equity"},
      {1096, Width::F32, "Cash Flow Per Share"},
      {1100, Width::F32, "Return on Equity"},
      {1104, Width::F32, "Shares Float"},
  };
  AddFields(r, kFields, out);
}

void DecodeQuotesPlusZacksEps(const unsigned char* r, std::vector<QuotesPlusValue>& out) {
  // Walks 20 entries of 12 bytes each (20 x 12 = 240 = kQpZacksEpsBytes): a period int32 at byte
  // 0, sales as a float at 4 and EPS as a float at 8.
  for (size_t k = 0; k < 20; ++k) {
    const unsigned char* e = r + 12 * k;
    const int32_t period = QpInt32(e);
    // A zero period marks an unused entry.
    if (period == 0) continue;
    // A period that is no month of a year has no last day: the entry is left out.
    const DayNumber first = DateIntToDayNumber(period >= 100000 && period <= 999912 ? period * 100 + 1 : 0);
    if (first == 0) continue;
    DayNumber from = 0, last = 0;
    // MonthBounds fills from and last for the month of first; only last is used, so 201203 is
    // dated 20120331.
    MonthBounds(first, from, last);
    const DateInt date = DayNumberToDateInt(last);
    const float eps = QpFloat(e + 8);
    const float sales = QpFloat(e + 4);
    // EPS is appended before Sales even though Sales is read first; each zero is skipped on its
    // own, so an entry yields two, one or no values.
    if (eps != 0) out.push_back({date, "EPS", RoundByMagnitude(eps)});
    if (sales != 0) out.push_back({date, "Sales", RoundByMagnitude(sales)});
  }
}

void DecodeQuotesPlusAnalyst(const unsigned char* r, std::vector<QuotesPlusValue>& out) {
  // Bytes 24-31 are not read; the counts are int16 and the average recommendations are float32
  // values that get rounded.
  static const Field kFields[] = {
      {0, Width::I16, "Analyst - Strong Buys Current"},
      {2, Width::I16, "Analyst - Strong Buys 1 Month Ago"},
      {4, Width::I16, "Analyst - Strong Buys 2 Months Ago"},
      {6, Width::I16, "Analyst - Strong Buys 3 Months Ago"},
      {8, Width::I16, "Analyst - Moderate Buys Current"},
      {10, Width::I16, "Analyst - Moderate Buys 1 Month Ago"},
      {12, Width::I16, "Analyst - Moderate Buys 2 Months Ago"},
      {14, Width::I16, "Analyst - Moderate Buys 3 Months Ago"},
      {16, Width::I16, "Analyst - Holds Current"},
      {18, Width::I16, "Analyst - Holds 1 Month Ago"},
      {20, Width::I16, "Analyst - Holds 2 Months Ago"},
      {22, Width::I16, "Analyst - Holds 3 Months Ago"},
      {32, Width::I16, "Analyst - Strong Sells Current"},
      {34, Width::I16, "Analyst - Strong Sells 1 Month Ago"},
      {36, Width::I16, "Analyst - Strong Sells 2 Months Ago"},
      {38, Width::I16, "Analyst - Strong Sells 3 Months Ago"},
      {40, Width::F32, "Analyst - Average Recommendation Current"},
      {44, Width::F32, "Analyst - Average Recommendation 1 Month Ago"},
      {48, Width::F32, "Analyst - Average Recommendation 2 Months Ago"},
      {52, Width::F32, "Analyst - Average Recommendation 3 Months Ago"},
  };
  AddFields(r, kFields, out);
}

void DecodeQuotesPlusEarnEst(const unsigned char* r, std::vector<QuotesPlusValue>& out) {
  // End dates are raw int32 values passed on unchanged as doubles; the doubles sit at unaligned
  // offsets such as 186, which the byte-wise readers allow.
  static const Field kFields[] = {
      {0, Width::I32, "Analyst - Quarter 1 End Date"},
      {4, Width::F64, "Analyst - Quarter 1 Current Mean"},
      {12, Width::I32, "Analyst - Quarter 2 End Date"},
      {16, Width::F64, "Analyst - Quarter 2 Current Mean"},
      {24, Width::I32, "Analyst - Fiscal Year 1 End Date"},
      {28, Width::F64, "Analyst - Fiscal Year 1 Current Mean"},
      {36, Width::I32, "Analyst - Fiscal Year 2 End Date"},
      {40, Width::F64, "Analyst - Fiscal Year 2 Current Mean"},
      {48, Width::I16, "Analyst - Quarter 1 Number of Estimates"},
      {50, Width::I16, "Analyst - Quarter 2 Number of Estimates"},
      {52, Width::I16, "Analyst - Fiscal Year 1 Number of Estimates"},
      {54, Width::I16, "Analyst - Fiscal Year 2 Number of Estimates"},
      {56, Width::F64, "Analyst - Quarter 1 Highest Estimate"},
      {64, Width::F64, "Analyst - Quarter 2 Highest Estimate"},
      {72, Width::F64, "Analyst - Fiscal Year 1 Highest Estimate"},
      {80, Width::F64, "Analyst - Fiscal Year 2 Highest Estimate"},
      {88, Width::F64, "Analyst - Quarter 1 Lowest Estimate"},
      {96, Width::F64, "Analyst - Quarter 2 Lowest Estimate"},
      {104, Width::F64, "Analyst - Fiscal Year 1 Lowest Estimate"},
      {112, Width::F64, "Analyst - Fiscal Year 2 Lowest Estimate"},
      {176, Width::F64, "Analyst - Long Term Growth Current Average"},
      {184, Width::I16, "Analyst - Long Term Growth Number of Estimates"},
      {186, Width::F64, "Analyst - Long Term Growth Highest Estimate"},
      {194, Width::F64, "Analyst - Long Term Growth Lowest Estimate"},
  };
  AddFields(r, kFields, out);
}

void DecodeQuotesPlusEec(const unsigned char* r, std::vector<QuotesPlusValue>& out) {
  // Twenty double averages, eight bytes apart, except that bytes 128-135 are not read.
  static const Field kFields[] = {
      {0, Width::F64, "Analyst - Quarter 1 - 7 Day Average"},
      {8, Width::F64, "Analyst - Quarter 1 - 30 Day Average"},
      {16, Width::F64, "Analyst - Quarter 1 - 60 Day Average"},
      {24, Width::F64, "Analyst - Quarter 1 - 90 Day Average"},
      {32, Width::F64, "Analyst - Quarter 2 - 7 Day Average"},
      {40, Width::F64, "Analyst - Quarter 2 - 30 Day Average"},
      {48, Width::F64, "Analyst - Quarter 2 - 60 Day Average"},
      {56, Width::F64, "Analyst - Quarter 2 - 90 Day Average"},
      {64, Width::F64, "Analyst - Fiscal Year 1 - 7 Day Average"},
      {72, Width::F64, "Analyst - Fiscal Year 1 - 30 Day Average"},
      {80, Width::F64, "Analyst - Fiscal Year 1 - 60 Day Average"},
      {88, Width::F64, "Analyst - Fiscal Year 1 - 90 Day Average"},
      {96, Width::F64, "Analyst - Fiscal Year 2 - 7 Day Average"},
      {104, Width::F64, "Analyst - Fiscal Year 2 - 30 Day Average"},
      {112, Width::F64, "Analyst - Fiscal Year 2 - 60 Day Average"},
      {120, Width::F64, "Analyst - Fiscal Year 2 - 90 Day Average"},
      {136, Width::F64, "Analyst - Long Term Growth - 7 Day Average"},
      {144, Width::F64, "Analyst - Long Term Growth - 30 Day Average"},
      {152, Width::F64, "Analyst - Long Term Growth - 60 Day Average"},
      {160, Width::F64, "Analyst - Long Term Growth - 90 Day Average"},
  };
  AddFields(r, kFields, out);
}

void DecodeQuotesPlusMasterValues(const unsigned char* master, std::vector<QuotesPlusValue>& out) {
  // Reads the same offsets as DecodeQuotesPlusMaster (dividend at 66, date at 87) straight from
  // the master buffer.
  const float dividend = QpFloat(master + 66);
  if (dividend != 0) out.push_back({kCurrentFundamentalDate, "Annual Dividend", RoundByMagnitude(dividend)});
  const int32_t maintained = QpInt32(master + 87);
  // The date is added only when out already holds a value, either the dividend just pushed or one
  // appended before the call; with no dividend and an empty out, nothing is added.
  if (maintained != 0 && !out.empty())
    out.push_back({kCurrentFundamentalDate, "Last Maintenance Date", static_cast<double>(maintained)});
}

}  // namespace mv
