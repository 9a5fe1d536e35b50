/*
 * Qt windows for AutoSearch setups: a listing dialog that adds, updates, copies, renames and
 * deletes setups, and the setup dialog itself, whose four rule pages list cached trading rules by
 * category with Always/Random/Never marks, followed by Rank and Order Types pages. The listing
 * owns its records in rows_, and each list item stores its record's index in Qt::UserRole, so
 * items can be re-sorted by name without moving records. The setup dialog holds one AutoSearchForm
 * that every page's model reads by index. Rule dialogs opened from a page get the setup dialog as
 * their watcher, and each store they report recaches the rule and refills all pages. While the
 * AutoSearch lesson runs, each action first checks the lesson step and otherwise re-shows that
 * step.
 */
#include "setups/ui/AutoSearchDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/Strings.h"
#include "core/HelpTopic.h"
#include "core/ui/DialogHelpers.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/SetupWalkThrough.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "setups/ui/ListingWidgets.h"
#include "setups/ui/SetupPages.h"
#include "setups/ui/StrategyDialogs.h"
#include "setups/ui/TradingRuleDialogs.h"
#include "setups/ui/VariablesBox.h"

namespace mv {
namespace {

constexpr int kListingIcon = 365;
constexpr uint32_t kMarkTransparent = 0xFFFFFF;
constexpr const char* kEndLessonQuestion =
    "This will terminate the Interactive Walk-Through.  Is this what you want to do?";

QString Text(const std::string& text) { return QString::fromStdString(text); }

// True while the AutoSearch walk-through lesson is running; nearly every handler below checks it
// before acting.
bool LessonRuns() { return SetupLessonRuns(kAutoSearchLesson); }

// Asks whether to end the running lesson (unless the program is closing): false keeps the window.
bool EndLessonOnClose(QWidget* owner) {
  // If the program is already closing, no question is asked and the lesson simply ends. Otherwise
  // any answer but Yes keeps the window open and the lesson running.
  if (ProgramClosing.load() == 0 &&
      ShowMessageBox(owner, kEndLessonQuestion, "Confirm Close", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return false;
  }
  SetupWalkThroughEnd();
  return true;
}

// A Rank or Order Types page of the dialog: the two "Replace" choices over the page of a
// strategy, whose variables box is not shown (the setup's formulas take no variables).
QWidget* WithReplaceChoice(QWidget* parent, QWidget* page, const char* keep, const char* replace,
                           QRadioButton** replaceButton) {
  // Both radio buttons share the wrapper as parent, so Qt makes them exclusive. Keep is checked
  // first, which means ShowForm only ever needs to check the replace button.
  auto* wrapper = new QWidget(parent);
  auto* layout = new QVBoxLayout(wrapper);
  auto* keepButton = new QRadioButton(QString::fromLatin1(keep), wrapper);
  keepButton->setObjectName("c1563");
  *replaceButton = new QRadioButton(QString::fromLatin1(replace), wrapper);
  (*replaceButton)->setObjectName("c1257");
  keepButton->setChecked(true);
  layout->addWidget(keepButton);
  layout->addWidget(*replaceButton);
  layout->addWidget(page, 1);
  return wrapper;
}

}  // namespace

// ---- AutoSearch Setups Listing ----

AutoSearchListingDialog::AutoSearchListingDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("AutoSearch Setups Listing");
  setObjectName("autosearch-setups");
  // Double-clicking a row runs Update, the same handler as the button, so the same lesson checks
  // apply.
  list = NewListingList(this);
  connect(list, &QListWidget::itemDoubleClicked, this, &AutoSearchListingDialog::Update);

  auto* column = new QVBoxLayout;
  // Each entry holds a label, an object name and the member to run; the loop creates the buttons
  // in this order down the right-hand column.
  const struct {
    const char* text;
    const char* name;
    void (AutoSearchListingDialog::*run)();
  } buttons[] = {{"&Add", "addButton", &AutoSearchListingDialog::Add},
                 {"&Update", "updateButton", &AutoSearchListingDialog::Update},
                 {"&Copy", "copyButton", &AutoSearchListingDialog::Copy},
                 {"&Rename", "renameButton", &AutoSearchListingDialog::Rename},
                 {"&Delete", "deleteButton", &AutoSearchListingDialog::Delete}};
  for (const auto& b : buttons) connect(NamedButton(b.text, b.name, this, column), &QPushButton::clicked, this, b.run);
  AddHelpAndClose(this, column, kAutoSearchListingHelp);
  column->addStretch();
  iconBox_ = AddIconBox(this, column);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(column);
  resize(ScaleForDpiX(420), ScaleForDpiY(340));

