#include "db/xbase/DbfFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "db/xbase/Errors.h"
#include "db/xbase/ByteOrder.h"

namespace mv::xbase {

namespace {


bool KnownVersion(unsigned char v) {
  return v == 0x03 || v == 0x83 || v == 0xF5 || v == 0x8B || v == 0x30 || v == 0x31;
}

bool ValidField(const FieldInfo& f) {
  if (f.name.empty() || f.width < 1) return false;
  switch (f.type) {
    case 'C': return f.width <= 254;
    case 'N':
    case 'F': return f.width <= 20 && f.decimals >= 0 && f.decimals < f.width;
    case 'M': return f.width == 10 || f.width == 4;
    case 'L': return f.width == 1;
    case 'D': return f.width == 8;
    default: return f.width <= 254;  // other types are kept as raw bytes
  }
}

// The header's date of last change (year - 1900, month, day): the local date is worked out
// again only when the second changes, not on every append.
void TodayBytes(unsigned char* p) {
  thread_local std::time_t last = -1;
  thread_local unsigned char date[3];
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm {};
    localtime_r(&now, &tm);
    date[0] = static_cast<unsigned char>(tm.tm_year % 256);
    date[1] = static_cast<unsigned char>(tm.tm_mon + 1);
    date[2] = static_cast<unsigned char>(tm.tm_mday);
    last = now;
  }
  std::memcpy(p, date, 3);
}

}  // namespace

void DbfFile::AddField(FieldInfo field, int offset) {
  FieldSlot slot;
  slot.offset = offset;
  slot.width = static_cast<int16_t>(std::min(field.width, 32767));
  slot.decimals = static_cast<int8_t>(std::clamp(field.decimals, -1, 127));
  slot.type = field.type;
  slots_.push_back(slot);
  fields_.push_back(std::move(field));
}

bool DbfFile::has_memo() const {
  for (const auto& f : fields_)
    if (f.type == 'M') return true;
  return false;
}

int DbfFile::Open(const std::string& path, bool writable) {
  Changed();
  fields_.clear();
  slots_.clear();
  if (!file_.Open(path, writable ? PagedFile::Mode::kReadWrite : PagedFile::Mode::kRead))
    return kNoOpen;
  const uint64_t size = file_.Size();
  unsigned char head[kDbfHeaderSize];
  if (size < kDbfHeaderSize + 1 || !file_.Read(0, head, sizeof head)) return kErrData;
  if (!KnownVersion(head[0])) return kErrData;
  count_ = Get32(head + 4);
  header_length_ = Get16(head + 8);
  record_length_ = Get16(head + 10);
  index_flag_ = (head[28] & 0x01) != 0;
  if (header_length_ < kDbfHeaderSize + 1 || static_cast<uint64_t>(header_length_) > size ||
      record_length_ < 2)
    return kErrData;
  std::string desc(static_cast<size_t>(header_length_ - kDbfHeaderSize), '\0');
  if (!file_.Read(kDbfHeaderSize, desc.data(), desc.size())) return kErrData;
  int offset = 1;
  bool terminated = false;
  for (size_t at = 0; at < desc.size(); at += kDbfFieldSize) {
    if (static_cast<unsigned char>(desc[at]) == 0x0D) {
      terminated = true;
      break;
    }
    if (at + kDbfFieldSize > desc.size()) break;
    const auto* d = reinterpret_cast<const unsigned char*>(desc.data() + at);
    FieldInfo f;
    size_t len = strnlen(reinterpret_cast<const char*>(d), 11);
    f.name.assign(reinterpret_cast<const char*>(d), len);
    UpperInPlace(f.name);
    f.type = UpperAscii(static_cast<char>(d[11]));
    f.width = d[16];
    f.decimals = d[17];
    if (f.type == 'C' && f.decimals != 0) {  // long character fields keep the high byte here
      f.width += f.decimals * 256;
      f.decimals = 0;
    }
    if (!ValidField(f) && !(f.type == 'C' && f.width <= 65535)) return kErrData;
    const int width = f.width;
    AddField(std::move(f), offset);
    offset += width;
    if (fields_.size() > kMaxFields) return kErrData;
  }
  if (!terminated || fields_.empty() || offset != record_length_) return kErrData;
  const uint64_t needed =
      static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(count_) * record_length_;
  if (needed > size) return kErrData;
  // The tail mapping starts with the second append of this open: a table opened for a single
  // insert writes it the ordinary way, where reserving room ahead, cutting it on close and
  // unmapping would cost many times the insert.
  map_appends_later_ = writable;
  appends_ = 0;
  return kDone;
}

