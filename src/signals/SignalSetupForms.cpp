/*
 * Backs the Signal Setup, Run Signal, E-mail Resend and Webpage Reload dialogs with checks and
 * database work, each returning a DialogCheck or list for the windows to show.
 * CheckSignalSetupForm validates in page order and writes the trimmed text back into the record.
 * SaveSignalSetupForm then inserts or updates the setup row and replaces its systems and recipient
 * links; if a later write fails, it hands UndoSignalSave the snapshot taken before the update.
 * Each direct table access holds a DatabaseLockGuard with a LocalTableHandle on the system
 * database for its whole scope. Most of the rest build lists, sort keys and job requests from
 * loaded rows.
 */
#include "signals/SignalSetupForms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "jobs/SignalDelivery.h"
#include "prices/SectorSetup.h"
#include "setups/MultiSystems.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalFolders.h"
#include "signals/SignalWebpage.h"

namespace mv {
namespace {

constexpr int kSectorNameTag = 0;   // "key": UPPER(grp_name)
constexpr int kSectorIdentTag = 1;  // "key1": grp_ident

// Fixed-width fields need not end in a NUL, so the copy stops at the first NUL or at the field
// size, whichever comes first.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

bool HasControlChar(std::string_view text) {
  for (char c : text) {
    // Casting to unsigned keeps bytes of 0x80 and above from reading as negative, so only
    // 0x00–0x1f and DEL match.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The sector of that ident (tag 1) or name (tag 0) in the system database.
bool ReadSystemSector(SectorRecord& sector, int tag) {
  std::string error;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  // The tag picks the index cbchain searches; a zero return is taken as found, and the record is
  // filled from the matching row.
  return cbchain(nullptr, &local.handle, &sector, nullptr, tag, &error) == 0;
}

// Undoes a save that failed after the setup row was written: the systems, the links and the
// row go back to what they were (a new setup's go altogether).
void UndoSignalSave(SignalSetup& setup, const SignalSetup* old, const std::vector<SignalSystem>& oldSystems,
                    const std::vector<int32_t>& oldRecipients) {
  (void)ReplaceSignalSystems(setup.ident, oldSystems);
  (void)ReplaceSignalRecipients(setup.ident, oldRecipients);
  if (old) {
    // The record is copied so that UpdateSignalSetup works on a scratch copy and *old keeps its
    // values.
    auto restored = std::make_unique<SignalSetup>(*old);
    (void)UpdateSignalSetup(*restored, FieldText(setup.name, sizeof setup.name));
    return;
  }
  // For a new setup, oldSystems and oldRecipients are empty, so the two replaces above clear
  // whatever links were written before the row is deleted.
  std::string error;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  (void)cbdelete(nullptr, &local.handle, &setup, 0, &error);
}

}  // namespace

void DefaultSignalSetup(SignalSetup& setup) {
  std::memset(&setup, 0, sizeof setup);
  // The creation bits are combined into one mask and stored as a single character offset from '0'.
  setup.buy_sell[0] = static_cast<char>('0' + (kSignalEntryBit | kSignalExitBit | kSignalHeldBit));
  setup.portsize = kDefaultSignalPortfolioSize;
  setup.daystokeep = kDefaultSignalDaysToKeep;
}

DialogCheck DeleteEmailRecipient(int32_t ident) {
  std::string error;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  EmailRecipient row{};
  row.ident = ident;
  // The row is looked up by ident before the delete; a missing recipient fails here with the
  // database's error text.
  if (cbchain(nullptr, &local.handle, &row, nullptr, 0, &error) != 0 ||
      cbdelete(nullptr, &local.handle, &row, 0, &error) != 0) {
    return {"Database error deleting e-mail record: " + error, "Error", 0};
  }
  SignalRecipientLink key{0, ident};
  // The field list ends with -1; the links are matched on the recipient column only, so every
  // setup's link to this recipient is removed.
  const int byRecipient[] = {FindFieldNumber(TABLE_SGE, "eml_ident"), -1};
  // Rows are collected before any delete, so the deletes do not disturb the scan. A failure part
  // way leaves the recipient row and earlier links already gone.
  for (SignalRecipientLink& link : CollectTableRows(&SystemDb, TABLE_SGE, key, byRecipient)) {
    if (cbdelete(nullptr, &local.handle, &link, 0, &error) != 0) {
      return {"Database error deleting e-mail record: " + error, "Error", 0};
    }
  }
  return {};
}

DialogCheck CheckSignalLocalPath(std::string& path) {
  path = TrimBlanksRight(path);
  if (path.empty()) {
    return {"You must enter a local path and filename to have the Signal created in a local webpage.",
            "Missing Local Path", 0};
  }
  // A lone "/" is refused because the size must exceed 1; "~x" is refused because the tilde must
  // be followed by a slash.
  const bool full = path.size() > 1 && (path[0] == '/' || (path[0] == '~' && path[1] == '/'));
  if (!full) {
    return {"The entered Local Path is invalid.  The proper format should be: /[directories]/[filename]",
            "Error in Local Path", 0};
  }
  if (HasControlChar(path)) return {"The Local Path cannot contain control characters.", "Invalid Characters", 0};
  // What the run will write to: a page file, never a folder (the run refuses anything else).
  std::string resolved;
  struct stat st {};
  // A path that does not exist yet passes: stat fails and only an existing directory is refused
  // after the path resolves.
  if (!ResolveSignalLocalPath(path, resolved) || (::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    return {kSignalLocalPageFileText, "Error in Local Path", 0};
  }
  return {};
}

SignalSetupRefusal CheckSignalSetupForm(SignalSetup& setup, std::string name,
                                        const std::vector<std::string>& otherNames, size_t systemCount) {
  // The name is copied into the record only after it passes, but before the later checks, so a
  // refusal on a later page still leaves the new name in setup.name.
  if (DialogCheck check = CheckSignalSetupName(name, otherNames); !check.Passed()) return {check, -1};
  CopyFixedText(setup.name, name);
  if (DialogCheck check = CheckSignalOptions(setup); !check.Passed()) return {check, kSignalOptionsPage};
  if (systemCount == 0) return {{"At least 1 System must be defined.", "No Defined Systems", 0}, kSignalSystemsPage};
  std::string local = FieldText(setup.loc_path, sizeof setup.loc_path);
  std::string remote = TrimBlanksRight(FieldText(setup.ftp_path, sizeof setup.ftp_path));
  if (setup.use_loc) {
    // When the local page is on, CheckSignalLocalPath both validates and trims; otherwise the text
    // is only trimmed and never checked.
    if (DialogCheck check = CheckSignalLocalPath(local); !check.Passed()) return {check, kSignalWebsitePage};
  } else {
    local = TrimBlanksRight(local);
  }
  // Both paths are written back before the remote check, so a "Missing Remote Directory" refusal
  // still leaves them trimmed in the record.
  CopyFixedText(setup.loc_path, local);
  CopyFixedText(setup.ftp_path, remote);
  if (setup.use_ftp && remote.empty()) {
    return {{"You must enter a remote directory and filename to have the Signal created at a remote website.",
             "Missing Remote Directory", 0},
            kSignalWebsitePage};
  }
  return {};
}

SignalSetupSave SaveSignalSetupForm(SignalSetup& setup, std::string_view oldName,
                                    const std::vector<SignalSystem>& systems, const std::vector<int32_t>& recipients) {
  SignalSetupSave save;
  std::unique_ptr<SignalSetup> old;
  std::vector<SignalSystem> oldSystems;
  std::vector<int32_t> oldRecipients;
  // Ident 0 marks a setup that has never been stored.
  if (setup.ident == 0) {
    if (DialogCheck check = InsertSignalSetup(setup); !check.Passed()) {
      // The insert may have assigned an ident before failing; resetting it keeps the record marked
      // as new.
      setup.ident = 0;
      save.error = check;
      return save;
    }
  } else {
    // The row, systems and links are read before the update so that UndoSignalSave can put them
    // back if a later write fails.
    old = LoadSignalSetup(setup.ident);
    if (!old) {
      save.error = {"Error updating Signal in database: the Signal no longer exists.", "Error", 0};
      return save;
    }
    oldSystems = LoadSignalSystems(setup.ident);
    oldRecipients = LoadSignalRecipients(setup.ident);
    if (DialogCheck check = UpdateSignalSetup(setup, oldName); !check.Passed()) {
      save.error = check;
      return save;
    }
  }
  DialogCheck check = ReplaceSignalSystems(setup.ident, systems);
  // Recipients are replaced only if the systems succeeded; either failure takes the same undo
  // path.
  if (check.Passed()) check = ReplaceSignalRecipients(setup.ident, recipients);
  if (!check.Passed()) {
    UndoSignalSave(setup, old.get(), oldSystems, oldRecipients);
    // A new setup's row was deleted by the undo, so its ident is cleared to keep the next OK an
    // insert.
    if (!old) setup.ident = 0;
    save.error = check;
    return save;
  }
  // Notices are gathered only after every write succeeded; they do not stop the save.
  if (setup.use_eml && !IsEmailConfigured()) {
    save.notices.push_back({"You must also configure your e-mail server settings on the System Settings dialog "
                            "(E-mail Settings tab) before e-mail can be distributed.",
                            "SMTP Settings Required", 0});
  }
  if (setup.use_ftp && !IsUploadConfigured()) {
    save.notices.push_back({"You must also configure your website settings on the System Settings dialog (Website "
                            "Settings tab) before a webpage can be uploaded.",
                            "Website Settings Required", 0});
  }
  return save;
}

std::string SignalSystemSectorText(int32_t pgpIdent) {
  if (pgpIdent == 0) return kSignalAllSecurities;
  SectorRecord sector{};
  sector.grp_ident = pgpIdent;
  // A sector ident with no row in the system database yields kSignalSectorMissing instead of an
  // error.
  if (!ReadSystemSector(sector, kSectorIdentTag)) return kSignalSectorMissing;
  return TrimBlanksRight(FieldText(sector.grp_name, sizeof sector.grp_name));
}

std::string SignalSystemListKey(const SignalSystem& system, std::string_view sectorText) {
  char priority[16];
  // Nine zero-padded digits make the priorities sort as text in numeric order. For example,
  // priority 5 and name "Alpha" give "000000005Alpha", padded with blanks to 60 characters and
  // followed by the sector text.
  std::snprintf(priority, sizeof priority, "%09d", system.priority);
  std::string key = priority + FieldText(system.name, sizeof system.name);
  // A key already 60 characters or longer is not cut, so the sector text then starts later than
  // column 60.
  if (key.size() < 60) key.append(60 - key.size(), ' ');
  return key + std::string(sectorText);
}

DialogCheck ResolveSignalSystemSector(const std::string& sectorName, int32_t* pgpIdent) {
  *pgpIdent = 0;
  const std::string name = TrimBlanksRight(sectorName);
  if (name.empty()) return {"A Sector selection is required.", "Sector Required", 1077};
  if (name == kSignalAllSecurities) return {};
  SectorRecord sector{};
  CopyFixedText(sector.grp_name, name);
  // On a miss, sectors are copied across and the lookup is tried once more. The memset clears
  // anything the failed lookup may have left before the name is set again.
  if (!ReadSystemSector(sector, kSectorNameTag)) {
    (void)CopyMissingSectors();
    std::memset(&sector, 0, sizeof sector);
    CopyFixedText(sector.grp_name, name);
    if (!ReadSystemSector(sector, kSectorNameTag)) {
      return {"Sector definitions were not available for this sector.", "Sector Not Found", 1077};
    }
  }
  *pgpIdent = sector.grp_ident;
  return {};
}

DialogCheck CheckCustomTemplate(bool custom, bool header, const std::string& path) {
  // With no custom choice, the path is not looked at at all.
  if (!custom) return {};
  const char* which = header ? "Header" : "Footer";
  const int field = header ? 1277 : 1280;
  if (TrimBlanksRight(path).empty()) {
    return {std::string("A Custom ") + which + " filename must be entered.", "No File Entered", field};
  }
  struct stat info {};
  // stat follows links, so a link to a regular file passes; a directory or an unreadable path is
  // refused as not found.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {std::string("The Custom ") + which + " file was not found.", "File Not Found", field};
  }
  return {};
}

std::string HtmlTemplateSampleText(bool header) {
  if (!header) {
    return "<!-- This footer template simulates what Morvelandium builds in a non-custom webpage.-->\n"
           "<!-- These tags identify the HTML that should be used after the display of buy and sell signals.-->\n"
           "\n"
           "</PRE>\n"
           "</BODY>\n"
           "</HTML>\n";
  }
  return "<!-- This header template is a starting point for creating a customized webpage.-->\n"
         "<!-- The following tags simulate what Morvelandium builds in a non-custom webpage.-->\n"
         "<!-- These tags identify the HTML that should be used before the display of buy and sell signals.-->\n"
         "\n"
         "<HTML>\n"
         "<HEAD>\n"
         "<TITLE>\n"
         "#TITLE\n"
         "</TITLE>\n"
         "</HEAD>\n\n"
         "<BODY>\n\n"
         "<H1>\n"
         "#TITLE\n"
         "</H1>\n\n"
         "<H2>\n"
         "#DATE\n"
         "</H2>\n\n"
         "<!--The following tag is necessary to ensure the signals will be displayed with a fixed font.-->\n"
         "\n"
         "<PRE>\n";
}

DialogCheck WriteHtmlTemplateSample(bool header, std::filesystem::path* written) {
  const DialogCheck failed{"Unable to create temporary html file.", "File Error", 0};
  const std::string folder = GetDataFolder() + "temp/";
  std::error_code ec;
  // An error creating the folder is ignored; if the folder is missing, every open below fails and
  // the 999 tries end in the failure result.
  std::filesystem::create_directories(folder, ec);
  const std::string text = HtmlTemplateSampleText(header);
  for (int n = 1; n <= 999; ++n) {
    const std::string path = folder + "temp" + std::to_string(n) + ".html";
    // O_EXCL makes each try create a new file only, and O_NOFOLLOW refuses a link at that name.
    // Any open failure, not just an existing file, moves on to the next number.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
      // A write cut short by a signal is retried; a zero or negative return ends the loop with the
      // file incomplete.
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    ::close(fd);
    // A short write removes the file and fails at once, without trying the next number.
    if (done != text.size()) {
      ::unlink(path.c_str());
      return failed;
    }
    if (written) *written = path;
    return {};
  }
  return failed;
}

RunSignalOptions RunSignalOptionsFor(const SignalSetup& setup, bool emailConfigured, bool uploadConfigured) {
  RunSignalOptions options;
  options.email = setup.use_eml != 0 && emailConfigured;
  // The local page needs no upload settings, so it turns web on by itself; the remote page counts
  // only when uploads are configured.
  options.web = setup.use_loc != 0 || (setup.use_ftp != 0 && uploadConfigured);
  return options;
}

bool RunSignalDateHasPrices(DayNumber day, DateInt firstPriceDate, DateInt lastPriceDate) {
  // The range is inclusive at both ends: a day equal to the first or last price date counts as
  // having prices.
  return day <= DateIntToDayNumber(lastPriceDate) && day >= DateIntToDayNumber(firstPriceDate);
}

SignalsJobRequest MakeRunSignalRequest(int32_t ident, DayNumber day, bool email, bool web, bool showListing) {
  SignalsJobRequest request;
  request.signalIdent = ident;
  request.signalsDate = day;
  request.sendEmails = email ? 1 : 0;
  request.loadWebsites = web ? 1 : 0;
  // Zero marks a run started from the dialog, not by the schedule.
  request.bySchedule = 0;
  request.showListing = showListing ? 1 : 0;
  return request;
}

std::vector<SignalSetupName> SetupsForEmailResend() {
  std::vector<SignalSetupName> out;
  for (const SignalSetupName& entry : ListSignalSetups()) {
    std::unique_ptr<SignalSetup> setup = LoadSignalSetup(entry.ident);
    // Setups that fail to load are left out without an error.
    if (setup && setup->use_eml) out.push_back(entry);
  }
  return out;
}

std::vector<SignalSetupName> SetupsForWebpageReload(bool uploadConfigured, bool* ftpWithoutSettings) {
  std::vector<SignalSetupName> out;
  *ftpWithoutSettings = false;
  for (const SignalSetupName& entry : ListSignalSetups()) {
    std::unique_ptr<SignalSetup> setup = LoadSignalSetup(entry.ident);
    if (!setup) continue;
    // The flag is raised even when the same setup also has the local page on and is listed.
    if (setup->use_ftp && !uploadConfigured) *ftpWithoutSettings = true;
    if (setup->use_loc || (setup->use_ftp && uploadConfigured)) out.push_back(entry);
  }
  return out;
}

std::vector<DateInt> SignalFileDatesNewestFirst(std::string_view setupName) {
  std::vector<DateInt> dates;
  std::filesystem::path folder;
  // An unresolved folder, or one that cannot be read through ec, gives an empty list.
  if (!ResolveSignalFolder(setupName, folder)) return dates;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    // SignalFileNameDate returns 0 for names that are not signal files, and those are skipped.
    if (const DateInt date = SignalFileNameDate(entry.path().filename().string()); date != 0) dates.push_back(date);
  }
  std::sort(dates.begin(), dates.end(), std::greater<>());
  // Sorting puts equal dates next to each other, so unique drops the repeats from several files of
  // one day.
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  return dates;
}

std::vector<EmailRecipient> ListEmailRecipients() {
  std::vector<EmailRecipient> out;
  EmailRecipient row{};
  {
    DatabaseLockGuard lock;
    // One row buffer is reused for the scan; the callback copies each row out and returns true to
    // keep going.
    ForEachTableRow(&SystemDb, TABLE_EML, &row, [&] {
      out.push_back(row);
      return true;
    });
  }
  // Sorting runs after the lock is released. The stable sort keeps recipients whose names compare
  // equal in table order.
  std::stable_sort(out.begin(), out.end(), [](const EmailRecipient& a, const EmailRecipient& b) {
    return NameLessNoCase(a.name, b.name);
  });
  return out;
}

std::vector<EmailRecipient> ResendRecipients(int32_t setupIdent, bool all) {
  std::vector<EmailRecipient> out;
  // The linked idents are loaded only when needed; with all set, the setup's links are ignored.
  const std::vector<int32_t> linked = all ? std::vector<int32_t>{} : LoadSignalRecipients(setupIdent);
  for (const EmailRecipient& recipient : ListEmailRecipients()) {
    if (all ? std::string_view(recipient.disable) != "1"
            : std::find(linked.begin(), linked.end(), recipient.ident) != linked.end()) {
      out.push_back(recipient);
    }
  }
  return out;
}

DialogCheck CheckManualAddresses(std::string_view text) {
  if (TrimBlanks(std::string(text)).empty()) return {};
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string part = TrimBlanks(std::string(text.substr(start, comma - start)));
    if (part.empty() || part.size() > kManualAddressLength || !IsValidEmailAddress(part)) {
      return {"Invalid E-mail Address Found: " + part, "Invalid E-mail Address", 1118};
    }
    start = comma + 1;
  }
  return {};
}

std::string BuildResendRecipients(const std::vector<EmailRecipient>& checked, std::string_view manual) {
  std::string list;
  for (const EmailRecipient& recipient : checked) {
    const std::string address = FieldText(recipient.email, sizeof recipient.email);
    // Recipients with a blank address are left out instead of adding an empty entry.
    if (TrimBlanksRight(address).empty()) continue;
    AppendEmailAddress(list, address, recipient.altfiller != 0, recipient.use_nbsp != 0);
  }
  std::string extra = TrimBlanksRight(manual);
  // Only trailing blanks are removed from the manual text, and commas become semicolons. The whole
  // text is added once, without filler markers, and only when it is not blank after a full trim.
  std::replace(extra.begin(), extra.end(), ',', ';');
  if (!TrimBlanks(extra).empty()) AppendEmailAddress(list, extra, false, false);
  return list;
}

}  // namespace mv
