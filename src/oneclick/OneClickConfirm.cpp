/*
 * Supports confirming a OneClick run before it is queued. ContinuedRunQuestion compares the run
 * folder's stored idle seconds with the setup's termination hours, and ResetIdleSeconds sets that
 * counter back to zero. A flag in the system database records whether the run settings were
 * confirmed once. OpenConfirmOneClickForm loads the dates and sorted sector rows for the dialog.
 * StoreConfirmOneClickForm checks them and writes back first the sectors and then the setup
 * record.
 */
#include "oneclick/OneClickConfirm.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/Settings.h"
#include "oneclick/OneClickSetups.h"
#include "setups/StrategySetupForm.h"

namespace mv {

VerifyResult ContinuedRunQuestion(int32_t setupIdent) {
  auto setup = std::make_unique<OneClickSetup>();
  std::string error;
  // Returns no question when the setup cannot be read or automated termination is off.
  if (ReadOneClickSetup(nullptr, setupIdent, setup.get(), &error) != 0 || !setup->useterm) return {};
  // The run folder is made here when it is missing (a folder without its cfg table reads 0).
  (void)CreateFolderPath(GetOneClickFolder(setupIdent));
  int32_t seconds = 0;
  {
    // The local handle is scoped so it is released before the question is built.
    LockedLocalHandle local(GetOneClickFolder(setupIdent));
    seconds = GetSettingInt(local.get(), SETTING_ONECLICK_IDLE_SECONDS, setupIdent);
  }
  // The product is computed in 64 bits so large termhours cannot overflow. With termhours 24 the
  // limit is 86400, so 86399 seconds asks nothing and 86400 asks.
  if (static_cast<int64_t>(seconds) < static_cast<int64_t>(setup->termhours) * 3600) return {};
  char text[200];
  std::snprintf(text, sizeof text,
                "The selected OneClick Search has already run %d hours without an enhancement.  Do you wish to "
                "continue running anyway?",
                setup->termhours);
  return SetupRefusal(text, "Confirm Continued Run", -1, 0, MB_YESNOCANCEL | MB_ICONQUESTION);
}

void ResetIdleSeconds(int32_t setupIdent) {
  LockedLocalHandle local(GetOneClickFolder(setupIdent));
  (void)PutSettingInt(local.get(), SETTING_ONECLICK_IDLE_SECONDS, setupIdent, 0);
}

// Any nonzero stored value counts as confirmed.
bool RunSettingsConfirmed(int32_t setupIdent) {
  DatabaseLockGuard lock;
  return GetSettingInt(&SystemDb, SETTING_ONECLICK_RUN_CONFIRMED, setupIdent) != 0;
}

void MarkRunSettingsConfirmed(int32_t setupIdent) {
  DatabaseLockGuard lock;
  (void)PutSettingInt(&SystemDb, SETTING_ONECLICK_RUN_CONFIRMED, setupIdent, 1);
}

int OpenConfirmOneClickForm(int32_t setupIdent, ConfirmOneClickForm* form) {
  auto setup = std::make_unique<OneClickSetup>();
  std::string error;
  if (ReadOneClickSetup(nullptr, setupIdent, setup.get(), &error) != 0) return 1;
  setup->isTemplate = 0;
  const OneClickForm full = OpenOneClickForm(setup.get(), 0, 0);
  form->start = setup->begdate;
  form->end = setup->enddate;
  form->selectedSectors = setup->selsect != 0;
  form->sectors = full.sectors;
  // Checked rows first; within each group "[All Securities]" first, then by name.
  std::stable_sort(form->sectors.begin(), form->sectors.end(),
                   [](const OneClickSectorRow& a, const OneClickSectorRow& b) {
                     // When exactly one row is checked, the checked row comes first.
                     if (a.checked != b.checked) return a.checked;
                     const bool allA = a.name == kOneClickAllSecurities;
                     const bool allB = b.name == kOneClickAllSecurities;
                     if (allA != allB) return allA;
                     return ToUpperAscii(a.name) < ToUpperAscii(b.name);
                   });
  return 0;
}

VerifyResult StoreConfirmOneClickForm(int32_t setupIdent, const ConfirmOneClickForm& form,
                                      const OneClickLimits& limits) {
  auto setup = std::make_unique<OneClickSetup>();
  std::string error;
  if (ReadOneClickSetup(nullptr, setupIdent, setup.get(), &error) != 0) {
    return SetupRefusal("Error reading setup from database: " + error, "Error", -1, 0, MB_ICONWARNING);
  }
  // The tab is set to -1, as in the other refusals here.
  if (VerifyResult r = CheckOneClickDates(form.start, form.end, limits, false); r.Shown()) {
    r.tab = -1;
    return r;
  }
  std::vector<std::string> names;
  for (const OneClickSectorRow& row : form.sectors) {
    if (row.checked) names.push_back(row.name);
  }
  // With "Selected Sectors" at least one row must be checked; otherwise an empty selection is
  // accepted.
  if (form.selectedSectors && names.empty()) {
    return SetupRefusal("At least one Sector must be checked when selecting 'Selected Sectors'.",
                        "Sector Selection Required", -1, 0);
  }
  // Sectors are written before the setup record, so a failure while updating the record leaves the
  // new sectors stored.
  if (ReplaceOneClickSectors(nullptr, setupIdent, names, &error) != 0) {
    return SetupRefusal("Error updating setup in database: " + error, "Error", -1, 0, MB_ICONWARNING);
  }
  setup->begdate = form.start;
  setup->enddate = form.end;
  setup->selsect = form.selectedSectors ? 1 : 0;
  if (UpdateOneClickSetup(nullptr, setup.get(), &error) != 0) {
    return SetupRefusal("Error updating setup in database: " + error, "Error", -1, 0, MB_ICONWARNING);
  }
  return {};
}

}  // namespace mv
