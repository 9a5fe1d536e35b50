/*
 * Produces and sends one signal e-mail, with every step able to stop with a fixed message. It
 * loads the setup, formats the report and creates the temporary file, then fills the document
 * input. It reads the custom header and footer when the setup asks for them, writes the document
 * and hands the file to the mail sender.
 */
#include "signals/SignalEmail.h"

#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "net/Email.h"
#include "signals/SignalDocuments.h"
#include "signals/SignalReport.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetups.h"
#include "signals/SignalTempFile.h"

namespace mv {

std::string RunSignalEmail(const SignalEmailRequest& request, StatusRequest* status,
                           std::vector<std::string>* served) {
  const std::unique_ptr<SignalSetup> setup = LoadSignalSetup(request.signalIdent);
  // The setup and report are read before the temporary file is created, so those failures create
  // no file.
  if (!setup) return kSignalSetupUnreadableText;
  const std::string name(FixedText(setup->name));

  SignalDocumentInput input;
  if (!FormatSignalReport(name, request.date, setup->portonly != 0, input.reportLines)) {
    return kSignalListingUnreadableText;
  }
  SignalTempFile temp;
  if (temp.Create("TempEmail") != 0) return kEmailTempFileFailedText;

  input.name = name;
  // The date is formatted day first or month first, depending on the shared day-first flag.
  input.dateText = FormatDateInt(DayFirstDates.load() ? 1 : 0, request.date);
  input.notes = std::string(FixedText(setup->notes));
  input.notesOn = setup->notesemail != 0;
  input.productAddress = SignalProductAddress();
  if (setup->use_eml_hd != 0) {
    std::string text;
    if (ReadSignalTemplate(std::string(FixedText(setup->eml_header)), text) != 0) return kEmailHeaderUnreadableText;
    input.header = std::move(text);
  }
  if (setup->use_eml_ft != 0) {
    std::string text;
    if (ReadSignalTemplate(std::string(FixedText(setup->eml_footer)), text) != 0) return kEmailFooterUnreadableText;
    input.footer = std::move(text);
  }
  if (temp.Write(BuildSignalEmailDocument(input)) != 0) return kEmailTempFileFailedText;

  // Neither the subject nor an address may carry a line end into the message's headers.
  EmailRequest mail = EmailRequestFromSettings(temp.Path(), StripLineEnds(name), StripLineEnds(request.recipients));
  mail.PlainText = 0;
  mail.Retries = request.retries;
  mail.StatusBox = status;
  // The served list is copied into the request and back out after the send, also when it fails.
  // That way the addresses reached before a failure are recorded and skipped on a retry.
  if (served != nullptr) mail.Served = *served;
  const int result = SendEmail(mail);
  if (served != nullptr) *served = mail.Served;
  // Only a failed send is logged; the earlier failures return their text without an event.
  if (result != 0) {
    std::string text = "Error sending e-mails for " + name;
    if (!mail.Error.empty()) text += ": " + mail.Error;
    LogEvent(kSignalEmailErrorEvent, text);
    return text;
  }
  return {};
}

}  // namespace mv
