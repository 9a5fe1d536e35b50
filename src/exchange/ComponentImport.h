// Kitloader: a component file (a zip holding the record file "Morvelandium.dat" of the export
// format) installed into the system database of an installation without opening the program.
// Installers and vendors of ready-made systems run it as "kitloader <code>,<component file>[,<root>]".
//
// The import is the record import of Import Database in a reduced form: every line of a handled
// kind is taken (no header check, no selection, no marking passes, nothing logged), an item whose
// name already exists is always kept and the file's references are pointed at it, and texts keep
// the export's five marker strings (only the three control characters are restored).
//
// What it guarantees beyond that:
// - The component zip is unpacked into a private temporary folder that is removed afterwards;
//   only the record file is read from it, nothing lands in the program or data folders, and a
//   zip whose entry names would leave that folder is refused whole.
// - The kit is installed whole or not at all: the import runs on a copy of the system database
//   beside it, which takes the live folder's place only when every line went in without a table
//   error. A failure, or a run that is killed, leaves the installation as it was.
// - Runs on one root are serialised (a lock on the root folder), so a copy left by a killed run
//   is known to be stale and is removed; so are the unpacking folders of killed runs.
// - A record file that is cut short, holds a line longer than a reader takes or a line without
//   the fields of its kind is refused whole, as Import Database refuses it.
// - A root that is an installation the program has open is refused: the program writes the
//   system database while it runs, and the installed copy would replace what it wrote.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/MessageBox.h"
#include "exchange/ExportRecordFile.h"

namespace mv {

// The start-up code the caller gives as the first field: compared as text with the whole field.
inline constexpr std::string_view kKitloaderLaunchCode = "428615097";
// The environment variable that names the database root when the command line gives none.
inline constexpr const char* kKitloaderRootVariable = "MV_KITLOADER_ROOT";

// Exit codes: 0 when installed (and when the start-up code is refused, silently); 255 on failure.
inline constexpr int kKitloaderFailed = 255;

// The fields of the command line "code,component file[,database root]".
struct KitloaderCommand {
  std::string code;
  std::string componentFile;
  std::string root;  // empty: the environment variable, else the program folder
};
// Splits the command line at its commas: the first field up to the first comma, the second up to
// the next comma or the end (empty when there is no comma), the third the rest. Nothing is trimmed.
KitloaderCommand ParseKitloaderCommandLine(std::string_view commandLine);
// True when the first field is exactly the launch code.
bool IsKitloaderLaunchCode(std::string_view field);
// The database root of a run, ending with "/": the command's third field, else the environment
// variable, else the program folder; a relative root is taken from the working folder.
std::string KitloaderDatabaseRoot(const KitloaderCommand& command);

// The program's entry: the whole command line (the program's arguments joined with blanks).
// Refused code: 0, nothing touched. Otherwise starts the table engine, runs
// ImportComponentFile and ends the engine; 0 when the kit went in, else kKitloaderFailed.
int RunComponentImport(std::string_view commandLine);

// Unpacks the component file and installs it into root/system/ (root/prices/ is made too).
// Failures are shown through ShowMessageBox (owned by `owner`): "The selected file could not be
// decompressed." and "The selected file is not a Morvelandium component file." (title
// "File Error"), the table layer's own boxes, and the texts of a database that could not be
// prepared or put in place. 0 when installed, 1 when nothing was.
int ImportComponentFile(WindowHandle owner, const std::string& componentFile, const std::string& root);

// A text field as Kitloader reads it: BEL, BS and FF become CR, LF and TAB; the export's marker
// strings stay as written.
std::string UndoControlEscapes(std::string_view raw);
// The older line breaks of custom formula scripts and chart descriptions: every "~" becomes CR
// and every "^" LF, except inside the five marker strings of the export format.
std::string ConvertBareLineBreaks(std::string_view text);
// A table layer text as Kitloader shows it: an open failure reads "Unable to open table: <path>."
// without the engine's code and text; any other text is returned unchanged.
std::string KitloaderTableErrorText(std::string_view text);

// The maps of one run: old ident (the text read from the file) -> local ident. Multi-Systems
// inserted in this run (local idents as decimal text) take the members of the file; the others
// were there before and are kept as they are.
struct ComponentImportState {
  int32_t replace = 0;  // always 0: same-named items are kept
  std::map<std::string, int32_t> databases;       // kind 4
  std::map<std::string, int32_t> ruleGroups;      // kind 3
  std::map<std::string, int32_t> strategyGroups;  // kind 6
  std::map<std::string, int32_t> rules;           // kind 2
  std::map<std::string, int32_t> autoSearch;      // kinds 7 and 14
  std::map<std::string, int32_t> strategies;      // kind 5
  std::map<std::string, int32_t> sectors;         // kind 10
  std::map<std::string, int32_t> multiSystems;    // kinds 16 and 17
  std::set<std::string> openMultiSystems;
  WindowHandle owner = nullptr;
};

// The routine of each handled kind; each takes one record line of its kind and returns 0.
int ImportComponentDatabaseRef(ComponentImportState& state, const ExportLine& line);
int ImportComponentRuleGroupRef(ComponentImportState& state, const ExportLine& line);
int ImportComponentStrategyGroupRef(ComponentImportState& state, const ExportLine& line);
int ImportComponentTradingRule(ComponentImportState& state, const ExportLine& line);
int ImportComponentStrategy(ComponentImportState& state, const ExportLine& line);
int ImportComponentAutoSearch(ComponentImportState& state, const ExportLine& line);
int ImportComponentAutoSearchLink(ComponentImportState& state, const ExportLine& line);
int ImportComponentSector(ComponentImportState& state, const ExportLine& line);
int ImportComponentChart(ComponentImportState& state, const ExportLine& line);
int ImportComponentResultsView(ComponentImportState& state, const ExportLine& line);
int ImportComponentAnalysisView(ComponentImportState& state, const ExportLine& line);
int ImportComponentCustomFormula(ComponentImportState& state, const ExportLine& line);
int ImportComponentMultiSystem(ComponentImportState& state, const ExportLine& line);
int ImportComponentMultiSystemMember(ComponentImportState& state, const ExportLine& line);
// One line of the record file to the routine of its kind; kinds 1, 9 and 19 to 24 and unknown
// kinds are skipped. 0.
int ImportComponentLine(ComponentImportState& state, std::string_view line);
// True for the record kinds Kitloader reads (every other line is passed over).
bool IsComponentRecordKind(int32_t kind);

}  // namespace mv
