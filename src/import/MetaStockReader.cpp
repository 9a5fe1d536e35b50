#include "import/MetaStockReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Numbers.h"
#include "core/Strings.h"

namespace fs = std::filesystem;

namespace mv {
namespace {

constexpr size_t kMasterRecord = 53;
constexpr size_t kEmasterRecord = 192;
constexpr size_t kXmasterRecord = 150;
// Longest index or data file read: far beyond any real one, and it keeps a damaged or foreign
// file from filling the memory.
constexpr uintmax_t kLargestFile = uintmax_t{1} << 30;

uint8_t Byte(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }
uint16_t Word(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(Byte(bytes, at) | (Byte(bytes, at + 1) << 8));
}

// A fixed-width text: up to the first NUL, trailing blanks removed.
std::string MetaStockText(std::string_view bytes, size_t at, size_t width, size_t keep) {
  std::string_view text = bytes.substr(at, width);
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return std::string(text.substr(0, keep));
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kLargestFile) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.resize(static_cast<size_t>(size));
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(got);
  return true;
}

// The folder's regular files by upper-case name.
std::map<std::string, std::string> ListFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    files.emplace(ToUpperAscii(it->path().filename().string()), it->path().string());
  }
  return files;
}

// A float to int32 that stays defined for any value: rounded or truncated, then clamped.
int32_t ClampToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(x);
}

bool ValidFieldCount(int32_t fields) { return fields >= 5 && fields <= 8; }

bool PrintableText(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string DataFileName(const MetaStockSecurity& security) {
  return "F" + std::to_string(security.fileNumber) + (security.extended ? ".MWD" : ".DAT");
}

}  // namespace

bool MetaStockIndexIsWhole(std::string_view bytes, size_t recordSize, size_t countAt) {
  if (bytes.size() < recordSize || bytes.size() % recordSize != 0) return false;
  return Word(bytes, countAt) == bytes.size() / recordSize - 1;
}

// The three index files: their record sizes, where the header counts the entries, and how an
// entry is read.
struct MetaStockIndexKind {
  const char* name;
  size_t recordSize;
  size_t countAt;
  std::vector<MetaStockSecurity> (*parse)(std::string_view);
};
constexpr MetaStockIndexKind kMaster{"MASTER", kMasterRecord, 0, ParseMasterFile};
constexpr MetaStockIndexKind kEmaster{"EMASTER", kEmasterRecord, 0, ParseEmasterFile};
constexpr MetaStockIndexKind kXmaster{"XMASTER", kXmasterRecord, 10, ParseXmasterFile};

float MbfToFloat(const unsigned char b[4]) {
  const uint32_t exponent = b[3];
  if (exponent <= 2) return 0.0f;  // zero, or too small for a normal IEEE single
  const uint32_t sign = b[2] & 0x80u;
  const uint32_t bits = (sign << 24) | ((exponent - 2) << 23) | (uint32_t{b[2] & 0x7Fu} << 16) |
                        (uint32_t{b[1]} << 8) | b[0];
  return std::bit_cast<float>(bits);
}

bool FloatToMbf(float value, unsigned char b[4]) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  std::memset(b, 0, 4);
  if (exponent == 0) return true;      // zero (and IEEE's subnormals) is MBF zero
  if (exponent >= 0xFE) return false;  // too large for MBF, infinity, NaN
  b[3] = static_cast<unsigned char>(exponent + 2);
  b[2] = static_cast<unsigned char>(((bits >> 24) & 0x80u) | ((bits >> 16) & 0x7Fu));
  b[1] = static_cast<unsigned char>((bits >> 8) & 0xFFu);
  b[0] = static_cast<unsigned char>(bits & 0xFFu);
  return true;
}

int32_t MetaStockDate(float stored) {
  if (!(stored >= 0.0f && stored < 9000000.0f)) return 0;
  return static_cast<int32_t>(std::lround(stored)) + 19000000;
}

