// Before a OneClick setup's run is queued: the question when its search has already gone its
// automated-termination hours without an enhancement, and the one-time confirmation of its
// evaluation period and sectors ("Confirm OneClick Settings"). Plain functions; the dialog and
// ConfirmOneClickRun live in oneclick/ui.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oneclick/OneClickForm.h"

namespace mv {

// The "Confirm Continued Run" question (Yes, No, Cancel) when the setup uses automated
// termination and its run folder's idle seconds (setting 324, made with the folder when
// missing) have reached termhours × 3600; empty otherwise, also when the setup cannot be read.
VerifyResult ContinuedRunQuestion(int32_t setupIdent);
// Sets the idle seconds back to 0 (the user chose to go on).
void ResetIdleSeconds(int32_t setupIdent);
// Whether the setup's run settings were confirmed once (setting 306), and marking them so.
bool RunSettingsConfirmed(int32_t setupIdent);
void MarkRunSettingsConfirmed(int32_t setupIdent);

// What the confirmation dialog shows: the setup's dates and sector choice, and the sector rows
// with the setup's own sectors checked and listed first ("[All Securities]" heading its group,
// each group by name).
struct ConfirmOneClickForm {
  DayNumber start = 0;
  DayNumber end = 0;
  bool selectedSectors = false;
  std::vector<OneClickSectorRow> sectors;
};
// 1 when the setup cannot be read (the dialog then ends at once as confirmed).
int OpenConfirmOneClickForm(int32_t setupIdent, ConfirmOneClickForm* form);
// OK: the date checks without the 25-year limit, at least one checked row with "Selected
// Sectors", then the sector rows (checked rows in list order) and the setup's dates and sector
// choice stored. A table failure comes back as an "Error" message with the table layer's text.
VerifyResult StoreConfirmOneClickForm(int32_t setupIdent, const ConfirmOneClickForm& form,
                                      const OneClickLimits& limits);

}  // namespace mv
