// One-time revisions of stored values at start-up, each guarded by a numbered setting of the
// system database (it runs while the setting is 0 and sets it when done), and two pieces of
// housekeeping that run whenever called: the clearing of old temporary files and the copying of
// the securities database's sectors into the system database.
#pragma once

#include <cstdint>
#include <string>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"

namespace mv {

// The Daily Signals window's "News" tab. The link templates it would compare are not known here,
// so the revision only sets its guard.
int UpdateNewsTabs(WindowHandle owner);
// The two stock stop rules get the stopdown/stopup formulas, when the user left them unchanged.
int EnsureStopFormulas(WindowHandle owner);
// The OneClick fields that score AvgLoss, AvgWin or AvgTrade score the percentage columns;
// a field whose definition is the loss column alone has its best and worst values negated, one
// that uses it in a longer expression is named in a "OneClick Field Revision" notice.
int ReviseAvgLossPct(WindowHandle owner);

// The program's own folder of temporary files: $TMPDIR (else /tmp) + "/morvelandium-<uid>/".
std::string ProgramTempFolder();
// Deletes the "TEMP*.tmp" files and the "STMP*.tmp" files of 12 characters with digits in
// places 5 to 8 of `folder` (the program's own temporary folder by default), but only when
// there are more than 1000 of them together, with its events. Returns 0.
int ClearTemporaryFiles(const std::string& folder = ProgramTempFolder());

// Every sector of the securities database that the system database lacks (by name) is inserted
// there with a new ident of the system database's counter 25 and the current Results Database's
// identity as src_ctr. Returns 0.
int CopyMissingSectors(WindowHandle owner);

// The identity of the current Results Database as the revisions store it: the loaded one, else
// the one its random number gives (0 while it has none).
int32_t StartupDatabaseIdentity();

}  // namespace mv
