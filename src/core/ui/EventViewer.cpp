/*
 * Shows the event log as a list of coloured lines under a bar of column titles and Export, Clear
 * and Help buttons, inside an MDI sub-window. An EventLineModel owns the lines, and a custom
 * delegate paints each row from them. The delegate and the bar both hold a pointer to the viewer's
 * columns_, so measuring the columns again after a font change reaches both without rebuilding
 * them. The constructor loads the file before the bar exists, and LayoutChildren checks bar_ for
 * that reason. AddLine drops events whose sequence the loaded file already covered, then scrolls
 * to the end only when FollowNewEventLine says so.
 */
#include "core/ui/EventViewer.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"

namespace mv {
namespace {

QString ToQ(const std::string& s) { return QString::fromStdString(s); }

// The column positions come from the horizontal DPI and the pixel widths of a sample date and time
// in the given font, so they are measured again whenever the font changes.
EventLineColumns MeasureColumns(const QFont& font) {
  QFontMetrics fm(font);
  return LayoutEventLineColumns(ScreenDpiX, fm.horizontalAdvance("00/00/00"), fm.horizontalAdvance("00:00:00"));
}

// Draws one line: white background, the date right-aligned, then the time and the text, in
// red for errors and blue for marked events.
class EventLineDelegate : public QStyledItemDelegate {
 public:
  // Both pointers lead into the EventViewer, which owns the model and columns_ and is the list's
  // parent. Because columns_ is read through a pointer, a later MeasureColumns shows up at the
  // next paint.
  EventLineDelegate(const EventLineModel* model, const EventLineColumns* columns, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), columns_(columns) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The line is read straight from the model's vector by row, not through data(), so the row
    // must lie inside Lines().
    const EventLogLine& line = model_->Lines()[static_cast<size_t>(index.row())];
    QRect r = option.rect;
    bool selected = option.state & QStyle::State_Selected;
    painter->save();
    // The fill reaches one pixel left of the item rect, which matches the list being placed three
    // pixels left of the window.
    painter->fillRect(r.adjusted(-1, 0, 0, 0), selected ? option.palette.highlight() : QBrush(Qt::white));
    painter->setFont(option.font);
    // A selected row takes the palette's highlighted-text colour; any other row takes the colour
    // its flags choose.
    painter->setPen(selected ? option.palette.highlightedText().color() : ColourFromSetting(EventLineColour(line.flags)));
    QFontMetrics fm(option.font);
    int baseline = r.top() + 1 + fm.ascent();
    QString date = ToQ(line.date);
    // The date is right-aligned at dateRight: with dateRight 60 and a date 48 pixels wide, it
    // starts 12 pixels from the row's left.
    painter->drawText(r.left() + columns_->dateRight - fm.horizontalAdvance(date), baseline, date);
    painter->drawText(r.left() + columns_->timeLeft, baseline, ToQ(line.time));
    painter->drawText(r.left() + columns_->textLeft, baseline, ToQ(line.text));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Each row reports the same fixed width and a height from the vertical DPI and the font
    // height. This matches setUniformItemSizes and gives the horizontal scroll bar a fixed extent.
    return QSize(kEventViewerListExtent, EventViewerItemHeight(ScreenDpiY, QFontMetrics(option.font).height()));
  }

 private:
  const EventLineModel* model_;
  const EventLineColumns* columns_;
};

}  // namespace

// The bar above the list: column titles on the bar's grey and the three buttons at the right.
class EventViewerBar : public QWidget {
 public:
  EventViewerBar(EventViewer* viewer, const EventLineColumns* columns) : QWidget(viewer), columns_(columns) {
    setObjectName("eventViewerBar");
    exportButton_ = new QPushButton(tr(kEventViewerExportText), this);
    clearButton_ = new QPushButton(tr(kEventViewerClearText), this);
    helpButton_ = new QPushButton(tr(kEventViewerHelpText), this);
    exportButton_->setObjectName("exportButton");
    clearButton_->setObjectName("clearButton");
    helpButton_->setObjectName("helpButton");
    // None of the buttons becomes an automatic default button for Enter.
    for (QPushButton* b : {exportButton_, clearButton_, helpButton_}) b->setAutoDefault(false);
    connect(exportButton_, &QPushButton::clicked, viewer, &EventViewer::ExportLines);
    connect(clearButton_, &QPushButton::clicked, viewer, &EventViewer::ClearLog);
    connect(helpButton_, &QPushButton::clicked, viewer, &EventViewer::ShowHelp);
  }

