/*
 * Runs the Export Database dialog: one tristate box per export kind, whose states and any Export
 * Filtering picks are gathered into an ExportSelection for WriteExportFile on OK. Each box's label
 * is rebuilt from the kind's total row count and current filter count after a click or a filter
 * dialog. The filter dialog reads box states from the selection, so the boxes are stored into it
 * before a filter opens and again before the export. The dialog opens from the File menu or from a
 * Results Listing selection, which it borrows while it runs.
 */
#include "exchange/ui/ExportDatabaseDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "exchange/ui/FilterListLayout.h"
#include "results/ui/ResultsListingMenu.h"
#include "shell/ui/MainFrame.h"

namespace mv {
namespace {

constexpr int kExportDatabaseHelp = 10206;
constexpr int kExportFilterHelp = 10210;
// The item data role that holds each filter row's key, apart from its shown text.
constexpr int kKeyRole = Qt::UserRole + 1;

// The explicit length makes the whole string decode as UTF-8, an embedded NUL included.
QString QText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Qt's partial state stands for Indeterminate, the kind's filtered items only.
ExportBox StateOfBox(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked: return ExportBox::Checked;
    case Qt::PartiallyChecked: return ExportBox::Indeterminate;
    default: return ExportBox::Unchecked;
  }
}

Qt::CheckState CheckStateOfBox(ExportBox box) {
  switch (box) {
    case ExportBox::Checked: return Qt::Checked;
    case ExportBox::Indeterminate: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
  }
}

}  // namespace

ExportDatabaseDialog::ExportDatabaseDialog(QWidget* parent, const std::set<int32_t>* results) : QDialog(parent) {
  setObjectName("exportDatabase");
  setWindowTitle(QText("Export Database"));
  // The pointer is borrowed; the caller's set must outlive the dialog.
  selection.resultsSelection = results;

  fileEdit = new QLineEdit(this);
  fileEdit->setObjectName("c1247");
  fileEdit->setMaxLength(250);
  auto* browse = new QPushButton(QText("&Browse"), this);
  browse->setObjectName("c1008");

  auto* items = new QGroupBox(QText("Export Items"), this);
  auto* grid = new QGridLayout(items);
  const auto& rows = ExportKindRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each kind's total is read once here; later labels combine it with the filter count of the
    // moment.
    counts[i] = CountExportRows(rows[i].kind);
    boxes[i] = new QCheckBox(items);
    boxes[i]->setObjectName(QString("c%1").arg(rows[i].checkBox));
    boxes[i]->setTristate(true);
    boxes[i]->setText(QText(PadDotLeader(rows[i].uncheckedLabel)));
    grid->addWidget(boxes[i], static_cast<int>(i), 0);
    connect(boxes[i], &QCheckBox::clicked, this, [this, i] { BoxClicked(i); });
    // A row without a filter button gets a note instead, since its items are picked in a Results
    // Listing.
    if (rows[i].filterButton != 0) {
      filters[i] = new QPushButton(QText("Filter..."), items);
      filters[i]->setObjectName(QString("c%1").arg(rows[i].filterButton));
      grid->addWidget(filters[i], static_cast<int>(i), 1);
      connect(filters[i], &QPushButton::clicked, this, [this, i] { OpenFilter(i); });
    } else {
      grid->addWidget(new QLabel(QText("(Filter by right-click from Results Listing)"), items), static_cast<int>(i), 1);
    }
  }
  grid->setColumnStretch(0, 1);

  auto* ok = new QPushButton(QText("OK"), this);
  ok->setObjectName("okButton");
  auto* cancel = new QPushButton(QText("Cancel"), this);
  cancel->setObjectName("cancelButton");
  auto* help = new QPushButton(QText("&Help"), this);
  help->setObjectName("helpButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kExportDatabaseHelp); });
  connect(browse, &QPushButton::clicked, this, [this] {
    ChooseSaveFile(this, QText("Identify Export File"), fileEdit,
                   QText("Morvelandium Export Files (*.mve *.zip);;All Files (*)"), QText("*.mve"));
  });

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(QText("Export File:"), this));
  fileRow->addWidget(fileEdit, 1);
  fileRow->addWidget(browse);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {ok, cancel, help}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addWidget(items, 1);
  layout->addLayout(buttons);

  std::string last;
  // The last export path, trailing blanks trimmed, is offered again; when none is stored the data
  // folder's dbexport.mve is offered.
  GetSettingString(&SystemDb, SETTING_LAST_EXPORT_FILE, 0, &last);
  last = TrimBlanksRight(last);
  if (last.empty()) last = (std::filesystem::path(GetDataFolder()) / "dbexport.mve").string();
  fileEdit->setText(QText(last));

  // A listing selection starts the first box indeterminate, so only the chosen results are
  // exported.
  if (results != nullptr) {
    boxes[0]->setCheckState(Qt::PartiallyChecked);
  } else {
    boxes[0]->setTristate(false);  // without a selection: all results or none
  }
  // Labels are built after the first box's state is set, so its count matches that state.
  for (size_t i = 0; i < rows.size(); ++i) UpdateLabel(i);
  ok->setDefault(true);
  fileEdit->setFocus();
}

void ExportDatabaseDialog::UpdateLabel(size_t index) {
  const ExportKindRow& row = ExportKindRows()[index];
  const ExportBox state = StateOfBox(boxes[index]);
  boxes[index]->setText(
      QText(ExportBoxLabel(row, state, counts[index], ExportFilterCount(selection, row.kind))));
}

