// What the Import Sectors dialog shows and does: its choices as the settings left them, and OK,
// which checks them, keeps them in the settings for the next time and queues the job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/JobRequests.h"
#include "db/SettingCatalogue.h"
#include "prices/DialogCheck.h"

namespace mv {

// Controls a refusal puts the focus on.
constexpr int kSectorFileCombo = 1077;
constexpr int kSectorFolderList = 1014;

struct SectorImportChoices {
  int32_t source = 2;  // ASCII, the list's first entry
  bool keepExisting = false;
  bool watchLists = false;
  std::string sectorFile;
  std::vector<std::string> folders;  // the MetaStock sector directories
};

// The dialog's opening state: source 293 (the first entry when it names none), keep 345, watch
// lists 294, sector file 166 and the MetaStock sector directories (setting 124, seq below 1000).
SectorImportChoices LoadSectorImportChoices();

// OK: refuses without a MetaStock directory, without a sector file name, or with a name that is
// not a bare file name of Sectors/; otherwise stores the source (293), the watch lists state
// (294) or the sector file (166) and gives the job's request.
DialogCheck AcceptSectorImportChoices(const SectorImportChoices& choices, ImportSectorsJobRequest* request);

}  // namespace mv
