/*
 * Dialogs for a script verification run and the corrections it asks for along the way. Verify
 * locks the controls and calls RunVerifyScripts on the GUI thread, passing the dialog's observer
 * interface and a DialogCorrectionAnswerer. The observer overrides take step and overall progress,
 * poll for Cancel and restore the controls in RunFinished; reject refuses to close while running_
 * is set. The answerer shows NameCorrectionDialog or StringCorrectionDialog modal over the
 * caller's request and maps its result to IDOK, IDCANCEL or kStringCorrectionIgnore. Each
 * correction dialog's accept runs the matching Accept*Correction check and stays open with a
 * warning when the check fails.
 */
#include "shell/ui/VerifyScriptsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "formula/StrategyTexts.h"
#include "formula/ui/FormulaEdit.h"
#include "oneclick/OneClickEvalFields.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "shell/ui/TabbedItemDelegate.h"

namespace mv {
namespace {

// Topics opened by each dialog's Help button through ShowHelpTopic.
constexpr int kVerifyScriptsHelpTopic = 10334;
constexpr int kSectorCorrectionHelpTopic = 10335;
constexpr int kSymbolCorrectionHelpTopic = 10336;
constexpr int kStringCorrectionHelpTopic = 10337;
// The help of the Custom Column Setup dialog, for a custom column's definition.
constexpr int kCustomColumnHelpTopic = 10620;

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A 32x32 warning icon from the parent's style, aligned to the top so it stays level with the
// first line as the column beside it grows. The parent must not be null, since its style is read.
QLabel* WarningIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  return icon;
}

// Shows a failed check's own text and title with only an OK button; the caller decides whether the
// dialog stays open.
void ShowCheck(QWidget* owner, const DialogCheck& check) {
  ShowMessageBox(owner, check.text, check.title, MB_OK | MB_ICONWARNING);
}

}  // namespace

// ---- Sector and Symbol Correction ----

NameCorrectionDialog::NameCorrectionDialog(QWidget* owner, CorrectionRequest& request, bool symbols)
    : QDialog(owner), request_(request), symbols_(symbols) {
  setObjectName(symbols ? "symbol-correction" : "sector-correction");
  setWindowTitle(symbols ? "Symbol Correction" : "Sector Correction");
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(WarningIcon(this));
  auto* right = new QVBoxLayout;
  layout->addLayout(right, 1);
  // A symbol shows only the missing name; a sector shows its source type, source name and the
  // unknown name in quotes, in a grid whose value column takes the spare width.
  if (symbols) {
    right->addWidget(new QLabel("The following symbol could not be found:", this));
    auto* old = new QLabel(Q(request.oldName), this);
    old->setObjectName("oldName");
    right->addWidget(old);
  } else {
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Source Type:", this), 0, 0);
    grid->addWidget(new QLabel(Q(request.sourceType), this), 0, 1);
    grid->addWidget(new QLabel("Source Name:", this), 1, 0);
    grid->addWidget(new QLabel(Q(request.sourceName), this), 1, 1);
    grid->addWidget(new QLabel("Unknown Sector:", this), 2, 0);
    auto* old = new QLabel("\"" + Q(request.oldName) + "\"", this);
    old->setObjectName("oldName");
    grid->addWidget(old, 2, 1);
    grid->setColumnStretch(1, 1);
    right->addLayout(grid);
  }
  right->addWidget(new QLabel("Select a replacement:", this));
  list_ = new QListWidget(this);
  list_->setObjectName("choices");
  // Symbol choices go through the tabbed delegate: text before a tab starts 5 pixels in, text
  // after it from 105. The delegate is parented to the list, so it is deleted with it.
  if (symbols) list_->setItemDelegate(new TabbedItemDelegate(list_, 5, 105));
  for (const std::string& item : symbols ? SymbolCorrectionChoices() : SectorCorrectionChoices()) {
    list_->addItem(Q(item));
  }
  right->addWidget(list_, 1);
  // accept() here is this class's override, so a double-click goes through the same check as OK.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("helpButton");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  right->addLayout(buttons);
  // accept is virtual, so this connection to QDialog::accept still reaches the override below.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    ShowHelpTopic(this, symbols_ ? kSymbolCorrectionHelpTopic : kSectorCorrectionHelpTopic);
  });
  resize(440, 400);
}

// A list can have a current item that is not selected; the choice is then passed as an empty
// string, and the check decides what that means.
void NameCorrectionDialog::accept() {
  QListWidgetItem* item = list_->currentItem();
  const std::string chosen = item && item->isSelected() ? item->text().toStdString() : std::string();
  // request_ refers to the caller's request, so whatever the check records there is what the
  // answerer's caller sees.
  const DialogCheck check =
      symbols_ ? AcceptSymbolCorrection(request_, chosen) : AcceptSectorCorrection(request_, chosen);
  if (!check.Passed()) {
    ShowCheck(this, check);
    return;
  }
  QDialog::accept();
}

