// "Run Combinations": where the user starts a back-test of a Strategy, an AutoSearch, a
// Multi-System or a OneClick setup over a sector at a utilization percent, told whether its
// prices fit in memory. This is the dialog's logic without windows: the setup and sector lists,
// the remembered choices (settings 60 to 63 and 93 of the Results Database), the price-size
// figures and the RAM or drive recommendation, Start's checks in order and the job it queues.
// The window is shell/ui/RunCombinationsDialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/JobRequests.h"
#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "prices/DialogCheck.h"

namespace mv {

constexpr int kRunCombinationsHelpTopic = 10258;
constexpr int32_t kRunCombinationsTip = 7;
constexpr int kRunCombinationsTipDelayMs = 500;

// Entries of the dialog that a refusal focuses.
constexpr int kRunSetupField = 1024;
constexpr int kRunSectorField = 1078;
constexpr int kRunUtilizationField = 1079;

// The run types, as the request's setup kind numbers them.
constexpr int32_t kRunTypeAutoSearch = 0;
constexpr int32_t kRunTypeStrategy = 1;
constexpr int32_t kRunTypeMultiSystem = 2;
constexpr int32_t kRunTypeOneClick = 3;

// The sector list's first three entries.
constexpr const char* kSectorAllSecuritiesText = "[All Securities]";
constexpr const char* kSectorAllSectorsText = "[All Securities / All Sectors]";
constexpr const char* kSectorRandomText = "[Random Sectors]";
constexpr int32_t kSectorAllSecuritiesItem = -1;
constexpr int32_t kSectorAllSectorsItem = -2;
constexpr int32_t kSectorRandomItem = -3;

// The utilization list: index i is (i + 1) x 25 %.
constexpr int kUtilizationItems = 4;
inline int UtilizationPercent(int index) { return index * 25 + 25; }
std::string UtilizationText(int index);

// The setting's code of a run type and back (an empty or unknown code is Strategy).
std::string RunTypeSettingCode(int32_t runType);
int32_t RunTypeOfSettingCode(std::string_view code);

// A list entry: its text and its item data (setup ident, or sector ident or -1 .. -3).
struct RunListItem {
  std::string text;
  int32_t ident = 0;
};
// The setups of a run type from the system database: strategies with an ident above 0, not
// hidden and not "TM: "; every AutoSearch setup; every OneClick setup; the Multi-Systems not
// "TM: ". Sorted by name without regard to letter case.
std::vector<RunListItem> RunSetupItems(int32_t runType);
// "[All Securities]", "[All Securities / All Sectors]", "[Random Sectors]", then the sectors of
// the securities database by name (ident on equal names).
std::vector<RunListItem> RunSectorItems();
// The index of the entry whose text is `text` without regard to letter case, or -1.
int FindRunListItem(const std::vector<RunListItem>& items, std::string_view text);
// Whether the setup type lets the user choose the sector and utilization (Strategy, AutoSearch).
inline bool RunTypeChoosesSector(int32_t runType) {
  return runType == kRunTypeStrategy || runType == kRunTypeAutoSearch;
}

// The choices as stored (texts as read; missing settings are empty).
struct RunCombinationsSettings {
  std::string runType;
  std::string setup;
  std::string sector;
  std::string utilization;
  std::string pricesInMemory;
};
RunCombinationsSettings ReadRunCombinationsSettings();
// Saves the choices: the run type, the setup's and sector's texts (each only when given), the
// utilization index and "1" for RAM or "0" for drive. They are stored together or not at all: the
// first that cannot be stored stops the rest, what was written is put back and the event log
// names it.
void SaveRunCombinationsChoices(int32_t runType, const std::string* setup, const std::string* sector,
                                int utilizationIndex, bool pricesInMemory);

// The utilization index the dialog opens with: the stored index when it is 0 to 3 (empty or
// missing reads as 0); any other number gives 100 %, or 50 % when the chosen sector is
// "[All Securities]" or a single sector and more than 4,000 securities can be loaded
// (`loadableSecurities` is asked only then).
int InitialUtilizationIndex(std::string_view stored, int32_t sectorItem,
                            const std::function<int32_t()>& loadableSecurities);
// The number of securities the all-securities estimate takes.
int32_t LoadableSecurityCount();

// The price-size estimate in MiB for the run type: a OneClick or Multi-System setup's own (0
// when no setup is chosen, `hasSetup` false), otherwise by the sector entry: -1 all securities, -2 all securities and sectors, -3 every sector within the inclusion
// limits, a sector ident that sector alone.
int64_t RunPriceEstimateMiB(int32_t runType, bool hasSetup, int32_t setupIdent, int32_t sectorItem);

// The free physical memory in MiB: MemAvailable of /proc/meminfo (0 when it cannot be read).
int64_t FreeMemoryMiB();
// MemAvailable of a meminfo text in MiB; 0 when the line is missing.
int64_t ParseMemAvailableMiB(std::string_view meminfo);

// What the price-retrieval part shows: "%dmb" of the estimate at the utilization (at least 1)
// and of the free memory, the radios' texts, and whether RAM is enabled (and, when the radios
// are set, checked).
struct PriceRetrievalView {
  std::string sizeText;
  std::string freeText;
  std::string ramText;
  std::string driveText;
  bool ramRecommended = false;
  int64_t sizeMiB = 0;
};
PriceRetrievalView PriceRetrievalOf(int64_t estimateMiB, int utilizationPercent, int64_t freeMiB);

// ---- Start ----

// The dialog's state when Start is pressed.
struct RunStartForm {
  int32_t runType = kRunTypeStrategy;
  bool hasSetup = false;
  std::string setupText;
  int32_t setupIdent = 0;
  bool hasSector = false;
  std::string sectorText;
  int32_t sectorItem = kSectorAllSecuritiesItem;
  int utilizationIndex = kUtilizationItems - 1;
  bool pricesInMemory = false;
};

// The walk-through lesson during which the dialog takes part, and what its Start asks for.
constexpr int32_t kRunCombinationsLesson = 32842;
constexpr const char* kLessonAutoSearchName = "Long Position Search";

constexpr const char* kNoPriceDataText =
    "No price data is available.  Prices must be imported before strategies can be run.";
constexpr const char* kCurSectorQuestion =
    "$cursector found in %s\n\nYou've selected an AutoSearch that uses Sectors, although no Sector definitions are "
    "available.  Morvelandium will use 'All Securities' when a sector index is required, or you can Cancel and "
    "select an AutoSearch that does not use Sectors.\n\nDo you wish to continue with the selected AutoSearch?";
constexpr const char* kCancelLessonQuestion =
    "This will terminate the Interactive Walk-Through.  Is this what you want to do?";

// What Start does next, the first of the checks that does not pass through.
enum class RunStartStep {
  Refused,          // show `check` (information box) and stay
  WrongLessonStep,  // show the walk-through's wrong-step hint and stay
  AskCurSector,     // ask `check` (Yes/No/Cancel); anything but Yes stays
  ConfirmOneClick,  // ConfirmOneClickRun must agree
  Queue,            // fill the request and queue it
};
struct RunStartDecision {
  RunStartStep step = RunStartStep::Queue;
  DialogCheck check;
};
// Start's checks in order: prices in table sym; during the lesson, AutoSearch "Long Position
// Search" on "[Random Sectors]" at 100 %; a setup chosen; Trade Settings a run can use
// (CheckRunTradeSettings); an AutoSearch whose rule uses
// "$cursector" while no sector has members is asked about; a OneClick setup is confirmed.
RunStartDecision CheckRunStart(const RunStartForm& form, bool lessonRuns);

// The request Start queues: the setup's text, kind and ident; the sector's text and item (-1 for
// a Multi-System, -3 for a OneClick setup); the utilization percent; the RAM flag.
StrategyJobRequest RunRequestOf(const RunStartForm& form);
// Queues the request (QueueStrategyJob) and, when it was queued, saves the choices. 0 = queued.
int QueueRunCombinations(WindowHandle owner, const RunStartForm& form);

}  // namespace mv
