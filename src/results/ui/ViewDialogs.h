// The Views Listing (the views of one kind), the View Setup (a view's name and columns, with the
// custom column commands for Detailed Analysis views), the Custom Column Setup and its Field
// Finder. Thin views over results/Views.h and results/CustomColumns.h.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/SystemRecords.h"
#include "results/CustomColumns.h"
#include "results/Views.h"
#include "setups/ui/FieldFinderDialog.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace mv {

class ViewsListingDialog : public QDialog {
  Q_OBJECT
 public:
  // The views of `kind` (0 Results Listing, 1 Detailed Analysis). When it closes, every open
  // window of that kind reloads its View combo (ReloadViewCombos).
  ViewsListingDialog(QWidget* parent, int32_t kind);
  void done(int result) override;

  int32_t Kind() const { return kind_; }
  QListWidget* list = nullptr;  // 1014, sorted

 private:
  void Add();
  void Update();
  void Delete();
  int32_t kind_;
};

class ViewSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // A new view when `name` is empty, else the stored view of that name.
  ViewSetupDialog(ViewsListingDialog* listing, const std::string& name);
  void accept() override;

  // Rebuilds Available Fields (sent to itself at the start and by the Custom Column Setup after a
  // column was stored); keeps the first visible item, selects the item `select` when given.
  void FillFields(const std::string& select = {});
  std::vector<ViewFieldItem> Available() const { return available_; }
  std::vector<std::string> Selected() const;
  void SetSelected(const std::vector<std::string>& items, int current);

  int32_t Kind() const { return kind_; }
  QLineEdit* name = nullptr;        // 1146
  QListWidget* available = nullptr;  // 1147
  QListWidget* selected = nullptr;   // 1015

 private:
  void MoveRight();
  void MoveLeft();
  void MoveBy(int step);
  void UpdateCustomButtons();
  void AddColumn();
  void UpdateColumn();
  void DeleteColumn();
  std::optional<CustomColumn> SelectedColumn();

  ViewsListingDialog* listing_;
  int32_t kind_;
  std::vector<ViewFieldItem> available_;
  QPushButton* updateColumn_ = nullptr;
  QPushButton* deleteColumn_ = nullptr;
};

class CustomColumnSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // A new custom column without `column`, else that column.
  CustomColumnSetupDialog(ViewSetupDialog* parent, const std::optional<CustomColumn>& column);
  void accept() override;
  // "&Verify": the definition check, "No errors were found." when it passes.
  void Verify();

  QLineEdit* name = nullptr;         // 1017
  QLineEdit* description = nullptr;  // 1485
  QLineEdit* decimals = nullptr;     // 1923
  QCheckBox* percent = nullptr;      // 1560
  QCheckBox* dollars = nullptr;      // 1250
  QCheckBox* commas = nullptr;       // 1251
  QPlainTextEdit* definition = nullptr;  // 1657

 private:
  void ApplySigns();
  void Focus(int field);
  ViewSetupDialog* setup_;
  std::optional<CustomColumn> column_;
};

// The custom column's Field Finder: the selected report and the three reports of a Detailed
// Analysis, source setting 384.
class CustomColumnFinderDialog : public FieldFinderDialog {
  Q_OBJECT
 public:
  explicit CustomColumnFinderDialog(CustomColumnSetupDialog* parent);
};

// The help topics of the dialogs.
constexpr int kViewsListingHelp = 10271;
constexpr int kViewSetupHelp = 10272;
constexpr int kCustomColumnSetupHelp = 10620;
constexpr int kCustomColumnFinderHelp = 10621;

}  // namespace mv
