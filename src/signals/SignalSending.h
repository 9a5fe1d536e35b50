// The e-mail and web-page threads of the daily signals and what installs them.
//
// The signal run hands its distribution to the installed SignalDistributor and waits for it on
// its own job thread. The E-mail Resend and Webpage Reload dialogs start a thread of their own
// for one job, poll its done event and show the outcome; the caller allocates the job, takes
// EmailSendMutex or SignalUploadMutex before starting it, releases the lock once the job is
// done and frees the job with the matching Free function. The thread never frees the job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Dates.h"
#include "core/Event.h"
#include "core/StatusDialog.h"
#include "db/SignalRecords.h"

namespace mv {

// One e-mail or web page sent by its own thread.
struct SignalDistributionJob {
  std::string recipients;  // e-mail only: AppendEmailAddress form
  std::string signalName;
  DateInt date = 0;
  int32_t signalIdent = 0;
  std::string message;  // empty after success, else the failure's text
  Event done;           // set by the thread as its last act
  std::shared_ptr<const SignalSetup> setup;  // web page only: the setup's row when started
  // The Status dialog: its title, lines, owner and offsets, filled by the caller.
  StatusRequest status;
  int32_t retries = 0;      // e-mail only: further attempts after a failed send
  bool showStatus = false;  // e-mail only: show the Status dialog (the web page always does)
  // E-mail only: addresses that already have this mail (left out), and after the send also
  // those it served. A dialog that sends the same mail again passes them back.
  std::vector<std::string> served;
  std::thread thread;
};

// Starts the e-mail thread: the recipient list (CR and LF removed), the name, date and setup
// ident are stored in the job. Returns the job. When no thread can be started the job is done
// at once with a message.
SignalDistributionJob* StartSignalEmail(SignalDistributionJob* job, std::string_view recipients,
                                        std::string_view signalName, DateInt date, int32_t signalIdent);
// Starts the web-page thread with a copy of the setup's row, its name and the date.
SignalDistributionJob* StartSignalWebpage(SignalDistributionJob* job, const SignalSetup& setup,
                                          std::string_view signalName, DateInt date);
// Wait for the thread to end and free the job.
void FreeSignalEmailJob(SignalDistributionJob* job);
void FreeSignalWebpageJob(SignalDistributionJob* job);

// What the Resend and Reload dialogs tell once their job is done: a job with a message is an
// error ("Error Sending E-mail" or "Upload Error" with the message), else "Complete".
struct SignalJobOutcome {
  std::string title;
  std::string text;
  bool failed = false;
};
SignalJobOutcome EmailResendOutcome(const SignalDistributionJob& job);
SignalJobOutcome WebpageReloadOutcome(const SignalDistributionJob& job);

// Installs the distributor that sends the signal run's e-mails and publishes its web pages, and
// what gives the product address that the "Powered by" line of both documents links to (asked
// each time a document is built).
void InstallSignalDistribution(std::function<std::string()> productAddress);
// The address of the installed source ("" without one).
std::string SignalProductAddress();

}  // namespace mv
