/*
 * Builds the Schedules Setup dialog and the Schedules Listing dialog. Setup shows common fields
 * plus one page for the chosen schedule type. Each page fills its widgets from a Load*Page state,
 * and at OK rebuilds that state from the widgets and passes it to a Build*Settings function. A
 * check that fails names a field id, which the page's fields_ map turns back into a widget to
 * focus. The listing keeps rows_ sorted by time; a delegate paints each row straight from rows_,
 * and Add, Update and Delete edit rows_ and then rebuild the list widget from it.
 */
#include "jobs/ui/SchedulesDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "core/Clock.h"
#include "core/Dates.h"
#include "core/DpiScale.h"
#include "core/FixedText.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "jobs/SchedulePages.h"
#include "jobs/ScheduleSetup.h"
#include "jobs/Schedules.h"
#include "jobs/ui/ImportSchedulePages.h"
#include "jobs/ui/ProcessorWindow.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {
namespace {

constexpr int kHelpListing = 10213;
constexpr int kHelpSetup = 10214;
constexpr int kListingIcon = 374;
constexpr int kEnabledIcon = 495;
constexpr int kDisabledIcon = 494;

// Converts from UTF-8 using the view's length, so the view needs no terminating null.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
// The reverse conversion, back to UTF-8.
std::string S(const QString& text) { return text.toStdString(); }

// Limits typed length. With digitsOnly a validator admits only 0-9; it still accepts the empty
// text, so emptiness is left to the Build*Settings checks.
QLineEdit* Edit(QWidget* parent, int maxLength, bool digitsOnly = false) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(maxLength);
  // The validator is parented to the edit, so it is deleted with it.
  if (digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  return edit;
}

// The items come from kScheduleDateOffsets in order, so the index stored in a page state is a
// position in that table.
QComboBox* OffsetCombo(QWidget* parent, int index) {
  auto* combo = new QComboBox(parent);
  for (const char* text : kScheduleDateOffsets) combo->addItem(Q(text));
  combo->setCurrentIndex(index);
  return combo;
}

// ---- Command Line ----

class CommandPage : public SchedulePage {
 public:
  // Every page loads its state first and creates its widgets from it; BuildSettings later rebuilds
  // the same state type from the widgets.
  CommandPage(const Schedule* record, QWidget* parent) : SchedulePage(parent) {
    const CommandPageState state = LoadCommandPage(record);
    command_ = Edit(this, 250);
    command_->setObjectName("commandEdit");
    priority_ = Edit(this, 2);
    wait_ = new QCheckBox(Q("Wait for Process to Complete"), this);
    check_ = new QCheckBox(Q("Check Return Code"), this);
    terminate_ = new QCheckBox(Q("Terminate After Alotted Minutes"), this);
    retry_ = new QCheckBox(Q("Allow Retry"), this);
    returnCode_ = Edit(this, 5, true);
    allotted_ = Edit(this, 3, true);
    retryMinutes_ = Edit(this, 3, true);
    maxRetries_ = Edit(this, 3, true);
    arguments_ = new QPlainTextEdit(this);
    arguments_->setObjectName("commandArguments");
    arguments_->setReadOnly(true);
    // Four text lines plus 8 pixels for frame and margin.
    arguments_->setMaximumHeight(fontMetrics().height() * 4 + 8);
    arguments_->setToolTip(Q("The program and arguments that will be started; no shell reads the command."));

    command_->setText(Q(state.command));
    priority_->setText(Q(state.priority));
    wait_->setChecked(state.wait);
    check_->setChecked(state.checkReturnCode);
    terminate_->setChecked(state.terminate);
    retry_->setChecked(state.allowRetry);
    returnCode_->setText(Q(state.returnCode));
    allotted_->setText(Q(state.allottedMinutes));
    retryMinutes_->setText(Q(state.retryMinutes));
    maxRetries_->setText(Q(state.maxRetries));
    // Maps the check field ids that BuildCommandSettings may return to the edits FocusField should
    // focus.
    fields_ = {{kCommandLineEdit, command_},      {kQueuePriorityEdit, priority_}, {kReturnCodeEdit, returnCode_},
               {kAllottedMinutesEdit, allotted_}, {kRetryMinutesEdit, retryMinutes_}, {kMaxRetriesEdit, maxRetries_}};

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(Q("Commandline:"), this), 0, 0);
    grid->addWidget(command_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(Q("Starts:"), this), 1, 0, Qt::AlignTop);
    grid->addWidget(arguments_, 1, 1, 1, 3);
    grid->addWidget(new QLabel(Q("Queue Priority:"), this), 2, 0);
    grid->addWidget(priority_, 2, 1);
    grid->addWidget(wait_, 3, 0, 1, 2);
    grid->addWidget(check_, 4, 0, 1, 2);
    grid->addWidget(new QLabel(Q("Successful Return Code:"), this), 4, 2);
    grid->addWidget(returnCode_, 4, 3);
    grid->addWidget(terminate_, 5, 0, 1, 2);
    grid->addWidget(new QLabel(Q("Allotted Minutes:"), this), 5, 2);
    grid->addWidget(allotted_, 5, 3);
    grid->addWidget(retry_, 6, 0, 1, 2);
    grid->addWidget(new QLabel(Q("Minutes Before Retry:"), this), 6, 2);
    grid->addWidget(retryMinutes_, 6, 3);
    grid->addWidget(new QLabel(Q("Max Retry Attempts:"), this), 7, 2);
    grid->addWidget(maxRetries_, 7, 3);
    grid->setRowStretch(8, 1);

