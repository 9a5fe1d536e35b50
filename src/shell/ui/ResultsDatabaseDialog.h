// "Results Database": the Results Databases of the installation with their sizes; OK opens the
// typed one (making it when new) and switches the program to it, Delete removes one that is not
// in use. The rules are those of shell/ResultsDatabases.h. The dialog ends accepted only when
// the current Results Database was changed; the main window then closes its program windows and
// restores the layout.
#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class ResultsDatabaseDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ResultsDatabaseDialog(QWidget* owner = nullptr);

  QLineEdit* NameEdit() const { return name_; }
  QListWidget* List() const { return list_; }
  QPushButton* DeleteButton() const { return delete_; }
  QPushButton* OkButton() const { return ok_; }

  void accept() override;
  void DeleteSelected();

 private:
  void Fill();

  QLineEdit* name_;
  QListWidget* list_;
  QPushButton* delete_;
  QPushButton* ok_;
};

}  // namespace mv
