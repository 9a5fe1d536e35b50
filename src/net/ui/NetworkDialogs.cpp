/*
 * Builds the five network dialogs from Qt widgets: each constructor copies CurrentNetworkSettings
 * into its widgets, and each accept() reads them back into a copy of those settings. Client
 * Settings and Server Settings save that copy with SaveClientSettings or SaveServerSettings, and
 * only after a successful save do they make it the settings in force and close. The two Set
 * dialogs change the settings in force without saving. Server Settings opens Client Maintenance
 * with itself as `server`, so a newly stored login comes back through AddUser into the Clients
 * list.
 */
#include "net/ui/NetworkDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/MessageBox.h"
#include "db/TableHandle.h"
#include "net/NetworkSettings.h"

namespace mv {
namespace {

// QIntValidator lets intermediate text such as an empty edit stand, so Number can read such an
// edit as 0.
QLineEdit* NumberEdit(const QString& name, int32_t value, QWidget* parent) {
  auto* edit = new QLineEdit(QString::number(value), parent);
  edit->setObjectName(name);
  edit->setValidator(new QIntValidator(0, 65535, edit));
  edit->setMaxLength(5);
  return edit;
}

// setMaxLength also cuts a longer preset value, so a stored address of 160 characters shows, and
// is saved back, as its first 150.
QLineEdit* TextEdit(const QString& name, const std::string& value, int maxLength, QWidget* parent) {
  auto* edit = new QLineEdit(QString::fromStdString(value), parent);
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  return edit;
}

QRadioButton* Radio(const QString& name, const QString& text, QWidget* parent) {
  auto* button = new QRadioButton(text, parent);
  button->setObjectName(name);
  return button;
}

// Both buttons go to the virtual slots, so OK runs the dialog's own accept(), which may keep the
// dialog open after a failed save or check.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// The "Mask Password" check box: switches the edit between asterisks and plain text at once and
// stores setting 112 when it changes.
QCheckBox* MaskBox(QLineEdit* password, QWidget* parent) {
  auto* mask = new QCheckBox(QObject::tr("Mask Password"), parent);
  mask->setObjectName("maskPassword");
  // The check box starts from the shared setting, so Client Settings and Client Maintenance show
  // the same mask state.
  const bool on = CurrentNetworkSettings().MaskPassword != 0;
  mask->setChecked(on);
  password->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  // The connection's context is the password edit, so the handler goes away with that edit.
  QObject::connect(mask, &QCheckBox::toggled, password, [password](bool checked) {
    password->setEchoMode(checked ? QLineEdit::Password : QLineEdit::Normal);
    // The whole settings in force are copied and set again, so only MaskPassword changes and every
    // other value stays as it is.
    NetworkSettings s = CurrentNetworkSettings();
    s.MaskPassword = checked ? 1 : 0;
    SetCurrentNetworkSettings(s);
    // Best effort: a setting that cannot be stored reads back as before.
    (void)SaveMaskPassword(&SystemDb, s.MaskPassword);
  });
  return mask;
}

// Surrounding spaces are dropped first; text that is not a number, or is empty, gives 0.
int32_t Number(const QLineEdit* edit) { return edit->text().trimmed().toInt(); }

}  // namespace

// ---- Client Settings ----

ClientSettingsDialog::ClientSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("clientSettingsDialog");
  setWindowTitle(tr("Client Settings"));
  const NetworkSettings s = CurrentNetworkSettings();
  processing_ = new QCheckBox(tr("Enable Client Processing"), this);
  processing_->setObjectName("enableClientProcessing");
  processing_->setChecked(s.ClientProcessing != 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");

  // The page has no parent until addTab takes it into the tab widget.
  auto* connection = new QWidget;
  connection->setObjectName("connectionPage");
  // Radio buttons are exclusive among siblings of one parent, so dynamic/static pair on the page
  // while the time, name and result choices pair inside their own group boxes.
  dynamic_ = Radio("addressDynamic", tr("Server address is dynamic"), connection);
  static_ = Radio("addressStatic", tr("Server address is static"), connection);
  (s.ClientAddressStatic != 0 ? static_ : dynamic_)->setChecked(true);
  address_ = TextEdit("address", s.ClientAddress, 150, connection);
  port_ = NumberEdit("port", s.ClientPort, connection);
  user_ = TextEdit("user", s.ClientUser, 20, connection);
  password_ = TextEdit("password", s.ClientPassword, 20, connection);
  mask_ = MaskBox(password_, connection);
  type_ = new QComboBox(connection);
  type_->setObjectName("clientType");
  type_->addItems(
      {tr("Independant Client With Data"), tr("Independant Client Without Data"), tr("Slave Client")});
  // Clamping keeps an out-of-range stored type from leaving no entry chosen, e.g. 5 selects "Slave
  // Client" and -1 the first entry.
  type_->setCurrentIndex(std::clamp(s.ClientType, 0, 2));
  const char* timeTexts[] = {"Manual Connection Only", "Connect Prior to Each Process",
                             "Connect at Timed Intervals"};
  auto* timesBox = new QGroupBox(tr("Connection Times"), connection);
  auto* timesLayout = new QVBoxLayout(timesBox);
  for (int i = 0; i < 3; ++i) {
    times_[i] = Radio(QString("connectionTimes%1").arg(i), tr(timeTexts[i]), timesBox);
    timesLayout->addWidget(times_[i]);
  }
  // As with the type, e.g. a stored ConnectionTimes of 7 checks "Connect at Timed Intervals".
  times_[std::clamp(s.ConnectionTimes, 0, 2)]->setChecked(true);
  minutes_ = NumberEdit("minutes", s.TimedMinutes, timesBox);
  auto* minutesRow = new QHBoxLayout;
  minutesRow->addWidget(new QLabel(tr("Minutes between connections:"), timesBox));
  minutesRow->addWidget(minutes_);
  timesLayout->addLayout(minutesRow);
  auto* form = new QFormLayout;
  form->addRow(tr("Server Address:"), address_);
  form->addRow(tr("Port:"), port_);
  form->addRow(tr("User:"), user_);
  form->addRow(tr("Password:"), password_);
  form->addRow(QString(), mask_);
  form->addRow(tr("Client Type:"), type_);
  auto* connectionLayout = new QVBoxLayout(connection);
  connectionLayout->addWidget(dynamic_);
  connectionLayout->addWidget(static_);
  connectionLayout->addLayout(form);
  connectionLayout->addWidget(timesBox);

  auto* data = new QWidget;
  data->setObjectName("dataPage");
  auto* dataLayout = new QVBoxLayout(data);
  auto* namesBox = new QGroupBox(tr("Names and Descriptions"), data);
  auto* namesLayout = new QVBoxLayout(namesBox);
  descriptions_[0] = Radio("descriptions0", tr("Keep current names and descriptions"), namesBox);
  descriptions_[1] = Radio("descriptions1", tr("Use Server's names and descriptions"), namesBox);
  for (auto* b : descriptions_) namesLayout->addWidget(b);
  // Any non-zero Descriptions value selects the server's names.
  descriptions_[s.Descriptions != 0 ? 1 : 0]->setChecked(true);
  auto* resultsBox = new QGroupBox(tr("Results"), data);
  auto* resultsLayout = new QVBoxLayout(resultsBox);
  const char* resultTexts[] = {"Always keep own results", "Use Server's results only if there is more data",
                               "Always use Server's results"};
  for (int i = 0; i < 3; ++i) {
    results_[i] = Radio(QString("results%1").arg(i), tr(resultTexts[i]), resultsBox);
    resultsLayout->addWidget(results_[i]);
  }
  results_[std::clamp(s.Results, 0, 2)]->setChecked(true);
  dataLayout->addWidget(namesBox);
  dataLayout->addWidget(resultsBox);
  dataLayout->addStretch();

  tabs_->addTab(connection, tr("Connection"));
  tabs_->addTab(data, tr("Data"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(processing_);
  layout->addWidget(tabs_);
  layout->addWidget(OkCancel(this));

  // Any change in either group reruns the rules, which tie the times and minutes to the address
  // choice.
  for (QRadioButton* b : {dynamic_, static_, times_[0], times_[1], times_[2]})
    connect(b, &QRadioButton::toggled, this, [this] { ApplyRules(); });
  // Run once so the enabled states match the stored settings before the dialog is shown.
  ApplyRules();
}

// A dynamic address allows only manual connection: address, times and minutes are disabled.
// Checking times_[0] here emits toggled and reruns ApplyRules inside this call; that inner pass
// finds times_[0] checked and does not recurse again. Minutes are enabled only with a static
// address and timed intervals.
void ClientSettingsDialog::ApplyRules() {
  const bool isStatic = static_->isChecked();
  address_->setEnabled(isStatic);
  if (!isStatic && !times_[0]->isChecked()) times_[0]->setChecked(true);
  for (QRadioButton* b : times_) b->setEnabled(isStatic);
  minutes_->setEnabled(isStatic && times_[2]->isChecked());
}

// Fields not on this dialog keep their current values because the copy starts from the settings in
// force.
void ClientSettingsDialog::accept() {
  NetworkSettings s = CurrentNetworkSettings();
  s.ClientProcessing = processing_->isChecked() ? 1 : 0;
  s.ClientAddressStatic = dynamic_->isChecked() ? 0 : 1;
  s.ClientAddress = address_->text().left(150).toStdString();
  s.ClientPort = Number(port_);
  s.ClientUser = user_->text().left(20).toStdString();
  s.ClientPassword = password_->text().left(20).toStdString();
  s.ClientType = type_->currentIndex();
  // The two checks fall through to 2, e.g. timed intervals checked gives 2.
  s.ConnectionTimes = times_[0]->isChecked() ? 0 : times_[1]->isChecked() ? 1 : 2;
  s.TimedMinutes = Number(minutes_);
  s.Descriptions = descriptions_[0]->isChecked() ? 0 : 1;
  s.Results = results_[0]->isChecked() ? 0 : results_[1]->isChecked() ? 1 : 2;
  // On a failed save the settings in force stay unchanged and the dialog stays open for another
  // try.
  if (SaveClientSettings(&SystemDb, s) != 0) {
    ShowMessageBox(this, "The settings could not be stored.", "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  SetCurrentNetworkSettings(s);
  QDialog::accept();
}

// ---- Server Settings ----

ServerSettingsDialog::ServerSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("serverSettingsDialog");
  setWindowTitle(tr("Server Settings"));
  const NetworkSettings s = CurrentNetworkSettings();
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");

  auto* clients = new QWidget;
  clients->setObjectName("clientsPage");
  users_ = new QListWidget(clients);
  users_->setObjectName("users");
  // AddUser keeps this list sorted only if it starts in case-insensitive order.
  for (const std::string& user : ListClientLogins(&SystemDb)) users_->addItem(QString::fromStdString(user));
  auto* add = new QPushButton(tr("Add"), clients);
  add->setObjectName("add");
  auto* update = new QPushButton(tr("Update"), clients);
  update->setObjectName("update");
  auto* remove = new QPushButton(tr("Delete"), clients);
  remove->setObjectName("delete");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(update);
  buttons->addWidget(remove);
  buttons->addStretch();
  auto* clientsLayout = new QHBoxLayout(clients);
  clientsLayout->addWidget(users_);
  clientsLayout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { OpenMaintenance(QString()); });
  // A current item can exist without being selected, so both are checked; the Update button and a
  // double-click share this path.
  auto updateSelected = [this] {
    if (!users_->currentItem() || !users_->currentItem()->isSelected()) {
      ShowMessageBox(this, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
      return;
    }
    OpenMaintenance(users_->currentItem()->text());
  };
  connect(update, &QPushButton::clicked, this, updateSelected);
  connect(users_, &QListWidget::itemDoubleClicked, this, updateSelected);
  connect(remove, &QPushButton::clicked, this, [this] { DeleteSelected(); });

  auto* config = new QWidget;
  config->setObjectName("configurationsPage");
  dynamic_ = Radio("addressDynamic", tr("Server Address is Dynamic"), config);
  static_ = Radio("addressStatic", tr("Server Address is Static"), config);
  (s.ServerAddressStatic != 0 ? static_ : dynamic_)->setChecked(true);
  addresses_ = new QComboBox(config);
  addresses_->setObjectName("addresses");
  const std::vector<std::string> local = LocalAddressTexts();
  for (const std::string& a : local) addresses_->addItem(QString::fromStdString(a));
  // A single local address is chosen whatever was stored; otherwise findText gives -1 when the
  // stored address is absent, leaving nothing chosen, and accept then stores an empty address.
  if (local.size() == 1) {
    addresses_->setCurrentIndex(0);
  } else {
    addresses_->setCurrentIndex(addresses_->findText(QString::fromStdString(s.ServerAddress)));
  }
  // With no local address only dynamic remains, and both choices are locked.
  if (local.empty()) {
    dynamic_->setChecked(true);
    dynamic_->setEnabled(false);
    static_->setEnabled(false);
  }
  port_ = NumberEdit("port", s.ServerPort, config);
  auto* form = new QFormLayout;
  form->addRow(tr("Listening Address:"), addresses_);
  form->addRow(tr("Port:"), port_);
  auto* configLayout = new QVBoxLayout(config);
  configLayout->addWidget(dynamic_);
  configLayout->addWidget(static_);
  configLayout->addLayout(form);
  configLayout->addStretch();
  // The buttons are exclusive, so watching dynamic_ covers a change to either.
  auto rule = [this] { addresses_->setEnabled(!dynamic_->isChecked()); };
  connect(dynamic_, &QRadioButton::toggled, this, rule);
  rule();

  tabs_->addTab(clients, tr("Clients"));
  tabs_->addTab(config, tr("Configurations"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(OkCancel(this));
}

// Inserts before the first entry not less than `user` ignoring case, e.g. adding "bob" to "alice",
// "Carol" gives row 1; an equal name goes before its match.
void ServerSettingsDialog::AddUser(const QString& user) {
  int row = 0;
  while (row < users_->count() && users_->item(row)->text().compare(user, Qt::CaseInsensitive) < 0) ++row;
  users_->insertItem(row, user);
}

void ServerSettingsDialog::OpenMaintenance(const QString& user) {
  // When the stored password cannot be read, the constructor has already shown its message, so the
  // dialog is dropped unopened.
  ClientMaintenanceDialog dialog(user, this, this);
  if (dialog.Usable()) dialog.exec();
}

void ServerSettingsDialog::DeleteSelected() {
  QListWidgetItem* item = users_->currentItem();
  if (!item || !item->isSelected()) {
    ShowMessageBox(this, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Only Yes goes on; No and Cancel both leave the list and the table as they are.
  if (ShowMessageBox(this, "Are you sure you want to delete the selected item?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  std::string error;
  // When the delete fails, the row stays and this dialog shows nothing itself.
  if (DeleteClientLogin(&SystemDb, item->text().toStdString(), &error) != 0) return;
  const int row = users_->row(item);
  delete users_->takeItem(row);
  if (users_->count() > 0) {
    // The same row index is selected again, or the last row when the deleted one was last, e.g.
    // deleting row 4 of 5 selects row 3.
    users_->setCurrentRow(std::min(row, users_->count() - 1));
    users_->currentItem()->setSelected(true);
  }
}

void ServerSettingsDialog::accept() {
  NetworkSettings s = CurrentNetworkSettings();
  s.ServerAddressStatic = dynamic_->isChecked() ? 0 : 1;
  // No chosen entry (-1) stores an empty address.
  s.ServerAddress = addresses_->currentIndex() >= 0 ? addresses_->currentText().toStdString() : std::string();
  s.ServerPort = Number(port_);
  if (SaveServerSettings(&SystemDb, s) != 0) {
    ShowMessageBox(this, "The settings could not be stored.", "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  SetCurrentNetworkSettings(s);
  QDialog::accept();
}

// ---- Client Maintenance ----

ClientMaintenanceDialog::ClientMaintenanceDialog(const QString& user, ServerSettingsDialog* server,
                                                 QWidget* parent)
    : QDialog(parent), isNew_(user.isEmpty()), server_(server) {
  setObjectName("clientMaintenanceDialog");
  setWindowTitle(tr("Client Maintenance"));
  user_ = TextEdit("user", user.toStdString(), 15, this);
  password_ = TextEdit("password", "", 15, this);
  mask_ = MaskBox(password_, this);
  auto* form = new QFormLayout;
  form->addRow(tr("User:"), user_);
  form->addRow(tr("Password:"), password_);
  form->addRow(QString(), mask_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  // An existing user's name is locked and its password is read; the message goes to the parent
  // because this dialog is never shown after a failure.
  if (!isNew_) {
    user_->setEnabled(false);
    const auto password = ReadClientPassword(&SystemDb, user.toStdString());
    if (!password) {
      ShowMessageBox(parent, "Unable to retrieve the selected item from the database.", "Error",
                     MB_OK | MB_ICONWARNING);
      usable_ = false;
      return;
    }
    password_->setText(QString::fromStdString(*password));
  }
}

void ClientMaintenanceDialog::accept() {
  const auto refusal =
      StoreClientEntry(&SystemDb, isNew_, user_->text().toStdString(), password_->text().toStdString());
  // A refusal naming "user" focuses the user edit; any other field focuses the password.
  if (refusal) {
    // An empty text: the database layer has reported its failure; the dialog stays open.
    if (!refusal->Text.empty()) {
      ShowMessageBox(this, refusal->Text, refusal->Title, MB_OK | MB_ICONINFORMATION);
      (refusal->Field == "user" ? user_ : password_)->setFocus();
    }
    return;
  }
  // An edited user closes the dialog; a new one keeps it open, cleared for the next entry, after
  // the list gets the name without trailing spaces.
  if (!isNew_) {
    QDialog::accept();
    return;
  }
  QString added = user_->text();
  while (added.endsWith(' ')) added.chop(1);
  if (server_) server_->AddUser(added);
  user_->clear();
  password_->clear();
  user_->setFocus();
}

// ---- The addresses of the current run ----

SetServerAddressDialog::SetServerAddressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("setServerAddressDialog");
  setWindowTitle(tr("Set Server IP Address"));
  const NetworkSettings s = CurrentNetworkSettings();
  address_ = TextEdit("address", s.ClientAddress, 15, this);
  // Four numbers of 0 to 255 separated by points.
  address_->setValidator(new QRegularExpressionValidator(
      QRegularExpression("^((25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){0,3}(25[0-5]|2[0-4]\\d|1?\\d?\\d)?$"),
      address_));
  port_ = NumberEdit("port", s.ClientPort, this);
  auto* form = new QFormLayout;
  form->addRow(tr("Server IP Address:"), address_);
  form->addRow(tr("Port:"), port_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  address_->setFocus();
}

void SetServerAddressDialog::accept() {
  const QStringList parts = address_->text().split('.');
  bool valid = parts.size() == 4;
  QStringList numbers;
  for (const QString& part : parts) {
    bool ok = false;
    const int n = part.toInt(&ok);
    valid = valid && ok && n >= 0 && n <= 255;
    numbers << QString::number(n);
  }
  // An invalid address leaves the dialog open with the focus on the address.
  if (!valid) {
    address_->setFocus();
    return;
  }
  NetworkSettings s = CurrentNetworkSettings();
  s.ClientAddress = numbers.join('.').toStdString();
  s.ClientPort = Number(port_);
  SetCurrentNetworkSettings(s);  // for the current run only
  QDialog::accept();
}

SetListeningAddressDialog::SetListeningAddressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("setListeningAddressDialog");
  setWindowTitle(tr("Set Server Listening Address"));
  const NetworkSettings s = CurrentNetworkSettings();
  addresses_ = new QComboBox(this);
  addresses_->setObjectName("addresses");
  for (const std::string& a : LocalAddressTexts()) addresses_->addItem(QString::fromStdString(a));
  // The first local address is chosen, or nothing when the machine lists none; accept then refuses
  // to close.
  addresses_->setCurrentIndex(addresses_->count() > 0 ? 0 : -1);
  port_ = NumberEdit("port", s.ServerPort, this);
  auto* form = new QFormLayout;
  form->addRow(tr("Listening Address:"), addresses_);
  form->addRow(tr("Port:"), port_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

void SetListeningAddressDialog::accept() {
  if (addresses_->currentIndex() < 0) return;
  NetworkSettings s = CurrentNetworkSettings();
  s.ServerAddress = addresses_->currentText().toStdString();
  s.ServerPort = Number(port_);
  SetCurrentNetworkSettings(s);
  QDialog::accept();
}

}  // namespace mv
