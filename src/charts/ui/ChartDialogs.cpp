/*
 * Builds the chart window's Qt dialogs (colour pickers, naming boxes, chart settings, chart value
 * setup, calculations chart) and the Run functions that show them for a ChartWindowWidget. Each
 * dialog fills its widgets from the ChartWindow or value it is given, and overrides accept to read
 * them back through checking helpers; a refusal shows a message box and leaves the dialog open.
 * The Run functions run a dialog modally on the window's chart and change the chart through
 * EditChart only when it is accepted. Colours travel as int32 values with red in the low byte. The
 * value setup dialog also moves the charts lesson on at fixed steps.
 */
#include "charts/ui/ChartDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "charts/ChartPanels.h"
#include "charts/ui/ChartLesson.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/FixedText.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/TableRows.h"
#include "formula/FormulaEditorText.h"
#include "formula/StrategyTexts.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/FormulaVerifiers.h"
#include "setups/SetupWalkThrough.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "shell/ui/MainFrame.h"

namespace mv {

namespace {

constexpr int kRenameHelpTopic = 10300;
constexpr int kNotesHelpTopic = 10222;
constexpr int kSwitchHelpTopic = 10578;
constexpr int kSelectionHelpTopic = 10323;
constexpr int kSettingsHelpTopic = 10284;
constexpr int kValueSetupHelpTopic = 10286;
constexpr int kCalculationKind = 2;  // the "Calculation" row of "Value Type:"
constexpr int kCalculationHelpTopic = 10019;
constexpr int kStringsHelpTopic = 10016;
constexpr int kCalculationsChartHelpTopic = 10299;

// Shows a refusal's own text and title with an OK button only; information is the default icon,
// and callers pass MB_ICONWARNING where the refusal is an error.
void Inform(QWidget* owner, const ChartNameRefusal& refusal, unsigned icon = MB_ICONINFORMATION) {
  ShowMessageBox(owner, refusal.text, refusal.title, MB_OK | icon);
}

// QDialog::accept is virtual, so wiring OK to it runs each dialog's own accept override, which
// checks the input and calls QDialog::accept only when it passes; Help opens the topic and leaves
// the dialog open.
QDialogButtonBox* OkCancelHelp(QDialog* dialog, int helpTopic) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog,
                   [dialog, helpTopic] { ShowHelpTopic(dialog, helpTopic); });
  return buttons;
}

// Drops trailing spaces, carriage returns and line feeds but not tabs: "A > B \r\n" becomes "A >
// B", and a text of only blanks becomes empty, which ReadIndicatorPage treats as no string.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// Each choice's data goes in as the item's user data, so rows are later found by stored value with
// SelectData and read back with currentData, not by row number.
QComboBox* ChoiceCombo(const std::vector<ChartChoice>& choices, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  for (const ChartChoice& c : choices) combo->addItem(c.text, c.data);
  return combo;
}

void SelectData(QComboBox* combo, int32_t data) {
  // findData answers -1 for a value not in the list, and the first row is then shown; reading such
  // a combo back writes the first row's data, not the value that was stored.
  const int row = combo->findData(data);
  combo->setCurrentIndex(row < 0 ? 0 : row);
}

// Rows carry no data: the row index is the weight, stored by the Read methods as currentIndex and
// shown by ShowValue after clamping to 0..3.
QComboBox* WeightCombo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  for (const char* w : kLineWeights) combo->addItem(w);
  return combo;
}

}  // namespace

// ---- Colours ----

QColor ColourOf(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
// Inverse of ColourOf, packing 0x00BBGGRR: red 64, green 128, blue 255 give 0x00FF8040, and
// ColourOf reads that back as the same three bytes; bits above the third byte are ignored on the
// way in and zero on the way out.
int32_t BgrOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

int32_t PickColor(QWidget* owner, int32_t colour) {
  // The chooser has 16 custom colour slots: the first holds the current colour and the other 15
  // are reset to white, so no earlier pick is left in them.
  QColorDialog::setCustomColor(0, ColourOf(colour));
  for (int i = 1; i < 16; ++i) QColorDialog::setCustomColor(i, Qt::white);
  QColorDialog dialog(ColourOf(colour), owner);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  dialog.setObjectName("pickColor");
  // Cancel or an invalid selection returns the colour passed in, so callers can always store the
  // result.
  if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid()) return colour;
  return BgrOf(dialog.selectedColor());
}

int32_t PickPaletteColor(QWidget* owner, int32_t colour) {
  // The chooser offers the basic colours only: a list of swatches, one of which is preset.
  QDialog dialog(owner);
  dialog.setWindowTitle("Color");
  dialog.setObjectName("pickPaletteColor");
  auto* grid = new QGridLayout;
  auto* group = new QButtonGroup(&dialog);
  int32_t chosen = colour;
  // Swatches run eight to a row, swatch i at row i / 8 and column i % 8: the eleventh, i = 10,
  // lands at row 1, column 2.
  for (size_t i = 0; i < kBasicColours.size(); ++i) {
    auto* swatch = new QPushButton(&dialog);
    swatch->setCheckable(true);
    swatch->setFixedSize(28, 22);
    swatch->setObjectName(QString("basic%1").arg(i));
    swatch->setStyleSheet(QString("QPushButton { background-color: %1; border: 1px solid gray; }"
                                  "QPushButton:checked { border: 3px solid black; }")
                              .arg(ColourOf(kBasicColours[i]).name()));
    // A QButtonGroup is exclusive, so at most one swatch shows checked; when the current colour is
    // not a basic colour none is, and OK without a click returns the colour passed in.
    swatch->setChecked(kBasicColours[i] == colour);
    group->addButton(swatch, static_cast<int>(i));
    grid->addWidget(swatch, static_cast<int>(i) / 8, static_cast<int>(i) % 8);
  }
  // chosen is a local captured by reference; the connection's context is the local dialog, so the
  // connection ends with the dialog, before chosen goes out of scope.
  QObject::connect(group, &QButtonGroup::idClicked, &dialog,
                   [&chosen](int id) { chosen = kBasicColours[static_cast<size_t>(id)]; });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("Basic colors:", &dialog));
  layout->addLayout(grid);
  layout->addWidget(buttons);
  return dialog.exec() == QDialog::Accepted ? chosen : colour;
}

// palette picks the chooser a click opens: the basic-colour swatches when true, the full colour
// dialog when false. Both return the old colour on cancel, so SetColour then only repaints.
ChartColourButton::ChartColourButton(int32_t colour, bool palette, QWidget* parent)
    : QPushButton(parent), colour_(colour), palette_(palette) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QPushButton::clicked, this, [this] {
    SetColour(palette_ ? PickPaletteColor(this, colour_) : PickColor(this, colour_));
  });
}

void ChartColourButton::SetColour(int32_t colour) {
  colour_ = colour;
  update();
}

// Paints the button by hand: a raised bevel, or a sunken frame when pressed or checked, and then a
// swatch of the colour at the place ColourButtonSwatch gives for this size and pressed state.
void ChartColourButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const bool pressed = isDown() || isChecked();
  const int w = width(), h = height();
  p.fillRect(rect(), pal.button());
  // Edges of the rectangle less its right and bottom pixel.
  QRect r(0, 0, w - 1, h - 1);
  p.setBrush(Qt::NoBrush);
  // Pressed: a black outer frame and a dark one inside it, with no light edges.
  if (pressed) {
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(r.adjusted(1, 1, -2, -2));
  } else {
    // With focus a black frame takes the outer pixel ring and the bevel drawn below moves one
    // pixel in.
    if (hasFocus()) {
      p.setPen(Qt::black);
      p.drawRect(r.adjusted(0, 0, -1, -1));
      r.adjust(1, 1, -1, -1);
    }
    // Light top and left edges, shadow bottom and right, then a dark line one pixel inside the
    // bottom and right edges for depth.
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
  }
  const ColourSwatch s = ColourButtonSwatch(w, h, pressed);
  p.setPen(Qt::black);
  // The rectangle runs from one pixel before to one pixel after the swatch, so the black frame
  // surrounds the fill on all four sides without covering it.
  p.drawRect(s.x - 1, s.y - 1, s.width + 1, s.height + 1);
  p.fillRect(QRect(s.x, s.y, s.width, s.height), ColourOf(colour_));
}

