/*
 * Preselects Run Combinations on the demo strategy and sector, only when no setup has been saved
 * yet.
 */
#include <string>

#include "DemoInstallation.h"
#include "shell/RunCombinations.h"

namespace mv::demo {

void PreselectRunCombinations() {
  // A stored setup means the user already chose, so it is kept.
  if (!ReadRunCombinationsSettings().setup.empty()) return;
  const std::string setup = kDemoRunStrategy;
  const std::string sector = kDemoRunSector;
  SaveRunCombinationsChoices(kRunTypeStrategy, &setup, &sector, kUtilizationItems - 1, true);
}

}  // namespace mv::demo
