/*
 * Lays out the System Settings dialog as five tabbed pages filled from the values loaded at
 * construction, and turns the edited controls back into a values record. Each builder stores its
 * widgets in members, and line edits are also registered by object name so that a refusal from
 * saving or from the ping check can focus the field it names. Values starts from the loaded record
 * and overwrites the fields the pages edit, so anything not shown carries over unchanged. accept
 * saves and keeps the dialog open on refusal, while Send Ping Now checks the current entries and
 * sends a mail while the user waits. ColourButton shows a stored colour as a swatch and opens a
 * colour picker when clicked.
 */
#include "shell/ui/SystemSettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "net/PingEmail.h"
#include "shell/ui/FrameWindow.h"

namespace mv {
namespace {

// Topic opened by the Help button.
constexpr int kSettingsHelpTopic = 10201;

// One colour button: the group box it sits in and its row label.
struct ColourRow {
  const char* group;
  const char* label;
};
// Row i here belongs to colours_[i] and to the colours[i] setting; rows sharing a group name land
// in the same box, and "&&" shows as a single ampersand in a group box title.
const ColourRow kColourRows[kSettingsColourCount] = {
    {"Combination Results Grid", "Color:"},
    {"Detailed Analysis Grids", "Summary Color:"},
    {"Detailed Analysis Grids", "Detail Color:"},
    {"Detailed Analysis Grids", "Trades Color:"},
    {"Detailed Analysis Grids", "Monte Carlo Color:"},
    {"Daily Signal Grids", "Entry Signal Color:"},
    {"Daily Signal Grids", "Exit Signal Color:"},
    {"Daily Signal Grids", "Signal Holding Color:"},
    {"Daily Signal Grids", "Sector Listing Color:"},
    {"Formula && Calculation Display", "Main Text:"},
    {"Formula && Calculation Display", "Formulas:"},
    {"Formula && Calculation Display", "Prices:"},
    {"Formula && Calculation Display", "Macros:"},
    {"Formula && Calculation Display", "Quoted Text:"},
    {"Formula && Calculation Display", "Comments:"},
    {"Signals E-mail and Website", "Entry Signal Color:"},
    {"Signals E-mail and Website", "Exit Signal Color:"},
    {"Signals E-mail and Website", "Signal Holding Color:"},
    {"Screener Grid", "Color:"},
};
// Listed in the combo with data 1 to 5, so the saved auth type is this index plus one.
const char* const kAuthTypes[] = {"Plain", "Login", "CRAM-MD5", "NTLM", "MSN"};

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

// The colour is kept with red in the low byte, then green, then blue: picking (255, 128, 0) stores
// 0x80FF. A cancelled picker returns an invalid colour and leaves the button unchanged.
ColourButton::ColourButton(uint32_t colour, QWidget* parent) : QPushButton(parent), colour_(colour) {
  setFixedSize(48, 20);
  connect(this, &QPushButton::clicked, this, [this] {
    const QColor picked = QColorDialog::getColor(ColourFromSetting(colour_), this);
    if (picked.isValid())
      SetColour(static_cast<uint32_t>(picked.red()) | static_cast<uint32_t>(picked.green()) << 8 |
                static_cast<uint32_t>(picked.blue()) << 16);
  });
}

// update() schedules a repaint so the swatch shows the new colour.
void ColourButton::SetColour(uint32_t colour) {
  colour_ = colour;
  update();
}

// Draws the normal button face first, then the swatch inset 4 pixels. The outline rectangle is one
// pixel smaller because a 1-pixel pen draws a rectangle one pixel wider and taller than its size.
void ColourButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter painter(this);
  painter.fillRect(rect().adjusted(4, 4, -4, -4), ColourFromSetting(colour_));
  painter.setPen(Qt::black);
  painter.drawRect(rect().adjusted(4, 4, -5, -5));
}

// A processor count of zero or less falls back to Qt's ideal thread count. The settings are loaded
// before the pages are built because every builder reads them.
SystemSettingsDialog::SystemSettingsDialog(QWidget* owner, int processorCount) : QDialog(owner) {
  setObjectName("system-settings");
  setWindowTitle("System Settings");
  if (processorCount <= 0) processorCount = QThread::idealThreadCount();
  loaded_ = LoadSystemSettings(processorCount);
  const SystemSettingsValues& v = loaded_;
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  BuildGeneralPage(v);
  BuildDisplayPage(v);
  BuildInvalidPricesPage(v);
  BuildEmailPage(v);
  BuildWebsitePage(v);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Help)->setText("&Help");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &SystemSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SystemSettingsDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelpTopic(this, kSettingsHelpTopic); });
  // Any of these four boxes changing re-runs the enabling of the fields that depend on it.
  for (QCheckBox* c : {auth_, tls_, ping_, retry_})
    connect(c, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
  // The mask boxes switch only how the password is shown, not what is saved.
  connect(maskSmtp_, &QCheckBox::toggled, this, [this](bool on) {
    password_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  });
  connect(maskFtp_, &QCheckBox::toggled, this, [this](bool on) {
    ftpPassword_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  });
  // Sets the first enabled state from the loaded values, since the boxes were checked before these
  // connections existed and no toggle fired.
  ApplyEnabling();
}


