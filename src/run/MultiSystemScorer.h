// The OneClick scoring of a Multi-System as the Multi-System run asks for it. The scoring lives a
// floor up (analysis) and installs itself here at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"

namespace mv {

// What the OneClick scoring of a Multi-System gets from the run; the scorer lives a floor up and
// is installed at start-up (SetMultiSystemScorer). Without one a OneClick Multi-System run fails.
struct MultiSystemScoreInput {
  const CombinationResult* Candidate = nullptr;
  const OneClickSetup* Setup = nullptr;
  std::string_view DayFlags;
  std::string SetupName;
  int32_t MaxPositions = 0;
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  double Measure2Sum = 0;
  double MovementSum = 0;
  std::vector<std::string>* ScoreLines = nullptr;
};
// The score, with `error` set when the system must not be kept (JobFailed may be set).
using MultiSystemScorer = std::function<double(const MultiSystemScoreInput& input, int& error)>;
MultiSystemScorer SetMultiSystemScorer(MultiSystemScorer scorer);

}  // namespace mv
