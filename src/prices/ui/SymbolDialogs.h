// The symbol dialogs: the Symbols Listing, the Symbol Setup with its Prices and Fundamentals
// pages, the Price Setup, the Fundamental Value Setup and Change Product. Their checks, texts
// and table and file work are those of prices/SymbolSetup.h; these windows only show them. The
// lists are model/views, so that tens of thousands of symbols or bars scroll and edit smoothly.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "prices/SymbolSetup.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace mv {

// The listing's visible rows over the copies of every security.
class SymbolListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit SymbolListModel(std::vector<SymbolListRow> rows, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetView(int32_t filter, int sort);
  std::vector<SymbolListRow>& Rows() { return rows_; }
  const std::vector<size_t>& Visible() const { return visible_; }
  void Reset(std::vector<SymbolListRow> rows);

 private:
  std::vector<SymbolListRow> rows_;
  std::vector<size_t> visible_;
  int32_t filter_ = 0;
  int sort_ = kSortSymbol;
};

class SymbolListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SymbolListDialog(QWidget* parent);

  QComboBox* filterCombo = nullptr;
  QComboBox* sortCombo = nullptr;
  QLineEdit* symbolSearch = nullptr;
  QLineEdit* nameSearch = nullptr;
  QLineEdit* factorEdit = nullptr;
  QTableView* view = nullptr;
  SymbolListModel* model = nullptr;

  void Go(bool byName);
  void Add();
  void Update();
  void Delete();
  void ChangeProduct();
  void done(int result) override;

 private:
  std::vector<SecurityRecord> Selected() const;
  void OpenSetup(const SecurityRecord* security);
  void Refill();
};

// The bars of the Prices page, ascending, shown ascending or descending.
class PriceListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit PriceListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetBars(std::vector<Prices> bars);
  const std::vector<Prices>& Bars() const { return bars_; }
  void SetDescending(bool descending);
  bool Descending() const { return descending_; }
  void SetFactor(double factor);
  // The bar of a visible row, and the visible row of a bar position.
  size_t BarIndex(int row) const;
  int RowOf(size_t barIndex) const;
  // Inserts in date order; gives the bar's position. Replaces a bar in place.
  size_t Insert(const Prices& bar);
  void Replace(size_t barIndex, const Prices& bar);
  void Remove(std::vector<size_t> barIndexes);
  bool HasDate(int32_t date) const;

 private:
  std::vector<Prices> bars_;
  bool descending_ = true;
  double factor_ = 1.0;
};

// The values of the Fundamentals page, in one of three orders.
class FundamentalListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FundamentalListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // 0 descending date, 1 ascending date, 2 by name.
  void SetOrder(int order);
  void SetEntries(std::vector<FundamentalEntry> entries);
  const std::vector<FundamentalEntry>& Entries() const { return entries_; }
  FundamentalEntry& At(int row) { return entries_[order_[static_cast<size_t>(row)]]; }
  void Add(const FundamentalEntry& entry);
  void Remove(int row);
  void Changed(int row);
  bool InUse(int32_t date, std::string_view name) const;

 private:
  void Sort();
  std::vector<FundamentalEntry> entries_;
  std::vector<size_t> order_;
  int sortOrder_ = 0;
};

class SymbolSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `security` null for a new symbol; `factorText` the listing's factor field.
  SymbolSetupDialog(QWidget* parent, const SecurityRecord* security, const QString& factorText);

  // False when the price file could not be read (the dialog then closes at once).
  bool Loaded() const { return loaded_; }
  SecurityRecord Saved() const { return saved_; }

  QLineEdit* symbolEdit = nullptr;
  QLineEdit* nameEdit = nullptr;
  QComboBox* productCombo = nullptr;
  QComboBox* exchangeCombo = nullptr;
  QCheckBox* excludeBox = nullptr;
  QTabWidget* tabs = nullptr;
  // Forex settings.
  QGroupBox* forexGroup = nullptr;
  QCheckBox* tickBox = nullptr;
  QCheckBox* spreadBox = nullptr;
  QCheckBox* marginBox = nullptr;
  QCheckBox* currenciesBox = nullptr;
  QLineEdit* tickEdit = nullptr;
  QLineEdit* spreadEdit = nullptr;
  QLineEdit* marginEdit = nullptr;
  QLineEdit* carryEdit = nullptr;
  QLineEdit* baseEdit = nullptr;
  QLineEdit* quoteEdit = nullptr;
  // Prices page.
  QComboBox* priceSort = nullptr;
  QTableView* priceView = nullptr;
  PriceListModel* prices = nullptr;
  QLineEdit* findDate = nullptr;
  // Fundamentals page.
  QComboBox* fundamentalSort = nullptr;
  QTableView* fundamentalView = nullptr;
  FundamentalListModel* fundamentals = nullptr;

  void AddPrice();
  void UpdatePrice();
  void DeletePrices();
  void FindDate();
  void AddFundamental();
  void UpdateFundamental();
  void DeleteFundamental();
  void MarkChanged() { changed_ = true; }
  void accept() override;
  void reject() override;

 private:
  QWidget* BuildPricesPage();
  QWidget* BuildFundamentalsPage();
  QGroupBox* BuildForexGroup();
  void ShowForex();
  void SelectPriceDate(int32_t date);
  void FocusField(int field);

  SecurityRecord security_{};
  SecurityRecord saved_{};
  int32_t firstAppendedDate_ = 0;
  double factor_ = 1.0;
  bool changed_ = false;
  bool loaded_ = true;
};

class PriceSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `barIndex` -1 for new bars.
  PriceSetupDialog(SymbolSetupDialog* setup, PriceListModel* model, long barIndex, double factor);
  QLineEdit* date = nullptr;
  QLineEdit* open = nullptr;
  QLineEdit* high = nullptr;
  QLineEdit* low = nullptr;
  QLineEdit* close = nullptr;
  QLineEdit* volume = nullptr;
  QLineEdit* openInterest = nullptr;
  QLabel* dateLabel = nullptr;
  void accept() override;

 private:
  SymbolSetupDialog* setup_;
  PriceListModel* model_;
  long barIndex_;
  double factor_;
};

class FundamentalValueDialog : public QDialog {
  Q_OBJECT
 public:
  // `row` -1 for new values.
  FundamentalValueDialog(SymbolSetupDialog* setup, FundamentalListModel* model, int row);
  QLineEdit* date = nullptr;
  QComboBox* name = nullptr;
  QLineEdit* value = nullptr;
  void accept() override;

 private:
  SymbolSetupDialog* setup_;
  FundamentalListModel* model_;
  int row_;
};

class ChangeProductDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ChangeProductDialog(QWidget* parent);
  std::vector<QRadioButton*> types;
  // The checked category, 0 until OK.
  int32_t Category() const { return category_; }
  void accept() override;

 private:
  int32_t category_ = 0;
};

}  // namespace mv