int DbfFile::Create(const std::string& path, const std::vector<FieldInfo>& fields,
                    bool has_index, bool map_appends) {
  Changed();
  fields_.clear();
  slots_.clear();
  if (fields.empty() || fields.size() > kMaxFields) return kErrData;
  int offset = 1;
  for (FieldInfo f : fields) {
    UpperInPlace(f.name);
    f.type = UpperAscii(f.type);
    if (f.type == 'M') f.width = 10;
    if (f.type == 'L') f.width = 1;
    if (f.type == 'D') f.width = 8;
    if (f.type != 'N' && f.type != 'F') f.decimals = 0;
    // A descriptor holds 10 characters of a name; longer names are cut, as xBase tools do
    // (fields are bound by number, so "entry_string" stays usable as "ENTRY_STRI").
    if (f.name.size() > 10) f.name.resize(10);
    if (!ValidField(f)) return kErrData;
    const int width = f.width;
    AddField(std::move(f), offset);
    offset += width;
  }
  if (offset > 65535) return kErrData;
  record_length_ = offset;
  header_length_ = kDbfHeaderSize + kDbfFieldSize * static_cast<int>(fields_.size()) + 1;
  count_ = 0;
  index_flag_ = has_index;
  std::string head(static_cast<size_t>(header_length_) + 1, '\0');
  auto* h = reinterpret_cast<unsigned char*>(head.data());
  h[0] = has_memo() ? 0xF5 : 0x03;
  TodayBytes(h + 1);
  Put32(h + 4, 0);
  Put16(h + 8, static_cast<uint32_t>(header_length_));
  Put16(h + 10, static_cast<uint32_t>(record_length_));
  h[28] = has_index ? 0x01 : 0x00;
  for (size_t i = 0; i < fields_.size(); ++i) {
    unsigned char* d = h + kDbfHeaderSize + kDbfFieldSize * i;
    std::memcpy(d, fields_[i].name.data(), fields_[i].name.size());
    d[11] = static_cast<unsigned char>(fields_[i].type);
    Put32(d + 12, static_cast<uint32_t>(slots_[i].offset));
    d[16] = static_cast<unsigned char>(fields_[i].width);
    d[17] = static_cast<unsigned char>(fields_[i].decimals);
  }
  h[header_length_ - 1] = 0x0D;
  h[header_length_] = 0x1A;
  if (!file_.Open(path, PagedFile::Mode::kCreate)) return kNoCreate;
  if (!file_.Write(0, head.data(), head.size())) return kErrWrite;
  map_appends_later_ = false;
  if (map_appends) file_.MapAppends();
  return kDone;
}

void DbfFile::Changed() {
  static std::atomic<uint64_t> next{0};
  std::atomic_ref<uint64_t>(generation_).store(next.fetch_add(1, std::memory_order_relaxed) + 1,
                                                std::memory_order_release);
}

int DbfFile::ReadRun(uint32_t first, uint32_t count, std::string& bytes) const {
  if (first < 1 || count == 0 || first > count_ || count > count_ - first + 1) return kErrRecordNumber;
  bytes.resize(static_cast<size_t>(count) * static_cast<size_t>(record_length_));
  const uint64_t at = static_cast<uint64_t>(header_length_) +
                      static_cast<uint64_t>(first - 1) * static_cast<uint64_t>(record_length_);
  return file_.Read(at, bytes.data(), bytes.size()) ? kDone : kErrRead;
}

