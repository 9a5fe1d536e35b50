/*
 * Lets the user pick, add, rename, remove and mark as default the installations found in the base
 * data folder, before any database is open. SelectDataFolderDialog fills its list once from
 * ListInstallations and then keeps it in step by hand: the two child dialogs do the work on disk
 * and, once accepted, the list inserts or replaces the row itself through AddAndSelect. Every
 * yes-or-no decision comes back as a DialogCheck from shell/Installations.h, which ShowCheck
 * reports. The default installation is held as item data under kDefaultRole and drawn by
 * InstallationItemDelegate.
 */
#include "shell/ui/InstallationDialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/DpiScale.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/CopyDataFolderDialog.h"
#include "core/ui/DialogHelpers.h"
#include "prices/ui/DialogBoxes.h"
#include "shell/InstanceLock.h"
#include "shell/Installations.h"

namespace mv {
namespace {

// Item data under this role is 1 for the default installation and 0 for the others; Fill,
// AddAndSelect and OnSetDefault write it, while paint and OnRename read it.
constexpr int kDefaultRole = Qt::UserRole;
// Resource id of the bitmap that paint loads beside the default installation.
constexpr int kMarkerBitmap = 577;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Draws an installation: its name, grey while another copy has it open, and the default
// installation's marker on the right.
class InstallationItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Row height is 15 pixels at 96 dpi, scaled and rounded to the nearest pixel. For example, at
    // 144 dpi (15*144+48)/96 = 23, where 22.5 would have been truncated.
    size.setHeight((15 * ScreenDpiY + 48) / 96);
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->setClipRect(option.rect);
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    const std::string name = S(index.data(Qt::DisplayRole).toString());
    QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // An installation that another copy has open is greyed even when selected, overriding the
    // highlighted text colour.
    if (IsInstallationInUse(name)) text = option.palette.color(QPalette::Disabled, QPalette::Text);
    painter->setPen(text);
    painter->setFont(option.font);
    const int fontHeight = option.fontMetrics.height();
    // Centres one line of text vertically in the row; the marker below uses the same top.
    const int top = option.rect.top() + (option.rect.height() - fontHeight) / 2;
    painter->drawText(QRect(option.rect.left() + (5 * ScreenDpiX + 48) / 96, top, option.rect.width(), fontHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, Q(name));
    // The marker sits 335 pixels (at 96 dpi) from the row's left edge and 1 scaled pixel below the
    // text's top.
    if (index.data(kDefaultRole).toInt() == 1) {
      DrawTransparentBitmap(painter, LoadResourceBitmap(kMarkerBitmap),
                            QPoint(option.rect.left() + (335 * ScreenDpiX + 48) / 96, top + (ScreenDpiY + 48) / 96),
                            0xFFFFFF);
    }
    // Undoes the clip rectangle and pen set above, so that the next item starts clean.
    painter->restore();
  }
};

// Auto-default is off so that Enter only triggers a button explicitly made default with
// setDefault(true), not whichever button last had focus.
QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setAutoDefault(false);
  return button;
}

// Accepts null, so a check can name a field that this dialog doesn't hold.
void FocusItem(QWidget* item) {
  if (item) item->setFocus();
}

}  // namespace

// ---- Select Morvelandium Data Folder ----

SelectDataFolderDialog::SelectDataFolderDialog(QWidget* parent) : QDialog(parent), base_(GetBaseDataFolder()) {
  setObjectName("select-installation");
  setWindowTitle("Select Morvelandium Data Folder");
  list_ = new QListWidget(this);
  list_->setObjectName("installations");
  // Parented to the list, so the delegate is deleted with it.
  list_->setItemDelegate(new InstallationItemDelegate(list_));
  list_->setMinimumWidth(ScaleForDpiX(370));
  list_->setMinimumHeight(ScaleForDpiY(180));
  // A double click acts as the Select button, including its check.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnSelect(); });

  auto* select = Button("Select", "select", this);
  select->setDefault(true);
  auto* create = Button("New...", "new", this);
  auto* rename = Button("Rename...", "rename", this);
  auto* remove = Button("Remove", "remove", this);
  auto* setDefault = Button("Set Default", "setDefault", this);
  auto* help = Button("Help", "help", this);
  auto* cancel = Button("Cancel", "cancel", this);
  connect(select, &QPushButton::clicked, this, &SelectDataFolderDialog::OnSelect);
  connect(create, &QPushButton::clicked, this, &SelectDataFolderDialog::OnNew);
  connect(rename, &QPushButton::clicked, this, &SelectDataFolderDialog::OnRename);
  connect(remove, &QPushButton::clicked, this, &SelectDataFolderDialog::OnRemove);
  connect(setDefault, &QPushButton::clicked, this, &SelectDataFolderDialog::OnSetDefault);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10643); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {select, create, rename, remove, setDefault}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(help);
  buttons->addWidget(cancel);
  auto* top = new QHBoxLayout;
  top->addWidget(list_, 1);
  top->addLayout(buttons);

  auto* location = new QGroupBox("Data Folders Location", this);
  auto* folder = new QLabel(Q(base_), location);
  folder->setObjectName("baseFolder");
  folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* locationLayout = new QVBoxLayout(location);
  locationLayout->addWidget(folder);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(location);
  Fill();
  adjustSize();
  CenterWindow(nullptr, this);
}

