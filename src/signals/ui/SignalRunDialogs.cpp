/*
 * Three dialogs that start daily signal work. Run Signal checks the setup and date, queues a
 * signals job and stores the chosen setup in settings. E-mail Resend and Webpage Reload each
 * try_lock a process-wide mutex, hand a new SignalDistributionJob to a start function and then
 * poll it with a QTimer until its done flag is set. EndFinishedDistribution then frees the job,
 * unlocks the mutex and reports the result. The DistributionKind records give both dialogs one
 * shared path. While a job is held, accept and reject do nothing, and the destructor releases any
 * job still held.
 */
#include "signals/ui/SignalRunDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <mutex>

#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "core/ui/DateEdit.h"
#include "db/CombinationCounts.h"
#include "db/Settings.h"
#include "jobs/JobQueue.h"
#include "jobs/SignalDelivery.h"
#include "net/Email.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetupForms.h"
#include "signals/SignalSetups.h"
#include "signals/ui/SignalDialogButtons.h"

namespace mv {
namespace {

// Poll interval for checking whether a running distribution job has ended.
constexpr int kPollMilliseconds = 250;

void Say(QWidget* owner, const std::string& text, const std::string& title, unsigned icon = MB_ICONINFORMATION) {
  ShowMessageBox(owner, text, title, MB_OK | icon);
}

QComboBox* NamedCombo(const char* name, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  return combo;
}

void FillSetups(QComboBox* combo, const std::vector<SignalSetupName>& setups) {
  for (const SignalSetupName& setup : setups) combo->addItem(QString::fromStdString(setup.name), setup.ident);
}

// Reads a fixed-size char field that may lack a terminating zero: strnlen stops at `size`, so a
// 40-byte field filled with letters yields 40 characters.
std::string Fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// What tells an e-mail resend from a webpage reload: the lock its job holds while it runs, how
// the job is freed, and what its end says.
struct DistributionKind {
  // Locked by a successful try_lock in accept() and unlocked only when the job is released.
  std::mutex& lock;
  void (*free)(SignalDistributionJob*);
  SignalJobOutcome (*outcome)(const SignalDistributionJob&);
};
// Each dialog uses one of these records for its lock, free function and outcome reader.
const DistributionKind kEmailResend{EmailSendMutex, FreeSignalEmailJob, EmailResendOutcome};
const DistributionKind kWebpageReload{SignalUploadMutex, FreeSignalWebpageJob, WebpageReloadOutcome};

// A new job whose status window, owned by the dialog, opens with the title and "Initializing...".
SignalDistributionJob* NewDistributionJob(QWidget* owner, const char* title) {
  // Raw allocation: the dialog's job_ pointer holds the job until ReleaseDistributionJob passes it
  // to the kind's free function.
  auto* job = new SignalDistributionJob;
  job->status.owner = owner;
  job->status.xOffset = 100;
  job->status.yOffset = 150;
  job->status.title = title;
  job->status.SetLine(0, "Initializing...");
  return job;
}

// Frees a job the dialog still holds and releases its lock.
void ReleaseDistributionJob(SignalDistributionJob*& job, const DistributionKind& kind) {
  // Null means no job is held and the lock was not taken, so nothing is freed or unlocked. This
  // makes the destructors harmless when no job was started.
  if (!job) return;
  kind.free(job);
  // The pointer is cleared before unlocking, so from then on job_ reads as empty, which lets
  // accept and reject work again.
  job = nullptr;
  kind.lock.unlock();
}

// Once the job has ended: stops the poll, frees the job, releases its lock and tells its end.
// True when it ended well (the dialog then closes).
bool EndFinishedDistribution(QWidget* dialog, QTimer* timer, SignalDistributionJob*& job,
                             const DistributionKind& kind) {
  // Until the done flag is set, the timer keeps running and the dialog stays open.
  if (!job || !job->done.IsSet()) return false;
  timer->stop();
  // The outcome is taken from the job, so it must be read before the job is freed.
  const SignalJobOutcome outcome = kind.outcome(*job);
  ReleaseDistributionJob(job, kind);
  Say(dialog, outcome.text, outcome.title, outcome.failed ? MB_ICONWARNING : MB_ICONINFORMATION);
  // A failed job leaves the dialog open with no job, so the user can change the choice and send
  // again.
  return !outcome.failed;
}

}  // namespace

void FillSignalDates(QComboBox* combo, const std::string& setupName) {
  combo->clear();
  // Order 1 formats dates day first when DayFirstDates is set. Each item keeps its DateInt as
  // data.
  const int order = DayFirstDates.load() ? 1 : 0;
  for (DateInt date : SignalFileDatesNewestFirst(setupName)) {
    combo->addItem(QString::fromStdString(FormatDateInt(order, date)), date);
  }
  // The newest date is selected. With no dates the index stays -1, which accept() reports as "No
  // dates".
  if (combo->count() > 0) combo->setCurrentIndex(0);
}

// ---- Run Signal ----

RunSignalDialog::RunSignalDialog(QWidget* parent, std::function<void()> showProcessor)
    : QDialog(parent), showProcessor_(std::move(showProcessor)) {
  setObjectName("run-signal");
  setWindowTitle("Run Signal");
  signal = NamedCombo("signal", this);
  date = new DateEdit(this);
  date->setObjectName("date");
  dateOrder = new QLabel(DayFirstDates.load() ? "DD/MM/YYYY" : "MM/DD/YYYY", this);
  dateOrder->hide();
  auto* options = new QGroupBox("Options", this);
  sendEmails = new QCheckBox("&Send Configured E-mails", options);
  sendEmails->setObjectName("sendEmails");
  loadWebsites = new QCheckBox("&Load Configured Websites", options);
  loadWebsites->setObjectName("loadWebsites");
  showListing = new QCheckBox("Display Daily Signals Listing When Complete", options);
  showListing->setObjectName("showListing");
  auto* optionsLayout = new QVBoxLayout(options);
  for (QCheckBox* box : {sendEmails, loadWebsites, showListing}) optionsLayout->addWidget(box);
  auto* form = new QFormLayout;
  form->addRow("Signal:", signal);
  form->addRow("Date:", date);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(options);
  layout->addWidget(OkCancelHelpButtons(this, kRunSignalHelp));

  std::vector<SignalSetupName> setups = ListSignalSetups();
  std::stable_sort(setups.begin(), setups.end(),
                   [](const SignalSetupName& a, const SignalSetupName& b) { return NameLessNoCase(a.name, b.name); });
  FillSetups(signal, setups);
  // The first sorted setup is selected unless settings name a last-run setup (nonzero) that is
  // still listed.
  if (signal->count() > 0) signal->setCurrentIndex(0);
  if (const int32_t last = GetSettingInt(&SystemDb, kLastRunSignalSetting, 0); last != 0) {
    if (const int at = signal->findData(last); at >= 0) signal->setCurrentIndex(at);
  }
  date->Setup(LastPriceDate.load(), 0);
  showListing->setChecked(true);
  // Connected before ChooseSetup runs once, so the options also match the first selection.
  connect(signal, &QComboBox::currentIndexChanged, this, [this] { ChooseSetup(); });
  ChooseSetup();
  signal->setFocus();
  resize(380, sizeHint().height());
}

void RunSignalDialog::ChooseSetup() {
  // Default options apply when no setup is selected or it fails to load. Each option's box is
  // checked and enabled together, so an option that is not available cannot be turned on.
  RunSignalOptions options;
  if (signal->currentIndex() >= 0) {
    if (std::unique_ptr<SignalSetup> setup = LoadSignalSetup(signal->currentData().toInt())) {
      options = RunSignalOptionsFor(*setup, IsEmailConfigured(), IsUploadConfigured());
    }
  }
  sendEmails->setChecked(options.email);
  sendEmails->setEnabled(options.email);
  loadWebsites->setChecked(options.web);
  loadWebsites->setEnabled(options.web);
}

void RunSignalDialog::accept() {
  if (signal->currentIndex() < 0) {
    Say(this, "A valid Signal is required.  These can be setup in the Signal Setups menu.", "No Signal Chosen");
    signal->setFocus();
    return;
  }
  const DayNumber day = DateIntToDayNumber(date->Read());
  // For a day without prices, only Yes goes on. No and Cancel both return to the date field.
  if (!RunSignalDateHasPrices(day, FirstPriceDate.load(), LastPriceDate.load())) {
    const int answer = ShowMessageBox(this,
                                      "There are no prices currently available for the entered date.  Do you wish to "
                                      "run Signals for this date anyway?",
                                      "No Prices for Date", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer != IDYES) {
      date->setFocus();
      return;
    }
  }
  const int32_t ident = signal->currentData().toInt();
  const SignalsJobRequest request = MakeRunSignalRequest(ident, day, sendEmails->isChecked(),
                                                         loadWebsites->isChecked(), showListing->isChecked());
  // The processor window opens before the job is queued.
  if (showProcessor_) showProcessor_();
  // A job that cannot be queued is logged as such in the event log.
  (void)QueueSignalsJob(this, request, signal->currentText().toStdString());
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, kLastRunSignalSetting, 0, ident);
  QDialog::accept();
}

