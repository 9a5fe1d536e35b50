/*
 * Keeps the Review page's item list. Each list entry carries a review item's full text, sequence
 * number, rating and rated value in user data roles, and ReviewItemOf and SetReviewItem convert
 * between entries and items. InstallReviewList loads the stored items in case-insensitive name
 * order, and FillReviewPage rates every entry against the sources of the selected report and
 * portfolio size. ReviewItemDelegate draws each entry's name, formatted value and coloured grade.
 * RunReviewCommand routes the add, edit and delete commands. Add and edit open ReviewSetupDialog,
 * whose accept checks the input, stores the item and rates the list again.
 */
#include "viewer/ui/ReviewPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "shell/SystemValues.h"
#include "viewer/AnalysisPages.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {

namespace {

// The data roles of an entry. ReviewItemOf and the delegate both read these, and a missing rating
// is read as unrated.
constexpr int kItemTextRole = Qt::UserRole;
constexpr int kItemSeqRole = Qt::UserRole + 1;
constexpr int kItemRatingRole = Qt::UserRole + 2;
constexpr int kItemValueRole = Qt::UserRole + 3;
constexpr int kReviewSetupHelp = 10280;
constexpr const char* kNoItemsText = "No items are currently selected.";
constexpr const char* kConfirmDeleteText = "Are you sure you want to delete the selected item?";

// Converts 96-dpi units to screen pixels with rounding, using 96 when the dpi is unset. At 144
// dpi, 370 units give (370*144+48)/96 = 555 pixels.
int ScaledX(int units) {
  const int dpi = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : 96;
  return (units * dpi + 48) / 96;
}

// The grade's place: 385 units and 20 more for each 24 dpi above 96.
int GradeX() {
  const int dpi = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : 96;
  // At 144 dpi, (144-96)/24 = 2, so the grade sits at 385+40 = 425 units, which is 638 pixels.
  // Below 96 dpi, max keeps the extra at 0.
  return ScaledX(385 + 20 * std::max(0, (dpi - 96) / 24));
}

std::string Currency() {
  const auto values = CurrentSystemValues();
  return values ? values->CurrencySymbol : std::string();
}

bool LessNoCase(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }

// Adds an entry at its place by name (the list keeps the order a sorted list box gives).
QListWidgetItem* AddEntry(QListWidget* list, const ReviewItem& item) {
  const QString name = QString::fromStdString(item.name);
  int row = 0;
  while (row < list->count() && !LessNoCase(name, list->item(row)->text())) ++row;
  auto* entry = new QListWidgetItem(name);
  SetReviewItem(entry, item);
  list->insertItem(row, entry);
  return entry;
}

std::string ThresholdText(double value) {
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

}  // namespace

ReviewItem ReviewItemOf(const QListWidgetItem* entry) {
  // Only the name and statistic settings come from the parsed text. The sequence, rating and value
  // are taken from their own roles.
  ReviewItem item = ParseReviewItem(entry->data(kItemTextRole).toString().toStdString());
  item.seq = entry->data(kItemSeqRole).toInt();
  item.rating = entry->data(kItemRatingRole).isValid() ? entry->data(kItemRatingRole).toInt() : kReviewUnrated;
  item.value = entry->data(kItemValueRole).toDouble();
  return item;
}

void SetReviewItem(QListWidgetItem* entry, const ReviewItem& item) {
  entry->setText(QString::fromStdString(item.name));
  entry->setData(kItemTextRole, QString::fromStdString(FormatReviewItem(item)));
  entry->setData(kItemSeqRole, item.seq);
  entry->setData(kItemRatingRole, item.rating);
  entry->setData(kItemValueRole, item.value);
}

void InstallReviewList(QListWidget* list) {
  // Sorting stays off because AddEntry places each entry itself. The default items are added to
  // the database before loading, so they appear among the stored ones.
  list->setSortingEnabled(false);
  list->setItemDelegate(new ReviewItemDelegate(list));
  list->clear();
  (void)AddDefaultReviewItems(&ResultsDb);
  for (const ReviewItem& item : LoadReviewItems(&ResultsDb)) (void)AddEntry(list, item);
}

void FillReviewPage(AnalysisWindow* window) {
  QListWidget* list = window->ReviewList();
  // The size comes from the right-hand size combo's text, and a negative result is clamped to 0.
  const int32_t size = std::max(0, PortfolioSizeOfEntry(window->SizeCombo()->currentText().toStdString()));
  const ReviewSources sources = LoadReviewSources(window->State().folder, window->ReportKind(), size);
  std::vector<ReviewItem> items;
  for (int row = 0; row < list->count(); ++row) items.push_back(ReviewItemOf(list->item(row)));
  // All items are rated together and then written back by row index. The list's order must
  // therefore not change between the two loops.
  RateReviewItems(items, sources);
  for (int row = 0; row < list->count(); ++row) SetReviewItem(list->item(row), items[static_cast<size_t>(row)]);
  // Forces a repaint, since the delegate draws the new ratings.
  list->viewport()->update();
}

void RunReviewCommand(AnalysisWindow* window, int command) {
  QListWidget* list = window->ReviewList();
  // Command 1106 opens an empty setup dialog and needs no selection. Commands 1107 and 1108 need a
  // current entry that is also selected, and otherwise show the "No Items" box. Any other command
  // does nothing.
  if (command == 1106) {
    ReviewSetupDialog dialog(window, nullptr);
    dialog.exec();
    return;
  }
  QListWidgetItem* entry = list->currentItem();
  if (!entry || !entry->isSelected()) {
    (void)ShowMessageBox(window, kNoItemsText, "No Items", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (command == 1107) {
    ReviewSetupDialog dialog(window, entry);
    dialog.exec();
    return;
  }
  if (command != 1108) return;
  // Only a Yes deletes. No and Cancel both leave the item in the database and the list.
  if (ShowMessageBox(window, kConfirmDeleteText, "Confirm Delete", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  (void)DeleteReviewItem(&ResultsDb, ReviewItemOf(entry).seq);
  delete list->takeItem(list->row(entry));
}

// Draws the name 5 pixels in. A rated entry also shows its value right-aligned to end at 370
// units. A trailing '%' is split off and drawn from 371 units, so the digits line up whether or
// not the value is a percentage. The grade is drawn at GradeX. Unselected grades are green up to
// good, black for neutral and red otherwise. Selected rows keep the highlighted text colour for
// everything.
void ReviewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& palette = option.palette;
  painter->save();
  painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
  const QColor text = selected ? palette.highlightedText().color() : palette.text().color();
  const QRect r = option.rect;
  const auto draw = [&](int x, const QString& s, Qt::Alignment align, const QColor& colour) {
    painter->setPen(colour);
    // For right alignment x is the box's width from the left edge, so the text ends at x. For left
    // alignment x is where the text starts.
    const QRect box = align & Qt::AlignRight ? QRect(r.left(), r.top(), x, r.height())
                                             : QRect(r.left() + x, r.top(), r.width(), r.height());
    painter->drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, s);
  };
  draw(5, index.data(Qt::DisplayRole).toString(), Qt::AlignLeft, text);
  const int32_t rating = index.data(kItemRatingRole).isValid() ? index.data(kItemRatingRole).toInt() : kReviewUnrated;
  if (rating != kReviewUnrated) {
    const ReviewItem item = ParseReviewItem(index.data(kItemTextRole).toString().toStdString());
    std::string value = FormatStatisticValue(item.statistic, index.data(kItemValueRole).toDouble(), Currency());
    const bool percent = !value.empty() && value.back() == '%';
    if (percent) value.pop_back();
    draw(ScaledX(370), QString::fromStdString(value), Qt::AlignRight, text);
    if (percent) draw(ScaledX(371), "%", Qt::AlignLeft, text);
    QColor grade = text;
    if (!selected) {
      if (rating <= kReviewGood) grade = QColor(0, 128, 0);
      else if (rating == kReviewNeutral) grade = QColor(0, 0, 0);
      else grade = QColor(255, 0, 0);
    }
    draw(GradeX(), QString::fromUtf8(ReviewRatingText(rating)), Qt::AlignLeft, grade);
  }
  painter->restore();
}

// When editing, the dialog starts from the entry's item and focuses Cancel. A new item starts
// empty with the focus on the name.
ReviewSetupDialog::ReviewSetupDialog(AnalysisWindow* window, QListWidgetItem* entry)
    : QDialog(window), window_(window), entry_(entry) {
  setObjectName("reviewSetup");
  setWindowTitle("Review Setup");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Name:", this), 0, 0);
  name_ = new QLineEdit(this);
  name_->setObjectName("nameEdit");
  name_->setMaxLength(static_cast<int>(kReviewNameLimit));
  grid->addWidget(name_, 0, 1);
  grid->addWidget(new QLabel("Value:", this), 1, 0);
  value_ = new QComboBox(this);
  value_->setObjectName("valueCombo");
  for (const StatisticChoice& choice : ReviewStatisticChoices())
    value_->addItem(QString::fromStdString(choice.name + "\t" + choice.title), choice.number);
  value_->setCurrentIndex(0);
  grid->addWidget(value_, 1, 1);
  grid->addWidget(new QLabel("High Values:", this), 2, 0);
  direction_ = new QComboBox(this);
  direction_->setObjectName("directionCombo");
  direction_->addItem("Are Good", 0);
  direction_->addItem("Are Poor", 1);
  grid->addWidget(direction_, 2, 1);
  const char* names[5] = {"excellentEdit", "goodEdit", "neutralEdit", "poorEdit", "fatalEdit"};
  for (int i = 0; i < 5; ++i) {
    labels_[i] = new QLabel(this);
    labels_[i]->setObjectName(QString("thresholdLabel%1").arg(i));
    thresholds_[i] = new QLineEdit(this);
    thresholds_[i]->setObjectName(names[i]);
    thresholds_[i]->setMaxLength(20);
    grid->addWidget(labels_[i], 3 + i, 0);
    grid->addWidget(thresholds_[i], 3 + i, 1);
  }
  // The fifth threshold cannot be typed in; the connection below copies the fourth into it as the
  // user types.
  thresholds_[4]->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  auto* help = new QPushButton("Help", this);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(help);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 8, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { (void)ShowHelpTopic(this, kReviewSetupHelp); });
  connect(direction_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { DirectionChanged(); });
  connect(thresholds_[3], &QLineEdit::textChanged, thresholds_[4], &QLineEdit::setText);
  DirectionChanged();

  if (entry_) {
    const ReviewItem item = ReviewItemOf(entry_);
    name_->setText(QString::fromStdString(item.name));
    const int at = value_->findData(item.statistic);
    if (at >= 0) value_->setCurrentIndex(at);
    direction_->setCurrentIndex(item.lowerIsBetter ? 1 : 0);
    for (int i = 0; i < 5; ++i) thresholds_[i]->setText(QString::fromStdString(ThresholdText(item.thresholds[i])));
    DirectionChanged();
    cancel->setFocus();
  } else {
    name_->setFocus();
  }
}

void ReviewSetupDialog::DirectionChanged() {
  // Index 1 ("Are Poor") asks for the labels of low-is-better thresholds, and index 0 for
  // high-is-better.
  const auto labels = ReviewThresholdLabels(direction_->currentIndex() == 1 ? 1 : 0);
  for (int i = 0; i < 5; ++i) labels_[i]->setText(QString::fromStdString(labels[static_cast<size_t>(i)]));
}

void ReviewSetupDialog::accept() {
  QListWidget* list = window_->ReviewList();
  ReviewSetupInput input;
  input.name = name_->text().toStdString();
  input.statistic = value_->currentData().toInt();
  input.lowerIsBetter = direction_->currentIndex() == 1 ? 1 : 0;
  // Only four thresholds are read, since the fifth always follows the fourth.
  for (int i = 0; i < 4; ++i) input.thresholds[i] = thresholds_[i]->text().toStdString();
  std::vector<std::string> others;
  for (int row = 0; row < list->count(); ++row) {
    // The entry being edited is left out, so keeping its own name does not count as a duplicate.
    if (list->item(row) != entry_) others.push_back(list->item(row)->text().toStdString());
  }
  ReviewItem item = entry_ ? ReviewItemOf(entry_) : ReviewItem{};
  const ReviewSetupCheck check = CheckReviewSetup(input, others, &item);
  if (check.control != 0) {
    (void)ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    // Control 1017 focuses the name. Any other control indexes the threshold edits from 1576, so
    // 1577 focuses the second one.
    QWidget* focus = check.control == 1017 ? static_cast<QWidget*>(name_) : thresholds_[check.control - 1576];
    focus->setFocus();
    return;
  }
  // The old rating and value no longer apply to the changed item. FillReviewPage below computes
  // them again.
  item.rating = kReviewUnrated;
  item.value = 0;
  // Only a new item takes the next sequence number. An edited item keeps its own, so
  // StoreReviewItem writes over the same record.
  if (!entry_) item.seq = NextReviewSeq(&ResultsDb);
  (void)StoreReviewItem(&ResultsDb, item);
  if (entry_) {
    SetReviewItem(entry_, item);  // keeps its place in the list
  } else {
    QListWidgetItem* added = AddEntry(list, item);
    list->setCurrentItem(added);
  }
  FillReviewPage(window_);
  QDialog::accept();
}

}  // namespace mv
