/*
 * Builds the Import Sectors dialog from LoadSectorImportChoices, with one group per source: a
 * sector file combo for ASCII, a folder list for MetaStock and a watch-list box for TeleChart
 * 2007. ShowSourcePage shows only the group that matches the source combo. Choices reads every
 * control back into one SectorImportChoices, which is where both accept and OpenFilter start.
 * accept passes it to AcceptSectorImportChoices, which either refuses with a field id or fills the
 * job request that is then queued; OpenFilter turns it into a SectorFilterRequest for the filter
 * dialog.
 */
#include "import/ui/SectorImportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Files.h"
#include "core/HelpTopic.h"
#include "core/JobControl.h"
#include "core/Strings.h"
#include "core/ui/DialogHelpers.h"
#include "import/SectorImportFilters.h"
#include "import/ui/SectorFilterDialog.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "jobs/ui/ImportSchedulePages.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {
namespace {

constexpr int kHelpImportSectors = 10208;

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

}  // namespace

SectorImportDialog::SectorImportDialog(QWidget* parent, std::function<void()> showProcessor)
    : QDialog(parent), showProcessor_(std::move(showProcessor)) {
  setObjectName("importSectorsDialog");
  setWindowTitle(Q("Import Sectors"));
  const SectorImportChoices choices = LoadSectorImportChoices();

  source = new QComboBox(this);
  source->setObjectName("sourceCombo");
  for (const SourceChoice& c : kSectorSourceChoices) source->addItem(Q(c.label), c.source);
  // Index 0 is made current first, and then SelectComboByData applies the stored choice.
  source->setCurrentIndex(0);
  SelectComboByData(source, choices.source);

  // ASCII: the sector files of Sectors/ and "&Edit".
  asciiPage = new QGroupBox(Q("ASCII Import"), this);
  sectorFile = new QComboBox(asciiPage);
  sectorFile->setObjectName("sectorFileCombo");
  sectorFile->setEditable(true);
  // Editable, so a name not among the listed files can be typed, up to 80 characters.
  sectorFile->lineEdit()->setMaxLength(80);
  FillSectorListCombo(sectorFile, choices.sectorFile);
  auto* edit = new QPushButton(Q("&Edit"), asciiPage);
  edit->setObjectName("editSectorFileButton");
  connect(edit, &QPushButton::clicked, this, [this] { EditFile(); });
  auto* asciiRow = new QHBoxLayout(asciiPage);
  asciiRow->addWidget(new QLabel(Q("Sector File:"), asciiPage));
  asciiRow->addWidget(sectorFile, 1);
  asciiRow->addWidget(edit);

  // MetaStock Format: the sector directories kept in the settings, kept up to date as the list
  // is edited with the Import Prices dialog's folder list.
  metaStockPage = new QGroupBox(Q("MetaStock Sectors By Directory"), this);
  folderList = new MetaStockFolderList(choices.folders, false, metaStockPage, "Delete A&ll",
                                       SETTING_METASTOCK_SECTOR_BROWSE_FOLDER);
  folders = folderList->list;
  folders->setObjectName("sectorFolderList");
  folders->setMinimumWidth(360);
  (new QVBoxLayout(metaStockPage))->addWidget(folderList, 1);
  // Every change writes the whole folder list to SETTING_SCHEDULE_SECTOR_FOLDERS at once, so the
  // stored folders change even if the dialog is later cancelled.
  connect(folderList, &MetaStockFolderList::changed, this, [this] {
    // Best effort, as the other settings of the dialog: rows that cannot be written stay as they were.
    (void)WriteScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, 0, folderList->Folders());
  });

  // TeleChart 2007: "Import Watch Lists".
  teleChartPage = new QGroupBox(Q("TeleChart 2007 Import"), this);
  watchLists = new QCheckBox(Q("Import Watch Lists"), teleChartPage);
  watchLists->setObjectName("watchLists");
  watchLists->setChecked(choices.watchLists);
  (new QVBoxLayout(teleChartPage))->addWidget(watchLists);

  keep = new QCheckBox(Q("Keep Existing Sectors"), this);
  keep->setObjectName("keepSectors");
  keep->setChecked(choices.keepExisting);

  auto* ok = new QPushButton(Q("OK"), this);
  ok->setObjectName("okButton");
  // OK is the default button, so Enter runs accept.
  ok->setDefault(true);
  auto* filter = new QPushButton(Q("&Filter..."), this);
  filter->setObjectName("filterButton");
  auto* help = new QPushButton(Q("&Help"), this);
  help->setObjectName("helpButton");
  auto* cancel = new QPushButton(Q("Cancel"), this);
  cancel->setObjectName("cancelButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(filter, &QPushButton::clicked, this, [this] { OpenFilter(); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpImportSectors); });
  // Connected after the source was selected, so the constructor calls ShowSourcePage itself at the
  // end.
  connect(source, &QComboBox::currentIndexChanged, this, [this] { ShowSourcePage(); });

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(Q("Source Type:"), this));
  top->addWidget(source, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {ok, filter, help, cancel}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  for (QWidget* page : {asciiPage, metaStockPage, teleChartPage}) layout->addWidget(page);
  layout->addStretch(1);
  layout->addWidget(keep);
  layout->addLayout(buttons);
  ShowSourcePage();
  resize(460, 300);
}

