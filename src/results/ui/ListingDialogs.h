// The dialogs of the Results Listing's own commands: Customize Results Listing, Result Comments
// and Flags, and the three read-only views of a result combination (View Combination, View
// Multi-System Combination, View Dynamic Combination). Each is a thin view over the plain
// functions of results/ListingCustomize.h, results/ListingCommands.h and
// results/CombinationViews.h.
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "formula/ui/FormulaEdit.h"
#include "results/CombinationViews.h"
#include "results/ListingCommands.h"
#include "results/ListingCustomize.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace mv {

// Dialog 143. Accepted when the block was changed; the defaults are written on OK and Cancel.
class CustomizeListingDialog : public QDialog {
  Q_OBJECT
 public:
  CustomizeListingDialog(QWidget* parent, ListingState& state);

  // The entries as the form holds them.
  CustomizeForm Form() const;

  QRadioButton* selection[6] = {};  // by ListingSelection
  QComboBox* setups = nullptr;      // 1044
  QComboBox* sectors = nullptr;     // 1078
  QRadioButton* sides[3] = {};      // long only, short only, long and short
  QLineEdit* maximum = nullptr;     // 1065
  struct FilterRow {
    QComboBox* field = nullptr;
    QComboBox* comparison = nullptr;
    QLineEdit* value = nullptr;
  };
  std::array<FilterRow, kListingFilterCount> filters{};
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;

  void accept() override;
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Show(const CustomizeForm& form);
  void ChooseSelection(int selection);
  void EnableSelection();
  void EnableFilter(int row);

  ListingState& state_;
  CustomizeForm form_;
  QGroupBox* iconBox_ = nullptr;
};

// Dialog 225 on the form of the first selected row; OK asks first when several rows are selected.
class ResultCommentsDialog : public QDialog {
  Q_OBJECT
 public:
  ResultCommentsDialog(QWidget* parent, const CommentsForm& form);
  CommentsForm Form() const;

  QLabel* ident = nullptr;
  QLineEdit* comment = nullptr;  // 1332
  QLineEdit* user1 = nullptr;    // 1333
  QLineEdit* user2 = nullptr;    // 1334
  QCheckBox* nondelete = nullptr;  // 1335
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;

  void accept() override;

 private:
  CommentsForm form_;
};

// The three pages of a strategy as the views show them: read-only formulas, disabled combos.
class CombinationPagesWidget : public QWidget {
  Q_OBJECT
 public:
  explicit CombinationPagesWidget(QWidget* parent);
  void Show(const CombinationPages& pages);
  StrategyCopy Copy() const;

  QTabWidget* tabs = nullptr;  // 1155
  QWidget* general = nullptr;  // pages 426, 342, 409
  QWidget* rank = nullptr;     // pages 427, 434, 430
  QWidget* orders = nullptr;   // pages 428, 435, 431
  FormulaEdit* entry = nullptr;
  FormulaEdit* exit = nullptr;
  QComboBox* rankOrder = nullptr;  // 1564
  FormulaEdit* rankFormula = nullptr;  // 1317
  QComboBox* entryOrder = nullptr;  // 1704
  QComboBox* exitOrder = nullptr;   // 1705
  FormulaEdit* entryPrice = nullptr;  // 1703
  FormulaEdit* exitPrice = nullptr;   // 1702
  // Filled by the dialog that owns the pages: the General page's fields.
  QLabel* setupName = nullptr;   // 1033
  QLabel* sectorName = nullptr;  // 1077
  QLabel* side = nullptr;        // 1558
  QCheckBox* useFirst = nullptr;  // 1040
  QCheckBox* useLast = nullptr;   // 1041
  QCheckBox* multiplePurchase = nullptr;  // 1249, only in the combined views
};

// The views share their pages and their Close; the strategy copy of the formula editors'
// context menu reads the pages shown.
class CombinationViewDialog : public QDialog, public StrategyCopyHost {
  Q_OBJECT
 public:
  enum class Kind { Single, MultiSystem, Dynamic };
  // Returns false (after "Unable to load the requested combination.") when a combined result
  // cannot be read: the dialog is then not to be shown.
  CombinationViewDialog(QWidget* parent, Kind kind, const CombinationResult& result);
  bool Loaded() const { return loaded_; }

  StrategyCopy CollectStrategyCopy() override { return pages->Copy(); }
  void ApplyStrategyCopy(const StrategyCopy&) override {}
  bool EntryFormulaWritable() const override { return false; }
  bool ExitFormulaWritable() const override { return false; }

  CombinationPagesWidget* pages = nullptr;
  QListWidget* systems = nullptr;  // 1014
  QListWidget* periods = nullptr;  // 1169
  QLabel* maxPositions = nullptr;  // 1671
  QPushButton* close = nullptr;

 private:
  void ShowSystem(int row);
  void ShowPeriod(int row);
  Kind kind_;
  bool loaded_ = true;
  std::vector<CombinationSystem> shown_;
  DynamicView dynamic_;
};

// Opens the view of a row's kind (dynamic, Multi-System or archive, else single), modal.
void ShowCombinationView(QWidget* parent, const ListingRow& row);

}  // namespace mv
