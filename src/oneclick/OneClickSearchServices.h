// The OneClick search run's hooks (run/OneClickSearchHooks.h) over the scoring of analysis and
// the upkeep of the setup's Multi-System here; installed by the program at start-up.
#pragma once

namespace mv {

void InstallOneClickSearchHooks();

}  // namespace mv