    // clicked fires only on user clicks, not on the setChecked calls above, so Enable is called
    // once more by hand at the end.
    for (QCheckBox* box : {wait_, check_, terminate_, retry_}) connect(box, &QCheckBox::clicked, this, [this] { Enable(); });
    // The preview of what will be started is recomputed from the command text on every keystroke.
    connect(command_, &QLineEdit::textChanged, this, [this] { ShowArguments(); });
    Enable();
    ShowArguments();
  }

  // The schedule ident is ignored; the result depends only on the widgets' state.
  DialogCheck BuildSettings(int32_t, std::string* settings) override { return BuildCommandSettings(State(), settings); }

 private:
  // Gathers every widget value, so CommandPageEnabled and BuildCommandSettings both work from the
  // same state.
  CommandPageState State() const {
    CommandPageState s;
    s.command = S(command_->text());
    s.wait = wait_->isChecked();
    s.priority = S(priority_->text());
    s.checkReturnCode = check_->isChecked();
    s.returnCode = S(returnCode_->text());
    s.terminate = terminate_->isChecked();
    s.allottedMinutes = S(allotted_->text());
    s.allowRetry = retry_->isChecked();
    s.retryMinutes = S(retryMinutes_->text());
    s.maxRetries = S(maxRetries_->text());
    return s;
  }
  // The Wait box is the only one never disabled; the enabling of the others is decided by
  // CommandPageEnabled from the current state.
  void Enable() {
    const CommandPageEnabling on = CommandPageEnabled(State());
    check_->setEnabled(on.checkReturnCode);
    returnCode_->setEnabled(on.returnCode);
    terminate_->setEnabled(on.terminate);
    allotted_->setEnabled(on.allottedMinutes);
    retry_->setEnabled(on.allowRetry);
    retryMinutes_->setEnabled(on.retryEdits);
    maxRetries_->setEnabled(on.retryEdits);
  }
  void ShowArguments() { arguments_->setPlainText(Q(CommandArgumentsText(S(command_->text())))); }

  QLineEdit *command_, *priority_, *returnCode_, *allotted_, *retryMinutes_, *maxRetries_;
  QCheckBox *wait_, *check_, *terminate_, *retry_;
  QPlainTextEdit* arguments_;
};

// ---- Daily Signal ----

class SignalPage : public SchedulePage {
 public:
  SignalPage(const Schedule* record, QWidget* parent) : SchedulePage(parent) {
    // Each choice's ident is stored as the item's data, so the selection is saved by ident, not by
    // position.
    const std::vector<NamedIdent> choices = ListSignalChoices();
    const SignalPageState state = LoadSignalPage(record, choices);
    signal_ = new QComboBox(this);
    for (const NamedIdent& s : choices) signal_->addItem(Q(s.name), s.ident);
    // An ident not among the choices gives index -1, which BuildSettings turns into ident -1.
    signal_->setCurrentIndex(signal_->findData(state.signalIdent));
    offset_ = OffsetCombo(this, state.offsetIndex);
    emails_ = new QCheckBox(Q("&Send Configured E-mails"), this);
    websites_ = new QCheckBox(Q("&Load Configured Websites"), this);
    fields_ = {{kSignalList, signal_}};

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(Q("Signal:"), signal_);
    form->addRow(Q("Date Offset:"), offset_);
    form->addRow(emails_);
    form->addRow(websites_);
    // The e-mail and website boxes are set again from SignalBoxesFor on every signal change and
    // once at construction, so their states follow the chosen signal.
    connect(signal_, &QComboBox::currentIndexChanged, this, [this] { ApplySignalRule(); });
    ApplySignalRule();
  }

