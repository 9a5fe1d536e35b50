/*
 * Keeps, per thread, a pointer to the innermost installed sink and the text the thread last
 * logged. Each ScopedTradeErrorSink saves and restores that pointer, so sinks nest. Zero-divisor
 * errors share one process-wide flag instead.
 */
#include "run/TradeErrors.h"

#include <atomic>
#include <string>

#include "core/EventSink.h"

namespace mv {
namespace {

thread_local const TradeErrorSink* CurrentSink = nullptr;
thread_local std::string LastLoggedText;
std::atomic<int> ZeroDivisorLogged{0};

}  // namespace

ScopedTradeErrorSink::ScopedTradeErrorSink(TradeErrorSink sink) : sink_(std::move(sink)), previous_(CurrentSink) {
  CurrentSink = &sink_;
}

ScopedTradeErrorSink::~ScopedTradeErrorSink() { CurrentSink = previous_; }

void ReportTradeError(std::string_view text, int stopJob) {
  // A sink that was installed but holds no function falls back to the event log.
  if (CurrentSink && *CurrentSink) {
    (*CurrentSink)(text, stopJob);
    return;
  }
  if (text == LastLoggedText) return;
  LastLoggedText = text;
  LogEvent(EVENT_ERROR, text);
}

void ForgetLastTradeError() { LastLoggedText.clear(); }

double ZeroDivisorResult(const char* what) {
  // exchange returns the old value, so only the first caller on any thread logs until
  // ResetZeroDivisorLog clears the flag.
  if (ZeroDivisorLogged.exchange(1) == 0) {
    LogEvent(EVENT_ERROR, std::string("Trade calculation divided by a zero ") + what + "; the result was taken as 0");
  }
  return 0;
}

void ResetZeroDivisorLog() { ZeroDivisorLogged = 0; }

}  // namespace mv
