// The variables box every setup page carries: the list of its optimisation variables (drawn in
// four columns: name, From, To, By), the Add, Update and Delete buttons and the combination
// count; and the "Variables Setup" dialog that adds or edits one variable. The box keeps its
// own copy of the variables (setups/SetupVariables.h); the pages of one dialog hand the model
// to each other by value when variablesChanged is emitted.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <QWidget>

#include "setups/SetupVariables.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

// Draws one row of a variables list: the name left-aligned, From, To and By right-aligned at
// fixed columns, each number with at most three decimals.
class VariableRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class VariablesBox : public QWidget {
  Q_OBJECT
 public:
  explicit VariablesBox(QWidget* parent = nullptr);

  QListWidget* list = nullptr;  // item 1149
  QPushButton* addButton = nullptr;
  QPushButton* updateButton = nullptr;
  QPushButton* deleteButton = nullptr;
  QLabel* countLabel = nullptr;  // item 1180; pages that do not show the count hide it

  const VariablesModel& Model() const { return model_; }
  // Shows the rows of `model` (a copy is kept) and selects `selected` (-1: none); emits nothing.
  void SetModel(const VariablesModel& model, int selected = -1);
  // The selected row, -1 when none.
  int SelectedRow() const;

  void Add();
  void Update();
  void Delete();

 signals:
  // After Add, Update, Delete and a change of the selected row.
  void variablesChanged();

 private:
  void AfterEdit();
  VariablesModel model_;
  bool filling_ = false;
};

// "Variables Setup": adds a variable to a copy of `model` (editIndex -1) or edits the row
// editIndex (its name stays). After OK, Result() is the changed model and Row() the row.
class VariablesSetupDialog : public QDialog {
  Q_OBJECT
 public:
  VariablesSetupDialog(QWidget* parent, const VariablesModel& model, int editIndex);

  QLineEdit* name = nullptr;
  QLineEdit* from = nullptr;
  QLineEdit* to = nullptr;
  QLineEdit* by = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;

  const VariablesModel& Result() const { return model_; }
  int Row() const { return row_; }

  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* Field(int field) const;
  VariablesModel model_;
  int row_;
  bool stepShown_ = false;
};

}  // namespace mv