// A line edit of the dialog, found again by its object name (Field).
QLineEdit* SystemSettingsDialog::AddEdit(QWidget* parent, const char* name, const std::string& text, int maxLength) {
  // A maxLength of zero or less keeps Qt's default limit. Registering under a name already used
  // replaces the earlier field in the lookup.
  auto* e = new QLineEdit(Q(text), parent);
  e->setObjectName(name);
  if (maxLength > 0) e->setMaxLength(maxLength);
  fields_[name] = e;
  return e;
}

QCheckBox* SystemSettingsDialog::NewCheck(QWidget* parent, const char* text, bool on) {
  auto* c = new QCheckBox(text, parent);
  c->setChecked(on);
  return c;
}

// General: start-up, date format, currency, threads and processors, dial-up, storage, debug.
void SystemSettingsDialog::BuildGeneralPage(const SystemSettingsValues& v) {
  auto* general = new QWidget;
  auto* g = new QGridLayout(general);
  launch_ = NewCheck(general, "Launch Data Folder Selection at Startup", v.launchSelection);
  updates_ = NewCheck(general, "Check for Program Updates Automatically at Startup", v.checkUpdates);
  g->addWidget(launch_, 0, 0, 1, 2);
  g->addWidget(updates_, 1, 0, 1, 2);
  auto* dateBox = new QGroupBox("Date Format", general);
  auto* dateLayout = new QHBoxLayout(dateBox);
  monthFirst_ = new QRadioButton("MM/DD/YY", dateBox);
  dayFirst_ = new QRadioButton("DD/MM/YY", dateBox);
  (v.dateOrder == 0 ? monthFirst_ : dayFirst_)->setChecked(true);
  dateLayout->addWidget(monthFirst_);
  dateLayout->addWidget(dayFirst_);
  g->addWidget(dateBox, 2, 0);
  hideLogo_ = NewCheck(general, "Hide Morvelandium Logo", v.hideLogo);
  g->addWidget(hideLogo_, 3, 0);
  auto* form = new QFormLayout;
  // The currency symbol is limited to one character.
  currency_ = AddEdit(general, "currencyEdit", v.currency, 1);
  form->addRow("Currency Symbol:", currency_);
  importThreads_ = new QComboBox(general);
  for (int i = 1; i <= 20; ++i) importThreads_->addItem(QString::number(i));
  // The combo offers 1 to 20 threads, so the stored count maps to index count - 1.
  importThreads_->setCurrentIndex(v.importThreads - 1);
  form->addRow("Yahoo/MSN Import Threads:", importThreads_);
  processors_ = new QComboBox(general);
  processors_->setObjectName("processorsCombo");
  // Offers 1 up to the processor count given to the constructor.
  for (int i = 1; i <= v.processorCount; ++i) processors_->addItem(QString::number(i));
  processors_->setCurrentIndex(v.processors - 1);
  form->addRow("Number of Processors to Utilize:", processors_);
  g->addLayout(form, 2, 1, 2, 1);
  // A group box holding one labelled field, in the left column of the page.
  auto boxedField = [g, general](const char* title, const char* label, int row, auto make) {
    auto* box = new QGroupBox(title, general);
    auto* boxLayout = new QFormLayout(box);
    auto* field = make(box);
    boxLayout->addRow(label, field);
    g->addWidget(box, row, 0);
    return field;
  };
  // Holds only the "(none)" entry, which Values saves as an empty connection name.
  dialup_ = boxedField("Dial-up Connection", "Connection:", 4, [](QWidget* box) {
    auto* combo = new QComboBox(box);
    combo->setObjectName("dialupCombo");
    combo->addItem("(none)");  // no dial-up phone book on this system
    return combo;
  });
  pause_ = NewCheck(general, "Pause Processor if error is encountered", v.pauseOnError);
  g->addWidget(pause_, 4, 1);
  maxStorage_ = boxedField("Number of Symbols Database", "Maximum Storage in Thousands:", 5,
                           [&](QWidget* box) { return AddEdit(box, "maxStorageEdit", v.maxStorage, 4); });
  sectorOff_ = NewCheck(general, "Turn Off Sector Indexes and Formulas", v.sectorIndexesOff);
  g->addWidget(sectorOff_, 5, 1);
  debug_ = boxedField("Debug", "Debug Code:", 6, [&](QWidget* box) { return AddEdit(box, "debugEdit", v.debugCode, 10); });
  // textEdited fires only for user edits, not for setText, so upper-casing here does not loop. The
  // cursor is put back because setText moves it to the end.
  connect(debug_, &QLineEdit::textEdited, debug_, [this](const QString& t) {
    const int at = debug_->cursorPosition();
    debug_->setText(t.toUpper());
    debug_->setCursorPosition(at);
  });
  tabs_->addTab(general, "General");

}