// ---- E-mail Resend ----

EmailResendDialog::EmailResendDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("email-resend");
  setWindowTitle("E-mail Resend");
  signal = NamedCombo("signal", this);
  date = NamedCombo("date", this);
  display = NamedCombo("display", this);
  addresses = new QListWidget(this);
  addresses->setObjectName("addresses");
  auto* checkAll = new QPushButton("&Check All", this);
  checkAll->setObjectName("checkAll");
  auto* uncheckAll = new QPushButton("&Uncheck All", this);
  uncheckAll->setObjectName("uncheckAll");
  manual = new QLineEdit(this);
  manual->setObjectName("manual");
  manual->setMaxLength(static_cast<int>(kManualAddressesLength));
  timer_ = new QTimer(this);
  timer_->setInterval(kPollMilliseconds);
  connect(timer_, &QTimer::timeout, this, [this] { Poll(); });

  auto* form = new QFormLayout;
  form->addRow("Signal:", signal);
  form->addRow("Date:", date);
  auto* configured = new QGroupBox("Configured E-mail Addresses", this);
  auto* grid = new QGridLayout(configured);
  grid->addWidget(new QLabel("Display:", configured), 0, 0);
  grid->addWidget(display, 0, 1, 1, 2);
  grid->addWidget(addresses, 1, 0, 1, 3);
  grid->addWidget(checkAll, 2, 1);
  grid->addWidget(uncheckAll, 2, 2);
  auto* manualBox = new QGroupBox("Manual E-mail Addresses", this);
  auto* manualLayout = new QVBoxLayout(manualBox);
  manualLayout->addWidget(manual);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(configured, 1);
  layout->addWidget(manualBox);
  layout->addWidget(OkCancelHelpButtons(this, kEmailResendHelp, "&Send"));
  resize(420, 440);

  // setAll is copied into both button lambdas and captures the dialog through `this`.
  auto setAll = [this](Qt::CheckState state) {
    for (int i = 0; i < addresses->count(); ++i) addresses->item(i)->setCheckState(state);
  };
  connect(checkAll, &QPushButton::clicked, this, [setAll] { setAll(Qt::Checked); });
  connect(uncheckAll, &QPushButton::clicked, this, [setAll] { setAll(Qt::Unchecked); });
  // Double-clicking an address toggles its check.
  connect(addresses, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });

  // Without SMTP settings, or with no setup for e-mail, the constructor returns early with ready_
  // false, and the caller skips exec(). The message is parented to `parent` because this dialog is
  // never shown.
  if (!IsEmailConfigured()) {
    Say(parent,
        "Before you can distribute Signals by e-mail, you must first identify your SMTP Mail Server.  This can be "
        "done from the Setups > System Settings menu, E-mail Settings tab.",
        "SMTP Settings Required");
    return;
  }
  FillSetups(signal, SetupsForEmailResend());
  if (signal->count() == 0) {
    Say(parent, "No Signals are currently set up for E-mail distribution.", "No Signals");
    return;
  }
  ready_ = true;
  // Adding the first item to the empty combo already made index 0 current, before this connect.
  // setCurrentIndex(0) therefore emits nothing, and ChooseSetup is called directly.
  connect(signal, &QComboBox::currentIndexChanged, this, [this] { ChooseSetup(); });
  connect(display, &QComboBox::currentIndexChanged, this, [this] { ChooseDisplay(); });
  signal->setCurrentIndex(0);
  ChooseSetup();
}

