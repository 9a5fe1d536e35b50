/*
 * Runs one signal e-mail or web page on its own thread for the Resend and Reload dialogs, and
 * installs the distributor and product-address source that the daily run uses. Each Start function
 * copies its inputs into the caller's job, then starts a thread that fills `message` and sets
 * `done` last. The Free functions join that thread before deleting the job. The network
 * distributor calls the same send and publish routines directly, without a status request. The
 * address source is shared state guarded by AddressLock.
 */
#include "signals/SignalSending.h"

#include <mutex>

#include "core/StartThread.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalDocuments.h"
#include "signals/SignalEmail.h"
#include "signals/SignalWebpage.h"

namespace mv {
namespace {

constexpr const char* kThreadFailedText = "Unable to start the thread that sends the signals.";

std::mutex AddressLock;
// A function-local static, so it is built on first use; every read and write of it goes through
// AddressLock.
std::function<std::string()>& AddressSource() {
  static std::function<std::string()> source;
  return source;
}

// The distributor of the signal run: it sends and publishes on the run's own job thread, which
// waits for it anyway.
class NetworkSignalDistributor final : public SignalDistributor {
 public:
  std::string SendSignalEmail(const SignalEmailRequest& request) override { return RunSignalEmail(request, nullptr); }
  std::string PublishSignalWebpage(const SignalWebpageRequest& request) override {
    return RunSignalWebpage(request, nullptr);
  }
};

// Resetting first keeps a done event left over from an earlier use from ending the caller's poll
// at once. When no thread starts, setting done here still lets the poll finish and show the
// message.
void StartJobThread(SignalDistributionJob* job, std::function<void()> body) {
  job->done.Reset();
  job->thread = StartThread(std::move(body));
  if (!job->thread.joinable()) {
    job->message = kThreadFailedText;
    job->done.Set();
  }
}

void FreeJob(SignalDistributionJob* job) {
  if (job == nullptr) return;
  // The thread writes into the job up to its final done.Set(), so deleting before the join could
  // leave it writing freed memory.
  if (job->thread.joinable()) job->thread.join();
  delete job;
}

}  // namespace

SignalDistributionJob* StartSignalEmail(SignalDistributionJob* job, std::string_view recipients,
                                        std::string_view signalName, DateInt date, int32_t signalIdent) {
  job->recipients = StripLineEnds(recipients);
  job->signalName = std::string(signalName);
  job->date = date;
  job->signalIdent = signalIdent;
  job->message.clear();
  StartJobThread(job, [job] {
    // The dialog is closed only when it was asked for and ShowStatusDialog returned 0.
    const bool shown = job->showStatus && ShowStatusDialog(job->status) == 0;
    SignalEmailRequest request;
    request.recipients = job->recipients;
    request.signalName = job->signalName;
    request.date = job->date;
    request.signalIdent = job->signalIdent;
    request.retries = job->retries;
    job->message = RunSignalEmail(request, &job->status, &job->served);
    if (shown) CloseStatusDialog(job->status);
    job->done.Set();
  });
  return job;
}

SignalDistributionJob* StartSignalWebpage(SignalDistributionJob* job, const SignalSetup& setup,
                                          std::string_view signalName, DateInt date) {
  // The thread reads its own copy, so the caller's setup may change or go away after the call.
  job->setup = std::make_shared<const SignalSetup>(setup);
  job->signalName = std::string(signalName);
  job->date = date;
  job->signalIdent = setup.ident;
  job->message.clear();
  StartJobThread(job, [job] {
    const bool shown = ShowStatusDialog(job->status) == 0;
    SignalWebpageRequest request;
    request.setup = job->setup;
    request.signalName = job->signalName;
    request.date = job->date;
    job->message = RunSignalWebpage(request, &job->status);
    if (shown) CloseStatusDialog(job->status);
    job->done.Set();
  });
  return job;
}

void FreeSignalEmailJob(SignalDistributionJob* job) { FreeJob(job); }
void FreeSignalWebpageJob(SignalDistributionJob* job) { FreeJob(job); }

SignalJobOutcome EmailResendOutcome(const SignalDistributionJob& job) {
  if (!job.message.empty()) return {"Error Sending E-mail", job.message, true};
  return {"Complete", "The e-mail has been successfully sent.", false};
}

SignalJobOutcome WebpageReloadOutcome(const SignalDistributionJob& job) {
  if (!job.message.empty()) return {"Upload Error", job.message, true};
  return {"Complete", "The webpage has been successfully loaded.", false};
}

void InstallSignalDistribution(std::function<std::string()> productAddress) {
  {
    std::lock_guard<std::mutex> hold(AddressLock);
    AddressSource() = std::move(productAddress);
  }
  SetSignalDistributor(std::make_shared<NetworkSignalDistributor>());
}

// The source is copied under the lock and called outside it, so a slow source never blocks an
// install.
std::string SignalProductAddress() {
  std::function<std::string()> source;
  {
    std::lock_guard<std::mutex> hold(AddressLock);
    source = AddressSource();
  }
  return source ? source() : std::string();
}

}  // namespace mv
