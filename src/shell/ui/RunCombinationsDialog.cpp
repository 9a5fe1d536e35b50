/*
 * Builds the Run Combinations form and queues a run from it. The constructor builds the Setup, Run
 * and Price Retrieval boxes and the buttons, restores the last choices, and only then connects the
 * controls. Each choice feeds a chain: FillSetups lists the setups of a kind, Estimate computes
 * the prices' size in MiB, and UpdatePriceRetrieval turns that size, the utilization and the free
 * memory into the labels and the RAM or drive recommendation. Start reads everything through Form,
 * lets CheckRunStart decide, asks what that decision needs, and queues the run. Cancel saves the
 * choices. When the Run Combinations lesson is running, steps 2 and 3 of its walk-through are
 * shown along the way.
 */
#include "shell/ui/RunCombinationsDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "jobs/ui/ProcessorWindow.h"
#include "oneclick/ui/ConfirmOneClickDialog.h"
#include "shell/Tips.h"
#include "shell/WalkThrough.h"
#include "shell/ui/FrameWindow.h"
#include "shell/ui/WalkThroughWindow.h"

namespace mv {
namespace {

// The radios in the order they stand, with their run types.
struct TypeRadioDef {
  // The radio's button id in the group and its index into types_.
  int32_t runType;
  // The radio's label.
  const char* text;
  // The object name given to the radio.
  const char* name;
};
// The order of these entries sets the radios' columns. CheckedType reads types_ at indexes 0 to 3,
// so each of those indexes is filled from this table.
constexpr TypeRadioDef kTypeRadios[] = {
    {kRunTypeOneClick, "OneClick", "typeOneClick"},
    {kRunTypeAutoSearch, "AutoSearch", "typeAutoSearch"},
    {kRunTypeStrategy, "Strategy", "typeStrategy"},
    {kRunTypeMultiSystem, "Multi-System", "typeMultiSystem"},
};

// Shorthand used for every std::string that is shown in a control.
QString Q(const std::string& s) { return QString::fromStdString(s); }

bool LessonRuns() { return WalkThroughType == kRunCombinationsLesson; }

// The step is recorded in WalkThroughStep before the window is shown.
void ShowLessonStep(QWidget* owner, int32_t step) {
  WalkThroughStep = step;
  ShowWalkThrough(owner, LessonTitle(WalkThroughType), LessonStepText(WalkThroughType, step), 2);
}

void Fill(QComboBox* combo, const std::vector<RunListItem>& items) {
  combo->clear();
  // Each item's ident is stored as item data and read back through currentData().toInt().
  for (const RunListItem& item : items) combo->addItem(Q(item.text), item.ident);
}

}  // namespace

RunCombinationsDialog::RunCombinationsDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("run-combinations");
  setWindowTitle("Run Combinations");
  auto* layout = new QVBoxLayout(this);
  // The boxes must exist before ShowStoredChoices fills them.
  QButtonGroup* group = BuildSetupBox(layout);
  BuildRunBox(layout);
  BuildPricesBox(layout);
  const auto [help, cancel] = BuildButtons(layout);
  // Opening: the stored choices, then the estimate and the figures.
  ShowStoredChoices();
  // Connecting after the restore keeps the restore from running the handlers, which would call
  // UpdatePriceRetrieval(true) and overwrite the stored RAM or drive choice.
  ConnectControls(group, help, cancel);

  // The zero delay shows the lesson step once the event loop runs, after the dialog is up.
  if (LessonRuns()) QTimer::singleShot(0, this, [this] { ShowLessonStep(this, 2); });
  QTimer::singleShot(kRunCombinationsTipDelayMs, this, [this] { (void)ShowTipOnce(this, kRunCombinationsTip); });
}