EmailResendDialog::~EmailResendDialog() { ReleaseDistributionJob(job_, kEmailResend); }

void EmailResendDialog::ChooseSetup() {
  const std::string name = signal->currentText().toStdString();
  FillSignalDates(date, name);
  // The blocker keeps the display combo's changes from calling ChooseDisplay while its items are
  // replaced. It is then called once, directly.
  const QSignalBlocker block(display);
  display->clear();
  // Index 0 lists this setup's addresses and index 1 lists all of them, which matches the flag
  // passed to ResendRecipients.
  display->addItem(QString::fromStdString("E-mails for " + name));
  display->addItem("All E-mail Addresses");
  display->setCurrentIndex(0);
  ChooseDisplay();
}

void EmailResendDialog::ChooseDisplay() {
  // shown_ is kept parallel to the list rows, so accept() can map checked rows back to recipients
  // by index.
  shown_ = signal->currentIndex() < 0 ? std::vector<EmailRecipient>{}
                                      : ResendRecipients(signal->currentData().toInt(), display->currentIndex() == 1);
  addresses->clear();
  for (const EmailRecipient& r : shown_) {
    auto* item = new QListWidgetItem(QString::fromStdString(Fixed(r.name, sizeof r.name)), addresses);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

void EmailResendDialog::accept() {
  // A second Send while a job runs is ignored.
  if (job_) return;
  if (signal->currentIndex() < 0) {
    Say(this, "No Signal has been selected.  Signals can be set up in the Signals Setup menu.", "No data");
    return;
  }
  if (date->currentIndex() < 0) {
    Say(this, "No dates are available for the selected Signal.", "No data");
    return;
  }
  const std::string manualText = manual->text().toStdString();
  if (DialogCheck check = CheckManualAddresses(manualText); !check.Passed()) {
    Say(this, check.text, check.title);
    manual->setFocus();
    return;
  }
  std::vector<EmailRecipient> checked;
  // Both bounds keep the index inside the list and inside shown_.
  for (int i = 0; i < addresses->count() && static_cast<size_t>(i) < shown_.size(); ++i) {
    if (addresses->item(i)->checkState() == Qt::Checked) checked.push_back(shown_[static_cast<size_t>(i)]);
  }
  const std::string list = BuildResendRecipients(checked, manualText);
  // An empty result means no boxes were checked and no manual addresses produced one.
  if (list.empty()) {
    Say(this, "No e-mail address are configured for receival.", "No Addresses");
    return;
  }
  // try_lock does not wait. The lock stays held from here until the job is released in Poll or the
  // destructor.
  if (!EmailSendMutex.try_lock()) {
    Say(this,
        "The Processor is currently sending e-mails.  Please try again when the Processor has completed these "
        "transmissions.",
        "System Busy");
    return;
  }
  // A Send after a failed one goes only to those the mail of this setup and day has not reached.
  const int32_t ident = signal->currentData().toInt();
  const DateInt day = date->currentData().toInt();
  // served_ records the recipients an earlier attempt reached. A different setup or date starts
  // with an empty record.
  if (ident != servedIdent_ || day != servedDate_) {
    served_.clear();
    servedIdent_ = ident;
    servedDate_ = day;
  }
  job_ = NewDistributionJob(this, "Send Status");
  job_->showStatus = true;
  // The job starts with a copy of served_. Poll copies the job's list back when the job ends.
  job_->served = served_;
  StartSignalEmail(job_, list, signal->currentText().toStdString(), day, ident);
  timer_->start();
}

void EmailResendDialog::Poll() {
  // Copied before EndFinishedDistribution frees the job, even when the send failed, so a retry
  // skips those already reached.
  if (job_ && job_->done.IsSet()) served_ = job_->served;
  if (EndFinishedDistribution(this, timer_, job_, kEmailResend)) QDialog::accept();
}

void EmailResendDialog::reject() {
  // The dialog stays while its send runs: the job and the lock are its own.
  if (!job_) QDialog::reject();
}

// ---- Webpage Reload ----

WebpageReloadDialog::WebpageReloadDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("webpage-reload");
  setWindowTitle("Webpage Reload");
  signal = NamedCombo("signal", this);
  date = NamedCombo("date", this);
  timer_ = new QTimer(this);
  timer_->setInterval(kPollMilliseconds);
  connect(timer_, &QTimer::timeout, this, [this] { Poll(); });
  auto* form = new QFormLayout;
  form->addRow("Signal:", signal);
  form->addRow("Date:", date);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancelHelpButtons(this, kWebpageReloadHelp, "Reload"));
  resize(360, sizeHint().height());

  bool ftpWithoutSettings = false;
  // The flag reports setups meant for a remote website while upload settings are missing. The
  // warning precedes the dialog, which still opens if any setup is listed.
  FillSetups(signal, SetupsForWebpageReload(IsUploadConfigured(), &ftpWithoutSettings));
  if (signal->count() > 0 && ftpWithoutSettings) {
    Say(parent,
        "One or more Signals are set up for distribution to a Remote Website, but the Website location must first "
        "be identified from the Setups > System Settings menu, Website Settings tab.",
        "Website Settings Required");
  }
  if (signal->count() == 0) {
    Say(parent, "No Signals are currently set up for Website loading.", "No Signals");
    return;
  }
  ready_ = true;
  connect(signal, &QComboBox::currentIndexChanged, this, [this] { ChooseSetup(); });
  signal->setCurrentIndex(0);
  ChooseSetup();
}