// Wraps a single colour button, which does the picking; a caller may SetColour before exec and
// reads Colour after it.
LineStudySettingsDialog::LineStudySettingsDialog(int32_t colour, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Line Study Settings");
  button_ = new ChartColourButton(colour, false, this);
  button_->setObjectName("lineStudyColour");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow("Line Color:", button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Focus starts on Cancel rather than on the colour button.
  buttons->button(QDialogButtonBox::Cancel)->setFocus();
}

int32_t LineStudySettingsDialog::Colour() const { return button_->Colour(); }
void LineStudySettingsDialog::SetColour(int32_t colour) { button_->SetColour(colour); }

// ---- Naming dialogs ----

RenameChartDialog::RenameChartDialog(const std::string& current, QWidget* parent)
    : QDialog(parent), current_(current) {
  setWindowTitle("Rename Chart");
  auto* currentEdit = new QLineEdit(QString::fromStdString(current), this);
  currentEdit->setEnabled(false);
  currentEdit->setObjectName("currentName");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("newName");
  // New names are held to 50 characters while typing; RenameStoredChart does the remaining checks
  // in accept.
  edit_->setMaxLength(50);
  edit_->setMinimumWidth(260);
  auto* form = new QFormLayout;
  form->addRow("Current Name:", currentEdit);
  form->addRow("New Name:", edit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancelHelp(this, kRenameHelpTopic));
  edit_->setFocus();
}

// The outcome decides: a refusal keeps the dialog open with the focus back on the new name;
// otherwise newName_ holds the name the chart has afterwards, the old one when nothing changed.
void RenameChartDialog::accept() {
  std::string name = edit_->text().toStdString();
  ChartNameRefusal refusal;
  switch (RenameStoredChart(current_, name, refusal)) {
    case ChartRenameOutcome::Refused:
      // Only a refusal titled "Error" gets the warning icon; every other refusal shows as
      // information.
      Inform(this, refusal, refusal.title == "Error" ? MB_ICONWARNING : MB_ICONINFORMATION);
      edit_->setFocus();
      return;
    case ChartRenameOutcome::Unchanged: newName_ = current_; break;
    case ChartRenameOutcome::Renamed: newName_ = name; break;
  }
  QDialog::accept();
}

// Keeps a reference to the ChartWindow rather than a copy; the notes are written through
// SetChartNotes on OK.
ChartNotesDialog::ChartNotesDialog(ChartWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
  setWindowTitle("Chart Notes");
  edit_ = new QPlainTextEdit(QString::fromStdString(window.notes), this);
  edit_->setObjectName("notes");
  edit_->setMinimumSize(380, 200);
  // Holds the text to kMaxChartNotesLength on every change, pasting included: with room for N
  // characters, pasting N + 10 keeps the first N and puts the cursor at the end. setPlainText
  // fires textChanged again, but the text is then at the limit, so the nested call changes
  // nothing.
  connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
    if (edit_->toPlainText().size() > static_cast<qsizetype>(kMaxChartNotesLength)) {
      QTextCursor cursor = edit_->textCursor();
      edit_->setPlainText(edit_->toPlainText().left(static_cast<qsizetype>(kMaxChartNotesLength)));
      cursor.setPosition(static_cast<int>(kMaxChartNotesLength));
      edit_->setTextCursor(cursor);
    }
  });
  auto* buttons = OkCancelHelp(this, kNotesHelpTopic);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  // Empty notes start with the focus in the editor; existing notes start with it on Cancel.
  if (window.notes.empty()) edit_->setFocus();
  else buttons->button(QDialogButtonBox::Cancel)->setFocus();
}

// SetChartNotes's result is not checked, so OK always closes the dialog.
void ChartNotesDialog::accept() {
  (void)SetChartNotes(this, window_, edit_->toPlainText().toStdString());
  QDialog::accept();
}

SwitchChartDialog::SwitchChartDialog(ChartWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
  setWindowTitle("Switch Chart");
  // Cleared first, so any name RunSwitchChart reads afterwards comes from this dialog's run.
  window_.switchChartName.clear();
  list_ = new QListWidget(this);
  list_->setObjectName("charts");
  list_->setMinimumSize(260, 220);
  for (const std::string& name : StoredChartNames()) list_->addItem(QString::fromStdString(name));
  // A double-click goes through accept, so it is checked like OK.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  auto* ok = new QPushButton("&OK", this);
  auto* close = new QPushButton("&Close", this);
  auto* help = new QPushButton("&Help", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kSwitchHelpTopic); });
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : {ok, close, help}) row->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(row);
  close->setFocus();
}

void SwitchChartDialog::accept() {
  QListWidgetItem* item = list_->currentItem();
  // An empty name stands for no choice: the current item counts only when it is also selected;
  // ChooseSwitchChart judges either and fills the refusal when it says no.
  const std::string selected = item && item->isSelected() ? item->text().toStdString() : std::string();
  ChartNameRefusal refusal;
  // A refusal shows as a warning and the list stays open for another choice.
  if (!ChooseSwitchChart(window_, selected, refusal)) {
    Inform(this, refusal, MB_ICONWARNING);
    return;
  }
  QDialog::accept();
}

// Writes the chosen key into target, which may be null. With offerSectors false both radio buttons
// are hidden, so the list only ever holds symbols.
SymbolSelectionDialog::SymbolSelectionDialog(QLineEdit* target, bool offerSectors, QWidget* parent)
    : QDialog(parent), target_(target) {
  setWindowTitle(offerSectors ? "Alternate Symbol or Sector Selection" : "Symbol Selection");
  symbols_ = new QRadioButton("Select Symbol", this);
  auto* sectors = new QRadioButton("Select Sector", this);
  symbols_->setChecked(true);
  symbols_->setVisible(offerSectors);
  sectors->setVisible(offerSectors);
  sectors->setObjectName("selectSector");
  list_ = new QListWidget(this);
  list_->setObjectName("choices");
  list_->setMinimumSize(340, 260);
  // Both radio buttons share a parent and so are exclusive: checking sectors unchecks symbols_,
  // and either move emits toggled on symbols_, which refills the list.
  connect(symbols_, &QRadioButton::toggled, this, [this] { Fill(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  auto* radios = new QHBoxLayout;
  radios->addWidget(symbols_);
  radios->addWidget(sectors);
  radios->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(radios);
  layout->addWidget(list_);
  layout->addWidget(OkCancelHelp(this, kSelectionHelpTopic));
  Fill();
}

// Reads every row of the symbol or sector table into text first, then sorts and shows them, under
// a wait cursor throughout.
void SymbolSelectionDialog::Fill() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  list_->clear();
  QStringList rows;
  {
    // The lock guard lives only in this block, so the database is released before sorting and
    // filling the list.
    DatabaseLockGuard lock;
    if (symbols_->isChecked()) {
      SecurityRecord row{};
      // ForEachTableRow is handed &row, and each callback appends the record left there as the
      // symbol, a tab and the description.
      ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
        rows << QString::fromStdString(std::string(FixedText(row.symbol)) + "\t" + std::string(FixedText(row.desc)));
        return true;
      });
    } else {
      SectorRecord row{};
      ForEachTableRow(&SecuritiesDb, TABLE_PGP, &row, [&] {
        rows << QString::fromStdString(std::string(FixedText(row.grp_name)));
        return true;
      });
    }
  }
  // Sorting ignores case and compares whole rows, so symbols order by their symbol text.
  rows.sort(Qt::CaseInsensitive);
  // The tab is shown as eight spaces; items are added in the order of rows, so the next loop can
  // pair item i with rows[i].
  for (const QString& row : rows) list_->addItem(QString(row).replace('\t', QString(8, ' ')));
  // The key kept in UserRole is the text before the first tab: a row for "ABC" with description
  // "Alpha Corp" shows as "ABC        Alpha Corp" and stores "ABC", while a sector name has no tab
  // and is stored whole.
  for (int i = 0; i < rows.size(); ++i) list_->item(i)->setData(Qt::UserRole, rows[i].section('\t', 0, 0));
  QApplication::restoreOverrideCursor();
}