void ExportDatabaseDialog::BoxClicked(size_t index) {
  const ExportKindRow& row = ExportKindRows()[index];
  // An indeterminate box whose filter holds nothing picks no item, so it is set to unchecked.
  if (StateOfBox(boxes[index]) == ExportBox::Indeterminate && ExportFilterCount(selection, row.kind) == 0) {
    boxes[index]->setCheckState(Qt::Unchecked);
  }
  UpdateLabel(index);
}

void ExportDatabaseDialog::OpenFilter(size_t index) {
  // The filter dialog marks its rows from the kind's box state in the selection, so the boxes on
  // screen are stored first.
  StoreBoxes();
  const ExportKindRow& row = ExportKindRows()[index];
  ExportFilterDialog filter(this, selection, row.kind);
  // Cancel keeps the box as it was; the label is refreshed either way.
  if (filter.exec() == QDialog::Accepted) boxes[index]->setCheckState(CheckStateOfBox(filter.Result()));
  UpdateLabel(index);
}

void ExportDatabaseDialog::StoreBoxes() {
  const auto& rows = ExportKindRows();
  // ExportKindBox yields an assignable slot in the selection, so each box's state is written
  // there.
  for (size_t i = 0; i < rows.size(); ++i) ExportKindBox(selection, rows[i].kind) = StateOfBox(boxes[i]);
}

void ExportDatabaseDialog::accept() {
  // The path is cut to 260 bytes of its UTF-8 text before it is stored and used.
  const std::string text = fileEdit->text().toStdString().substr(0, 260);
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingString(&SystemDb, SETTING_LAST_EXPORT_FILE, 0, text);
  StoreBoxes();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  int32_t focus = 0;
  // On failure WriteExportFile may name a control for focus; it is found by the "c" plus number
  // object name given to the file edit and boxes.
  const int rc = WriteExportFile(this, selection, text, focus);
  QGuiApplication::restoreOverrideCursor();
  if (rc != 0) {
    if (focus != 0) {
      if (QWidget* target = findChild<QWidget*>(QString("c%1").arg(focus))) target->setFocus();
    }
    return;
  }
  // Only a successful export shows this message and closes the dialog.
  ShowMessageBox(this, "The export file has been created successfully.", "Complete", MB_OK | MB_ICONINFORMATION);
  QDialog::accept();
}

ExportFilterDialog::ExportFilterDialog(QWidget* parent, ExportSelection& selection, int32_t kind)
    : QDialog(parent), selection_(selection), kind_(kind) {
  setObjectName("exportFiltering");
  setWindowTitle(QText("Export Filtering"));
  list = new QListWidget(this);
  list->setObjectName("c1014");
  // A kind with no row or no filter button gets an empty list under the default title.
  if (const ExportKindRow* row = FindExportKindRow(kind); row != nullptr && row->filterButton != 0) {
    setWindowTitle(QText(row->caption));
    const ExportBox box = ExportKindBox(selection, kind);
    const std::set<std::string> picked = ExportFilterKeys(selection, kind);
    for (const ExportFilterRow& entry : ListExportFilterRows(kind)) {
      // The text up to its TAB is shown; the ident after it is the key.
      auto* item = new QListWidgetItem(QText(entry.text.substr(0, entry.text.find('\t'))));
      item->setData(kKeyRole, QText(entry.key));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      // A checked box marks every row, an indeterminate one only rows whose key is already in the
      // filter, and an unchecked one none.
      const bool marked =
          box == ExportBox::Checked || (box == ExportBox::Indeterminate && picked.count(entry.key) != 0);
      item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
      list->addItem(item);
    }
  }
  LayOutFilterList(this, list, kExportFilterHelp, "c1264", "c1265");
}

void ExportFilterDialog::SetAllMarks(bool marked) { SetAllFilterMarks(list, marked); }

void ExportFilterDialog::accept() {
  std::set<std::string> keys;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* item = list->item(i);
    if (item->checkState() == Qt::Checked) keys.insert(item->data(kKeyRole).toString().toStdString());
  }
  SetExportFilterKeys(selection_, kind_, keys);
  const int rows = list->count();
  const int marked = static_cast<int>(keys.size());
  // Example: 5 rows with 5 marked give Checked, 2 marked give Indeterminate, none or an empty list
  // give Unchecked; keys form a set, so two marked rows sharing a key count once.
  result_ = rows > 0 && marked == rows ? ExportBox::Checked : marked > 0 ? ExportBox::Indeterminate : ExportBox::Unchecked;
  QDialog::accept();
}

void ExportDatabaseCommand(QWidget* owner, const std::set<int32_t>* results) {
  ExportDatabaseDialog dialog(owner, results);
  // Modal, so a borrowed results set stays valid for the whole dialog.
  dialog.exec();
}

void InstallExportDatabase() {
  // Command 32816.
  WindowRegistration exporting;
  exporting.owner = "Export Database";
  exporting.commands.push_back(
      {CMD_EXPORT_DATABASE, [](FrameWindow& frame, CommandCall&) { ExportDatabaseCommand(frame.Window(), nullptr); }});
  // A refusal (another window holding the id) is written to the event log.
  (void)RegisterWindows(std::move(exporting));
  // The listing's set is passed by address and borrowed only while the modal dialog runs.
  SetSelectedResultsExporter(
      [](QWidget* owner, const std::set<int32_t>& idents) { ExportDatabaseCommand(owner, &idents); });
}

}  // namespace mv
