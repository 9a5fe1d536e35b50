/*
 * Drives Import Database: the chosen file is unpacked into a work folder, and its record file's
 * header fills the dialog. Its items are listed into an ImportContext whose per-kind tables map
 * each item key to a "1" or "0" flag. The tristate boxes and the Import Filtering dialog both edit
 * that context: checked means every item, indeterminate the flagged ones, unchecked none. OK
 * passes the box states and the keep-or-replace choice to ImportSelectedRecords. The work folder
 * is deleted afterwards on every path.
 */
#include "exchange/ui/ImportDatabaseDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Dates.h"
#include "core/EventLog.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "exchange/ui/FilterListLayout.h"
#include "shell/ui/MainFrame.h"

namespace mv {
namespace {

constexpr int kImportDatabaseHelp = 10205;
constexpr int kImportFilterHelp = 10566;

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

ImportBox StateOf(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked: return ImportBox::Checked;
    case Qt::PartiallyChecked: return ImportBox::Indeterminate;
    default: return ImportBox::Unchecked;
  }
}

Qt::CheckState CheckStateOf(ImportBox box) {
  switch (box) {
    case ImportBox::Checked: return Qt::Checked;
    case ImportBox::Indeterminate: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
  }
}

void ShowFileError(QWidget* owner, const std::string& text) {
  ShowMessageBox(owner, text, "File Error", MB_OK | MB_ICONWARNING);
}

}  // namespace

ImportDatabaseDialog::ImportDatabaseDialog(QWidget* parent, const std::string& exportPath,
                                           const std::string& recordFile, const std::string& workFolder)
    : QDialog(parent), recordFile_(recordFile) {
  setObjectName("importDatabase");
  setWindowTitle(Q("Import Database"));
  // The context carries this dialog and the unpack folder on to the import routines.
  context.owner = this;
  context.workFolder = workFolder;

  auto* path = new QLineEdit(Q(exportPath), this);
  path->setObjectName("pathEdit");
  // The file name is shown only; it cannot be changed here.
  path->setReadOnly(true);
  QGroupBox* information = BuildInformationBox();
  QGroupBox* items = BuildItemsBox();

  keepButton = new QRadioButton(Q("Keep Existing Items"), this);
  keepButton->setObjectName("c1256");
  replaceButton = new QRadioButton(Q("Replace Existing Items"), this);
  replaceButton->setObjectName("c1257");
  // Keeping existing items is the default; only Replace sets context.replace.
  keepButton->setChecked(true);

  auto* checkAll = new QPushButton(Q("Check &All"), this);
  checkAll->setObjectName("checkAllButton");
  auto* uncheckAll = new QPushButton(Q("&Uncheck All"), this);
  uncheckAll->setObjectName("uncheckAllButton");
  auto* ok = new QPushButton(Q("OK"), this);
  ok->setObjectName("okButton");
  auto* cancel = new QPushButton(Q("Cancel"), this);
  cancel->setObjectName("cancelButton");
  auto* help = new QPushButton(Q("&Help"), this);
  help->setObjectName("helpButton");
  connect(checkAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(uncheckAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kImportDatabaseHelp); });

  auto* existing = new QHBoxLayout;
  existing->addWidget(keepButton);
  existing->addWidget(replaceButton);
  existing->addStretch(1);
  auto* marks = new QHBoxLayout;
  marks->addWidget(checkAll);
  marks->addWidget(uncheckAll);
  marks->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {ok, cancel, help}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(Q("Import File:"), this));
  fileRow->addWidget(path, 1);
  layout->addLayout(fileRow);
  layout->addWidget(information);
  layout->addWidget(items, 1);
  layout->addLayout(marks);
  layout->addLayout(existing);
  layout->addLayout(buttons);

  // An unreadable header leaves refused_ set and OK not default; the caller checks Refused before
  // running the dialog.
  if (!ShowHeader()) return;
  ok->setDefault(true);
  ok->setFocus();
}

// The originating database and the file's creation date and time.
QGroupBox* ImportDatabaseDialog::BuildInformationBox() {
  originText = new QLabel(this);
  originText->setObjectName("originText");
  dateText = new QLabel(this);
  dateText->setObjectName("dateText");
  timeText = new QLabel(this);
  timeText->setObjectName("timeText");
  auto* information = new QGroupBox(Q("Information"), this);
  auto* info = new QGridLayout(information);
  info->addWidget(new QLabel(Q("Originating Database:"), information), 0, 0);
  info->addWidget(originText, 0, 1);
  info->addWidget(new QLabel(Q("Creation Date:"), information), 1, 0);
  info->addWidget(dateText, 1, 1);
  info->addWidget(new QLabel(Q("Creation Time:"), information), 2, 0);
  info->addWidget(timeText, 2, 1);
  info->setColumnStretch(1, 1);
  return information;
}

