/*
 * Runs a creation attempt until it succeeds. The first 251 attempts are silent, then nine logged
 * retries follow one second apart, and the last failure is logged as an error.
 */
#include "core/RetryCreate.h"

#include <string>

#include "core/EventSink.h"
#include "core/Sleep.h"
#include "core/Strings.h"

namespace mv {
namespace {

// System error texts are quoted with at most 259 bytes, never cut inside a UTF-8 sequence.
std::string QuotedErrorText(std::string text) {
  constexpr size_t kMax = 259;
  return std::string(Utf8Prefix(text, kMax));
}

}  // namespace

bool RetryCreation(const std::function<bool()>& attempt, const std::function<std::string()>& errorText) {
  for (int i = 0; i < kSilentCreateAttempts; ++i) {
    if (attempt()) return true;
  }
  for (int remaining = kLoggedCreateRetries; remaining > 0; --remaining) {
    // errorText is called again for each message, so each warning quotes the latest failure. The
    // count shown runs down from 9 to 1.
    LogEvent(EVENT_INFO, "Failed to create window with error '" + QuotedErrorText(errorText()) +
                             "'. Retrying " + std::to_string(remaining) + " times...");
    SleepMs(1000);
    if (attempt()) return true;
  }
  LogEvent(EVENT_ERROR,
           "Failed to create window with error '" + QuotedErrorText(errorText()) + "'. Failed create.");
  return false;
}

}  // namespace mv
