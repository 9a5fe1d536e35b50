// The OneClick scoring of a Multi-System as the Multi-System run asks for it. The scoring lives
// above the run engine (oneclick) and installs itself here at start-up.
#pragma once

#include <functional>

#include "run/OneClickScoreRequest.h"

namespace mv {

// The score of the system the request describes (its row, setup, days, totals and score lines;
// MultiSystem set): the scorer reads the setup's Multi-System fields itself. `error` is set when
// the system must not be kept (JobFailed may be set). Installed at start-up
// (SetMultiSystemScorer); without one a OneClick Multi-System run fails.
using MultiSystemScorer = std::function<double(const OneClickScoreRequest& request, int& error)>;
MultiSystemScorer SetMultiSystemScorer(MultiSystemScorer scorer);

}  // namespace mv