// ---- String Correction ----

StringCorrectionDialog::StringCorrectionDialog(QWidget* owner, StringCorrectionRequest& request)
    : QDialog(owner), request_(request) {
  setObjectName("string-correction");
  setWindowTitle("String Correction");
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(WarningIcon(this));
  auto* right = new QVBoxLayout;
  layout->addLayout(right, 1);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Type:", this), 0, 0);
  grid->addWidget(new QLabel(Q(request.typeText), this), 0, 1);
  // Up to three optional rows; a row with an empty label is skipped but keeps its grid index, so
  // the later rows stay at row i + 1.
  for (int i = 0; i < 3; ++i) {
    if (request.labels[i].empty()) continue;
    grid->addWidget(new QLabel(Q(request.labels[i]), this), i + 1, 0);
    grid->addWidget(new QLabel(Q(request.names[i]), this), i + 1, 1);
  }
  grid->setColumnStretch(1, 1);
  right->addLayout(grid);
  auto* errorBox = new QGroupBox("Original Error", this);
  auto* errorLayout = new QVBoxLayout(errorBox);
  auto* error = new QLabel(Q(request.originalError), errorBox);
  error->setObjectName("originalError");
  error->setWordWrap(true);
  errorLayout->addWidget(error);
  right->addWidget(errorBox);
  auto* kindBox = new QGroupBox(Q(request.kindLabel), this);
  auto* kindLayout = new QVBoxLayout(kindBox);
  // The editor id follows from the string kind and is stored into the caller's request as well as
  // given to the editor.
  request.editorId = request.stringKind == kExitString ? 1020 : request.stringKind == kExitOrderPrice ? 1702 : 1019;
  editor_ = new FormulaEdit(kindBox, request.editorId, 0);
  editor_->setObjectName("formula");
  editor_->SetMaxLength(static_cast<int>(MaxTextLength(request.stringKind)));
  // Scripts get a monospace font (the TypeWriter hint lets Qt choose a fixed-pitch font if none is
  // named Monospace) and an 8 pixel margin.
  if (request.stringKind == kCustomFormulaScript) {
    QFont font("Monospace");
    font.setStyleHint(QFont::TypeWriter);
    editor_->SetEditorFont(font);
    editor_->document()->setDocumentMargin(8);
  }
  // For result and one-click storage sources, BuildRuleListText reshapes the shown copy;
  // request.formula itself is left as it was.
  std::string shown = request.formula;
  if (request.sourceTable == kSourceResult || request.sourceTable == kSourceOneClickStorage) {
    BuildRuleListText(shown);
  }
  editor_->SetStoredText(shown);
  kindLayout->addWidget(editor_);
  auto* editorHelp = new QPushButton("?", kindBox);
  editorHelp->setObjectName("editorHelpButton");
  editorHelp->setFixedWidth(28);
  kindLayout->addWidget(editorHelp, 0, Qt::AlignRight);
  right->addWidget(kindBox, 1);

  auto* buttons = new QHBoxLayout;
  auto* verify = new QPushButton("&Verify", this);
  verify->setObjectName("verifyButton");
  auto* builder = new QPushButton("&Builder", this);
  builder->setObjectName("builderButton");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  auto* ignore = new QPushButton("&Ignore", this);
  ignore->setObjectName("ignoreButton");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("helpButton");
  for (QPushButton* b : {verify, builder}) buttons->addWidget(b);
  // A definition is arithmetic over performance variables: the formula functions do not apply.
  builder->setVisible(!IsDefinitionKind(request.stringKind));
  buttons->addStretch();
  for (QPushButton* b : {ok, ignore, cancel, help}) buttons->addWidget(b);
  right->addLayout(buttons);
  connect(verify, &QPushButton::clicked, this, &StringCorrectionDialog::VerifyText);
  connect(builder, &QPushButton::clicked, this,
          [this] { OpenCalculationBuilder(this, editor_, BuilderField::ConditionString); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Ignore ends the dialog through done() without the check, and exec returns
  // kStringCorrectionIgnore.
  connect(ignore, &QPushButton::clicked, this, [this] { done(kStringCorrectionIgnore); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kStringCorrectionHelpTopic); });
  // The kind is read when clicked. A custom column definition is tested before IsDefinitionKind,
  // so it keeps its own topic whatever IsDefinitionKind says of it.
  connect(editorHelp, &QPushButton::clicked, this, [this] {
    const int32_t kind = request_.stringKind;
    ShowHelpTopic(this, kind == kEntryString || kind == kExitString ? 10016
                        : kind == kCustomFormulaScript                 ? 10307
                        : kind == kCustomColumnDefinition              ? kCustomColumnHelpTopic
                        : IsDefinitionKind(kind)                       ? kEvalFieldSetupHelp
                                                                       : 10019);
  });
  // Focus starts on OK, not in the formula editor.
  ok->setFocus();
  resize(620, 460);
}

void StringCorrectionDialog::accept() {
  const DialogCheck check = AcceptStringCorrection(request_, editor_->StoredText());
  if (!check.Passed()) {
    ShowCheck(this, check);
    return;
  }
  QDialog::accept();
}

// Runs the same check as OK on a copy, so the caller's request stays untouched and the dialog
// stays open; on success the message title names the kind: script, definition string or formula.
void StringCorrectionDialog::VerifyText() {
  StringCorrectionRequest copy = request_;
  const DialogCheck check = AcceptStringCorrection(copy, editor_->StoredText());
  if (!check.Passed()) {
    ShowCheck(this, check);
  } else if (request_.stringKind == kCustomFormulaScript) {
    ShowMessageBox(this, "No errors were found.", "Script Verified", MB_OK | MB_ICONINFORMATION);
  } else if (IsDefinitionKind(request_.stringKind)) {
    ShowMessageBox(this, "No errors were found.", "String Verified", MB_OK | MB_ICONINFORMATION);
  } else {
    ShowMessageBox(this, "The formula is valid.", "Formula Verified", MB_OK | MB_ICONINFORMATION);
  }
}

// Accepted gives IDOK; Cancel, Esc or closing the window gives IDCANCEL.
int DialogCorrectionAnswerer::SectorCorrection(CorrectionRequest& request) {
  NameCorrectionDialog dialog(owner_, request, false);
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int DialogCorrectionAnswerer::SymbolCorrection(CorrectionRequest& request) {
  NameCorrectionDialog dialog(owner_, request, true);
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int DialogCorrectionAnswerer::StringCorrection(StringCorrectionRequest& request) {
  StringCorrectionDialog dialog(owner_, request);
  const int answer = dialog.exec();
  // Three outcomes: Accepted gives IDOK, the Ignore code passes through unchanged, and any other
  // result, such as Rejected, gives IDCANCEL.
  return answer == QDialog::Accepted ? IDOK : answer == kStringCorrectionIgnore ? kStringCorrectionIgnore : IDCANCEL;
}

// ---- Verify Scripts ----

VerifyScriptsDialog::VerifyScriptsDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("verify-scripts");
  setWindowTitle("Verify Scripts");
  // The counts are taken once, when the dialog is built; they set the step labels and the bar's
  // first range.
  counts_ = CountVerifyScriptsItems();
  auto* layout = new QVBoxLayout(this);
  current_ = new QCheckBox("Verify Results in Current Results Database", this);
  current_->setObjectName("currentResults");
  all_ = new QCheckBox("Verify Results in All Results Databases", this);
  all_->setObjectName("allResults");
  layout->addWidget(current_);
  layout->addWidget(all_);
  connect(current_, &QCheckBox::toggled, this, [this] { ShowResultsCount(); });
  // All implies Current: checking All checks and locks Current, and unchecking All unlocks Current
  // but leaves it checked.
  connect(all_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) current_->setChecked(true);
    current_->setEnabled(!on);
    ShowResultsCount();
  });

  auto* grid = new QGridLayout;
  for (int step = 0; step < kVerifyStepCount; ++step) {
    grid->addWidget(new QLabel(VerifyStepLabel(step), this), step, 0);
    auto* label = new QLabel(this);
    label->setObjectName(QString("step%1").arg(step));
    // The results step starts at zero, because its count depends on the checkboxes;
    // ShowResultsCount sets it when either box changes.
    const int32_t n = step == kVerifyResults ? 0 : counts_.rows[static_cast<size_t>(step)];
    label->setText(Q(VerifyProgressText(0, n)));
    grid->addWidget(label, step, 1);
    steps_[static_cast<size_t>(step)] = label;
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addWidget(new QLabel("Progress:", this));
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progress");
  bar_->setTextVisible(false);
  int64_t range = 0;
  // The first range sums the rows of the steps before kVerifyResults and is capped at the int
  // maximum; for example, rows of 3 and 5 give a bar of 0..8.
  for (int step = 0; step < kVerifyResults; ++step) range += counts_.rows[static_cast<size_t>(step)];
  bar_->setRange(0, static_cast<int>(std::min<int64_t>(range, std::numeric_limits<int>::max())));
  bar_->setValue(0);
  layout->addWidget(bar_);
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(new QLabel("Status:", this));
  status_ = new QLabel("Click the Verify button to begin.", this);
  status_->setObjectName("status");
  statusRow->addWidget(status_, 1);
  layout->addLayout(statusRow);

  auto* buttons = new QHBoxLayout;
  verify_ = new QPushButton("&Verify", this);
  verify_->setObjectName("verifyButton");
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->setObjectName("cancelButton");
  // Cancel answers only while a run goes on; Verify enables it and RunFinished disables it again.
  cancel_->setEnabled(false);
  help_ = new QPushButton("&Help", this);
  help_->setObjectName("helpButton");
  close_ = new QPushButton("&Close", this);
  close_->setObjectName("closeButton");
  buttons->addStretch();
  for (QPushButton* b : {verify_, cancel_, help_, close_}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(verify_, &QPushButton::clicked, this, &VerifyScriptsDialog::Verify);
  // The click only sets a flag; CancelPressed reads it and clears it.
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelPressed_ = true; });
  connect(help_, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kVerifyScriptsHelpTopic); });
  // Close goes through the reject override, so it does nothing during a run.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  // A height of 0 leaves the height to the layout's minimum.
  resize(460, 0);
}

