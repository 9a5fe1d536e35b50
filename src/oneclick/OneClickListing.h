// What the OneClick Setups Listing does to the stored setups, without a window: deleting a setup
// (with its results, fields, sectors and search, and on request the Trading Rule and AutoSearch
// setup a walk-forward setup was made with), clearing a setup's search, and renaming a setup with
// its "OC: " and "TM: " Multi-Systems and their generated strategies.
#pragma once

#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "db/SignalRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

// The question asked before a setup is deleted (Yes, No, Cancel).
DialogCheck OneClickDeleteQuestion();
// The question asked before the associated setups of a walk-forward setup are deleted.
DialogCheck OneClickAssociatedQuestion();

// Deletes the stored setup: its results of the search, its dynamic periods and its archives in
// every Results Database, its row (a failure is "Error deleting item from database: " and the
// table layer's text, with nothing else done), its evaluation fields and sector rows, and its
// search (both Multi-Systems with their generated strategies, the dyn rows and the run folder),
// so that a new setup of the same name starts from nothing. `askAssociated` tells whether the
// setup is a walk-forward setup ("WFA" in any letter case) whose Trading Rule (the first 50
// characters of the name) and AutoSearch setup (the name) both exist.
DialogCheck DeleteOneClickSetup(WindowHandle owner, const OneClickSetup& setup, bool* askAssociated);
// Deletes the Trading Rule and the AutoSearch setup named after a walk-forward setup.
void DeleteWalkForwardSetups(WindowHandle owner, const std::string& setupName);

// The question the listing asks before clearing the selected setup's search.
DialogCheck ListingClearResultsQuestion();

// Renames the setup `currentName` to the typed name (trailing blanks removed). A refusal leaves
// everything as it was; `renamedTo` receives the stored name, or stays empty when the name did
// not change. The "OC: " and "TM: " Multi-Systems are renamed with it, and in the names of their
// member strategies the text "OC: " / "TM: " + old name + " #" becomes the same with the new name;
// a Multi-System or strategy that cannot be renamed adds a message to `warnings` and the rename
// goes on.
DialogCheck RenameOneClickSetup(WindowHandle owner, const std::string& currentName, const std::string& typed,
                                std::string* renamedTo, std::vector<DialogCheck>* warnings);

}  // namespace mv
