/*
 * Lets the user pick a variable from a list that depends on a chosen report source, and appends it
 * to a definition edit owned by another dialog. The constructor builds one radio per entry of
 * options_.sourceTexts and fills the list once. After that, each radio click calls Fill, which
 * asks options_.items for the checked source's strings. OK or a double click runs accept, which
 * appends the selected variable to the definition's text. Only if the append succeeds does it
 * write the text back and report the source through options_.storeSource. LimitDefinitionLength
 * works on its own and trims any definition edit it is given.
 */
#include "setups/ui/FieldFinderDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "analysis/FieldFinder.h"
#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/TwoColumnDelegate.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {

// When the text grows past kFieldDefinitionLength, it is cut to that length and the caret moves to
// the end. setPlainText emits textChanged again, but that second pass finds the text at the limit
// and returns, so the handler does not loop.
void LimitDefinitionLength(QPlainTextEdit* definition) {
  QObject::connect(definition, &QPlainTextEdit::textChanged, definition, [definition] {
    const QString text = definition->toPlainText();
    if (text.size() <= static_cast<int>(kFieldDefinitionLength)) return;
    definition->setPlainText(text.left(static_cast<int>(kFieldDefinitionLength)));
    definition->moveCursor(QTextCursor::End);
  });
}

FieldFinderDialog::FieldFinderDialog(QWidget* parent, QPlainTextEdit* definition, FieldFinderOptions options)
    : QDialog(parent), definition_(definition), options_(std::move(options)) {
  setWindowTitle(options_.title);
  setObjectName(options_.objectName);
  auto* group = new QGroupBox("Report Source", this);
  auto* groupLayout = new QGridLayout(group);
  auto* radios = new QButtonGroup(this);
  // The radios go two to a row: index i is placed at row i / 2, column i % 2, so the third radio
  // (i = 2) starts row 1. Its button id is its index. An object name is set only when sourceNames
  // has an entry at that index.
  for (size_t i = 0; i < options_.sourceTexts.size(); ++i) {
    auto* radio = new QRadioButton(options_.sourceTexts[i], group);
    if (i < options_.sourceNames.size()) radio->setObjectName(options_.sourceNames[i]);
    radios->addButton(radio, static_cast<int>(i));
    groupLayout->addWidget(radio, static_cast<int>(i / 2), static_cast<int>(i % 2));
    sources.push_back(radio);
  }
  // When the start source is out of range, no radio is checked, and SelectedSource falls back to
  // 0.
  if (options_.source >= 0 && options_.source < static_cast<int>(sources.size()))
    sources[options_.source]->setChecked(true);
  // idClicked carries an id, but Fill ignores it and reads the checked radio itself.
  connect(radios, &QButtonGroup::idClicked, this, &FieldFinderDialog::Fill);
  list = new QListWidget(this);
  list->setObjectName("c1014");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setItemDelegate(new TwoColumnDelegate(3, ScaleForDpiX(150, 5), 1, list));
  list->setUniformItemSizes(true);
  // A double click runs the same check and append as OK.
  connect(list, &QListWidget::itemDoubleClicked, this, &FieldFinderDialog::accept);
  auto* buttons = OkCancelButtons(this);
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, options_.helpTopic); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(list, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(520), ScaleForDpiY(420));
  Fill();
}

// Returns the index of the first checked radio. It returns 0 when none is checked, as with no
// radios or an out-of-range start source.
int FieldFinderDialog::SelectedSource() const {
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i]->isChecked()) return static_cast<int>(i);
  return 0;
}

void FieldFinderDialog::Fill() {
  // The list is cleared first so that no rows of the previously checked source remain.
  list->clear();
  // The row height is 15 units at 96 dpi scaled to the screen, rounded to nearest by the +48 (half
  // of 96). At 144 dpi: (2160 + 48) / 96 = 23.
  const int height = (15 * ScreenDpiY + 48) / 96;
  for (const std::string& item : options_.items(SelectedSource())) {
    auto* row = new QListWidgetItem(QString::fromStdString(item), list);
    row->setSizeHint(QSize(0, height));
  }
}

void FieldFinderDialog::accept() {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  // With nothing selected, the dialog stays open after the box.
  if (selected.isEmpty()) {
    ShowMessageBox(this, "No items are currently selected.", "No Selection", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The definition is cut to the limit before the variable is appended. If AppendFieldVariable
  // reports a failure, the edit is left untouched and the dialog stays open.
  std::string text = definition_->toPlainText().left(static_cast<int>(kFieldDefinitionLength)).toStdString();
  if (AppendFieldVariable(text, FieldFinderVariable(selected.front()->text().toStdString())) != 0) {
    ShowMessageBox(this, kOverflowText, "Overflow", MB_OK | MB_ICONINFORMATION);
    return;
  }
  definition_->setPlainText(QString::fromStdString(text));
  // storeSource is optional; an empty function is skipped.
  if (options_.storeSource) options_.storeSource(SelectedSource());
  QDialog::accept();
}

}  // namespace mv
