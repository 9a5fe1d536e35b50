#include "setups/ui/SetupPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

#include "core/HelpTopic.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/FormulaVerifiers.h"
#include "setups/StrategySetupForm.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "setups/ui/VariablesBox.h"

namespace mv {
namespace {

QPushButton* Button(const char* text, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(name);
  return button;
}

FormulaEdit* Formula(QWidget* parent, int item, int limit) {
  auto* edit = new FormulaEdit(parent, item);
  edit->setObjectName(QString("c%1").arg(item));
  edit->SetMaxLength(limit);
  return edit;
}

// A formula edit with its Builder, Verify and Help buttons in a row beneath it. `verify`
// returns the verifier's answer for the edit's text; the builder opens with the given flags.
struct FormulaButtons {
  QPushButton* builder;
  QPushButton* verify;
  QPushButton* help;
};
FormulaButtons AddFormulaRow(QWidget* page, QVBoxLayout* layout, const QString& label, FormulaEdit* edit,
                             int builderItem, int verifyItem, int helpItem, int helpTopic, int operators,
                             std::function<VerifyResult(const std::string&)> verify) {
  layout->addWidget(new QLabel(label, page));
  layout->addWidget(edit, 1);
  auto* row = new QHBoxLayout;
  FormulaButtons b{Button("&Builder", QString("c%1").arg(builderItem), page),
                   Button("V&erify", QString("c%1").arg(verifyItem), page),
                   Button("&Help", QString("c%1").arg(helpItem), page)};
  row->addStretch();
  for (QPushButton* button : {b.builder, b.verify, b.help}) row->addWidget(button);
  layout->addLayout(row);
  QObject::connect(b.builder, &QPushButton::clicked, page,
                   [page, edit, operators] { OpenCalculationBuilder(page, edit, operators, 1, 0); });
  QObject::connect(b.verify, &QPushButton::clicked, page, [page, edit, verify] {
    ShowVerifyResult(page, verify(edit->toPlainText().toStdString()), nullptr, edit);
  });
  QObject::connect(b.help, &QPushButton::clicked, page, [page, helpTopic] { ShowHelpTopic(page, helpTopic); });
  return b;
}

QComboBox* OrderCombo(QWidget* parent, int item) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString("c%1").arg(item));
  combo->addItems({"Market", "Limit", "Stop"});
  return combo;
}

}  // namespace

GeneralPage::GeneralPage(QWidget* parent) : QWidget(parent) {
  setObjectName("generalPage");
  entry = Formula(this, kEntryStringItem, static_cast<int>(kStrategyFormulaLength));
  exit = Formula(this, kExitStringItem, static_cast<int>(kStrategyFormulaLength));
  variables = new VariablesBox(this);

  auto* formulas = new QVBoxLayout;
  auto verifyString = [this](int item) {
    return [this, item](const std::string& text) {
      return VerifyStrategyString(text, item, kVerifyReport, -1, variables->Model());
    };
  };
  FormulaButtons entryButtons = AddFormulaRow(this, formulas, "Entry String:", entry, 9, 3, 7,
                                              kStrategyGeneralHelp, 1, verifyString(kEntryStringItem));
  FormulaButtons exitButtons = AddFormulaRow(this, formulas, "Exit String:", exit, 10, 4, 8,
                                             kStrategyGeneralHelp, 1, verifyString(kExitStringItem));
  entryButtons.verify->setText("&Verify");
  verifyEntry = entryButtons.verify;
  verifyExit = exitButtons.verify;

  auto* side = new QVBoxLayout;
  auto* groupBox = new QGroupBox("Strategy Groups", this);
  auto* groupLayout = new QVBoxLayout(groupBox);
  const int groupItems[3] = {1018, 1021, 1022};
  for (int i = 0; i < 3; ++i) {
    groups[i] = new QComboBox(groupBox);
    groups[i]->setObjectName(QString("c%1").arg(groupItems[i]));
    groups[i]->setEditable(true);
    groups[i]->setInsertPolicy(QComboBox::NoInsert);
    groupLayout->addWidget(groups[i]);
  }
  useFirst = new QCheckBox("Use First Trade", this);
  useFirst->setObjectName("c1040");
  useLast = new QCheckBox("Use Last Trade", this);
  useLast->setObjectName("c1041");
  hidden = new QCheckBox("Hide Strategy", this);
  hidden->setObjectName("c1191");
  side->addWidget(new QLabel("Variables:", this));
  side->addWidget(variables, 1);
  side->addWidget(groupBox);
  side->addWidget(useFirst);
  side->addWidget(useLast);
  side->addWidget(hidden);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(formulas, 3);
  layout->addLayout(side, 2);
}

