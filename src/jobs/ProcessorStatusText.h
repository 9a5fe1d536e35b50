// The texts the Processor window shows for the stored progress values.
#pragma once

#include <string>

#include "core/JobControl.h"

namespace mv {

struct ProcessorStatusTexts {
  std::string statusText;        // the bold text at the top
  std::string percent;           // position × 100 / range, at most 100, and "%"; "0%" without a range
  std::string statusLine;        // with "(%d minutes remaining for interval)" while minutes are left
  std::string runs;              // with thousands separators; empty for 0
  std::string symbolCount;
  std::string sector;
  std::string entryText;
  std::string exitText;
  std::string utilization;       // "%d%", then a blank and the text when one was given; empty for 0
  std::string evaluationPeriod;
};

ProcessorStatusTexts RenderProcessorStatus(const ProcessorProgressState& state);

}  // namespace mv
