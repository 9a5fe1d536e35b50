// The run's symbol list: which securities a run evaluates, read from the securities database
// before the first pass. All securities, or the members of one sector (several sectors are
// loaded one after another into one list through a shared load state), thinned to the run's
// utilization percent, each with its security kind, spread and futures or forex contract values.
// Front ends load the union of the sectors of a Multi-System setup, of a OneClick setup and of
// a stored Multi-System combination. Then the run's sector items (CombinationWork) are built,
// one per sector the run reports on, and a sector cursor walks them and their symbols.
//
// Sectors live twice: in the securities database (pgp with the members in grs) and in the
// system database (pgp, the groups that result rows and Multi-System members refer to). The two
// are joined by name, without regard to case.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/TableHandle.h"
#include "formula/TradeSettingsBlock.h"
#include "run/CombinationWork.h"
#include "run/SymbolWork.h"

namespace mv {

constexpr const char* kLoadingSymbolsText = "Loading Symbols (%d)...";
constexpr const char* kUndefinedFuturesText =
    "Futures symbol %s requested but undefined in the Futures Product Setups. Symbol ignored.";

// Carried from one LoadRunSymbols call to the next when several sectors make one list.
struct SymbolLoadState {
  int32_t SampleCounter = 0;  // the utilization counter
  int32_t Count = 0;
  std::unordered_set<int32_t> ExcludedIdents;  // securities whose exclude flag is "Y"
  int32_t ExcludedLoaded = 0;
};

// Appends to `symbols` the securities of a sector (sectorIdent 0 or above) or all securities
// (below 0), sampled at `utilization` percent (25, 50, 75 or 100; any other takes nothing).
// `included`, when given, holds the idents already taken by earlier calls and gains the new ones.
// Returns 0, also when a stop request ended the load (the entries taken so far stay).
int LoadRunSymbols(std::vector<SymbolWork>& symbols, int32_t sectorIdent, int32_t utilization,
                   std::unordered_set<int32_t>* included, SymbolLoadState* state);

// True when the utilization counter takes the candidate at `counter`; advances the counter.
bool TakeBySampling(int32_t utilization, int32_t& counter);

// ---- Union loaders (every sector at 100 %, each security once) ----------------------------

constexpr const char* kAllSecuritiesSectorName = "[All Securities]";
constexpr const char* kMissingMultiSystemSectorText =
    "Unable to locate one or more sectors in Multi-System Setup. Please use the File > Verify Scripts menu to "
    "correct this.";
constexpr const char* kSectorSetupsGoneText =
    "Sector setups for %s could no longer be found. Please use the File > Verify Scripts menu to correct this.";

// The sectors of a Multi-System setup's members (mu2); a member on all securities loads all
// securities. A group missing in either database is skipped. Returns 0.
int LoadMultiSystemSymbols(std::vector<SymbolWork>& symbols, int32_t setupIdent);
// The system-database groups of a Multi-System setup's members (mu2 pgp_ident) in member order,
// each once; 0 stands for all securities.
std::vector<int32_t> MultiSystemGroupIdents(int32_t setupIdent);
// The sectors a OneClick setup selects (ocs selsect, ocp names); none selected or
// "[All Securities]" among them loads all securities. Names not found are skipped. Returns 0.
int LoadOneClickSymbols(std::vector<SymbolWork>& symbols, int32_t setupIdent);
// The sectors of a stored Multi-System combination's member text: the text after its first
// character, records split at the vertical tab (11), three records a member, the member's
// system-database group ident the second comma field of its first record (0: all securities).
// Returns 0, or 1 with `errorText` when a group or its securities-database sector is missing.
int LoadMemberTextSymbols(std::vector<SymbolWork>& symbols, std::string_view memberText, std::string& errorText);

// ---- Alternate data sets ------------------------------------------------------------------

// A OneClick setup names up to ten Alternate Data sets (ocs alt1 .. alt10): a sector of the
// system database, or all securities, with a period of its own, on which a found system is
// evaluated again. Their symbols are loaded once per run, one list per set in set order.
constexpr int32_t kAlternateDataSets = 10;
constexpr const char* kLoadingAlternateSymbolsText = "Loading Alternate Data #%d Symbols (%d)...";
constexpr const char* kAlternateSectorMissingText =
    "Sector \"%s\" is no longer found in the Sectors Database. Cannot run Alternate Data #%d";

// List n - 1 holds the symbols of set n; each entry is filled as a run symbol (kind, spread,
// futures or forex contract values) and holds no prices until a pass loads them.
using AlternateSymbolLists = std::array<std::vector<std::unique_ptr<SymbolWork>>, kAlternateDataSets>;

// Fills the list of every used set (alt<n>use set) of `setup`: a set whose sector (alt<n>pgp)
// is 0 takes every security that is not an index, not excluded and not on an excluded exchange;
// a set with a sector takes the members of the securities-database sector of the same name as
// the system-database group, less the securities of `excluded` (null: the excluded securities
// and those of excluded exchanges, read here when some used set has a sector). A set whose
// sector is gone stays empty with an error event; an undefined future is left out with its
// event; a member without a sym row is skipped. Progress goes to the Processor's status line.
// The lists are emptied first. Returns 1, as the callers expect of it.
int LoadAlternateDataSymbols(AlternateSymbolLists& lists, const OneClickSetup& setup,
                             const std::unordered_set<int32_t>* excluded, const TradeSettings& settings);
// Releases the prices a pass left held in the entries and empties every list.
void FreeAlternateDataSymbols(AlternateSymbolLists& lists);
// The idents of the securities a sector's symbols leave out in a Detailed Analysis and an
// Alternate Data set: those marked excluded ("Y") and those listed on an excluded exchange.
std::unordered_set<int32_t> ReadExcludedSecurityIdents();

// ---- Reading sectors and exclusions (what the loaders above read) ----------------------------

// The idents of the exchanges flagged as excluded (exc exclude "Y").
std::unordered_set<int32_t> ExcludedExchangeIdents();
// The member idents of the grs rows of one sector (sectorIdent 0 or above) or of every sector
// (below 0), grouped by sector in ascending ident order, each sector's idents in block order
// (an ident repeated in the rows is repeated here).
std::vector<std::pair<int32_t, std::vector<int32_t>>> SectorMemberIdents(int32_t sectorIdent);
// The securities-database sector of the same name as system-database group `groupIdent`; 0 when
// either is missing.
int32_t SecuritiesSectorForGroup(int32_t groupIdent);
// The securities-database sector named `name` (any letter case); false when there is none.
bool FindSecuritiesSectorByName(std::string_view name, SectorRecord& row);
// The ocp sector names of a OneClick setup, each once in row order; `selected` is false (and the
// list empty) when the setup does not restrict its sectors or cannot be read.
std::vector<std::string> OneClickSelectedSectorNames(int32_t setupIdent, bool& selected);
// The Sectors Inclusion Filter (settings 117 and 118) of a Results Database; 0 is no limit.
struct SectorInclusionLimits {
  int32_t minimum = 0;
  int32_t maximum = 0;
  // A sector of `count` member symbols passes: at least the minimum, at most the maximum.
  bool Admit(int32_t count) const {
    return (minimum <= 0 || count >= minimum) && (maximum <= 0 || count <= maximum);
  }
};
SectorInclusionLimits ReadSectorInclusionLimits(TableHandle* resultsDb);

// ---- Sector items -------------------------------------------------------------------------

// Sector selectors of a run.
constexpr int32_t kSectorAllAsOne = -1;      // all securities as one group
constexpr int32_t kSectorAllAndEach = -2;    // all securities and each sector
constexpr int32_t kSectorListsOrRandom = -3; // OneClick sector lists; outside OneClick, the
                                             // sectors not excluded from random choice

// The Sectors Inclusion Filter of the open Results Database's Trade Settings (settings 117 and
// 118): the least and the most run symbols a sector may hold to get its own item in an
// all-sectors run; 0 is no limit.
extern std::atomic<int32_t> SectorMinimumSymbolCount;
extern std::atomic<int32_t> SectorMaximumSymbolCount;
// Reads the two limits from a Results Database.
void LoadSectorInclusionLimits(TableHandle* resultsDb);

// The run's symbols by ident, in ident order.
using SymbolWorkTable = std::map<int32_t, SymbolWork*>;

// Makes the run's sector items in `results` (ordered by SectorIdent; the all-securities item has
// SectorIdent 0) for sector selector `selector` (kSector* or a sector ident), each named, with
// its result group and its run symbols. `oneClickSetup` is the OneClick setup ident or 0.
// Returns 0.
int BuildSectorSymbolLists(int32_t selector, CombinationWorkList& results, int32_t runSymbolCount,
                           const SymbolWorkTable& table, int32_t oneClickSetup);
// The system-database group of the same name as the securities-database sector, created when
// missing (with the open Results Database's identity as its source). 0 when the sector cannot
// be read or the new group cannot be written.
int32_t ResolveResultGroupIdent(int32_t sectorIdent);

// The search run's position when it evaluates sector by sector.
struct SectorCursor {
  CombinationWork* Current = nullptr;
  size_t Position = 0;  // how far the walk has come through the current item
  SymbolWork* CurrentSymbol = nullptr;
  int32_t SectorCount = 0;
  int32_t SymbolCount = 0;
  int32_t HasSymbol = 0;
  // A sector item's idents in ascending order, so that the walk does not depend on the order
  // of the item's hash set; for the all-securities item, the last ident taken.
  std::vector<int32_t> Order;
  int32_t LastIdent = 0;
};

// Moves to the next item of `results` (the first on the first call); nothing moves while the
// cursor holds a symbol. 1 when there is no next item, else 0.
int NextCursorSector(SectorCursor& cursor, const CombinationWorkList& results);
// Moves to the next symbol of the current item that the run holds. 1 at the end, else 0.
int NextCursorSymbol(SectorCursor& cursor, const SymbolWorkTable& table);

}  // namespace mv