RankPage::RankPage(QWidget* parent) : QWidget(parent) {
  setObjectName("rankPage");
  alphabetical = new QRadioButton("Select Symbols Alphabetically", this);
  alphabetical->setObjectName("c1562");
  byFormula = new QRadioButton("Select Symbols Using Custom Formula", this);
  byFormula->setObjectName("c1252");
  order = new QComboBox(this);
  order->setObjectName("c1564");
  order->addItems({"Ascending", "Descending"});
  formula = Formula(this, kRankFormulaItem, static_cast<int>(kRankFormulaLength));
  variables = new VariablesBox(this);
  variables->countLabel->hide();

  auto* left = new QVBoxLayout;
  left->addWidget(alphabetical);
  left->addWidget(byFormula);
  auto* orderRow = new QHBoxLayout;
  orderRow->addWidget(new QLabel("Order:", this));
  orderRow->addWidget(order);
  orderRow->addStretch();
  left->addLayout(orderRow);
  FormulaButtons b = AddFormulaRow(this, left, "Custom Formula:", formula, 1467, 1565, 7, kStrategyFormulaHelp, 0,
                                   [this](const std::string& text) {
                                     return VerifyCalculation(text, kRankFormulaItem, 0, -1, variables->Model());
                                   });
  builder = b.builder;
  verify = b.verify;
  help = b.help;
  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel("Variables:", this));
  side->addWidget(variables, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 3);
  layout->addLayout(side, 2);
  connect(alphabetical, &QRadioButton::toggled, this, &RankPage::EnableRankControls);
  alphabetical->setChecked(true);
  EnableRankControls();
}

void RankPage::EnableRankControls() {
  const bool on = !alphabetical->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{order, formula, builder, verify, help}) w->setEnabled(on);
}

OrderTypesPage::OrderTypesPage(QWidget* parent) : QWidget(parent) {
  setObjectName("orderTypesPage");
  entryOrder = OrderCombo(this, 1704);
  exitOrder = OrderCombo(this, 1705);
  entryPrice = Formula(this, kEntryPriceItem, static_cast<int>(kStrategyFormulaLength));
  exitPrice = Formula(this, kExitPriceItem, static_cast<int>(kStrategyFormulaLength));
  variables = new VariablesBox(this);
  variables->countLabel->hide();

  auto* left = new QVBoxLayout;
  auto addSide = [&](const char* title, QComboBox* combo, FormulaEdit* edit, int builderItem, int verifyItem,
                     int helpItem, int item) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromLatin1(title), this));
    row->addWidget(combo);
    row->addStretch();
    left->addLayout(row);
    AddFormulaRow(this, left, "Price:", edit, builderItem, verifyItem, helpItem, kStrategyFormulaHelp, 0,
                  [this, item](const std::string& text) {
                    return VerifyCalculation(text, item, 0, -1, variables->Model());
                  });
  };
  addSide("Entry Order Type:", entryOrder, entryPrice, 1467, 1565, 7, kEntryPriceItem);
  addSide("Exit Order Type:", exitOrder, exitPrice, 1468, 1566, 8, kExitPriceItem);
  // A new order type brings the sample price of that type.
  connect(entryOrder, &QComboBox::activated, this,
          [this](int index) { entryPrice->SetStoredText(OrderSampleText(true, index)); });
  connect(exitOrder, &QComboBox::activated, this,
          [this](int index) { exitPrice->SetStoredText(OrderSampleText(false, index)); });
  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel("Variables:", this));
  side->addWidget(variables, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 3);
  layout->addLayout(side, 2);
}

SetupPages::SetupPages(QTabWidget* tabs) : QObject(tabs) {
  general = new GeneralPage(tabs);
  rank = new RankPage(tabs);
  orders = new OrderTypesPage(tabs);
  tabs->addTab(general, "General");
  tabs->addTab(rank, "Rank Selection");
  tabs->addTab(orders, "Order Types");
  for (VariablesBox* box : {general->variables, rank->variables, orders->variables}) {
    connect(box, &VariablesBox::variablesChanged, this, [this, box] { Spread(box); });
  }
}

const VariablesModel& SetupPages::Variables() const { return general->variables->Model(); }

void SetupPages::SetVariables(const VariablesModel& model) {
  for (VariablesBox* box : {general->variables, rank->variables, orders->variables}) box->SetModel(model);
}

void SetupPages::Spread(VariablesBox* from) {
  if (spreading_) return;
  spreading_ = true;
  for (VariablesBox* box : {general->variables, rank->variables, orders->variables}) {
    if (box != from) box->SetModel(from->Model(), from->SelectedRow());
  }
  spreading_ = false;
}

}  // namespace mv
