// What a OneClick search run needs from the floors above the run engine: the setup's run folder
// made ready, a candidate scored by the setup's evaluation fields, an accepted candidate offered
// to the setup's Multi-System, and that system run again before the search. The scoring and the
// upkeep of the system live in oneclick, which installs them at start-up
// (SetOneClickSearchHooks). Without them a OneClick run fails with kOneClickUnavailableText.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/Dates.h"
#include "db/SignalRecords.h"
#include "run/OneClickScoreRequest.h"

namespace mv {

constexpr const char* kOneClickUnavailableText = "OneClick searches are not available in this program.";

struct OneClickSearchHooks {
  // Creates the setup's run folder with its tables cfg and ocr. 0, or 1 when it cannot.
  std::function<int(int32_t setupIdent)> PrepareRunFolder;
  // The candidate's score by the request's fields; `error` 1 when it is not accepted (JobFailed
  // set on a job error).
  std::function<double(const OneClickScoreRequest& candidate, int& error)> Score;
  // Offers the candidate to the system, scored by the offer's fields. 0, or 1 with `error` when
  // the enhancement failed.
  std::function<int(const EnhanceRequest& offer, std::string& error)> Enhance;
  // Runs the "OC: " system again over the dates. 0.
  std::function<int(const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay)> Rerun;

  bool Complete() const { return PrepareRunFolder && Score && Enhance && Rerun; }
};

// Installs the hooks; gives the previous ones.
OneClickSearchHooks SetOneClickSearchHooks(OneClickSearchHooks hooks);
// The hooks installed now (a copy).
OneClickSearchHooks GetOneClickSearchHooks();

}  // namespace mv
