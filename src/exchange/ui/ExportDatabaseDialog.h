// Export Database (File menu, and the Results Listing's "Export Selected Results"): the file to
// write and, for twelve kinds, all items, none or those picked in the Export Filtering list.
#pragma once

#include <QDialog>
#include <array>
#include <set>
#include <string>

// The export's choices have a member named like Qt's "signals" keyword macro.
#pragma push_macro("signals")
#undef signals
#include "exchange/ExportDatabase.h"
#pragma pop_macro("signals")

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class ExportDatabaseDialog : public QDialog {
  Q_OBJECT
 public:
  // `results`: the idents chosen in a Results Listing (borrowed), or null from the menu.
  ExportDatabaseDialog(QWidget* parent, const std::set<int32_t>* results);

  // The label of a box after a click: an indeterminate box with an empty filter is unchecked.
  void BoxClicked(size_t index);
  // The Export Filtering list of a kind, then the box's label (also after Cancel).
  void OpenFilter(size_t index);
  // OK: setting 96 stored first, then the export; the dialog stays open when it fails.
  void accept() override;

  ExportSelection selection;
  std::array<int64_t, 12> counts{};
  std::array<QCheckBox*, 12> boxes{};
  std::array<QPushButton*, 12> filters{};
  QLineEdit* fileEdit = nullptr;

 private:
  void UpdateLabel(size_t index);
  void StoreBoxes();
};

// The Export Filtering list of one kind: rows marked or not; double-click toggles a mark.
class ExportFilterDialog : public QDialog {
  Q_OBJECT
 public:
  ExportFilterDialog(QWidget* parent, ExportSelection& selection, int32_t kind);
  void SetAllMarks(bool marked);
  // OK: the filter set from the marked rows.
  void accept() override;
  // The state the kind's box takes after OK.
  ExportBox Result() const { return result_; }

  QListWidget* list = nullptr;

 private:
  ExportSelection& selection_;
  int32_t kind_;
  ExportBox result_ = ExportBox::Unchecked;
};

// Runs the dialog modally (the results selection stays the caller's).
void ExportDatabaseCommand(QWidget* owner, const std::set<int32_t>* results);
// Makes File > Export Database and the listing's "Export Selected Results" run the dialog.
void InstallExportDatabase();

}  // namespace mv
