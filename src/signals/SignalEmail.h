// The e-mail of a day's signals: the report of the setup's signal file for the date, between the
// e-mail header and footer (SignalDocuments.h), sent as HTML to every recipient of the list, one
// message each, with the setup's name as subject (net/Email.h). The document goes through a
// temporary file of the installation's temp folder that is removed on every path. The mail
// login is read and used by the sender only while it sends; nothing here holds or logs it.
//
// The caller holds EmailSendMutex while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signals/SignalDistribution.h"

namespace mv {

struct StatusRequest;

constexpr const char* kEmailTempFileFailedText = "Unable to create temporary e-mail file.";
// Event flags of a failed send.
constexpr int32_t kSignalEmailErrorEvent = 6;

// Builds and sends the e-mail of the request: "" when every message went, else the failure's
// text (also logged when the send itself failed: "Error sending e-mails for " the name, then
// why, each refused address named). `status`, when given, is the Status dialog of the send, whose
// first line the sender keeps up to date. `served`, when given, lists the addresses that already
// have this mail: they are left out, and those served now are added.
std::string RunSignalEmail(const SignalEmailRequest& request, StatusRequest* status,
                           std::vector<std::string>* served = nullptr);

}  // namespace mv
