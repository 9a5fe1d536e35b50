/*
 * Builds the Processor window's display strings from a progress snapshot, copying most texts and
 * formatting the percent, runs, remaining minutes and utilization.
 */
#include "jobs/ProcessorStatusText.h"

#include <algorithm>
#include <cstdio>

#include "core/Numbers.h"

namespace mv {

ProcessorStatusTexts RenderProcessorStatus(const ProcessorProgressState& state) {
  ProcessorStatusTexts out;
  out.statusText = state.statusText;
  // Widened to 64 bits before multiplying so position*100 cannot overflow; position 250 of range
  // 1000 gives 25, and a position past the range is clamped to 100.
  int64_t percent = state.range > 0 ? int64_t{state.position} * 100 / state.range : 0;
  out.percent = std::to_string(std::clamp<int64_t>(percent, 0, 100)) + "%";
  out.statusLine = state.statusLine;
  if (state.minutesLeft != 0) {
    out.statusLine += " (" + std::to_string(state.minutesLeft) + " minutes remaining for interval)";
  }
  if (state.runs != 0) FormatThousands(state.runs, out.runs);
  out.symbolCount = state.detail1;
  out.sector = state.detail2;
  out.entryText = state.entryText;
  out.exitText = state.exitText;
  if (state.utilization != 0) {
    out.utilization = std::to_string(state.utilization) + "%";
    if (!state.utilizationText.empty()) out.utilization += " " + state.utilizationText;
  }
  out.evaluationPeriod = state.evaluationPeriod;
  return out;
}

}  // namespace mv
