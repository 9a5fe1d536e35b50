// The dialogs around the Screener panel: Save Screener Settings As, the Screener Setups
// Listing (Open, Delete), Screener Columns with its Column Setup, and Save Screener Symbols.
// Thin views over results/ScreenerSetups.h; they act on the panel through its ScreenerWindow.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "results/ScreenerSetups.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

namespace mv {

// A push button with its object name (the name tests and screenshots find it by).
QPushButton* NamedButton(const char* text, const char* name, QWidget* parent);

class FormulaEdit;
class ScreenerWindow;

// "Save Screener Settings As . . .": a name of at most 50 characters.
class SaveScreenerSetupAsDialog : public QDialog {
 public:
  SaveScreenerSetupAsDialog(QWidget* parent, ScreenerWindow* screener);
  void accept() override;
  QLineEdit* name = nullptr;  // 1017

 private:
  ScreenerWindow* screener_;
};

// "Screener Setups Listing": the stored setups by name.
class ScreenerSetupsDialog : public QDialog {
 public:
  ScreenerSetupsDialog(QWidget* parent, ScreenerWindow* screener);
  void Open();
  void Delete();
  QListWidget* list = nullptr;  // 1014

 private:
  ScreenerWindow* screener_;
};

// "Screener Columns": the panel's rank columns. Changed() tells whether any was added, updated,
// deleted or moved.
class ScreenerColumnsDialog : public QDialog {
 public:
  ScreenerColumnsDialog(QWidget* parent, ScreenerWindow* screener);
  void Add();
  void Update();
  void Delete();
  void Move(int direction);
  bool Changed() const { return changed_; }
  QListWidget* list = nullptr;  // 1014

 private:
  void Edit(bool add);
  ScreenerWindow* screener_;
  bool changed_ = false;
};

// "Screener Column Setup": one column's title and rank formula. In Update mode the column at
// `position` is replaced, in Add mode a column is appended.
class ScreenerColumnSetupDialog : public QDialog {
 public:
  ScreenerColumnSetupDialog(QWidget* parent, std::vector<ScreenerColumn>& columns, int position);
  void accept() override;
  int Position() const { return position_; }
  QLineEdit* name = nullptr;        // 1017
  FormulaEdit* formula = nullptr;   // 1561

 private:
  std::vector<ScreenerColumn>& columns_;
  int position_;  // -1: Add
};

// "Save Screener Symbols": the listed securities saved as the members of an existing or a new
// sector.
class SaveScreenerSymbolsDialog : public QDialog {
 public:
  SaveScreenerSymbolsDialog(QWidget* parent, std::vector<int32_t> idents);
  void accept() override;
  QRadioButton* existing = nullptr;  // 1709
  QRadioButton* fresh = nullptr;     // 1710
  QComboBox* sectors = nullptr;      // 1711
  QLineEdit* newName = nullptr;      // 1712
  QCheckBox* clearOld = nullptr;     // 1429

 private:
  void ShowChoice();
  std::vector<int32_t> idents_;
};

}  // namespace mv
