// The Portfolio Manager's four modal dialogs: "Portfolio Position Entry", "Portfolio Position
// Exit", "Portfolio Cash Transaction" and "Portfolio Shares Calculation". The first three read
// the transaction being updated from the window's state (none for a new one), store their row
// through signals/PortfolioTrades.h and, once it is stored, have the window rebuild everything
// from the tables before they close with OK. The figures and checks are those of
// signals/PortfolioTrades.h; message boxes go through ShowMessageBox.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formula/TradeSettingsBlock.h"
#include "signals/Portfolio.h"
#include "signals/PortfolioListings.h"
#include "signals/PortfolioStatistics.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class DateEdit;

constexpr int kPortfolioHelpTopic = 10298;

// What a Portfolio Manager window holds of its portfolio; the dialogs read and rebuild it.
struct PortfolioWindowState {
  std::string name;
  PortfolioRecord portfolio{};
  std::vector<PortfolioActivity> transactions;
  std::vector<PortfolioPosition> positions;
  std::vector<PortfolioDayRow> rows;
  PortfolioReport report;
  PortfolioSort activitySort;
  PortfolioSort positionSort;
  // The transaction handed to a dialog to update; empty for a new one.
  std::optional<PortfolioTransaction> editing;
  TradeSettings settings{};
  std::unique_ptr<PortfolioMarket> market;
  // Rebuilds the state and the window from the tables (set by the window).
  std::function<void()> rebuild;
};

// "Portfolio Position Entry". Object name "portfolio-entry".
class PositionEntryDialog : public QDialog {
  Q_OBJECT

 public:
  PositionEntryDialog(QWidget* parent, PortfolioWindowState& state);

  QLineEdit* symbol;
  DateEdit* date;
  QComboBox* position;
  QLineEdit* price;
  QLineEdit* shares;
  QLineEdit* amount;
  QLineEdit* commission;
  QLineEdit* fees;
  QLineEdit* total;
  QLabel* totalLabel;
  QLineEdit* leverage;
  QPushButton* okButton;

 private:
  void Recalculate(bool costsOnly);
  void TotalChanged();
  void Save();
  PortfolioSecurity Security();

  PortfolioWindowState& state_;
  bool updating_ = false;
  bool busy_ = false;
};

// "Portfolio Position Exit". Object name "portfolio-exit". `Usable()` is false when it closed
// at once (no open positions, or the updated exit's entry is missing).
class PositionExitDialog : public QDialog {
  Q_OBJECT

 public:
  PositionExitDialog(QWidget* parent, PortfolioWindowState& state);
  bool Usable() const { return usable_; }
  int exec() override;

  QListWidget* entries;
  DateEdit* date;
  QComboBox* position;
  QLineEdit* price;
  QLineEdit* shares;
  QLineEdit* amount;
  QLineEdit* commission;
  QLineEdit* fees;
  QLineEdit* total;
  QLabel* totalLabel;
  QLineEdit* leverage;
  QCheckBox* closePosition;
  QPushButton* okButton;

 private:
  void EntrySelected();
  void Recalculate();
  void Save();
  const PortfolioActivity* SelectedEntry() const;
  PortfolioSecurity Security(const PortfolioTransaction& entry);

  PortfolioWindowState& state_;
  std::vector<PortfolioActivity> open_;
  bool updating_ = false;
  bool usable_ = true;
};

// "Portfolio Cash Transaction". Object name "portfolio-cash".
class CashTransactionDialog : public QDialog {
  Q_OBJECT

 public:
  CashTransactionDialog(QWidget* parent, PortfolioWindowState& state);

  QLineEdit* description;
  DateEdit* date;
  QLineEdit* amount;
  QCheckBox* includeGainLoss;
  QPushButton* okButton;

 private:
  void Save();

  PortfolioWindowState& state_;
};

// "Portfolio Shares Calculation". Object name "portfolio-shares"; closes with "Done", which keeps
// the two percentages (settings 300 above, 299 below).
class SharesCalculationDialog : public QDialog {
  Q_OBJECT

 public:
  SharesCalculationDialog(QWidget* parent, PortfolioWindowState& state);

  QLineEdit* symbol;
  QLineEdit* tradeAmount;
  QLineEdit* price;
  QLineEdit* commission;
  QLineEdit* fees;
  QLineEdit* shares;
  QLabel* summary;
  QLineEdit* abovePercent;
  QLineEdit* abovePrice;
  QLineEdit* belowPercent;
  QLineEdit* belowPrice;
  QPushButton* doneButton;

 private:
  void Recalculate();
  void RecalculatePrices();
  void Done();

  PortfolioWindowState& state_;
};

// The currency text put in front of amounts (setting 134, one character).
std::string PortfolioCurrency();

}  // namespace mv
