// The AutoSearch Setups Listing (Add, Update, Copy, Rename, Delete), Rename AutoSearch, and the
// "AutoSearch Setup" dialog with its four rule pages (a model over the dialog's rule cache drawn
// with the Always, Random and Never marks), its Rank and Order Types pages and the hidden
// combination count. The checks and table work are those of setups/AutoSearchSetups.h; these
// windows only show them.
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <array>
#include <memory>
#include <vector>

#include "setups/AutoSearchSetups.h"
#include "setups/TradingRules.h"
#include "setups/ui/TradingRuleDialogs.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace mv {

class RankPage;
class OrderTypesPage;

class AutoSearchListingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AutoSearchListingDialog(QWidget* parent);

  QListWidget* list = nullptr;

  void Add();
  void Update();
  void Copy();
  void Rename();
  void Delete();
  void reject() override;
  // The listing item of a list row (null for no row).
  AutoSearchListingItem* RowItem(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::unique_ptr<AutoSearchListingItem>> rows_;
  QGroupBox* iconBox_ = nullptr;
  int SelectedRow();
  // During the walk-through lesson only the commands of its step act; false after re-showing it.
  bool LessonAllows(bool update);
  void OpenSetup(AutoSearchListingItem* item);
  void InsertRow(const QString& name, int recordIndex);
};

// The rows of one rule page: the cache indexes the filters show, sorted by name. The usage role
// gives the rule's usage in the page's category.
class AutoSearchRuleModel : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr int kUsageRole = Qt::UserRole;
  AutoSearchRuleModel(QObject* parent, AutoSearchForm* form, int32_t category);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void Refill(const AutoSearchFilters& filters);
  // The marks of every row changed.
  void UsagesChanged();
  const std::vector<size_t>& Rows() const { return rows_; }

 private:
  AutoSearchForm* form_;
  int32_t category_;
  std::vector<size_t> rows_;
};

// Draws a rule row: the three marks (Always, Random, Never) in window colours, the name in
// highlight colours when selected.
class AutoSearchRuleDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class AutoSearchSetupDialog;

// One rule page: the include numbers, the list and its buttons.
class AutoSearchRulePage : public QWidget {
  Q_OBJECT
 public:
  AutoSearchRulePage(AutoSearchSetupDialog* dialog, int32_t category);

  int32_t category;
  QLineEdit* includeMin = nullptr;  // 1128
  QLineEdit* includeMax = nullptr;  // 1129
  QCheckBox* unlock = nullptr;      // 1849, Primary page only
  QListView* list = nullptr;        // 1137
  AutoSearchRuleModel* model = nullptr;

  // The cache index of the selected row, or -1 after the "No Items" box.
  int SelectedRule();
  void SelectRule(size_t rule);
  void Add();
  void Update();
  void Copy();
  void Rename();
  void Delete();
  void CheckAll(int32_t usage);
  void Reset();
  void ResetAll();
  // A double-click x pixels from the list's left edge on the row (invalid: no row): a mark's zone
  // sets that usage, right of the marks it updates the rule.
  void DoubleClickAt(const QModelIndex& index, int x);

 private:
  AutoSearchSetupDialog* dialog_;
  // The request of the rule dialogs for the page: with `withRule` the selected rule as stored
  // (null after the "No Items" box or when the rule is gone).
  std::unique_ptr<TradingRuleSetupRequest> Request(int mode, bool withRule);
  // During the walk-through lesson the rule commands only re-show its step from step 3 on
  // (Update from step 5 on); false then.
  bool LessonAllows(bool update);
};

class AutoSearchSetupDialog : public QDialog, public TradingRuleWatcher {
  Q_OBJECT
 public:
  // `item` is the listing row to edit (null for a new setup; its copy flag set for a copy).
  AutoSearchSetupDialog(QWidget* parent, AutoSearchListingItem* item);

  QLineEdit* name = nullptr;        // 1124
  QComboBox* objective = nullptr;   // 1138
  QComboBox* filter = nullptr;      // 1202
  QLineEdit* textFilter = nullptr;  // 1508
  QTabWidget* tabs = nullptr;       // 1125
  std::array<AutoSearchRulePage*, 4> rulePages{};
  RankPage* rank = nullptr;
  OrderTypesPage* orders = nullptr;
  QRadioButton* replaceRank = nullptr;    // 1257 of the Rank page
  QRadioButton* replaceOrders = nullptr;  // 1257 of the Order Types page
  QLabel* countValue = nullptr;           // 1180
  QPushButton* calculate = nullptr;       // 1194
  // The stored record after OK.
  AutoSearchSetup stored{};
  bool storedNew = false;

  AutoSearchForm& Form() { return form_; }
  const AutoSearchFilters& Filters() const { return filters_; }
  // Rebuilds the four rule lists through the filters.
  void RefillPages();
  // The form as the controls hold it.
  AutoSearchForm ReadForm();
  // Shows the Primary page's include numbers of the form.
  void ShowPrimaryInclude();
  void Calculate();
  void accept() override;
  void reject() override;

  void GroupCreated(const std::string& name, int32_t ident) override;
  void RuleAdded(const TradingRule& rule) override;
  void RuleChanged(const TradingRule& rule) override;
  void RuleRenamed(int32_t ident, const std::string& name) override;

 private:
  void BuildTabs();
  void ShowForm();
  void ConnectControls(QPushButton* filterButton);
  AutoSearchForm form_;
  AutoSearchFilters filters_;
  AutoSearchListingItem* item_;
  void FiltersChanged();
  void TabChanged(int tab);
};

}  // namespace mv
