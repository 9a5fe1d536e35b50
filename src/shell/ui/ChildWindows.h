// The MDI children as a whole: their placement texts (mapped onto QMdiSubWindow and the main
// window), the broadcasts over the program's windows (close, minimise, restore, repaint), and
// the window layout kept across starts: SaveWindowLayout at shut-down, RestoreWindowLayout at
// start-up and after the Results Database was switched.
//
// Each kind of window that takes part in the layout registers how its row is written and how a
// window is opened again from it with the command registry (shell/ui/CommandRegistry.h, keyed by
// its window class). The rows of a kind that no window has registered (a window not part of the
// program yet) are left in the tables as the last save wrote them and are skipped by the
// restore.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/WindowLayout.h"
#include "shell/ui/CommandRegistry.h"

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;

namespace mv {

// ---- Placements ----

// The child's placement: show command from its state, minimised and maximised positions -1, the
// rectangle it has (or returns to) in the normal state.
WindowPlacement ReadWindowPlacement(const QMdiSubWindow* child);
std::string FormatWindowPlacement(const QMdiSubWindow* child);
// Sets the normal rectangle, then the state of the show command (minimised, maximised, else
// normal). A text without fields changes nothing.
void ApplyWindowPlacement(QMdiSubWindow* child, const std::string& text);
// The main window's placement (show command 3 when maximised, else 5) and its application.
WindowPlacement ReadMainWindowPlacement(const QMainWindow* window);
void ApplyMainWindowPlacement(QMainWindow* window, const WindowPlacement& placement);
// Keeps, for every child of the area, the rectangle it had last in the normal state, so that
// the placement of a minimised or maximised child names where it returns to.
void TrackChildPlacements(QMdiArea* area);

// ---- Broadcasts ----

// Whether the child is one of the program's eight closable windows (the kinds of the layout);
// the Announcements, the network logs and the progress windows are not.
bool IsProgramWindow(const QMdiSubWindow* child);
// Close All: closes every program window (destroyed at once, so that a restore after it finds
// none of them); Minimize All and Restore All.
void CloseChildWindows(QMdiArea* area);
void MinimizeChildWindows(QMdiArea* area);
void RestoreChildWindows(QMdiArea* area);
// Repaints every child.
void InvalidateChildWindows(QMdiArea* area);

// The refreshes that windows ask of the Results Listings, the Detailed Analysis windows and the
// chart windows. Each goes to the children of its window class whose widget implements
// ChildRefreshTarget; those windows fill in what a refresh does to them.
enum class ChildRefresh {
  ListingRepaint,        // Results Listings: repaint the rows
  ListingReloadRows,     // Results Listings: read the rows again
  ListingReloadViews,    // Results Listings: refill the view list
  ListingMarkAnalyses,   // Results Listings: mark the rows whose Detailed Analysis is ready
  ListingRefreshResult,  // Results Listings: refresh the row of result `param`
  ListingWalkThroughNext,  // a Results Listing: the analysis lesson's Detailed Analysis has ended
  AnalysisReloadViews,   // Detailed Analysis windows: refill the view list
  ChartSectors,          // chart windows: refill the sector list, keeping the chosen sector
};
class ChildRefreshTarget {
 public:
  virtual ~ChildRefreshTarget() = default;
  virtual void OnChildRefresh(ChildRefresh refresh, intptr_t param) = 0;
};
// The window class a refresh is meant for.
const char* ChildRefreshClass(ChildRefresh refresh);
// Passes the refresh to every child it is meant for; the number of windows reached.
int BroadcastChildRefresh(QMdiArea* area, ChildRefresh refresh, intptr_t param = 0);

// ---- The layout ----

// Writes [Windows] "Main"; with Save Settings on Exit on, also every registered kind's rows
// (each kind rewritten whole, old rows deleted first).
void SaveWindowLayout(FrameWindow& frame);
// Opens the stored windows in the order of LayoutSlots, each kind after its start-up step.
// At start-up (`startup`) the main window's placement comes from "Main" and is applied at the
// end, the Detailed Analysis windows are opened and table sav is packed; after a start-up that
// did not finish only the main placement is applied. Returns 0.
int RestoreWindowLayout(FrameWindow& frame, bool startup);

// The window kinds of the shell's own windows (the Processor, the Event Viewer and
// Calculations), registered by the owner "shell".
void RegisterShellWindowKinds();
// Registers them, installs SaveWindowLayout as the main window's layout saver and the restore
// as the start-up's last step before "Ready.". It ties the layout to the main window, so it is
// defined beside InstallWindowServices (shell/ui/WindowServices.cpp).
void InstallWindowLayout();

}  // namespace mv