// "Setup": the kind of run and its setup.
QButtonGroup* RunCombinationsDialog::BuildSetupBox(QVBoxLayout* layout) {
  auto* setupBox = new QGroupBox("Setup", this);
  auto* setupLayout = new QGridLayout(setupBox);
  auto* group = new QButtonGroup(this);
  int column = 0;
  for (const TypeRadioDef& def : kTypeRadios) {
    auto* radio = new QRadioButton(def.text, setupBox);
    radio->setObjectName(def.name);
    types_[def.runType] = radio;
    // Using the run type as the button id makes idClicked deliver the run type directly.
    group->addButton(radio, def.runType);
    setupLayout->addWidget(radio, 0, column++);
  }
  setup_ = new QComboBox(setupBox);
  setup_->setObjectName("setupCombo");
  setup_->setMinimumWidth(360);
  // The setup box spans the four radio columns.
  setupLayout->addWidget(setup_, 1, 0, 1, 4);
  layout->addWidget(setupBox);

  return group;
}

// "Run": the sector and the share of its securities.
void RunCombinationsDialog::BuildRunBox(QVBoxLayout* layout) {
  auto* runBox = new QGroupBox("Run", this);
  auto* runLayout = new QGridLayout(runBox);
  runLayout->addWidget(new QLabel("Sector:", runBox), 0, 0);
  sector_ = new QComboBox(runBox);
  sector_->setObjectName("sectorCombo");
  runLayout->addWidget(sector_, 0, 1);
  runLayout->addWidget(new QLabel("Utilization:", runBox), 1, 0);
  utilization_ = new QComboBox(runBox);
  utilization_->setObjectName("utilizationCombo");
  for (int i = 0; i < kUtilizationItems; ++i) utilization_->addItem(Q(UtilizationText(i)));
  runLayout->addWidget(utilization_, 1, 1, Qt::AlignLeft);
  runLayout->setColumnStretch(1, 1);
  layout->addWidget(runBox);

}

// "Price Retrieval": RAM or drive, with the prices' size and the memory available.
void RunCombinationsDialog::BuildPricesBox(QVBoxLayout* layout) {
  auto* pricesBox = new QGroupBox("Price Retrieval", this);
  auto* pricesLayout = new QGridLayout(pricesBox);
  ram_ = new QRadioButton("Retrieve Prices from RAM", pricesBox);
  ram_->setObjectName("ramRadio");
  drive_ = new QRadioButton("Retrieve Prices from Drive", pricesBox);
  drive_->setObjectName("driveRadio");
  pricesLayout->addWidget(ram_, 0, 0, 1, 2);
  pricesLayout->addWidget(drive_, 1, 0, 1, 2);
  pricesLayout->addWidget(new QLabel("Total Prices Size:", pricesBox), 2, 0);
  size_ = new QLabel(pricesBox);
  size_->setObjectName("sizeLabel");
  pricesLayout->addWidget(size_, 2, 1);
  pricesLayout->addWidget(new QLabel("Memory Available:", pricesBox), 3, 0);
  free_ = new QLabel(pricesBox);
  free_->setObjectName("freeLabel");
  pricesLayout->addWidget(free_, 3, 1);
  pricesLayout->setColumnStretch(1, 1);
  layout->addWidget(pricesBox);

}