  // Items are added in the order ListAutoSearchSetups returns, and this code does no sorting. Each
  // item keeps its index into rows_ so later re-insertions by name still find the record.
  rows_ = ListAutoSearchSetups();
  for (size_t i = 0; i < rows_.size(); ++i) {
    auto* item = new QListWidgetItem(Text(rows_[i]->setup.grp_name), list);
    item->setData(Qt::UserRole, static_cast<int>(i));
  }
  // singleShot(0) defers the lesson step until the event loop runs, which happens once exec has
  // started showing the dialog.
  if (LessonRuns()) QTimer::singleShot(0, this, [this] { SetupWalkThroughShowStep(2, this); });
}

void AutoSearchListingDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  PaintDialogIcon(this, iconBox_, kListingIcon);
}

// Rows follow name order, not record order, so the stored index maps a row to its record. A row
// past the end gives null.
AutoSearchListingItem* AutoSearchListingDialog::RowItem(int row) const {
  const QListWidgetItem* item = list->item(row);
  return item ? rows_[static_cast<size_t>(item->data(Qt::UserRole).toInt())].get() : nullptr;
}

int AutoSearchListingDialog::SelectedRow() { return SelectedRowOrNoItems(this, list); }

// Outside the lesson every action is allowed. During the lesson only Update passes, and only at
// step 2; anything else re-shows the current step and is refused.
bool AutoSearchListingDialog::LessonAllows(bool update) {
  if (!LessonRuns()) return true;
  if (update && SetupWalkThroughStep() == 2) return true;
  SetupWalkThroughReshowStep();
  return false;
}

void AutoSearchListingDialog::Add() {
  if (LessonAllows(false)) OpenSetup(nullptr);
}

void AutoSearchListingDialog::Update() {
  if (!LessonAllows(true)) return;
  const int row = SelectedRow();
  if (row < 0) return;
  AutoSearchListingItem* item = RowItem(row);
  const bool lesson = LessonRuns();
  // During the lesson only the setup named kAutoSearchLessonSetup may be opened; any other row
  // re-shows the step.
  if (lesson && std::string(item->setup.grp_name) != kAutoSearchLessonSetup) {
    SetupWalkThroughReshowStep();
    return;
  }
  OpenSetup(item);
  // The lesson is checked again because closing the setup dialog can end it. Step 9 is shown only
  // if it still runs.
  if (lesson && LessonRuns()) SetupWalkThroughShowStep(9, this);
}

void AutoSearchListingDialog::Copy() {
  if (!LessonAllows(false)) return;
  const int row = SelectedRow();
  if (row < 0) return;
  AutoSearchListingItem* item = RowItem(row);
  // The copy flag is set only while the setup dialog exists: its constructor reads the flag to
  // open the record as a new copy. Clearing it afterwards lets later Updates edit the record as
  // usual.
  item->copy = 1;
  OpenSetup(item);
  item->copy = 0;
}

void AutoSearchListingDialog::OpenSetup(AutoSearchListingItem* item) {
  // After OK, an edited setup replaces its row's record in place. A new or copied setup instead
  // appends a record to rows_ and inserts an item pointing at it.
  AutoSearchSetupDialog dialog(this, item);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!dialog.storedNew) {
    item->setup = dialog.stored;
    return;
  }
  auto added = std::make_unique<AutoSearchListingItem>();
  added->setup = dialog.stored;
  rows_.push_back(std::move(added));
  InsertRow(Text(dialog.stored.grp_name), static_cast<int>(rows_.size() - 1));
}

void AutoSearchListingDialog::InsertRow(const QString& name, int recordIndex) {
  // Linear scan for the first item that NameLessNoCase does not put before the new name, so a new
  // name goes ahead of equal ones. For example, with items A and C, a new B lands at row 1. The
  // new item becomes current.
  int at = 0;
  while (at < list->count() && NameLessNoCase(list->item(at)->text().toStdString(), name.toStdString())) ++at;
  auto* item = new QListWidgetItem(name);
  item->setData(Qt::UserRole, recordIndex);
  list->insertItem(at, item);
  list->setCurrentRow(at);
}

void AutoSearchListingDialog::Rename() {
  if (!LessonAllows(false)) return;
  const int row = SelectedRow();
  if (row < 0) return;
  AutoSearchListingItem* item = RowItem(row);
  // The callback does the rename when the user confirms. It updates the row's record only when a
  // rename happened, and reports the stored name back to the dialog.
  RenameSetupDialog dialog(this, "Rename AutoSearch", "renameAutoSearch", item->setup.grp_name, kAutoSearchNameLength,
                           kRenameAutoSearchHelp,
                           [this, item](const std::string& name, std::string* stored, bool* renamed) {
                             AutoSearchSetup record{};
                             const DialogCheck check =
                                 RenameAutoSearch(this, item->setup.grp_name, name, &record, renamed);
                             if (*renamed) {
                               item->setup = record;
                               *stored = record.grp_name;
                             }
                             return check;
                           });
  // An empty renamedTo after OK means there is no item to move.
  if (dialog.exec() != QDialog::Accepted || dialog.renamedTo.empty()) return;
  // The record index is saved before the item is deleted. The item is then re-inserted where its
  // new name sorts, still pointing at the same record.
  const int recordIndex = list->item(row)->data(Qt::UserRole).toInt();
  delete list->takeItem(row);
  InsertRow(Text(dialog.renamedTo), recordIndex);
}

