/*
 * Builds the Import Prices dialog and turns its controls into one ImportPricesJobRequest. The
 * constructor creates the shared controls, one page per source in a QStackedWidget, and the
 * pageOf_ map from source code to page. ApplySource runs at start and on every source change: it
 * shows that source's page and resets the multiplier, the first date and the fundamentals box for
 * it. accept checks the date selection first, then the chosen source's page, and on a refusal
 * focuses the widget mapped to the failing field; only when both pass does it fill the common
 * request fields, queue the job and close.
 */
#include "import/ui/ImportPricesDialog.h"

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
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/HelpTopic.h"
#include "core/ui/DateEdit.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "import/ImportPricesDialogLogic.h"
#include "jobs/JobQueue.h"
#include "jobs/ui/AsciiFormatGroup.h"
#include "jobs/ui/ImportSchedulePages.h"
#include "jobs/ui/ProcessorWindow.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {
namespace {

// Converts with an explicit length, so the string_view need not be null-terminated.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

// Creates a combo with an object name, so it can be found by name among the dialog's children.
QComboBox* NamedCombo(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  return combo;
}

// Shows the refusal, then moves focus to the widget that fields maps to the failing field id; an
// id with no entry, or a null widget, leaves the focus where it was.
void ShowRefusal(QWidget* owner, const DialogCheck& check, const std::map<int, QWidget*>& fields) {
  ShowCheck(owner, check);
  if (auto it = fields.find(check.field); it != fields.end() && it->second) it->second->setFocus();
}

}  // namespace

// ---- ASCII Format Import ----

class AsciiFormatPage : public QWidget {
 public:
  // Wraps an AsciiFormatGroup and converts between the AsciiPageState that LoadAsciiPage returns
  // and the AsciiSourceState the group shows; fields maps field ids to the group's controls so a
  // refusal can focus them.
  explicit AsciiFormatPage(QWidget* parent) : QWidget(parent) {
    setObjectName("asciiPage");
    static const char* const labels[5] = {"Stock String:", "Index String:", "Mutual Fund String:", "Futures String:",
                                          "Forex String:"};
    group_ = new AsciiFormatGroup(kAsciiPageFields, labels, Q("Record Layout:"), this);
    const AsciiPageState state = LoadAsciiPage();
    AsciiSourceState shown;
    shown.directory = state.directory;
    // The layout is held as a list of codes but shown as text joined by commas: codes {3, 1, 7}
    // become "3,1,7", and an empty list stays "".
    for (int32_t code : state.layout) shown.layout += (shown.layout.empty() ? "" : ",") + std::to_string(code);
    shown.delimiter = state.delimiter;
    shown.symbolSource = state.symbolSource;
    shown.product = state.product;
    shown.bypassHeader = state.bypassHeader;
    for (int i = 0; i < 5; ++i) shown.strings[i] = state.strings[i];
    group_->Show(shown, true);
    fields[kAsciiDirectoryEdit] = group_->directory;
    fields[kAsciiLayoutList] = group_->layout->LayoutList();
    // The five string edits take consecutive field ids starting at kAsciiStockStringEdit, in the
    // order of the labels above.
    for (int i = 0; i < 5; ++i) fields[kAsciiStockStringEdit + i] = group_->strings[i];
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(group_);
  }

  AsciiPageState State() const {
    const AsciiSourceState values = group_->Values();
    AsciiPageState s;
    s.directory = values.directory;
    // The layout is read back as codes from the layout editor, not parsed from the comma-joined
    // text in values.
    s.layout = group_->layout->editor.Codes();
    s.delimiter = values.delimiter;
    s.symbolSource = values.symbolSource;
    s.product = values.product;
    s.bypassHeader = values.bypassHeader;
    for (int i = 0; i < 5; ++i) s.strings[i] = values.strings[i];
    return s;
  }

  std::map<int, QWidget*> fields;

 private:
  AsciiFormatGroup* group_;
};

// ---- MetaStock Format Import ----

