/*
 * Three dialogs: a listing of multi-system setups, a setup dialog for one setup's name, options
 * and member systems, and a member dialog for one system. The listing opens the setup dialog with
 * 0 to add, an ident to update, or a negated ident to copy. The setup dialog loads form_ in its
 * constructor and holds back any failure until exec. Members live in form_.members, and the member
 * list is rebuilt from it after each change. Each row carries its values in the custom roles that
 * MultiSystemMemberDelegate paints. MemberHeadings uses the same ColumnX positions, so the
 * headings line up with the columns.
 */
#include "setups/ui/MultiSystemDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/ui/DialogHelpers.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/ui/ListingWidgets.h"

namespace mv {
namespace {

constexpr int kListingIcon = 378;

// The roles of a member row that the delegate draws.
enum MemberRole : int {
  // The roles start at Qt::UserRole and run on from there, so they never collide with Qt's own
  // roles. Refill sets them and the delegate reads them.
  kPriorityRole = Qt::UserRole,
  kLongShortRole,
  kLockedRole,
  kStrategyRole,
  kSectorRole,
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A refusal of a table write is a warning, every other one information.
unsigned IconOf(const DialogCheck& check) {
  return check.title == "Error" ? MB_ICONWARNING : MB_ICONINFORMATION;
}

// The headings over the member list, each at its column.
class MemberHeadings : public QWidget {
 public:
  MemberHeadings(QWidget* parent, QListWidget* list) : QWidget(parent), list_(list) {
    // A little smaller than the rows, so that each heading fits before the next column.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    // The height is the font's height plus 4 pixels, leaving room for the baseline at ascent + 2
    // that paintEvent uses.
    setFixedHeight(fontMetrics().height() + 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // The columns are measured from the list's client area.
    const int left = mapFrom(window(), list_->viewport()->mapTo(window(), QPoint(0, 0))).x();
    const int base = fontMetrics().ascent() + 2;
    const char* headings[] = {"Priority", "L/S", "Locked", "Strategy", "Sector"};
    for (int column = 0; column < 5; ++column) {
      int x = left + MultiSystemMemberDelegate::ColumnX(column);
      // The priority's heading ends a blank before the next column, over its right-aligned numbers.
      if (column == 0) {
        x = left + MultiSystemMemberDelegate::ColumnX(1) - fontMetrics().averageCharWidth() -
            fontMetrics().horizontalAdvance(QLatin1String(headings[0]));
      }
      // std::max keeps a heading that is too wide from starting left of the list.
      painter.drawText(std::max(x, left), base, QLatin1String(headings[column]));
    }
  }

 private:
  QListWidget* list_;
};

}  // namespace

// ---- Multi-System Listing ----

MultiSystemListingDialog::MultiSystemListingDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Multi-System Listing");
  setObjectName("multi-systems");
  list = NewListingList(this);
  // A double click updates the selected setup, the same as the Update button.
  connect(list, &QAbstractItemView::doubleClicked, this, [this] { Update(); });

  auto* column = new QVBoxLayout;
  connect(NamedButton("&Add", "addButton", this, column), &QPushButton::clicked, this,
          &MultiSystemListingDialog::Add);
  connect(NamedButton("&Update", "updateButton", this, column), &QPushButton::clicked, this,
          &MultiSystemListingDialog::Update);
  connect(NamedButton("&Copy", "copyButton", this, column), &QPushButton::clicked, this,
          &MultiSystemListingDialog::Copy);
  connect(NamedButton("&Delete", "deleteButton", this, column), &QPushButton::clicked, this,
          &MultiSystemListingDialog::Delete);
  AddHelpAndClose(this, column, kMultiSystemListingHelp);
  column->addStretch();
  iconBox_ = AddIconBox(this, column);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(column);
  resize(ScaleForDpiX(420), ScaleForDpiY(340));

