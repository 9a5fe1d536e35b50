// The Trade Settings dialog: the evaluation period, the result filters, the trade amounts with the
// costs and margins of each security kind, and what the Detailed Analysis produces, for the open
// Results Database. A thin view over run/TradeSettingsForm.h, which holds its checks and its save.
#pragma once

#include <QDialog>
#include <array>
#include <map>

#include "run/TradeSettingsForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QTabWidget;

namespace mv {

// Help topic of the dialog.
constexpr int kTradeSettingsHelpTopic = 10200;
constexpr const char* kResultsPartiallyUpdatedText =
    "Combination Results will not all be based on identical trade amounts since the update was cancelled early.  "
    "You will need to adjust trade amounts again and allow the process to complete before all Combination "
    "Results will be based on identical trade amounts.";

// The symbol selection the "Lookup" buttons open: every security of the securities database;
// OK writes the chosen symbol into `target`. Object name "symbol-selection".
class SymbolSelectionDialog : public QDialog {
 public:
  SymbolSelectionDialog(QWidget* parent, QLineEdit* target);

 private:
  void Choose();
  QListWidget* list_;
  QLineEdit* target_;
};

// Object name "trade-settings". Accepted after a save; `Saved()` then tells what changed
// beyond the settings.
class TradeSettingsDialog : public QDialog {
 public:
  explicit TradeSettingsDialog(QWidget* parent = nullptr);

  const TradeSettingsSaved& Saved() const { return saved_; }
  // The entries as the pages hold them now.
  TradeSettingsEntries Entries() const;
  // OK: checks, and saves when every check passes.
  void Ok();
  // The end of a results update that adjusted stored results to new trade amounts: when it was
  // cancelled early the user is told that the results are only partly updated.
  void ResultsUpdateDone(int cancelledEarly);

  QTabWidget* Tabs() const { return tabs_; }
  QListWidget* Products() const { return products_; }

 private:
  QWidget* BuildGeneral(const GeneralEntries& e);
  QWidget* BuildFilters(const FilterEntries& e);
  QWidget* BuildAmounts(const AmountEntries& e);
  QWidget* BuildProduct(int kind, const ProductEntries& e);
  QWidget* BuildPortfolio(const PortfolioEntries& e);
  // A group of an edit and the two read-only figures that follow it.
  struct Figure {
    const char* caption;
    const char* name;
    QLabel** label;
  };
  QGroupBox* FigureGroup(const char* title, const char* label, QLineEdit* edit, Figure first, Figure second);
  void UpdateAmountFigures();
  void UpdateFilterRows();
  QLineEdit* Edit(const std::string& text, int maxLength, const char* name);
  void Focus(const TradeSettingsRefusal& refusal);

  QTabWidget* tabs_;
  QListWidget* products_ = nullptr;
  QStackedWidget* productPages_ = nullptr;
  // The widget of each field: (product or -1, field) -> widget.
  std::map<std::pair<int, int>, QWidget*> fields_;
  TradeSettingsEntries opened_;
  TradeSettingsSaved saved_;

  // General
  QLineEdit *start_, *end_, *leadUp_, *index_[3], *removeBestWorst_;
  QCheckBox *limitOrders_, *closeOnLastDay_, *disableDecimal_, *adjustGap_, *adjustStopLimit_;
  // Combination Filters
  QRadioButton* positions_[3];
  QCheckBox* filtersEnabled_;
  QCheckBox* useOnSectors_;
  std::array<QComboBox*, kFilterRows> measure_;
  std::array<QComboBox*, kFilterRows> comparison_;
  std::array<QLineEdit*, kFilterRows> value_;
  QLineEdit *minSymbols_, *maxSymbols_;
  // Trade Amounts
  QRadioButton *maintainEquity_, *maintainAmount_;
  QGroupBox *equityGroup_, *amountGroup_;
  QLineEdit *equity_, *amount_, *percent_, *moneyMarket_;
  QLabel *equityFigure1_, *equityFigure20_, *amountFigure1_, *amountFigure20_, *initialFigure1_, *initialFigure20_;
  struct ProductWidgets {
    QLineEdit *spread, *slippage, *entry, *exit;
    QRadioButton *perTrade, *perUnit;
    QCheckBox *longMargin = nullptr, *longFull = nullptr, *shortFull = nullptr, *leverageReport;
    QLineEdit *longInitial = nullptr, *longMaintenance = nullptr, *shortInitial = nullptr,
              *shortMaintenance = nullptr, *debitInterest = nullptr;
    QLineEdit *marginCredit = nullptr, *oteCredit = nullptr, *oteDebit = nullptr;
    QLineEdit *currency = nullptr, *layout = nullptr, *margin = nullptr, *lotSize = nullptr;
  };
  std::array<ProductWidgets, kSecurityKinds> product_;
  // Detailed Analysis Trades
  std::array<QCheckBox*, kPortfolioSizeFlagCount> sizes_;
  QLineEdit *customSize_, *iterations_, *benchmark_;
  std::array<QCheckBox*, 5> steps_;
  QCheckBox *upAndDown_, *portfolioOnly_;
};

}  // namespace mv
