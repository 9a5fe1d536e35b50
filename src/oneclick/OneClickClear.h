// Clearing what a OneClick search has produced, so that it can start again from the beginning
// or begin a new period with new strategies: one of the setup's two Multi-System setups with
// its members and numbered strategies, the search's results in every Results Database, the run
// folder's files and, in the full form, the Dynamic-System results, the run folder itself and
// the setup's dyn rows. The setup record, its evaluation fields and its sectors stay.
//
// It shows nothing and opens no window, so the OneClick run may call it on its job thread; each
// table step holds the database lock, and the file removal holds it throughout. Folders are
// removed only beneath the data folder, on paths built from the setup ident, and never through
// a symbolic link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/MessageBox.h"
#include "setups/MultiSystemDeletion.h"

namespace mv {

// Deletes the setup's dyn rows by their key: all of them, or with `periodStart` those of the
// period that starts on that day. The caller holds the database lock.
void DeleteDynamicStrategies(WindowHandle owner, int32_t setupIdent, DayNumber periodStart);

// Clears the search of the OneClick setup (setupIdent, setupName). useTmPrefix 0 works on the
// Multi-System "OC: " + setupName, 1 on "TM: " + setupName; keepRunSettings 1 keeps the run
// folder's "cfg.dbf" and "cfg.cdx" (in any letter case); full 1 also removes the Dynamic-System
// results, the folder dynamic/, the run folder and the setup's dyn rows. Afterwards: no
// Multi-System of the chosen name, none of its former member strategies and no strategy named
// that name + " #" ... (letter case significant) exist, a strategy the user added as a member
// stays with its results; the results of the search, its archives
// (and with full its Dynamic-System periods) are gone from every Results Database except rows
// marked not deletable, and those of the Multi-System and its members are gone entirely; the run
// folder holds no files but the kept ones (sub-folders stay) or, with full, no longer exists.
// The owner is handed to the table operations and may be null. Returns 0.
int ClearOneClickSearch(WindowHandle owner, int32_t setupIdent, const std::string& setupName, int useTmPrefix,
                        int keepRunSettings, int full);

}  // namespace mv
