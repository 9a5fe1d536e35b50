// Signal setups: the rules every editor of the tables sig, sgs, eml and sge applies, the text
// forms stored in them, unique list names, and the delete that takes everything of a setup
// with it (its systems, its recipient links, the schedules that run it and its signal folder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/SignalRecords.h"
#include "jobs/SignalDelivery.h"
#include "prices/DialogCheck.h"

namespace mv {

// Identity counters of new setups and new recipients.
constexpr int32_t kSignalSetupCounter = 44;
constexpr int32_t kEmailRecipientCounter = 43;

// Width of the stored setup and system names.
constexpr size_t kSignalNameWidth = 50;

// Signal creation bits of field buy_sell (one decimal digit).
constexpr int kSignalEntryBit = 1;
constexpr int kSignalExitBit = 2;
constexpr int kSignalHeldBit = 4;

// The bits of a buy_sell text: its first character as a digit, 0 when it is none.
int SignalCreationBits(const char* buySell);
// The portfolio size a listing shows: a stored 0 is taken as 10.
int32_t ListedPortfolioSize(int32_t portsize);

// Setup name, as entered: trailing blanks are removed from `name`, then it must be non-empty,
// hold none of \ / : * ? " < > |, and name a folder safely (not "." or "..", not only dots and
// blanks, no control characters, at most 50 bytes), and no other setup may bear it, letter case
// ignored (`otherNames`: the names of every other setup).
DialogCheck CheckSignalSetupName(std::string& name, const std::vector<std::string>& otherNames);
// True when the name may be a signal folder name: the checks of CheckSignalSetupName that make
// a folder name safe (no separators, no "." or "..", no control characters, not blank).
bool IsSafeSignalFolderName(std::string_view name);

// The Options rules of a setup: at least one creation bit, portfolio size 1 to 999, days to keep
// at least 1. `field` of a failure: 1 the creation bits, 2 the portfolio size, 3 days to keep.
DialogCheck CheckSignalOptions(const SignalSetup& setup);

// A system as entered in its dialog, against the other systems of the setup (`others`, without
// the one being edited): name required, without \ " or ', not a reserved sector name; the name
// (letter case ignored) and sector pair unique; priority 1 to 999.
DialogCheck CheckSignalSystem(const SignalSystem& system, const std::vector<SignalSystem>& others);

// A recipient as entered, against the other recipients: name required and not another's
// (letter case ignored), then the addresses as CheckRecipientAddresses.
DialogCheck CheckEmailRecipient(const EmailRecipient& recipient, const std::vector<EmailRecipient>& others);
// A recipient's e-mail field: CR and LF removed, split at commas, every part (trimmed) a valid
// address; an empty field is refused.
DialogCheck CheckRecipientAddresses(std::string_view email);

// Rank text of a system: ">" + formula ascending, "<" + formula descending, empty without rank.
std::string MakeRankText(std::string_view formula, bool ascending);
// Splits a rank text; false when it holds no rank. `descending` is true unless the text starts
// with ">".
bool ParseRankText(std::string_view rank, std::string& formula, bool& descending);

// Makes `name` unique among list items whose texts are a number as ten zero-padded digits
// followed by a name (letter case ignored). With a non-zero number n after the name's last "#"
// the candidates are the name cut after that "#" followed by n, n + 1, ...; otherwise the name is
// cut at its last "#" (if any), trailing blanks go, and " #1", " #2", ... are tried. The first
// free candidate replaces the name.
void MakeUniqueListName(std::string& name, int32_t number, const std::vector<std::string>& items);

// The e-mail and upload settings of the system database as the daily signals read them: e-mail
// needs settings 100, 102, 132 and 103, uploads 104 to 107, all non-empty.
class StoredSignalDelivery final : public SignalDeliveryConfig {
 public:
  bool IsEmailConfigured() override;
  bool IsUploadConfigured() override;
};
// Installs StoredSignalDelivery as the answer of IsEmailConfigured and IsUploadConfigured.
void InstallStoredSignalDelivery();

// Every setup row (names and idents; memos are left out), in key order.
struct SignalSetupName {
  int32_t ident = 0;
  std::string name;
};
std::vector<SignalSetupName> ListSignalSetups();
// The whole row of a setup; null when there is none.
std::unique_ptr<SignalSetup> LoadSignalSetup(int32_t ident);
// The systems of a setup in table order, and the recipient idents linked to it.
std::vector<SignalSystem> LoadSignalSystems(int32_t ident);
std::vector<int32_t> LoadSignalRecipients(int32_t ident);

// Stores a new setup under a new ident from counter 44 (set in the record). A failure reads
// "Error adding Signal to database: %s" (title "Error").
DialogCheck InsertSignalSetup(SignalSetup& setup);
// Writes an edited setup. When its name differs from `oldName` its signal folder moves first;
// a refused move writes nothing, and a failed write moves the folder back. A failure of the
// write reads "Error updating Signal in database: %s".
DialogCheck UpdateSignalSetup(SignalSetup& setup, std::string_view oldName);
// Stores a recipient: a new one (ident 0) under a new ident from counter 43, else the row of its
// ident. Failures read "Database error adding e-mail record: %s" and "Database error updating
// e-mail record: %s".
DialogCheck SaveEmailRecipient(EmailRecipient& recipient);

// Saving a setup replaces all its sgs rows and all its sge rows by the edited lists. A failure
// is returned with the system's database error texts (title "Error").
DialogCheck ReplaceSignalSystems(int32_t ident, std::vector<SignalSystem> systems);
DialogCheck ReplaceSignalRecipients(int32_t ident, const std::vector<int32_t>& recipients);

// The question asked before a setup goes: the text names the schedules when any run it. The
// answer is true for Yes; anything else cancels.
using ConfirmSignalDelete = std::function<bool(const std::string& question, const std::string& title)>;
struct SignalDeleteOutcome {
  bool cancelled = false;
  DialogCheck error;  // a failed step; the steps before it stay done
};
// Deletes a setup and everything that belongs to it: after `confirm` agrees, its sig row, every
// schedule that runs it, its sgs rows, its sge rows and its signal folder. Used by the Delete
// button of the listing and by a merge that deletes the merged setup.
SignalDeleteOutcome DeleteSignalSetup(int32_t ident, const ConfirmSignalDelete& confirm);

}  // namespace mv
