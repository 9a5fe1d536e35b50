/*
 * Gives out seeds for new random sequences: the test's fixed seed when one is set, read under a
 * mutex, else the clock.
 */
#include "core/RandomSeed.h"

#include <chrono>
#include <mutex>

namespace mv {
namespace {

std::mutex g_seedMutex;
std::optional<uint32_t> g_fixed;

}  // namespace

uint32_t NextRandomSeed() {
  {
    std::lock_guard<std::mutex> lock(g_seedMutex);
    if (g_fixed) return *g_fixed;
  }
  auto ns = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  // The count is XORed with its own top half, so its upper bits also change the 32-bit seed.
  return static_cast<uint32_t>(ns ^ (ns >> 32));
}

void SetFixedRandomSeed(std::optional<uint32_t> seed) {
  std::lock_guard<std::mutex> lock(g_seedMutex);
  g_fixed = seed;
}

}  // namespace mv