  // Places the buttons for the given width; returns the bar's height.
  int Arrange(int width) {
    // Every button takes the size the widest of them needs, as the Help button's size
    // stands for all three.
    QSize size = helpButton_->sizeHint();
    // expandedTo takes the larger width and the larger height separately: 75x23 and 90x21 give
    // 90x23.
    for (QPushButton* b : {exportButton_, clearButton_}) size = size.expandedTo(b->sizeHint());
    // The layout is kept because paintEvent places the titles from it.
    layout_ = LayoutEventViewerBar(width, size.width(), size.height(), ScreenDpiX, ScreenDpiY, *columns_);
    exportButton_->setGeometry(layout_.exportX, layout_.buttonY, size.width(), size.height());
    clearButton_->setGeometry(layout_.clearX, layout_.buttonY, size.width(), size.height());
    helpButton_->setGeometry(layout_.helpX, layout_.buttonY, size.width(), size.height());
    update();
    return layout_.height;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ColourFromSetting(kEventViewerBarColour));
    p.setPen(Qt::black);
    QFontMetrics fm(font());
    // The titles sit on the lower part of the bar, above the columns they name.
    int baseline = std::max(9 + fm.ascent(), layout_.height - fm.descent() - 3);
    // For a bar 40 high with ascent 11 and descent 3, max(20, 34) gives 34 and the cap 37 leaves
    // it. For a bar 20 high, max(20, 14) gives 20 and the cap lowers it to 17, so the descent
    // stays inside the bar.
    baseline = std::min(baseline, layout_.height - fm.descent());
    p.drawText(layout_.titleDateX, baseline, "Date");
    p.drawText(layout_.titleTimeX, baseline, "Time");
    p.drawText(layout_.titleTextX, baseline, "Description");
  }

 private:
  const EventLineColumns* columns_;
  // This is filled by the first Arrange, which the viewer's constructor runs right after making
  // the bar.
  EventViewerBarLayout layout_;
  QPushButton* exportButton_;
  QPushButton* clearButton_;
  QPushButton* helpButton_;
};

int EventLineModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant EventLineModel::data(const QModelIndex& index, int role) const {
  // Any role for an invalid or out-of-range index gives an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const EventLogLine& line = lines_[static_cast<size_t>(index.row())];
  // The delegate paints from Lines() itself; these roles give the same line as one text and one
  // colour to any other reader of the model.
  if (role == Qt::DisplayRole) return ToQ(line.date + " " + line.time + " " + line.text);
  if (role == Qt::ForegroundRole) return ColourFromSetting(EventLineColour(line.flags));
  return {};
}

void EventLineModel::SetLines(std::vector<EventLogLine> lines) {
  // A reset makes the view drop all rows and the selection before the vector is replaced.
  beginResetModel();
  lines_ = std::move(lines);
  endResetModel();
}

void EventLineModel::Append(EventLogLine line) {
  int row = rowCount();
  // The new row's index is the old count: with 5 lines it is row 5.
  beginInsertRows(QModelIndex(), row, row);
  lines_.push_back(std::move(line));
  endInsertRows();
}

EventViewer::EventViewer(QWidget* parent) : QWidget(parent) {
  SetWindowClass(this, kEventViewerClass);
  setWindowTitle(kEventViewerTitle);
  setObjectName("eventViewer");
  setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  columns_ = MeasureColumns(font());
  model_ = new EventLineModel(this);
  list_ = new QListView(this);
  list_->setObjectName("eventList");
  list_->setModel(model_);
  // The delegate is parented to the list and is deleted with it, and it is given the address of
  // columns_ so that later measurements reach it.
  list_->setItemDelegate(new EventLineDelegate(model_, &columns_, list_));
  // With uniform sizes the view takes the first row's size for every row, which fits the
  // delegate's constant hint.
  list_->setUniformItemSizes(true);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The list is filled before the bar is made; LayoutChildren waits for the bar.
  Reload();
  bar_ = new EventViewerBar(this, &columns_);
  LayoutChildren();
}