  DialogCheck BuildSettings(int32_t, std::string* settings) override {
    SignalPageState s;
    // With no signal selected, -1 is passed as the ident.
    s.signalIdent = signal_->currentIndex() >= 0 ? signal_->currentData().toInt() : -1;
    s.sendEmails = emails_->isChecked();
    s.loadWebsites = websites_->isChecked();
    s.offsetIndex = offset_->currentIndex();
    *settings = BuildSignalSettings(s);
    // A default DialogCheck is returned: this page adds no check of its own.
    return {};
  }

 private:
  void ApplySignalRule() {
    const SignalBoxes boxes = SignalBoxesFor(signal_->currentIndex() >= 0 ? signal_->currentData().toInt() : -1);
    emails_->setChecked(boxes.emails);
    emails_->setEnabled(boxes.emailsEnabled);
    websites_->setChecked(boxes.websites);
    websites_->setEnabled(boxes.websitesEnabled);
  }

  QComboBox *signal_, *offset_;
  QCheckBox *emails_, *websites_;
};

// ---- Processor Sleep ----

class SleepPage : public SchedulePage {
 public:
  SleepPage(const Schedule* record, QWidget* parent) : SchedulePage(parent) {
    const SleepPageState state = LoadSleepPage(record);
    byMinutes_ = new QRadioButton(Q("Enter Sleep Minutes"), this);
    byEndTime_ = new QRadioButton(Q("Enter Sleep End Time"), this);
    minutes_ = Edit(this, 4);
    endTime_ = Edit(this, 8);
    priority_ = Edit(this, 2);
    returnToQueue_ = new QCheckBox(Q("Return to queue if system is shutdown prior to completion"), this);
    (state.byMinutes ? byMinutes_ : byEndTime_)->setChecked(true);
    minutes_->setText(Q(state.minutes));
    endTime_->setText(Q(state.endTime));
    priority_->setText(Q(state.priority));
    returnToQueue_->setChecked(state.returnToQueue);
    // These ids are the fields BuildSleepSettings may report; FocusField uses them to focus the
    // edit.
    fields_ = {{kSleepMinutesEdit, minutes_}, {kSleepEndTimeEdit, endTime_}, {kQueuePriorityEdit, priority_}};

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(byMinutes_, 0, 0);
    grid->addWidget(byEndTime_, 0, 1);
    grid->addWidget(new QLabel(Q("Sleep Minutes:"), this), 1, 0);
    grid->addWidget(minutes_, 1, 1);
    grid->addWidget(new QLabel(Q("Sleep End Time:"), this), 2, 0);
    grid->addWidget(endTime_, 2, 1);
    grid->addWidget(new QLabel(Q("Queue Priority:"), this), 3, 0);
    grid->addWidget(priority_, 3, 1);
    grid->addWidget(returnToQueue_, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    // The two radio buttons share a parent and are auto-exclusive, so toggling one always toggles
    // the other; watching one of them is enough.
    connect(byMinutes_, &QRadioButton::toggled, this, [this] { Enable(); });
    Enable();
  }

  DialogCheck BuildSettings(int32_t, std::string* settings) override {
    SleepPageState s;
    s.byMinutes = byMinutes_->isChecked();
    s.minutes = S(minutes_->text());
    s.endTime = S(endTime_->text());
    s.returnToQueue = returnToQueue_->isChecked();
    s.priority = S(priority_->text());
    // Both the minutes and the end time are passed along with the choice between them.
    return BuildSleepSettings(s, settings);
  }

 private:
  void Enable() {
    minutes_->setEnabled(byMinutes_->isChecked());
    endTime_->setEnabled(!byMinutes_->isChecked());
  }

  QRadioButton *byMinutes_, *byEndTime_;
  QLineEdit *minutes_, *endTime_, *priority_;
  QCheckBox* returnToQueue_;
};

// ---- Backup ----

class BackupPage : public SchedulePage {
 public:
  BackupPage(const Schedule* record, QWidget* parent) : SchedulePage(parent) {
    const BackupPageState state = LoadBackupPage(record);
    path_ = Edit(this, 250);
    keep_ = Edit(this, 3);
    auto* browse = new QPushButton(Q("&Browse"), this);
    path_->setText(Q(state.path));
    keep_->setText(Q(state.filesToKeep));
    fields_ = {{kBackupPathEdit, path_}, {kFilesToKeepEdit, keep_}};

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(Q("Path and Filename:"), this), 0, 0);
    grid->addWidget(path_, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel(Q("Files To Keep:"), this), 1, 0);
    grid->addWidget(keep_, 1, 1, Qt::AlignLeft);
    grid->setRowStretch(2, 1);
    // ChooseSaveFile gets path_ itself and filters on *.mvb backup files.
    connect(browse, &QPushButton::clicked, this, [this] {
      ChooseSaveFile(this, Q("Identify Backup File"), path_, Q("Morvelandium Backup Files (*.mvb)"), Q("*.mvb"));
    });
  }

