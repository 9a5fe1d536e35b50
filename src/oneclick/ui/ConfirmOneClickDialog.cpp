/*
 * Builds the dialog that confirms a OneClick setup's evaluation dates and sector choice before its
 * first run, and the gate function the run path calls. The constructor reads the stored form for
 * the setup, lays out the date edits, the two sector radio buttons and a sector list with checks,
 * then loads the form into them; a failed read is only recorded in unreadable_. On OK, accept
 * gathers the controls back into a form and passes it to StoreConfirmOneClickForm with the
 * price-date and lead-up limits, and the dialog stays open when that reports a problem.
 * ConfirmOneClickRun asks the continued-run question first, skips the dialog once the setup is
 * marked confirmed, and marks it only after an accepted dialog.
 */
#include "oneclick/ui/ConfirmOneClickDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DateEdit.h"
#include "db/CombinationCounts.h"
#include "oneclick/OneClickConfirm.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "run/TradeSettings.h"
#include "setups/ui/FormulaVerifierBox.h"

namespace mv {
namespace {

// Help topic opened by the dialog's Help button.
constexpr int kConfirmHelp = 10324;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A zero date gives an empty string, so an unknown end of the price range shows as nothing beside
// the dash; otherwise DayFirstDates picks the day-first or month-first format.
std::string DateText(DateInt date) { return date ? FormatDateInt(DayFirstDates ? 1 : 0, date) : std::string(); }

}  // namespace

ConfirmOneClickDialog::ConfirmOneClickDialog(QWidget* owner, int32_t setupIdent)
    : QDialog(owner), ident_(setupIdent) {
  setWindowTitle("Confirm OneClick Settings");
  setObjectName("confirm-oneclick");
  ConfirmOneClickForm form;
  // A nonzero result marks the setup unreadable, but the dialog is still built so
  // ConfirmOneClickRun can ask Unreadable(); the controls are then filled from the untouched form.
  unreadable_ = OpenConfirmOneClickForm(setupIdent, &form) != 0;

  auto* layout = new QVBoxLayout(this);
  auto* notice = new QLabel(
      "Since this is your first time running this OneClick search, please confirm your Evaluation Period and "
      "Sector Selection.",
      this);
  notice->setWordWrap(true);
  layout->addWidget(notice);
  // Labels the date rows with the same day/month order that DateText uses for the available range.
  const QString order = DayFirstDates ? "DD/MM/YYYY" : "MM/DD/YYYY";
  start = new DateEdit(this);
  start->setObjectName("c1200");
  end = new DateEdit(this);
  end->setObjectName("c1217");
  auto* dates = new QFormLayout;
  dates->addRow("Start Date (" + order + "):", start);
  dates->addRow("End Date (" + order + "):", end);
  // Shows the range of stored price dates, read with load(); either side is blank when it is zero.
  dates->addRow("Available Dates:",
                new QLabel(Text(DateText(FirstPriceDate.load()) + " - " + DateText(LastPriceDate.load())), this));
  layout->addLayout(dates);

  anySectors = new QRadioButton("Any Sectors", this);
  anySectors->setObjectName("c1646");
  selectedSectors = new QRadioButton("Selected Sectors", this);
  selectedSectors->setObjectName("c1647");
  auto* radios = new QHBoxLayout;
  radios->addWidget(anySectors);
  radios->addWidget(selectedSectors);
  radios->addStretch(1);
  layout->addLayout(radios);
  sectors = new QListWidget(this);
  sectors->setObjectName("c1612");
  // Each row's check lives in kSectorCheckedRole rather than Qt's check-state role, so the buttons
  // and the double-click below write that role and repaint the viewport themselves.
  sectors->setItemDelegate(new SectorCheckItemDelegate(sectors, anySectors));
  sectors->setUniformItemSizes(true);
  layout->addWidget(sectors, 1);
  checkAll = new QPushButton("Check All", this);
  checkAll->setObjectName("c1264");
  uncheckAll = new QPushButton("Uncheck All", this);
  uncheckAll->setObjectName("c1265");
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(checkAll);
  listButtons->addWidget(uncheckAll);
  listButtons->addStretch(1);
  layout->addLayout(listButtons);
  for (QPushButton* button : {checkAll, uncheckAll}) {
    // check is captured per button, true for Check All and false for Uncheck All, so one loop
    // wires both.
    connect(button, &QPushButton::clicked, this, [this, check = button == checkAll] {
      for (int r = 0; r < sectors->count(); ++r) sectors->item(r)->setData(kSectorCheckedRole, check);
      sectors->viewport()->update();
    });
  }
  // Double-clicking a row flips its check.
  connect(sectors, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    item->setData(kSectorCheckedRole, !item->data(kSectorCheckedRole).toBool());
    sectors->viewport()->update();
  });
  // The two radio buttons share this dialog as parent and are mutually exclusive, so any switch
  // between them toggles Any Sectors and this one connection covers both.
  connect(anySectors, &QRadioButton::toggled, this, &ConfirmOneClickDialog::EnableSectors);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("okButton");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("c1372");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kConfirmHelp); });
  layout->addWidget(buttons);
  resize(ScaleForDpiX(520), ScaleForDpiY(480));
  // At the top left of its owner.
  if (owner) move(owner->mapToGlobal(QPoint(0, 0)));

  // Stored start and end are day numbers; a value of 0 or less is passed as date 0.
  SetupDateEdit(start, form.start > 0 ? DayNumberToDateInt(form.start) : 0, 0);
  SetupDateEdit(end, form.end > 0 ? DayNumberToDateInt(form.end) : 0, 0);
  // Each sector keeps its name as text and its symbol count and check in item roles, so accept can
  // rebuild the rows in list order.
  for (const OneClickSectorRow& row : form.sectors) {
    auto* item = new QListWidgetItem(Text(row.name), sectors);
    item->setData(kSymbolCountRole, row.symbolCount);
    item->setData(kSectorCheckedRole, row.checked);
  }
  (form.selectedSectors ? selectedSectors : anySectors)->setChecked(true);
  // Called directly because toggled fires only on a change, and the list, Check All and Uncheck
  // All must match the loaded choice either way.
  EnableSectors();
  ok->setFocus();
}