class MetaStockFormatPage : public QWidget {
 public:
  // Loads the MetaStock page state, shows its folders, product, exchange and index prefix, and
  // maps the folder list so a refusal can focus it.
  explicit MetaStockFormatPage(QWidget* parent) : QWidget(parent) {
    setObjectName("metaStockPage");
    const MetaStockPageState state = LoadMetaStockPage();
    auto* group = new QGroupBox(Q("MetaStock Format Import"), this);
    folders_ = new MetaStockFolderList(state.folders, false, group);
    folders_->list->setObjectName("directoriesList");
    product_ = NamedCombo(group, "metaStockProductCombo");
    for (const MetaStockProductChoice& p : kMetaStockProducts) product_->addItem(Q(p.label), p.product);
    SelectComboByData(product_, state.product);
    exchange_ = new QLineEdit(group);
    exchange_->setObjectName("exchangeEdit");
    exchange_->setMaxLength(35);
    exchange_->setText(Q(state.exchange));
    prefix_ = new QLineEdit(group);
    prefix_->setObjectName("prefixEdit");
    prefix_->setMaxLength(15);
    prefix_->setText(Q(state.indexPrefix));
    auto* form = new QFormLayout;
    form->addRow(Q("Product:"), product_);
    form->addRow(Q("Exchange:"), exchange_);
    form->addRow(Q("Index Symbols Begin With:"), prefix_);
    auto* v = new QVBoxLayout(group);
    v->addWidget(folders_, 1);
    v->addLayout(form);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    fields[kMetaStockFolderList] = folders_->list;
    connect(product_, &QComboBox::currentIndexChanged, this,
            [this] { prefix_->setEnabled(MetaStockPrefixEnabled(product_->currentData().toInt())); });
    // The product was selected before the connect above, so this call sets the prefix field's
    // enabled state for that first product.
    prefix_->setEnabled(MetaStockPrefixEnabled(product_->currentData().toInt()));
  }
  // The page's settings are kept when the dialog closes, whichever way.
  ~MetaStockFormatPage() override { StoreMetaStockPage(State()); }

  MetaStockPageState State() const {
    MetaStockPageState s;
    s.folders = folders_->Folders();
    // The product is read from the combo's item data, not from its label.
    s.product = product_->currentData().toInt();
    s.exchange = S(exchange_->text());
    s.indexPrefix = S(prefix_->text());
    return s;
  }

  std::map<int, QWidget*> fields;

 private:
  MetaStockFolderList* folders_;
  QComboBox* product_;
  QLineEdit *exchange_, *prefix_;
};

// ---- Quotes Plus Settings ----

