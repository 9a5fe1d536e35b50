#include "core/WindowHelpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace mv {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

WindowPoint CenteredPosition(int refLeft, int refTop, int refWidth, int refHeight, int width,
                             int height) {
  return {refLeft + refWidth / 2 - width / 2, refTop + refHeight / 2 - height / 2};
}

int ClampListIndex(int count, int index) {
  if (count <= 0) return -1;
  return index >= count ? count - 1 : index;
}

std::vector<std::string> DetailAnalysisWindowTitles(int listing, int longFlag, int shortFlag) {
  std::string prefix = "Detailed Analysis Listing: " + std::to_string(listing);
  std::vector<std::string> titles;
  if (shortFlag) titles.push_back(prefix + " Short");
  if (longFlag) titles.push_back(prefix + " Long");
  titles.push_back(prefix + " Multi-System");
  return titles;
}

std::string OpenDialogStartName(const std::string& name) {
  if (!name.empty() && name[0] == '*') return {};
  return name;
}

std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& extension) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return names;
  std::string wanted = "." + extension;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (name.size() > wanted.size() &&
        EqualNoCase(name.substr(name.size() - wanted.size()), wanted))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

std::string SymbolListFolder(const std::string& dataFolder, const std::string& group,
                             const std::string& region, int indexFlag) {
  std::string folder = dataFolder + "Symbols/" + region;
  folder += indexFlag ? "/Index/" + group + "/" : "/Stock/";
  return folder;
}

std::string SectorListFolder(const std::string& dataFolder) { return dataFolder + "Sectors/"; }

int ComboEntryToSelect(const std::vector<std::string>& entries, const std::string& name) {
  if (entries.empty()) return -1;
  auto it = std::find(entries.begin(), entries.end(), name);
  return it == entries.end() ? 0 : static_cast<int>(it - entries.begin());
}

}  // namespace mv