void AutoSearchListingDialog::Delete() {
  if (!LessonAllows(false)) return;
  const int row = SelectedRow();
  if (row < 0) return;
  const DialogCheck question = AutoSearchDeleteQuestion();
  // Only Yes deletes; No and Cancel both leave the setup as it is.
  if (ShowMessageBox(this, question.text, question.title, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  DialogCheck check;
  {
    // The wait cursor is scoped to the delete alone, so the normal cursor is back before any
    // warning box appears.
    WaitCursor wait;
    check = DeleteAutoSearchSetup(this, RowItem(row)->setup);
  }
  if (!check.Passed()) {
    ShowCheck(this, check, MB_OK | MB_ICONWARNING);
    return;
  }
  // Only the item is removed; the record stays in rows_, so the indices stored in other items stay
  // valid.
  delete list->takeItem(row);
  ListSelectClamped(list, row);
}

void AutoSearchListingDialog::reject() {
  // Closing during the lesson before step 9 asks first, and a confirmed close ends the lesson.
  // From step 9 on, or with no lesson, the dialog closes directly.
  if (LessonRuns() && SetupWalkThroughStep() < 9 && !EndLessonOnClose(this)) return;
  QDialog::reject();
}

// ---- The rule lists ----

AutoSearchRuleModel::AutoSearchRuleModel(QObject* parent, AutoSearchForm* form, int32_t category)
    : QAbstractListModel(parent), form_(form), category_(category) {}

// The model is a flat list: only the invisible root has rows.
int AutoSearchRuleModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// rows_ holds indices into form_->rules, the form's shared rule cache. kUsageRole returns the
// rule's usage for this page's category, and usage has one entry per category.
QVariant AutoSearchRuleModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const AutoSearchRule& rule = form_->rules[rows_[static_cast<size_t>(index.row())]];
  if (role == Qt::DisplayRole) return Text(rule.name);
  if (role == kUsageRole) return rule.usage[static_cast<size_t>(category_)];
  return {};
}

// The model is fully reset because AutoSearchPageRows recomputes which cached rules pass this
// category and the filters. Any selection in the view is lost.
void AutoSearchRuleModel::Refill(const AutoSearchFilters& filters) {
  beginResetModel();
  rows_ = AutoSearchPageRows(*form_, category_, filters);
  endResetModel();
}

// A usage change only alters the marks, so one dataChanged over all rows repaints them and keeps
// the selection. It is skipped when there are no rows, where the last row would be -1.
void AutoSearchRuleModel::UsagesChanged() {
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {kUsageRole});
}

QSize AutoSearchRuleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Every row is 15 units high, scaled by the vertical DPI; the width comes from the base
  // delegate.
  size.setHeight(ScaleLength(15, ScreenDpiY.load()));
  return size;
}

void AutoSearchRuleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  painter->save();
  const QRect row = ListRowArea(option);
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& palette = option.palette;
  // Columns are in DPI-scaled units: marks at 15, 55 and 95, names from 125. Only the part right
  // of 123 takes the selection colour, so the marks always sit on the base background.
  const int split = row.left() + ScaleLength(123, ScreenDpiX.load());
  painter->fillRect(QRect(row.left(), row.top(), split - row.left(), row.height()), palette.color(QPalette::Base));
  painter->fillRect(QRect(split, row.top(), row.right() - split + 1, row.height()),
                    palette.color(selected ? QPalette::Highlight : QPalette::Base));
  const QFontMetrics& metrics = option.fontMetrics;
  // Centres the text vertically. For example, a row from 10 to 24 with a font height of 13 gives
  // top = (10 + 24 + 1 − 13) / 2 = 11.
  const int top = (row.top() + row.bottom() + 1 - metrics.height()) / 2;
  painter->setFont(option.font);
  painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(QPoint(row.left() + ScaleForDpiX(125, 5), top + metrics.ascent()),
                    index.data(Qt::DisplayRole).toString());
  const int usage = index.data(AutoSearchRuleModel::kUsageRole).toInt();
  const int markTop = top + ScaleLength(1, ScreenDpiY.load());
  const struct {
    int x;
    int32_t usage;
  } marks[] = {{15, kUsageAlways}, {55, kUsageRandom}, {95, kUsageNever}};
  for (const auto& mark : marks) {
    // Each column draws bitmap 1 when the row's usage equals that column's usage, and bitmap 0
    // otherwise.
    DrawResourceBitmap(painter, mark.usage == usage ? 1 : 0, row.left() + ScaleForDpiX(mark.x, 5), markTop,
                       kMarkTransparent);
  }
  // The focus frame is drawn only on a selected row that has focus, using the application style.
  if (selected && (option.state & QStyle::State_HasFocus)) {
    QStyleOptionFocusRect focus;
    focus.rect = row;
    focus.state = option.state;
    focus.backgroundColor = palette.color(QPalette::Highlight);
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
  painter->restore();
}