WebpageReloadDialog::~WebpageReloadDialog() { ReleaseDistributionJob(job_, kWebpageReload); }

void WebpageReloadDialog::ChooseSetup() { FillSignalDates(date, signal->currentText().toStdString()); }

void WebpageReloadDialog::accept() {
  if (job_) return;
  if (signal->currentIndex() < 0) {
    Say(this, "No Signal has been selected.  Signals can be set up in the Signals Setup menu.", "No data");
    return;
  }
  // The setup is loaded before the lock is tried, so a missing setup never takes the lock.
  std::unique_ptr<SignalSetup> setup = LoadSignalSetup(signal->currentData().toInt());
  if (!setup) {
    Say(this, "Unable to obtain the setting for the selected Signal.", "Signal Not Found");
    return;
  }
  if (date->currentIndex() < 0) {
    Say(this, "No dates are available for the selected Signal.", "No data");
    return;
  }
  if (!SignalUploadMutex.try_lock()) {
    Say(this,
        "The Processor is currently uploading a webpage.  Please try again when the Processor has completed this "
        "upload.",
        "System Busy");
    return;
  }
  job_ = NewDistributionJob(this, "Upload Status");
  // The second status line is set under the "Initializing..." line from NewDistributionJob.
  job_->status.SetLine(1, "Please Wait...");
  StartSignalWebpage(job_, *setup, signal->currentText().toStdString(), date->currentData().toInt());
  timer_->start();
}

void WebpageReloadDialog::Poll() {
  if (EndFinishedDistribution(this, timer_, job_, kWebpageReload)) QDialog::accept();
}

// As in E-mail Resend, Cancel and Esc do nothing while the upload job is held.
void WebpageReloadDialog::reject() {
  if (!job_) QDialog::reject();
}

}  // namespace mv
