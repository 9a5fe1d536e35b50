/*
 * Wires OneClick into the run layer at start-up. The search hooks are lambdas that forward to the
 * run folder, scoring, Multi-System enhancement and rerun functions. InstallOneClickServices
 * registers the job body first, then installs the scorer and the hooks.
 */
#include "oneclick/OneClickSearchServices.h"

#include "jobs/JobBodies.h"
#include "oneclick/MultiSystemScoring.h"
#include "oneclick/OneClickPeriodLoop.h"
#include "oneclick/OneClickScoring.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/OneClickUpkeep.h"
#include "run/OneClickSearchHooks.h"

#include <utility>

namespace mv {

void InstallOneClickSearchHooks() {
  OneClickSearchHooks hooks;
  hooks.PrepareRunFolder = [](int32_t setupIdent) { return PrepareOneClickRunFolder(setupIdent); };
  hooks.Score = [](const OneClickScoreRequest& candidate, int& error) { return GetOneClickScore(candidate, error); };
  hooks.Enhance = [](const EnhanceRequest& offer, std::string& error) {
    // Cleared first so that only text written by EnhanceMultiSystem counts; the hook gives 1
    // exactly when that text is non-empty, whatever EnhanceMultiSystem returns.
    error.clear();
    (void)EnhanceMultiSystem(offer, nullptr, error);
    return error.empty() ? 0 : 1;
  };
  hooks.Rerun = [](const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay) {
    return RerunOneClickSystem(setup, firstDay, lastDay);
  };
  SetOneClickSearchHooks(std::move(hooks));
}

void InstallOneClickServices() {
  RegisterJobBody("RunOneClickJob", RunOneClickJob);
  InstallMultiSystemScorer();
  InstallOneClickSearchHooks();
}

}  // namespace mv
