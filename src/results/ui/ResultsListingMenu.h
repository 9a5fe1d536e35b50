// The Results Listing's context menu and its commands, and the view bar's "&Custom...": what a
// listing window does with its selected rows. The menu and its enabling come from
// results/ListingCommands.h; this file shows it, asks the questions and tells the other listings.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QPoint;
class QWidget;

namespace mv {

class ResultsListingWindow;
struct ListingState;
struct ListingRow;
struct SignalSystem;

// Whether the program has the window a menu item opens: the Detailed Analysis window when its
// opener is installed (SetDetailedAnalysisOpener), the export of selected results when its
// exporter is installed (SetSelectedResultsExporter), the Signal Setup dialog when its opener is
// installed (SetResultSignalSetupOpener). Items without their window are shown greyed.
bool ListingCommandHasWindow(int item);

// "&Export Selected Results...": runs the export on the idents of the selected rows, which the
// listing keeps for the time of the call. The setup exchange installs it.
using SelectedResultsExporter = std::function<void(QWidget* owner, const std::set<int32_t>& idents)>;
SelectedResultsExporter SetSelectedResultsExporter(SelectedResultsExporter exporter);

// "Create Si&gnal...": opens "Signal Setup" on a new setup of portfolio size `portsize` whose
// Systems page holds `systems` (made from the selected results); true when it was saved. The
// signals' windows install it. Each setter returns the opener it replaces.
using ResultSignalSetupOpener =
    std::function<bool(QWidget* owner, int32_t portsize, const std::vector<SignalSystem>& systems)>;
ResultSignalSetupOpener SetResultSignalSetupOpener(ResultSignalSetupOpener opener);

// "Create Si&gnal..." on `rows`: asks before merging several results, builds the systems of
// each (stopping with the box of a result whose formulas do not compile or whose member lists
// cannot be read) and opens Signal Setup on them.
void CreateSignalFromResults(ResultsListingWindow* window, const std::vector<const ListingRow*>& rows);

// Gives the listing its context menu and its row activation (View Combination).
void AttachListingMenu(ResultsListingWindow* window);
// Shows the menu for a point of the list's viewport and carries out the chosen command.
void ShowListingMenu(ResultsListingWindow* window, const QPoint& viewportPoint);
// "Create C&hart": the chart of the result (or of member system `system`) in a new chart window,
// its strategy's trades marked; a result whose formulas do not compile gets the box instead.
void CreateResultChart(ResultsListingWindow* window, int32_t system, const ListingRow& row);
// Carries out a menu command (an item id, or a submenu entry's id) for the selected rows, with
// the header text of the column under the point for "&Help for Column".
void RunListingCommand(ResultsListingWindow* window, int command, const std::string& columnTitle = {});

// The Customize dialog on `state`; true on OK.
bool CustomizeListingState(QWidget* parent, ListingState& state);
// "&Custom...": the dialog on the listing's block, the rows rebuilt after OK.
void CustomizeOpenListing(ResultsListingWindow* window);

}  // namespace mv