int DbfFile::Read(uint32_t recno, std::string& record) const {
  if (recno < 1 || recno > count_) return kErrRecordNumber;
  record.resize(static_cast<size_t>(record_length_));
  const uint64_t at = static_cast<uint64_t>(header_length_) +
                      static_cast<uint64_t>(recno - 1) * static_cast<uint64_t>(record_length_);
  return file_.Read(at, record.data(), record.size()) ? kDone : kErrRead;
}

int DbfFile::Write(uint32_t recno, const std::string& record) {
  if (recno < 1 || recno > count_ || record.size() != static_cast<size_t>(record_length_))
    return kErrRecordNumber;
  const uint64_t at = static_cast<uint64_t>(header_length_) +
                      static_cast<uint64_t>(recno - 1) * static_cast<uint64_t>(record_length_);
  const bool written = file_.Write(at, record.data(), record.size());
  Changed();
  return written ? kDone : kErrWrite;
}

int DbfFile::WriteCount(uint32_t count) {
  unsigned char bytes[7];
  TodayBytes(bytes);
  Put32(bytes + 3, count);
  Changed();
  if (!file_.WriteHead(1, bytes, sizeof bytes)) return kErrWrite;
  count_ = count;
  return kDone;
}

int DbfFile::Append(const std::string& record) {
  if (record.size() != static_cast<size_t>(record_length_)) return kErrRecordNumber;
  if (count_ == UINT32_MAX) return kErrWrite;
  const uint64_t at = static_cast<uint64_t>(header_length_) +
                      static_cast<uint64_t>(count_) * static_cast<uint64_t>(record_length_);
  const char eof = '\x1A';
  BeforeAppend();
  if (!file_.Write2(at, record.data(), record.size(), &eof, 1)) return kErrWrite;
  return WriteCount(count_ + 1);
}

int DbfFile::AppendRun(const char* records, size_t size) {
  const size_t length = static_cast<size_t>(record_length_);
  if (length == 0 || size % length != 0) return kErrRecordNumber;
  const uint64_t added = size / length;
  if (added == 0) return kDone;
  if (added > UINT32_MAX - count_) return kErrWrite;
  const uint64_t at = static_cast<uint64_t>(header_length_) +
                      static_cast<uint64_t>(count_) * static_cast<uint64_t>(record_length_);
  const char eof = '\x1A';
  BeforeAppend();
  if (!file_.Write2(at, records, size, &eof, 1)) return kErrWrite;
  return WriteCount(count_ + static_cast<uint32_t>(added));
}

void DbfFile::BeforeAppend() {
  if (map_appends_later_ && ++appends_ == 2) {
    map_appends_later_ = false;
    file_.MapAppends();
  }
}

int DbfFile::Resize(uint32_t count) {
  const uint64_t end = static_cast<uint64_t>(header_length_) +
                       static_cast<uint64_t>(count) * static_cast<uint64_t>(record_length_);
  int rc = WriteCount(count);
  if (rc != kDone) return rc;
  const char eof = '\x1A';
  const bool cut = file_.Write(end, &eof, 1) && file_.Truncate(end + 1);
  Changed();
  return cut ? kDone : kErrWrite;
}

int DbfFile::SetIndexFlag(bool on) {
  const unsigned char flag = on ? 0x01 : 0x00;
  if (!file_.Write(28, &flag, 1)) return kErrWrite;
  index_flag_ = on;
  return kDone;
}

namespace {

// Every power of ten a double holds exactly up to the largest these routines use.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// `digits` is a plain decimal text without sign ("123.4500"); rounds it half up to `decimals`
// places and gives exactly that many.
std::string RoundDecimalText(std::string_view digits, int decimals) {
  size_t point = digits.find('.');
  std::string whole(digits.substr(0, point));
  std::string frac = point == std::string_view::npos ? std::string() : std::string(digits.substr(point + 1));
  bool up = frac.size() > static_cast<size_t>(decimals) && frac[decimals] >= '5';
  frac.resize(decimals, '0');
  if (up) {
    int i = decimals - 1;
    for (; i >= 0; --i) {
      if (frac[i] == '9') {
        frac[i] = '0';
      } else {
        ++frac[i];
        break;
      }
    }
    if (i < 0) {
      int k = static_cast<int>(whole.size()) - 1;
      for (; k >= 0; --k) {
        if (whole[k] == '9') {
          whole[k] = '0';
        } else {
          ++whole[k];
          break;
        }
      }
      if (k < 0) whole.insert(whole.begin(), '1');
    }
  }
  if (whole.empty()) whole.push_back('0');  // (not = "0": GCC 12 warns falsely there)
  return decimals > 0 ? whole + "." + frac : whole;
}

}  // namespace

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

