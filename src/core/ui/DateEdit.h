// The date field of the program's dialogs: a line where the user types a date in his day and
// month order or a date relative to today ("TODAY", "TODAY+5", "today-3"), with a calendar to
// pick a date from. The logic lives in core/DateEdit.h; this widget shows it.
#pragma once

#include <QWidget>
#include <cstdint>

#include "core/DateEdit.h"

class QLineEdit;
class QToolButton;
class QCalendarWidget;

namespace mv {

class DateEdit : public QWidget {
  Q_OBJECT

 public:
  explicit DateEdit(QWidget* parent = nullptr);
  // Disconnects the line from the field first: a line that has the focus loses it while the
  // widgets are destroyed, and its end of editing must not reach a field already half gone.
  ~DateEdit() override;

  // Prepares the field (see SetupDateEditState).
  void Setup(int32_t value, int relative);
  // The field's DateInt, or in relative mode its offset in days from today.
  int32_t Read() const;
  const DateEditState& State() const { return state_; }
  QString Text() const;
  QLineEdit* LineEdit() const { return edit_; }

 signals:
  void DateChanged();

 public slots:
  // Takes the text the user typed (when editing ends) and shows the field again.
  void CommitText();

 private:
  void PickDate();
  void ShowState();

  DateEditState state_;
  QLineEdit* edit_;
  QToolButton* button_;
  QCalendarWidget* calendar_;
};

// Free forms of the field's operations, for dialogs that keep their fields by pointer.
void SetupDateEdit(DateEdit* field, int32_t value, int relative);
int32_t ReadDateEdit(const DateEdit* field);

}  // namespace mv
