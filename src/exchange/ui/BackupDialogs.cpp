/*
 * Builds one file-name dialog shared by Backup System, Restore System and Create Debug File, and
 * registers the three menu commands that open it modally. OK hands the name to StartBackup or
 * StartRestore, with callbacks that close this dialog or end the program, each posted to the GUI
 * thread. A debug file is written at once and closes the dialog on success. The dialog owns
 * worker_, which Idle reports on and the destructor joins, so destroying the dialog waits for any
 * thread still held there.
 */
#include "exchange/ui/BackupDialogs.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/HelpTopic.h"
#include "core/ui/DialogHelpers.h"
#include "exchange/Backup.h"
#include "exchange/BackupDialogs.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/MainFrame.h"

namespace mv {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

const char* TitleOf(BackupFileDialog::Kind kind) {
  switch (kind) {
    case BackupFileDialog::Kind::Backup: return "Backup System";
    case BackupFileDialog::Kind::Restore: return "Restore System";
    case BackupFileDialog::Kind::DebugFile: return "Create Debug File";
  }
  return "";
}

// Closes the window on the GUI thread, from any thread; nothing once it is gone.
void PostClose(QPointer<QWidget> window) {
  // A window already destroyed is skipped here.
  if (!window) return;
  // The queued call runs in the window's event loop and tests the pointer again, since the window
  // can be deleted between posting and running.
  QMetaObject::invokeMethod(window, [window] { if (window) window->close(); }, Qt::QueuedConnection);
}

}  // namespace

BackupFileDialog::BackupFileDialog(Kind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
  setWindowTitle(TitleOf(kind));
  setObjectName(kind == Kind::Backup ? "backupDialog" : kind == Kind::Restore ? "restoreDialog" : "debugFileDialog");
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox("Filename", this);
  auto* boxLayout = new QHBoxLayout(box);
  name_ = new QLineEdit(box);
  name_->setObjectName("edit1247");
  name_->setMaxLength(200);
  name_->setMinimumWidth(360);
  boxLayout->addWidget(name_);
  auto* browse = new QPushButton("&Browse", box);
  browse->setObjectName("button1008");
  boxLayout->addWidget(browse);
  layout->addWidget(box);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("button1");
  ok->setDefault(true);
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("button1372");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("button2");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(help);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &BackupFileDialog::Ok);
  connect(browse, &QPushButton::clicked, this, &BackupFileDialog::Browse);
  connect(help, &QPushButton::clicked, this, &BackupFileDialog::Help);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  switch (kind) {
    case Kind::Backup: name_->setText(Q(InitialBackupName())); break;
    case Kind::Restore: name_->setText(Q(InitialRestoreName())); break;
    case Kind::DebugFile: name_->setText(Q(InitialDebugFileName())); break;
  }
  name_->setFocus();
}

BackupFileDialog::~BackupFileDialog() {
  // A std::thread still joinable at destruction ends the program, so the dialog waits here for the
  // thread it holds.
  if (worker_.joinable()) worker_.join();
}

// True only when worker_ holds no thread: none started, or one already joined.
bool BackupFileDialog::Idle() const { return !worker_.joinable(); }

void BackupFileDialog::Ok() {
  // The wait cursor covers only the start of the work and is restored before Ok returns, whichever
  // kind ran.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string name = name_->text().toStdString();
  QPointer<QWidget> self(this);
  BackupDialogCalls calls;
  // self is a QPointer, so a close requested after the dialog is gone does nothing.
  calls.closeDialog = [self] { PostClose(self); };
  calls.closeProgram = [] {
    // The program ends as Exit does once the restore is in place; the event log says why.
    QPointer<MainFrame> frame(MainWindow());
    // Without a main window there is nothing to end.
    if (!frame) return;
    QMetaObject::invokeMethod(
        frame, [frame] { if (frame) frame->EndProgram("Restore System", false); }, Qt::QueuedConnection);
  };
  // A backup or restore that does not start leaves the dialog open as it was.
  switch (kind_) {
    case Kind::Backup:
      (void)StartBackup(this, name, calls, worker_);
      break;
    case Kind::Restore:
      (void)StartRestore(this, name, calls, worker_);
      break;
    case Kind::DebugFile:
      // Only a zero result closes the dialog; otherwise it stays open with the name as typed.
      if (CreateDebugFileFromDialog(this, name) == 0) accept();
      break;
  }
  QApplication::restoreOverrideCursor();
}

void BackupFileDialog::Browse() {
  switch (kind_) {
    case Kind::Backup:
      ChooseSaveFile(this, "Identify Backup File", name_, "Morvelandium Backup Files (*.mvb);;All Files (*.*)",
                     "*.mvb");
      break;
    case Kind::Restore: {
      // The open dialog starts from the mask; the edit keeps its text unless a file is chosen
      // (result 0).
      std::string path = "*.mvb";
      if (ChooseOpenFile(this, "Identify Backup File", "Morvelandium Backup Files (*.mvb);;All Files (*.*)", path) == 0) {
        name_->setText(Q(path));
      }
      break;
    }
    case Kind::DebugFile:
      ChooseSaveFile(this, "Identify Debug File", name_, "Morvelandium Debug Files (*.dbg);;All Files (*.*)", "*.dbg");
      break;
  }
}

void BackupFileDialog::Help() {
  switch (kind_) {
    case Kind::Backup: ShowHelpTopic(this, 10217); break;
    case Kind::Restore: ShowHelpTopic(this, 10218); break;
    case Kind::DebugFile: ShowDebugFileHelp(this); break;
  }
}

void InstallBackupCommands() {
  RegisterBackupServices();
  // Commands 32851, 32852 and 32897: Backup System, Restore System and Create Debug File.
  WindowRegistration backup;
  backup.owner = "Backup";
  const CommandHandler open = [](FrameWindow& frame, CommandCall& call) {
    // Any id other than the backup and restore commands opens the debug-file kind.
    const BackupFileDialog::Kind kind = call.id == CMD_BACKUP_SYSTEM    ? BackupFileDialog::Kind::Backup
                                        : call.id == CMD_RESTORE_SYSTEM ? BackupFileDialog::Kind::Restore
                                                                        : BackupFileDialog::Kind::DebugFile;
    // The dialog lives on the stack, so its destructor, and with it the join of its worker, runs
    // as soon as exec returns.
    BackupFileDialog dialog(kind, frame.Window());
    dialog.exec();
  };
  for (int command : {CMD_BACKUP_SYSTEM, CMD_RESTORE_SYSTEM, CMD_CREATE_DEBUG_FILE}) backup.commands.push_back({command, open});
  // A refusal (another window holding an id) is written to the event log.
  (void)RegisterWindows(std::move(backup));
}

}  // namespace mv
