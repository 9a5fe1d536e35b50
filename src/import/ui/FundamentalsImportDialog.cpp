/*
 * Shows the saved fundamentals-import choices in a dialog, checks them when OK is pressed and
 * queues the import job. The constructor reads the saved choices once and sets every widget from
 * them. Choices() gathers the widget values back, and accept() checks them together with the
 * layout editor. A choice that fails the check keeps the dialog open with focus on the field at
 * fault; one that passes shows the processor, queues the job and closes the dialog.
 */
#include "import/ui/FundamentalsImportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/HelpTopic.h"
#include "core/ui/DialogHelpers.h"
#include "jobs/JobQueue.h"
#include "jobs/ui/AsciiFormatGroup.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {
namespace {

constexpr int kHelpImportFundamentals = 10310;

// Decodes the string's bytes as UTF-8 using the string's own length; S goes back through
// toStdString.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

// The item order is the stored value: chosen 2 in {"none", "Contain Symbol", "Contain YYYYMMDD"}
// selects "Contain YYYYMMDD", and Choices() reads the same index back, so reordering texts changes
// what saved choices mean.
QComboBox* ChoiceCombo(QWidget* parent, const char* name, std::initializer_list<const char*> texts, int chosen) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  for (const char* t : texts) combo->addItem(Q(t));
  combo->setCurrentIndex(chosen);
  return combo;
}

}  // namespace

FundamentalsImportDialog::FundamentalsImportDialog(QWidget* parent, std::function<void()> showProcessor)
    : QDialog(parent), showProcessor_(std::move(showProcessor)) {
  setObjectName("importFundamentalsDialog");
  setWindowTitle(Q("Import Fundamentals"));
  const FundamentalsPageState state = LoadFundamentalsImportChoices();

  directory = new QLineEdit(this);
  directory->setObjectName("directoryEdit");
  // Typing stops at 240 characters.
  directory->setMaxLength(240);
  directory->setText(Q(state.directory));
  auto* browse = new QPushButton(Q("Browse"), this);
  browse->setObjectName("browseButton");
  subDirectories = ChoiceCombo(this, "subDirectoriesCombo", {"none", "Contain Symbol", "Contain YYYYMMDD"},
                               state.subDirectories);
  fileNames = ChoiceCombo(this, "fileNamesCombo", {"not relevant", "Contain Symbol", "Contain YYYYMMDD"},
                          state.fileNames);
  delimiter = ChoiceCombo(this, "delimiterCombo", {"Comma", "Tab"}, state.delimiter);
  bypassHeader = ChoiceCombo(this, "bypassHeaderCombo", {"No", "Yes"}, state.bypassHeader);
  keep = new QCheckBox(Q("Keep Existing Fundamentals When Possible"), this);
  keep->setObjectName("keepFundamentals");
  keep->setChecked(state.keepExisting);
  layout = new LayoutEditorWidget(kFundamentalsLayoutFields, Q("Record Layout:"), this);
  layout->Load(state.layout, true);

  auto* ok = new QPushButton(Q("OK"), this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  auto* help = new QPushButton(Q("&Help"), this);
  help->setObjectName("helpButton");
  auto* cancel = new QPushButton(Q("Cancel"), this);
  cancel->setObjectName("cancelButton");
  // QDialog::accept is virtual, so this pointer still reaches the override below and its checks.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpImportFundamentals); });
  connect(browse, &QPushButton::clicked, this,
          [this] { BrowseFolderIntoItem(this, Q("Locate Fundamentals Directory"), directory); });

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Q("Directory:"), this), 0, 0);
  grid->addWidget(directory, 0, 1, 1, 3);
  grid->addWidget(browse, 0, 4);
  grid->addWidget(new QLabel(Q("Subdirectories:"), this), 1, 0);
  grid->addWidget(subDirectories, 1, 1);
  grid->addWidget(new QLabel(Q("Filenames:"), this), 1, 2);
  grid->addWidget(fileNames, 1, 3);
  grid->addWidget(new QLabel(Q("Delimiter:"), this), 2, 0);
  grid->addWidget(delimiter, 2, 1);
  grid->addWidget(new QLabel(Q("Bypass Header:"), this), 2, 2);
  grid->addWidget(bypassHeader, 2, 3);
  grid->addWidget(keep, 3, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {ok, help, cancel}) buttons->addWidget(button);
  auto* rows = new QVBoxLayout(this);
  rows->addLayout(grid);
  // Stretch factor 1 gives the layout editor all extra height when the dialog grows.
  rows->addWidget(layout, 1);
  rows->addLayout(buttons);
  resize(520, 420);
}

// The record layout is not part of this state; accept() passes the layout editor to the check
// separately.
FundamentalsPageState FundamentalsImportDialog::Choices() const {
  FundamentalsPageState state;
  state.directory = S(directory->text());
  state.subDirectories = subDirectories->currentIndex();
  state.fileNames = fileNames->currentIndex();
  state.delimiter = delimiter->currentIndex();
  state.bypassHeader = bypassHeader->currentIndex();
  state.keepExisting = keep->isChecked();
  return state;
}

void FundamentalsImportDialog::accept() {
  ImportFundamentalsJobRequest request;
  // The check fills request only as far as AcceptFundamentalsImportChoices goes; a failed check
  // leaves it unused.
  const DialogCheck check = AcceptFundamentalsImportChoices(Choices(), layout->editor, &request);
  if (!check.Passed()) {
    ShowCheck(this, check);
    // Returning before QDialog::accept keeps the dialog open, so the user can correct the field
    // that gets focus here.
    if (check.field == kLayoutDirectoryEdit) directory->setFocus();
    if (check.field == kLayoutList) layout->LayoutList()->setFocus();
    return;
  }
  // The processor is shown before the job is queued.
  if (showProcessor_) showProcessor_();
  // A job that cannot be queued is logged as such in the event log.
  (void)QueueImportFundamentalsJob(nullptr, request);
  // The dialog closes after queuing whether or not the job was queued.
  QDialog::accept();
}

}  // namespace mv
