// The Backup System (295), Restore System (296) and Create Debug File (515) dialogs: one layout,
// a "Filename" box with the name, Browse, OK, Help and Cancel. A backup or restore runs on a
// worker thread under the status box while the dialog stays open; the worker closes it.
#pragma once

#include <QDialog>
#include <thread>

class QLineEdit;

namespace mv {

class BackupFileDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Kind { Backup, Restore, DebugFile };
  explicit BackupFileDialog(Kind kind, QWidget* parent = nullptr);
  ~BackupFileDialog() override;

  QLineEdit* NameEdit() const { return name_; }
  // The worker has ended (or none was started).
  bool Idle() const;

 private:
  void Ok();
  void Browse();
  void Help();

  Kind kind_;
  QLineEdit* name_ = nullptr;
  std::thread worker_;
};

// Registers commands 32851, 32852 and 32897 with the main window, and installs the backup
// routine and job body (RegisterBackupServices).
void InstallBackupCommands();

}  // namespace mv