void VerifyScriptsDialog::ShowResultsCount() {
  const int32_t n = ResultsCountFor(counts_, {current_->isChecked(), all_->isChecked()});
  steps_[kVerifyResults]->setText(Q(VerifyProgressText(0, n)));
}

// Esc, Close and the title bar's close button (through QDialog's closeEvent) all reach reject, so
// none of them closes the dialog mid-run.
void VerifyScriptsDialog::reject() {
  if (running_) return;
  QDialog::reject();
}

void VerifyScriptsDialog::StepProgress(int step, int32_t done, int32_t total) {
  steps_[static_cast<size_t>(step)]->setText(Q(VerifyProgressText(done, total)));
}

// Example: total 3,000,000,000 and done 1,500,000,000 give a range of 1,000,000 and a value of
// 500,000, which is half the bar.
void VerifyScriptsDialog::RunProgress(int64_t done, int64_t total) {
  // A range beyond an int is shown in proportion.
  if (total > std::numeric_limits<int>::max()) {
    bar_->setRange(0, 1000000);
    bar_->setValue(static_cast<int>(done * 1000000 / total));
  } else {
    bar_->setRange(0, static_cast<int>(total));
    bar_->setValue(static_cast<int>(done));
  }
}

// lastRepaint_ starts at the clock's epoch, so the first call processes events at once. The flag
// is cleared on read, so each click is reported once.
bool VerifyScriptsDialog::CancelPressed() {
  // Repaint and take the Cancel click at most every 50 ms; the dialog is modal, so no other
  // window takes input meanwhile.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRepaint_ >= std::chrono::milliseconds(50)) {
    lastRepaint_ = now;
    QApplication::processEvents();
  }
  const bool pressed = cancelPressed_;
  cancelPressed_ = false;
  return pressed;
}