// Start, Help and Cancel; Help and Cancel are returned to be connected.
std::pair<QPushButton*, QPushButton*> RunCombinationsDialog::BuildButtons(QVBoxLayout* layout) {
  auto* buttons = new QHBoxLayout;
  start_ = new QPushButton("Start", this);
  start_->setObjectName("startButton");
  start_->setDefault(true);
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("helpButton");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  buttons->addStretch(1);
  for (QPushButton* b : {start_, help, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);

  return {help, cancel};
}

// The choices of the last run, the estimate and the figures.
void RunCombinationsDialog::ShowStoredChoices() {
  // The free memory is read once at opening; only SetFreeMemoryMiB changes it later.
  freeMiB_ = FreeMemoryMiB();
  const RunCombinationsSettings stored = ReadRunCombinationsSettings();
  const int32_t type = RunTypeOfSettingCode(stored.runType);
  types_[type]->setChecked(true);
  FillSetups(type);
  const std::vector<RunListItem> setups = RunSetupItems(type);
  // The stored setup is looked up in the same list FillSetups just loaded, and it is applied only
  // when that index exists in the combo.
  if (const int i = FindRunListItem(setups, stored.setup); i >= 0 && i < setup_->count()) setup_->setCurrentIndex(i);
  const std::vector<RunListItem> sectors = RunSectorItems();
  Fill(sector_, sectors);
  // The first sector is the default, and the stored sector replaces it when found.
  sector_->setCurrentIndex(0);
  if (const int i = FindRunListItem(sectors, stored.sector); i >= 0) sector_->setCurrentIndex(i);
  // For kinds that do not choose a sector, FillSetups has already set the utilization to the last
  // item.
  if (RunTypeChoosesSector(type)) {
    utilization_->setCurrentIndex(
        InitialUtilizationIndex(stored.utilization, sector_->currentData().toInt(), LoadableSecurityCount));
  }
  Estimate();
  // "1" restores RAM and any other stored value restores drive. With nothing stored, the
  // recommendation picks the radio.
  if (stored.pricesInMemory == "1") {
    ram_->setChecked(true);
  } else if (!stored.pricesInMemory.empty()) {
    drive_->setChecked(true);
  }
  UpdatePriceRetrieval(stored.pricesInMemory.empty());

}

// What follows a choice: the setups of a kind, the estimate and the price retrieval.
void RunCombinationsDialog::ConnectControls(QButtonGroup* group, QPushButton* help, QPushButton* cancel) {
  connect(group, &QButtonGroup::idClicked, this, [this](int runType) {
    FillSetups(runType);
    Estimate();
    UpdatePriceRetrieval(true);
  });
  connect(setup_, &QComboBox::currentIndexChanged, this, [this] {
    // For kinds that choose a sector, a change of setup redoes neither the estimate nor the
    // radios.
    if (RunTypeChoosesSector(CheckedType())) return;
    Estimate();
    UpdatePriceRetrieval(true);
  });
  connect(sector_, &QComboBox::currentIndexChanged, this, [this] {
    Estimate();
    UpdatePriceRetrieval(true);
  });
  // The utilization changes only the price retrieval, not the estimate.
  connect(utilization_, &QComboBox::currentIndexChanged, this, [this] { UpdatePriceRetrieval(true); });
  connect(start_, &QPushButton::clicked, this, &RunCombinationsDialog::Start);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kRunCombinationsHelpTopic); });
  connect(cancel, &QPushButton::clicked, this, &RunCombinationsDialog::reject);

}

void RunCombinationsDialog::SetFreeMemoryMiB(int64_t freeMiB) {
  freeMiB_ = freeMiB;
  // With a new memory figure the radios are set to the new recommendation.
  UpdatePriceRetrieval(true);
}

int32_t RunCombinationsDialog::CheckedType() const {
  for (int32_t t = 0; t < 4; ++t) {
    if (types_[t]->isChecked()) return t;
  }
  // Used when no radio is checked.
  return kRunTypeStrategy;
}

void RunCombinationsDialog::FillSetups(int32_t runType) {
  // The list is not reloaded for the kind already listed, so re-clicking the same radio keeps the
  // chosen setup.
  if (listedType_ == runType) return;
  listedType_ = runType;
  // Blocking the combo keeps the clear and refill from running Estimate on a half-filled list; the
  // callers estimate afterwards.
  const QSignalBlocker block(setup_);
  Fill(setup_, RunSetupItems(runType));
  const bool chooses = RunTypeChoosesSector(runType);
  sector_->setEnabled(chooses);
  utilization_->setEnabled(chooses);
  if (!chooses) {
    const QSignalBlocker blockUtilization(utilization_);
    // Kinds without a sector take the last utilization item without reporting the change.
    utilization_->setCurrentIndex(kUtilizationItems - 1);
  }
  if (setup_->count() > 0) setup_->setCurrentIndex(0);
}

void RunCombinationsDialog::Estimate() {
  const int32_t type = CheckedType();
  // With no setup chosen the flag is false, and with no sector chosen the all-securities item
  // stands in.
  estimateMiB_ = RunPriceEstimateMiB(type, setup_->currentIndex() >= 0, setup_->currentData().toInt(),
                                     sector_->currentIndex() >= 0 ? sector_->currentData().toInt()
                                                                  : kSectorAllSecuritiesItem);
}