#ifdef __FAST_MATH__
#error "numbers are written and read through exactly rounded double arithmetic: no -ffast-math"
#endif

// Just below 10^k: a scaled magnitude below kBelowPowerOfTen[k] rounds to at most k digits.
// The last entry stops at 2^31 - 1, the end of the quick way's range.
constexpr double kBelowPowerOfTen[] = {0.5,       9.5,        99.5,        999.5,
                                       9999.5,    99999.5,    999999.5,    9999999.5,
                                       99999999.5, 999999999.5, 2147483647.0};

// Blanks over a field, in stores that depend on its width only.
void BlankField(char* out, int width) {
  const uint64_t blanks = 0x2020202020202020ULL;
  if (width >= 8) {
    std::memcpy(out, &blanks, 8);
    for (int at = 8; at < width - 8; at += 8) std::memcpy(out + at, &blanks, 8);  // past 16 only
    std::memcpy(out + width - 8, &blanks, 8);
  } else {
    for (int i = 0; i < width; ++i) out[i] = ' ';
  }
}

// The common case without any text: a value whose scaled magnitude is below 2^31 and whose
// scaled fraction is not within 1e-6 of one half. There the value's shortest decimal text,
// rounded half up, rounds the same way as the scaled binary value (the two differ by less
// than 4e-7). Writes exactly `width` bytes; false when the case does not apply or the text may
// not fit with all its decimals (the exact path then decides).
//
// Written for the append loop, where a record's hundred numbers come one after the other and
// each waits on its own chain of dependent steps: the checks are made on the double (no
// digit count), the rounded whole number is read from the bits of the scaled value plus 2^52
// (whose last place is 1, so the addition rounds to the nearest whole number; halves never
// get here), and the text is written straight into the field over blanks, with no buffer to
// copy from.
bool FormatNumberFast(double value, int width, int decimals, char* out) {
  if (decimals < 0 || decimals > 9 || width < 1 || width > 40) return false;
  const bool negative = value < 0;
  const double scaled = std::fabs(value) * kPowersOfTen[decimals];
  // The digits the field holds besides the point, the decimals and a sign.
  const int room = width - (decimals > 0 ? decimals + 1 : 0) - (negative ? 1 : 0);
  if (room < 1) return false;
  if (!(scaled < kBelowPowerOfTen[std::min(room + decimals, 10)])) return false;  // NaN too
  const double shifted = scaled + 0x1p52;
  if (std::fabs(scaled - (shifted - 0x1p52)) > 0.5 - 1e-6) return false;
  uint64_t bits = 0;
  std::memcpy(&bits, &shifted, sizeof bits);
  uint32_t rest = static_cast<uint32_t>(bits);  // the scaled magnitude, rounded
  const bool minus = negative && rest != 0;  // a value that rounds to zero has no sign
  BlankField(out, width);
  // The digits two at a time from the end: the decimals (all of them, zeros included), the
  // point, then the whole part (at least one digit).
  char* at = out + width;
  for (int d = decimals; d >= 2; d -= 2) {
    const uint32_t q = rest / 100;
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (rest - q * 100), 2);
    rest = q;
  }
  if (decimals % 2 != 0) {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  if (decimals > 0) *--at = '.';
  while (rest >= 100) {
    const uint32_t q = rest / 100;
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (rest - q * 100), 2);
    rest = q;
  }
  if (rest >= 10) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * rest, 2);
  } else {
    *--at = static_cast<char>('0' + rest);
  }
  if (minus) at[-1] = '-';
  return true;
}

