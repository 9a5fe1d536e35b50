// The window-independent half of the "Critical Table Fix Status" window shown while a corrupt
// table is repaired: its texts, its bar's range and tick, and how the bar moves while the
// repair runs. The window itself is db/ui/TableFixDialog.
#pragma once

namespace mv {

inline constexpr const char* kTableFixTitle = "Critical Table Fix Status";
inline constexpr const char* kTableFixNote =
    "NOTE:  Morvelandium is performing a critical fix to a corrupted table.  Depending on the size of the table, "
    "this fix could take several minutes or longer.  DO NOT cancel Morvelandium while it is in the middle of this "
    "process.";
inline constexpr const char* kTableFixWaitText = "Please Wait...";

// The bar runs from 0 to kTableFixSteps and moves one step every kTableFixTickMs.
constexpr int kTableFixSteps = 10;
constexpr int kTableFixTickMs = 200;

// The bar's step after `step` while the repair runs: one up, and back to 0 after the last
// step (a step outside the range also starts again at 0).
int NextTableFixStep(int step);

}  // namespace mv
