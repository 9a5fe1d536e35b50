// The hand-off from the daily signal run to the e-mail and web-page distribution of its report.
// The run collects the recipients, takes the send or upload lock and hands one request to the
// installed distributor, which builds the report from the day's signal file and sends or
// publishes it; the run logs the message the distributor gives back. Until a distributor is
// installed the run sends and publishes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/Dates.h"
#include "db/SignalRecords.h"

namespace mv {

// An e-mail of the day's signals.
struct SignalEmailRequest {
  std::string recipients;  // AppendEmailAddress form: "addr[FF][VT];addr..."
  std::string signalName;
  DateInt date = 0;
  int32_t signalIdent = 0;
  int32_t retries = 0;  // setting 332 when setting 331 is on, else 0
};

// The web page of the day's signals.
struct SignalWebpageRequest {
  std::shared_ptr<const SignalSetup> setup;  // a copy of the setup's row
  std::string signalName;
  DateInt date = 0;
};

class SignalDistributor {
 public:
  virtual ~SignalDistributor() = default;
  // Sends the e-mail: "" when it went, else why not (the run logs it, and its job's closing line
  // says that part of it failed).
  virtual std::string SendSignalEmail(const SignalEmailRequest& request) = 0;
  // Builds and publishes the page: "" when every asked copy was written, else why not (as above).
  virtual std::string PublishSignalWebpage(const SignalWebpageRequest& request) = 0;
};

// Installs the distributor (null removes it); gives the one installed before.
std::shared_ptr<SignalDistributor> SetSignalDistributor(std::shared_ptr<SignalDistributor> distributor);
std::shared_ptr<SignalDistributor> GetSignalDistributor();

// Held by whoever builds and publishes a signal web page: the signal run and the Webpage Reload
// dialog. (E-mails are sent under the e-mail sender's EmailSendMutex.)
extern std::mutex SignalUploadMutex;

// Appends one recipient to a recipient list: the address with CR and LF removed, a form feed
// when the recipient wants "." as filler, a vertical tab when it wants "&nbsp;", and ";"
// between recipients.
void AppendEmailAddress(std::string& list, std::string_view address, bool dotFiller, bool nbspFiller);

}  // namespace mv