// The exact path for what the quick one leaves, apart so that the quick one needs no frame
// for a string.
[[gnu::noinline]] bool FormatNumberThroughText(double value, int width, int decimals, char* out) {
  std::string text;
  if (!FormatNumberByText(value, width, decimals, text)) return false;
  std::memcpy(out, text.data(), text.size());
  return true;
}

}  // namespace

bool FormatNumberInto(double value, int width, int decimals, char* out) {
  return FormatNumberFast(value, width, decimals, out) || FormatNumberThroughText(value, width, decimals, out);
}

bool FormatNumberByText(double value, int width, int decimals, std::string& out) {
  if (!std::isfinite(value) || width < 1) return false;
  // The shortest decimal text that reads back as `value`, rounded half up from there, so that
  // 1.005 and 0.0078125 round as they are written, the way STR() rounds them.
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  if (ec != std::errc()) return false;
  std::string_view digits(buf, static_cast<size_t>(p - buf));
  for (int d = decimals; d >= 0; --d) {
    std::string text = RoundDecimalText(digits, d);
    // A value that rounds to zero is written without its sign.
    bool zero = text.find_first_not_of("0.") == std::string::npos;
    if (value < 0 && !zero) text.insert(text.begin(), '-');
    if (text.size() > static_cast<size_t>(width)) continue;
    out.assign(static_cast<size_t>(width) - text.size(), ' ');
    out.append(text);
    return true;
  }
  return false;
}

namespace {

// Plain decimal text ("-12.50", "7"): at most 15 digits, so that the digits read as a whole
// number are exact, and at most 15 after the point, so that 10^k is exact too; one correctly
// rounded division then gives what from_chars gives. False for anything else.
bool ParsePlainDecimal(std::string_view text, double& value) {
  size_t i = 0;
  const bool minus = text[0] == '-';
  if (minus) ++i;
  uint64_t digits = 0;
  int count = 0, after_point = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      ++count;
      if (after_point >= 0) ++after_point;
    } else if (c == '.' && after_point < 0) {
      after_point = 0;
    } else {
      return false;
    }
  }
  if (count == 0 || count > 15) return false;
  value = static_cast<double>(digits);
  if (after_point > 0) value /= kPowersOfTen[after_point];
  if (minus) value = -value;
  return true;
}

}  // namespace

double ParseNumber(std::string_view text) {
  // One pass over the usual stored form (blanks, an optional sign, up to 15 digits with a point,
  // blanks): the same value as the general way below, which takes everything else.
  {
    const char* p = text.data();
    const char* const end = p + text.size();
    // Numbers stand right-aligned in their fields: the blanks before them go eight at a time.
    constexpr uint64_t kEightBlanks = 0x2020202020202020ull;
    for (uint64_t word; end - p >= 8 && (std::memcpy(&word, p, 8), word == kEightBlanks);) p += 8;
    while (p < end && (*p == ' ' || *p == '+')) ++p;
    const bool minus = p < end && *p == '-';
    if (minus) ++p;
    uint64_t digits = 0;
    int count = 0, point_at = -1;  // the digits before the point
    for (; p < end; ++p) {
      const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
      if (d <= 9) {
        digits = digits * 10 + d;
        ++count;
      } else if (*p == '.' && point_at < 0) {
        point_at = count;
      } else {
        break;
      }
    }
    while (p < end && (*p == ' ' || *p == '\0')) ++p;
    if (p == end && count > 0 && count <= 15) {
      double value = static_cast<double>(digits);
      const int after_point = point_at < 0 ? 0 : count - point_at;
      if (after_point > 0) value /= kPowersOfTen[after_point];
      return minus ? -value : value;
    }
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (text.empty()) return 0.0;
  double value = 0.0;
  if (ParsePlainDecimal(text, value)) return value;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc()) return 0.0;
  return value;
}

void UpperInPlace(std::string& text) {
  for (char& c : text) c = UpperAscii(c);
}

// The project's core has the same cut (mv::CutUtf8); this engine keeps its own copy because it
// depends on nothing outside its folder.
std::string_view CutUtf8(std::string_view text, size_t width) {
  if (text.size() <= width) return text;
  size_t cut = width;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace mv::xbase
