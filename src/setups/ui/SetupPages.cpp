/*
 * Builds the General, Rank Selection and Order Types pages of a setup dialog, and moves a
 * StrategyForm or StrategyCopy between those pages and their widgets. Each page puts its entries
 * on the left and a VariablesBox on the right. AddFormulaRow gives every formula edit a row of
 * Builder, Verify and Help buttons. SetupPages creates the pages in a tab control. When one
 * variables box reports a change, Spread copies that model into the other boxes. Read and Show
 * move data between the widgets and a form, and CopyOf and Paste convert between the form and the
 * flat copy record, using the strategy or trading-rule fields depending on whether the General
 * page has an objective list.
 */
#include "setups/ui/SetupPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "core/DpiScale.h"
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

// The object name is "c" plus the item, so item 1019 gives "c1019". The length cap is applied
// through SetMaxLength.
FormulaEdit* Formula(QWidget* parent, int item, int limit) {
  auto* edit = new FormulaEdit(parent, item);
  edit->setObjectName(QString("c%1").arg(item));
  edit->SetMaxLength(limit);
  return edit;
}

// A formula edit with its Builder, Verify and Help buttons in a row beneath it. `verify`
// returns the verifier's answer for the edit's text; the builder opens with the flags of `field`.
struct FormulaButtons {
  QPushButton* builder;
  QPushButton* verify;
  QPushButton* help;
};
// The edit gets stretch factor 1, so it takes the spare height of the column. The three
// connections use `page` as their context, so Qt drops them when the page is destroyed.
FormulaButtons AddFormulaRow(QWidget* page, QVBoxLayout* layout, const QString& label, FormulaEdit* edit,
                             int builderItem, int verifyItem, int helpItem, int helpTopic, BuilderField field,
                             std::function<VerifyResult(const std::string&)> verify) {
  layout->addWidget(new QLabel(label, page));
  layout->addWidget(edit, 1);
  auto* row = new QHBoxLayout;
  FormulaButtons b{Button("&Builder", QString("c%1").arg(builderItem), page),
                   Button("V&erify", QString("c%1").arg(verifyItem), page),
                   Button("&Help", QString("c%1").arg(helpItem), page)};
  // The stretch comes before the buttons, which pushes the three of them to the right edge of the
  // row.
  row->addStretch();
  for (QPushButton* button : {b.builder, b.verify, b.help}) row->addWidget(button);
  layout->addLayout(row);
  QObject::connect(b.builder, &QPushButton::clicked, page,
                   [page, edit, field] { OpenCalculationBuilder(page, edit, field); });
  // The verifier runs on the edit's text as it is at each click, not at creation. Its answer is
  // shown against the edit.
  QObject::connect(b.verify, &QPushButton::clicked, page, [page, edit, verify] {
    ShowVerifyResult(page, verify(edit->toPlainText().toStdString()), nullptr, edit);
  });
  QObject::connect(b.help, &QPushButton::clicked, page, [page, helpTopic] { ShowHelpTopic(page, helpTopic); });
  return b;
}

// The builder of a rank formula or an order price: with the page's variables, or (on the
// AutoSearch pages, which have none) without.
BuilderField CalculationField(bool withVariables) {
  return withVariables ? BuilderField::SetupCalculation : BuilderField::PlainCalculation;
}

// A page: its own entries on the left, the variables box on the right.
void LayOutPage(QWidget* page, QVBoxLayout* left, VariablesBox* variables) {
  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel("Variables:", page));
  side->addWidget(variables, 1);
  // The 3:2 stretch gives the page's own entries three fifths of the spare width and the variables
  // box two fifths.
  auto* layout = new QHBoxLayout(page);
  layout->addLayout(left, 3);
  layout->addLayout(side, 2);
}

// The indexes 0, 1 and 2 are what ReadRankAndOrderPages stores as the order kind, and what Paste
// clamps copied kinds to.
QComboBox* OrderCombo(QWidget* parent, int item) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString("c%1").arg(item));
  combo->addItems({"Market", "Limit", "Stop"});
  return combo;
}

}  // namespace

