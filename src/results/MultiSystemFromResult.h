// "Create Multi-System" of the Results Listing without a window: the member systems of a
// Multi-System or OneClick-archive result become a new Multi-System setup with one new strategy
// per system, so that a combination a search produced can be kept, edited and run again. The
// dialog (results/ui/CreateMultiSystemDialog) shows the form and the refusals these return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "prices/DialogCheck.h"
#include "results/ListingCommands.h"

namespace mv {

// The dialog's entries and help topic.
constexpr int kCreateMultiSystemNameItem = 1017;
constexpr int kCreateMultiSystemHiddenItem = 1249;
constexpr int kCreateMultiSystemHelp = 10338;
// The most characters the name entry takes.
constexpr int kCreateMultiSystemNameLength = 35;

struct CreateMultiSystemForm {
  std::string name;
  bool hideStrategies = true;  // "Individual Strategies Should be Hidden."
};

inline constexpr const char* kCreateMultiSystemErrorText = "Error adding the Multi-System Setup";
inline constexpr const char* kCreateMultiSystemErrorTitle = "Error";

// What the command does before the dialog opens: 0 with the result's member systems in
// `systems` (in the order of its system list); 1 when the entry or exit formula of a member does
// not compile, or the result has no members (`refusal` holds the "Invalid Formula" box); 2 when
// its member lists cannot be read (the command ends without a box).
int PrepareMultiSystemFromResult(const ListingRow& row, std::vector<SystemListEntryPtr>* systems,
                                 DialogCheck* refusal);

// OK: the name without trailing blanks is checked (required, not the name of a Multi-System, no
// OneClick prefix, no strategy named "<name> #k" for k = 1 to the number of systems), then the
// setup is written under the database lock: its mul row with the next ident of counter 176, and
// for each system in order a str row "<name> #k" with a free strategy ident, the system's texts
// and flags, hidden as the form asks, and its mu2 row (seq k - 1). When a row cannot be written
// the rows written so far are deleted and "Error adding the Multi-System Setup" ("Error") comes
// back; nothing stays. On success the result passes and `ident` (may be null) holds the new
// setup's ident.
DialogCheck CreateMultiSystemFromSystems(WindowHandle owner, const CreateMultiSystemForm& form,
                                         const std::vector<SystemListEntryPtr>& systems, int32_t* ident);

}  // namespace mv