// Display: the colour buttons, grouped as the colour table groups them.
void SystemSettingsDialog::BuildDisplayPage(const SystemSettingsValues& v) {
  auto* display = new QWidget;
  auto* d = new QGridLayout(display);
  // Maps each group name to its form, so a group met again adds rows to its existing box. Boxes
  // fill two per row in order of first appearance: the first goes at (0,0), the second at (0,1),
  // the third at (1,0).
  std::map<std::string, QFormLayout*> groups;
  int column = 0, row = 0;
  for (int i = 0; i < kSettingsColourCount; ++i) {
    const std::string group = kColourRows[i].group;
    if (!groups.count(group)) {
      auto* box = new QGroupBox(kColourRows[i].group, display);
      groups[group] = new QFormLayout(box);
      d->addWidget(box, row, column);
      if (++column == 2) {
        column = 0;
        ++row;
      }
      // The Screener grid's colour is kept but not offered.
      if (group == "Screener Grid") box->hide();
    }
    colours_[i] = new ColourButton(v.colours[i], display);
    // Named by index, e.g. "colour0" for the first row.
    colours_[i]->setObjectName(QString("colour%1").arg(i));
    groups[group]->addRow(kColourRows[i].label, colours_[i]);
  }
  tabs_->addTab(display, "Display");

}

