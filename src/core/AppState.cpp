/*
 * Defines the program-wide values declared in the header, each with its starting value, and the
 * checks built on them. The flags are atomics so that a signal handler and other threads can read
 * and store them without a lock.
 */
#include "core/AppState.h"

namespace mv {

std::string InstallationName;
std::string SystemPath;
std::string PricesPath;
std::string ResultsPath;
std::string Database;

std::atomic<int> StartupInProgress{0};
std::atomic<int> ProgramClosing{0};
std::atomic<int> TerminationSignal{0};
std::atomic<int> ScreenDpiX{96};
std::atomic<int> ScreenDpiY{96};
std::atomic<int> DayFirstDates{0};
std::string DebugCode;
std::atomic<double> VolumeMultiplier{1.0};
std::atomic<int> SectorIndexesOff{0};
std::atomic<int> NumSymbolsLimit{100};
std::atomic<int> HelpBoxOpen{0};
std::atomic<int32_t> CurrentDatabaseIdentity{0};
SyntaxColours FormulaSyntaxColours;

bool StopWaiting() { return ProgramClosing.load() != 0 || TerminationSignal.load() != 0; }

bool StartupInterrupted() { return StartupInProgress.load() != 0 && TerminationSignal.load() != 0; }

// A stored setting of 0 or 1 becomes 100, while 250 stays 250.
void SetNumSymbolsLimit(int value) { NumSymbolsLimit = value <= 1 ? 100 : value; }

namespace {
std::atomic<std::thread::id> mainWindowThread{};
}  // namespace

void RecordMainWindowThread(std::thread::id thread) { mainWindowThread.store(thread); }

bool OffMainWindowThread() {
  const std::thread::id recorded = mainWindowThread.load();
  // A thread that was never recorded compares equal to the default id, so before
  // RecordMainWindowThread runs no thread counts as off the main window thread.
  return recorded != std::thread::id() && recorded != std::this_thread::get_id();
}

}  // namespace mv
