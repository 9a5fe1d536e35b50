// A Results Listing window of every result of the current Results Database, both sides, every
// sector, shown at 800 x 400: the window the context-menu tests right-click in.
#pragma once

#include <QApplication>
#include <memory>

#include "results/ui/ResultsListingWindow.h"

namespace mv::test {

inline std::unique_ptr<ResultsListingWindow> ShowAllResultsListing() {
  ListingState state;
  state.selectionKind = 2;
  state.side = 2;
  state.sector = -1;
  state.description = "All Results";
  auto window = std::make_unique<ResultsListingWindow>(state);
  window->resize(800, 400);
  window->show();
  QApplication::processEvents();
  return window;
}

}  // namespace mv::test