void EventViewer::Reload() {
  // LoadEventLog also records in loadedSequence_ the last sequence the file held, and AddLine
  // compares against it.
  model_->SetLines(LoadEventLog(&loadedSequence_));
  // An empty log has no last index, so nothing is selected.
  if (model_->rowCount() > 0) {
    QModelIndex last = model_->index(model_->rowCount() - 1);
    list_->setCurrentIndex(last);
    list_->scrollTo(last);
  }
}

void EventViewer::AddLine(EventLogLine line) {
  // Written to the file before it was read, and delivered only now.
  if (line.sequence != 0 && line.sequence <= loadedSequence_) return;
  int newIndex = model_->rowCount();
  // The row under the viewport's top-left pixel is the first shown row; an empty list counts as 0.
  QModelIndex top = list_->indexAt(QPoint(1, 1));
  int topIndex = top.isValid() ? top.row() : 0;
  // The height is never below 1, so the division below cannot be by zero.
  int itemHeight = std::max(1, list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : 1);
  // This counts whole rows only: a viewport 200 high with rows 16 high gives 12.
  int visible = list_->viewport()->height() / itemHeight;
  // The minimized state that counts is that of the MDI sub-window frame when there is one.
  QWidget* frame = parentWidget() ? parentWidget() : this;
  // The choice is taken before Append, from the view as it was before the new row came.
  bool follow = FollowNewEventLine(newIndex, topIndex, visible, frame->isMinimized());
  model_->Append(std::move(line));
  if (follow) list_->scrollToBottom();  // the new line is the last one
}

// A failed export has shown its own box.
void EventViewer::ExportLines() { (void)ExportEventLog(model_->Lines()); }

void EventViewer::ClearLog() {
  // The clearing event reaches the list through the event log's listener after this returns,
  // as the first line of the emptied list.
  // Events written before the file was deleted and delivered after are left out with it.
  if (ClearEventLog(this, &loadedSequence_)) model_->SetLines({});
}

void EventViewer::ShowHelp() { ShowHelpTopic(this, kEventViewerHelpTopic); }

void EventViewer::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, so width() and height() already give the new size.
  QWidget::resizeEvent(event);
  LayoutChildren();
}

void EventViewer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only a font change moves the columns; they are measured again and the bar and list laid out
  // again.
  if (event->type() == QEvent::FontChange) {
    columns_ = MeasureColumns(font());
    LayoutChildren();
  }
}

void EventViewer::LayoutChildren() {
  // Events that arrive while the constructor runs, before the bar exists, find bar_ null.
  if (!bar_) return;
  // Arrange runs first because the bar's height, and so the list's top, comes from it.
  int barHeight = bar_->Arrange(width());
  bar_->setGeometry(0, 0, width(), barHeight);
  // The list starts three pixels left of the window, hiding its left border.
  list_->setGeometry(-3, barHeight, width() + 3, std::max(0, height() - barHeight));
  // The viewport is repainted so that the rows are drawn at the new column positions.
  list_->viewport()->update();
}

EventViewer* FindEventViewer(QMdiArea* area) {
  QMdiSubWindow* child = FindMdiChild(area, kEventViewerClass);
  // qobject_cast gives null when the child's widget is not an EventViewer.
  return child ? qobject_cast<EventViewer*>(child->widget()) : nullptr;
}

QMdiSubWindow* ShowEventViewerWindow(QMdiArea* area) {
  if (QMdiSubWindow* child = FindMdiChild(area, kEventViewerClass)) {
    // A minimized viewer is restored; any other is only shown.
    if (child->isMinimized())
      child->showNormal();
    else
      child->show();
    area->setActiveSubWindow(child);
    child->widget()->setFocus();
    return child;
  }
  // The viewer is made with no parent; addSubWindow puts it in the new sub-window.
  auto* viewer = new EventViewer;
  QMdiSubWindow* child = area->addSubWindow(viewer);
  // Closing deletes the sub-window and the viewer, so the next call makes a fresh one that loads
  // the file again.
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->setWindowTitle(kEventViewerTitle);
  QRect client = area->viewport()->rect();
  // The placement is worked out from the size of the MDI area's viewport.
  ChildPlacement place = EventViewerPlacement(client.width(), client.height());
  child->setGeometry(place.x, place.y, place.width, place.height);
  child->show();
  area->setActiveSubWindow(child);
  viewer->setFocus();
  return child;
}

}  // namespace mv
