// What OneClick installs below it at start-up: the body of the OneClick job, the scoring of a
// OneClick Multi-System run (run/MultiSystemScorer.h) and the OneClick search run's hooks
// (run/OneClickSearchHooks.h) over the scoring and the upkeep of the setup's Multi-System here.
#pragma once

namespace mv {

// The search run's hooks alone (SetOneClickSearchHooks).
void InstallOneClickSearchHooks();

// Everything: RegisterJobBody("RunOneClickJob", ...), InstallMultiSystemScorer and
// InstallOneClickSearchHooks. Called by InstallProgramServices.
void InstallOneClickServices();

}  // namespace mv
