/*
 * Builds and runs the "Clear Database Results" dialog: a type radio group that refills the setup
 * list, a sector list, and condition rows whose operator and value are enabled only when a column
 * is chosen. Restore fills the controls from the saved choices when the dialog opens, and Store
 * saves them when it closes through reject. Start validates the rows and selection on the GUI
 * thread, asks for confirmation before a real clear, then runs ClearResults on worker_. running_
 * blocks a second start and closing while a run lasts. When the worker ends it posts Joined back
 * to the GUI thread, which joins it.
 */
#include "shell/ui/ClearResultsDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "shell/ui/FrameWindow.h"
#include "shell/ui/TabbedItemDelegate.h"

namespace mv {
namespace {

constexpr int kClearResultsHelpTopic = 10203;
const char* const kTypeNames[] = {"All Results", "OneClick", "AutoSearch", "Multi-System", "Strategies"};
const char* const kOperators[] = {"Greater Than", "Less Than", "Equal To"};
const char* const kAllSectors = "[All Securities / All Sectors]";
const char* const kAllSecurities = "[All Securities]";

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ClearResultsDialog::ClearResultsDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("clear-results");
  setWindowTitle("Clear Database Results");
  auto* layout = new QVBoxLayout(this);

  auto* typeBox = new QGroupBox("Type", this);
  auto* typeLayout = new QGridLayout(typeBox);
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    types_[i] = new QRadioButton(kTypeNames[i], typeBox);
    types_[i]->setObjectName(QString("type%1").arg(i));
    // The button id equals the ClearSetupType value, which CheckedType and the idClicked handler
    // rely on.
    group->addButton(types_[i], i);
    typeLayout->addWidget(types_[i], 0, i);
  }
  setup_ = new QComboBox(typeBox);
  setup_->setObjectName("setupCombo");
  typeLayout->addWidget(setup_, 1, 0, 1, 5);
  layout->addWidget(typeBox);
  connect(group, &QButtonGroup::idClicked, this, [this](int id) { ApplyType(static_cast<ClearSetupType>(id)); });

  auto* sectorBox = new QGroupBox("Sector", this);
  auto* sectorLayout = new QHBoxLayout(sectorBox);
  sector_ = new QComboBox(sectorBox);
  sector_->setObjectName("sectorCombo");
  sectorLayout->addWidget(sector_);
  layout->addWidget(sectorBox);

  auto* rowsBox = new QGroupBox("Selection of Results to Delete", this);
  auto* rows = new QGridLayout(rowsBox);
  for (int i = 0; i < kClearConditionRows; ++i) {
    fields_[i] = new QComboBox(rowsBox);
    fields_[i]->setObjectName(QString("field%1").arg(i + 1));
    fields_[i]->setItemDelegate(new TabbedItemDelegate(fields_[i], 4, 114, 120));
    fields_[i]->setMinimumWidth(170);
    // Item data 0 means no column; ApplyField and Store treat a row with code 0 as unused.
    fields_[i]->addItem("(none)", 0);
    for (const ClearResultsColumn& c : ClearResultsColumns()) fields_[i]->addItem(Q(ClearColumnItemText(c)), c.code);
    operators_[i] = new QComboBox(rowsBox);
    operators_[i]->setObjectName(QString("operator%1").arg(i + 1));
    for (const char* op : kOperators) operators_[i]->addItem(op);
    values_[i] = new QLineEdit(rowsBox);
    values_[i]->setObjectName(QString("value%1").arg(i + 1));
    rows->addWidget(fields_[i], 2 * i, 0);
    rows->addWidget(operators_[i], 2 * i, 1);
    rows->addWidget(values_[i], 2 * i, 2);
    // The "and" labels sit on the odd grid rows between two condition rows; none follows the last.
    if (i + 1 < kClearConditionRows) rows->addWidget(new QLabel("and", rowsBox), 2 * i + 1, 0);
    connect(fields_[i], &QComboBox::currentIndexChanged, this, [this, i] { ApplyField(i); });
    // Called once here so each row starts with its operator and value disabled.
    ApplyField(i);
  }
  layout->addWidget(rowsBox);

  auto* buttons = new QHBoxLayout;
  clear_ = new QPushButton("C&lear", this);
  clear_->setObjectName("clearButton");
  test_ = new QPushButton("&Test", this);
  test_->setObjectName("testButton");
  auto* help = new QPushButton("&Help", this);
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("closeButton");
  for (QPushButton* b : {clear_, test_, help, close}) {
    // With autoDefault off, no button becomes the default, so Enter does not trigger a clear.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(clear_, &QPushButton::clicked, this, [this] { Start(false); });
  connect(test_, &QPushButton::clicked, this, [this] { Start(true); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kClearResultsHelpTopic); });
  connect(close, &QPushButton::clicked, this, &ClearResultsDialog::reject);