GeneralPage::GeneralPage(QWidget* parent, SetupKind kind) : QWidget(parent) {
  setObjectName("generalPage");
  entry = Formula(this, kEntryStringItem, static_cast<int>(kStrategyFormulaLength));
  exit = Formula(this, kExitStringItem, static_cast<int>(kStrategyFormulaLength));
  variables = new VariablesBox(this);

  auto* formulas = new QVBoxLayout;
  // The verifier reaches the variables through `this`, so it checks against the model as it is
  // when Verify is clicked.
  auto verifyString = [this](int item) {
    return [this, item](const std::string& text) {
      return VerifyStrategyString(text, item, kVerifyReport, -1, variables->Model());
    };
  };
  // The entry buttons are named c9, c3 and c7 and the exit buttons c10, c4 and c8. Both rows share
  // one help topic.
  FormulaButtons entryButtons = AddFormulaRow(this, formulas, "Entry String:", entry, 9, 3, 7,
                                              kStrategyGeneralHelp, BuilderField::ConditionString,
                                              verifyString(kEntryStringItem));
  FormulaButtons exitButtons = AddFormulaRow(this, formulas, "Exit String:", exit, 10, 4, 8,
                                             kStrategyGeneralHelp, BuilderField::ConditionString,
                                             verifyString(kExitStringItem));
  // Both rows are built with "V&erify". Renaming only the entry button gives it Alt+V, while the
  // exit button keeps Alt+E.
  entryButtons.verify->setText("&Verify");
  verifyEntry = entryButtons.verify;
  verifyExit = exitButtons.verify;
  this->entryButtons[0] = entryButtons.builder;
  this->entryButtons[1] = entryButtons.verify;
  this->entryButtons[2] = entryButtons.help;
  this->exitButtons[0] = exitButtons.builder;
  this->exitButtons[1] = exitButtons.verify;
  this->exitButtons[2] = exitButtons.help;
  // `rule` chooses the group box title, the three group item numbers and what fills the right
  // column below the groups.
  const bool rule = kind == SetupKind::TradingRule;

  auto* side = new QVBoxLayout;
  auto* groupBox = new QGroupBox(rule ? "Trading Rule Groups" : "Strategy Groups", this);
  auto* groupLayout = new QVBoxLayout(groupBox);
  const int groupItems[3] = {rule ? 1201 : 1018, rule ? 1202 : 1021, rule ? 1203 : 1022};
  for (int i = 0; i < 3; ++i) {
    groups[i] = new QComboBox(groupBox);
    groups[i]->setObjectName(QString("c%1").arg(groupItems[i]));
    // The user can type a group that is not in the list. The typed text is not added to the list,
    // but currentText still returns it to Read.
    groups[i]->setEditable(true);
    groups[i]->setInsertPolicy(QComboBox::NoInsert);
    groupLayout->addWidget(groups[i]);
  }
  // These check boxes are created for both kinds. For a trading rule they are only hidden, so Read
  // and Show can use them without null checks.
  useFirst = new QCheckBox("Use First Trade", this);
  useFirst->setObjectName("c1040");
  useLast = new QCheckBox("Use Last Trade", this);
  useLast->setObjectName("c1041");
  hidden = new QCheckBox("Hide Strategy", this);
  hidden->setObjectName("c1191");
  side->addWidget(new QLabel("Variables:", this));
  side->addWidget(variables, 1);
  side->addWidget(groupBox);
  // `objective` and `exitJoin` are created only for a trading rule. CopyOf and Paste test
  // `objective == nullptr` to tell a strategy from a rule.
  if (rule) {
    for (QCheckBox* box : {useFirst, useLast, hidden}) box->hide();
    objective = new QComboBox(this);
    objective->setObjectName("c1138");
    objective->addItems({"Long Positions", "Short Positions", "Either Long or Short Positions"});
    // No entries are added to `exitJoin` here, which is why Paste checks count() before selecting
    // in it.
    exitJoin = new QComboBox(this);
    exitJoin->setObjectName("c1137");
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel("Objective:", this), 0, 0);
    lists->addWidget(objective, 0, 1);
    lists->addWidget(new QLabel("Join Exit String:", this), 1, 0);
    lists->addWidget(exitJoin, 1, 1);
    side->addLayout(lists);
  } else {
    side->addWidget(useFirst);
    side->addWidget(useLast);
    side->addWidget(hidden);
  }

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(formulas, 3);
  layout->addLayout(side, 2);
}