  DialogCheck BuildSettings(int32_t, std::string* settings) override {
    BackupPageState s;
    s.path = S(path_->text());
    s.filesToKeep = S(keep_->text());
    return BuildBackupSettings(s, settings);
  }

 private:
  QLineEdit *path_, *keep_;
};

// ---- Screen Sector ----

class ScreenPage : public SchedulePage {
 public:
  ScreenPage(const Schedule* record, QWidget* parent) : SchedulePage(parent) {
    const ScreenChoices choices = ListScreenChoices();
    const ScreenPageState state = LoadScreenPage(record, choices);
    screener_ = new QComboBox(this);
    for (const std::string& name : choices.screeners) screener_->addItem(Q(name));
    // A screener name missing from the choices leaves no screener selected, and currentText is
    // then empty at save.
    screener_->setCurrentIndex(screener_->findText(Q(state.screener)));
    offset_ = OffsetCombo(this, state.offsetIndex);
    newSector_ = new QRadioButton(Q("Save Symbols to New Sector"), this);
    existing_ = new QRadioButton(Q("Save Symbols to Existing Sector"), this);
    sectorEdit_ = Edit(this, 50);
    sectorList_ = new QComboBox(this);
    for (const std::string& name : choices.sectors) sectorList_->addItem(Q(name));
    // The same holds for the existing sector.
    sectorList_->setCurrentIndex(sectorList_->findText(Q(state.existingSector)));
    clear_ = new QCheckBox(Q("Clear Sector of Old Symbols Prior to Save"), this);
    (state.newSector ? newSector_ : existing_)->setChecked(true);
    sectorEdit_->setText(Q(state.newSectorName));
    clear_->setChecked(state.clearSector);
    // The edit and the list stand in the same place; the radio buttons choose which shows.
    sectorStack_ = new QStackedWidget(this);
    sectorStack_->addWidget(sectorEdit_);
    sectorStack_->addWidget(sectorList_);
    // Both the edit and the list are mapped, whichever of them is showing, so a check naming
    // either field can focus it.
    fields_ = {{kScreenerList, screener_}, {kNewSectorEdit, sectorEdit_}, {kExistingSectorList, sectorList_}};

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(Q("Screener:"), this), 0, 0);
    grid->addWidget(screener_, 0, 1);
    grid->addWidget(new QLabel(Q("Date Offset:"), this), 1, 0);
    grid->addWidget(offset_, 1, 1);
    grid->addWidget(newSector_, 2, 0, 1, 2);
    grid->addWidget(existing_, 3, 0, 1, 2);
    grid->addWidget(new QLabel(Q("Sector:"), this), 4, 0);
    grid->addWidget(sectorStack_, 4, 1);
    grid->addWidget(clear_, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    // As in the sleep page, the two radios are exclusive, so one toggled signal covers both.
    connect(newSector_, &QRadioButton::toggled, this, [this] { ShowSector(); });
    ShowSector();
  }