// Rows keep the order ListInstallations returns. The default is matched with SameInstallationName
// rather than plain string equality.
void SelectDataFolderDialog::Fill() {
  const std::string defaultName = DefaultInstallationName();
  for (const std::string& name : ListInstallations(base_)) {
    auto* item = new QListWidgetItem(Q(name), list_);
    item->setData(kDefaultRole, SameInstallationName(name, defaultName) ? 1 : 0);
  }
}

std::vector<std::string> SelectDataFolderDialog::Names() const {
  std::vector<std::string> names;
  // Passed to the child dialogs, which check new names against it.
  for (int i = 0; i < list_->count(); ++i) names.push_back(S(list_->item(i)->text()));
  return names;
}

std::string SelectDataFolderDialog::SelectedName() const {
  QListWidgetItem* item = list_->currentItem();
  // The current item can exist without being selected; that case counts as no selection.
  return item && item->isSelected() ? S(item->text()) : std::string();
}

// Inserts before the first row whose name does not sort before the new one, so a sorted list stays
// sorted. For example, with "A","C" and new "B": "A"<"B" moves on to row 1, "C"<"B" fails, so "B"
// goes in at row 1.
void SelectDataFolderDialog::AddAndSelect(const std::string& name, bool isDefault) {
  int row = 0;
  while (row < list_->count() && InstallationNameLess(S(list_->item(row)->text()), name)) ++row;
  auto* item = new QListWidgetItem(Q(name));
  item->setData(kDefaultRole, isDefault ? 1 : 0);
  list_->insertItem(row, item);
  list_->setCurrentRow(row);
}

void SelectDataFolderDialog::OnSelect() {
  const std::string name = SelectedName();
  // The name is stored before the check, so it remains set even when the check refuses; an empty
  // selection leaves the previous value in place.
  if (!name.empty()) InstallationName = name;
  const DialogCheck check = CheckSelectInstallation(base_, name);
  if (!check.Passed()) {
    ShowCheck(this, check);
    return;
  }
  accept();
}

void SelectDataFolderDialog::OnNew() {
  CreateDataFolderDialog dialog(this, Names());
  // A newly created installation never starts as the default.
  if (dialog.exec() == QDialog::Accepted) AddAndSelect(dialog.CreatedName(), false);
}

void SelectDataFolderDialog::OnRename() {
  const std::string name = SelectedName();
  if (name.empty()) {
    ShowMessageBox(this, "No installations are currently selected.", "No Selection", MB_OK | MB_ICONINFORMATION);
    return;
  }
  RenameDataFolderDialog dialog(this, name, Names());
  if (dialog.exec() != QDialog::Accepted) return;
  // The rename keeps the default marker. The current item is still the one named above, because
  // the modal child cannot change this list.
  const bool wasDefault = list_->currentItem()->data(kDefaultRole).toInt() == 1;
  // takeItem hands the item back to the caller, which must delete it.
  delete list_->takeItem(list_->currentRow());
  AddAndSelect(dialog.NewName(), wasDefault);
}