// Invalid Prices: the limits that exclude a symbol from a run.
void SystemSettingsDialog::BuildInvalidPricesPage(const SystemSettingsValues& v) {
  auto* invalid = new QWidget;
  auto* iv = new QGridLayout(invalid);
  priceDiff_ = AddEdit(invalid, "priceDifferenceEdit", v.priceDifference, 4);
  missingDays_ = AddEdit(invalid, "missingDaysEdit", v.missingDays, 4);
  iv->addWidget(new QLabel("Exclude Symbols with Price Differences Exceeding:", invalid), 0, 0);
  iv->addWidget(priceDiff_, 0, 1);
  iv->addWidget(new QLabel("percent.", invalid), 0, 2);
  iv->addWidget(new QLabel("Exclude Symbols with Missing Days Exceeding:", invalid), 1, 0);
  iv->addWidget(missingDays_, 1, 1);
  iv->addWidget(new QLabel("days.", invalid), 1, 2);
  zeroClose_ = NewCheck(invalid, "Exclude Symbols Containing Close Prices of Zero", v.zeroClose);
  highNotHigh_ = NewCheck(invalid, "Exclude Symbols Containing High Prices not at High", v.highNotHigh);
  lowNotLow_ = NewCheck(invalid, "Exclude Symbols Containing Low Prices not at Low", v.lowNotLow);
  iv->addWidget(zeroClose_, 2, 0, 1, 3);
  iv->addWidget(highNotHigh_, 3, 0, 1, 3);
  iv->addWidget(lowNotLow_, 4, 0, 1, 3);
  auto* signalsBox = new QGroupBox("Signals Creation", invalid);
  auto* signalsLayout = new QVBoxLayout(signalsBox);
  allowMissing_ = NewCheck(signalsBox, "Allow Missing Prices in Alternate Symbol References", v.allowMissingAlternate);
  signalsLayout->addWidget(allowMissing_);
  iv->addWidget(signalsBox, 5, 0, 1, 3);
  // The empty stretch row keeps the page's content at the top.
  iv->setRowStretch(6, 1);
  tabs_->addTab(invalid, "Invalid Prices");

}

// E-mail Settings: the server, its login, the periodic ping and the signals retry.
void SystemSettingsDialog::BuildEmailPage(const SystemSettingsValues& v) {
  auto* email = new QWidget;
  auto* e = new QGridLayout(email);
  auto* server = new QFormLayout;
  smtpServer_ = AddEdit(email, "smtpServerEdit", v.smtpServer, 128);
  returnAddress_ = AddEdit(email, "returnAddressEdit", v.returnAddress, 80);
  returnName_ = AddEdit(email, "returnNameEdit", v.returnName, 80);
  // Port numbers are limited to five characters and the timeout to three.
  smtpPort_ = AddEdit(email, "smtpPortEdit", v.smtpPort, 5);
  timeout_ = AddEdit(email, "timeoutEdit", v.timeout, 3);
  server->addRow("SMTP Server:", smtpServer_);
  server->addRow("Return Address:", returnAddress_);
  server->addRow("Return Name:", returnName_);
  server->addRow("Port Number:", smtpPort_);
  server->addRow("Timeout Seconds:", timeout_);
  e->addLayout(server, 0, 0);
  auto* authBox = new QGroupBox(email);
  auto* authLayout = new QFormLayout(authBox);
  auth_ = NewCheck(authBox, "Use SMTP Authentication", v.authentication);
  authLayout->addRow(auth_);
  authType_ = new QComboBox(authBox);
  for (int i = 0; i < 5; ++i) authType_->addItem(kAuthTypes[i], i + 1);
  SelectComboByData(authType_, v.authType);
  authLayout->addRow("Auth Type:", authType_);
  user_ = AddEdit(authBox, "userEdit", v.user, 80);
  authLayout->addRow("User:", user_);
  // The password is never loaded into the edit; a stored one is shown only by the placeholder, and
  // Values reads whatever has been typed, which is empty if nothing was.
  password_ = AddEdit(authBox, "passwordEdit", "", 80);
  password_->setEchoMode(QLineEdit::Password);
  if (v.passwordStored) password_->setPlaceholderText("(stored)");
  authLayout->addRow("Password:", password_);
  // Masking starts on each time the dialog opens.
  maskSmtp_ = NewCheck(authBox, "Mask Password", true);
  authLayout->addRow(maskSmtp_);
  tls_ = NewCheck(authBox, "Use TSL / SSL Secure Connection", v.tls);
  authLayout->addRow(tls_);
  // A login without TLS crosses the network in clear: say so while that is the choice.
  plainLoginWarning_ = new QLabel(
      "Without a TLS / SSL secure connection the user name and password are sent unencrypted.", authBox);
  plainLoginWarning_->setObjectName("plainLoginWarning");
  plainLoginWarning_->setWordWrap(true);
  plainLoginWarning_->setStyleSheet("color: #A00000;");
  authLayout->addRow(plainLoginWarning_);
  e->addWidget(authBox, 0, 1, 2, 1);
  auto* pingBox = new QGroupBox("E-mail Ping", email);
  auto* pingLayout = new QFormLayout(pingBox);
  ping_ = NewCheck(pingBox, "Send Periodic Ping", v.ping);
  pingLayout->addRow(ping_);
  pingAddress_ = AddEdit(pingBox, "pingAddressEdit", v.pingAddress, 250);
  pingHours_ = AddEdit(pingBox, "pingHoursEdit", v.pingHours, 2);
  pingLayout->addRow("E-mail Address:", pingAddress_);
  pingLayout->addRow("Freq in Hours:", pingHours_);
  auto* pingNow = new QPushButton("Send Ping Now", pingBox);
  pingNow->setObjectName("pingNowButton");
  pingLayout->addRow(pingNow);
  e->addWidget(pingBox, 1, 0);
  auto* retryBox = new QGroupBox("Daily Signals Retry", email);
  auto* retryLayout = new QHBoxLayout(retryBox);
  retry_ = NewCheck(retryBox, "Retry Daily Signals e-mails for up to", v.retry);
  retryMinutes_ = AddEdit(retryBox, "retryEdit", v.retryMinutes, 2);
  retryLayout->addWidget(retry_);
  retryLayout->addWidget(retryMinutes_);
  retryLayout->addWidget(new QLabel("minutes.", retryBox));
  e->addWidget(retryBox, 2, 0, 1, 2);
  tabs_->addTab(email, "E-mail Settings");
  connect(pingNow, &QPushButton::clicked, this, &SystemSettingsDialog::SendPingNow);

}

