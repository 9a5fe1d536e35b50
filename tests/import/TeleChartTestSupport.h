// What the TeleChart tests share: the service's folder that the plug-in's developer object
// serves (the checked-in fixture or one written here), and the paths of the plug-ins built for
// the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prices/PriceFile.h"

namespace mv::test {

inline const char* const kTcPlugin = MV_TC2000_PLUGIN;
inline const char* const kTcNoFactoryPlugin = MV_TC2000_NO_FACTORY_PLUGIN;
inline const char* const kTcFailingPlugin = MV_TC2000_FAILING_PLUGIN;
inline const char* const kTcFixture = MV_TC2000_FIXTURES;

// Points the developer object at a folder (none: unset) for the scope.
class TcServiceFolder {
 public:
  explicit TcServiceFolder(const std::string& folder) {
    if (const char* old = std::getenv("MV_TC2000_DATA")) saved_ = old, had_ = true;
    if (folder.empty()) {
      ::unsetenv("MV_TC2000_DATA");
    } else {
      ::setenv("MV_TC2000_DATA", folder.c_str(), 1);
    }
  }
  ~TcServiceFolder() {
    if (had_) {
      ::setenv("MV_TC2000_DATA", saved_.c_str(), 1);
    } else {
      ::unsetenv("MV_TC2000_DATA");
    }
  }
  TcServiceFolder(const TcServiceFolder&) = delete;
  TcServiceFolder& operator=(const TcServiceFolder&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

// One symbol of a service folder written by a test.
struct TcSymbol {
  int32_t number = 0;
  std::string symbol, name;
  int32_t exchange = 0, optionable = 0, category = 1;
  std::vector<Prices> bars;  // ascending
  std::vector<std::pair<std::string, float>> criteria;
};

// Writes a service folder in the developer object's layout.
inline void WriteTcService(const std::filesystem::path& folder, const std::vector<TcSymbol>& symbols) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "prices");
  fs::create_directories(folder / "criteria");
  std::ofstream list(folder / "symbols.txt");
  for (const TcSymbol& s : symbols) {
    list << s.number << '\t' << s.symbol << '\t' << s.name << '\t' << s.exchange << '\t' << s.optionable << '\t'
         << s.category << '\n';
    if (!s.bars.empty()) {
      std::ofstream prices(folder / "prices" / (std::to_string(s.number) + ".txt"));
      prices.precision(9);
      for (const Prices& b : s.bars)
        prices << b.date << '\t' << b.open << '\t' << b.high << '\t' << b.low << '\t' << b.close << '\t' << b.volume
               << '\n';
    }
    if (!s.criteria.empty()) {
      std::ofstream criteria(folder / "criteria" / (std::to_string(s.number) + ".txt"));
      criteria.precision(9);
      for (const auto& [name, value] : s.criteria) criteria << name << '\t' << value << '\n';
    }
  }
}

}  // namespace mv::test
