/*
 * Loads the sector import dialog's choices from stored settings and turns accepted choices into a
 * job request. Load keeps the default source unless the stored value lies between
 * SECTOR_SOURCE_TELECHART and SECTOR_SOURCE_QUOTES_PLUS. Accept runs every check before it stores
 * anything, so a failed check returns its message and control with both the settings and the
 * request left untouched.
 */
#include "import/SectorImportChoices.h"

#include "core/Strings.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/Schedules.h"
#include "import/SectorImportJob.h"

namespace mv {

SectorImportChoices LoadSectorImportChoices() {
  SectorImportChoices choices;
  const int32_t source = GetSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0);
  if (source >= SECTOR_SOURCE_TELECHART && source <= SECTOR_SOURCE_QUOTES_PLUS) choices.source = source;
  choices.keepExisting = GetSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0) != 0;
  choices.watchLists = GetSettingInt(&SystemDb, SETTING_SECTOR_WATCH_LISTS, 0) != 0;
  GetSettingString(&SystemDb, SETTING_LAST_SECTOR_FILE, 0, &choices.sectorFile);
  choices.folders = ReadScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, 0);
  return choices;
}

DialogCheck AcceptSectorImportChoices(const SectorImportChoices& choices, ImportSectorsJobRequest* request) {
  ImportSectorsJobRequest job;
  job.source = choices.source;
  job.keepExisting = choices.keepExisting ? 1 : 0;
  if (choices.source == SECTOR_SOURCE_METASTOCK && choices.folders.empty()) {
    return {"A Metastock Format directory must be entered before importing can take place.",
            "No Directory Specified", kSectorFolderList};
  }
  if (choices.source == SECTOR_SOURCE_ASCII) {
    // The name is cut to 260 characters before its trailing blanks are trimmed, and after the
    // bare-name check it is cut again to kSectorFileWidth.
    std::string name = TrimBlanksRight(choices.sectorFile.substr(0, 260));
    if (name.empty()) return {"A Sector File selection is required.", "No Sector File Specified", kSectorFileCombo};
    // The name is joined to the Sectors/ folder: only a name of a file in it is taken.
    if (DialogCheck check = CheckBareFileName(name, kSectorFileCombo); !check.Passed()) return check;
    if (name.size() > ImportSectorsJobRequest::kSectorFileWidth) name.resize(ImportSectorsJobRequest::kSectorFileWidth);
    job.sectorFile = name;
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0, choices.source);
  // Only Telechart jobs carry and store the watch-list choice; the other sources leave
  // job.watchLists as constructed.
  if (choices.source == SECTOR_SOURCE_TELECHART) {
    job.watchLists = choices.watchLists ? 1 : 0;
    (void)PutSettingInt(&SystemDb, SETTING_SECTOR_WATCH_LISTS, 0, job.watchLists);
  }
  if (choices.source == SECTOR_SOURCE_ASCII)
    (void)PutSettingString(&SystemDb, SETTING_LAST_SECTOR_FILE, 0, job.sectorFile);
  *request = std::move(job);
  // A default-constructed check signals success.
  return {};
}

}  // namespace mv
