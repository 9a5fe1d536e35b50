/*
 * Fills the Import Fundamentals dialog from two stored settings and turns its OK into a job
 * request. Options are stored as tab-separated numbers plus the layout text. Loading reads them
 * back, and any missing or out-of-range number falls back to 0. Accepting runs the schedule page's
 * checks first. Only after those pass does it store the folder and options and fill the request.
 */
#include "import/FundamentalsImportChoices.h"

#include <cstdlib>
#include <vector>

#include "core/Folders.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "prices/DialogCheck.h"

namespace mv {
namespace {

// A trailing tab adds no empty last field: "1\t0\t" gives two fields, since the loop ends once
// `at` reaches the end.
std::vector<std::string> TabFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < text.size()) {
    const size_t tab = text.find('\t', at);
    if (tab == std::string::npos) {
      fields.push_back(text.substr(at));
      break;
    }
    fields.push_back(text.substr(at, tab - at));
    at = tab + 1;
  }
  return fields;
}

}  // namespace

FundamentalsPageState LoadFundamentalsImportChoices() {
  FundamentalsPageState state;
  std::string folder;
  GetSettingString(&SystemDb, SETTING_FUNDAMENTALS_FOLDER, 0, &folder);
  state.directory = folder.empty() ? GetDataFolder() : folder;
  std::string options;
  GetSettingString(&SystemDb, SETTING_FUNDAMENTALS_OPTIONS, 0, &options);
  const std::vector<std::string> f = TabFields(options);
  // Fields missing from the options give 0, and so do out-of-range ones: a stored subfolder value
  // of "5" is outside 0..2 and opens as 0.
  auto number = [&](size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; };
  auto inRange = [&](size_t i, int32_t high) {
    const int32_t v = number(i);
    return v >= 0 && v <= high ? v : 0;
  };
  state.subDirectories = inRange(0, 2);
  state.delimiter = inRange(1, 1);
  state.bypassHeader = inRange(2, 1);
  // Any nonzero number counts as keep, with no range check.
  state.keepExisting = number(3) != 0;
  state.layout = f.size() > 4 ? f[4] : "";
  state.fileNames = inRange(5, 2);
  return state;
}

DialogCheck AcceptFundamentalsImportChoices(const FundamentalsPageState& state, const LayoutEditor& layout,
                                            ImportFundamentalsJobRequest* request) {
  const std::string directory = TrimBlanks(state.directory);
  // Best effort: a setting that cannot be stored reads back as before.
  if (!directory.empty()) (void)PutSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0, state.keepExisting ? 1 : 0);
  std::string scheduleText;
  // A refusal here returns before the request is filled or the folder and options are stored.
  if (DialogCheck check = BuildFundamentalsSettings(state, layout, &scheduleText); !check.Passed()) return check;
  std::string codes;
  (void)layout.Text(&codes);

  ImportFundamentalsJobRequest r;
  r.directory = directory;
  r.includeSubfolders = state.subDirectories;
  r.delimiter = state.delimiter;
  r.skipHeader = state.bypassHeader;
  r.keep = state.keepExisting ? 1 : 0;
  r.layout = codes;
  r.fileNameOption = state.fileNames;
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingString(&SystemDb, SETTING_FUNDAMENTALS_FOLDER, 0, directory);
  (void)PutSettingString(&SystemDb, SETTING_FUNDAMENTALS_OPTIONS, 0,
                         std::to_string(r.includeSubfolders) + '\t' + std::to_string(r.delimiter) + '\t' +
                             std::to_string(r.skipHeader) + '\t' + std::to_string(r.keep) + '\t' + r.layout +
                             '\t' + std::to_string(r.fileNameOption) + '\t');
  *request = r;
  // An empty DialogCheck is the pass.
  return {};
}

}  // namespace mv
