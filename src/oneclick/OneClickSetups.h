// The stored form of OneClick searches: the setup records (table ocs), their evaluation fields
// (ocf) and sector selections (ocp) in the system database, the defaults of a new setup, the
// run folder each setup owns (oneclick/<ident>/ in the data folder, with its own tables cfg and
// ocr), the system database's sector rows that alternate-data periods refer to, and the
// numbered settings kept per setup. Plain functions over the tables; each takes the database
// lock around its table work and reports nothing itself (table failures are logged by the
// table layer and given back as 1 with the text in `error` where there is one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "db/SignalRecords.h"
#include "db/TableHandle.h"
#include "run/OneClickSettings.h"

namespace mv {

// The identity counter of the system database that numbers new setups.
constexpr int32_t COUNTER_ONECLICK_SETUP = 212;

// The sector row of the Sectors page that stands for all securities.
inline constexpr std::string_view kOneClickAllSecurities = "[All Securities]";
// The AutoSearch setups a new setup starts with when they exist.
inline constexpr std::string_view kGenericAutoSearch = "Generic AutoSearch";
inline constexpr std::string_view kGenericOptimizationAutoSearch = "Generic AutoSearch Optimization";
// The prefixes of the two Multi-System setups a search keeps for a setup named N: "OC: " + N
// and "TM: " + N; their member strategies are named by the Multi-System's name, " #" and a
// number.
inline constexpr std::string_view kOneClickMultiSystemPrefix = "OC: ";
inline constexpr std::string_view kTradeManagedMultiSystemPrefix = "TM: ";

// Evaluation field kinds (field type of ocf).
constexpr int32_t kStrategyPerformanceField = 0;
constexpr int32_t kMultiSystemPerformanceField = 1;

// A new setup as the OneClick Setup dialog shows it: every field at its default, the dates of
// the setup and of the ten alternate-data periods from `firstDate` to `lastDate` (the first and
// last available price dates), the AutoSearch setups given (0 when there is none), ident 0 and
// an empty name.
std::unique_ptr<OneClickSetup> NewOneClickSetup(DayNumber firstDate, DayNumber lastDate, int32_t autosearch,
                                                int32_t optimizationAutoSearch);
// The AutoSearch setup a new setup selects: the one named `preferred` (letter case ignored)
// when it exists, else the first by name; 0 when table grp has none.
int32_t DefaultAutoSearchIdent(std::string_view preferred);
// The field each list of a new setup starts with: "Average Annual Return" of the given type.
OneClickField NewOneClickField(int32_t type);

// The Multi-System portfolio size as stored: a portsizem of -1 stands for portsize.
int32_t MultiSystemPortSize(const OneClickSetup& setup);
// Alternate-data period `index` (0 to 9) as the setup shows it: a start or end of 0 stands for
// the setup's own start or end date.
AltEvaluation ShownAlternateData(const OneClickSetup& setup, int index);

// Reads the setup by ident (tag "key") or by name (tag "key1", letter case ignored) into
// `setup`. The in-memory members are left as they were; a portsizem of -1 reads as portsize.
// 0 = found, 1 = not found or unreadable (`error` then holds the table layer's text, or is empty
// when the setup simply is not there).
int ReadOneClickSetup(WindowHandle owner, int32_t ident, OneClickSetup* setup, std::string* error);
int ReadOneClickSetupByName(WindowHandle owner, std::string_view name, OneClickSetup* setup, std::string* error);
// Every setup in the table's order, each read as ReadOneClickSetup reads it (in-memory members
// cleared).
std::vector<std::unique_ptr<OneClickSetup>> ListOneClickSetups();
// Stores a new setup (its ident already set), rewrites every stored field of the one with that
// ident, or deletes the record of that ident. 0 = done; 1 = failed with the text in `error`
// (a name already used in any letter case fails the insert and the update).
int InsertOneClickSetup(WindowHandle owner, OneClickSetup* setup, std::string* error);
int UpdateOneClickSetup(WindowHandle owner, OneClickSetup* setup, std::string* error);
int DeleteOneClickSetupRecord(WindowHandle owner, int32_t ident, std::string* error);

// Replaces the sector rows (ocp) of the setup by one row per name, in order; replaces its
// evaluation fields (ocf) by the Strategy Performance fields, then the Multi-System Performance
// fields, each stored with the setup's ident and its list's type. 0 = every row written, 1 =
// some delete or insert failed (the others still ran; `error`, when given, receives the table
// layer's text of the first failure).
int ReplaceOneClickSectors(WindowHandle owner, int32_t ident, const std::vector<std::string>& sectorNames,
                           std::string* error = nullptr);
int ReplaceOneClickFields(WindowHandle owner, int32_t ident, const std::vector<OneClickField>& strategyFields,
                          const std::vector<OneClickField>& multiSystemFields, std::string* error = nullptr);
// The stored rows of the setup, in the table's order.
std::vector<std::string> ReadOneClickSectors(int32_t ident);
std::vector<OneClickField> ReadOneClickFields(int32_t ident);

// 1 when a Multi-System setup "OC: " + setupName exists, else 1 when "TM: " + setupName exists,
// else 0 (also when neither can be read).
int HasOneClickMultiSystems(std::string_view setupName);

// Brings a run folder's table ocr to the current layout (installed by the program at start-up;
// without it an older ocr is left as it is). Gives 0.
using OneClickResultUpgrade = std::function<int(TableHandle* runFolder)>;
OneClickResultUpgrade SetOneClickResultUpgrade(OneClickResultUpgrade upgrade);

// Creates the run folder of the setup (GetOneClickFolder) when missing with its tables cfg and ocr,
// and brings an older ocr up to date; the settings in cfg stay as they are. 0 = done; 1 = the
// folder or a table could not be made.
int EnsureOneClickRunTables(int32_t ident);
// Prepares the run folder of the setup (GetOneClickFolder): creates the missing folders, the
// tables cfg and ocr when missing, brings an older ocr up to date and sets the folder's idle
// seconds (setting 324, seq = ident) to 0. 0 = done; 1 = the folder or a table could not be
// made.
int PrepareOneClickRunFolder(int32_t ident);
// Removes the run folder of the setup with everything in it, never through a symbolic link
// (a link in its path, the folder itself included, is left alone). 0 = removed or absent.
int RemoveOneClickRunFolder(int32_t ident);

// The grp_ident of the sector of that name (letter case ignored) in the system database's table
// pgp, which an alternate-data period stores. A sector not there yet gets a row: its name,
// grp_ident = the next sector ident of the system database, src_ctr = the current Results
// Database's identity, all else 0. 0 when the row can be neither read nor made.
int32_t FindOrAddAlternateDataSector(WindowHandle owner, std::string_view sectorName);

}  // namespace mv