  types_[0]->setChecked(true);
  ApplyType(ClearSetupType::AllResults);
  // Item data -1 is all securities and all sectors, 0 all securities, and each later item a
  // sector's ident.
  sector_->addItem(kAllSectors, -1);
  sector_->addItem(kAllSecurities, 0);
  for (const NamedIdent& s : ClearSectorList()) sector_->addItem(Q(s.name), s.ident);
  sector_->setCurrentIndex(0);
  // Runs last, after every list is filled, so saved texts can be found in them.
  Restore();
}

ClearResultsDialog::~ClearResultsDialog() {
  // Blocks until a running test or clear ends; the worker uses this dialog's members, so it must
  // be joined before they are destroyed.
  if (worker_.joinable()) worker_.join();
}

ClearSetupType ClearResultsDialog::CheckedType() const {
  for (int i = 0; i < 5; ++i)
    if (types_[i]->isChecked()) return static_cast<ClearSetupType>(i);
  // Reached only when no radio is checked.
  return ClearSetupType::AllResults;
}

void ClearResultsDialog::ApplyType(ClearSetupType type) {
  setup_->clear();
  setup_->setEnabled(type != ClearSetupType::AllResults);
  if (type == ClearSetupType::AllResults) return;
  for (const NamedIdent& s : ClearSetupList(type)) setup_->addItem(Q(s.name), s.ident);
  // An empty setup list leaves index -1, which Start reads as no setup chosen.
  setup_->setCurrentIndex(setup_->count() > 0 ? 0 : -1);
}

void ClearResultsDialog::ApplyField(int row) {
  const bool on = fields_[row]->currentData().toInt() != 0;
  operators_[row]->setEnabled(on);
  values_[row]->setEnabled(on);
}

void ClearResultsDialog::Restore() {
  const ClearChoices c = LoadClearChoices();
  // Only types 1 to 4 are restored; 0 or an out-of-range value keeps All Results from the
  // constructor.
  if (c.type >= 1 && c.type <= 4) {
    types_[c.type]->setChecked(true);
    ApplyType(static_cast<ClearSetupType>(c.type));
    if (!c.setupText.empty()) {
      const int i = setup_->findText(Q(c.setupText), Qt::MatchExactly);
      // A saved setup name that is no longer listed leaves the first setup selected.
      if (i >= 0) setup_->setCurrentIndex(i);
    }
  }
  if (const int i = sector_->findText(Q(c.sectorText), Qt::MatchExactly); !c.sectorText.empty() && i >= 0)
    sector_->setCurrentIndex(i);
  for (int r = 0; r < kClearConditionRows; ++r) {
    const ClearChoices::Row& row = c.rows[r];
    if (row.fieldText.empty()) continue;
    const int i = fields_[r]->findText(Q(row.fieldText), Qt::MatchExactly);
    if (i < 0) continue;
    fields_[r]->setCurrentIndex(i);
    // The operator is restored only within the three entries of kOperators.
    if (row.op >= 0 && row.op <= 2) operators_[r]->setCurrentIndex(row.op);
    // The stored value is turned back into text by ClearValueText, according to the row's column
    // code.
    values_[r]->setText(Q(ClearValueText(fields_[r]->currentData().toInt(), row.value)));
  }
}

void ClearResultsDialog::Store() {
  ClearChoices c;
  c.type = static_cast<int32_t>(CheckedType());
  // All Results has no setup, so an empty setup text is saved.
  c.setupText = c.type == 0 ? std::string() : setup_->currentText().toStdString();
  c.sectorText = sector_->currentText().toStdString();
  for (int r = 0; r < kClearConditionRows; ++r) {
    const int code = fields_[r]->currentData().toInt();
    // Unused rows keep the defaults of ClearChoices::Row.
    if (code == 0) continue;
    c.rows[r].fieldText = fields_[r]->currentText().toStdString();
    c.rows[r].op = operators_[r]->currentIndex();
    // The value as read for a run; a value that does not read is kept as 0.
    std::vector<ClearCondition> read;
    // ReadConditionRows returns a refusal on failure, so a falsy result means the single row was
    // read.
    if (!ReadConditionRows({{code, c.rows[r].op, values_[r]->text().toStdString()}}, &read) && !read.empty())
      c.rows[r].value = read[0].value;
  }
  SaveClearChoices(c);
}