  for (const MultiSystemRow& row : ListMultiSystems()) {
    auto* item = new QListWidgetItem(Text(row.name), list);
    // The ident stored here is what Update passes, and what Copy passes negated, to OpenSetup.
    item->setData(Qt::UserRole, row.ident);
  }
}

void MultiSystemListingDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The icon is painted after the dialog's own paint so that it lies over the icon box.
  PaintDialogIcon(this, iconBox_, kListingIcon);
}

// Returns 0 when nothing is selected, which Update and Copy treat as nothing to open.
int32_t MultiSystemListingDialog::SelectedIdent() {
  const int row = SelectedRowOrNoItems(this, list);
  return row < 0 ? 0 : list->item(row)->data(Qt::UserRole).toInt();
}

void MultiSystemListingDialog::Add() { OpenSetup(0); }

void MultiSystemListingDialog::Update() {
  if (const int32_t ident = SelectedIdent(); ident != 0) OpenSetup(ident);
}

void MultiSystemListingDialog::Copy() {
  // The ident is negated to ask for a copy: ident 12 opens the setup with -12.
  if (const int32_t ident = SelectedIdent(); ident != 0) OpenSetup(-ident);
}

void MultiSystemListingDialog::OpenSetup(int32_t parameter) {
  MultiSystemSetupDialog dialog(this, parameter);
  // An accepted update leaves the list as it is. Only an add (0) or a copy (negative) puts a new
  // row in.
  if (dialog.exec() != QDialog::Accepted || parameter > 0) return;
  // The new setup joins the list at the place its name sorts into.
  const QString name = Text(dialog.stored.name);
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), name, Qt::CaseInsensitive) <= 0) ++at;
  auto* item = new QListWidgetItem(name);
  item->setData(Qt::UserRole, dialog.stored.ident);
  list->insertItem(at, item);
  list->setCurrentRow(at);
}

void MultiSystemListingDialog::Delete() {
  const int row = SelectedRowOrNoItems(this, list);
  if (row < 0) return;
  const std::string name = list->item(row)->text().toStdString();
  const DialogCheck question = MultiSystemDeleteQuestion(name);
  // Only Yes goes on to the deletion.
  if (ShowMessageBox(this, question.text, question.title, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  DialogCheck check;
  {
    // The wait cursor sits in its own scope, so it is restored before any message box appears.
    WaitCursor wait;
    check = DeleteMultiSystemSetup(this, name);
  }
  if (!check.Passed()) {
    // A refused deletion always shows a warning icon here, whatever the check's title.
    ShowCheck(this, check, MB_OK | MB_ICONWARNING);
    return;
  }
  delete list->takeItem(row);
  ListSelectClamped(list, row);
}

// ---- The member rows ----

int MultiSystemMemberDelegate::ColumnX(int column) {
  // The delegate and MemberHeadings share these column starts, measured from the row's left edge.
  // Column 4 is the sector.
  switch (column) {
    case 0:
      return ScaleForDpiX(22, 3);
    case 1:
      return ScaleForDpiX(43, 4);
    case 2:
      return ScaleForDpiX(83, 6);
    case 3:
      return ScaleForDpiX(125, 6);
    default:
      return ScaleForDpiX(548, 16);
  }
}

QSize MultiSystemMemberDelegate::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Every row has the same scaled height. The width reaches past the sector column's start by the
  // sector text plus 4 pixels.
  size.setHeight(ScaleLength(15, ScreenDpiY.load()));
  size.setWidth(ColumnX(4) + option.fontMetrics.horizontalAdvance(index.data(kSectorRole).toString()) + 4);
  return size;
}

void MultiSystemMemberDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  painter->save();
  const QRect row = ListRowArea(option);
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& palette = option.palette;
  // The base colour is painted first, then the highlight when the row is selected.
  painter->fillRect(row, palette.color(QPalette::Base));
  if (selected) painter->fillRect(row, palette.color(QPalette::Highlight));
  painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(option.font);
  const QFontMetrics& metrics = option.fontMetrics;
  // The text is centred vertically. For a row from y 0 to 19 and a font 14 pixels high, top = (0 +
  // 19 + 1 - 14) / 2 = 3, leaving 3 pixels above and 3 below.
  const int top = (row.top() + row.bottom() + 1 - metrics.height()) / 2;
  const auto draw = [&](int x, const QString& text, bool rightAligned = false) {
    // Right-aligned text ends at the column's x, so a priority of 10 finishes at ColumnX(0).
    const int left = row.left() + x - (rightAligned ? metrics.horizontalAdvance(text) : 0);
    painter->drawText(QPoint(left, top + metrics.ascent()), text);
  };
  draw(ColumnX(0), QString::number(index.data(kPriorityRole).toInt()), true);
  // An ls of 1 shows "Short"; any other value shows "Long".
  draw(ColumnX(1),
       index.data(kLongShortRole).toInt() == 1 ? QStringLiteral("Short") : QStringLiteral("Long"));
  // A locked member shows "Yes"; an unlocked one leaves the column blank.
  if (index.data(kLockedRole).toInt() != 0) draw(ColumnX(2), QStringLiteral("Yes"));
  // The strategy's name ends before the sector's column.
  const QString strategy = metrics.elidedText(index.data(kStrategyRole).toString(), Qt::ElideRight,
                                              ColumnX(4) - ColumnX(3) - metrics.averageCharWidth());
  draw(ColumnX(3), strategy);
  draw(ColumnX(4), index.data(kSectorRole).toString());
  painter->restore();
}

