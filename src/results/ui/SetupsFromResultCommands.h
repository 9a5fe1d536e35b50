// The Results Listing's commands that turn a result into a new setup: "Create &Strategy...",
// "Create &Optimization Strategy...", "Create Pa&rameter Shifted Strategy...", "Create
// &Walk-Forward Analysis...", "Create &Trading Rule..." and "Create O&ptimization Trading
// Rule...", for the whole result or one member system of a combined result. The records they
// hand the dialogs are made by results/SetupsFromResult.h.
#pragma once

#include <cstdint>

class QWidget;

namespace mv {

struct ListingRow;

// Whether `item` is one of the commands above.
bool IsSetupFromResultCommand(int item);
// Carries out the command for `row` (the first selected row) and member system `system` (0 for
// the whole result): its boxes are owned by `window`, its dialogs by the main window.
void RunSetupFromResult(QWidget* window, int item, int32_t system, const ListingRow& row);

}  // namespace mv