  // Both sector names are passed; newSector tells BuildScreenSettings which one counts.
  DialogCheck BuildSettings(int32_t, std::string* settings) override {
    ScreenPageState s;
    s.screener = S(screener_->currentText());
    s.newSector = newSector_->isChecked();
    s.newSectorName = S(sectorEdit_->text());
    s.existingSector = S(sectorList_->currentText());
    s.clearSector = clear_->isChecked();
    s.offsetIndex = offset_->currentIndex();
    return BuildScreenSettings(s, settings);
  }

 private:
  // The cast gives the conditional's two operands a common type.
  void ShowSector() { sectorStack_->setCurrentWidget(newSector_->isChecked() ? static_cast<QWidget*>(sectorEdit_) : sectorList_); }

  QComboBox *screener_, *offset_, *sectorList_;
  QRadioButton *newSector_, *existing_;
  QLineEdit* sectorEdit_;
  QStackedWidget* sectorStack_;
  QCheckBox* clear_;
};

// Draws a listing row: the time as 12-hour text and the name, grey for a disabled schedule.
class ScheduleRowDelegate : public QStyledItemDelegate {
 public:
  // rows_ points at the dialog's vector, so painting always reads the current rows, not the item
  // texts.
  ScheduleRowDelegate(const std::vector<Schedule>* rows, QObject* parent) : QStyledItemDelegate(parent), rows_(rows) {}

  // The width is the default; only the height is set. At 96 DPI with a font 17 high this gives
  // max(15, 19) = 19.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // 15 (scaled) as the rows were designed, or the font's height where that is taller.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                 std::max(ScaleForDpiY(15), option.fontMetrics.height() + 2));
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const size_t row = static_cast<size_t>(index.row());
    // An index past the end of rows_ paints nothing.
    if (row >= rows_->size()) return;
    const Schedule& schedule = (*rows_)[row];
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    QColor text = selected ? palette.highlightedText().color() : palette.text().color();
    // A disabled schedule is greyed only while unselected; a selected one keeps the highlight text
    // colour so it stays readable.
    if (schedule.disable && !selected) text = palette.color(QPalette::Disabled, QPalette::Text);
    painter->setPen(text);
    QRect r = option.rect;
    // The time text starts 5 pixels in from the row's left edge.
    painter->drawText(r.adjusted(5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, Q(FormatTimeInt12(schedule.time)));
    // The name stands at 75 (scaled), or further right where this font's times are wider.
    const int nameX = std::max(ScaleForDpiX(75), 5 + option.fontMetrics.horizontalAdvance(Q("00:00:00 PM")) + 8);
    // For example, if "00:00:00 PM" is 70 pixels wide, nameX is max(75, 5 + 70 + 8) = 83 at 96
    // DPI.
    painter->drawText(r.adjusted(nameX, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, Q(FixedText(schedule.name)));
    painter->restore();
  }

 private:
  const std::vector<Schedule>* rows_;
};

}  // namespace

// Unknown ids and null widgets are ignored, so a check on a field the page does not own changes no
// focus.
void SchedulePage::FocusField(int field) {
  auto it = fields_.find(field);
  if (it != fields_.end() && it->second) it->second->setFocus();
}

// An unknown type gives nullptr; the setup dialog then shows no page and saves with no settings
// builder.
SchedulePage* CreateSchedulePage(int32_t type, const Schedule* record, QWidget* parent) {
  switch (type) {
    case SCHEDULE_COMMAND_LINE: return new CommandPage(record, parent);
    case SCHEDULE_DAILY_SIGNAL: return new SignalPage(record, parent);
    case SCHEDULE_PROCESSOR_SLEEP: return new SleepPage(record, parent);
    case SCHEDULE_BACKUP: return new BackupPage(record, parent);
    case SCHEDULE_SCREEN_SECTOR: return new ScreenPage(record, parent);
    case SCHEDULE_IMPORT_PRICES: return CreateImportPricesPage(record, parent);
    case SCHEDULE_IMPORT_SECTORS: return CreateImportSectorsPage(record, parent);
    case SCHEDULE_IMPORT_FUNDAMENTALS: return CreateImportFundamentalsPage(record, parent);
    default: return nullptr;
  }
}

// ---- Schedules Setup ----