RankPage::RankPage(QWidget* parent, bool withVariables) : QWidget(parent) {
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
  FormulaButtons b = AddFormulaRow(this, left, "Custom Formula:", formula, 1467, 1565, 7, kStrategyFormulaHelp,
                                   CalculationField(withVariables),
                                   [this](const std::string& text) {
                                     return VerifyCalculation(text, kRankFormulaItem, 0, -1, variables->Model());
                                   });
  builder = b.builder;
  verify = b.verify;
  help = b.help;
  LayOutPage(this, left, variables);
  // Only `alphabetical` is watched. The two radio buttons share a parent and are auto-exclusive,
  // so checking `byFormula` unchecks `alphabetical` and fires its toggled signal. The direct call
  // below sets the enabled state even when no signal fires.
  connect(alphabetical, &QRadioButton::toggled, this, &RankPage::EnableRankControls);
  alphabetical->setChecked(true);
  EnableRankControls();
}

void RankPage::EnableRankControls() {
  const bool on = !alphabetical->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{order, formula, builder, verify, help}) w->setEnabled(on);
}

OrderTypesPage::OrderTypesPage(QWidget* parent, bool withVariables) : QWidget(parent) {
  setObjectName("orderTypesPage");
  entryOrder = OrderCombo(this, 1704);
  exitOrder = OrderCombo(this, 1705);
  entryPrice = Formula(this, kEntryPriceItem, static_cast<int>(kStrategyFormulaLength));
  exitPrice = Formula(this, kExitPriceItem, static_cast<int>(kStrategyFormulaLength));
  variables = new VariablesBox(this);
  variables->countLabel->hide();

  auto* left = new QVBoxLayout;
  // `[&]` captures the locals safely because addSide runs only inside this constructor. The
  // verifier it stores instead captures `this` and `item` by value, since it outlives the
  // constructor.
  auto addSide = [&](const char* title, QComboBox* combo, FormulaEdit* edit, int builderItem, int verifyItem,
                     int helpItem, int item) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromLatin1(title), this));
    row->addWidget(combo);
    row->addStretch();
    left->addLayout(row);
    AddFormulaRow(this, left, "Price:", edit, builderItem, verifyItem, helpItem, kStrategyFormulaHelp,
                  CalculationField(withVariables),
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
  LayOutPage(this, left, variables);
}

QDialogButtonBox* LayOutSetupDialog(QDialog* dialog, const char* nameLabel, QLineEdit* name, QTabWidget* tabs,
                                    int helpTopic) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QDialogButtonBox::Ok)->setObjectName("okButton");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("c1372");
  // OK and Cancel go through the dialog's accept and reject, so a subclass that overrides accept
  // gets to check the entries first.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, dialog, [dialog, helpTopic] { ShowHelpTopic(dialog, helpTopic); });
  auto* layout = new QVBoxLayout(dialog);
  if (name != nullptr) {
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QString::fromLatin1(nameLabel), dialog));
    nameRow->addWidget(name, 1);
    layout->addLayout(nameRow);
  }
  if (tabs != nullptr) {
    layout->addWidget(tabs, 1);
    // The dialog is resized only when it has tabs. The size is 760 by 540 units scaled for the
    // screen's DPI.
    dialog->resize(ScaleForDpiX(760), ScaleForDpiY(540));
  }
  return buttons;
}

// The object is parented to the tab control, so it is deleted with it. The pages are built with
// variables, so their Builders take variable names.
SetupPages::SetupPages(QTabWidget* tabs, SetupKind kind, bool withRankAndOrders) : QObject(tabs) {
  general = new GeneralPage(tabs, kind);
  tabs->addTab(general, "General");
  if (withRankAndOrders) {
    rank = new RankPage(tabs);
    orders = new OrderTypesPage(tabs);
    tabs->addTab(rank, "Rank Selection");
    tabs->addTab(orders, "Order Types");
  }
  for (VariablesBox* box : Boxes()) {
    // The lambda captures `box`, so Spread knows which box changed and leaves that one alone.
    connect(box, &VariablesBox::variablesChanged, this, [this, box] { Spread(box); });
  }
}

