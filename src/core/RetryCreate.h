// Creation with retries, for system objects whose creation fails now and then under load (the
// program's windows were the first users). The first attempt is made at once, then 250 more at
// once without a word; after that each failure is logged and followed by a one-second wait and
// another attempt, nine times, and the last failure is logged as an error. So an object is
// tried 260 times over about nine seconds, and one that cannot be made leaves nine warnings
// (flags 1) and one error (flags 2) in the event log.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace mv {

// Attempts before the first logged failure (the first attempt and 250 immediate retries).
constexpr int kSilentCreateAttempts = 251;
// Logged retries, one second apart, after the silent attempts.
constexpr int kLoggedCreateRetries = 9;

// Runs `attempt` until it returns true or the attempts run out (see above); `errorText` gives
// the reason of the last failure for the event texts. Returns true when an attempt succeeded.
[[nodiscard]] bool RetryCreation(const std::function<bool()>& attempt,
                                 const std::function<std::string()>& errorText);

// `create` returns the object (a pointer or a smart pointer) or null on failure. Returns the
// object of the first attempt that succeeded, or null.
template <class Create, class ErrorText>
auto CreateWithRetry(Create&& create, ErrorText&& errorText) {
  decltype(create()) result{};
  // The attempt's own failure is logged.
  (void)RetryCreation(
      [&] {
        result = create();
        return result != nullptr;
      },
      [&] { return std::string(errorText()); });
  return result;
}

}  // namespace mv