void SymbolSelectionDialog::accept() {
  QListWidgetItem* item = list_->currentItem();
  // A current item that is not selected counts as no choice, and the dialog stays open after the
  // message.
  if (!item || !item->isSelected()) {
    ShowMessageBox(this, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (target_) target_->setText(item->data(Qt::UserRole).toString());
  QDialog::accept();
}

// ---- Chart Settings ----

ChartSettingsDialog::ChartSettingsDialog(ChartWindow& window, QWidget* parent, double priceRange)
    : QDialog(parent), window_(window), priceRange_(priceRange) {
  setWindowTitle("Chart Settings");
  setObjectName("chartSettings");
  const ChartSettings& s = window.settings;
  const ChartSettingsForm form = ChartSettingsFormOf(s);
  // The group boxes are built first because they create the combos, fields and buttons the rest of
  // the constructor sets and Form reads.
  QGroupBox* display = BuildDisplayBox();
  QGroupBox* prices = BuildPricesBox();
  QGroupBox* newCharts = BuildNewChartsBox(s, form);
  QGroupBox* panels = BuildPanelsBox(s);
  QGroupBox* colours = BuildColoursBox();

  auto* saveDefault = new QPushButton("Save Settings As Default", this);
  saveDefault->setObjectName("saveDefault");
  saveDefault->setAutoDefault(false);
  connect(saveDefault, &QPushButton::clicked, this, [this] { SaveAsDefault(); });

  auto* grid = new QGridLayout;
  grid->addWidget(display, 0, 0);
  grid->addWidget(prices, 1, 0);
  // The New Charts box spans both rows of the middle column, between the two left boxes and the
  // two right ones.
  grid->addWidget(newCharts, 0, 1, 2, 1);
  grid->addWidget(panels, 0, 2);
  grid->addWidget(colours, 1, 2);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(saveDefault);
  bottom->addStretch();
  bottom->addWidget(OkCancelHelp(this, kSettingsHelpTopic));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(bottom);

  // style_ and periodicity_ get their stored values only here, after BuildDisplayBox made them;
  // priceStyle_ is set inside BuildNewChartsBox.
  SelectData(style_, s.displayStyle);
  SelectData(periodicity_, s.periodicity);
  // Connected after the style is selected, so that first selection does not fire it; StyleChanged
  // is then called once by hand to set the size labels and fields for the starting style.
  connect(style_, &QComboBox::currentIndexChanged, this, [this] { StyleChanged(); });
  StyleChanged();
}

// A colour button of a settings member, kept to be read back on OK.
ChartColourButton* ChartSettingsDialog::ColourButton(int32_t ChartSettings::*member, const char* name) {
  // Each button starts from the window's value of its member and is remembered with that
  // pointer-to-member, so Form writes it back into the same member of its copy.
  auto* b = new ChartColourButton(window_.settings.*member, false, this);
  b->setObjectName(name);
  colours_.push_back({b, member});
  return b;
}

// A check box of a settings member, kept to be read back on OK.
QCheckBox* ChartSettingsDialog::Check(const char* text, int32_t ChartSettings::*member, const char* name) {
  auto* c = new QCheckBox(text, this);
  c->setObjectName(name);
  // Any nonzero stored value shows checked; Form writes back 1 or 0, so a stored 2 becomes 1 after
  // OK.
  c->setChecked(window_.settings.*member != 0);
  checks_.push_back({c, member});
  return c;
}

// Price display: the style, its two sizes and the periodicity.
QGroupBox* ChartSettingsDialog::BuildDisplayBox() {
  auto* display = new QGroupBox("Price Display", this);
  // The size labels set here are placeholders: StyleChanged replaces their text and hides the
  // empty ones for the chosen style.
  style_ = ChoiceCombo(ChartDisplayStyles(), this);
  style_->setObjectName("style");
  firstLabel_ = new QLabel("Box Size:", this);
  secondLabel_ = new QLabel("Reversal Size:", this);
  firstSize_ = new QLineEdit(this);
  secondSize_ = new QLineEdit(this);
  firstSize_->setObjectName("firstSize");
  secondSize_->setObjectName("secondSize");
  periodicityLabel_ = new QLabel("Periodicity:", this);
  periodicity_ = ChoiceCombo(ChartPeriodicities(), this);
  periodicity_->setObjectName("periodicity");
  auto* displayGrid = new QGridLayout(display);
  displayGrid->addWidget(new QLabel("Style:", this), 0, 0);
  displayGrid->addWidget(style_, 0, 1);
  displayGrid->addWidget(firstLabel_, 1, 0);
  displayGrid->addWidget(firstSize_, 1, 1);
  displayGrid->addWidget(secondLabel_, 2, 0);
  displayGrid->addWidget(secondSize_, 2, 1);
  displayGrid->addWidget(periodicityLabel_, 3, 0);
  displayGrid->addWidget(periodicity_, 3, 1);
  displayGrid->setRowStretch(4, 1);
  return display;
}

// Candles and prices.
QGroupBox* ChartSettingsDialog::BuildPricesBox() {
  auto* prices = new QGroupBox("Prices", this);
  auto* pricesGrid = new QFormLayout(prices);
  pricesGrid->addRow(Check("Use Three Dimensional Candles", &ChartSettings::threeDCandles, "threeD"));
  pricesGrid->addRow("Up Color:", ColourButton(&ChartSettings::upColour, "upColour"));
  pricesGrid->addRow("Down Color:", ColourButton(&ChartSettings::downColour, "downColour"));
  pricesGrid->addRow("Candle Outline Up:", ColourButton(&ChartSettings::outlineUpColour, "outlineUp"));
  pricesGrid->addRow("Candle Outline Down:", ColourButton(&ChartSettings::outlineDownColour, "outlineDown"));
  return prices;
}

// New charts: their price style, line colours and panels.
QGroupBox* ChartSettingsDialog::BuildNewChartsBox(const ChartSettings& s, const ChartSettingsForm& form) {
  auto* newCharts = new QGroupBox("New Charts", this);
  auto* newGrid = new QFormLayout(newCharts);
  priceStyle_ = ChoiceCombo(ChartPriceStyles(), this);
  priceStyle_->setObjectName("priceStyle");
  SelectData(priceStyle_, s.priceStyle);
  newGrid->addRow("Price Style:", priceStyle_);
  newGrid->addRow("Price Line Color:", ColourButton(&ChartSettings::priceLineColour, "priceLineColour"));
  newGrid->addRow("Volume Line Color:", ColourButton(&ChartSettings::volumeLineColour, "volumeLineColour"));
  newGrid->addRow("Calculation Line Color:",
                  ColourButton(&ChartSettings::calculationLineColour, "calculationLineColour"));
  includeVolume_ = new QCheckBox("Include Volume Panel", this);
  includeAverage_ = new QCheckBox("Include 30-Day Average Line", this);
  includeVolume_->setObjectName("includeVolume");
  includeAverage_->setObjectName("includeAverage");
  // The two include boxes come from the form, not from settings members, and Form hands them back
  // as the form's own fields.
  includeVolume_->setChecked(form.includeVolume);
  includeAverage_->setChecked(form.includeAverage);
  newGrid->addRow(includeVolume_);
  newGrid->addRow(includeAverage_);
  return newCharts;
}

// Panels, grid and scale.
QGroupBox* ChartSettingsDialog::BuildPanelsBox(const ChartSettings& s) {
  auto* panels = new QGroupBox("Panels", this);
  auto* panelsGrid = new QFormLayout(panels);
  panelsGrid->addRow(Check("Panel Separators", &ChartSettings::panelSeparators, "separators"));
  panelsGrid->addRow(Check("Panel Borders", &ChartSettings::panelBorders, "borders"));
  panelsGrid->addRow(Check("Display Titles", &ChartSettings::displayTitles, "titles"));
  panelsGrid->addRow(Check("Display X Grid", &ChartSettings::displayXGrid, "xGrid"));
  panelsGrid->addRow(Check("Display Y Grid", &ChartSettings::displayYGrid, "yGrid"));
  scaleType_ = new QComboBox(this);
  scaleType_->addItems({"Linear", "Log"});
  scaleType_->setObjectName("scaleType");
  // Only a stored 1 shows Log; any other value shows Linear, and since Form writes back the row
  // index, a stored 5 becomes 0 after OK.
  scaleType_->setCurrentIndex(s.scaleType == 1 ? 1 : 0);
  scaleAlignment_ = new QComboBox(this);
  scaleAlignment_->addItems({"Right", "Left"});
  scaleAlignment_->setObjectName("scaleAlignment");
  // Same rule: only 1 shows Left, and anything else shows Right and is written back as 0.
  scaleAlignment_->setCurrentIndex(s.scaleAlignment == 1 ? 1 : 0);
  rightSpace_ = new QLineEdit(QString::number(s.rightSpace), this);
  rightSpace_->setObjectName("rightSpace");
  // Nine digits keep the value at most 999,999,999, inside an int, and Form reads back the same
  // nine characters.
  rightSpace_->setMaxLength(9);
  panelsGrid->addRow("Scale Type:", scaleType_);
  panelsGrid->addRow("Scale Alignment:", scaleAlignment_);
  panelsGrid->addRow("Right-Side Space:", rightSpace_);
  return panels;
}

// Colours.
QGroupBox* ChartSettingsDialog::BuildColoursBox() {
  auto* colours = new QGroupBox("Colors", this);
  auto* coloursGrid = new QFormLayout(colours);
  coloursGrid->addRow("Background Color:", ColourButton(&ChartSettings::backgroundColour, "backgroundColour"));
  coloursGrid->addRow("Foreground Color:", ColourButton(&ChartSettings::foregroundColour, "foregroundColour"));
  coloursGrid->addRow("Grid Color:", ColourButton(&ChartSettings::gridColour, "gridColour"));
  coloursGrid->addRow("Gradient Top:", ColourButton(&ChartSettings::gradientTopColour, "gradientTop"));
  coloursGrid->addRow("Gradient Bottom:", ColourButton(&ChartSettings::gradientBottomColour, "gradientBottom"));
  coloursGrid->addRow("Horiz Separator:", ColourButton(&ChartSettings::separatorColour, "separatorColour"));
  coloursGrid->addRow("Line Study Default:", ColourButton(&ChartSettings::lineStudyColour, "lineStudyColour"));
  coloursGrid->addRow("User Text Color:", ColourButton(&ChartSettings::userTextColour, "userTextColour"));
  coloursGrid->addRow("Zoom Color:", ColourButton(&ChartSettings::zoomColour, "zoomColour"));
  return colours;
}

// Labels, sizes and the periodicity flag come from ChartStyleFieldsOf for the style now selected
// in the combo.
void ChartSettingsDialog::StyleChanged() {
  // The sizes shown are the window's, whatever was typed for another style.
  const ChartStyleFields f = ChartStyleFieldsOf(style_->currentData().toInt(), window_.settings);
  firstLabel_->setText(QString::fromStdString(f.firstLabel));
  secondLabel_->setText(QString::fromStdString(f.secondLabel));
  firstSize_->setText(QString::fromStdString(FormatChartSize(f.firstValue)));
  secondSize_->setText(QString::fromStdString(FormatChartSize(f.secondValue)));
  // An empty label hides both the label and its field, so a style with one size shows one row and
  // a style with none shows neither.
  for (QWidget* w : {static_cast<QWidget*>(firstLabel_), static_cast<QWidget*>(firstSize_)})
    w->setVisible(!f.firstLabel.empty());
  for (QWidget* w : {static_cast<QWidget*>(secondLabel_), static_cast<QWidget*>(secondSize_)})
    w->setVisible(!f.secondLabel.empty());
  periodicityLabel_->setVisible(f.periodicity);
  periodicity_->setVisible(f.periodicity);
}

// Reads the dialog into a form without touching the window: the copy of window_.settings keeps the
// members the dialog shows nowhere.
ChartSettingsForm ChartSettingsDialog::Form() const {
  ChartSettingsForm form;
  form.values = window_.settings;
  ChartSettings& v = form.values;
  for (const auto& [box, member] : checks_) v.*member = box->isChecked() ? 1 : 0;
  for (const auto& [button, member] : colours_) v.*member = button->Colour();
  v.displayStyle = style_->currentData().toInt();
  v.periodicity = periodicity_->currentData().toInt();
  v.priceStyle = priceStyle_->currentData().toInt();
  // Alignment and scale type are stored as row indices: Right and Linear are 0, Left and Log are
  // 1.
  v.scaleAlignment = scaleAlignment_->currentIndex();
  v.scaleType = scaleType_->currentIndex();
  // QString::toInt gives 0 for text that is not a whole number, so "12a" or an empty field reads
  // 0.
  v.rightSpace = rightSpace_->text().left(9).toInt();
  // A size that is no finite number ("inf", "nan", a word) reads 0: the chart chooses one.
  auto size = [](const QLineEdit* edit) {
    double value = 0;
    return ReadDialogNumber(edit->text().toStdString(), value) ? value : 0.0;
  };
  form.firstSize = size(firstSize_);
  form.secondSize = size(secondSize_);
  form.includeVolume = includeVolume_->isChecked();
  form.includeAverage = includeAverage_->isChecked();
  return form;
}

// Saves what the dialog shows as the default, without changing this window or closing. The box
// size is checked first, and only Yes saves: No and Cancel both leave.
void ChartSettingsDialog::SaveAsDefault() {
  if (!BoxSizeAccepted()) return;
  if (ShowMessageBox(this, kSaveDefaultQuestion, kSaveDefaultTitle, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  (void)SaveChartSettingsAsDefault(Form());
}

// ChartBoxSizeRefusal answers an empty text when the sizes fit priceRange_; otherwise the text is
// shown and the first size field is selected for retyping.
bool ChartSettingsDialog::BoxSizeAccepted() {
  const std::string refusal = ChartBoxSizeRefusal(Form(), priceRange_);
  if (refusal.empty()) return true;
  ShowMessageBox(this, refusal, "Chart Settings", MB_OK | MB_ICONWARNING);
  firstSize_->setFocus();
  firstSize_->selectAll();
  return false;
}

// The window's settings change only here, to what AcceptChartSettings makes of the old settings
// and the form; RunChartSettings then draws the chart with them.
void ChartSettingsDialog::accept() {
  if (!BoxSizeAccepted()) return;
  window_.settings = AcceptChartSettings(window_.settings, Form());
  QDialog::accept();
}

// ---- Chart Value Setup ----

ChartValueSetupDialog::ChartValueSetupDialog(const ChartWindow& window, const ChartValue* editing, QWidget* parent)
    : QDialog(parent), window_(window) {
  setWindowTitle("Chart Value Setup");
  setObjectName("chartValueSetup");
  kind_ = new QComboBox(this);
  kind_->setObjectName("valueType");
  for (const char* k : kChartValueKinds) kind_->addItem(k);
  pages_ = new QStackedWidget(this);
  // Pages are added in the order of the kind rows, 0 to 3, so a kind's row number is also its page
  // index, as KindChanged and the end of the constructor rely on.
  pages_->addWidget(BuildSymbolPage(false));
  pages_->addWidget(BuildSymbolPage(true));
  pages_->addWidget(BuildCalculationPage());
  pages_->addWidget(BuildIndicatorPage());
  auto* top = new QFormLayout;
  top->addRow("Value Type:", kind_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pages_, 1);
  layout->addWidget(OkCancelHelp(this, kValueSetupHelpTopic));
  // Connected before any value is shown, so choosing an edited value's kind below runs KindChanged
  // too.
  connect(kind_, &QComboBox::currentIndexChanged, this, [this](int row) { KindChanged(row); });

  // A new value starts from the chart's colours, each page with its own kind's defaults.
  for (int32_t kind = 0; kind < 4; ++kind) ShowValue(NewChartValue(kind, window.settings));
  // Editing overwrites only its own kind's page; the other pages keep the defaults from the loop.
  if (editing) {
    ShowValue(*editing);
    kind_->setCurrentIndex(editing->kind);
    kind_->setEnabled(false);  // a value keeps its kind
  } else {
    kind_->setCurrentIndex(0);
  }
  // Set again here because setCurrentIndex(0) on a combo already at row 0 emits no change, so
  // KindChanged does not run for a new value.
  pages_->setCurrentIndex(kind_->currentIndex());
  // The charts lesson goes on here once the dialog shows.
  if (!editing) QTimer::singleShot(0, this, [this] { (void)AdvanceChartsLesson(4, 5, this); });
  // Styles other than Standard and Candle Volume draw the prices themselves.
  const int32_t style = window.settings.displayStyle;
  // Only the price page's Display box depends on the style; the volume page always shows its own.
  price_.display->setVisible(style == 0 || style == 7);
}

// Builds the price or the volume page into price_ or volume_; the lambdas capture page by
// reference, which names a member of the dialog and so lives as long as the page.
QWidget* ChartValueSetupDialog::BuildSymbolPage(bool volume) {
  SymbolPage& page = volume ? volume_ : price_;
  auto* w = new QWidget(this);
  page.current = new QRadioButton(volume ? "Use Current Symbol Volume" : "Use Current Symbol Prices", w);
  page.alternate = new QRadioButton(volume ? "Use Alternate Symbol Volume" : "Use Alternate Symbol Prices", w);
  page.current->setObjectName(volume ? "volumeCurrent" : "priceCurrent");
  page.alternate->setObjectName(volume ? "volumeAlternate" : "priceAlternate");
  page.current->setChecked(true);
  page.symbol = new QLineEdit(w);
  page.symbol->setObjectName(volume ? "volumeSymbol" : "priceSymbol");
  page.symbol->setMaxLength(50);
  page.browse = new QPushButton("&Browse", w);
  page.browse->setAutoDefault(false);
  page.symbol->setEnabled(false);
  page.browse->setEnabled(false);
  // The symbol field and Browse follow the alternate button; they start disabled because Use
  // Current starts checked.
  connect(page.alternate, &QRadioButton::toggled, w, [&page](bool on) {
    page.symbol->setEnabled(on);
    page.browse->setEnabled(on);
  });
  // Browse opens a symbol selection that also offers sectors and writes the chosen key straight
  // into this page's symbol field.
  connect(page.browse, &QPushButton::clicked, w, [this, &page] {
    SymbolSelectionDialog dialog(page.symbol, true, this);
    dialog.exec();
  });
  page.display = new QGroupBox("Display", w);
  auto* form = new QFormLayout(page.display);
  page.type = new QComboBox(w);
  page.type->setObjectName(volume ? "volumeType" : "priceType");
  // Volume types carry 0 for bars and 1 for lines; price types carry the ChartPriceStyles data.
  // Both are read back by data, not by row.
  if (volume) {
    page.type->addItem("Bar Chart", 0);
    page.type->addItem("Line Chart", 1);
  } else {
    for (const ChartChoice& c : ChartPriceStyles()) page.type->addItem(c.text, c.data);
  }
  // Colour 0 holds only until ShowValue sets this kind's default.
  page.colour = new ChartColourButton(0, false, w);
  page.colour->setObjectName(volume ? "volumeColour" : "priceColour");
  page.weight = WeightCombo(w);
  page.weight->setObjectName(volume ? "volumeWeight" : "priceWeight");
  form->addRow("Type:", page.type);
  form->addRow("Line Color:", page.colour);
  form->addRow("Line Weight:", page.weight);
  if (!volume) {
    auto* note = new QLabel("NOTE:  For up and down bar colors, use the Chart Settings.", w);
    note->setWordWrap(true);
    form->addRow(note);
  }
  auto* symbolRow = new QHBoxLayout;
  symbolRow->addSpacing(20);
  symbolRow->addWidget(page.symbol, 1);
  symbolRow->addWidget(page.browse);
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(page.current);
  layout->addWidget(page.alternate);
  layout->addLayout(symbolRow);
  layout->addWidget(page.display);
  layout->addStretch();
  return w;
}

QWidget* ChartValueSetupDialog::BuildCalculationPage() {
  auto* w = new QWidget(this);
  formula_ = new FormulaEdit(w);
  formula_->setObjectName("formula");
  formula_->SetMaxLength(2000);
  formula_->setMinimumSize(420, 110);
  auto* verify = new QPushButton("&Verify", w);
  auto* builder = new QPushButton("&Builder", w);
  auto* help = new QPushButton("&Help", w);
  for (QPushButton* b : {verify, builder, help}) b->setAutoDefault(false);
  // Verify only reports: its result is discarded, whereas ReadCalculationPage calls the check with
  // a third argument of 1 instead of 0 and blocks OK on failure.
  connect(verify, &QPushButton::clicked, w, [this] {
    (void)ShowVerifyResult(this, VerifyCalculationWithVars(formula_->StoredText(), 0, 0, -1, std::string()), nullptr,
                           formula_);
  });
  connect(builder, &QPushButton::clicked, w, [this] {
    OpenCalculationBuilder(this, formula_, BuilderField::PlainCalculation);
    // The lesson's builder ends with OK only on its formula; the dialog's OK comes next.
    (void)AdvanceChartsLesson(7, 8, this);
  });
  connect(help, &QPushButton::clicked, w, [this] { ShowHelpTopic(this, kCalculationHelpTopic); });
  standardLine_ = new QRadioButton("Standard Line", w);
  oscillator_ = new QRadioButton("Oscillator Wave", w);
  standardLine_->setObjectName("standardLine");
  oscillator_->setObjectName("oscillatorWave");
  standardLine_->setChecked(true);
  lineColourLabel_ = new QLabel("Line Color:", w);
  calcColour_ = new ChartColourButton(0, false, w);
  calcColour_->setObjectName("calculationColour");
  downColour_ = new ChartColourButton(0, false, w);
  zeroColour_ = new ChartColourButton(0, false, w);
  downColour_->setObjectName("downColour");
  zeroColour_->setObjectName("zeroColour");
  calcWeight_ = WeightCombo(w);
  calcWeight_->setObjectName("calculationWeight");
  oscillatorColours_ = new QWidget(w);
  auto* osc = new QFormLayout(oscillatorColours_);
  osc->setContentsMargins(0, 0, 0, 0);
  osc->addRow("Down Color:", downColour_);
  osc->addRow("Zero Color:", zeroColour_);
  // Showing the oscillator colours also renames the first colour from Line Color to Up Color;
  // toggled fires on any change of the radio pair, including the one ShowValue makes.
  auto showOscillator = [this] {
    const bool on = oscillator_->isChecked();
    lineColourLabel_->setText(on ? "Up Color:" : "Line Color:");
    oscillatorColours_->setVisible(on);
  };
  connect(oscillator_, &QRadioButton::toggled, w, showOscillator);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {verify, builder, help}) buttons->addWidget(b);
  buttons->addStretch();
  auto* formulaRow = new QHBoxLayout;
  formulaRow->addWidget(formula_, 1);
  formulaRow->addLayout(buttons);
  auto* lines = new QFormLayout;
  lines->addRow(standardLine_);
  lines->addRow(oscillator_);
  lines->addRow(lineColourLabel_, calcColour_);
  lines->addRow(oscillatorColours_);
  lines->addRow("Line Weight:", calcWeight_);
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(new QLabel("Calculation:", w));
  layout->addLayout(formulaRow);
  layout->addLayout(lines);
  layout->addStretch();
  // Hidden at first to match the Standard Line default; a value with oscillator set shows them
  // through the toggled handler.
  oscillatorColours_->setVisible(false);
  return w;
}

// Builds the indicator page: a General tab with the entry and exit strings, and an Order Types tab
// with each side's order type and price formula.
QWidget* ChartValueSetupDialog::BuildIndicatorPage() {
  indicatorTabs_ = new QTabWidget(this);
  indicatorTabs_->setObjectName("indicatorTabs");
  // General: the strings, their colours and the display switches.
  auto* general = new QWidget(indicatorTabs_);
  // One editor row with Verify, Builder and Help. Verify checks the entry and exit string items as
  // strategy strings and any other item as a calculation, and only reports.
  auto formulaBlock = [this](QWidget* parent, FormulaEdit* edit, int item, BuilderField field, int topic) {
    auto* verify = new QPushButton("&Verify", parent);
    auto* builder = new QPushButton("&Builder", parent);
    auto* help = new QPushButton("&Help", parent);
    for (QPushButton* b : {verify, builder, help}) b->setAutoDefault(false);
    connect(verify, &QPushButton::clicked, parent, [this, edit, item] {
      const std::string text = edit->StoredText();
      const VerifyResult result = item == kEntryStringItem || item == kExitStringItem
                                      ? VerifyStrategyStringWithVars(text, item, kVerifyReport, -1, std::string())
                                      : VerifyCalculationWithVars(text, item, 0, -1, std::string());
      (void)ShowVerifyResult(this, result, nullptr, edit);
    });
    connect(builder, &QPushButton::clicked, parent, [this, edit, field] { OpenCalculationBuilder(this, edit, field); });
    connect(help, &QPushButton::clicked, parent, [this, topic] { ShowHelpTopic(this, topic); });
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {verify, builder, help}) buttons->addWidget(b);
    buttons->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addLayout(buttons);
    return row;
  };
  entry_ = new FormulaEdit(general, kEntryStringItem);
  exit_ = new FormulaEdit(general, kExitStringItem);
  entry_->setObjectName("entryString");
  exit_->setObjectName("exitString");
  for (FormulaEdit* e : {entry_, exit_}) {
    e->SetMaxLength(4096);
    e->setMinimumSize(380, 70);
  }
  // By ColourOf, 0x00FF00 is green and 0x0000FF is red; both buttons open the basic-colour
  // chooser.
  entryColour_ = new ChartColourButton(0x00FF00, true, general);
  exitColour_ = new ChartColourButton(0x0000FF, true, general);
  entryColour_->setObjectName("entryColour");
  exitColour_->setObjectName("exitColour");
  allDates_ = new QCheckBox("Show Indicators For All Dates In Range", general);
  tradeDates_ = new QCheckBox("Show Indicators On Actual Trade Dates", general);
  shortSide_ = new QCheckBox("Indicator is for Short Positions", general);
  buySell_ = new QCheckBox("Display 'Buy' and 'Sell' Text", general);
  // Buy and Sell text starts on; ReadIndicatorPage stores the box as 1 when checked and 2 when
  // not.
  buySell_->setChecked(true);
  auto* g = new QVBoxLayout(general);
  g->addWidget(new QLabel("Entry String:", general));
  g->addLayout(formulaBlock(general, entry_, kEntryStringItem, BuilderField::ConditionString, kStringsHelpTopic));
  g->addWidget(new QLabel("Exit String:", general));
  g->addLayout(formulaBlock(general, exit_, kExitStringItem, BuilderField::ConditionString, kStringsHelpTopic));
  auto* colours = new QFormLayout;
  colours->addRow("Entry Color:", entryColour_);
  colours->addRow("Exit Color:", exitColour_);
  auto* switches = new QVBoxLayout;
  for (QCheckBox* c : {allDates_, tradeDates_, shortSide_, buySell_}) switches->addWidget(c);
  auto* lower = new QHBoxLayout;
  lower->addLayout(colours);
  lower->addLayout(switches);
  g->addLayout(lower);

  // Order Types: each side's order type and price formula.
  auto* orders = new QWidget(indicatorTabs_);
  entryType_ = new QComboBox(orders);
  exitType_ = new QComboBox(orders);
  for (QComboBox* c : {entryType_, exitType_})
    for (const char* t : kOrderTypes) c->addItem(t);
  entryType_->setObjectName("entryOrderType");
  exitType_->setObjectName("exitOrderType");
  entryPrice_ = new FormulaEdit(orders, 1706);
  exitPrice_ = new FormulaEdit(orders, 1707);
  entryPrice_->setObjectName("entryPrice");
  exitPrice_->setObjectName("exitPrice");
  for (FormulaEdit* e : {entryPrice_, exitPrice_}) {
    e->SetMaxLength(4096);
    e->setMinimumSize(380, 60);
    // Both price formulas start from kDefaultOrderPrice until a value is shown or an order type is
    // picked.
    e->SetStoredText(std::string(kDefaultOrderPrice));
  }
  // activated is emitted only for a choice the user makes, so ShowValue setting the order types
  // does not overwrite the price formulas it loaded; a type with no sample formula leaves the text
  // as it is.
  connect(entryType_, &QComboBox::activated, orders,
          [this](int row) {
            if (const char* sample = SampleEntryFormula(row)) entryPrice_->SetStoredText(sample);
          });
  connect(exitType_, &QComboBox::activated, orders,
          [this](int row) {
            if (const char* sample = SampleExitFormula(row)) exitPrice_->SetStoredText(sample);
          });
  auto* o = new QVBoxLayout(orders);
  auto* entryRow = new QFormLayout;
  entryRow->addRow("Entry Order Type:", entryType_);
  o->addLayout(entryRow);
  o->addLayout(formulaBlock(orders, entryPrice_, 1706, BuilderField::PlainCalculation, kCalculationHelpTopic));
  auto* exitRow = new QFormLayout;
  exitRow->addRow("Exit Order Type:", exitType_);
  o->addLayout(exitRow);
  o->addLayout(formulaBlock(orders, exitPrice_, kExitPriceItem, BuilderField::PlainCalculation, kCalculationHelpTopic));

  indicatorTabs_->addTab(general, "General");
  indicatorTabs_->addTab(orders, "Order Types");
  return indicatorTabs_;
}

// Keeps the page in step with the kind row and tells the charts lesson when the calculation kind
// is chosen.
void ChartValueSetupDialog::KindChanged(int row) {
  // In the charts lesson the value is a calculation: chosen at step 5, kept at steps 6 and 8.
  if (ChartsLessonRuns() && row != kCalculationKind &&
      (SetupWalkThroughStep() == 6 || SetupWalkThroughStep() == 8)) {
    // Setting the row back re-emits currentIndexChanged with kCalculationKind, which passes the
    // guard: that nested call shows the calculation page and calls AdvanceChartsLesson(5, 6)
    // before the step is repeated here.
    kind_->setCurrentIndex(kCalculationKind);
    RepeatChartsLessonStep();
    return;
  }
  pages_->setCurrentIndex(row);
  if (row == kCalculationKind) (void)AdvanceChartsLesson(5, 6, this);
}

// Fills the page of the value's kind and leaves the other pages as they are; kinds outside 0 to 3
// change nothing.
void ChartValueSetupDialog::ShowValue(const ChartValue& v) {
  switch (v.kind) {
    case 0:
    case 1: {
      SymbolPage& page = v.kind == 1 ? volume_ : price_;
      (v.alternate ? page.alternate : page.current)->setChecked(true);
      page.symbol->setText(QString::fromStdString(v.alternateText));
      SelectData(page.type, v.displayType);
      page.colour->SetColour(v.lineColour);
      // Weights outside the four rows are clamped: 7 shows row 3, -1 row 0.
      page.weight->setCurrentIndex(std::clamp(v.lineWeight, 0, 3));
      break;
    }
    case 2:
      formula_->SetStoredText(v.formula);
      calcColour_->SetColour(v.lineColour);
      downColour_->SetColour(v.downColour);
      zeroColour_->SetColour(v.zeroColour);
      calcWeight_->setCurrentIndex(std::clamp(v.lineWeight, 0, 3));
      (v.oscillator ? oscillator_ : standardLine_)->setChecked(true);
      break;
    case 3: {
      entry_->SetStoredText(v.entry);
      exit_->SetStoredText(v.exit);
      entryColour_->SetColour(v.entryColour);
      exitColour_->SetColour(v.exitColour);
      allDates_->setChecked(v.allDates != 0);
      tradeDates_->setChecked(v.tradeDates != 0);
      shortSide_->setChecked(v.shortSide != 0);
      // Only 1 checks the box: 2, which ReadIndicatorPage writes for unchecked, and 0 both show it
      // unchecked.
      buySell_->setChecked(v.buySellText == 1);
      std::string entryPrice, exitPrice;
      int32_t entryKind = 0, exitKind = 0;
      (void)ParseOrderTypes(v.orderTypes, entryPrice, exitPrice, entryKind, exitKind);
      // Order kinds parsed from orderTypes are clamped to rows 0 to 2 before being shown.
      entryType_->setCurrentIndex(std::clamp(entryKind, 0, 2));
      exitType_->setCurrentIndex(std::clamp(exitKind, 0, 2));
      entryPrice_->SetStoredText(entryPrice);
      exitPrice_->SetStoredText(exitPrice);
      break;
    }
    default: break;
  }
}

// Reads the price or volume page into v; only the alternate symbol is checked, by
// CheckAlternateSymbol, and a refusal focuses the field and returns false.
bool ChartValueSetupDialog::ReadSymbolPage(bool volume, ChartValue& v) {
  SymbolPage& page = volume ? volume_ : price_;
  // The alternate fields are cleared first, so a page set to the current symbol stores none.
  v.alternate = 0;
  v.alternateText.clear();
  if (page.alternate->isChecked()) {
    const std::string text = page.symbol->text().left(199).toStdString();
    ChartNameRefusal refusal;
    if (!CheckAlternateSymbol(text, refusal)) {
      Inform(this, refusal);
      page.symbol->setFocus();
      return false;
    }
    v.alternate = 1;
    v.alternateText = text;
  }
  v.displayType = page.type->currentData().toInt();
  v.lineColour = page.colour->Colour();
  v.lineWeight = page.weight->currentIndex();
  return true;
}

bool ChartValueSetupDialog::ReadCalculationPage(ChartValue& v) {
  // Cut to 2000 characters, the editor's maximum; no field of v is set until the formula passes,
  // and a nonzero answer from ShowVerifyResult keeps the dialog open.
  const std::string formula = formula_->StoredText().substr(0, 2000);
  if (ShowVerifyResult(this, VerifyCalculationWithVars(formula, 0, 1, -1, std::string()), nullptr, formula_) != 0)
    return false;
  v.formula = formula;
  v.lineColour = calcColour_->Colour();
  v.lineWeight = calcWeight_->currentIndex();
  v.oscillator = oscillator_->isChecked() ? 1 : 0;
  v.downColour = downColour_->Colour();
  v.zeroColour = zeroColour_->Colour();
  return true;
}

bool ChartValueSetupDialog::ReadIndicatorPage(ChartValue& v) {
  // Trailing blanks are dropped before checking and storing, so a string of only blanks counts as
  // empty.
  const std::string entry = TrimRight(entry_->StoredText()), exit = TrimRight(exit_->StoredText());
  // An empty entry or exit string is not syntax-checked here; CheckIndicatorTexts then judges the
  // texts together.
  if (!entry.empty() &&
      ShowVerifyResult(this, VerifyStrategyStringWithVars(entry, kEntryStringItem, kVerifySilent, 0, std::string()),
                       indicatorTabs_, entry_) != 0)
    return false;
  if (!exit.empty() &&
      ShowVerifyResult(this, VerifyStrategyStringWithVars(exit, kExitStringItem, kVerifySilent, 0, std::string()),
                       indicatorTabs_, exit_) != 0)
    return false;
  const std::string entryPrice = TrimRight(entryPrice_->StoredText()), exitPrice = TrimRight(exitPrice_->StoredText());
  IndicatorRefusal refusal;
  if (!CheckIndicatorTexts(entry, entryPrice, exitPrice, refusal)) {
    // The refusal names the tab to show and the field to focus, so the user lands on the text it
    // is about.
    indicatorTabs_->setCurrentIndex(refusal.tab);
    ShowMessageBox(this, refusal.text, refusal.title, MB_OK | MB_ICONINFORMATION);
    (refusal.field == 1019 ? entry_ : refusal.field == 1706 ? entryPrice_ : exitPrice_)->setFocus();
    return false;
  }
  // The price formulas are checked last, entry before exit, and the first failure stops the read.
  if (ShowVerifyResult(this, VerifyCalculationWithVars(entryPrice, 1706, 1, 1, std::string()), indicatorTabs_,
                       entryPrice_) != 0 ||
      ShowVerifyResult(this, VerifyCalculationWithVars(exitPrice, kExitPriceItem, 1, 1, std::string()),
                       indicatorTabs_, exitPrice_) != 0)
    return false;
  v.entry = entry;
  v.exit = exit;
  v.entryColour = entryColour_->Colour();
  v.exitColour = exitColour_->Colour();
  // The new value carries no snap text; when editing, RunEditChartValue keeps the old value's own.
  v.snapText.clear();
  v.allDates = allDates_->isChecked() ? 1 : 0;
  v.tradeDates = tradeDates_->isChecked() ? 1 : 0;
  v.shortSide = shortSide_->isChecked() ? 1 : 0;
  v.buySellText = buySell_->isChecked() ? 1 : 2;
  (void)FormatOrderTypes(v.orderTypes, entryPrice, exitPrice, entryType_->currentIndex(), exitType_->currentIndex());
  return true;
}

// Starts from NewChartValue for the chosen kind, so fields the page does not set keep that kind's
// defaults; a refused read leaves the dialog open and value_ unchanged.
void ChartValueSetupDialog::accept() {
  ChartValue v = NewChartValue(kind_->currentIndex(), window_.settings);
  bool ok = false;
  switch (v.kind) {
    case 0: ok = ReadSymbolPage(false, v); break;
    case 1: ok = ReadSymbolPage(true, v); break;
    case 2: ok = ReadCalculationPage(v); break;
    case 3: ok = ReadIndicatorPage(v); break;
    default: break;
  }
  if (!ok) return;
  value_ = std::move(v);
  QDialog::accept();
  // The value goes onto the chart: the lesson's last step, beside the chart window.
  (void)AdvanceChartsLesson(8, kChartsLessonLastStep, parentWidget());
}

// ---- Create Chart With Calculations ----

CreateChartWithCalculationsDialog::CreateChartWithCalculationsDialog(const CalculationChartSource& source,
                                                                     QMdiArea* mdi, QWidget* parent)
    : QDialog(parent), source_(source), mdi_(mdi) {
  setWindowTitle("Create Chart With Calculations");
  setObjectName("createChartWithCalculations");
  // rows_ is fixed here and items are added in its order, so item i and rows_[i] stay paired for
  // SetAll and Rows.
  rows_ = ResultCalculationPairs(source.entry, source.exit, CalculationTextEvaluates);
  list_ = new QTreeWidget(this);
  list_->setObjectName("calculations");
  list_->setHeaderLabels({"Line #1", "Line #2", "Used In"});
  list_->setRootIsDecorated(false);
  list_->setMinimumSize(620, 240);
  for (const CalculationPair& row : rows_) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::fromStdString(row.first));
    item->setText(1, QString::fromStdString(row.second));
    item->setCheckState(0, row.line1 ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(1, row.line2 ? Qt::Checked : Qt::Unchecked);
    QStringList used;
    if (row.entry) used << "Entry";
    if (row.exit) used << "Exit";
    item->setText(2, used.join(", "));
  }
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  // A double-click outside the check boxes sets both lines, or clears them when line 1 was set.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item, int column) {
    if (column != 2) return;
    const Qt::CheckState state = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    item->setCheckState(0, state);
    item->setCheckState(1, state);
  });
  // Each button passes a mode to SetAll: 1 check all, 0 uncheck all, 2 entry only, 3 exit only.
  auto button = [this](const char* text, const char* name, int how) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, how] { SetAll(how); });
    return b;
  };
  auto* marks = new QHBoxLayout;
  marks->addWidget(button("Check &All", "checkAll", 1));
  marks->addWidget(button("&Uncheck All", "uncheckAll", 0));
  marks->addWidget(button("E&ntry Only", "entryOnly", 2));
  marks->addWidget(button("E&xit Only", "exitOnly", 3));
  marks->addStretch();

  // The colours and the date choice start from the stored choices, which accept stores again.
  const CalculationChartChoices choices = ReadCalculationChartChoices();
  colour1_ = new ChartColourButton(choices.colour1, false, this);
  colour2_ = new ChartColourButton(choices.colour2, false, this);
  colour1_->setObjectName("colour1");
  colour2_->setObjectName("colour2");
  auto* signalDate = new QRadioButton("Show Signals On Signal Date", this);
  tradeDate_ = new QRadioButton("Show Signals On Trade Date", this);
  tradeDate_->setObjectName("tradeDate");
  (choices.tradeDate ? tradeDate_ : signalDate)->setChecked(true);
  auto* colours = new QFormLayout;
  colours->addRow("Calculation Line #1 Color:", colour1_);
  colours->addRow("Calculation Line #2 Color:", colour2_);
  auto* dates = new QVBoxLayout;
  dates->addWidget(signalDate);
  dates->addWidget(tradeDate_);
  auto* lower = new QHBoxLayout;
  lower->addLayout(colours);
  lower->addSpacing(30);
  lower->addLayout(dates);
  lower->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select the calculations to chart:", this));
  layout->addWidget(list_, 1);
  layout->addLayout(marks);
  layout->addLayout(lower);
  layout->addWidget(OkCancelHelp(this, kCalculationsChartHelpTopic));
}

