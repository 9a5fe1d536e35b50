// The developer object on Linux: it serves the data of a folder, named by the environment
// variable MV_TC2000_DATA, in text files of tab-separated fields (lines that are empty or begin
// with "#" are passed over):
//
//   symbols.txt            number, symbol, company name, exchange code, optionable (1 or 0),
//                          category; one line per symbol in the service's order
//   prices/<number>.txt    date (YYYYMMDD), open, high, low, close, volume; oldest bar first;
//                          a symbol without this file has no bars
//   lists.txt              name, list type; one line per chart list in the service's order
//   lists/<position>.txt   the symbols of the chart list at that 1-based position, one a line
//   criteria/<number>.txt  criterion name, value; a symbol without this file has none
//
// A line with too few fields or a field that is not a number raises error 13; symbols.txt
// missing raises error 53. Without the variable, or when it names no folder, the object
// cannot be created (error 429).
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>

#include "Developer.h"

namespace mv::tc2000 {
namespace {

constexpr int kTypeMismatch = 13;
constexpr int kFileNotFound = 53;
constexpr int kCannotCreate = 429;

using Fields = std::vector<std::string>;

// The lines of a file as fields; false when the file cannot be opened.
[[nodiscard]] bool ReadFields(const std::string& path, std::vector<Fields>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Fields fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines.push_back(std::move(fields));
  }
  return true;
}

template <typename T>
bool Number(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

struct SymbolLine {
  int32_t number = 0;
  std::string symbol, name;
  int32_t exchange = 0, category = 0;
  bool optionable = false;
};

class FolderDeveloper : public Developer {
 public:
  explicit FolderDeveloper(std::string folder) : folder_(std::move(folder)) {}

  int GetSymbols(Array<std::string>& symbols, Array<int32_t>& numbers) override {
    if (int e = LoadSymbols()) return e;
    symbols.Redim(static_cast<int32_t>(symbols_.size()));
    numbers.Redim(static_cast<int32_t>(symbols_.size()));
    for (size_t i = 0; i < symbols_.size(); ++i) {
      symbols.items[i + 1] = symbols_[i].symbol;
      numbers.items[i + 1] = symbols_[i].number;
    }
    return 0;
  }
  int GetCompanyNames(Array<std::string>& names) override {
    if (int e = LoadSymbols()) return e;
    names.Redim(static_cast<int32_t>(symbols_.size()));
    for (size_t i = 0; i < symbols_.size(); ++i) names.items[i + 1] = symbols_[i].name;
    return 0;
  }
  int Exchange(int32_t number, int32_t& exchange) override {
    const SymbolLine* s = Find(number);
    exchange = s ? s->exchange : 0;
    return 0;
  }
  int Optionable(int32_t number, bool& optionable) override {
    const SymbolLine* s = Find(number);
    optionable = s && s->optionable;
    return 0;
  }
  int Category(int32_t number, int32_t& category) override {
    const SymbolLine* s = Find(number);
    category = s ? s->category : 0;
    return 0;
  }

  int GetPrices(int32_t number, Array<float>& opens, Array<float>& highs, Array<float>& lows, Array<float>& closes,
                Array<int32_t>& volumes, Array<int32_t>& dates, int32_t maxCount) override {
    std::vector<Fields> lines;
    // A missing file gives no lines, which the service answers as empty.
    (void)ReadFields(folder_ + "prices/" + std::to_string(number) + ".txt", lines);
    const size_t n = maxCount <= 0 ? 0 : std::min(lines.size(), static_cast<size_t>(maxCount));
    for (Array<float>* a : {&opens, &highs, &lows, &closes}) a->Redim(static_cast<int32_t>(n));
    volumes.Redim(static_cast<int32_t>(n));
    dates.Redim(static_cast<int32_t>(n));
    // The most recent bar goes to element 1.
    for (size_t k = 0; k < n; ++k) {
      const Fields& f = lines[lines.size() - 1 - k];
      const size_t e = k + 1;
      if (f.size() < 6 || !Number(f[0], dates.items[e]) || !Number(f[1], opens.items[e]) ||
          !Number(f[2], highs.items[e]) || !Number(f[3], lows.items[e]) || !Number(f[4], closes.items[e]) ||
          !Number(f[5], volumes.items[e])) {
        return kTypeMismatch;
      }
    }
    return 0;
  }

  int GetAllChartLists(Array<std::string>& names, Array<int32_t>& types) override {
    std::vector<Fields> lines;
    // A missing file gives no lines, which the service answers as empty.
    (void)ReadFields(folder_ + "lists.txt", lines);
    names.Redim(static_cast<int32_t>(lines.size()));
    types.Redim(static_cast<int32_t>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].size() < 2 || !Number(lines[i][1], types.items[i + 1])) return kTypeMismatch;
      names.items[i + 1] = lines[i][0];
    }
    return 0;
  }