// Enables the list and its two buttons only under Selected Sectors, and repaints the list so its
// rows redraw in the new state.
void ConfirmOneClickDialog::EnableSectors() {
  const bool selected = selectedSectors->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(sectors), static_cast<QWidget*>(checkAll),
                     static_cast<QWidget*>(uncheckAll)}) {
    w->setEnabled(selected);
  }
  sectors->viewport()->update();
}

// Rebuilds a ConfirmOneClickForm from the controls, every sector row in list order with its symbol
// count, and has StoreConfirmOneClickForm check it against the price-date range and the lead-up
// days.
void ConfirmOneClickDialog::accept() {
  ConfirmOneClickForm form;
  form.start = DateIntToDayNumber(ReadDateEdit(start));
  form.end = DateIntToDayNumber(ReadDateEdit(end));
  form.selectedSectors = selectedSectors->isChecked();
  for (int r = 0; r < sectors->count(); ++r) {
    const QListWidgetItem* item = sectors->item(r);
    form.sectors.push_back({item->text().toStdString(), item->data(kSymbolCountRole).toInt(),
                            item->data(kSectorCheckedRole).toBool()});
  }
  const OneClickLimits limits{DateIntToDayNumber(FirstPriceDate.load()), DateIntToDayNumber(LastPriceDate.load()),
                              CurrentTradeSettings.LeadUpDays};
  const VerifyResult result = StoreConfirmOneClickForm(ident_, form, limits);
  if (result.Shown()) {
    // result.focus is a control number, found through the "c<number>" object names set in the
    // constructor; a focus of 1200 finds the start date edit, 0 gives no focus widget.
    QWidget* focus = result.focus ? findChild<QWidget*>(QString("c%1").arg(result.focus)) : nullptr;
    ShowVerifyResult(this, result, nullptr, focus);
    // A table failure ends the confirmation without marking it done.
    if (result.caption == "Error") QDialog::reject();
    return;
  }
  // Reached only when the store reported nothing to show.
  QDialog::accept();
}

// Returns 0 to let the run go ahead and 1 to stop it.
int ConfirmOneClickRun(QWidget* owner, int32_t setupIdent) {
  const VerifyResult question = ContinuedRunQuestion(setupIdent);
  if (question.Shown()) {
    // Any answer but Yes stops the run before the confirmation is considered.
    if (ShowMessageBox(owner, question.text, question.caption, question.icon) != IDYES) return 1;
    ResetIdleSeconds(setupIdent);
  }
  // Once confirmed, later runs skip the dialog entirely.
  if (RunSettingsConfirmed(setupIdent)) return 0;
  ConfirmOneClickDialog dialog(owner, setupIdent);
  if (dialog.Unreadable()) {
    // An unreadable setup is not marked confirmed and not run.
    ShowMessageBox(owner, "The OneClick Setup could not be read from the database.", "Error",
                   MB_OK | MB_ICONWARNING);
    return 1;
  }
  if (dialog.exec() != QDialog::Accepted) return 1;
  // Marked only after OK got past the store, so a cancelled or failed dialog asks again on the
  // next run.
  MarkRunSettingsConfirmed(setupIdent);
  return 0;
}

}  // namespace mv