// Website Settings: the FTP server the signals page is uploaded to.
void SystemSettingsDialog::BuildWebsitePage(const SystemSettingsValues& v) {
  auto* website = new QWidget;
  auto* w = new QFormLayout(website);
  ftpHost_ = AddEdit(website, "ftpHostEdit", v.ftpHost, 128);
  ftpPort_ = AddEdit(website, "ftpPortEdit", v.ftpPort, 5);
  ftpUser_ = AddEdit(website, "ftpUserEdit", v.ftpUser, 80);
  ftpPassword_ = AddEdit(website, "ftpPasswordEdit", "", 80);
  ftpPassword_->setEchoMode(QLineEdit::Password);
  if (v.ftpPasswordStored) ftpPassword_->setPlaceholderText("(stored)");
  maskFtp_ = NewCheck(website, "Mask Password", true);
  ftpAccount_ = AddEdit(website, "ftpAccountEdit", v.ftpAccount, 80);
  w->addRow("Host/Server:", ftpHost_);
  w->addRow("Port:", ftpPort_);
  w->addRow("User:", ftpUser_);
  w->addRow("Password:", ftpPassword_);
  w->addRow(maskFtp_);
  w->addRow("Account:", ftpAccount_);
  tabs_->addTab(website, "Website Settings");

}

// Returns null for a name no builder registered, and callers then skip the focus step.
QWidget* SystemSettingsDialog::Field(const std::string& name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : it->second;
}

void SystemSettingsDialog::ApplyEnabling() {
  // The secure connection is a choice of its own: a relay without a login may want it too.
  for (QWidget* wgt : std::initializer_list<QWidget*>{authType_, user_, password_, maskSmtp_})
    wgt->setEnabled(auth_->isChecked());
  // The warning shows only while authentication is on and TLS / SSL is off.
  plainLoginWarning_->setVisible(auth_->isChecked() && !tls_->isChecked());
  pingAddress_->setEnabled(ping_->isChecked());
  pingHours_->setEnabled(ping_->isChecked());
  retryMinutes_->setEnabled(retry_->isChecked());
}