void SelectDataFolderDialog::OnRemove() {
  const std::string name = SelectedName();
  DialogCheck check = CheckRemoveSelection(name, static_cast<size_t>(list_->count()));
  if (!check.Passed()) {
    ShowCheck(this, check);
    return;
  }
  // Only Yes goes on; No and Cancel both leave the installation in place.
  if (ShowMessageBox(this, "Are you sure you want to remove the selected installation?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  check = RemoveInstallation(base_, name);
  if (!check.Passed()) {
    ShowCheck(this, check);
    return;
  }
  const int row = list_->currentRow();
  delete list_->takeItem(row);
  // The removed row's index is passed on so that the selection stays near where the removed item
  // was.
  ListSelectClamped(list_, row);
}

void SelectDataFolderDialog::OnSetDefault() {
  // Without a selection there is nothing to mark: the default stays as it is.
  const std::string name = SelectedName();
  if (name.empty()) return;
  // Only the current row gets 1, so at most one row shows the marker afterwards.
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setData(kDefaultRole, i == list_->currentRow() ? 1 : 0);
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteCommonIniValue("Morvelandium", "DefaultInstall", name);
  // Repaints so that the delegate draws the markers from the new role values.
  list_->viewport()->update();
}

// ---- Create Data Folder ----

CreateDataFolderDialog::CreateDataFolderDialog(SelectDataFolderDialog* parent, std::vector<std::string> names)
    : QDialog(parent), base_(GetBaseDataFolder()), names_(std::move(names)) {
  setObjectName("create-installation");
  setWindowTitle("Create Data Folder");
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  name_->setMaxLength(static_cast<int>(MAX_INSTALLATION_NAME));
  const char* const modeTexts[] = {"Create New Data Folder", "Copy from Existing Data Folder",
                                   "Move Installation Data from Alternate Source",
                                   "Copy Installation Data from Alternate Source"};
  const char* const modeNames[] = {"modeNew", "modeCopyExisting", "modeMoveAlternate", "modeCopyAlternate"};
  // Index i is the mode number used by ApplyMode, Mode and the kModes table in accept, so the
  // three orders must match.
  for (int i = 0; i < 4; ++i) {
    modes_[i] = new QRadioButton(QString::fromUtf8(modeTexts[i]), this);
    modes_[i]->setObjectName(QString::fromUtf8(modeNames[i]));
    // The handler uses clicked rather than toggled, because ApplyMode sets every button's check
    // itself and would otherwise re-enter.
    connect(modes_[i], &QRadioButton::clicked, this, [this, i] { ApplyMode(i); });
  }
  existing_ = new QComboBox(this);
  existing_->setObjectName("existing");
  for (const std::string& name : names_) existing_->addItem(Q(name));
  // The first existing name is preselected when there is one; with none, accept sends an empty
  // name.
  if (existing_->count() > 0) existing_->setCurrentIndex(0);
  movePath_ = new QLineEdit(this);
  movePath_->setObjectName("movePath");
  movePath_->setMaxLength(255);
  copyPath_ = new QLineEdit(this);
  copyPath_->setObjectName("copyPath");
  browseMove_ = Button("Browse", "browseMove", this);
  browseCopy_ = Button("Browse", "browseCopy", this);
  connect(browseMove_, &QPushButton::clicked, this,
          [this] { BrowseFolderIntoItem(this, "Browse Morvelandium Installations", movePath_); });
  connect(browseCopy_, &QPushButton::clicked, this,
          [this] { BrowseFolderIntoItem(this, "Browse Morvelandium Installations", copyPath_); });

  auto* ok = Button("OK", "ok", this);
  ok->setDefault(true);
  auto* help = Button("Help", "help", this);
  cancel_ = Button("Cancel", "cancel", this);
  connect(ok, &QPushButton::clicked, this, &CreateDataFolderDialog::accept);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10645); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Name:", this), 0, 0);
  grid->addWidget(name_, 0, 1, 1, 2);
  grid->addWidget(modes_[0], 1, 0, 1, 3);
  grid->addWidget(modes_[1], 2, 0, 1, 3);
  grid->addWidget(existing_, 3, 1, 1, 2);
  grid->addWidget(modes_[2], 4, 0, 1, 3);
  grid->addWidget(movePath_, 5, 1);
  grid->addWidget(browseMove_, 5, 2);
  grid->addWidget(modes_[3], 6, 0, 1, 3);
  grid->addWidget(copyPath_, 7, 1);
  grid->addWidget(browseCopy_, 7, 2);
  grid->setColumnMinimumWidth(0, ScaleForDpiX(20));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(help);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // The dialog starts in mode 0 (Create New), with the combo and both path rows disabled.
  ApplyMode(0);
  adjustSize();
  CenterWindow(parent, this);
  name_->setFocus();
}

// Checks only the given mode's button and enables only the widgets that belong to it.
void CreateDataFolderDialog::ApplyMode(int mode) {
  for (int i = 0; i < 4; ++i) modes_[i]->setChecked(i == mode);
  existing_->setEnabled(mode == 1);
  movePath_->setEnabled(mode == 2);
  browseMove_->setEnabled(mode == 2);
  copyPath_->setEnabled(mode == 3);
  browseCopy_->setEnabled(mode == 3);
}

int CreateDataFolderDialog::Mode() const {
  for (int i = 0; i < 4; ++i) {
    if (modes_[i]->isChecked()) return i;
  }
  // Falls back to mode 0 if no button is checked.
  return 0;
}

void CreateDataFolderDialog::accept() {
  // The order must match modeTexts in the constructor.
  static const CreateMode kModes[] = {CreateMode::New, CreateMode::CopyExisting, CreateMode::MoveAlternate,
                                      CreateMode::CopyAlternate};
  CreateInstallationRequest request;
  request.name = S(name_->text());
  request.mode = kModes[Mode()];
  request.existing = existing_->currentIndex() >= 0 ? S(existing_->currentText()) : std::string();
  // Every mode except Move sends the copy path; PlanCreateInstallation decides whether a mode uses
  // it.
  request.path = S(request.mode == CreateMode::MoveAlternate ? movePath_->text() : copyPath_->text());
  CreatePlan plan;
  const DialogCheck check = PlanCreateInstallation(base_, request, names_, &plan);
  if (!check.Passed()) {
    ShowCheck(this, check);
    // Moves focus to the field the failed check names, so the user can correct it at once.
    if (check.field == ITEM_INSTALLATION_NAME) FocusItem(name_);
    if (check.field == ITEM_INSTALLATION_CANCEL) FocusItem(cancel_);
    return;
  }
  // A move backs up the source into the common backups folder first. A non-zero result from
  // MoveDataFolder keeps the dialog open without setting created_.
  if (plan.move) {
    std::string message;
    // A folder that cannot be made fails the first file written into it, which reports it.
    (void)CreateFolderPath(GetCommonFolder() + "backups/");
    RunBackupRequest(plan.source, plan.backupFile, message);
    if (MoveDataFolder(plan.source, plan.target, 0) != 0) return;
  } else {
    // A result of 1 means files were missing; the message shown depends on whether the source was
    // an alternate folder or the template. Any other non-zero result keeps the dialog open without
    // a message.
    const int copied = RunCopyDataFolderDialog(this, plan.source, plan.target);
    if (copied == 1) {
      const bool alternate = request.mode == CreateMode::CopyAlternate;
      ShowMessageBox(this, alternate ? kAlternateInvalidText : kTemplateMissingFilesText, "Missing Files",
                     MB_OK | MB_ICONINFORMATION);
      if (request.mode == CreateMode::New) FocusItem(cancel_);
      return;
    }
    if (copied != 0) return;
  }
  // Set only on success; OnNew reads it after exec returns Accepted.
  created_ = request.name;
  QDialog::accept();
}

// ---- Rename Data Folder ----

RenameDataFolderDialog::RenameDataFolderDialog(QWidget* parent, std::string oldName, std::vector<std::string> names)
    : QDialog(parent), base_(GetBaseDataFolder()), oldName_(std::move(oldName)), names_(std::move(names)) {
  setObjectName("rename-installation");
  setWindowTitle("Rename Data Folder");
  // Shown disabled, only so the user can see which installation is being renamed.
  auto* old = new QLineEdit(Q(oldName_), this);
  old->setObjectName("oldName");
  old->setEnabled(false);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("newName");
  edit_->setMaxLength(static_cast<int>(MAX_INSTALLATION_NAME));
  auto* ok = Button("OK", "ok", this);
  ok->setDefault(true);
  auto* help = Button("Help", "help", this);
  auto* cancel = Button("Cancel", "cancel", this);
  connect(ok, &QPushButton::clicked, this, &RenameDataFolderDialog::accept);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10646); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Old Name:", this), 0, 0);
  grid->addWidget(old, 0, 1);
  grid->addWidget(new QLabel("New Name:", this), 1, 0);
  grid->addWidget(edit_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(help);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  adjustSize();
  CenterWindow(parent, this);
  edit_->setFocus();
}

void RenameDataFolderDialog::accept() {
  std::string name = S(edit_->text());
  // RenameInstallation both checks the new name against names_ and performs the rename on disk.
  const DialogCheck check = RenameInstallation(base_, oldName_, name, names_);
  if (!check.Passed()) {
    // A check titled "Rename Error" gets the warning icon; every other refusal gets the
    // information icon.
    ShowCheck(this, check, MB_OK | (check.title == "Rename Error" ? MB_ICONWARNING : MB_ICONINFORMATION));
    if (check.field == ITEM_INSTALLATION_NEW_NAME) FocusItem(edit_);
    return;
  }
  // NewName is valid only after this point; OnRename reads it when exec returns Accepted.
  newName_ = name;
  QDialog::accept();
}

// Runs with no parent window. Returns 1 when a choice was accepted (the name is then in
// InstallationName) and 2 when the dialog was cancelled or closed.
int RunSelectDataFolderDialog() {
  SelectDataFolderDialog dialog;
  return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace mv
