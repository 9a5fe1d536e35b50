/*
 * Builds the widgets that edit an ASCII price source: a directory, four combo boxes, five product
 * strings and a two-list field layout editor. LayoutEditorWidget mirrors a LayoutEditor model:
 * each button runs one model step, Refresh rebuilds both lists from the model, and the user's
 * selections are written back into it. AsciiFormatGroup's Show puts an AsciiSourceState into the
 * widgets and Values reads one back.
 */
#include "jobs/ui/AsciiFormatGroup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

#include "core/ui/DialogHelpers.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {
namespace {

// Converts with the view's explicit length, so the view needs no terminating zero.
QString AsciiGroupText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QComboBox* AsciiGroupCombo(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  return combo;
}

}  // namespace

LayoutEditorWidget::LayoutEditorWidget(const std::vector<LayoutField>& fields, const QString& layoutTitle,
                                       QWidget* parent)
    : QWidget(parent), editor(fields) {
  available_ = new QListWidget(this);
  available_->setObjectName("availableFields");
  layout_ = new QListWidget(this);
  layout_->setObjectName("layoutFields");
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  struct Button {
    const char* text;
    const char* name;
    DialogCheck (LayoutEditor::*run)();
  };
  for (const Button& b : {Button{"---->", "moveInButton", &LayoutEditor::MoveIn},
                          Button{"<----", "moveOutButton", &LayoutEditor::MoveOut},
                          Button{"Up", "upButton", &LayoutEditor::MoveUp},
                          Button{"Down", "downButton", &LayoutEditor::MoveDown}}) {
    auto* button = new QPushButton(AsciiGroupText(b.text), this);
    button->setObjectName(b.name);
    connect(button, &QPushButton::clicked, this, [this, run = b.run] { Run(run); });
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel(AsciiGroupText("Available Fields:"), this), 0, 0);
  grid->addWidget(new QLabel(layoutTitle, this), 0, 2);
  grid->addWidget(available_, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(layout_, 1, 2);
  // Selections are written to the model only when the user makes them; Refresh sets refreshing_
  // while it clears and refills the lists, so the row changes it causes never overwrite the
  // model's selections.
  connect(available_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!refreshing_) editor.availableSelection = row;
  });
  connect(layout_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!refreshing_) editor.layoutSelection = row;
  });
  Refresh();
}

void LayoutEditorWidget::Load(std::string_view codes, bool selectFirst) {
  editor.Load(codes);
  // With selectFirst the first layout field is selected, or none (-1) when the loaded layout is
  // empty.
  if (selectFirst) editor.layoutSelection = editor.layout.empty() ? -1 : 0;
  Refresh();
}

void LayoutEditorWidget::Run(DialogCheck (LayoutEditor::*run)()) {
  // The lists are redrawn before the check is shown, so they show the model's state even when the
  // step failed.
  const DialogCheck check = (editor.*run)();
  Refresh();
  if (!check.Passed()) ShowCheck(this, check);
}

std::string LayoutEditorWidget::Codes() const {
  std::string text;
  // Joins the codes with commas and no spaces: codes 3, 1 and 7 give "3,1,7"; an empty layout
  // gives an empty text.
  for (int32_t code : editor.Codes()) text += (text.empty() ? "" : ",") + std::to_string(code);
  return text;
}

void LayoutEditorWidget::Refresh() {
  refreshing_ = true;
  // Each list widget is cleared, refilled with its model list's labels and given the model's
  // selection, where -1 leaves no row current.
  for (auto [list, items, selection] : {std::tuple{available_, &editor.available, editor.availableSelection},
                                        std::tuple{layout_, &editor.layout, editor.layoutSelection}}) {
    list->clear();
    for (const LayoutField& f : *items) list->addItem(AsciiGroupText(f.label));
    list->setCurrentRow(selection);
  }
  refreshing_ = false;
}

