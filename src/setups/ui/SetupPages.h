// The three pages of a setup dialog that holds a whole strategy: General (entry and exit
// strings, trades used, groups, variables), Rank Selection (the order in which symbols are
// bought) and Order Types (entry and exit order kinds with their price formulas). The Strategy
// Setup and Trading Rule Setup dialogs both lay them into their tabs. Each page carries a
// variables box; SetupPages keeps the three boxes showing one model.
#pragma once

#include <QWidget>

#include "setups/SetupVariables.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace mv {

class FormulaEdit;
class VariablesBox;

class GeneralPage : public QWidget {
  Q_OBJECT
 public:
  explicit GeneralPage(QWidget* parent);

  FormulaEdit* entry = nullptr;  // 1019
  FormulaEdit* exit = nullptr;   // 1020
  QPushButton* verifyEntry = nullptr;
  QPushButton* verifyExit = nullptr;
  QCheckBox* useFirst = nullptr;  // 1040
  QCheckBox* useLast = nullptr;   // 1041
  QComboBox* groups[3] = {};      // 1018, 1021, 1022
  QCheckBox* hidden = nullptr;    // 1191
  VariablesBox* variables = nullptr;
};

class RankPage : public QWidget {
  Q_OBJECT
 public:
  explicit RankPage(QWidget* parent);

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
  explicit OrderTypesPage(QWidget* parent);

  QComboBox* entryOrder = nullptr;   // 1704: Market, Limit, Stop
  QComboBox* exitOrder = nullptr;    // 1705
  FormulaEdit* entryPrice = nullptr; // 1703
  FormulaEdit* exitPrice = nullptr;  // 1702
  VariablesBox* variables = nullptr;
};

// The three pages in a tab control, their variables boxes kept in step.
class SetupPages : public QObject {
  Q_OBJECT
 public:
  explicit SetupPages(QTabWidget* tabs);

  GeneralPage* general = nullptr;
  RankPage* rank = nullptr;
  OrderTypesPage* orders = nullptr;

  const VariablesModel& Variables() const;
  // Shows `model` on all three pages.
  void SetVariables(const VariablesModel& model);

 private:
  void Spread(VariablesBox* from);
  bool spreading_ = false;
};

}  // namespace mv