void RunCombinationsDialog::UpdatePriceRetrieval(bool setRadios) {
  const PriceRetrievalView view =
      PriceRetrievalOf(estimateMiB_, UtilizationPercent(utilization_->currentIndex()), freeMiB_);
  free_->setText(Q(view.freeText));
  size_->setText(Q(view.sizeText));
  ram_->setText(Q(view.ramText));
  drive_->setText(Q(view.driveText));
  ram_->setEnabled(view.ramRecommended);
  // With false, only the texts and RAM's enabled state are refreshed and the checked radio stays
  // as it was.
  if (setRadios) (view.ramRecommended ? ram_ : drive_)->setChecked(true);
}

RunStartForm RunCombinationsDialog::Form() const {
  RunStartForm form;
  form.runType = CheckedType();
  form.hasSetup = setup_->currentIndex() >= 0;
  if (form.hasSetup) {
    form.setupText = setup_->currentText().toStdString();
    form.setupIdent = setup_->currentData().toInt();
  }
  form.hasSector = sector_->currentIndex() >= 0;
  if (form.hasSector) {
    form.sectorText = sector_->currentText().toStdString();
    form.sectorItem = sector_->currentData().toInt();
  }
  // An empty combo reports -1, which is stored as index 0.
  form.utilizationIndex = std::max(0, utilization_->currentIndex());
  form.pricesInMemory = ram_->isChecked();
  return form;
}

void RunCombinationsDialog::SaveChoices() {
  const RunStartForm form = Form();
  // A missing setup or sector is passed as a null pointer rather than as empty text.
  SaveRunCombinationsChoices(form.runType, form.hasSetup ? &form.setupText : nullptr,
                             form.hasSector ? &form.sectorText : nullptr, form.utilizationIndex, form.pricesInMemory);
}

void RunCombinationsDialog::Start() {
  const RunStartForm form = Form();
  const RunStartDecision decision = CheckRunStart(form, LessonRuns());
  switch (decision.step) {
    case RunStartStep::Refused:
      ShowMessageBox(this, decision.check.text, decision.check.title, MB_OK | MB_ICONINFORMATION);
      // Focus returns to the setup combo only when the refusal concerns the setup.
      if (decision.check.field == kRunSetupField) setup_->setFocus();
      return;
    // Returns without queueing.
    case RunStartStep::WrongLessonStep: ShowWalkThroughStep(nullptr); return;
    case RunStartStep::AskCurSector:
      // Only Yes goes on to queue the run.
      if (ShowMessageBox(this, decision.check.text, decision.check.title, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        return;
      break;
    case RunStartStep::ConfirmOneClick:
      // A nonzero result means the OneClick run was not confirmed.
      if (ConfirmOneClickRun(this, form.setupIdent) != 0) return;
      break;
    case RunStartStep::Queue: break;
  }
  FrameWindow* frame = CurrentFrameWindow();
  // The Processor window is shown before queueing, so it exists for the lesson step that follows.
  if (frame) (void)ShowProcessorWindow(frame->MdiClient());
  // A request that could not be queued was reported by the queue; the choices stay open.
  if (QueueRunCombinations(this, form) != 0) return;
  // The lesson goes on at the Processor, where the queued run shows.
  if (LessonRuns() && frame) {
    // The lesson goes on only after a successful queue, and only when the Processor child window
    // is found.
    if (QMdiSubWindow* processor = FindMdiChild(frame->MdiClient(), kProcessorClass)) ShowLessonStep(processor, 3);
  }
  QDialog::accept();
}

void RunCombinationsDialog::reject() {
  // While the program is closing, the lesson is left without asking.
  if (LessonRuns() && ProgramClosing.load() == 0) {
    // No keeps the dialog open; Yes ends the walk-through before the dialog closes.
    if (ShowMessageBox(this, kCancelLessonQuestion, "Confirm Cancel", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    CloseWalkThrough(1);
  }
  // Every cancel, including a close during the program's end, saves the current choices for the
  // next opening.
  SaveChoices();
  QDialog::reject();
}

}  // namespace mv