// ---- A rule page ----

namespace {

// Passes a double-click in the list, with its x, to the page.
class DoubleClickFilter : public QObject {
 public:
  // The filter is parented to the page, so it is deleted with the page. It is installed on the
  // viewport, so event positions are viewport coordinates, the same ones indexAt expects.
  DoubleClickFilter(AutoSearchRulePage* page, QListView* list) : QObject(page), page_(page), list_(list) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Other events pass through. Double-clicks are consumed, so the view's own double-click
    // handling never runs.
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    // The page is called even when the click misses every row, because the x position alone can
    // pick an action.
    page_->DoubleClickAt(list_->indexAt(at), at.x());
    return true;
  }

 private:
  AutoSearchRulePage* page_;
  QListView* list_;
};

}  // namespace

AutoSearchRulePage::AutoSearchRulePage(AutoSearchSetupDialog* dialog, int32_t category)
    : QWidget(dialog), category(category), dialog_(dialog) {
  setObjectName(QString("rulePage%1").arg(category));
  includeMin = new QLineEdit(this);
  includeMin->setObjectName("c1128");
  includeMax = new QLineEdit(this);
  includeMax->setObjectName("c1129");
  for (QLineEdit* box : {includeMin, includeMax}) {
    // Up to three characters per box.
    box->setMaxLength(3);
    box->setFixedWidth(ScaleForDpiX(36));
    // Only supporting pages can edit their include range. The primary page shows it disabled, and
    // ShowPrimaryInclude refreshes it after a primary usage change.
    box->setEnabled(category != kRulePrimary);
  }
  auto* includeRow = new QHBoxLayout;
  includeRow->addWidget(new QLabel("Include from ", this));
  includeRow->addWidget(includeMin);
  includeRow->addWidget(new QLabel("to", this));
  includeRow->addWidget(includeMax);
  includeRow->addWidget(new QLabel("of the random Trading Rules below.", this));
  includeRow->addStretch();

  // The model keeps a pointer to the dialog's form, so rules cached into that form appear on the
  // next Refill.
  model = new AutoSearchRuleModel(this, &dialog->Form(), category);
  list = new QListView(this);
  list->setObjectName("c1137");
  list->setModel(model);
  list->setItemDelegate(new AutoSearchRuleDelegate(list));
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->viewport()->installEventFilter(new DoubleClickFilter(this, list));

  // The column heads, each centred over its marks (a little smaller than the rows, so that
  // they fit between them); the last one begins where the names do.
  auto* heads = new QWidget(this);
  QFont small = font();
  // The heads use 85% of the page font so the labels fit between the mark columns.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  heads->setFont(small);
  heads->setFixedHeight(QFontMetrics(small).height() + 2);
  const struct {
    const char* text;
    int x;
    bool centred;
  } headTexts[] = {{"Always", 15, true}, {"Random", 55, true}, {"Never", 95, true},
                   {"(Double-click to Change)", 125, false}};
  const int markCentre = ScaleLength(6, ScreenDpiX.load());
  for (const auto& head : headTexts) {
    auto* label = new QLabel(QString::fromLatin1(head.text), heads);
    label->setFont(small);
    label->adjustSize();
    // The x values are the delegate's mark columns plus the list frame, so each head lines up with
    // its column inside the viewport.
    const int x = ScaleForDpiX(head.x, 5) + list->frameWidth();
    label->move(head.centred ? x + markCentre - label->width() / 2 : x, 0);
  }

  auto* column = new QVBoxLayout;
  const struct {
    const char* text;
    const char* name;
    std::function<void()> run;
    bool hidden;
  } buttons[] = {{"Check All Random", "c1247", [this] { CheckAll(kUsageRandom); }, false},
                 {"Check All Never", "c1248", [this] { CheckAll(kUsageNever); }, false},
                 {"&Add", "addButton", [this] { Add(); }, false},
                 {"&Update", "updateButton", [this] { Update(); }, false},
                 {"&Delete", "deleteButton", [this] { Delete(); }, false},
                 {"&Copy", "copyButton", [this] { Copy(); }, false},
                 {"&Rename", "renameButton", [this] { Rename(); }, false},
                 {"Re&set", "resetButton", [this] { Reset(); }, true},
                 {"Reset A&ll", "resetAllButton", [this] { ResetAll(); }, true}};
  for (const auto& b : buttons) {
    QPushButton* button = NamedButton(b.text, b.name, this, column);
    connect(button, &QPushButton::clicked, this, b.run);
    button->setVisible(!b.hidden);
  }
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(includeRow);
  // Only the primary page has the unlock box; the other pages leave it null, and ShowForm and
  // ReadForm touch only page 0's box.
  if (category == kRulePrimary) {
    unlock = new QCheckBox("Allow Selection of Entry and Exit from Different Primary Rules", this);
    unlock->setObjectName("c1849");
    layout->addWidget(unlock);
  }
  auto* body = new QHBoxLayout;
  auto* listColumn = new QVBoxLayout;
  listColumn->addWidget(heads);
  listColumn->addWidget(list, 1);
  body->addLayout(listColumn, 1);
  body->addLayout(column);
  layout->addLayout(body, 1);
}