ScheduleSetupDialog::ScheduleSetupDialog(QWidget* parent, const Schedule* record, std::vector<Schedule> listing)
    : QDialog(parent), record_(record ? &recordCopy_ : nullptr), listing_(std::move(listing)) {
  // record_ was pointed at recordCopy_ in the initializer; the dialog works on its own copy, so
  // later changes to the caller's vector cannot affect it.
  if (record) recordCopy_ = *record;
  setWindowTitle(Q("Schedules Setup"));
  nameEdit = Edit(this, 50);
  nameEdit->setObjectName("nameEdit");
  timeEdit = new QTimeEdit(this);
  timeEdit->setDisplayFormat("HH:mm:ss");
  // Index i of this table is bit i of the days mask: Monday is bit 0 and Sunday bit 6.
  static const char* const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  auto* days = new QHBoxLayout;
  for (int i = 0; i < 7; ++i) {
    dayBoxes[i] = new QCheckBox(Q(kDays[i]), this);
    days->addWidget(dayBoxes[i]);
  }
  days->addStretch();
  disableBox = new QCheckBox(Q("Disable Scheduling"), this);
  typeCombo = new QComboBox(this);
  typeCombo->setObjectName("typeCombo");
  // Each type's value is kept as item data, so the type is found by value, not by position.
  for (const ScheduleTypeChoice& choice : ScheduleTypeChoices()) typeCombo->addItem(Q(choice.label), choice.type);

  auto* pageBox = new QGroupBox(this);
  pageArea_ = pageBox;
  // The layout is owned by pageBox; ShowTypePage adds pages to it through pageArea_->layout().
  new QVBoxLayout(pageBox);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* help = buttons->addButton(Q("&Help"), QDialogButtonBox::HelpRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpSetup); });

  auto* form = new QFormLayout;
  form->addRow(Q("Item Name:"), nameEdit);
  form->addRow(Q("Time:"), timeEdit);
  form->addRow(days);
  form->addRow(disableBox);
  form->addRow(Q("Type:"), typeCombo);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(pageBox, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(600), ScaleForDpiY(480));

  // A new schedule takes its defaults from the clock's current time.
  const ScheduleSetupFields fields = record_ ? ScheduleFieldsOf(*record_) : NewScheduleFields(GetClock().Now());
  nameEdit->setText(Q(fields.name));
  // The time is stored as HHMMSS. For example 143005 gives 14 hours, 30 minutes and 5 seconds.
  timeEdit->setTime(QTime(fields.time / 10000, fields.time / 100 % 100, fields.time % 100));
  // For example, a mask of 17 (1 + 16) checks Monday and Friday.
  for (int i = 0; i < 7; ++i) dayBoxes[i]->setChecked(fields.days & (1 << i));
  disableBox->setChecked(fields.disable);
  SelectComboByData(typeCombo, fields.type);
  // An existing schedule keeps its name: the edit is disabled and focus goes to Cancel instead.
  if (record_) {
    nameEdit->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    nameEdit->setFocus();
  }
  // Connected after the type was selected above, so that selection does not trigger a page
  // rebuild; the explicit call below builds the first page.
  connect(typeCombo, &QComboBox::currentIndexChanged, this, [this] { ShowTypePage(); });
  ShowTypePage();
}

void ScheduleSetupDialog::ShowTypePage() {
  // The old page is destroyed before its replacement is built; delete on nullptr does nothing the
  // first time.
  delete page;
  // Every type gets the same record_, including a type other than the record's own.
  page = CreateSchedulePage(typeCombo->currentData().toInt(), record_, pageArea_);
  if (page) pageArea_->layout()->addWidget(page);
}

