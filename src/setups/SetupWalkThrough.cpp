/*
 * Forwards setup-dialog calls to walk-through and tip callbacks held in one function-local static
 * set. Each wrapper calls its member only when it is set, otherwise returning 0 or doing nothing.
 * Installing replaces the whole set.
 */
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

int32_t SetupWalkThroughStep() { return Calls().step ? Calls().step() : 0; }

void SetupWalkThroughShowStep(int32_t step, void* window) {
  if (Calls().showStep) Calls().showStep(step, window);
}

void SetupWalkThroughReshowStep() {
  if (Calls().reshowStep) Calls().reshowStep();
}

void SetupWalkThroughEnd() {
  if (Calls().endLesson) Calls().endLesson();
}

void SetupShowOneTimeTip(int32_t tip, void* owner) {
  if (Calls().showTip) Calls().showTip(tip, owner);
}

}  // namespace mv
