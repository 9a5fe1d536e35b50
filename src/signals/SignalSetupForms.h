// What the signal setup dialogs check and store, without their windows: the OK of the Signal
// Setup dialog (its checks in order, the save of the setup with its systems and recipients, the
// notices after it), the texts of its lists, the Advanced header/footer checks and the HTML
// template sample; the choices and checks of the Run Signal, E-mail Resend and Webpage Reload
// dialogs. The windows in signals/ui show what these return.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/JobRequests.h"
#include "db/SignalRecords.h"
#include "prices/DialogCheck.h"
#include "signals/SignalSetups.h"

namespace mv {

// Pages of the Signal Setup dialog in tab order.
constexpr int kSignalSystemsPage = 0;
constexpr int kSignalOptionsPage = 1;
constexpr int kSignalEmailPage = 2;
constexpr int kSignalWebsitePage = 3;
constexpr int kSignalNotesPage = 4;

// Defaults of a new setup.
constexpr int32_t kDefaultSignalPortfolioSize = 10;
constexpr int32_t kDefaultSignalDaysToKeep = 5;
// The system setting that remembers the setup Run Signal ran last.
constexpr int32_t kLastRunSignalSetting = 143;
// Longest manual address of E-mail Resend, and the longest manual field.
constexpr size_t kManualAddressLength = 80;
constexpr size_t kManualAddressesLength = 250;
// The sector text of a system on every security, and of one whose sector is gone.
constexpr const char* kSignalAllSecurities = "[All Securities]";
constexpr const char* kSignalSectorMissing = "(sector not found)";

// A refusal of the Signal Setup dialog's OK and the page to show with it (-1: stay).
struct SignalSetupRefusal {
  DialogCheck check;
  int page = -1;
  bool Passed() const { return check.Passed(); }
};

// A new setup as the dialog opens it: the three creation boxes checked, portfolio size 10, five
// days to keep, nothing else set.
void DefaultSignalSetup(SignalSetup& setup);

// Deletes a recipient's row and its links to setups. Failure: "Database error deleting e-mail
// record: %s".
DialogCheck DeleteEmailRecipient(int32_t ident);

// The local web-page path: blanks at the end go; it must then be a full path ("/..." or
// "~/..."), without control characters, that names an .htm or .html file and not an existing
// folder (the only paths the run writes a page to). Refusals "Missing Local Path", "Error in
// Local Path", "Invalid Characters".
inline constexpr const char* kSignalLocalPageFileText =
    "The Local Path must end with the name of the webpage file, an .htm or .html file: "
    "/[directories]/[filename].html";
DialogCheck CheckSignalLocalPath(std::string& path);

// OK's checks in order: the name (trailing blanks go; `otherNames` are the other setups'
// names), the creation bits, the portfolio size, days to keep, at least one system, the local
// path when the local page is on, the remote path when the remote page is on. The paths lose
// their trailing blanks. The name is written into the record.
SignalSetupRefusal CheckSignalSetupForm(SignalSetup& setup, std::string name,
                                        const std::vector<std::string>& otherNames, size_t systemCount);

// What a save gives back: a failure (nothing of the save stays), else the notices to show
// afterwards (the setup is saved either way).
struct SignalSetupSave {
  DialogCheck error;
  std::vector<DialogCheck> notices;
};
// Stores the checked setup with its systems (in list order) and recipient links: a new setup
// (ident 0) under a new ident (written into the record), else the row of its ident, whose folder
// moves when its name changed from `oldName`. A failure of any write undoes the writes made
// before it, so the tables keep what they held. Notices: e-mail on while the e-mail settings are
// incomplete, the remote page on while the upload settings are.
SignalSetupSave SaveSignalSetupForm(SignalSetup& setup, std::string_view oldName,
                                    const std::vector<SignalSystem>& systems, const std::vector<int32_t>& recipients);

// The sector text of a system: "[All Securities]" for 0, the system database's name of the
// sector, or "(sector not found)".
std::string SignalSystemSectorText(int32_t pgpIdent);
// The sort key of a row of the Systems page: "%09d%s" of the priority and the name, padded
// with blanks to 60 characters, then the sector text.
std::string SignalSystemListKey(const SignalSystem& system, std::string_view sectorText);
// The sector ident of the system database for a sector chosen by name: 0 for "[All Securities]";
// when the system database lacks it the securities database's sectors are copied first.
// Refusals "Sector Required" (empty name) and "Sector Not Found".
DialogCheck ResolveSignalSystemSector(const std::string& sectorName, int32_t* pgpIdent);

// The Advanced dialogs' OK for one custom header or footer: a custom choice needs a path of an
// existing regular file.
DialogCheck CheckCustomTemplate(bool custom, bool header, const std::string& path);

// The text of the HTML header or footer template sample.
std::string HtmlTemplateSampleText(bool header);
// Writes the sample as the first "temp<n>.html" (n = 1 to 999) of the data folder's temp folder
// that can be created new (never an existing file, never through a link). Refusal "File Error".
DialogCheck WriteHtmlTemplateSample(bool header, std::filesystem::path* written);

// ---- Run Signal, E-mail Resend and Webpage Reload ----

// Whether "Send Configured E-mails" and "Load Configured Websites" are on (checked and enabled)
// for a setup.
struct RunSignalOptions {
  bool email = false;
  bool web = false;
};
RunSignalOptions RunSignalOptionsFor(const SignalSetup& setup, bool emailConfigured, bool uploadConfigured);
// Whether the date lies within the price dates (the question is asked otherwise).
bool RunSignalDateHasPrices(DayNumber day, DateInt firstPriceDate, DateInt lastPriceDate);
// The request Run Signal queues.
SignalsJobRequest MakeRunSignalRequest(int32_t ident, DayNumber day, bool email, bool web, bool showListing);

// The setups E-mail Resend lists (use_eml) and those Webpage Reload lists (use_loc, or use_ftp
// with complete upload settings); `ftpWithoutSettings` tells whether some setup has use_ftp
// while the upload settings are incomplete.
std::vector<SignalSetupName> SetupsForEmailResend();
std::vector<SignalSetupName> SetupsForWebpageReload(bool uploadConfigured, bool* ftpWithoutSettings);
// The dates of a setup's signal files, newest first.
std::vector<DateInt> SignalFileDatesNewestFirst(std::string_view setupName);
// The recipients of the Display choice: those linked to the setup, or every recipient whose
// disable is not "1", by name.
std::vector<EmailRecipient> ResendRecipients(int32_t setupIdent, bool all);
// Every recipient, by name.
std::vector<EmailRecipient> ListEmailRecipients();
// The manual addresses: split at commas, each valid and at most 80 characters. Refusal
// "Invalid E-mail Address".
DialogCheck CheckManualAddresses(std::string_view text);
// The recipient list of a resend: every checked recipient with an address, with its filler
// markers, then the manual text (trailing blanks removed, commas made ";") as one more entry.
std::string BuildResendRecipients(const std::vector<EmailRecipient>& checked, std::string_view manual);

}  // namespace mv
