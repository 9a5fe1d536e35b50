/*
 * Computes the placement, selection, naming and resource facts that dialogs and windows need,
 * without touching any window. File dialogs start in the data folder or fall back to the home
 * folder. Combo files come from a find-first/find-next scan that is closed before the names are
 * sorted. HTML resources are read whole and stripped of their wrapper tags.
 */
#include "core/WindowHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Case-insensitive order; names equal but for case keep a fixed order.
bool LessNoCase(const std::string& a, const std::string& b) {
  // Using the longer length makes the compare cover both whole names. Names it calls equal fall
  // back to byte order, so the sort is repeatable.
  size_t n = std::max(a.size(), b.size());
  int order = CompareNoCaseN(a, b, n);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

WindowPoint CenteredPosition(int refLeft, int refTop, int refWidth, int refHeight, int width,
                             int height) {
  // For example, a reference area of 0,0,800,600 and a 200x100 window give 400-100=300 and
  // 300-50=250.
  return {refLeft + refWidth / 2 - width / 2, refTop + refHeight / 2 - height / 2};
}

int ClampListIndex(int count, int index) {
  if (count <= 0) return -1;
  // A negative index passes through unchanged. With count 3, index 5 gives 2.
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

std::string FileDialogStart(const std::string& name) {
  // A slash means the name already carries a folder.
  if (name.find('/') != std::string::npos) return name;
  std::error_code ec;
  std::string folder = GetDataFolder();
  if (!std::filesystem::is_directory(folder, ec)) {
    const char* home = std::getenv("HOME");
    // An empty HOME falls back to the root folder.
    folder = home && *home ? std::string(home) + "/" : std::string("/");
  }
  return folder + name;
}

std::string OpenDialogStartName(const std::string& name) {
  // A pattern becomes empty, so the result is the bare start folder.
  return FileDialogStart(!name.empty() && name[0] == '*' ? std::string() : name);
}

std::vector<std::string> ListComboFiles(const std::string& pattern) {
  std::vector<std::string> names;
  FileFind find;
  // The loop continues while each find call returns 0.
  for (int more = FileFindFirst(pattern, find, FIND_FILES) == 0; more; more = FileFindNext(find) == 0)
    names.push_back(find.name);
  FileFindClose(find);
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

int ComboEntryToSelect(const std::vector<std::string>& entries, const std::string& name) {
  if (entries.empty()) return -1;
  auto it = std::find(entries.begin(), entries.end(), name);
  // A name missing from the list selects the first entry.
  return it == entries.end() ? 0 : static_cast<int>(it - entries.begin());
}

std::string ProgramResourcePath(const std::string& kind, int number, const std::string& extension) {
  return GetProgramFolder() + kind + "/" + std::to_string(number) + extension;
}

std::string LoadHtmlResource(int number) {
  std::string text;
  FilePtr file = OpenFileShared(ProgramResourcePath("html", number, ".html"), "r", ShareMode::DenyWrite);
  if (!file) return text;
  char block[4096];
  // The file is read in 4,096-byte blocks until fread returns 0.
  for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;) text.append(block, n);
  strmacro(text, "<html>\r\n", "");
  strmacro(text, "<html>\n", "");
  strmacro(text, "</html>", "");
  return text;
}

int CheckBitmapResource(int kind) { return kind == 1 ? 362 : kind == 2 ? 577 : 364; }

int ToggleBitmapResource(int flag) { return flag ? 403 : 404; }

}  // namespace mv