SystemSettingsValues SystemSettingsDialog::Values() const {
  // Starting from the loaded record keeps values no page edits, such as the processor count.
  SystemSettingsValues v = loaded_;
  v.launchSelection = launch_->isChecked();
  v.checkUpdates = updates_->isChecked();
  // 0 means month first and 1 means day first, matching how the radios were set from dateOrder.
  v.dateOrder = dayFirst_->isChecked() ? 1 : 0;
  v.hideLogo = hideLogo_->isChecked();
  v.currency = S(currency_);
  v.importThreads = importThreads_->currentIndex() + 1;
  v.dialup = dialup_->currentIndex() <= 0 ? std::string() : dialup_->currentText().toStdString();
  v.pauseOnError = pause_->isChecked();
  // With no processor selected (index -1) the setting saves as 1.
  v.processors = processors_->currentIndex() < 0 ? 1 : processors_->currentIndex() + 1;
  v.maxStorage = S(maxStorage_);
  v.sectorIndexesOff = sectorOff_->isChecked();
  v.debugCode = S(debug_);
  for (int i = 0; i < kSettingsColourCount; ++i) v.colours[i] = colours_[i]->Colour();
  v.priceDifference = S(priceDiff_);
  v.missingDays = S(missingDays_);
  v.zeroClose = zeroClose_->isChecked();
  v.highNotHigh = highNotHigh_->isChecked();
  v.lowNotLow = lowNotLow_->isChecked();
  v.allowMissingAlternate = allowMissing_->isChecked();
  v.smtpServer = S(smtpServer_);
  v.returnAddress = S(returnAddress_);
  v.returnName = S(returnName_);
  v.smtpPort = S(smtpPort_);
  v.timeout = S(timeout_);
  v.authentication = auth_->isChecked();
  // The item data, 1 to 5, not the combo index.
  v.authType = authType_->currentData().toInt();
  v.user = S(user_);
  v.password = S(password_);
  v.tls = tls_->isChecked();
  v.ping = ping_->isChecked();
  v.pingAddress = S(pingAddress_);
  v.pingHours = S(pingHours_);
  v.retry = retry_->isChecked();
  v.retryMinutes = S(retryMinutes_);
  v.ftpHost = S(ftpHost_);
  v.ftpPort = S(ftpPort_);
  v.ftpUser = S(ftpUser_);
  v.ftpPassword = S(ftpPassword_);
  v.ftpAccount = S(ftpAccount_);
  return v;
}

// On refusal the dialog switches to the page named, shows the message with a warning icon if
// writing failed and an information icon otherwise, focuses the named field and stays open.
void SystemSettingsDialog::accept() {
  const SystemSettingsValues v = Values();
  SettingsSaveEffects effects;
  if (auto refusal = SaveSystemSettings(v, &effects)) {
    SelectTab(tabs_, refusal->page);
    ShowMessageBox(this, refusal->text, refusal->title,
                   MB_OK | (refusal->writeFailed ? MB_ICONWARNING : MB_ICONINFORMATION));
    if (QWidget* field = Field(refusal->field)) field->setFocus();
    return;
  }
  // The restart note appears only when saving returned one.
  if (!effects.restartText.empty())
    ShowMessageBox(this, effects.restartText, "Restart Required", MB_OK | MB_ICONINFORMATION);
  // Every window repaints with the new colours; the listings rebuild when the currency changed.
  PostMainMessage(MsgRepaintAll);
  if (effects.currencyChanged) PostMainMessage(MsgResultsChanged);
  // Closes only after a successful save.
  QDialog::accept();
}

// Checks and sends using the values now on screen, which need not have been saved.
void SystemSettingsDialog::SendPingNow() {
  const SystemSettingsValues v = Values();
  if (auto refusal = CheckPingSettings(v)) {
    SelectTab(tabs_, refusal->page);
    ShowMessageBox(this, refusal->text, refusal->title,
                   MB_OK | (refusal->writeFailed ? MB_ICONWARNING : MB_ICONINFORMATION));
    if (QWidget* field = Field(refusal->field)) field->setFocus();
    return;
  }
  std::string error;
  // The send blocks the dialog, so a wait cursor is shown, and it is restored before any message
  // box appears.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int failed = SendPingEmail(PagePingSettings(v), &error);
  QApplication::restoreOverrideCursor();
  // A nonzero result is a failure, and the error text is shown as it came back.
  if (failed != 0) {
    ShowMessageBox(this, error, "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  ShowMessageBox(this, "Ping successfully sent to " + v.pingAddress + ".", "Complete", MB_OK | MB_ICONINFORMATION);
}

}  // namespace mv