void ScheduleSetupDialog::accept() {
  ScheduleSetupFields fields;
  fields.name = S(nameEdit->text());
  const QTime t = timeEdit->time();
  // Packed back into HHMMSS: 14:30:05 gives 143005.
  fields.time = t.hour() * 10000 + t.minute() * 100 + t.second();
  // fields.days is OR-ed bit by bit, so it relies on the value-initialised ScheduleSetupFields
  // starting with no days set.
  for (int i = 0; i < 7; ++i) fields.days |= dayBoxes[i]->isChecked() ? 1 << i : 0;
  fields.disable = disableBox->isChecked();
  fields.type = typeCombo->currentData().toInt();
  ScheduleSettingsBuilder build;
  // Without a page the builder stays empty, and SaveScheduleSetup gets no settings callback.
  if (page) build = [this](int32_t ident, std::string* settings) { return page->BuildSettings(ident, settings); };
  const ScheduleSaveOutcome outcome = SaveScheduleSetup(this, fields, record_, listing_, build);
  // A failed check keeps the dialog open and puts focus on the named field: the name edit, or
  // otherwise the page's widget.
  if (!outcome.check.Passed()) {
    ShowCheck(this, outcome.check);
    if (outcome.check.field == kScheduleNameEdit) {
      nameEdit->setFocus();
    } else if (page) {
      page->FocusField(outcome.check.field);
    }
    return;
  }
  // A save that passed its checks but did not happen also keeps the dialog open, with no further
  // message.
  if (!outcome.saved) return;
  saved = outcome.record;
  // A warning is shown after a successful save, and the dialog still closes.
  if (!outcome.warning.Passed()) ShowCheck(this, outcome.warning);
  QDialog::accept();
}

// ---- Schedules Listing ----

SchedulesListingDialog::SchedulesListingDialog(QWidget* parent, QMdiArea* mdi) : QDialog(parent), mdi_(mdi) {
  setWindowTitle(Q("Schedules Listing"));
  // The flag is reset at the listing's start.
  SchedulesChanged = 0;
  rows_ = ReadListingSchedules();

  enabledRadio = new QRadioButton(Q("Scheduling is Enabled"), this);
  disabledRadio = new QRadioButton(Q("Scheduling is Disabled"), this);
  (SchedulingEnabled ? enabledRadio : disabledRadio)->setChecked(true);
  list = new QListWidget(this);
  // The delegate is parented to the list and reads rows_ by pointer, so rows_ must not be replaced
  // for as long as the list lives.
  list->setItemDelegate(new ScheduleRowDelegate(&rows_, list));
  list->setUniformItemSizes(true);
  iconBox_ = new QGroupBox(this);
  iconBox_->setFixedSize(ScaleForDpiX(64), ScaleForDpiY(64));

  // Each command pairs a button's text and object name with the member function it runs.
  struct Command {
    const char* text;
    const char* name;
    void (SchedulesListingDialog::*run)();
  };
  const Command commands[] = {{"&Add", "addButton", &SchedulesListingDialog::Add},
                              {"&Update", "updateButton", &SchedulesListingDialog::Update},
                              {"&Delete", "deleteButton", &SchedulesListingDialog::Delete},
                              {"&Submit", "submitButton", &SchedulesListingDialog::Submit}};
  auto* side = new QVBoxLayout;
  side->addWidget(iconBox_, 0, Qt::AlignHCenter);
  for (const Command& c : commands) {
    auto* button = new QPushButton(Q(c.text), this);
    button->setObjectName(c.name);
    // The member pointer is captured by value and called on this dialog.
    connect(button, &QPushButton::clicked, this, [this, run = c.run] { (this->*run)(); });
    side->addWidget(button);
  }
  auto* help = new QPushButton(Q("&Help"), this);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpListing); });
  side->addWidget(help);
  side->addStretch();
  auto* close = new QPushButton(Q("&Close"), this);
  close->setObjectName("closeButton");
  // Close rejects, which goes through done() like any other way of closing.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  side->addWidget(close);

  auto* radios = new QHBoxLayout;
  radios->addSpacing(ScaleForDpiX(40));
  radios->addWidget(enabledRadio);
  radios->addWidget(disabledRadio);
  radios->addStretch();
  auto* left = new QVBoxLayout;
  left->addLayout(radios);
  left->addWidget(list, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(side);
  resize(ScaleForDpiX(460), ScaleForDpiY(340));

  // The icon in the top left corner shows the choice.
  for (QRadioButton* radio : {enabledRadio, disabledRadio})
    connect(radio, &QRadioButton::toggled, this, [this] { update(QRect(0, 0, 55, 55)); });
  // A double-click runs the same Update as the button, including the check for a selected row.
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { Update(); });
  // The list starts with its first row selected.
  Fill(0);
}

void SchedulesListingDialog::Fill(int select) {
  list->clear();
  // The delegate draws each row from rows_; the item text only names it for accessibility.
  for (const Schedule& row : rows_) list->addItem(Q(FormatTimeInt12(row.time) + " " + std::string(FixedText(row.name))));
  // A negative select leaves the selection alone.
  if (select >= 0) ListSelectClamped(list, select);
}