void ClearResultsDialog::reject() {
  // While a run lasts, Close and Escape do nothing and the choices are not stored.
  if (running_.load()) return;
  Store();
  QDialog::reject();
}

void ClearResultsDialog::Start(bool test) {
  if (running_.load()) return;
  std::vector<ConditionRowText> rows;
  for (int r = 0; r < kClearConditionRows; ++r)
    rows.push_back({fields_[r]->currentData().toInt(), operators_[r]->currentIndex(), values_[r]->text().toStdString()});
  ClearSelection selection;
  if (auto refusal = ReadConditionRows(rows, &selection.conditions)) {
    ShowMessageBox(this, refusal->text, refusal->title, MB_OK | MB_ICONINFORMATION);
    // A refusal row of -1 names no condition row, and focus is left where it was.
    if (refusal->row >= 0) values_[refusal->row]->setFocus();
    return;
  }
  selection.type = CheckedType();
  // True only for a setup type whose list has an entry selected.
  selection.setupChosen = selection.type != ClearSetupType::AllResults && setup_->currentIndex() >= 0;
  selection.setupIdent = selection.setupChosen ? setup_->currentData().toInt() : 0;
  selection.sector = sector_->currentData().toInt();
  if (auto refusal = CheckClearSelection(selection)) {
    ShowMessageBox(this, refusal->text, refusal->title, MB_OK | MB_ICONINFORMATION);
    setup_->setFocus();
    return;
  }
  // Test runs need no confirmation. A clear with no conditions needs two Yes answers; any other
  // answer, or Cancel, stops it.
  if (!test) {
    if (selection.conditions.empty() &&
        ShowMessageBox(this,
                       "Without a 'Selection of Results to Delete' specified, all results for the Type and Sector "
                       "will be deleted.  Are you sure you want to delete all such results?",
                       "Confirm Clear", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
      return;
    if (ShowMessageBox(this,
                       "It is recommended that backups be performed prior clearing the Results Database.  Do you "
                       "want to clear the Results Database now?",
                       "Confirm Clear", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
      return;
  }
  // A previous worker that has ended but is not yet joined is joined here; assigning to a joinable
  // std::thread would call std::terminate.
  if (worker_.joinable()) worker_.join();
  // Set before the thread starts, so a second click returns at the top of Start.
  running_ = true;
  QWidget* self = this;
  worker_ = std::thread([this, self, selection, test] {
    auto status = std::make_unique<StatusRequest>();
    status->title = test ? "Test Clear Results" : "Clear Results Status";
    status->owner = self;
    status->xOffset = 100;
    status->yOffset = 150;
    // Without a box the task goes on (the failure is logged).
    (void)ShowStatusDialog(*status);
    // The Detailed Analysis windows of a deleted result close on the GUI thread.
    ClearOutcome outcome = ClearResults(selection, test, status.get(), self, [](int32_t ident) {
      // The callback runs on the worker thread, so closing the Detailed Analysis windows is posted
      // to the GUI thread through qApp.
      QMetaObject::invokeMethod(qApp, [ident] {
        if (FrameWindow* frame = CurrentFrameWindow()) CloseDetailAnalysisWindows(frame->MdiClient(), ident, 1, 1);
      }, Qt::QueuedConnection);
    });
    SetStatusLine(*status, 0, "Refreshing Listings...");
    SetStatusLine(*status, 1, "");
    // Only a real clear tells the main window that results changed.
    if (!test) PostMainMessage(MsgResultsChanged);
    CloseStatusDialog(*status);
    if (outcome.refusal) {
      ShowMessageBox(self, outcome.refusal->text, outcome.refusal->title, MB_OK | MB_ICONINFORMATION);
    } else if (!outcome.cancelled && outcome.status == 0) {
      ShowMessageBox(self, ClearOutcomeText(outcome, test), "Complete", MB_OK | MB_ICONINFORMATION);
    }
    running_ = false;
    // The join is posted to the GUI thread, because a thread cannot join itself.
    QMetaObject::invokeMethod(self, [this] { Joined(); }, Qt::QueuedConnection);
  });
}

void ClearResultsDialog::Joined() {
  // If Start has already begun a new run, running_ is true and this does nothing rather than block
  // on the new worker.
  if (!running_.load() && worker_.joinable()) worker_.join();
}

}  // namespace mv
