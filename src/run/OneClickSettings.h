// The numbered settings a OneClick setup keeps in its own database (the cfg table of its run
// folder, GetOneClickFolder) that the search run and the setups both use.
#pragma once

#include <cstdint>

namespace mv {

// Seq 0: the last ident given to a row of the folder's ocr table (its optimisation candidates).
constexpr int32_t SETTING_ONECLICK_CANDIDATE_COUNTER = 214;
// Seq = the slot: combinations tested by the first and the second optimisation series.
constexpr int32_t SETTING_ONECLICK_SLOT1_COUNTER = 215;
constexpr int32_t SETTING_ONECLICK_SLOT2_COUNTER = 216;
// Seq 0: combinations tested since the last optimisation.
constexpr int32_t SETTING_ONECLICK_SINCE_OPTIMISATION = 217;
// Seq = the setup's ident: seconds the search has run without an enhancement (the search clock
// a time limit reads); 0 after every save and after clearing.
constexpr int32_t SETTING_ONECLICK_IDLE_SECONDS = 324;

}  // namespace mv