class QuotesPlusPage : public QWidget {
 public:
  // Five check boxes, one per Quotes Plus data kind, initialised from LoadQuotesPlusPage.
  explicit QuotesPlusPage(QWidget* parent) : QWidget(parent) {
    setObjectName("quotesPlusPage");
    const QuotesPlusBoxes state = LoadQuotesPlusPage();
    auto* group = new QGroupBox(Q("Quotes Plus Settings"), this);
    auto* v = new QVBoxLayout(group);
    const char* labels[5] = {"Import Stock Data", "Import Mutual Fund Data", "Import Futures Individual Contracts",
                             "Import Futures Continuous Contracts", "Import Futures Cash Contracts"};
    const bool values[5] = {state.stock, state.mutualFunds, state.individualContracts, state.continuousContracts,
                            state.cashContracts};
    // The box index follows the labels and values arrays, and State reads the boxes back in the
    // same order, so all three must stay aligned with the member order of QuotesPlusBoxes.
    for (int i = 0; i < 5; ++i) {
      boxes_[i] = new QCheckBox(Q(labels[i]), group);
      boxes_[i]->setObjectName(QString("quotesPlusBox%1").arg(i));
      boxes_[i]->setChecked(values[i]);
      v->addWidget(boxes_[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    layout->addStretch();
  }
  QuotesPlusBoxes State() const {
    return {boxes_[0]->isChecked(), boxes_[1]->isChecked(), boxes_[2]->isChecked(), boxes_[3]->isChecked(),
            boxes_[4]->isChecked()};
  }

 private:
  // Zero-initialised here; the constructor sets every entry.
  QCheckBox* boxes_[5] = {};
};

// ---- The dialog ----

ImportPricesDialog::ImportPricesDialog(QMdiArea* mdi, QWidget* parent) : QDialog(parent), mdi_(mdi) {
  setObjectName("importPricesDialog");
  setWindowTitle(Q("Import Prices"));
  source_ = NamedCombo(this, "sourceCombo");
  // Each item carries its source code as item data, which Source() reads back.
  for (const SourceChoice& c : kImportPriceSources) source_->addItem(Q(c.label), c.source);

  auto* fundamentalsGroup = new QGroupBox(Q("Fundamental Data"), this);
  fundamentals_ = new QCheckBox(Q("Import Fundamental Data"), fundamentalsGroup);
  fundamentals_->setObjectName("importFundamentals");
  (new QVBoxLayout(fundamentalsGroup))->addWidget(fundamentals_);

  auto* volumeGroup = new QGroupBox(Q("Volume Adjustment"), this);
  multiplier_ = new QLineEdit(volumeGroup);
  multiplier_->setObjectName("multiplierEdit");
  multiplier_->setMaxLength(20);
  // Accepts digits with at most one dot, including an empty text or a lone ".": "12.5" is allowed,
  // while "1.2.3" and "-1" cannot be typed.
  multiplier_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*[.]?[0-9]*"), multiplier_));
  auto* volumeForm = new QFormLayout(volumeGroup);
  volumeForm->addRow(Q("Multiply Volume By:"), multiplier_);

  auto* optionsGroup = new QGroupBox(Q("Options"), this);
  auto* optionsBox = new QVBoxLayout(optionsGroup);
  for (int i = 0; i < 3; ++i) {
    options_[i] = new QRadioButton(Q(kImportPriceOptions[i]), optionsGroup);
    options_[i]->setObjectName(QString("option%1").arg(i));
    optionsBox->addWidget(options_[i]);
  }
  // The first option starts checked; accept turns the checked option into 0, 1 or 2.
  options_[0]->setChecked(true);

  auto* datesGroup = new QGroupBox(Q("Date Selection (optional)"), this);
  useFirst_ = new QCheckBox(Q("First Date to Include:"), datesGroup);
  useFirst_->setObjectName("useFirstDate");
  useLast_ = new QCheckBox(Q("Last Date to Include:"), datesGroup);
  useLast_->setObjectName("useLastDate");
  first_ = new DateEdit(datesGroup);
  first_->setObjectName("firstDate");
  last_ = new DateEdit(datesGroup);
  last_->setObjectName("lastDate");
  // The first date starts at 19800101 and the last at today; ApplySource sets the first date again
  // for each source.
  first_->Setup(19800101, 0);
  last_->Setup(DayNumberToDateInt(TodayDayNumber()), 0);
  // Both editors start disabled to match their unchecked boxes; the toggled connections below keep
  // each editor in step with its box.
  first_->setEnabled(false);
  last_->setEnabled(false);
  // The same picture text, chosen by DayFirstDates, is shown beside both dates.
  const QString picture = Q(ImportDatePicture(DayFirstDates.load() != 0));
  auto* dateGrid = new QGridLayout(datesGroup);
  dateGrid->addWidget(useFirst_, 0, 0);
  dateGrid->addWidget(first_, 0, 1);
  dateGrid->addWidget(new QLabel(picture, datesGroup), 0, 2);
  dateGrid->addWidget(useLast_, 1, 0);
  dateGrid->addWidget(last_, 1, 1);
  dateGrid->addWidget(new QLabel(picture, datesGroup), 1, 2);
  for (auto [box, date] : {std::pair{useFirst_, first_}, std::pair{useLast_, last_}})
    connect(box, &QCheckBox::toggled, date, &QWidget::setEnabled);

  // The pages of the sources, one shown at a time; TeleChart 2007 has none.
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("sourcePages");
  auto* none = new QWidget(pages_);
  none->setObjectName("noPage");
  // Yahoo and MSN use pages from the shared factory; the other sources use the local page classes
  // above.
  yahoo_ = CreatePriceSourcePage(PRICE_SOURCE_YAHOO, nullptr, 0, pages_);
  msn_ = CreatePriceSourcePage(PRICE_SOURCE_MSN, nullptr, 0, pages_);
  quotesPlus_ = new QuotesPlusPage(pages_);
  metaStock_ = new MetaStockFormatPage(pages_);
  ascii_ = new AsciiFormatPage(pages_);
  // TeleChart maps to the empty page, so switching to it hides the previous source's page.
  pageOf_ = {{PRICE_SOURCE_YAHOO, yahoo_},           {PRICE_SOURCE_MSN, msn_},
             {PRICE_SOURCE_TELECHART, none},         {PRICE_SOURCE_QUOTES_PLUS, quotesPlus_},
             {PRICE_SOURCE_METASTOCK, metaStock_},   {PRICE_SOURCE_ASCII, ascii_}};
  // Pages are added in combo order, but ApplySource selects a page by widget through pageOf_, so
  // the stack order does not decide which page shows.
  for (const SourceChoice& c : kImportPriceSources) pages_->addWidget(pageOf_[c.source]);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("okButton");
  auto* help = buttons->addButton(Q("&Help"), QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  // accepted goes to the overridden accept, which can refuse and keep the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &ImportPricesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ImportPricesDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10207); });

  auto* top = new QGridLayout;
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(new QLabel(Q("Source Type:"), this));
  sourceRow->addWidget(source_, 1);
  top->addLayout(sourceRow, 0, 0);
  top->addWidget(fundamentalsGroup, 1, 0);
  top->addWidget(volumeGroup, 2, 0);
  top->addWidget(optionsGroup, 0, 1, 2, 1);
  top->addWidget(datesGroup, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pages_, 1);
  layout->addWidget(buttons);

  // The initial source is selected before the index signal is connected, so the explicit
  // ApplySource call below sets up the first page exactly once.
  SelectComboByData(source_, InitialImportSource());
  connect(source_, &QComboBox::currentIndexChanged, this, [this] { ApplySource(); });
  ApplySource();
}

ImportPricesDialog::~ImportPricesDialog() = default;

// Returns the current item's data; with no current item, toInt gives 0.
int32_t ImportPricesDialog::Source() const { return source_->currentData().toInt(); }

// Returns null for a source missing from pageOf_; ApplySource then leaves the current page shown.
QWidget* ImportPricesDialog::PageOf(int32_t source) const {
  auto it = pageOf_.find(source);
  return it == pageOf_.end() ? nullptr : it->second;
}

void ImportPricesDialog::ApplySource() {
  const int32_t source = Source();
  // A remembered value of 0 counts as none, and the field keeps whatever text it had, which can be
  // the previous source's value.
  const double remembered = GetSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, source);
  if (remembered != 0) multiplier_->setText(Q(VolumeMultiplierText(remembered)));
  if (QWidget* page = PageOf(source)) pages_->setCurrentWidget(page);
  // Each source change resets the first date: MSN starts at GetDefaultHistoryStart, every other
  // source at 19800101. The use checkbox is left as it was.
  first_->Setup(source == PRICE_SOURCE_MSN ? GetDefaultHistoryStart() : 19800101, 0);
  // Only TeleChart and Quotes Plus offer fundamentals; for any other source the box is disabled
  // and unchecked.
  const bool fundamentals = source == PRICE_SOURCE_TELECHART || source == PRICE_SOURCE_QUOTES_PLUS;
  fundamentals_->setEnabled(fundamentals);
  fundamentals_->setChecked(fundamentals && ImportFundamentalsTicked());
}

void ImportPricesDialog::accept() {
  const int32_t source = Source();
  // Stays 2 when neither of the first two buttons is checked; the value becomes
  // request.clearPrevious.
  int option = 2;
  if (options_[0]->isChecked()) option = 0;
  else if (options_[1]->isChecked()) option = 1;

  // The date pickers can always take focus on a refusal. Page widgets are added in the switch, and
  // insert keeps these two entries if a page uses the same id.
  std::map<int, QWidget*> fields = {{kImportFirstDatePicker, first_}, {kImportLastDatePicker, last_}};
  // Commits the typed text before it is read, so text still being edited is the text that gets
  // checked.
  first_->CommitText();
  last_->CommitText();
  ImportDateSelection dates{useFirst_->isChecked(), S(first_->Text()), useLast_->isChecked(), S(last_->Text())};
  int32_t firstDate = 0, lastDate = 0;
  // Dates are checked before the page, so a bad date refuses without reading or storing any page;
  // on a pass firstDate and lastDate receive the values used in the request.
  if (DialogCheck check = CheckImportDates(dates, &firstDate, &lastDate); !check.Passed()) {
    ShowRefusal(this, check, fields);
    return;
  }

  ImportPricesJobRequest request;
  const std::string multiplierText = S(multiplier_->text());
  const double multiplier = ParseVolumeMultiplier(multiplierText);
  // This runs before the source page is checked, so the source and multiplier are passed on even
  // when the page check below refuses.
  RememberImportSource(source, multiplier);

  // TeleChart and Quotes Plus leave this default-constructed, since they have no page to check.
  DialogCheck check;
  switch (source) {
    case PRICE_SOURCE_TELECHART: FillFundamentals(fundamentals_->isChecked(), request); break;
    case PRICE_SOURCE_QUOTES_PLUS:
      FillFundamentals(fundamentals_->isChecked(), request);
      FillQuotesPlus(quotesPlus_->State(), request);
      break;
    case PRICE_SOURCE_METASTOCK:
      // The MetaStock page stores its state in its destructor, whether or not this check passes.
      check = CheckMetaStockPage(metaStock_->State(), request);
      fields.insert(metaStock_->fields.begin(), metaStock_->fields.end());
      break;
    case PRICE_SOURCE_ASCII: {
      const AsciiPageState page = ascii_->State();
      check = CheckAsciiPage(page, request);
      // The ASCII state is stored only when its check passes.
      if (check.Passed()) StoreAsciiPage(page);
      fields.insert(ascii_->fields.begin(), ascii_->fields.end());
      break;
    }
    default: {
      // Every source not handled above uses a price source page: MSN uses its own, and any other
      // value uses the Yahoo page.
      PriceSourcePage* page = source == PRICE_SOURCE_MSN ? msn_ : yahoo_;
      std::vector<std::string> f = PricesPageFields(PricesPageState{source});
      // The page checks its entries and writes them, with the multiplier text, into f; only on a
      // pass is the request rebuilt from f.
      check = page->Save(multiplierText, 0, f);
      fields.insert(page->fields.begin(), page->fields.end());
      if (check.Passed()) request = RequestFromPriceFields(f);
      break;
    }
  }
  if (!check.Passed()) {
    ShowRefusal(this, check, fields);
    return;
  }
  // These common fields are set last and replace whatever the Fill, Check and rebuild steps wrote
  // into the request.
  request.source = source;
  request.clearPrevious = option;
  request.firstDate = firstDate;
  request.lastDate = lastDate;
  request.volumeMultiplier = multiplier;
  request.scheduleIdent = 0;
  // The Processor window is shown before queueing, and only when an MDI area was given.
  if (mdi_) ShowProcessorWindow(mdi_);
  // A job that cannot be queued is logged as such in the event log.
  (void)QueueImportPricesJob(this, request);
  // queued_ records the request whatever QueueImportPricesJob returned, and Queued() hands it out.
  queued_ = request;
  QDialog::accept();
}

// Returns 0 whether the dialog was accepted or cancelled.
int ImportPricesCommand(QMdiArea* mdi, QWidget* owner) {
  ImportPricesDialog dialog(mdi, owner);
  dialog.exec();
  return 0;
}

}  // namespace mv
