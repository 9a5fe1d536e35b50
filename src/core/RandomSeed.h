// Where random sequences get their seed. The program seeds from the clock; a test fixes the
// seed so that a run repeats exactly.
#pragma once

#include <cstdint>
#include <optional>

namespace mv {

// The seed to use for a new random sequence: the fixed one when set, else one from the clock.
uint32_t NextRandomSeed();
// Fixes the seed (nullopt goes back to seeding from the clock).
void SetFixedRandomSeed(std::optional<uint32_t> seed);

}  // namespace mv