// Sets both lines of every row the same way: all on for 1, all off for 0, and for 2 or 3 on only
// where the row is used in the entry or the exit; a row used in both is on for either.
void CreateChartWithCalculationsDialog::SetAll(int how) {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const CalculationPair& row = rows_[static_cast<size_t>(i)];
    const bool on = how == 1 || (how == 2 && row.entry) || (how == 3 && row.exit);
    QTreeWidgetItem* item = list_->topLevelItem(i);
    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
  }
}

// Copies rows_ and overwrites only line1 and line2 from the check marks; the texts and the entry
// and exit flags stay as computed.
std::vector<CalculationPair> CreateChartWithCalculationsDialog::Rows() const {
  std::vector<CalculationPair> rows = rows_;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    rows[static_cast<size_t>(i)].line1 = list_->topLevelItem(i)->checkState(0) == Qt::Checked;
    rows[static_cast<size_t>(i)].line2 = list_->topLevelItem(i)->checkState(1) == Qt::Checked;
  }
  return rows;
}

void CreateChartWithCalculationsDialog::accept() {
  CalculationChartChoices choices;
  choices.colour1 = colour1_->Colour();
  choices.colour2 = colour2_->Colour();
  choices.tradeDate = tradeDate_->isChecked();
  (void)StoreCalculationChartChoices(choices);
  // args holds copies of the source's texts; BuildRuleListText works on those copies, leaving
  // source_ as given.
  ResultChartArgs args;
  args.sector = source_.sector;
  args.symbol = source_.symbol;
  args.entry = source_.entry;
  args.exit = source_.exit;
  (void)BuildRuleListText(args.entry);
  (void)BuildRuleListText(args.exit);
  args.orderText = source_.orderText;
  args.isShort = source_.isShort;
  args.templateKey = kCalculationChartTemplateKey;
  args.hasRuleList = true;
  args.rules = CalculationRuleItems(Rows());
  args.ruleEntryColour = choices.colour1;
  args.ruleExitColour = choices.colour2;
  args.tradeDatesFlag = choices.tradeDate ? 1 : 0;
  // QDialog::accept hides the dialog and ends its exec, which returns only after this method does,
  // so the chart opens before exec returns; opened_ keeps OpenResultChart's answer.
  QDialog::accept();
  opened_ = OpenResultChart(mdi_, args);
}

