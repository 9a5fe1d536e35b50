/*
 * Steps the repair window's bar forward, wrapping back to 0.
 */
#include "db/TableFixStatus.h"

namespace mv {

int NextTableFixStep(int step) { return step < 0 || step >= kTableFixSteps ? 0 : step + 1; }

}  // namespace mv
