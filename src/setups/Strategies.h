// Strategies outside their setup dialog: the lowest free ident, the rows of the Strategies
// Listing, the checks of a strategy name, renaming and deleting a strategy. Plain functions
// over the tables; each takes the database lock around its table work. The windows in
// setups/ui only show what these return.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "prices/DialogCheck.h"

namespace mv {

// Longest strategy name in bytes.
constexpr size_t kStrategyNameLength = 100;
// Entries of the Strategies Listing and the Rename Strategy dialog that a refusal focuses.
constexpr int kStrategyListItem = 1014;
constexpr int kNewStrategyNameItem = 1245;
// The Strategy Setup dialog's name entry.
constexpr int kStrategyNameItem = 1017;
// Help topics of the listing and of the rename dialog.
constexpr int kStrategiesListingHelp = 10195;
constexpr int kRenameStrategyHelp = 10225;

// The lowest strategy ident not used in table str of the database (1 for an empty table). The
// owner is not used. The same function as NextFreeStrategyIdent of the table layer.
int32_t GetFreeStrategyIdent(WindowHandle owner, TableHandle* db);

// The rows of the Strategies Listing: every strategy of the system database with an ident
// above 0, hidden ones only with `showHidden`, never those whose name begins with "TM: ";
// sorted by name without regard to letter case.
std::vector<std::unique_ptr<StrategySetup>> ListStrategies(bool showHidden);

// The name as stored: trailing blanks removed, cut to kStrategyNameLength bytes (never inside
// a UTF-8 sequence).
std::string StrategyNameOf(std::string name);

// Whether table str holds a strategy of that name (any letter case), read through the handle of
// the system database. The caller holds the database lock.
bool StrategyNameInUse(TableHandle* handle, const std::string& name);

// The checks of a name that a strategy is to take, in order: not empty, none of the
// characters \ " ', not a reserved sector name, no OneClick prefix ("OC:", "TM:", "AR:" in any
// letter case). The texts of the Strategy Setup dialog; `field` is the name entry given.
DialogCheck CheckStrategyNameText(const std::string& name, int field);
// CheckStrategyNameText, then no strategy of that name (any letter case) in table str: the
// "Name In Use" refusals of a new strategy.
DialogCheck CheckNewStrategyName(const std::string& name);

// Renames the strategy now called `currentName` to `newName` (trailing blanks removed). A new
// name equal to the current one, letter case included, changes nothing (`renamed` false). On
// success `renamed` is true and `*stored` holds the new name. Refusals: the empty name, the
// checks of a new name, a name in use (any letter case), a strategy no longer there, a failed
// write.
DialogCheck RenameStrategy(WindowHandle owner, const std::string& currentName, const std::string& newName,
                           std::string* stored, bool* renamed);

// What DeleteStrategy asks before it deletes: true to go on.
using ConfirmDelete = std::function<bool()>;

// Deletes the strategy of that name: re-reads its row, asks `confirm`, deletes its results in
// every Results Database, its str row, every Multi-System member row naming it and, for a name
// beginning with "OC: ", its trade files in every OneClick run folder. `deleted` tells whether
// the row went. Refusals: the row cannot be read ("Unable to retrieve item from database: %s"),
// the row cannot be deleted ("Error deleting item from database: %s").
DialogCheck DeleteStrategy(WindowHandle owner, const std::string& name, const ConfirmDelete& confirm,
                           bool* deleted);

// The message-box icon of a refusal of these functions: a warning for "Error", else
// information.
unsigned StrategyRefusalIcon(const DialogCheck& check);

}  // namespace mv
