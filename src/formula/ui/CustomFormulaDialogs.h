// The Custom Formula windows: the Custom Formulas Listing, and the Custom Formula Setups dialog
// with its two pages (the Formula Script page and the user-library page), one of which shows
// by the formula's type. Their checks, texts and table work are those of
// formula/CustomFormulaSetup.h; these are the views.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "formula/CustomFormulaSetup.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStringListModel;

namespace mv {

class FormulaEdit;

// The formula editors' font: the system's fixed-pitch font of `points`, normal weight.
QFont FormulaEditorFont(int points);

// The Formula Script page: the script editor, its edit buttons and the font size.
class FormulaScriptPage : public QWidget {
  Q_OBJECT
 public:
  // `nameEdit` is the Setups dialog's name, under which "&Verify" checks the script.
  FormulaScriptPage(QWidget* parent, QLineEdit* nameEdit);
  FormulaEdit* script;
  QComboBox* fontSize;
  // "&Verify": the script check, or "No errors were found." ("Script Verified").
  void Verify();
  // A new font size: the editors' font takes it and setting 284 keeps it.
  void ChangeFontSize(int position);

 private:
  QLineEdit* nameEdit_;
};

// The user-library page: the library file, its parameter count and the two prototypes.
class UserDllPage : public QWidget {
  Q_OBJECT
 public:
  UserDllPage(QWidget* parent, QLineEdit* nameEdit);
  QLineEdit* file;
  QComboBox* parameters;
  QPlainTextEdit* cPrototype;
  QPlainTextEdit* callPrototype;
  // Rebuilds both prototypes from the Setups dialog's name and the parameter count.
  void RebuildPrototypes();
  void Browse();

 private:
  QLineEdit* nameEdit_;
};

class CustomFormulaListDialog;

// Custom Formula Setups. `parameter` null adds a formula; else "0" and a name updates that
// formula, "1" and a name copies it into a new one.
class CustomFormulaSetupDialog : public QDialog {
  Q_OBJECT
 public:
  CustomFormulaSetupDialog(QWidget* owner, const char* parameter, CustomFormulaListDialog* listing = nullptr);
  // True when the formula to update or copy could not be read (already said): do not show it.
  bool OpenFailed() const { return openFailed_; }
  QLineEdit* name;
  QComboBox* type;
  FormulaScriptPage* scriptPage;
  UserDllPage* dllPage;
  QPushButton* cancel;
  // Shows the page of the chosen type (0 "Script", 1 "DLL") and hides the other.
  void ShowTypePage(int position);
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CustomFormulaParameter parameter_;
  CustomFormulaListDialog* listing_;
  bool openFailed_ = false;
};

// Custom Formulas Listing: the formula names, sorted.
class CustomFormulaListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CustomFormulaListDialog(QWidget* parent);
  QListView* list;
  QStringListModel* names;
  QGroupBox* iconBox;
  // The selected name; empty when none is selected.
  std::string SelectedName() const;
  // Puts a new name into the list at its sorted place and selects it.
  void AddName(const std::string& name);
  void Add();
  void Update();
  void Copy();
  void Delete();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OpenSetup(const char* parameter);
  void Select(int row);
  // The selected name; without one, says so ("No Items") and gives an empty text.
  std::string SelectedOrSayNone(bool copying);
};

}  // namespace mv
