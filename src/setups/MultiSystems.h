// Multi-System setups: several strategies, each on a sector, long or short, with a priority,
// run together as one portfolio (tables mul and mu2 of the system database). The listing's
// rows, the forms of the "Multi-System Setups" and "System Setups" dialogs (their opening, checks
// and save) and the deletion of a setup. Plain functions over the tables; each takes the
// database lock around its table work. The windows in setups/ui only show what these return.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageBox.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

// Longest Multi-System name in bytes.
constexpr size_t kMultiSystemNameLength = 100;
// Entries of the dialogs that a refusal focuses.
constexpr int kMultiSystemListItem = 1014;
constexpr int kMultiSystemNameItem = 1017;
constexpr int kMemberPriorityItem = 1353;
constexpr int kMemberStrategyItem = 1033;
constexpr int kMemberSectorItem = 1077;
// Help topics of the listing, the setup dialog and the member dialog.
constexpr int kMultiSystemListingHelp = 10196;
constexpr int kMultiSystemSetupHelp = 10190;
constexpr int kSystemSetupHelp = 10191;
// The sector choice that stands for every security (pgp_ident 0).
constexpr const char* kMemberAllSecurities = "[All Securities]";

// The name as stored: trailing blanks removed, cut to kMultiSystemNameLength bytes (never inside
// a UTF-8 sequence).
std::string MultiSystemNameOf(std::string name);
// Whether the name is that of a Multi-System a OneClick search built: it begins with "OC: ".
bool IsOneClickMultiSystemName(std::string_view name);

// One row of the Multi-System Listing.
struct MultiSystemRow {
  std::string name;
  int32_t ident = 0;
};

// Every Multi-System setup whose name does not begin with "TM: ", sorted by name without regard
// to letter case.
std::vector<MultiSystemRow> ListMultiSystems();

// One member as the setup dialog's list holds it: the stored fields (setup ident and seq are
// those of the table for a member read from it and not changed since, else 0) with the names
// of its strategy and sector.
struct MultiSystemMemberItem {
  MultiSystemMember member{};
  std::string strategyName;
  std::string sectorName;
};

// The text that orders the member list: the priority padded on the left with "0" to 10
// characters, then the strategy's name, the whole padded with blanks to 110 characters, then
// the sector's name.
std::string MultiSystemMemberRowText(const MultiSystemMemberItem& item);
// Puts the member at the place its row text sorts into (without regard to letter case, after
// rows of an equal text); returns that place.
size_t InsertMemberSorted(std::vector<MultiSystemMemberItem>& members, MultiSystemMemberItem item);

// What the "Multi-System Setups" dialog edits.
struct MultiSystemForm {
  std::string name;
  int32_t symreuse = 0;
  std::string maxposText;
  // In list order.
  std::vector<MultiSystemMemberItem> members;
  // Members read from the table and deleted in the dialog: their rows go (and an "OC: " setup's
  // own strategies with them) only when the setup is saved.
  std::vector<MultiSystemMemberItem> removed;
};

// Opens the form: `parameter` 0 for a new setup (an empty form), a setup's ident to update it,
// its negated ident to copy it (members then carry setup ident 0). `updateIdent` receives the
// ident kept for OK (0 unless updating). A member whose strategy or sector is gone loads with an
// empty name. Refusal: the setup is not there ("Setups Not Found").
DialogCheck LoadMultiSystemForm(int32_t parameter, MultiSystemForm* form, int32_t* updateIdent);

// Removes the list row `index` from the form; a member read from the table is remembered for
// the save.
void RemoveMultiSystemMember(MultiSystemForm* form, size_t index);

// The checks of a new setup's name (trailing blanks already removed), in order: required ("Missing
// Name"), not the name of a setup of the listing in any letter case ("Name in Use"), no OneClick
// prefix ("Reserved Prefix", naming the prefix in capitals); each focuses the name entry.
DialogCheck CheckNewMultiSystemName(const std::string& name);

// The checks of OK in order: for a new setup (add or copy) the name (required, not in use
// without regard to letter case, no OneClick prefix), then at least one member.
DialogCheck CheckMultiSystemForm(const MultiSystemForm& form, bool isNew);

// Stores the form (after CheckMultiSystemForm): with `updateIdent` the setup of that ident is
// rewritten, keeping its stored grade; else a new setup takes the lowest free ident and grade 0.
// Members are stored in list order with seq 0, 1, 2, ...; then the rows of the removed members
// are gone, and for an updated "OC: " setup each removed member's strategy named after the
// setup (its name + " #...") that no member of any setup still names is deleted. Either the
// whole save stands or the tables keep the setup as it was: a failure is undone and reported
// with the table layer's text. `storedIdent` receives the setup's ident.
DialogCheck SaveMultiSystemSetup(WindowHandle owner, const MultiSystemForm& form, int32_t updateIdent,
                                 int32_t* storedIdent);

// The question of the listing's Delete for the setup of that name: text and caption.
DialogCheck MultiSystemDeleteQuestion(const std::string& name);

// Deletes the Multi-System setup of that name (any letter case): its results (ident +
// 1,000,000) in every Results Database, its mul row, its member rows and, for a name beginning
// with "OC: ", the OneClick run folder of the setup named by the rest of the name, and the
// member strategies that setup generated (named after the Multi-System + " #...") with their
// results. A name no setup has changes nothing. Refusal: the mul row cannot be deleted
// ("Error deleting item from database: %s"), after which nothing more is deleted.
DialogCheck DeleteMultiSystemSetup(WindowHandle owner, const std::string& name);

// ---- The "System Setups" dialog ----

// One entry of its strategy or sector combo box.
struct MemberChoice {
  std::string name;
  int32_t ident = 0;
};

// The choices of the dialog: the strategies neither hidden nor "TM: " and the sectors of the
// securities database, each sorted by name without regard to letter case, the sectors with
// "[All Securities]" (ident 0) on top.
struct SystemSetupChoices {
  std::vector<MemberChoice> strategies;
  std::vector<MemberChoice> sectors;
};
SystemSetupChoices LoadSystemSetupChoices();

// The strategy combo row of a member's strategy; a strategy not among the choices (a hidden
// one) is read and added. Refusal "Strategy Not Found" (index -1) when it does not exist.
DialogCheck FindMemberStrategy(int32_t strategyIdent, SystemSetupChoices* choices, int* index);
// The sector combo row of a member's sector: 0 for pgp_ident 0; else found by the name the
// system database gives the ident. Refusal "Sector Not Found" (index -1) when either is missing.
DialogCheck FindMemberSector(int32_t sectorIdent, const SystemSetupChoices& choices, int* index);

// What the "System Setups" dialog holds at OK.
struct SystemMemberEntry {
  std::string priorityText;
  int32_t ls = 0;
  // Combo rows, -1 for none.
  int strategyIndex = -1;
  int sectorIndex = -1;
  int32_t locked = 0;
};

// The checks of OK in order (priority 1 to 999, a strategy, a sector the system database
// knows); on success `item` holds the member with setup ident and seq 0.
DialogCheck BuildMultiSystemMember(const SystemMemberEntry& entry, const SystemSetupChoices& choices,
                                   MultiSystemMemberItem* item);

}  // namespace mv