  int GetSymbolsForChartList(int32_t list, Array<std::string>& symbols, Array<int32_t>& numbers) override {
    std::vector<Fields> lines;
    // A missing file gives no lines, which the service answers as empty.
    (void)ReadFields(folder_ + "lists/" + std::to_string(list) + ".txt", lines);
    LoadSymbols();
    symbols.Redim(static_cast<int32_t>(lines.size()));
    numbers.Redim(static_cast<int32_t>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
      symbols.items[i + 1] = lines[i][0];
      for (const SymbolLine& s : symbols_) {
        if (s.symbol == lines[i][0]) numbers.items[i + 1] = s.number;
      }
    }
    return 0;
  }

  int GetAllCriteriaValuesForWordenNumber(int32_t number, Array<std::string>& names, Array<bool>& flags,
                                          Array<int32_t>& integers, Array<float>& values,
                                          Array<float>& secondValues) override {
    std::vector<Fields> lines;
    // A missing file gives no lines, which the service answers as empty.
    (void)ReadFields(folder_ + "criteria/" + std::to_string(number) + ".txt", lines);
    const auto n = static_cast<int32_t>(lines.size());
    names.Redim(n);
    flags.Redim(n);
    integers.Redim(n);
    values.Redim(n);
    secondValues.Redim(n);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].size() < 2 || !Number(lines[i][1], values.items[i + 1])) return kTypeMismatch;
      names.items[i + 1] = lines[i][0];
      flags.items[i + 1] = true;
      integers.items[i + 1] = static_cast<int32_t>(i + 1);
      secondValues.items[i + 1] = values.items[i + 1];
    }
    return 0;
  }

 private:
  int LoadSymbols() {
    std::vector<Fields> lines;
    if (!ReadFields(folder_ + "symbols.txt", lines)) return kFileNotFound;
    std::vector<SymbolLine> symbols;
    for (const Fields& f : lines) {
      SymbolLine s;
      int32_t optionable = 0;
      if (f.size() < 6 || !Number(f[0], s.number) || !Number(f[3], s.exchange) || !Number(f[4], optionable) ||
          !Number(f[5], s.category)) {
        return kTypeMismatch;
      }
      s.symbol = f[1];
      s.name = f[2];
      s.optionable = optionable != 0;
      symbols.push_back(std::move(s));
    }
    symbols_ = std::move(symbols);
    byNumber_.clear();
    for (size_t i = 0; i < symbols_.size(); ++i) byNumber_.emplace(symbols_[i].number, i);
    return 0;
  }
  const SymbolLine* Find(int32_t number) const {
    auto it = byNumber_.find(number);
    return it == byNumber_.end() ? nullptr : &symbols_[it->second];
  }

  std::string folder_;
  std::vector<SymbolLine> symbols_;
  std::map<int32_t, size_t> byNumber_;
};

}  // namespace

std::unique_ptr<Developer> CreateDeveloper(const std::string& progId, int* error) {
  const char* folder = std::getenv("MV_TC2000_DATA");
  struct stat info {};
  if (progId != "TC2000Dev.cTC2000" || !folder || !*folder || ::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = kCannotCreate;
    return nullptr;
  }
  std::string path = folder;
  if (path.back() != '/') path += '/';
  *error = 0;
  return std::make_unique<FolderDeveloper>(std::move(path));
}

}  // namespace mv::tc2000