// ---- Chart window commands ----

bool RunChartSettings(ChartWindowWidget* window) {
  // closeRange from the window's control is the price range the box sizes are checked against.
  ChartSettingsDialog dialog(window->Chart(), window, window->Control()->closeRange());
  // The dialog writes the settings only on OK; the chart is then drawn with them.
  if (dialog.exec() != QDialog::Accepted) return false;
  // ApplyChartSettings draws the chart's new settings on the control, through EditChart like the
  // other commands here.
  window->EditChart([window](ChartWindow& chart) { ApplyChartSettings(chart, *window->Control()); });
  return true;
}

// Adds a new value to panel; the dialog gets no value to edit, so every kind can be chosen and the
// lesson may advance.
bool RunAddChartValue(ChartWindowWidget* window, int32_t panel) {
  ChartValueSetupDialog dialog(window->Chart(), nullptr, window);
  if (dialog.exec() != QDialog::Accepted) return false;
  ChartValue value = dialog.Value();
  // The accepted value is moved into AddChartValue; its result is ignored, and the command reports
  // true once the dialog was accepted.
  window->EditChart([&](ChartWindow& chart) { (void)AddChartValue(chart, panel, std::move(value)); });
  return true;
}

// Panel and index are range-checked before the dialog gets a pointer into values; either out of
// range returns false without showing anything.
bool RunEditChartValue(ChartWindowWidget* window, int32_t panel, int valueIndex) {
  ChartWindow& chart = window->Chart();
  if (panel < 0 || panel >= static_cast<int32_t>(chart.panels.size())) return false;
  std::vector<ChartValue>& values = chart.panels[static_cast<size_t>(panel)].values;
  if (valueIndex < 0 || valueIndex >= static_cast<int>(values.size())) return false;
  ChartValueSetupDialog dialog(chart, &values[static_cast<size_t>(valueIndex)], window);
  if (dialog.exec() != QDialog::Accepted) return false;
  const ChartValue& in = dialog.Value();
  // Copies field by field rather than assigning the whole value, looking the element up again in
  // the chart EditChart passes.
  window->EditChart([&](ChartWindow& c) {
    // Kind, title, the reserved field and the snap text stay the value's own.
    ChartValue& v = c.panels[static_cast<size_t>(panel)].values[static_cast<size_t>(valueIndex)];
    v.alternate = in.alternate;
    v.alternateText = in.alternateText;
    v.displayType = in.displayType;
    v.lineColour = in.lineColour;
    v.formula = in.formula;
    v.entry = in.entry;
    v.exit = in.exit;
    v.entryColour = in.entryColour;
    v.exitColour = in.exitColour;
    v.allDates = in.allDates;
    v.lineWeight = in.lineWeight;
    v.orderTypes = in.orderTypes;
    v.tradeDates = in.tradeDates;
    v.buySellText = in.buySellText;
    v.shortSide = in.shortSide;
    v.oscillator = in.oscillator;
    v.downColour = in.downColour;
    v.zeroColour = in.zeroColour;
  });
  return true;
}