// Returns the rule's index in the form's cache, not the row number. With nothing selected it shows
// the no-items notice and returns -1.
int AutoSearchRulePage::SelectedRule() {
  const QModelIndexList selected = list->selectionModel()->selectedRows();
  if (selected.isEmpty()) {
    ShowNoItems(this);
    return -1;
  }
  return static_cast<int>(model->Rows()[static_cast<size_t>(selected.front().row())]);
}

// Does nothing when the rule is filtered out of this page's rows.
void AutoSearchRulePage::SelectRule(size_t rule) {
  const auto& rows = model->Rows();
  const auto found = std::find(rows.begin(), rows.end(), rule);
  if (found == rows.end()) return;
  list->setCurrentIndex(model->index(static_cast<int>(found - rows.begin())));
}

// During the lesson every action passes before step 3. Update also passes at steps 3 and 4. From
// then on, actions re-show the step.
bool AutoSearchRulePage::LessonAllows(bool update) {
  if (!LessonRuns()) return true;
  const int32_t step = SetupWalkThroughStep();
  if (step < 3 || (update && step < 5)) return true;
  SetupWalkThroughReshowStep();
  return false;
}

// Builds a rule-dialog request carrying this page's category and the setup dialog as watcher.
// Modes that need a rule read the selected one fresh from the table by ident. The result is null
// when nothing is selected or the read fails, and callers then open no dialog.
std::unique_ptr<TradingRuleSetupRequest> AutoSearchRulePage::Request(int mode, bool withRule) {
  auto request = std::make_unique<TradingRuleSetupRequest>();
  request->mode = mode;
  request->category = category;
  request->watcher = dialog_;
  if (!withRule) return request;
  const int rule = SelectedRule();
  if (rule < 0) return nullptr;
  std::unique_ptr<TradingRule> stored = ReadTradingRuleByIdent(dialog_->Form().rules[static_cast<size_t>(rule)].ident);
  if (!stored) return nullptr;
  request->rule = *stored;
  return request;
}

void AutoSearchRulePage::Add() {
  if (!LessonAllows(false)) return;
  // Without a rule, the request is never null. The new rule reaches this page through the
  // watcher's RuleAdded.
  TradingRuleSetupDialog(dialog_, Request(kRuleModeNew, false).get()).exec();
}

void AutoSearchRulePage::Update() {
  if (!LessonAllows(true)) return;
  const auto request = Request(kRuleModeUpdate, true);
  if (!request) return;
  TradingRuleSetupDialog(dialog_, request.get()).exec();
  // Once the rule dialog closes, the lesson moves to step 5, whatever the dialog's outcome.
  if (LessonRuns()) SetupWalkThroughShowStep(5, dialog_);
}

void AutoSearchRulePage::Copy() {
  if (!LessonAllows(false)) return;
  if (const auto request = Request(kRuleModeCopy, true)) TradingRuleSetupDialog(dialog_, request.get()).exec();
}

void AutoSearchRulePage::Rename() {
  if (!LessonAllows(false)) return;
  if (const auto request = Request(kRuleModeCopy, true)) RenameTradingRuleDialog(dialog_, request.get()).exec();
}

