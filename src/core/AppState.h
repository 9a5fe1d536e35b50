// Program-wide state that the application shell sets at start-up and the rest of the program
// reads: the selected installation and its folders, the start-up and closing flags, display
// values and the settings loaded once at start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace mv {

// Name of the selected installation; set once during start-up before any path is built.
extern std::string InstallationName;
// Folders filled from Morvelandium.ini before the first table is opened (each ends with "/").
extern std::string SystemPath;
extern std::string PricesPath;
extern std::string ResultsPath;
// Name of the current Results Database.
extern std::string Database;

// 1 while the numbered start-up steps run.
extern std::atomic<int> StartupInProgress;
// 1 once the main window is being destroyed; retry loops end early when it is set.
extern std::atomic<int> ProgramClosing;
// The termination signal (SIGTERM, SIGINT or SIGHUP) that arrived, 0 while none did. The
// signal handler stores it itself, so a signal that arrives before the event loop runs (during
// the start-up, in a wait) is never lost; every wait of the start-up looks at it.
extern std::atomic<int> TerminationSignal;
static_assert(std::atomic<int>::is_always_lock_free, "stored by a signal handler");
// True when waits give up: the program is closing or a termination signal arrived.
bool StopWaiting();
// True when a termination signal arrived while the start-up runs: the start-up ends.
bool StartupInterrupted();

// Screen pixels per inch, recorded at start-up (96 until then).
extern std::atomic<int> ScreenDpiX;
extern std::atomic<int> ScreenDpiY;

// Date texts: 0 month first, 1 day first (numbered setting 114 of the system database).
extern std::atomic<int> DayFirstDates;
// From Morvelandium.ini, section "Morvelandium", key "DebugCode".
extern std::string DebugCode;
// Volume multiplication factor (setting 29 of the securities database).
extern std::atomic<double> VolumeMultiplier;
// Sector indexes and their formulas turned off (setting 372 of the system database).
extern std::atomic<int> SectorIndexesOff;
// From numbered setting 278 of the system database; see SetNumSymbolsLimit.
extern std::atomic<int> NumSymbolsLimit;
// Set while a message box with a Help button is open.
extern std::atomic<int> HelpBoxOpen;
// Identity number of the current Results Database.
extern std::atomic<int32_t> CurrentDatabaseIdentity;

// Colours of the formula editor's syntax classes, as 0x00BBGGRR values.
struct SyntaxColours {
  uint32_t mainText = 0x000000;
  uint32_t formulas = 0x800000;
  uint32_t macros = 0x008000;
  uint32_t quotedText = 0x000080;
  uint32_t comments = 0x808080;
  uint32_t prices = 0x800080;
};
extern SyntaxColours FormulaSyntaxColours;

// Stores the NumSymbols limit read from the settings: a value of 1 or less becomes 100.
void SetNumSymbolsLimit(int value);

// The thread that runs the main window, recorded by the program at start-up (an empty id, the
// default, records none). Messages that send the user to a menu of the main window are worded
// for a worker thread differently from the main window's own.
void RecordMainWindowThread(std::thread::id thread = std::this_thread::get_id());
// True when a main window thread is recorded and the calling thread is another one.
bool OffMainWindowThread();

}  // namespace mv
