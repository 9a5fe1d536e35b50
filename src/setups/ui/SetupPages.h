// The three pages of a setup dialog that holds a whole strategy: General (entry and exit
// strings, trades used, groups, variables), Rank Selection (the order in which symbols are
// bought) and Order Types (entry and exit order kinds with their price formulas). The Strategy
// Setup and Trading Rule Setup dialogs both lay them into their tabs. Each page carries a
// variables box; SetupPages keeps the three boxes showing one model.
#pragma once

#include <QWidget>
#include <vector>

#include "formula/FormulaEditorText.h"
#include "setups/StrategySetupForm.h"

class QCheckBox;
class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace mv {

class FormulaEdit;
class VariablesBox;

// The kinds of setup the pages serve.
enum class SetupKind { Strategy, TradingRule };

class GeneralPage : public QWidget {
  Q_OBJECT
 public:
  GeneralPage(QWidget* parent, SetupKind kind);

  FormulaEdit* entry = nullptr;  // 1019
  FormulaEdit* exit = nullptr;   // 1020
  QPushButton* verifyEntry = nullptr;
  QPushButton* verifyExit = nullptr;
  QCheckBox* useFirst = nullptr;  // 1040
  QCheckBox* useLast = nullptr;   // 1041
  QComboBox* groups[3] = {};      // 1018, 1021, 1022
  QCheckBox* hidden = nullptr;    // 1191
  VariablesBox* variables = nullptr;
  // A strategy has the three check boxes; a trading rule has these two lists instead.
  QComboBox* objective = nullptr;  // 1138
  QComboBox* exitJoin = nullptr;   // 1137
  QPushButton* entryButtons[3] = {};  // Builder, Verify, Help of the entry string
  QPushButton* exitButtons[3] = {};
};

class RankPage : public QWidget {
  Q_OBJECT
 public:
  // Without variables (the AutoSearch Setup's page) the Builder takes no variable names.
  explicit RankPage(QWidget* parent, bool withVariables = true);

  QRadioButton* alphabetical = nullptr;  // 1562
  QRadioButton* byFormula = nullptr;     // 1252
  QComboBox* order = nullptr;            // 1564: Ascending, Descending
  FormulaEdit* formula = nullptr;        // 1317
  QPushButton* builder = nullptr;        // 1467
  QPushButton* verify = nullptr;         // 1565
  QPushButton* help = nullptr;           // 7
  VariablesBox* variables = nullptr;

  // Enables the order, the formula and its buttons unless the symbols go alphabetically.
  void EnableRankControls();
};

class OrderTypesPage : public QWidget {
  Q_OBJECT
 public:
  // Without variables (the AutoSearch Setup's page) the Builders take no variable names.
  explicit OrderTypesPage(QWidget* parent, bool withVariables = true);

  QComboBox* entryOrder = nullptr;   // 1704: Market, Limit, Stop
  QComboBox* exitOrder = nullptr;    // 1705
  FormulaEdit* entryPrice = nullptr; // 1703
  FormulaEdit* exitPrice = nullptr;  // 1702
  VariablesBox* variables = nullptr;
};

// The entries of a Rank Selection and an Order Types page into the form, and back.
void ReadRankAndOrderPages(const RankPage* rank, const OrderTypesPage* orders, StrategyForm* form);
void ShowRankAndOrderPages(RankPage* rank, OrderTypesPage* orders, const StrategyForm& form);

// The frame of a setup dialog: the name entry with its label, the tab control, and OK, Cancel
// and Help (showing the topic) wired to the dialog; a null name or tab control is left out.
// Returns the button box (already in the layout).
QDialogButtonBox* LayOutSetupDialog(QDialog* dialog, const char* nameLabel, QLineEdit* name, QTabWidget* tabs,
                                    int helpTopic);

// The three pages in a tab control, their variables boxes kept in step.
class SetupPages : public QObject {
  Q_OBJECT
 public:
  // Rank Selection and Order Types only `withRankAndOrders` (then null otherwise).
  SetupPages(QTabWidget* tabs, SetupKind kind, bool withRankAndOrders = true);

  GeneralPage* general = nullptr;
  RankPage* rank = nullptr;
  OrderTypesPage* orders = nullptr;

  // The entries of the pages, and the pages filled from a form (a page that is not there gives
  // and takes nothing).
  StrategyForm Read() const;
  void Show(const StrategyForm& form);
  // The whole-setup copy of the formula edits' context menu, and its paste.
  StrategyCopy CopyOf() const;
  void Paste(const StrategyCopy& copy);

  const VariablesModel& Variables() const;
  // Shows `model` on all three pages.
  void SetVariables(const VariablesModel& model);

 private:
  void Spread(VariablesBox* from);
  std::vector<VariablesBox*> Boxes() const;
  bool spreading_ = false;
};

}  // namespace mv