void AutoSearchRulePage::Delete() {
  if (!LessonAllows(false)) return;
  const int rule = SelectedRule();
  if (rule < 0) return;
  if (ShowMessageBox(this, "Are you sure you want to delete the selected Trading Rule?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // The row is taken before the delete, because the refill below resets the model and loses it.
  const int row = list->currentIndex().row();
  const DialogCheck check = DeleteAutoSearchRule(this, &dialog_->Form(), static_cast<size_t>(rule));
  if (!check.Passed()) {
    ShowCheck(this, check, MB_OK | MB_ICONWARNING);
    return;
  }
  // Every page's model is refilled from the form. The same row number is then selected, moved up
  // to the last row if the list got shorter.
  dialog_->RefillPages();
  const int rows = model->rowCount();
  if (rows > 0) list->setCurrentIndex(model->index(std::min(row, rows - 1)));
}

void AutoSearchRulePage::CheckAll(int32_t usage) {
  if (!LessonAllows(false)) return;
  // With an empty page the question is only shown as a notice. Otherwise Yes sets the usage of the
  // rows now listed, meaning only those passing the filters, for this category.
  const DialogCheck question = CheckAllQuestion(usage, model->Rows().empty());
  if (model->Rows().empty()) {
    ShowCheck(this, question);
    return;
  }
  if (ShowMessageBox(this, question.text, question.title, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  SetAutoSearchRowsUsage(&dialog_->Form(), model->Rows(), category, usage);
  model->UsagesChanged();
}

// Resets the evaluation numbers of the selected rule after Yes; the whole category's numbers are
// reset by ResetAll.
void AutoSearchRulePage::Reset() {
  const int rule = SelectedRule();
  if (rule < 0) return;
  if (ShowMessageBox(this, "Are you sure you want to reset the evaluation numbers to zero?", "Confirm Reset",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  (void)ResetRuleEvaluation(this, &dialog_->Form(), static_cast<size_t>(rule));
}

void AutoSearchRulePage::ResetAll() {
  if (ShowMessageBox(this, "Are you sure you want to reset all the evaluation numbers to zero?", "Confirm Reset",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  (void)ResetCategoryEvaluation(this, &dialog_->Form(), category);
}

void AutoSearchRulePage::DoubleClickAt(const QModelIndex& index, int x) {
  // RuleListClickAction maps the click's x to an action. kRuleClickUpdate opens the selected rule
  // whatever row was clicked. A negative action, or a click below the rows, does nothing. Any
  // other value is stored as the clicked row's usage.
  const int32_t action = RuleListClickAction(x);
  if (action == kRuleClickUpdate) {
    Update();
    return;
  }
  if (action < 0 || !index.isValid()) return;
  list->setCurrentIndex(index);
  const size_t rule = model->Rows()[static_cast<size_t>(index.row())];
  SetAutoSearchRuleUsage(&dialog_->Form(), rule, category, action);
  // On the primary page, the include range is re-read from the form after the usage change.
  if (category == kRulePrimary) dialog_->ShowPrimaryInclude();
  model->UsagesChanged();
}

// ---- AutoSearch Setup ----

AutoSearchSetupDialog::AutoSearchSetupDialog(QWidget* parent, AutoSearchListingItem* item)
    : QDialog(parent), item_(item) {
  // The wait cursor covers the whole construction, including reading the form.
  WaitCursor wait;
  setWindowTitle("AutoSearch Setup");
  setObjectName("autosearch-setup");
  // A copy needs both an item and its flag; a null item opens an empty new setup.
  const bool copy = item != nullptr && item->copy != 0;
  form_ = OpenAutoSearchForm(item ? &item->setup : nullptr, copy);
  // The filter starts at the setup's objective. It is published at once so that new rules added
  // from this dialog start with that objective.
  filters_.objective = form_.objective;
  SetAutoSearchObjectiveFilter(filters_.objective);

  name = new QLineEdit(this);
  name->setObjectName("c1124");
  name->setMaxLength(static_cast<int>(kAutoSearchNameLength));
  objective = new QComboBox(this);
  objective->setObjectName("c1138");
  objective->addItems({"Long Positions", "Short Positions", "Either Long or Short Positions"});
  filter = new QComboBox(this);
  filter->setObjectName("c1202");
  // Each filter choice stores its group as item data; the filter handler reads it back into
  // filters_.group.
  for (const FilterChoice& choice : AutoSearchFilterChoices()) filter->addItem(Text(choice.name), choice.group);
  textFilter = new QLineEdit(this);
  textFilter->setObjectName("c1508");
  textFilter->setMaxLength(50);
  auto* filterButton = new QPushButton("&Filter", this);
  filterButton->setObjectName("c1159");

  BuildTabs();

  // The combination count is there but hidden.
  auto* countLabel = new QLabel("Combination Count:", this);
  countValue = new QLabel(this);
  countValue->setObjectName("c1180");
  calculate = new QPushButton("Calculate", this);
  calculate->setObjectName("c1194");
  // The count controls are created and connected but hidden.
  for (QWidget* w : std::initializer_list<QWidget*>{countLabel, countValue, calculate}) w->hide();
  connect(calculate, &QPushButton::clicked, this, &AutoSearchSetupDialog::Calculate);

  QDialogButtonBox* buttons = LayOutSetupDialog(this, nullptr, nullptr, nullptr, kAutoSearchSetupHelp);
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  auto* top = new QGridLayout;
  top->addWidget(new QLabel("AutoSearch Name:", this), 0, 0);
  top->addWidget(name, 0, 1, 1, 3);
  top->addWidget(new QLabel("AutoSearch Objective:", this), 1, 0);
  top->addWidget(objective, 1, 1);
  top->addWidget(new QLabel("Trading Rules Filter:", this), 2, 0);
  top->addWidget(filter, 2, 1);
  top->addWidget(new QLabel("Entry/Exit String Filter:", this), 2, 2);
  auto* textRow = new QHBoxLayout;
  textRow->addWidget(textFilter, 1);
  textRow->addWidget(filterButton);
  top->addLayout(textRow, 2, 3);
  top->setColumnStretch(3, 1);
  layout->addLayout(top);
  layout->addWidget(tabs, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(countLabel);
  bottom->addWidget(countValue);
  bottom->addWidget(calculate);
  bottom->addStretch();
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  resize(ScaleForDpiX(720), ScaleForDpiY(520));

  // ShowForm runs before ConnectControls, so setting the objective index here does not fire the
  // filter handler.
  ShowForm();
  ConnectControls(filterButton);
  // An existing setup opens with focus on Cancel; a new setup or a copy opens with focus on the
  // name.
  if (item != nullptr && !copy) {
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
  if (LessonRuns()) QTimer::singleShot(0, this, [this] { SetupWalkThroughShowStep(3, this); });
}

// The rule pages of the four categories, then the Rank and Order Types pages, each with its
// replace choice.
void AutoSearchSetupDialog::BuildTabs() {
  tabs = new QTabWidget(this);
  tabs->setObjectName("c1125");
  const char* tabNames[] = {"Primary", "Supporting Entry", "Supporting Exit", "Supporting Entry and Exit"};
  // The page index equals the category. accept and RuleChanged rely on this when they index
  // rulePages by tab or by rule type.
  for (int32_t c = 0; c < 4; ++c) {
    rulePages[static_cast<size_t>(c)] = new AutoSearchRulePage(this, c);
    tabs->addTab(rulePages[static_cast<size_t>(c)], tabNames[c]);
  }
  // The setup has no variables of its own: the pages' Builders take no variable names.
  rank = new RankPage(tabs, false);
  orders = new OrderTypesPage(tabs, false);
  // The variables box is hidden on both pages, since the Builders take no variable names.
  rank->variables->hide();
  orders->variables->hide();
  tabs->addTab(WithReplaceChoice(tabs, rank, "Do Not Replace Primary Trading Rule Rank Settings",
                                 "Replace Primary Trading Rule Rank Settings if Present", &replaceRank),
               "Rank");
  tabs->addTab(WithReplaceChoice(tabs, orders, "Do Not Replace Primary Trading Rule Order Type Settings",
                                 "Replace Primary Trading Rule Order Type Settings if Present", &replaceOrders),
               "Order Types");
}

// The setup's values shown.
void AutoSearchSetupDialog::ShowForm() {
  for (AutoSearchRulePage* page : rulePages) {
    page->includeMin->setText(Text(form_.includeMin[static_cast<size_t>(page->category)]));
    page->includeMax->setText(Text(form_.includeMax[static_cast<size_t>(page->category)]));
  }
  rulePages[0]->unlock->setChecked(form_.unlock);
  // "Do Not Replace" is chosen unless the setup replaces.
  if (form_.replaceRank) replaceRank->setChecked(true);
  if (form_.replaceOrders) replaceOrders->setChecked(true);
  ShowRankAndOrderPages(rank, orders, form_.pages);
  name->setText(Text(form_.name));
  // The name can be edited only for a new setup, as the form reports it.
  name->setEnabled(form_.isNew);
  objective->setCurrentIndex(form_.objective);
  RefillPages();
}

void AutoSearchSetupDialog::ConnectControls(QPushButton* filterButton) {
  // An objective change also updates the global filter, so later new rules start with the chosen
  // objective.
  connect(objective, &QComboBox::currentIndexChanged, this, [this](int index) {
    filters_.objective = index;
    SetAutoSearchObjectiveFilter(index);
    FiltersChanged();
  });
  connect(filter, &QComboBox::currentIndexChanged, this, [this](int index) {
    filters_.group = filter->itemData(index).toInt();
    FiltersChanged();
  });
  // The text filter is applied by the Filter button. FiltersChanged re-reads the text on every
  // call, so combo changes also pick up whatever text is typed.
  connect(filterButton, &QPushButton::clicked, this, &AutoSearchSetupDialog::FiltersChanged);
  connect(tabs, &QTabWidget::currentChanged, this, &AutoSearchSetupDialog::TabChanged);
}

void AutoSearchSetupDialog::RefillPages() {
  for (AutoSearchRulePage* page : rulePages) page->model->Refill(filters_);
}

void AutoSearchSetupDialog::FiltersChanged() {
  filters_.text = textFilter->text().toStdString();
  RefillPages();
}

void AutoSearchSetupDialog::ShowPrimaryInclude() {
  rulePages[0]->includeMin->setText(Text(form_.includeMin[0]));
  rulePages[0]->includeMax->setText(Text(form_.includeMax[0]));
}

AutoSearchForm AutoSearchSetupDialog::ReadForm() {
  // Starts from form_ so the cached rules and their usages carry over; only the values held in
  // controls are overlaid.
  AutoSearchForm form = form_;
  form.name = name->text().toStdString();
  form.objective = objective->currentIndex();
  for (AutoSearchRulePage* page : rulePages) {
    form.includeMin[static_cast<size_t>(page->category)] = page->includeMin->text().toStdString();
    form.includeMax[static_cast<size_t>(page->category)] = page->includeMax->text().toStdString();
  }
  form.unlock = rulePages[0]->unlock->isChecked();
  ReadRankAndOrderPages(rank, orders, &form.pages);
  form.replaceRank = replaceRank->isChecked();
  form.replaceOrders = replaceOrders->isChecked();
  return form;
}

void AutoSearchSetupDialog::Calculate() {
  // Counts combinations from the controls' current values, without storing anything.
  countValue->setText(Text(CombinationCountText(CountAutoSearchFormCombinations(ReadForm()))));
}

void AutoSearchSetupDialog::TabChanged(int tab) {
  if (!LessonRuns()) return;
  // The lesson leads through the tabs in order.
  const int32_t step = SetupWalkThroughStep();
  int back = -1;
  // Each lesson step allows only certain tabs. For example, at step 6, choosing tab 3 matches
  // neither 2 nor 1, so the dialog goes back to tab 1.
  if (step == 3 && tab != 0) back = 0;
  if (step == 5 && tab != 1 && tab != 0) back = 0;
  if (step == 6 && tab != 2 && tab != 1) back = 1;
  if (step == 7 && tab != 3 && tab != 2) back = 2;
  if (step == 8 && tab != 3) back = 3;
  if (back >= 0) {
    // Signals are blocked so that switching back does not re-enter this handler.
    const QSignalBlocker block(tabs);
    tabs->setCurrentIndex(back);
    SetupWalkThroughReshowStep();
    return;
  }
  // Reaching tab t (1 to 3) at step 4 + t or later shows step 5 + t. For example, opening tab 1 at
  // step 5 shows step 6.
  if (tab >= 1 && tab <= 3 && step >= 4 + tab) SetupWalkThroughShowStep(5 + tab, this);
}

void AutoSearchSetupDialog::accept() {
  // While the lesson runs, OK only re-shows the current step and never stores.
  if (LessonRuns()) {
    SetupWalkThroughReshowStep();
    return;
  }
  const AutoSearchForm form = ReadForm();
  VerifyResult result;
  {
    WaitCursor wait;
    // On success, SaveAutoSearchForm fills stored, which OpenSetup copies into the listing.
    result = SaveAutoSearchForm(this, form, &stored);
  }
  if (result.result != 0) {
    QWidget* focus = nullptr;
    // Include-range refusals name their page in result.tab, and focus goes to that page's min or
    // max box. Other refusals find the control whose object name is "c" followed by the focus
    // number.
    if ((result.focus == kMinimumRulesItem || result.focus == kMaximumRulesItem) && result.tab >= 0 && result.tab < 4) {
      AutoSearchRulePage* page = rulePages[static_cast<size_t>(result.tab)];
      focus = result.focus == kMinimumRulesItem ? page->includeMin : page->includeMax;
    } else if (result.focus != 0) {
      focus = findChild<QWidget*>(QString("c%1").arg(result.focus));
    }
    ShowVerifyResult(this, result, tabs, focus);
    return;
  }
  // A link the table refused is told once the setup stands.
  if (result.Shown()) ShowMessageBox(this, result.text, result.caption, MB_OK | result.icon);
  // storedNew comes from the form read at OK; OpenSetup uses it to choose between appending a row
  // and replacing one.
  storedNew = form.isNew;
  QDialog::accept();
}

void AutoSearchSetupDialog::reject() {
  // Closing during the lesson before step 8 asks first; a confirmed close ends the lesson.
  if (LessonRuns() && SetupWalkThroughStep() < 8 && !EndLessonOnClose(this)) return;
  QDialog::reject();
}

void AutoSearchSetupDialog::GroupCreated(const std::string& groupName, int32_t ident) {
  // After the four fixed entries, at the place its name sorts into by its bytes.
  int at = 4;
  while (at < filter->count() && filter->itemText(at).toStdString() < groupName) ++at;
  // Signals are blocked, so inserting above the current choice shifts its index without changing
  // filters_.group or refilling.
  const QSignalBlocker block(filter);
  filter->insertItem(at, Text(groupName), ident);
}

void AutoSearchSetupDialog::RuleAdded(const TradingRule& rule) {
  // The new rule is cached into the form, and all pages are refilled; each page decides from its
  // filters whether to list it.
  CacheAutoSearchRule(&form_, rule);
  RefillPages();
}

void AutoSearchSetupDialog::RuleChanged(const TradingRule& rule) {
  CacheAutoSearchRule(&form_, rule);
  RefillPages();
  const int at = FindCachedRule(form_, rule.ident);
  // After the refill, the changed rule is selected on the page of its type, if that page lists it.
  // Types outside 0–3 select nothing.
  if (at >= 0 && rule.type >= 0 && rule.type < 4) rulePages[static_cast<size_t>(rule.type)]->SelectRule(static_cast<size_t>(at));
}

void AutoSearchSetupDialog::RuleRenamed(int32_t ident, const std::string& newName) {
  // Only the cached name changes; the refill re-sorts or re-filters the pages as needed.
  RenameCachedRule(&form_, ident, newName);
  RefillPages();
}

}  // namespace mv
