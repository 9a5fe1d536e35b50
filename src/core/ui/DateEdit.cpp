/*
 * Shows a DateEditState in a line with a calendar popup. The state is the only value. Typed text
 * goes through DateEditTyped when editing ends, and a calendar click goes through DateEditPick.
 * After either, ShowState rewrites the line from DateEditText(state_), so the line never keeps
 * text that is not the state's. DateChanged is emitted after the state has changed.
 */
#include "core/ui/DateEdit.h"

#include <QCalendarWidget>
#include <QDate>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace mv {

DateEdit::DateEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("dateText");
  // Wide enough for the longest date text of either order.
  edit_->setMinimumWidth(QFontMetrics(edit_->font()).horizontalAdvance("12/22/2005") + 16);
  button_ = new QToolButton(this);
  button_->setObjectName("dateCalendar");
  button_->setArrowType(Qt::DownArrow);
  button_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button_);
  calendar_ = new QCalendarWidget(menu);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(calendar_);
  menu->addAction(action);
  button_->setMenu(menu);
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  setFocusProxy(edit_);

  connect(edit_, &QLineEdit::editingFinished, this, &DateEdit::CommitText);
  // The calendar opens on the state's date, read as a YYYYMMDD integer: 20051222 gives year 2005,
  // month 12, day 22.
  connect(menu, &QMenu::aboutToShow, this, [this] {
    int32_t date = DateEditDate(state_);
    calendar_->setSelectedDate(QDate(date / 10000, date / 100 % 100, date % 100));
  });
  // A click both takes the date and closes the popup menu that holds the calendar.
  connect(calendar_, &QCalendarWidget::clicked, this, [this, menu] {
    PickDate();
    menu->close();
  });
  // Gives the field a state and a text before any caller's Setup.
  Setup(0, 0);
}

DateEdit::~DateEdit() { edit_->disconnect(this); }

void DateEdit::Setup(int32_t value, int relative) {
  state_ = SetupDateEditState(value, relative);
  ShowState();
}

int32_t DateEdit::Read() const { return ReadDateEditValue(state_); }

QString DateEdit::Text() const { return edit_->text(); }

// Only a change of mode or day number emits DateChanged. Ending an edit with the same date, or
// with text that is not a date, emits nothing, but the line is still rewritten with the state's
// text.
void DateEdit::CommitText() {
  DateEditState before = state_;
  // A text that is no date changes nothing.
  (void)DateEditTyped(state_, edit_->text().trimmed().toStdString());
  ShowState();
  if (state_.mode != before.mode || state_.dayNumber != before.dayNumber) emit DateChanged();
}

void DateEdit::PickDate() {
  QDate d = calendar_->selectedDate();
  // The date is packed as YYYYMMDD (22 December 2005 gives 20051222). DateChanged is emitted on
  // every pick, even of the same date.
  DateEditPick(state_, d.year() * 10000 + d.month() * 100 + d.day());
  ShowState();
  emit DateChanged();
}

void DateEdit::ShowState() {
  edit_->setText(QString::fromStdString(DateEditText(state_)));
}

void SetupDateEdit(DateEdit* field, int32_t value, int relative) { field->Setup(value, relative); }

int32_t ReadDateEdit(const DateEdit* field) { return field->Read(); }

}  // namespace mv