AsciiFormatGroup::AsciiFormatGroup(const std::vector<LayoutField>& fields, const char* const (&stringLabels)[5],
                                   const QString& layoutTitle, QWidget* parent)
    : QGroupBox(AsciiGroupText("ASCII Format Import"), parent) {
  directory = new QLineEdit(this);
  directory->setObjectName("directoryEdit");
  directory->setMaxLength(240);
  auto* browse = new QPushButton(AsciiGroupText("Browse"), this);
  browse->setObjectName("browseButton");
  delimiter = AsciiGroupCombo(this, "delimiterCombo");
  // Each combo keeps its code as item data; Show selects by that data and Values reads it back, so
  // a state holds codes, not row positions.
  delimiter->addItem(AsciiGroupText("Comma"), 0);
  delimiter->addItem(AsciiGroupText("Tab"), 1);
  symbol = AsciiGroupCombo(this, "symbolCombo");
  symbol->addItem(AsciiGroupText("From Filename"), 0);
  symbol->addItem(AsciiGroupText("From Field In File"), 1);
  product = AsciiGroupCombo(this, "productCombo");
  for (const AsciiProductChoice& p : kAsciiProducts) product->addItem(AsciiGroupText(p.label), p.product);
  bypass = AsciiGroupCombo(this, "bypassCombo");
  bypass->addItem(AsciiGroupText("No"), 0);
  bypass->addItem(AsciiGroupText("Yes"), 1);
  layout = new LayoutEditorWidget(fields, layoutTitle, this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(AsciiGroupText("Directory:"), this), 0, 0);
  grid->addWidget(directory, 0, 1, 1, 3);
  grid->addWidget(browse, 0, 4);
  // The combos fill rows 1 to 4 of columns 0 and 1, the five product strings rows 1 to 5 of
  // columns 2 and 3, and the layout editor spans row 6, the only row that stretches.
  QComboBox* combos[4] = {delimiter, symbol, product, bypass};
  const char* comboLabels[4] = {"Delimiter:", "Symbol:", "Product:", "Bypass Header:"};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(AsciiGroupText(comboLabels[i]), this), 1 + i, 0);
    grid->addWidget(combos[i], 1 + i, 1);
  }
  for (int i = 0; i < 5; ++i) {
    strings[i] = new QLineEdit(this);
    strings[i]->setObjectName(QString("productString%1").arg(i));
    strings[i]->setMaxLength(5);
    // At most five characters, but wide enough for six W glyphs plus 12 pixels.
    strings[i]->setMinimumWidth(strings[i]->fontMetrics().horizontalAdvance(AsciiGroupText("WWWWWW")) + 12);
    grid->addWidget(new QLabel(AsciiGroupText(stringLabels[i]), this), 1 + i, 2);
    grid->addWidget(strings[i], 1 + i, 3);
  }
  grid->addWidget(layout, 6, 0, 1, 5);
  grid->setRowStretch(6, 1);
  connect(browse, &QPushButton::clicked, this,
          [this] { BrowseFolderIntoItem(this, AsciiGroupText("Locate Prices Directory"), directory); });
  // A product change re-evaluates whether the product strings can be edited; the call below sets
  // the starting state.
  connect(product, &QComboBox::currentIndexChanged, this, [this] { Enable(); });
  Enable();
}

void AsciiFormatGroup::Show(const AsciiSourceState& state, bool selectFirstField) {
  directory->setText(AsciiGroupText(state.directory));
  SelectComboByData(delimiter, state.delimiter);
  SelectComboByData(symbol, state.symbolSource);
  SelectComboByData(product, state.product);
  SelectComboByData(bypass, state.bypassHeader);
  for (int i = 0; i < 5; ++i) strings[i]->setText(AsciiGroupText(state.strings[i]));
  layout->Load(state.layout, selectFirstField);
  // Runs last so the string edits match the product just shown.
  Enable();
}

AsciiSourceState AsciiFormatGroup::Values() const {
  AsciiSourceState s;
  s.directory = directory->text().toStdString();
  s.layout = layout->Codes();
  s.delimiter = delimiter->currentData().toInt();
  s.symbolSource = symbol->currentData().toInt();
  s.product = product->currentData().toInt();
  s.bypassHeader = bypass->currentData().toInt();
  for (int i = 0; i < 5; ++i) s.strings[i] = strings[i]->text().toStdString();
  return s;
}

void AsciiFormatGroup::Enable() {
  // All five string edits take the one answer AsciiStringsEnabled gives for the current product's
  // data.
  for (QLineEdit* edit : strings) edit->setEnabled(AsciiStringsEnabled(product->currentData().toInt()));
}

}  // namespace mv
