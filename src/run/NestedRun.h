// Nested runs: one run calling another run synchronously on the same job thread (the OneClick
// system upkeep runs a Multi-System, a search or a Detailed Analysis inside its own job).
//
// Runs share process-wide state: the DayTradeStore, the current request (CurrentJobRequest), the
// run's Trade Settings (RunTradeSettings, which also carries the run's best/worst count and its
// results side filter), the job title shown by the Processor and the job completed flag. A
// NestedRunState parks that state when it is made and gives it back exactly when it is
// destroyed, also when the nested run throws, so the caller finds its store, request and
// settings as it left them.
#pragma once

#include <cstdint>
#include <string>

#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"

namespace mv {

struct SearchRequest;
struct MultiSystemJob;

class NestedRunState {
 public:
  // Parks the current request, RunTradeSettings and the job title; unless `shareStore`, also
  // moves the caller's trade store aside and leaves RunDayTradeStore empty for the nested run.
  explicit NestedRunState(bool shareStore);
  // Gives everything back (once; Restore may have done so already).
  ~NestedRunState();
  NestedRunState(const NestedRunState&) = delete;
  NestedRunState& operator=(const NestedRunState&) = delete;

  // Puts back RunTradeSettings, clears the job completed flag, puts back the current request and,
  // unless the store was shared, the caller's store (whatever the nested run left in the store
  // is freed). Shows the kept title again when the nested run changed it.
  void Restore();

  // The job title at the time the state was parked.
  const std::string& Title() const { return title_; }
  // The request that was current when the state was parked.
  void* CallerRequest() const { return request_; }

 private:
  bool shareStore_;
  bool restored_ = false;
  DayTradeStore parked_;
  void* request_;
  TradeSettings settings_;
  std::string title_;
};

// Runs the search on the calling thread as a nested run: the request gets NoCompletion and is the
// current request while it runs. The result of RunSearch.
[[nodiscard]] int RunNested(SearchRequest& request);
// Runs the Multi-System on the calling thread as a nested run (Nested set); with KeepTradeStore
// set the run works on the caller's store and leaves its trades there for the caller. The result
// of RunMultiSystem.
[[nodiscard]] int RunNested(MultiSystemJob& job);

// The price source of the current request reported again (progress kind 11, "from RAM" or
// "from Drive" with the utilization) when the current job is a strategy run with a request.
void ReportCurrentPriceSource();

}  // namespace mv