// ---- Multi-System Setups ----

MultiSystemSetupDialog::MultiSystemSetupDialog(QWidget* parent, int32_t parameter) : QDialog(parent) {
  // The wait cursor covers the whole constructor, including loading the form, and is restored when
  // the constructor returns.
  WaitCursor wait;
  setWindowTitle("Multi-System Setups");
  setObjectName("multi-system-setup");
  name = new QLineEdit(this);
  name->setObjectName("c1017");
  name->setMaxLength(static_cast<int>(kMultiSystemNameLength));
  symreuse = new QCheckBox("Allow Multiple Purchase of Symbols Across Systems", this);
  symreuse->setObjectName("c1249");
  maxpos = new QLineEdit(this);
  maxpos->setObjectName("c1671");
  maxpos->setMaximumWidth(ScaleForDpiX(60));

  members = new QListWidget(this);
  members->setObjectName("c1014");
  members->setSelectionMode(QAbstractItemView::SingleSelection);
  members->setItemDelegate(new MultiSystemMemberDelegate(members));
  members->setUniformItemSizes(true);
  connect(members, &QAbstractItemView::doubleClicked, this, [this] { UpdateMember(); });

  auto* systems = new QGroupBox("Systems", this);
  auto* systemsLayout = new QVBoxLayout(systems);
  systemsLayout->addWidget(new MemberHeadings(systems, members));
  systemsLayout->addWidget(members, 1);
  auto* memberButtons = new QHBoxLayout;
  connect(NamedButton("Add", "addButton", this, memberButtons), &QPushButton::clicked, this,
          &MultiSystemSetupDialog::AddMember);
  connect(NamedButton("&Update", "updateButton", this, memberButtons), &QPushButton::clicked, this,
          &MultiSystemSetupDialog::UpdateMember);
  connect(NamedButton("&Delete", "deleteButton", this, memberButtons), &QPushButton::clicked, this,
          &MultiSystemSetupDialog::DeleteMember);
  memberButtons->addStretch();
  systemsLayout->addLayout(memberButtons);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Name:", this), 0, 0);
  form->addWidget(name, 0, 1, 1, 3);
  form->addWidget(symreuse, 1, 1, 1, 3);
  form->addWidget(new QLabel("Maximum Open Positions Per System:", this), 2, 1);
  form->addWidget(maxpos, 2, 2);
  form->setColumnStretch(3, 1);

  auto* buttons = OkCancelButtons(this);
  auto* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kMultiSystemSetupHelp); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(systems, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(760), ScaleForDpiY(420));

  // LoadMultiSystemForm fills form_ and updateIdent_. If it fails, the constructor stops with the
  // fields empty, and exec shows the failure instead of the dialog.
  opening_ = LoadMultiSystemForm(parameter, &form_, &updateIdent_);
  if (!opening_.Passed()) return;
  name->setText(Text(form_.name));
  // The name can be edited only when updateIdent_ is 0, which is the case for a new setup or a
  // copy.
  name->setEnabled(updateIdent_ == 0);
  symreuse->setChecked(form_.symreuse != 0);
  // The maximum-positions text is filled only when a setup was named. When adding, it stays empty.
  if (parameter != 0) maxpos->setText(Text(form_.maxposText));
  Refill(-1);
  if (updateIdent_ != 0) {
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
}

