// The network settings dialogs: Client Settings (tabs Connection and Data), Server Settings (tabs
// Clients and Configurations), Client Maintenance (one user of table clt), and the two dialogs
// that set the addresses for the current run only ("Set Server IP Address", "Set Server
// Listening Address"). All are modal; OK stores into the system database and the settings in
// force, Cancel stores nothing (but the "Mask Password" check box, which is stored at once).
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;

namespace mv {

class ClientSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ClientSettingsDialog(QWidget* parent = nullptr);
  void accept() override;

 private:
  void ApplyRules();
  QCheckBox* processing_;
  QTabWidget* tabs_;
  QRadioButton* dynamic_;
  QRadioButton* static_;
  QLineEdit* address_;
  QLineEdit* port_;
  QLineEdit* user_;
  QLineEdit* password_;
  QCheckBox* mask_;
  QComboBox* type_;
  QRadioButton* times_[3];
  QLineEdit* minutes_;
  QRadioButton* descriptions_[2];
  QRadioButton* results_[3];
};

class ServerSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ServerSettingsDialog(QWidget* parent = nullptr);
  void accept() override;
  // Adds a user that Client Maintenance has just stored to the Clients list, at its sorted place.
  void AddUser(const QString& user);
  QListWidget* Users() const { return users_; }

 private:
  void OpenMaintenance(const QString& user);
  void DeleteSelected();
  QTabWidget* tabs_;
  QListWidget* users_;
  QRadioButton* dynamic_;
  QRadioButton* static_;
  QComboBox* addresses_;
  QLineEdit* port_;
};

class ClientMaintenanceDialog : public QDialog {
  Q_OBJECT
 public:
  // For a new user (an empty name) or an existing one. `server` (may be null) is told of every
  // user added.
  ClientMaintenanceDialog(const QString& user, ServerSettingsDialog* server, QWidget* parent = nullptr);
  void accept() override;
  // False when the existing user could not be read (the dialog has said so and must not open).
  bool Usable() const { return usable_; }

 private:
  bool isNew_;
  bool usable_ = true;
  ServerSettingsDialog* server_;
  QLineEdit* user_;
  QLineEdit* password_;
  QCheckBox* mask_;
};

// "Set Server IP Address": the client's server address and port for the current run.
class SetServerAddressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SetServerAddressDialog(QWidget* parent = nullptr);
  void accept() override;

 private:
  QLineEdit* address_;
  QLineEdit* port_;
};

// "Set Server Listening Address": the listening address (one of the machine's) and port for the
// current run.
class SetListeningAddressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SetListeningAddressDialog(QWidget* parent = nullptr);
  void accept() override;

 private:
  QComboBox* addresses_;
  QLineEdit* port_;
};

}  // namespace mv