int SchedulesListingDialog::InsertRow(const Schedule& row) {
  // upper_bound puts a new row after every row of the same time. For times 090000, 120000 and
  // 120000, a new 120000 gets index 3.
  auto at = std::upper_bound(rows_.begin(), rows_.end(), row,
                             [](const Schedule& a, const Schedule& b) { return a.time < b.time; });
  const int index = static_cast<int>(at - rows_.begin());
  rows_.insert(at, row);
  return index;
}

int SchedulesListingDialog::SelectedRow() {
  const int current = list->currentRow();
  // A current row with nothing selected does not count; ShowNoItems tells the user, and -1 is
  // returned.
  if (current >= 0 && !list->selectedItems().isEmpty()) return current;
  ShowNoItems(this);
  return -1;
}

void SchedulesListingDialog::Add() {
  // The setup dialog gets a copy of the rows, for the checks of SaveScheduleSetup.
  ScheduleSetupDialog setup(this, nullptr, rows_);
  if (setup.exec() != QDialog::Accepted) return;
  // The saved record is placed by its time and selected.
  Fill(InsertRow(setup.saved));
}

void SchedulesListingDialog::Update() {
  const int current = SelectedRow();
  if (current < 0) return;
  // The dialog copies the record into recordCopy_, so erasing this row afterwards leaves it
  // unaffected.
  ScheduleSetupDialog setup(this, &rows_[static_cast<size_t>(current)], rows_);
  if (setup.exec() != QDialog::Accepted) return;
  // The old row is removed and the saved one inserted again, because a changed time can move it.
  rows_.erase(rows_.begin() + current);
  Fill(InsertRow(setup.saved));
}

void SchedulesListingDialog::Delete() {
  const int current = SelectedRow();
  if (current < 0) return;
  // Only Yes deletes; No and Cancel both leave everything as it was.
  if (ShowMessageBox(this, "Are you sure you want to delete the selected item?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  // On failure the row stays in the list and only a warning is shown.
  const DialogCheck failed = DeleteScheduleRow(this, rows_[static_cast<size_t>(current)]);
  if (!failed.Passed()) {
    ShowCheck(this, failed, MB_OK | MB_ICONWARNING);
    return;
  }
  rows_.erase(rows_.begin() + current);
  // The same position is selected again, which is now the next row, or the last row when the
  // deleted one was at the end.
  Fill(current);
}

void SchedulesListingDialog::Submit() {
  const int current = SelectedRow();
  if (current < 0) return;
  if (ShowMessageBox(this, "Are you sure you want to submit the selected item for processing?", "Confirm Submit",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  // The schedule is run at once, regardless of its time, and the Processor window is opened to
  // show it when the dialog knows the MDI area.
  RunSchedule(rows_[static_cast<size_t>(current)]);
  if (mdi_) ShowProcessorWindow(mdi_);
}

// Every way of closing, including Close, Escape and the window's close button, ends in done(), so
// the enabled choice is always applied.
void SchedulesListingDialog::done(int result) {
  ApplySchedulingChoice(enabledRadio->isChecked());
  QDialog::done(result);
}

// iconBox_ is an empty group box that only reserves space; the dialog paints the listing icon into
// its centre and the state icon at its top left.
void SchedulesListingDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Without the program's own icons the style's stand in.
  QPainter painter(this);
  QIcon listing = LoadResourceIcon(kListingIcon);
  if (listing.isNull()) listing = style()->standardIcon(QStyle::SP_BrowserReload);
  // The box's position is mapped into dialog coordinates because the painting happens on the
  // dialog.
  const QRect box(iconBox_->mapTo(this, QPoint(0, 0)), iconBox_->size());
  // A 48x48 icon centred in the box: 24 pixels each way from its centre.
  listing.paint(&painter, QRect(box.center() - QPoint(24, 24), QSize(48, 48)));
  const bool enabled = enabledRadio->isChecked();
  QIcon state = LoadResourceIcon(enabled ? kEnabledIcon : kDisabledIcon);
  if (state.isNull()) state = style()->standardIcon(enabled ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton);
  // This is the 32x32 area, at (3, 3), that the radios' toggled handler repaints.
  state.paint(&painter, QRect(3, 3, 32, 32));
}

}  // namespace mv