int MultiSystemSetupDialog::exec() {
  // The failed load is shown without opening the dialog. The Rejected result keeps OpenSetup from
  // adding a row.
  if (!opening_.Passed()) {
    ShowCheck(this, opening_, MB_OK | MB_ICONWARNING);
    return QDialog::Rejected;
  }
  return QDialog::exec();
}

void MultiSystemSetupDialog::Refill(int select) {
  // The whole list is rebuilt, so list row i always matches form_.members[i]. UpdateMember and
  // DeleteMember rely on this to index the vector.
  members->clear();
  for (const MultiSystemMemberItem& m : form_.members) {
    auto* item = new QListWidgetItem(Text(MultiSystemMemberRowText(m)), members);
    item->setData(kPriorityRole, m.member.priority);
    item->setData(kLongShortRole, m.member.ls);
    item->setData(kLockedRole, m.member.locked);
    item->setData(kStrategyRole, Text(m.strategyName));
    item->setData(kSectorRole, Text(m.sectorName));
  }
  // A select of -1 leaves no row selected.
  if (select >= 0) ListSelectClamped(members, select);
}

void MultiSystemSetupDialog::AddMember() {
  // The member dialog gets the name as currently typed, which decides whether its OneClick options
  // are shown.
  SystemSetupDialog dialog(this, nullptr, name->text().toStdString());
  if (dialog.exec() != QDialog::Accepted) return;
  // InsertMemberSorted returns the index the member went to, and Refill selects that row.
  Refill(static_cast<int>(InsertMemberSorted(form_.members, dialog.result)));
}

void MultiSystemSetupDialog::UpdateMember() {
  const int row = SelectedRowOrNoItems(this, members);
  if (row < 0) return;
  // The member is read only in the dialog's constructor, so erasing it after exec leaves the
  // dialog nothing stale to use.
  SystemSetupDialog dialog(this, &form_.members[static_cast<size_t>(row)], name->text().toStdString());
  if (dialog.exec() != QDialog::Accepted) return;
  // The changed member takes the place of the row; it is no longer the one read from the table.
  form_.members.erase(form_.members.begin() + row);
  Refill(static_cast<int>(InsertMemberSorted(form_.members, dialog.result)));
}