bool RunChartNotes(ChartWindowWidget* window) {
  ChartNotesDialog dialog(window->Chart(), window);
  // The notes are written by the dialog's own accept; this only reports whether it was accepted.
  return dialog.exec() == QDialog::Accepted;
}

bool RunSwitchChart(ChartWindowWidget* window) {
  ChartWindow& chart = window->Chart();
  SwitchChartDialog dialog(chart, window);
  // Only an accepted dialog that left a name goes on; Cancel or an empty name returns false with
  // the chart untouched.
  if (dialog.exec() != QDialog::Accepted || chart.switchChartName.empty()) return false;
  // The changed flag and the name are copied before EditChart frees, reinitialises and reloads the
  // chart, and are written back or cleared after it, so the switch leaves isChanged as it was.
  const bool changed = chart.isChanged;
  const std::string name = chart.switchChartName;
  window->EditChart([&](ChartWindow& c) {
    FreeChartItems(c);
    (void)InitChartWindow(window, c);
    (void)LoadChart(window, name, c);
    c.isStored = true;
    ApplyChartSettings(c, *window->Control());
  });
  chart.isChanged = changed;
  chart.switchChartName.clear();
  window->setWindowTitle(QString::fromStdString(chart.title));
  // The title goes to the widget and, when the widget sits in an MDI subwindow, to that frame too.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) sub->setWindowTitle(window->windowTitle());
  return true;
}

}  // namespace mv
