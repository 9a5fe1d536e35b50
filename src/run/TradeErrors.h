// How the trade arithmetic reports what went wrong, and how it keeps bad divisors out of the
// numbers it returns.
//
// The same arithmetic serves the run workers, the Detailed Analysis, the viewer and the
// Portfolio Manager. A failure (a forex rate that cannot be found, a share count that does not
// converge) must reach whoever asked for the computation and nobody else: a job installs an
// error sink on each of its threads for as long as they compute for it, and its sink sets the
// job's error and, where asked, stops that job. A thread without a sink stops nothing; its
// failures go to the event log.
//
// A zero divisor (a capital of 0, a futures margin or lot size of 0, a forex exit rate of 0)
// gives 0 instead of an infinity or a NaN that would reach a table, and is logged once per run.
#pragma once

#include <functional>
#include <string_view>

namespace mv {

// Receives a failure text; stopJob is 1 when the failure must stop the job that asked.
using TradeErrorSink = std::function<void(std::string_view text, int stopJob)>;

// Installs a sink for the current thread for the life of the object; the previous sink of the
// thread comes back afterwards.
class ScopedTradeErrorSink {
 public:
  explicit ScopedTradeErrorSink(TradeErrorSink sink);
  ~ScopedTradeErrorSink();
  ScopedTradeErrorSink(const ScopedTradeErrorSink&) = delete;
  ScopedTradeErrorSink& operator=(const ScopedTradeErrorSink&) = delete;

 private:
  TradeErrorSink sink_;
  const TradeErrorSink* previous_;
};

// Hands the text to the current thread's sink. Without one the text is logged as an error
// event (a text equal to the one this thread logged last is not logged again) and nothing stops.
void ReportTradeError(std::string_view text, int stopJob);
// The calling thread starts work for another run: a text it logged last is logged again.
void ForgetLastTradeError();

// What a division by zero gives: 0, with an error event naming the divisor ("what") the first
// time in the run.
double ZeroDivisorResult(const char* what);
// a / b; when b is 0 the result is 0 and, the first time in the run, an error event names the
// divisor ("what"). Inline: every simulated trade divides several times.
inline double DivideOrZero(double a, double b, const char* what) { return b != 0 ? a / b : ZeroDivisorResult(what); }
// A run starts: the next zero divisor is logged again.
void ResetZeroDivisorLog();

}  // namespace mv