void MultiSystemSetupDialog::DeleteMember() {
  const int row = SelectedRowOrNoItems(this, members);
  if (row < 0) return;
  // Only Yes removes the member.
  if (ShowMessageBox(this, "Are you sure you want to delete the selected item?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  RemoveMultiSystemMember(&form_, static_cast<size_t>(row));
  // The same index is selected again, clamped when the last row was deleted.
  Refill(row);
}

void MultiSystemSetupDialog::accept() {
  // The cursor is held through a unique_ptr so it can be restored before a message box, part way
  // through the method.
  std::unique_ptr<WaitCursor> wait = std::make_unique<WaitCursor>();
  // The fields are copied into form_ before the check, so form_ keeps the typed values even when
  // the check fails.
  form_.name = name->text().toStdString();
  form_.symreuse = symreuse->isChecked() ? 1 : 0;
  form_.maxposText = maxpos->text().toStdString();
  // The second argument is true for a new setup or a copy, where updateIdent_ is 0.
  DialogCheck check = CheckMultiSystemForm(form_, updateIdent_ == 0);
  int32_t ident = 0;
  if (check.Passed()) check = SaveMultiSystemSetup(this, form_, updateIdent_, &ident);
  wait.reset();
  if (!check.Passed()) {
    ShowCheck(this, check, MB_OK | IconOf(check));
    // The name takes the focus only when the check names that field.
    if (check.field == kMultiSystemNameItem) name->setFocus();
    return;
  }
  // stored is what OpenSetup reads to insert the new row.
  stored = {MultiSystemNameOf(form_.name), ident};
  QDialog::accept();
}

// ---- System Setups ----

SystemSetupDialog::SystemSetupDialog(QWidget* parent, const MultiSystemMemberItem* member,
                                     const std::string& setupName)
    : QDialog(parent) {
  setWindowTitle("System Setups");
  setObjectName("system-setup");
  // A new member starts with a priority of "5", and the field takes at most 3 characters.
  priority = new QLineEdit("5", this);
  priority->setObjectName("c1353");
  priority->setMaxLength(3);
  priority->setMaximumWidth(ScaleForDpiX(50));
  longShort = new QComboBox(this);
  longShort->setObjectName("c1558");
  longShort->addItems({"Long", "Short"});
  strategy = new QComboBox(this);
  strategy->setObjectName("c1033");
  sector = new QComboBox(this);
  sector->setObjectName("c1077");
  oneClickOptions = new QGroupBox("OneClick Options", this);
  oneClickOptions->setObjectName("c1758");
  locked = new QCheckBox("Lock System in Place", oneClickOptions);
  locked->setObjectName("c1249");
  (new QVBoxLayout(oneClickOptions))->addWidget(locked);

  auto* grid = new QFormLayout;
  grid->addRow("Priority:", priority);
  grid->addRow("Long/Short:", longShort);
  grid->addRow("Strategy:", strategy);
  grid->addRow("Sector:", sector);
  auto* buttons = OkCancelButtons(this);
  auto* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kSystemSetupHelp); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(oneClickOptions);
  layout->addWidget(buttons);
  setMinimumWidth(ScaleForDpiX(380));
  // The OneClick options are hidden unless the setup name passed in qualifies.
  if (!IsOneClickMultiSystemName(setupName)) oneClickOptions->hide();

  choices_ = LoadSystemSetupChoices();
  // With no strategies the index is -1, so the combo shows no choice. The sector defaults to the
  // first.
  int strategyIndex = choices_.strategies.empty() ? -1 : 0;
  int sectorIndex = 0;
  if (member) {
    priority->setText(QString::number(member->member.priority));
    longShort->setCurrentIndex(member->member.ls == 1 ? 1 : 0);
    // FindMemberStrategy may change choices_ as well as the index. Any failure is kept and shown
    // from exec, not from the constructor.
    if (DialogCheck check = FindMemberStrategy(member->member.str_ident, &choices_, &strategyIndex);
        !check.Passed()) {
      openingChecks_.push_back(check);
    }
    if (DialogCheck check = FindMemberSector(member->member.pgp_ident, choices_, &sectorIndex);
        !check.Passed()) {
      openingChecks_.push_back(check);
    }
    locked->setChecked(member->member.locked != 0);
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  }
  // The combos are filled after the lookups, so they show choices_ as the lookups left it, with
  // each item's ident as its data.
  for (const MemberChoice& c : choices_.strategies) strategy->addItem(Text(c.name), c.ident);
  for (const MemberChoice& c : choices_.sectors) sector->addItem(Text(c.name), c.ident);
  strategy->setCurrentIndex(strategyIndex);
  sector->setCurrentIndex(sectorIndex);
}

int SystemSetupDialog::exec() {
  // Each kept lookup failure is shown before the dialog opens, and the dialog opens regardless.
  for (const DialogCheck& check : openingChecks_) ShowCheck(this, check);
  return QDialog::exec();
}

void SystemSetupDialog::accept() {
  const SystemMemberEntry entry{priority->text().toStdString(), longShort->currentIndex() == 1 ? 1 : 0,
                                strategy->currentIndex(), sector->currentIndex(),
                                locked->isChecked() ? 1 : 0};
  // On success, BuildMultiSystemMember writes result, which AddMember and UpdateMember read after
  // exec.
  const DialogCheck check = BuildMultiSystemMember(entry, choices_, &result);
  if (!check.Passed()) {
    ShowCheck(this, check);
    // The focus goes to the field the failed check names, if it is the priority or the sector.
    if (check.field == kMemberPriorityItem) priority->setFocus();
    if (check.field == kMemberSectorItem) sector->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace mv
