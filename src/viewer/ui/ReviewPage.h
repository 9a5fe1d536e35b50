// The Review tab of the Detailed Analysis window: the list of the Results Database's review
// items with the result's value and grade of each (name, value aligned on its last digit, the
// grade in green, black or red), its "Add", "Update" and "Delete" commands and the "Review
// Setup" dialog that adds or changes an item.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <vector>

#include "viewer/ReviewItems.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace mv {

class AnalysisWindow;

// The item an entry of the Review list holds.
ReviewItem ReviewItemOf(const QListWidgetItem* entry);
void SetReviewItem(QListWidgetItem* entry, const ReviewItem& item);

// Prepares the window's Review list: the defaults added when the Results Database has no item,
// then every item listed in order of name.
void InstallReviewList(QListWidget* list);
// Rates every listed item for the window's report kind and portfolio size and repaints.
void FillReviewPage(AnalysisWindow* window);
// "Add" (1106), "Update" (1107) and "Delete" (1108).
void RunReviewCommand(AnalysisWindow* window, int command);

// Draws an entry: the name, the value right-aligned (a trailing "%" beside it) and the grade.
class ReviewItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "Review Setup": adds the item when its statistic is 0, else changes the listed entry.
class ReviewSetupDialog : public QDialog {
 public:
  ReviewSetupDialog(AnalysisWindow* window, QListWidgetItem* entry);
  void accept() override;

  QLineEdit* NameEdit() const { return name_; }
  QComboBox* ValueCombo() const { return value_; }
  QComboBox* DirectionCombo() const { return direction_; }
  QLineEdit* ThresholdEdit(int i) const { return thresholds_[i]; }  // 0..4, 4 the fatal one
  QLabel* ThresholdLabel(int i) const { return labels_[i]; }

 private:
  void DirectionChanged();

  AnalysisWindow* window_;
  QListWidgetItem* entry_;  // null for a new item
  QLineEdit* name_ = nullptr;
  QComboBox* value_ = nullptr;
  QComboBox* direction_ = nullptr;
  QLineEdit* thresholds_[5] = {};
  QLabel* labels_[5] = {};
};

}  // namespace mv