// Current stays disabled while All is checked, as the toggle handler keeps it.
void VerifyScriptsDialog::RunFinished(const std::string& status) {
  running_ = false;
  for (QPushButton* b : {verify_, help_, close_}) b->setEnabled(true);
  all_->setEnabled(true);
  current_->setEnabled(!all_->isChecked());
  cancel_->setEnabled(false);
  status_->setText(Q(status));
}

void VerifyScriptsDialog::Verify() {
  running_ = true;
  cancelPressed_ = false;
  status_->setText("Processing...");
  for (QPushButton* b : {verify_, help_, close_}) b->setEnabled(false);
  current_->setEnabled(false);
  all_->setEnabled(false);
  cancel_->setEnabled(true);
  // Lets the disabled buttons and the status text repaint before the run takes over the thread.
  QApplication::processEvents();
  DialogCorrectionAnswerer answerer(this);
  VerifyScriptsOutcome outcome;
  // outcome is local to this call and is dropped when Verify returns.
  RunVerifyScripts(&answerer, this, counts_, {current_->isChecked(), all_->isChecked()}, outcome);
}

// The dialog is a temporary that lives only while exec runs; the backup notice has to be dismissed
// first.
void RunVerifyScriptsCommand(QWidget* owner) {
  ShowMessageBox(owner, kVerifyBackupNotice, kVerifyBackupTitle, MB_OK | MB_ICONINFORMATION);
  VerifyScriptsDialog(owner).exec();
}

}  // namespace mv
