/*
 * Builds the four modal dialogs of the portfolio window: position entry, position exit, cash
 * transaction and shares calculation. Each dialog holds a reference to the PortfolioWindowState it
 * shares with the window, and a filled `editing` transaction switches it from adding a new row to
 * updating that one. On OK a dialog reads its fields as text, has a Check* function approve them
 * (a refusal shows a message and focuses the named field), builds a PortfolioTransaction, saves
 * it, runs the window's rebuild callback under a wait cursor and accepts. The entry and exit
 * dialogs recompute their derived amount, total and leverage whenever a field is edited. The exit
 * dialog decides in its constructor whether it can be used, and its exec explains the refusal
 * instead of opening.
 */
#include "signals/ui/PortfolioDialogs.h"

#include <QApplication>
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
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/ui/DateEdit.h"
#include "db/Settings.h"
#include "run/ui/TradeSettingsDialog.h"
#include "shell/SystemValues.h"
#include "signals/PortfolioTrades.h"

namespace mv {

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
// Keeps only the value part of ReadTypedNumber's result, so every figure a dialog computes or
// saves starts from what the field currently holds.
double Number(const QLineEdit* edit) { return ReadTypedNumber(Text(edit)).value; }
void Show(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

// A right-aligned field that code fills and the user cannot type into; used for the derived
// figures (position amount, leverage, computed shares, band prices).
QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

// An editable right-aligned field of at most 20 characters. It carries an object name, so it can
// be found by that name.
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(20);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

// Every kind other than future and forex counts as a stock here, including kinds this file never
// names. That decides the stored position amount and leverage and the exit's debit or credit
// label.
bool IsStock(int32_t kind) { return kind != kPortfolioFuture && kind != kPortfolioForex; }

// The Help, OK and Cancel row of the dialogs; returns the OK button.
QPushButton* AddButtons(QDialog* dialog, QBoxLayout* layout, const char* okText) {
  auto* buttons = new QDialogButtonBox(dialog);
  auto* ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  // A "Done" dialog gets no Cancel. The edit paths of the OK dialogs look up "cancelButton" by
  // name to focus it, so they depend on this branch adding it.
  if (QString(okText) != "Done") {
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelButton");
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  }
  auto* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  QObject::connect(help, &QPushButton::clicked, dialog, [dialog] { ShowHelpTopic(dialog, kPortfolioHelpTopic); });
  layout->addWidget(buttons);
  return ok;
}

// Shows a refused check and puts the focus on its field.
void Refuse(QDialog* dialog, const DialogCheck& check, const std::vector<std::pair<int, QWidget*>>& fields) {
  // Focus goes to the first listed widget whose id equals check.field. Null widgets are skipped,
  // and an id that matches nothing leaves the focus where it was.
  ShowMessageBox(dialog, check.text, check.title, MB_OK | MB_ICONINFORMATION);
  for (const auto& [id, widget] : fields)
    if (id == check.field && widget) widget->setFocus();
}

// Rebuilds the window under a wait cursor.
void RebuildWindow(PortfolioWindowState& state) {
  // With no rebuild callback installed, nothing is rebuilt and the cursor is left as it is.
  if (!state.rebuild) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  state.rebuild();
  QApplication::restoreOverrideCursor();
}

QPushButton* LookupButton(QDialog* dialog, QLineEdit* target) {
  // Opens the symbol selection dialog modally with the target edit, so the lookup works on the
  // same field the user types into.
  auto* lookup = new QPushButton("Lookup", dialog);
  lookup->setObjectName("lookupButton");
  QObject::connect(lookup, &QPushButton::clicked, dialog, [dialog, target] {
    SymbolSelectionDialog(dialog, target).exec();
  });
  return lookup;
}


// The position rows both the entry and the exit dialog show below their first rows: one label
// and field a row, the total with its note, then the leverage.
void AddPositionRows(QDialog* dialog, QGridLayout* form, int& row, QWidget* position, QWidget* price,
                     const char* priceLabel, QWidget* shares, QWidget* amount, QWidget* commission, QWidget* fees,
                     QWidget* totalLabel, QWidget* total, QWidget* leverage) {
  // Each pair takes one grid row, and `row` moves past every row it uses. Example: the entry
  // dialog calls this at row 2 (after symbol and date), so Position lands on 2, Other Fees on 7,
  // the total on 8 and Leverage on 9. The exit dialog starts at row 1.
  const std::pair<const char*, QWidget*> rows[] = {{"Position:", position},     {priceLabel, price},
                                                   {"Shares:", shares},         {"Position Amount:", amount},
                                                   {"Commission:", commission}, {"Other Fees:", fees}};
  for (const auto& [label, field] : rows) {
    form->addWidget(new QLabel(label, dialog), row, 0);
    form->addWidget(field, row++, 1);
  }
  form->addWidget(totalLabel, row, 0);
  form->addWidget(total, row, 1);
  form->addWidget(new QLabel("(Including Commission and Fees)", dialog), row++, 2);
  form->addWidget(new QLabel("Leverage:", dialog), row, 0);
  form->addWidget(leverage, row++, 1);
}

}  // namespace

std::string PortfolioCurrency() {
  const auto values = CurrentSystemValues();
  // Only the first character of the currency symbol is used. With no system values, or an empty
  // symbol, the result is an empty string.
  return values ? values->CurrencySymbol.substr(0, 1) : std::string();
}

// ---- Portfolio Position Entry ----

PositionEntryDialog::PositionEntryDialog(QWidget* parent, PortfolioWindowState& state)
    : QDialog(parent), state_(state) {
  setObjectName("portfolio-entry");
  setWindowTitle("Portfolio Position Entry");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QGridLayout;
  symbol = new QLineEdit(this);
  symbol->setObjectName("symbol");
  symbol->setMaxLength(15);
  date = new DateEdit(this);
  date->setObjectName("date");
  position = new QComboBox(this);
  position->setObjectName("position");
  position->addItems({"Long", "Short"});
  price = NumberEdit(this, "price");
  shares = NumberEdit(this, "shares");
  amount = ReadOnlyEdit(this);
  amount->setObjectName("amount");
  commission = NumberEdit(this, "commission");
  fees = NumberEdit(this, "fees");
  total = NumberEdit(this, "total");
  totalLabel = new QLabel("Total Debit:", this);
  leverage = ReadOnlyEdit(this);
  leverage->setObjectName("leverage");
  int row = 0;
  form->addWidget(new QLabel("Symbol:", this), row, 0);
  form->addWidget(symbol, row, 1);
  form->addWidget(LookupButton(this, symbol), row++, 2);
  form->addWidget(new QLabel("Entry Date:", this), row, 0);
  form->addWidget(date, row++, 1);
  AddPositionRows(this, form, row, position, price, "Entry Price:", shares, amount, commission, fees, totalLabel, total,
                  leverage);
  layout->addLayout(form);
  okButton = AddButtons(this, layout, "OK");
  connect(okButton, &QPushButton::clicked, this, &PositionEntryDialog::Save);

  // Edit mode is decided once here from the shared state. Save later relies on it to start the row
  // from the stored transaction.
  updating_ = state_.editing.has_value();
  if (!updating_) {
    date->Setup(TodayDate(), 0);
    Show(total, "0.00");
    Show(amount, "0.00");
    Show(leverage, "0");
    symbol->setFocus();
  } else {
    const PortfolioTransaction& t = *state_.editing;
    symbol->setText(t.symbol);
    symbol->setEnabled(false);
    position->setCurrentIndex(t.ls == 1 ? 1 : 0);
    position->setEnabled(false);
    date->Setup(t.date, 0);
    Show(price, DialogCompactText(t.price));
    Show(shares, DialogCompactText(t.shares));
    Show(commission, DialogCompactText(t.comm));
    Show(fees, DialogCompactText(t.fees));
    Show(amount, DialogAmountText(t.posamt));
    Show(leverage, DialogCompactText(t.leverage));
    // Recalculate overwrites the total with a computed one. The stored total is written after it
    // and leverage is re-derived from that, so the dialog opens showing what was saved, not a
    // recomputation.
    Recalculate(false);
    Show(total, DialogAmountText(t.trdamt));
    TotalChanged();
    findChild<QPushButton*>("cancelButton")->setFocus();
  }
  // The change handlers are connected only after the fields are filled. Otherwise the
  // setCurrentIndex on the position combo above would already run Recalculate during construction.
  auto full = [this] { Recalculate(false); };
  connect(symbol, &QLineEdit::textEdited, this, full);
  connect(price, &QLineEdit::textEdited, this, full);
  connect(shares, &QLineEdit::textEdited, this, full);
  connect(position, &QComboBox::currentIndexChanged, this, full);
  connect(date, &DateEdit::DateChanged, this, full);
  // Editing commission or fees keeps the leverage on display and recomputes through the
  // leverage-aware variant. Edits to any other input recompute from scratch, and leverage then
  // follows from the new total.
  connect(commission, &QLineEdit::textEdited, this, [this] { Recalculate(true); });
  connect(fees, &QLineEdit::textEdited, this, [this] { Recalculate(true); });
  // A typed total changes only the leverage, never the position amount.
  connect(total, &QLineEdit::textEdited, this, &PositionEntryDialog::TotalChanged);
}

PortfolioSecurity PositionEntryDialog::Security() {
  if (!state_.market) return {};
  // Looked up by the trimmed typed symbol. Without a market a default-constructed security is
  // used, so IsStock and the forex branch see its default kind.
  return SecurityForDialog(*state_.market, TrimBlanks(Text(symbol)));
}

void PositionEntryDialog::Recalculate(bool costsOnly) {
  // busy_ stops a nested Recalculate while one is in progress. It is cleared before TotalChanged
  // so leverage is refreshed at the end of every full pass.
  if (busy_) return;
  busy_ = true;
  const PortfolioSecurity security = Security();
  // Combo index 1 is "Short" and is stored as ls 1; "Long" is ls 0.
  const int32_t ls = position->currentIndex() == 1 ? 1 : 0;
  const double p = Number(price);
  const double s = Number(shares);
  const double c = Number(commission) + Number(fees);
  double rate = 1;
  // Only forex asks the market for a conversion rate, taken for the symbol on the entry date's day
  // number, the side and the price. Every other kind computes with rate 1.
  if (security.kind == kPortfolioForex && state_.market)
    rate = state_.market->ConversionRate(TrimBlanks(Text(symbol)), DateIntToDayNumber(ReadDateEdit(date)), ls, p);
  const EntryFigures f = costsOnly
                             ? ComputeEntryFiguresWithLeverage(security, ls, p, s, c, rate, Number(leverage))
                             : ComputeEntryFigures(security, ls, p, s, c, rate);
  Show(amount, DialogAmountText(f.positionAmount));
  Show(total, DialogAmountText(f.total));
  // The label follows the computed figures, switching between credit and debit as the inputs
  // change.
  totalLabel->setText(f.credit ? "Total Credit:" : "Total Debit:");
  busy_ = false;
  TotalChanged();
}

void PositionEntryDialog::TotalChanged() {
  const PortfolioSecurity security = Security();
  const int32_t ls = position->currentIndex() == 1 ? 1 : 0;
  // Leverage is derived from the total shown, the combined costs and the position amount. Zero is
  // shown as a plain "0" instead of compact text.
  const double lev = EntryLeverage(security, ls, Number(total), Number(commission) + Number(fees), Number(amount));
  Show(leverage, lev == 0 ? "0" : DialogCompactText(lev));
}

void PositionEntryDialog::Save() {
  PositionForm form;
  form.symbol = Text(symbol);
  form.date = ReadDateEdit(date);
  form.price = Text(price);
  form.shares = Text(shares);
  form.commission = Text(commission);
  form.fees = Text(fees);
  form.total = Text(total);
  PortfolioSecurity known;
  // The symbol counts as known only when a market exists and finds it. The found security itself
  // is not used.
  const bool symbolKnown = state_.market && state_.market->FindSecurity(TrimBlanks(form.symbol), known);
  const std::vector<std::pair<int, QWidget*>> fields = {
      {kPortfolioSymbolField, symbol}, {kPortfolioDateField, date},        {kPortfolioEntryPriceField, price},
      {kPortfolioSharesField, shares}, {kPortfolioCommissionField, commission}, {kPortfolioFeesField, fees},
      {kPortfolioTotalField, total}};
  // An edited row skips the unknown-symbol question because its symbol cannot be changed in this
  // dialog.
  DialogCheck check = CheckPositionForm(form, state_.portfolio, symbolKnown || updating_, false, 0, false);
  // An unknown symbol is a question rather than a refusal. Only Yes goes on, checked again with
  // that flag set; No or Cancel leave the dialog open with nothing saved.
  if (check.title == kUnknownSymbolTitle) {
    if (ShowMessageBox(this, check.text, check.title, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
    check = CheckPositionForm(form, state_.portfolio, symbolKnown, true, 0, false);
  }
  if (!check.Passed()) {
    Refuse(this, check, fields);
    return;
  }
  // An update starts from the stored transaction, so fields this dialog does not show keep their
  // saved values. A new row starts value-initialized.
  PortfolioTransaction row = updating_ ? *state_.editing : PortfolioTransaction{};
  row.portident = state_.portfolio.portident;
  std::string typed = form.symbol;
  while (!typed.empty() && typed.back() == ' ') typed.pop_back();
  // Only trailing blanks are removed. snprintf cuts the text to fit the fixed symbol buffer and
  // always terminates it.
  std::snprintf(row.symbol, sizeof row.symbol, "%s", typed.c_str());
  row.date = form.date;
  row.ls = position->currentIndex() == 1 ? 1 : 0;
  row.price = Number(price);
  row.shares = Number(shares);
  row.comm = Number(commission);
  row.fees = Number(fees);
  row.trdamt = Number(total);
  const PortfolioSecurity security = Security();
  // For stocks the displayed amount and leverage are stored. Futures and forex store the total
  // minus costs with leverage 0: a total of 1000 with commission 5 and fees 2 stores 993.
  if (IsStock(security.kind)) {
    row.posamt = Number(amount);
    row.leverage = Number(leverage);
  } else {
    row.posamt = row.trdamt - row.comm - row.fees;
    row.leverage = 0;
  }
  // A non-zero save result leaves the dialog open and the window not rebuilt.
  if (SavePortfolioEntry(row) != 0) return;
  RebuildWindow(state_);
  accept();
}

// ---- Portfolio Position Exit ----

PositionExitDialog::PositionExitDialog(QWidget* parent, PortfolioWindowState& state)
    : QDialog(parent), state_(state) {
  setObjectName("portfolio-exit");
  setWindowTitle("Portfolio Position Exit");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Open: Position:", this));
  entries = new QListWidget(this);
  entries->setObjectName("entries");
  // A fixed-width font keeps the padded columns of the open-entry lines aligned.
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  entries->setFont(fixed);
  entries->setMinimumWidth(360);
  entries->setMaximumHeight(120);
  layout->addWidget(entries);
  auto* form = new QGridLayout;
  date = new DateEdit(this);
  date->setObjectName("date");
  position = new QComboBox(this);
  position->addItems({"Long", "Short"});
  // The side is display only; EntrySelected sets it from the chosen entry.
  position->setEnabled(false);
  price = NumberEdit(this, "price");
  shares = NumberEdit(this, "shares");
  amount = ReadOnlyEdit(this);
  amount->setObjectName("amount");
  commission = NumberEdit(this, "commission");
  fees = NumberEdit(this, "fees");
  total = NumberEdit(this, "total");
  totalLabel = new QLabel("Total Credit:", this);
  leverage = ReadOnlyEdit(this);
  leverage->setObjectName("leverage");
  closePosition = new QCheckBox("Close Position With This Trade", this);
  closePosition->setChecked(true);
  // Hidden and checked by default, so a new exit is saved with closepos 1. An edited exit keeps
  // its stored flag.
  closePosition->hide();
  int row = 0;
  form->addWidget(new QLabel("Exit Date:", this), row, 0);
  form->addWidget(date, row++, 1);
  AddPositionRows(this, form, row, position, price, "Exit Price:", shares, amount, commission, fees, totalLabel, total,
                  leverage);
  layout->addLayout(form);
  okButton = AddButtons(this, layout, "OK");
  connect(okButton, &QPushButton::clicked, this, &PositionExitDialog::Save);

  updating_ = state_.editing.has_value();
  // The entry being edited must still be among the loaded transactions, matched by ident. If it is
  // missing, construction stops here before the list is filled or any signal is connected, and
  // exec reports it.
  if (updating_) {
    bool found = false;
    for (const PortfolioActivity& t : state_.transactions)
      if (t.type == kPortfolioEntry && t.ident == state_.editing->ident) found = true;
    if (!found) {
      usable_ = false;
      return;
    }
  }
  // Gets the entries an exit can go against, with the exit under edit passed in when updating. An
  // empty result makes the dialog unusable.
  open_ = OpenEntriesForExit(state_.transactions, updating_ ? &*state_.editing : nullptr);
  if (open_.empty()) {
    usable_ = false;
    return;
  }
  const int order = DayFirstDates ? 1 : 0;
  for (const PortfolioActivity& e : open_) {
    char text[160];
    // The columns are symbol left in 12, side left in 6, date right in 10 and price right in 12
    // with four decimals. snprintf keeps each line within the 160-character buffer.
    std::snprintf(text, sizeof text, "%-12s %-6s %10s %12s", e.symbol, e.ls == 1 ? "Short" : "Long",
                  FormatDateInt(order, e.date).c_str(), FormatFixed(e.price, 4).c_str());
    entries->addItem(text);
  }
  // Connected before a row is selected, so the setCurrentRow calls below already run EntrySelected
  // and fill shares, leverage, side and label.
  connect(entries, &QListWidget::currentRowChanged, this, &PositionExitDialog::EntrySelected);
  auto recalc = [this] { Recalculate(); };
  connect(price, &QLineEdit::textEdited, this, recalc);
  connect(shares, &QLineEdit::textEdited, this, recalc);
  connect(commission, &QLineEdit::textEdited, this, recalc);
  connect(fees, &QLineEdit::textEdited, this, recalc);
  connect(date, &DateEdit::DateChanged, this, recalc);
  // A new exit defaults to today and the first open entry, with the focus on the price.
  if (!updating_) {
    date->Setup(TodayDate(), 0);
    entries->setCurrentRow(0);
    price->setFocus();
    return;
  }
  const PortfolioTransaction& t = *state_.editing;
  // The row whose ident matches the edited exit is selected, and the list is then locked so the
  // exit stays on its entry.
  for (size_t i = 0; i < open_.size(); ++i)
    if (open_[i].ident == t.ident) entries->setCurrentRow(static_cast<int>(i));
  entries->setEnabled(false);
  date->Setup(t.date, 0);
  Show(price, DialogCompactText(t.price));
  Show(shares, DialogCompactText(t.shares));
  Show(commission, DialogCompactText(t.comm));
  Show(fees, DialogCompactText(t.fees));
  closePosition->setChecked(t.closepos != 0);
  // As in the entry dialog, the stored total replaces the recomputed one after Recalculate.
  Recalculate();
  Show(total, DialogAmountText(t.trdamt));
  findChild<QPushButton*>("cancelButton")->setFocus();
}

int PositionExitDialog::exec() {
  // An unusable dialog never opens: it shows why and returns 0. The ident search is repeated to
  // tell a missing entry from a portfolio with no open positions. Both leave open_ empty, because
  // construction stops before filling it when the entry is missing.
  if (!usable_) {
    if (updating_ && open_.empty() && state_.editing) {
      bool found = false;
      for (const PortfolioActivity& t : state_.transactions)
        if (t.type == kPortfolioEntry && t.ident == state_.editing->ident) found = true;
      if (!found) {
        ShowMessageBox(parentWidget(), "The Entry into the selected position was not found.", "Entry Not Found",
                       MB_OK | MB_ICONINFORMATION);
        return 0;
      }
    }
    ShowMessageBox(parentWidget(), "There are currently no Open Positions in the Portfolio.", "No Positions to Exit",
                   MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  return QDialog::exec();
}

const PortfolioActivity* PositionExitDialog::SelectedEntry() const {
  const int row = entries->currentRow();
  // Null when no row is current (currentRow gives -1) or the row is beyond the open entries.
  return row >= 0 && row < static_cast<int>(open_.size()) ? &open_[static_cast<size_t>(row)] : nullptr;
}

PortfolioSecurity PositionExitDialog::Security(const PortfolioTransaction& entry) {
  if (!state_.market) return {};
  return SecurityForDialog(*state_.market, entry.symbol);
}

void PositionExitDialog::EntrySelected() {
  const PortfolioActivity* entry = SelectedEntry();
  if (!entry) return;
  const PortfolioSecurity security = Security(*entry);
  // Only a new exit takes the entry's remaining shares as its default; an edited exit keeps its
  // stored share count.
  if (!updating_) Show(shares, DialogCompactText(entry->remainingShares));
  const double lev = ExitLeverage(security, *entry);
  Show(leverage, lev == 0 ? "0" : DialogCompactText(lev));
  position->setCurrentIndex(entry->ls == 1 ? 1 : 0);
  // A short stock position shows a debit; every other case, including a short future or forex,
  // shows a credit.
  totalLabel->setText(entry->ls == 1 && IsStock(security.kind) ? "Total Debit:" : "Total Credit:");
  Recalculate();
}

void PositionExitDialog::Recalculate() {
  const PortfolioActivity* entry = SelectedEntry();
  if (!entry) return;
  const PortfolioSecurity security = Security(*entry);
  const double x = Number(price);
  double rate = 1;
  // A forex rate is fetched only once a non-zero exit price is typed. Until then the figures use
  // rate 1.
  if (security.kind == kPortfolioForex && state_.market && x != 0)
    rate = state_.market->ConversionRate(entry->symbol, DateIntToDayNumber(ReadDateEdit(date)), entry->ls, x);
  const ExitFigures f =
      ComputeExitFigures(security, *entry, x, Number(shares), Number(commission) + Number(fees), rate);
  Show(amount, DialogAmountText(f.positionAmount));
  Show(total, DialogAmountText(f.total));
}

void PositionExitDialog::Save() {
  const PortfolioActivity* entry = SelectedEntry();
  if (!entry) return;
  const PortfolioSecurity security = Security(*entry);
  PositionForm form;
  form.exit = true;
  form.symbol = entry->symbol;
  form.date = ReadDateEdit(date);
  form.price = Text(price);
  form.shares = Text(shares);
  form.commission = Text(commission);
  form.fees = Text(fees);
  form.total = Text(total);
  // The exit being edited gives its own shares back to the limit.
  form.remainingShares = entry->remainingShares + (updating_ && state_.editing ? state_.editing->shares : 0);
  // The entry's date is passed to the check, and the last argument is true for futures and forex.
  const DialogCheck check = CheckPositionForm(form, state_.portfolio, true, true, entry->date, !IsStock(security.kind));
  if (!check.Passed()) {
    Refuse(this, check,
           {{kPortfolioDateField, date}, {kPortfolioExitPriceField, price}, {kPortfolioSharesField, shares},
            {kPortfolioCommissionField, commission}, {kPortfolioFeesField, fees}, {kPortfolioTotalField, total}});
    return;
  }
  PortfolioTransaction row = updating_ ? *state_.editing : PortfolioTransaction{};
  row.portident = state_.portfolio.portident;
  row.type = kPortfolioExit;
  // The exit row carries its entry's ident; the constructor matches an edited exit to its entry by
  // that ident.
  row.ident = entry->ident;
  std::snprintf(row.symbol, sizeof row.symbol, "%s", entry->symbol);
  row.date = form.date;
  row.ls = entry->ls;
  row.price = Number(price);
  row.shares = Number(shares);
  row.comm = Number(commission);
  row.fees = Number(fees);
  row.trdamt = Number(total);
  row.closepos = closePosition->isChecked() ? 1 : 0;
  if (IsStock(security.kind)) {
    row.posamt = Number(amount);
    row.leverage = Number(leverage);
  } else {
    row.posamt = row.trdamt - row.comm - row.fees;
    row.leverage = 0;
  }
  // Without a market the exit is not saved and the dialog stays open.
  if (!state_.market) return;
  // Besides the row, the save takes the edit flag, the market and the shared settings. Any
  // non-zero result other than kExitBeyondPosition leaves the dialog open without a rebuild.
  const int saved = SavePortfolioExit(row, updating_, *state_.market, state_.settings);
  if (saved == kExitBeyondPosition) {
    // The stored exits leave less than the loaded ones did (they changed meanwhile).
    Refuse(this, ExitBeyondPositionCheck(0), {{kPortfolioSharesField, shares}});
    return;
  }
  if (saved != 0) return;
  RebuildWindow(state_);
  accept();
}

// ---- Portfolio Cash Transaction ----

CashTransactionDialog::CashTransactionDialog(QWidget* parent, PortfolioWindowState& state)
    : QDialog(parent), state_(state) {
  setObjectName("portfolio-cash");
  setWindowTitle("Portfolio Cash Transaction");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  description = new QLineEdit(this);
  description->setObjectName("description");
  description->setMaxLength(50);
  description->setMinimumWidth(280);
  date = new DateEdit(this);
  date->setObjectName("date");
  amount = NumberEdit(this, "amount");
  includeGainLoss = new QCheckBox("Include Amount as a Gain or Loss to the Portfolio", this);
  includeGainLoss->setObjectName("includeGainLoss");
  form->addRow("Description:", description);
  form->addRow("Date:", date);
  form->addRow("Amount:", amount);
  layout->addLayout(form);
  layout->addWidget(includeGainLoss);
  okButton = AddButtons(this, layout, "OK");
  connect(okButton, &QPushButton::clicked, this, &CashTransactionDialog::Save);
  // The optional's presence alone picks edit mode here; the dialog keeps no separate flag.
  if (!state_.editing) {
    date->Setup(TodayDate(), 0);
    description->setFocus();
  } else {
    const PortfolioTransaction& t = *state_.editing;
    date->Setup(t.date, 0);
    description->setText(t.desc);
    Show(amount, DialogCompactText(t.amt));
    // Only a stored includegl of exactly 1 checks the box.
    includeGainLoss->setChecked(t.includegl == 1);
    findChild<QPushButton*>("cancelButton")->setFocus();
  }
}

void CashTransactionDialog::Save() {
  const DateInt day = ReadDateEdit(date);
  // The date, the description text and the amount text are checked against the portfolio before
  // anything is built.
  const DialogCheck check = CheckCashForm(day, Text(description), Text(amount), state_.portfolio);
  if (!check.Passed()) {
    Refuse(this, check, {{kPortfolioDateField, date}, {kPortfolioDescriptionField, description},
                         {kPortfolioAmountField, amount}});
    return;
  }
  // An update keeps the stored transaction's other fields; a new cash row starts
  // value-initialized.
  PortfolioTransaction row = state_.editing ? *state_.editing : PortfolioTransaction{};
  row.portident = state_.portfolio.portident;
  row.date = day;
  std::string desc = Text(description);
  while (!desc.empty() && desc.back() == ' ') desc.pop_back();
  // Trailing blanks are removed and the text is cut to fit the fixed description buffer.
  std::snprintf(row.desc, sizeof row.desc, "%s", desc.c_str());
  row.amt = Number(amount);
  row.includegl = includeGainLoss->isChecked() ? 1 : 0;
  if (SavePortfolioCash(row) != 0) return;
  RebuildWindow(state_);
  accept();
}

// ---- Portfolio Shares Calculation ----

SharesCalculationDialog::SharesCalculationDialog(QWidget* parent, PortfolioWindowState& state)
    : QDialog(parent), state_(state) {
  setObjectName("portfolio-shares");
  setWindowTitle("Portfolio Shares Calculation");
  auto* layout = new QVBoxLayout(this);
  // These figures are computed once, when the dialog opens, from the shared portfolio state. The
  // read-only group does not follow later edits.
  const TradeAmountFigures figures = ComputeTradeAmountFigures(state_.portfolio, state_.transactions, state_.rows,
                                                               state_.report.OpenPositionCount);
  auto* group = new QGroupBox("Portfolio Trade Amount", this);
  auto* groupForm = new QFormLayout(group);
  auto shown = [this](const std::string& text, const char* name) {
    QLineEdit* edit = ReadOnlyEdit(this);
    edit->setObjectName(name);
    Show(edit, text);
    return edit;
  };
  groupForm->addRow("Initial Equity:", shown(DialogAmountText(figures.initialEquity), "initialEquity"));
  groupForm->addRow("Realized Equity:", shown(DialogAmountText(figures.realizedEquity), "realizedEquity"));
  groupForm->addRow("Portfolio Size:", shown(std::to_string(figures.portfolioSize), "portfolioSize"));
  groupForm->addRow("Portfolio Filled:", shown(std::to_string(figures.filled), "portfolioFilled"));
  groupForm->addRow("Reinvest Profits:", shown(figures.reinvest ? "Yes (Variable Trade Equity)" : "No (Fixed Trade Equity)",
                                               "reinvestProfits"));
  groupForm->addRow("Trade Amount:", shown(DialogAmountText(figures.tradeAmount), "portfolioTradeAmount"));
  layout->addWidget(group);

  auto* calc = new QGroupBox("Shares Calculation", this);
  auto* grid = new QGridLayout(calc);
  symbol = new QLineEdit(this);
  symbol->setObjectName("symbol");
  symbol->setMaxLength(15);
  tradeAmount = NumberEdit(this, "tradeAmount");
  // Pre-filled with the portfolio's trade amount but editable, so shares can be worked out for any
  // amount.
  Show(tradeAmount, DialogAmountText(figures.tradeAmount));
  price = NumberEdit(this, "price");
  commission = NumberEdit(this, "commission");
  fees = NumberEdit(this, "fees");
  shares = ReadOnlyEdit(this);
  shares->setObjectName("shares");
  summary = new QLabel(this);
  summary->setObjectName("summary");
  int row = 0;
  grid->addWidget(new QLabel("Symbol:", this), row, 0);
  grid->addWidget(symbol, row, 1);
  grid->addWidget(LookupButton(this, symbol), row++, 2);
  grid->addWidget(new QLabel("Trade Amount:", this), row, 0);
  grid->addWidget(tradeAmount, row++, 1);
  grid->addWidget(new QLabel("Current Price:", this), row, 0);
  grid->addWidget(price, row++, 1);
  grid->addWidget(new QLabel("Commission:", this), row, 0);
  grid->addWidget(commission, row++, 1);
  grid->addWidget(new QLabel("Fees:", this), row, 0);
  grid->addWidget(fees, row++, 1);
  grid->addWidget(new QLabel("Shares:", this), row, 0);
  grid->addWidget(shares, row, 1);
  grid->addWidget(summary, row++, 2);
  layout->addWidget(calc);

  auto* bands = new QHBoxLayout;
  const auto values = CurrentSystemValues();
  // Builds one band box: an editable percent pre-filled with the given value, and a read-only
  // price that RecalculatePrices fills. The band prices stay blank until a price is typed.
  auto band = [&](const char* title, QLineEdit*& percent, QLineEdit*& bandPrice, double value, const char* name) {
    auto* box = new QGroupBox(title, this);
    auto* boxForm = new QFormLayout(box);
    percent = NumberEdit(this, name);
    Show(percent, DialogCompactText(value));
    bandPrice = ReadOnlyEdit(this);
    boxForm->addRow("Percent:", percent);
    boxForm->addRow("Price:", bandPrice);
    bands->addWidget(box);
  };
  // Above reads and saves system value 300, Below reads and saves 299. Both fall back to 5 when
  // there are no system values.
  band("Above", abovePercent, abovePrice, values ? values->PortfolioPercent300 : 5.0, "abovePercent");
  band("Below", belowPercent, belowPrice, values ? values->PortfolioPercent299 : 5.0, "belowPercent");
  layout->addLayout(bands);
  doneButton = AddButtons(this, layout, "Done");
  doneButton->setObjectName("doneButton");
  connect(doneButton, &QPushButton::clicked, this, &SharesCalculationDialog::Done);

  auto recalc = [this] { Recalculate(); };
  connect(symbol, &QLineEdit::textEdited, this, recalc);
  connect(tradeAmount, &QLineEdit::textEdited, this, recalc);
  connect(commission, &QLineEdit::textEdited, this, recalc);
  connect(fees, &QLineEdit::textEdited, this, recalc);
  // Only a price edit updates both the shares and the band prices. Percent edits move only their
  // band prices.
  connect(price, &QLineEdit::textEdited, this, [this] {
    Recalculate();
    RecalculatePrices();
  });
  connect(abovePercent, &QLineEdit::textEdited, this, &SharesCalculationDialog::RecalculatePrices);
  connect(belowPercent, &QLineEdit::textEdited, this, &SharesCalculationDialog::RecalculatePrices);
  price->setFocus();
}

void SharesCalculationDialog::Recalculate() {
  const std::string code = TrimBlanks(Text(symbol));
  const PortfolioSecurity security = state_.market ? SecurityForDialog(*state_.market, code) : PortfolioSecurity{};
  const double p = Number(price);
  double rate = 1;
  if (security.kind == kPortfolioForex && state_.market && p != 0)
    rate = state_.market->ConversionRate(code, DateIntToDayNumber(TodayDate()), 0, p);
  // The amount net of costs only gates the computation; the full trade amount and the costs go to
  // ComputeSharesFigures separately. Example: 1000 minus 10 minus 5 leaves 985, which is non-zero,
  // so shares are computed. A zero net amount or price leaves the last shares and summary on
  // display.
  const double a = Number(tradeAmount) - Number(commission) - Number(fees);
  if (a == 0 || p == 0) return;
  const SharesFigures f = ComputeSharesFigures(security, Number(tradeAmount), p, Number(commission), Number(fees), rate);
  Show(shares, FormatFixed(f.shares, 0));
  summary->setText(QString::fromStdString(SharesTotalText(f.total, PortfolioCurrency())));
}

void SharesCalculationDialog::RecalculatePrices() {
  const double p = Number(price);
  // Nothing changes until a price is typed. A zero percent leaves that band's previous price
  // shown.
  if (p == 0) return;
  const double below = Number(belowPercent);
  const double above = Number(abovePercent);
  std::string text;
  if (below != 0) {
    FormatDecimal(PriceBelow(p, below), text, 1, 4);
    Show(belowPrice, text);
  }
  if (above != 0) {
    FormatDecimal(PriceAbove(p, above), text, 1, 4);
    Show(abovePrice, text);
  }
}

void SharesCalculationDialog::Done() {
  // Only Done stores the percents. Closing the dialog any other way, such as with Escape, which
  // rejects a QDialog, keeps the old values.
  const double above = Number(abovePercent);
  const double below = Number(belowPercent);
  // The values are changed in memory first and then written to SystemDb under settings 300 and
  // 299. The write results are not checked.
  ChangeSystemValues([above, below](SystemValues& values) {
    values.PortfolioPercent300 = above;
    values.PortfolioPercent299 = below;
  });
  // The text "X" marks a saved value, so that a saved 0 stays 0.
  (void)PutSetting(&SystemDb, 300, 0, 0, above, "X");
  (void)PutSetting(&SystemDb, 299, 0, 0, below, "X");
  accept();
}

}  // namespace mv