// The General box always comes first. The list holds one box, or three when the other two pages
// exist.
std::vector<VariablesBox*> SetupPages::Boxes() const {
  std::vector<VariablesBox*> boxes{general->variables};
  if (rank) boxes.push_back(rank->variables);
  if (orders) boxes.push_back(orders->variables);
  return boxes;
}

// Only the General box is read. This holds because Spread keeps every box showing the same model.
const VariablesModel& SetupPages::Variables() const { return general->variables->Model(); }

void SetupPages::SetVariables(const VariablesModel& model) {
  for (VariablesBox* box : Boxes()) box->SetModel(model);
}

// The flag makes change signals raised while the copies are being set return at once instead of
// spreading again. The source's selected row goes with its model, so an edit in the Rank box
// leaves the General and Order Types boxes showing the same model with the same row selected.
void SetupPages::Spread(VariablesBox* from) {
  if (spreading_) return;
  spreading_ = true;
  for (VariablesBox* box : Boxes()) {
    if (box != from) box->SetModel(from->Model(), from->SelectedRow());
  }
  spreading_ = false;
}

}  // namespace mv

namespace mv {

// The General fields are read for both kinds, including the hidden check boxes of a trading rule.
// The objective and exit join lists are not part of the form; CopyOf reads them directly.
StrategyForm SetupPages::Read() const {
  StrategyForm form;
  form.entry = general->entry->toPlainText().toStdString();
  form.exit = general->exit->toPlainText().toStdString();
  form.variables = Variables();
  form.useFirst = general->useFirst->isChecked();
  form.useLast = general->useLast->isChecked();
  for (int i = 0; i < 3; ++i) form.groups[i] = general->groups[i]->currentText().toStdString();
  form.hidden = general->hidden->isChecked();
  ReadRankAndOrderPages(rank, orders, &form);
  return form;
}

void ReadRankAndOrderPages(const RankPage* rank, const OrderTypesPage* orders, StrategyForm* form) {
  if (rank) {
    form->alphabetical = rank->alphabetical->isChecked();
    // Index 1 of the order list is "Descending"; any other index counts as ascending.
    form->descending = rank->order->currentIndex() == 1;
    form->rankFormula = rank->formula->toPlainText().toStdString();
  }
  if (orders) {
    form->entryOrder = orders->entryOrder->currentIndex();
    form->exitOrder = orders->exitOrder->currentIndex();
    form->entryPrice = orders->entryPrice->toPlainText().toStdString();
    form->exitPrice = orders->exitPrice->toPlainText().toStdString();
  }
}

void ShowRankAndOrderPages(RankPage* rank, OrderTypesPage* orders, const StrategyForm& form) {
  if (rank) {
    (form.alphabetical ? rank->alphabetical : rank->byFormula)->setChecked(true);
    rank->order->setCurrentIndex(form.descending ? 1 : 0);
    rank->formula->SetStoredText(form.rankFormula);
    rank->EnableRankControls();
  }
  if (orders) {
    orders->entryOrder->setCurrentIndex(form.entryOrder);
    orders->exitOrder->setCurrentIndex(form.exitOrder);
    orders->entryPrice->SetStoredText(form.entryPrice);
    orders->exitPrice->SetStoredText(form.exitPrice);
  }
}

void SetupPages::Show(const StrategyForm& form) {
  general->entry->SetStoredText(form.entry);
  general->exit->SetStoredText(form.exit);
  general->useFirst->setChecked(form.useFirst);
  general->useLast->setChecked(form.useLast);
  for (int i = 0; i < 3; ++i) general->groups[i]->setCurrentText(QString::fromStdString(form.groups[i]));
  general->hidden->setChecked(form.hidden);
  ShowRankAndOrderPages(rank, orders, form);
  SetVariables(form.variables);
}

// The copy takes the strategy fields or the rule fields depending on the objective list. Rank and
// order fields are filled only when their pages exist.
StrategyCopy SetupPages::CopyOf() const {
  const StrategyForm form = Read();
  StrategyCopy copy;
  copy.entryFormula = form.entry;
  copy.exitFormula = form.exit;
  (void)form.variables.Text(copy.variables);
  if (general->objective == nullptr) {
    copy.useFirstTrade = form.useFirst ? 1 : 0;
    copy.useLastTrade = form.useLast ? 1 : 0;
    copy.group1 = form.groups[0];
    copy.group2 = form.groups[1];
    copy.group3 = form.groups[2];
    copy.hideStrategy = form.hidden ? 1 : 0;
  } else {
    copy.exitRule = general->exitJoin->currentIndex();
    copy.longShort = general->objective->currentIndex();
    copy.ruleGroup1 = form.groups[0];
    copy.ruleGroup2 = form.groups[1];
    copy.ruleGroup3 = form.groups[2];
  }
  if (rank) {
    // The custom-formula flag is built from the negated alphabetical choice together with the
    // formula text.
    copy.rankByCustomFormula = RankByCustomFormulaField(true, !form.alphabetical, form.rankFormula);
    copy.rankOrder = form.descending ? 1 : 0;
    copy.rankFormula = form.rankFormula;
  }
  if (orders) {
    copy.entryOrderType = form.entryOrder;
    copy.entryPriceFormula = form.entryPrice;
    copy.exitOrderType = form.exitOrder;
    copy.exitPriceFormula = form.exitPrice;
  }
  return copy;
}

void SetupPages::Paste(const StrategyCopy& copy) {
  // Paste starts from the current entries. This keeps the entry and exit text when those edits are
  // read-only or disabled, and keeps the check boxes of a trading rule, which the copy does not
  // set.
  StrategyForm form = Read();
  // Order kinds outside 0..2 fall back to 0, which is Market. So a copied 5 or -1 both become 0.
  const auto kind = [](int32_t order) { return order >= 0 && order <= 2 ? order : 0; };
  if (!general->entry->IsReadOnlyOrDisabled()) form.entry = FromStoredLineEnds(copy.entryFormula);
  if (!general->exit->IsReadOnlyOrDisabled()) form.exit = FromStoredLineEnds(copy.exitFormula);
  form.variables = VariablesModel::FromText(copy.variables);
  if (general->objective == nullptr) {
    form.useFirst = copy.useFirstTrade != 0;
    form.useLast = copy.useLastTrade != 0;
    form.groups[0] = copy.group1;
    form.groups[1] = copy.group2;
    form.groups[2] = copy.group3;
    form.hidden = copy.hideStrategy != 0;
  } else {
    form.groups[0] = copy.ruleGroup1;
    form.groups[1] = copy.ruleGroup2;
    form.groups[2] = copy.ruleGroup3;
    // The objective has no field in the form, so it is set on the list directly. A value outside
    // 0..2 leaves the current choice alone.
    if (copy.longShort >= 0 && copy.longShort <= 2) general->objective->setCurrentIndex(copy.longShort);
    if (AppliesExitRule(copy.exitRule) && general->exitJoin->count() > 0) {
      general->exitJoin->setCurrentIndex(copy.exitRule);
    }
  }
  // The rank and order fields are filled even without those pages; Show then skips them through
  // the null checks in ShowRankAndOrderPages. Descending is set only when the copied order is
  // exactly 1.
  form.alphabetical = copy.rankByCustomFormula == 0;
  form.descending = copy.rankOrder == 1;
  form.rankFormula = FromStoredLineEnds(copy.rankFormula);
  form.entryOrder = kind(copy.entryOrderType);
  form.exitOrder = kind(copy.exitOrderType);
  form.entryPrice = FromStoredLineEnds(copy.entryPriceFormula);
  form.exitPrice = FromStoredLineEnds(copy.exitPriceFormula);
  Show(form);
}

}  // namespace mv