std::vector<MetaStockSecurity> ParseMasterFile(std::string_view bytes) {
  std::vector<MetaStockSecurity> out;
  for (size_t at = kMasterRecord; at + kMasterRecord <= bytes.size(); at += kMasterRecord) {
    MetaStockSecurity s;
    s.fileNumber = Byte(bytes, at);
    s.fields = Byte(bytes, at + 4);
    if (s.fileNumber == 0 || !ValidFieldCount(s.fields)) continue;
    s.name = MetaStockText(bytes, at + 7, 16, kMetaStockNameLength);
    s.intraday = Byte(bytes, at + 33) == 'I';
    s.symbol = MetaStockText(bytes, at + 36, 14, kMetaStockSymbolLength);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<MetaStockSecurity> ParseEmasterFile(std::string_view bytes) {
  std::vector<MetaStockSecurity> out;
  for (size_t at = kEmasterRecord; at + kEmasterRecord <= bytes.size(); at += kEmasterRecord) {
    MetaStockSecurity s;
    s.fileNumber = Byte(bytes, at + 2);
    s.fields = Byte(bytes, at + 6);
    if (s.fileNumber == 0 || !ValidFieldCount(s.fields)) continue;
    s.symbol = MetaStockText(bytes, at + 11, 14, kMetaStockSymbolLength);
    // The long name when there is one, else the 16-character one.
    s.name = MetaStockText(bytes, at + 139, 45, kMetaStockNameLength);
    if (s.name.empty()) s.name = MetaStockText(bytes, at + 32, 16, kMetaStockNameLength);
    s.intraday = Byte(bytes, at + 60) == 'I';
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<MetaStockSecurity> ParseXmasterFile(std::string_view bytes) {
  std::vector<MetaStockSecurity> out;
  for (size_t at = kXmasterRecord; at + kXmasterRecord <= bytes.size(); at += kXmasterRecord) {
    MetaStockSecurity s;
    s.extended = true;
    s.fileNumber = Word(bytes, at + 65);
    // One bit per field of the data records.
    s.fields = std::popcount(static_cast<unsigned>(Byte(bytes, at + 70)));
    if (s.fileNumber == 0 || !ValidFieldCount(s.fields)) continue;
    s.symbol = MetaStockText(bytes, at + 1, 15, kMetaStockSymbolLength);
    s.name = MetaStockText(bytes, at + 16, 46, kMetaStockNameLength);
    s.intraday = Byte(bytes, at + 62) == 'I';
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

// The number of bars in a data file of `size` bytes whose first record is `header`; false with
// the reason when the file is damaged.
bool DataFileBars(std::string_view header, size_t size, const MetaStockSecurity& layout, size_t* bars,
                  std::string* problem) {
  if (!ValidFieldCount(layout.fields)) {
    if (problem) *problem = "it has an unknown number of fields";
    return false;
  }
  const size_t recordSize = static_cast<size_t>(layout.fields) * 4;
  if (size < recordSize || header.size() < recordSize) {
    if (problem) *problem = "it has no header record";
    return false;
  }
  const size_t inFile = size / recordSize - 1;
  const uint16_t lastRecord = Word(header, 2);
  // The header counts the records (the bars and itself); a file written without the count
  // (0) is read to its end. A file shorter than its header says was cut off.
  *bars = inFile;
  if (lastRecord != 0) {
    const size_t announced = lastRecord - 1u;
    if (announced > inFile) {
      if (problem) {
        char text[160];
        std::snprintf(text, sizeof text, "it holds %zu of the %zu bars its header announces", inFile, announced);
        *problem = text;
      }
      return false;
    }
    // The count has 16 bits: a file of 65,535 bars or more holds it modulo 65,536.
    if ((inFile - announced) % 65536 != 0) *bars = announced;
  }
  return true;
}

// Decodes `count` bar records that follow each other in `bytes`.
void DecodeBars(const unsigned char* bytes, size_t count, const MetaStockSecurity& layout,
                std::vector<PriceRecord>& out) {
  const size_t recordSize = static_cast<size_t>(layout.fields) * 4;
  const bool time = layout.intraday || layout.fields == 8;
  const int32_t rest = layout.fields - 1 - (time ? 1 : 0);
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* r = bytes + i * recordSize;
    auto field = [&](int k) { return MbfToFloat(r + 4 * k); };
    PriceRecord bar{};
    bar.date = MetaStockDate(field(0));
    int k = time ? 2 : 1;
    if (rest >= 5) bar.open = field(k++);
    bar.high = field(k++);
    bar.low = field(k++);
    bar.close = field(k++);
    if (rest >= 4) bar.volume = ClampToInt(RoundToDecimals(static_cast<double>(field(k++)), 0));
    if (rest >= 6) bar.openInterest = ClampToInt(static_cast<double>(field(k++)));  // truncated
    out.push_back(bar);
  }
}

// Reads `size` bytes at `offset`; false when fewer came.
bool ReadBytesAt(FILE* f, std::string& out, size_t size, long offset) {
  out.resize(size);
  if (std::fseek(f, offset, SEEK_SET) != 0) return false;
  return size == 0 || std::fread(out.data(), 1, size, f) == size;
}

}  // namespace

bool ParseMetaStockData(std::string_view bytes, const MetaStockSecurity& layout, std::vector<PriceRecord>& out,
                        std::string* problem) {
  out.clear();
  size_t bars = 0;
  if (!DataFileBars(bytes, bytes.size(), layout, &bars, problem)) return false;
  const size_t recordSize = static_cast<size_t>(layout.fields) * 4;
  DecodeBars(reinterpret_cast<const unsigned char*>(bytes.data()) + recordSize, bars, layout, out);
  return true;
}

int MetaStockFolderReader::Open() { return 0; }

int MetaStockFolderReader::Close() {
  CloseFolder();
  return 0;
}

int MetaStockFolderReader::SetFolder(const std::string& folder) {
  CloseFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 1;
  files_ = ListFiles(folder);
  problems_.clear();
  missing_.clear();
  // The securities up to 255: EMASTER, with MASTER when there is no EMASTER or it is damaged.
  bool any = ReadIndex(kEmaster, folder, securities_) || ReadIndex(kMaster, folder, securities_);
  std::vector<MetaStockSecurity> more;
  if (ReadIndex(kXmaster, folder, more)) {
    securities_.insert(securities_.end(), more.begin(), more.end());
    any = true;
  }
  if (!any) {
    files_.clear();
    securities_.clear();
    return 1;
  }
  folder_ = folder;
  open_ = true;
  return 0;
}

bool MetaStockFolderReader::ReadIndex(const MetaStockIndexKind& kind, const std::string& folder,
                                      std::vector<MetaStockSecurity>& out) {
  out.clear();
  auto file = files_.find(kind.name);
  if (file == files_.end()) return false;
  std::string bytes;
  auto damaged = [&] {
    problems_.push_back("The MetaStock index file " + file->second + " is damaged and was not read.");
    out.clear();
    return false;
  };
  // A file cut short, grown by stray bytes or not an index at all is not read: its entries
  // would be garbage.
  if (!ReadFileBytes(file->second, bytes) || !MetaStockIndexIsWhole(bytes, kind.recordSize, kind.countAt))
    return damaged();
  const std::vector<MetaStockSecurity> entries = kind.parse(bytes);
  for (const MetaStockSecurity& s : entries) {
    if (s.symbol.empty() || !PrintableText(s.symbol) || !PrintableText(s.name)) return damaged();
  }
  // An entry whose data file is gone is passed over; an index none of whose entries has its
  // data file belongs to other files than these.
  std::vector<MetaStockSecurity> missing;
  for (const MetaStockSecurity& s : entries) {
    if (files_.count(DataFileName(s)) != 0) {
      out.push_back(s);
    } else {
      problems_.push_back("The MetaStock data file " + DataFileName(s) + " of symbol " + s.symbol + " is missing from " +
                          folder + ".");
      missing.push_back(s);
    }
  }
  if (out.empty() && !entries.empty()) return damaged();
  missing_.insert(missing_.end(), missing.begin(), missing.end());
  return true;
}

int MetaStockFolderReader::CloseFolder() {
  const bool wasOpen = open_;
  open_ = false;
  folder_.clear();
  files_.clear();
  securities_.clear();
  missing_.clear();
  return wasOpen ? 0 : 1;
}

int MetaStockFolderReader::IsDataFolder(const std::string& folder) const {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  const auto files = ListFiles(folder);
  for (const char* name : {"MASTER", "EMASTER", "XMASTER"}) {
    if (files.count(name) != 0) return 1;
  }
  return 0;
}

std::string MetaStockFolderReader::DataFilePath(const MetaStockSecurity& security) const {
  const std::string name = DataFileName(security);
  auto file = files_.find(name);
  return file != files_.end() ? file->second : name;
}

int MetaStockFolderReader::LoadSymbol(const MetaStockSecurity& security, int32_t* count, int32_t firstDate,
                                      int32_t lastDate, std::vector<PriceRecord>& out, int32_t lastN,
                                      double volumeFactor, std::string* problem) const {
  if (count) *count = 0;
  out.clear();
  const std::string name = DataFileName(security);
  auto file = open_ ? files_.find(name) : files_.end();
  const std::string unreadable = "Unable to read the MetaStock data file " + name + " of symbol " + security.symbol + ".";
  std::vector<PriceRecord>& bars = bars_;
  bars.clear();
  std::string why;
  bool read = false, whole = false;
  if (file != files_.end()) {
    // The header and the last N records only, when only those are asked for (a daily update
    // reads ten bars of files that hold thousands); else the whole file.
    std::error_code ec;
    const uintmax_t size = fs::file_size(file->second, ec);
    FILE* f = ec || size > kLargestFile ? nullptr : std::fopen(file->second.c_str(), "rb");
    if (f != nullptr) {
      const size_t recordSize = ValidFieldCount(security.fields) ? static_cast<size_t>(security.fields) * 4 : 0;
      std::string& bytes = bytes_;
      size_t n = 0;
      if (lastN <= 0 || recordSize == 0) {
        read = ReadBytesAt(f, bytes, static_cast<size_t>(size), 0);
        whole = read && ParseMetaStockData(bytes, security, bars, &why);
      } else if ((read = ReadBytesAt(f, bytes, std::min<size_t>(recordSize, static_cast<size_t>(size)), 0))) {
        whole = DataFileBars(bytes, static_cast<size_t>(size), security, &n, &why);
        const size_t first = n > static_cast<size_t>(lastN) ? n - static_cast<size_t>(lastN) : 0;
        if (whole) {
          read = ReadBytesAt(f, bytes, (n - first) * recordSize, static_cast<long>((first + 1) * recordSize));
          if (read) DecodeBars(reinterpret_cast<const unsigned char*>(bytes.data()), n - first, security, bars);
        }
      }
      std::fclose(f);
    }
  }
  if (!read) {
    if (problem) *problem = unreadable;
    return 1;
  }
  if (!whole) {
    if (problem) *problem = "The MetaStock data file " + file->second + " of symbol " + security.symbol +
                            " is damaged: " + why + ".";
    return 1;
  }
  size_t from = 0;
  if (lastN > 0 && bars.size() > static_cast<size_t>(lastN)) from = bars.size() - static_cast<size_t>(lastN);
  out.reserve(bars.size() - from);
  for (size_t i = from; i < bars.size(); ++i) {
    PriceRecord bar = bars[i];
    if ((firstDate != 0 && bar.date < firstDate) || (lastDate != 0 && bar.date > lastDate)) continue;
    if (volumeFactor != 0) bar.volume = ClampToInt(RoundToDecimals(bar.volume * volumeFactor, 0));
    out.push_back(bar);
  }
  if (count) *count = static_cast<int32_t>(out.size());
  return 0;
}

}  // namespace mv
