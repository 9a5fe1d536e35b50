#include "setups/SetupWalkThrough.h"

#include <utility>

namespace mv {
namespace {

SetupWalkThroughCalls& Calls() {
  static SetupWalkThroughCalls calls;
  return calls;
}

}  // namespace

void SetSetupWalkThroughCalls(SetupWalkThroughCalls calls) { Calls() = std::move(calls); }

int32_t SetupWalkThroughLesson() { return Calls().lesson ? Calls().lesson() : 0; }

void SetupWalkThroughShowStep(int32_t step, void* window) {
  if (Calls().showStep) Calls().showStep(step, window);
}

void SetupWalkThroughReshowStep() {
  if (Calls().reshowStep) Calls().reshowStep();
}

void SetupWalkThroughEnd() {
  if (Calls().endLesson) Calls().endLesson();
}

}  // namespace mv