// A check box and a Filter button for each kind of item, enabled once the file is read.
QGroupBox* ImportDatabaseDialog::BuildItemsBox() {
  auto* items = new QGroupBox(Q("Import Items"), this);
  auto* grid = new QGridLayout(items);
  const auto& rows = ImportKindRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    boxes[i] = new QCheckBox(items);
    boxes[i]->setObjectName(QString("c%1").arg(rows[i].checkBox));
    boxes[i]->setTristate(true);
    // Boxes and Filter buttons stay disabled until the header shows the kind holds items.
    boxes[i]->setEnabled(false);
    filters[i] = new QPushButton(Q("Filter..."), items);
    filters[i]->setObjectName(QString("c%1").arg(rows[i].filterButton));
    filters[i]->setEnabled(false);
    grid->addWidget(boxes[i], static_cast<int>(i), 0);
    grid->addWidget(filters[i], static_cast<int>(i), 1);
    // A click only recounts the label; Qt has already moved the box to its next state.
    connect(boxes[i], &QCheckBox::clicked, this, [this, i] { UpdateLabel(i); });
    connect(filters[i], &QPushButton::clicked, this, [this, i] { OpenFilter(i); });
  }
  grid->setColumnStretch(0, 1);
  return items;
}

// The file's header shown: each kind's count on its box (checked and enabled when the file holds
// some), the originating database, the creation time and the items listed. False, with the
// dialog refused, when the header cannot be read.
bool ImportDatabaseDialog::ShowHeader() {
  const auto& rows = ImportKindRows();
  ExportHeader header;
  // When the header fails nothing on screen changes, so every box stays disabled.
  if (ReadImportHeader(recordFile_, header) != 0) {
    refused_ = true;
    return false;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t count = ImportHeaderCount(header, rows[i]);
    boxes[i]->setText(Q(ImportItemLabel(rows[i], count)));
    // A kind with a count of 0 keeps its box disabled and unchecked, with that 0 on its label.
    if (count != 0) {
      boxes[i]->setEnabled(true);
      boxes[i]->setCheckState(Qt::Checked);
      filters[i]->setEnabled(true);
    }
  }
  originText->setText(Q(header.databaseName));
  int32_t date = 0;
  std::string time;
  // Date and time stay blank when the header's time cannot be converted; DayFirstDates picks the
  // day-first date format.
  if (ImportHeaderLocalTime(header, date, time) == 0) {
    dateText->setText(Q(FormatDateInt(DayFirstDates ? 1 : 0, date)));
    timeText->setText(Q(time));
  }
  // Fills context.items from the record file, which the recounts below and every later label read.
  ListImportItems(context, recordFile_);
  // The AutoSearch and Results boxes count the distinct items of the file.
  UpdateLabel(2);
  UpdateLabel(0);
  return true;
}

void ImportDatabaseDialog::UpdateLabel(size_t index) {
  const ImportKindRow& row = ImportKindRows()[index];
  int64_t items = 0;
  int64_t flagged = 0;
  CountImportItems(context, row.kind, items, flagged);
  const ImportBox state = StateOf(boxes[index]);
  // Example: 10 items with 3 flagged show 10 when checked, 3 when indeterminate and 0 when
  // unchecked.
  const int64_t shown = state == ImportBox::Checked ? items : state == ImportBox::Indeterminate ? flagged : 0;
  boxes[index]->setText(Q(ImportItemLabel(row, shown)));
}

void ImportDatabaseDialog::OpenFilter(size_t index) {
  const ImportKindRow& row = ImportKindRows()[index];
  ImportFilterDialog filter(this, context, row.kind);
  // Only an accepted filter changes the box; the label is recounted either way.
  if (filter.exec() == QDialog::Accepted) boxes[index]->setCheckState(CheckStateOf(filter.Result()));
  UpdateLabel(index);
}

void ImportDatabaseDialog::CheckAll(bool checked) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (checked) {
      // An enabled Filter button marks a kind the file holds, so Check All leaves empty kinds
      // unchecked; Uncheck All clears every box.
      if (filters[i]->isEnabled()) boxes[i]->setCheckState(Qt::Checked);
    } else {
      boxes[i]->setCheckState(Qt::Unchecked);
    }
    // Every box ends checked or unchecked, so these labels use item totals and do not depend on
    // the flags reset below.
    UpdateLabel(i);
  }
  for (auto& table : context.items) {
    // Every item's flag follows, so a later Filter dialog opens with all rows marked or all clear.
    for (auto& [key, flag] : table) flag = checked ? "1" : "0";
  }
}

std::array<ImportBox, 12> ImportDatabaseDialog::BoxStates() const {
  std::array<ImportBox, 12> states{};
  for (size_t i = 0; i < boxes.size(); ++i) states[i] = StateOf(boxes[i]);
  return states;
}