void SectorImportDialog::ShowSourcePage() {
  // The data values 0, 1 and 2 show the TeleChart, MetaStock and ASCII groups; any other value
  // hides all three.
  const int chosen = source->currentData().toInt();
  teleChartPage->setVisible(chosen == 0);
  metaStockPage->setVisible(chosen == 1);
  asciiPage->setVisible(chosen == 2);
}

// Reads every control whichever source is chosen; the folders come from the list widget's rows, in
// the order shown.
SectorImportChoices SectorImportDialog::Choices() const {
  SectorImportChoices choices;
  choices.source = source->currentData().toInt();
  choices.keepExisting = keep->isChecked();
  choices.watchLists = watchLists->isChecked();
  choices.sectorFile = S(sectorFile->currentText());
  for (int i = 0; i < folders->count(); ++i) choices.folders.push_back(S(folders->item(i)->text()));
  return choices;
}

void SectorImportDialog::accept() {
  ImportSectorsJobRequest request;
  // AcceptSectorImportChoices both checks the choices and fills request; its field id decides
  // where focus goes, and only the sector file and folder list ids have a control to focus.
  const DialogCheck check = AcceptSectorImportChoices(Choices(), &request);
  if (!check.Passed()) {
    ShowCheck(this, check);
    if (check.field == kSectorFileCombo) sectorFile->setFocus();
    if (check.field == kSectorFolderList) folders->setFocus();
    return;
  }
  // The Processor callback, when one was given, runs before the job is queued.
  if (showProcessor_) showProcessor_();
  // A job that cannot be queued is logged as such in the event log.
  (void)QueueImportSectorsJob(nullptr, request);
  QDialog::accept();
}

void SectorImportDialog::OpenFilter() {
  // Refuses while the running job is a sector import, before any control is read.
  if (CurrentJobType.load() == JOB_IMPORT_SECTORS) {
    ShowCheck(this, {"The Sector Filters feature cannot be used while a Sector Import is in progress.",
                     "Sector Import in Progress", 0});
    return;
  }
  const SectorImportChoices choices = Choices();
  SectorFilterRequest request;
  request.source = choices.source;
  request.watchLists = choices.watchLists ? 1 : 0;
  // Trailing blanks are trimmed from the sector file name before it reaches the filter dialog; the
  // folders are passed as listed.
  request.sectorFile = TrimBlanksRight(choices.sectorFile);
  request.directories = choices.folders;
  RunSectorFilterDialog(this, request);
}

// EditSectorFile checks the typed name and calls the opener with a path; on a refusal the message
// is shown and focus returns to the combo. The opener returns 0 whatever OpenDocument reports.
void SectorImportDialog::EditFile() {
  // OpenDocument tells the user itself, with the file's place, when no program opens it.
  const DialogCheck check = EditSectorFile(S(sectorFile->currentText()), [](const std::string& path) {
    (void)OpenDocument(path);
    return 0;
  });
  if (!check.Passed()) {
    ShowCheck(this, check);
    sectorFile->setFocus();
  }
}

}  // namespace mv