void ImportDatabaseDialog::accept() {
  // 1 asks for existing items to be replaced; 0 keeps them.
  context.replace = replaceButton->isChecked() ? 1 : 0;
  const std::array<ImportBox, 12> states = BoxStates();
  // The wait cursor is set only when some kind is to be imported.
  if (std::any_of(states.begin(), states.end(), [](ImportBox b) { return b != ImportBox::Unchecked; })) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  const int rc = ImportSelectedRecords(context, recordFile_, states);
  // Restored only when one is set, pairing with the conditional set above.
  if (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  // A result of 1 keeps the dialog open; 2 means an incomplete import, and any other result
  // success, each reported after the event viewer opens.
  if (rc == 1) return;
  ShowEventViewer();
  if (rc == 2) {
    ShowMessageBox(this, kImportIncompleteText, "Import Incomplete", MB_OK | MB_ICONWARNING);
  } else {
    ShowMessageBox(this, "The file has been imported successfully.", "Complete", MB_OK | MB_ICONINFORMATION);
  }
  QDialog::accept();
}

ImportFilterDialog::ImportFilterDialog(QWidget* parent, ImportContext& context, int32_t kind)
    : QDialog(parent), context_(context), kind_(kind) {
  setObjectName("importFiltering");
  setWindowTitle(Q("Import Filtering"));
  list = new QListWidget(this);
  list->setObjectName("itemList");
  std::string caption;
  // An unknown kind leaves the list empty under the default title.
  if (GetImportFilterTitle(kind, caption) == 0) {
    setWindowTitle(Q(caption));
    // The item table is ordered by its keys, as the sorted list shows them.
    for (const auto& [key, flag] : context.items[static_cast<size_t>(kind)]) {
      auto* item = new QListWidgetItem(Q(key));
      // Each row starts from its item's flag and can be checked by the user.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(flag == "1" ? Qt::Checked : Qt::Unchecked);
      list->addItem(item);
    }
  }
  LayOutFilterList(this, list, kImportFilterHelp, "checkAllButton", "uncheckAllButton");
}

void ImportFilterDialog::SetAllMarks(bool marked) { SetAllFilterMarks(list, marked); }

void ImportFilterDialog::accept() {
  auto& table = context_.items[static_cast<size_t>(kind_)];
  int marked = 0;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* item = list->item(i);
    // A row's text is its key; a row whose text matches no key is skipped but still counts toward
    // rows.
    const auto found = table.find(item->text().toStdString());
    if (found == table.end()) continue;
    const bool on = item->checkState() == Qt::Checked;
    found->second = on ? "1" : "0";
    if (on) ++marked;
  }
  const int rows = list->count();
  // With 4 rows, 4 marked make the box checked, 1 to 3 indeterminate, and 0 or an empty list
  // unchecked.
  result_ = rows > 0 && marked == rows ? ImportBox::Checked : marked > 0 ? ImportBox::Indeterminate : ImportBox::Unchecked;
  QDialog::accept();
}

void ImportDatabaseFile(QWidget* owner, const std::string& exportPath) {
  const std::string work = ImportWorkFolder();
  std::string message;
  // A file that cannot be unpacked is reported with the unpack message, and the partly filled work
  // folder is removed.
  if (UnpackImportFile(exportPath, work, message) != 0) {
    ShowFileError(owner, message);
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(work);
    return;
  }
  {
    // The enclosing block ends the dialog before the work folder it reads from is deleted.
    ImportDatabaseDialog dialog(owner, exportPath, work + std::string(kImportRecordFileName), work);
    if (dialog.Refused()) {
      // A refused header means the record file could not be read, so the dialog is never shown.
      ShowFileError(owner, "The selected file is not a Morvelandium backup file.");
    } else {
      dialog.exec();
    }
  }
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderTree(work);
}

void ImportDatabaseCommand(QWidget* owner) {
  std::string path;
  GetSettingString(&SystemDb, SETTING_LAST_IMPORT_FILE, 0, &path);
  path = TrimBlanksRight(path);
  // Without a stored path the open dialog starts from the *.mve mask.
  if (path.empty()) path = "*.mve";
  // A non-zero result means no file was chosen; the setting is left unchanged.
  if (ChooseOpenFile(owner, Q("Locate Import File"),
                     Q("Morvelandium Export Files (*.mve *.zip);;All Files (*)"), path) != 0) {
    return;
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingString(&SystemDb, SETTING_LAST_IMPORT_FILE, 0, path);
  ImportDatabaseFile(owner, path);
}

void InstallImportDatabase() {
  // Command 32817.
  WindowRegistration importing;
  importing.owner = "Import Database";
  importing.commands.push_back(
      {CMD_IMPORT_DATABASE, [](FrameWindow& frame, CommandCall&) { ImportDatabaseCommand(frame.Window()); }});
  // A refusal (another window holding the id) is written to the event log.
  (void)RegisterWindows(std::move(importing));
}

}  // namespace mv
