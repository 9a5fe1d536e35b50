/*
 * Builds the schedule pages that import prices, fundamentals and sectors, and the MetaStock folder
 * list they share. The prices page holds the common choices and, whenever its source combo
 * changes, swaps in a source sub-page made by CreatePriceSourcePage. Each sub-page loads its own
 * state from the stored fields, and its Save runs after BuildSettings has built the common fields.
 * Every page keeps a map from check field ids to controls, so a refused check can put the focus on
 * the control it names. The file and sector-filter openers are process-wide callbacks, set and
 * read under one mutex.
 */
#include "jobs/ui/ImportSchedulePages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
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
#include <QVBoxLayout>
#include <mutex>
#include <optional>

#include "core/Files.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "core/WindowHelpers.h"
#include "core/ui/DateEdit.h"
#include "core/ui/DialogHelpers.h"
#include "jobs/ui/AsciiFormatGroup.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {
namespace {

// Uses the view's data and size rather than a terminator, so a view into a larger string converts
// only its own slice.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

// Guards both opener callbacks. Readers copy the callback under the lock and call it after the
// lock is released, so a callback that calls one of the setters cannot deadlock on this mutex.
std::mutex openerMutex;
FileOpener fileOpener;
SectorFilterOpener sectorFilterOpener;

// Opens a file through the installed opener and returns its result. With no opener installed it
// falls back to OpenDocument and returns 0. It is handed to EditSymbolListFile and EditSectorFile
// as their way to show a file.
int OpenWithDesktop(const std::string& path) {
  FileOpener opener;
  {
    std::lock_guard<std::mutex> lock(openerMutex);
    opener = fileOpener;
  }
  if (opener) return opener(path);
  // OpenDocument tells the user itself, with the file's place, when no program opens it.
  (void)OpenDocument(path);
  return 0;
}

// maxLength caps what the user can type. The object name is set only when one is given, so the
// control can then be found by that name.
QLineEdit* Edit(QWidget* parent, int maxLength, const char* name = nullptr) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(maxLength);
  if (name) edit->setObjectName(name);
  return edit;
}

QComboBox* Combo(QWidget* parent, const char* name = nullptr) {
  auto* combo = new QComboBox(parent);
  if (name) combo->setObjectName(name);
  return combo;
}

// A refusal shown, with the focus on its control when the map holds it.
void ShowRefusal(QWidget* owner, const DialogCheck& check, const std::map<int, QWidget*>& fields) {
  // The refusal is shown first and the focus moves afterwards. A field id that is missing from the
  // map, or mapped to null, leaves the focus where it was.
  ShowCheck(owner, check);
  if (auto it = fields.find(check.field); it != fields.end() && it->second) it->second->setFocus();
}

// ---- Source sub-pages of the Import Prices page ----

using SourcePage = PriceSourcePage;

// Serves both TeleChart and Quotes Plus. Only Quotes Plus gets the group of five settings boxes;
// for TeleChart boxes_ stays all null.
class FundamentalsSourcePage : public SourcePage {
 public:
  FundamentalsSourcePage(int32_t source, const std::vector<std::string>* stored, QWidget* parent)
      : SourcePage(parent), source_(source) {
    const FundamentalsSourceState state =
        source == PRICE_SOURCE_QUOTES_PLUS ? LoadQuotesPlusSource(stored) : LoadTeleChartSource(stored);
    // multiplier belongs to the base page. ImportPricesPage::ShowSourcePage copies it into its
    // volume edit when it is not empty.
    multiplier = LoadVolumeMultiplier(source, stored);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(Q("Fundamental Data"), this);
    fundamentals_ = new QCheckBox(Q("Import Fundamental Data"), group);
    fundamentals_->setObjectName("importFundamentals");
    fundamentals_->setChecked(state.importFundamentals);
    (new QVBoxLayout(group))->addWidget(fundamentals_);
    layout->addWidget(group);
    if (source == PRICE_SOURCE_QUOTES_PLUS) {
      auto* settings = new QGroupBox(Q("Quotes Plus Settings"), this);
      auto* v = new QVBoxLayout(settings);
      const char* labels[5] = {"Import Stock Data", "Import Mutual Fund Data", "Import Futures Individual Contracts",
                               "Import Futures Continuous Contracts", "Import Futures Cash Contracts"};
      const bool values[5] = {state.boxes.stock, state.boxes.mutualFunds, state.boxes.individualContracts,
                              state.boxes.continuousContracts, state.boxes.cashContracts};
      // The order of labels and values must match the order in which Save packs the five boxes
      // into state.boxes.
      for (int i = 0; i < 5; ++i) {
        boxes_[i] = new QCheckBox(Q(labels[i]), settings);
        boxes_[i]->setObjectName(QString("quotesPlusBox%1").arg(i));
        boxes_[i]->setChecked(values[i]);
        v->addWidget(boxes_[i]);
      }
      layout->addWidget(settings);
    }
    layout->addStretch();
  }

  // m is the volume multiplier text and f is the common field list built by BuildSettings. The
  // source's Build function checks the state and writes into f.
  DialogCheck Save(const std::string& m, int32_t, std::vector<std::string>& f) override {
    FundamentalsSourceState state;
    state.importFundamentals = fundamentals_->isChecked();
    // TeleChart returns before boxes_ is read, because those boxes were never created for it.
    if (source_ != PRICE_SOURCE_QUOTES_PLUS) return BuildTeleChartSource(state, m, f);
    state.boxes = {boxes_[0]->isChecked(), boxes_[1]->isChecked(), boxes_[2]->isChecked(), boxes_[3]->isChecked(),
                   boxes_[4]->isChecked()};
    return BuildQuotesPlusSource(state, m, f);
  }

 private:
  int32_t source_;
  QCheckBox* fundamentals_;
  QCheckBox* boxes_[5] = {};
};

class MetaStockSourcePage : public SourcePage {
 public:
  // Edits the MetaStock folders, the product, the exchange and the index-symbol prefix.
  // scheduleIdent is passed on to the loader and, in Save, to the builder.
  MetaStockSourcePage(const std::vector<std::string>* stored, int32_t scheduleIdent, QWidget* parent)
      : SourcePage(parent) {
    const MetaStockSourceState state = LoadMetaStockSource(stored, scheduleIdent);
    multiplier = LoadVolumeMultiplier(PRICE_SOURCE_METASTOCK, stored);
    auto* group = new QGroupBox(Q("MetaStock Format Import"), this);
    // false lets Delete All run without a selected row in the list.
    folders_ = new MetaStockFolderList(state.folders, false, group);
    product_ = Combo(group, "productCombo");
    for (const MetaStockProductChoice& p : kMetaStockProducts) product_->addItem(Q(p.label), p.product);
    SelectComboByData(product_, state.product);
    // The widths come from the job request, so typed text can never exceed what the request
    // stores.
    exchange_ = Edit(group, static_cast<int>(ImportPricesJobRequest::kMetaStockExchangeWidth), "exchangeEdit");
    exchange_->setText(Q(state.exchange));
    prefix_ = Edit(group, static_cast<int>(ImportPricesJobRequest::kIndexPrefixWidth), "prefixEdit");
    prefix_->setText(Q(state.indexPrefix));
    // The folder list's inner list widget is what takes the focus when a check refuses the
    // folders.
    fields = {{kMetaStockFolderList, folders_->list}, {kMetaStockExchangeEdit, exchange_}, {kMetaStockPrefixEdit, prefix_}};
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
    // The prefix edit is enabled only for products that MetaStockPrefixEnabled accepts. It is
    // recomputed on every product change and once at the end of construction.
    connect(product_, &QComboBox::currentIndexChanged, this, [this] { Enable(); });
    Enable();
  }

  DialogCheck Save(const std::string& m, int32_t ident, std::vector<std::string>& f) override {
    MetaStockSourceState state;
    state.folders = folders_->Folders();
    state.product = product_->currentData().toInt();
    state.exchange = S(exchange_->text());
    state.indexPrefix = S(prefix_->text());
    return BuildMetaStockSource(state, m, ident, f);
  }

 private:
  void Enable() { prefix_->setEnabled(MetaStockPrefixEnabled(product_->currentData().toInt())); }

  MetaStockFolderList* folders_;
  QComboBox* product_;
  QLineEdit *exchange_, *prefix_;
};

// Serves MSN Money and Yahoo!, and any other source that CreatePriceSourcePage does not list,
// since that is its default case.
class InternetSourcePage : public SourcePage {
 public:
  InternetSourcePage(int32_t source, const std::vector<std::string>* stored, QWidget* parent)
      : SourcePage(parent), source_(source) {
    const InternetSourceState state = LoadInternetSource(source, stored);
    // The stored settings count as this source's own only when their first field parses to this
    // source's number. Only then is the stored volume multiplier used; otherwise the multiplier
    // loader gets null.
    const bool own = stored && Q((*stored)[0]).toInt() == source;
    multiplier = LoadVolumeMultiplier(source, own ? stored : nullptr);
    auto* group = new QGroupBox(Q(source == PRICE_SOURCE_MSN ? "MSN Money" : "Yahoo! Settings"), this);
    country_ = Combo(group, "countryCombo");
    for (const std::string& c : InternetCountries(source)) country_->addItem(Q(c));
    // On a combo that is not editable, setCurrentText only selects an item that matches the text.
    country_->setCurrentText(Q(state.country));
    // Yahoo! Finance takes typed list names; MSN Money only the lists there are.
    const bool editable = source == PRICE_SOURCE_YAHOO;
    securities_ = Combo(group, "securitiesCombo");
    indexes_ = Combo(group, "indexesCombo");
    for (QComboBox* list : {securities_, indexes_}) {
      list->setEditable(editable);
      // lineEdit exists only on an editable combo, so the 80-character cap is applied just for
      // Yahoo!.
      if (editable) list->lineEdit()->setMaxLength(80);
      list->setMinimumContentsLength(24);
    }
    // Runs after editability is set, so FillLists can put remembered names that have no file back
    // into the editable combos.
    FillLists(state.securitiesList, state.indexesList);
    auto* editSecurities = new QPushButton(Q("&Edit"), group);
    editSecurities->setObjectName("editSecuritiesButton");
    auto* editIndexes = new QPushButton(Q("&Edit"), group);
    editIndexes->setObjectName("editIndexesButton");
    sector_ = Combo(group, "sectorCombo");
    for (const std::string& name : InternetSectorChoices()) sector_->addItem(Q(name));
    sector_->setCurrentText(Q(state.sector));
    extension_ = Edit(group, 10, "extensionEdit");
    extension_->setText(Q(state.extension));
    timeout_ = Edit(group, 3, "timeoutEdit");
    // The digits-only validator together with the 3-character limit allows an empty field or any
    // value from 0 to 999.
    timeout_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), timeout_));
    timeout_->setText(Q(state.timeout));
    current_ = new QCheckBox(Q("Import Current Prices"), group);
    current_->setChecked(state.currentPrices);
    fields = {{kSecuritiesListEdit, securities_}, {kIndexesListEdit, indexes_}, {kTimeoutEdit, timeout_},
              {kExtensionEdit, extension_}};

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(Q("Country:"), group), 0, 0);
    grid->addWidget(country_, 0, 1);
    grid->addWidget(new QLabel(Q("Securities:"), group), 1, 0);
    grid->addWidget(securities_, 1, 1);
    grid->addWidget(editSecurities, 1, 2);
    grid->addWidget(new QLabel(Q("Indexes:"), group), 2, 0);
    grid->addWidget(indexes_, 2, 1);
    grid->addWidget(editIndexes, 2, 2);
    grid->addWidget(new QLabel(Q("Sector:"), group), 3, 0);
    grid->addWidget(sector_, 3, 1);
    grid->addWidget(new QLabel(Q("Extension:"), group), 4, 0);
    grid->addWidget(extension_, 4, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(Q("Timeout:"), group), 5, 0);
    grid->addWidget(timeout_, 5, 1, Qt::AlignLeft);
    grid->addWidget(current_, 6, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    layout->addStretch();

    // A country change refills both lists for the new country with no remembered name. It also
    // overwrites any typed extension with that country's suffix.
    connect(country_, &QComboBox::currentIndexChanged, this, [this] {
      FillLists("", "");
      extension_->setText(Q(CountrySuffix(source_, S(country_->currentText()))));
    });
    connect(editSecurities, &QPushButton::clicked, this, [this] { EditList(false); });
    connect(editIndexes, &QPushButton::clicked, this, [this] { EditList(true); });
  }

  DialogCheck Save(const std::string& m, int32_t, std::vector<std::string>& f) override {
    return BuildInternetSource(source_, State(), m, f);
  }

 private:
  InternetSourceState State() const {
    InternetSourceState s;
    s.country = S(country_->currentText());
    s.securitiesList = S(securities_->currentText());
    s.indexesList = S(indexes_->currentText());
    s.sector = S(sector_->currentText());
    s.timeout = S(timeout_->text());
    s.extension = S(extension_->text());
    s.currentPrices = current_->isChecked();
    return s;
  }
  // Lists 0 and 1 are the securities and indexes files of this source and country.
  void FillLists(const std::string& securities, const std::string& indexes) {
    const std::string country = S(country_->currentText());
    FillSymbolListCombo(securities_, InternetSourceWord(source_), country, 0, securities);
    FillSymbolListCombo(indexes_, InternetSourceWord(source_), country, 1, indexes);
    // A remembered name that is not (yet) a file still shows in the editable lists.
    if (securities_->isEditable() && !securities.empty()) securities_->setCurrentText(Q(securities));
    if (indexes_->isEditable() && !indexes.empty()) indexes_->setCurrentText(Q(indexes));
  }
  // Passes the typed or chosen list name on, with OpenWithDesktop as the way to open the file. A
  // refusal focuses the securities or indexes combo through fields.
  void EditList(bool index) {
    QComboBox* list = index ? indexes_ : securities_;
    const DialogCheck check =
        EditSymbolListFile(source_, S(country_->currentText()), index, S(list->currentText()), OpenWithDesktop);
    if (!check.Passed()) ShowRefusal(this, check, fields);
  }

  int32_t source_;
  QComboBox *country_, *securities_, *indexes_, *sector_;
  QLineEdit *extension_, *timeout_;
  QCheckBox* current_;
};

// Wraps the shared ASCII format group. The stored fields are shown through the group and read back
// through its Values.
class AsciiSourcePage : public SourcePage {
 public:
  AsciiSourcePage(const std::vector<std::string>* stored, QWidget* parent) : SourcePage(parent) {
    // These five labels label the product string edits in order: equity, index, mutual fund,
    // futures, forex.
    static const char* const labels[5] = {"Equity String:", "Index String:", "Mutual Fund String:", "Futures String:",
                                          "Forex String:"};
    group_ = new AsciiFormatGroup(kAsciiLayoutFields, labels, Q("Field Sequence:"), this);
    // LoadAsciiSource fills multiplier through the pointer while it builds the state that the
    // group shows.
    group_->Show(LoadAsciiSource(stored, &multiplier));
    fields = {{kLayoutDirectoryEdit, group_->directory}, {kLayoutList, group_->layout->LayoutList()}};
    // The five string edits take consecutive field ids from kEquityStringEdit, so those ids must
    // stay contiguous and in label order.
    for (int i = 0; i < 5; ++i) fields[kEquityStringEdit + i] = group_->strings[i];
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(group_);
  }

  DialogCheck Save(const std::string& m, int32_t, std::vector<std::string>& f) override {
    return BuildAsciiSource(group_->Values(), m, f);
  }

 private:
  AsciiFormatGroup* group_;
};

}  // namespace

// TeleChart and Quotes Plus share one page class. Every source not named here gets an Internet
// page.
PriceSourcePage* CreatePriceSourcePage(int32_t source, const std::vector<std::string>* stored, int32_t scheduleIdent,
                                       QWidget* parent) {
  switch (source) {
    case PRICE_SOURCE_TELECHART:
    case PRICE_SOURCE_QUOTES_PLUS: return new FundamentalsSourcePage(source, stored, parent);
    case PRICE_SOURCE_METASTOCK: return new MetaStockSourcePage(stored, scheduleIdent, parent);
    case PRICE_SOURCE_ASCII: return new AsciiSourcePage(stored, parent);
    default: return new InternetSourcePage(source, stored, parent);
  }
}

namespace {

// ---- Import Prices ----

class ImportPricesPage : public SchedulePage {
 public:
  ImportPricesPage(const Schedule* record, QWidget* parent) : SchedulePage(parent) {
    setObjectName("importPricesPage");
    // stored_ stays empty when there is no record; the schedule ident is 0 for a new schedule.
    stored_ = StoredPriceFields(record);
    scheduleIdent_ = record ? record->ident : 0;
    const PricesPageState state = LoadPricesPage(record);
    source_ = Combo(this, "sourceCombo");
    for (const SourceChoice& c : kPriceSourceChoices) source_->addItem(Q(c.label), c.source);
    keep_ = new QRadioButton(Q("Import Prices and Symbols"), this);
    clear_ = new QRadioButton(Q("Import Prices and Symbols - Clear Previous Prices"), this);
    clear_->setObjectName("clearRadio");
    (state.clearPrevious ? clear_ : keep_)->setChecked(true);
    useFirst_ = new QCheckBox(Q("First Date to Include:"), this);
    useFirst_->setObjectName("useFirstDate");
    useLast_ = new QCheckBox(Q("Last Date to Include:"), this);
    useLast_->setObjectName("useLastDate");
    first_ = new DateEdit(this);
    first_->setObjectName("firstDate");
    last_ = new DateEdit(this);
    last_->setObjectName("lastDate");
    first_->Setup(state.firstDate, 1);
    last_->Setup(state.lastDate, 1);
    useFirst_->setChecked(state.useFirstDate);
    useLast_->setChecked(state.useLastDate);
    multiplier_ = Edit(this, 20, "multiplierEdit");
    // Accepts digits with at most one dot, for example "1.5", ".5" or "10.", up to 20 characters.
    multiplier_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*[.]?[0-9]*"), multiplier_));
    // Only the page's own field is listed here. ShowSourcePage merges in the sub-page's fields.
    fields_ = {{kVolumeMultiplierEdit, multiplier_}};

    auto* dates = new QGroupBox(Q("Date Selection (optional)"), this);
    auto* dateGrid = new QGridLayout(dates);
    dateGrid->addWidget(useFirst_, 0, 0);
    dateGrid->addWidget(first_, 0, 1);
    dateGrid->addWidget(useLast_, 1, 0);
    dateGrid->addWidget(last_, 1, 1);
    // An empty container with a layout, so sub-pages can be added to it and later deleted from it.
    sourceArea_ = new QWidget(this);
    (new QVBoxLayout(sourceArea_))->setContentsMargins(0, 0, 0, 0);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(Q("Source Type:"), this), 0, 0);
    top->addWidget(source_, 0, 1);
    top->addWidget(keep_, 1, 0, 1, 2);
    top->addWidget(clear_, 2, 0, 1, 2);
    top->addWidget(dates, 3, 0, 1, 2);
    top->addWidget(new QLabel(Q("Multiply Volume By:"), this), 4, 0);
    top->addWidget(multiplier_, 4, 1, Qt::AlignLeft);
    top->setRowStretch(5, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(sourceArea_, 1);

    // The source is selected before the index-change handler is connected. Loading therefore does
    // not reset the first date, and the first sub-page is built explicitly at the end.
    SelectComboByData(source_, state.source);
    // Each date edit is enabled only while its checkbox is checked, and the toggled signal keeps
    // it that way.
    for (auto [box, date] : {std::pair{useFirst_, first_}, std::pair{useLast_, last_}}) {
      date->setEnabled(box->isChecked());
      connect(box, &QCheckBox::toggled, date, &QWidget::setEnabled);
    }
    // Changing the source resets the first date to that source's default before the sub-page is
    // rebuilt.
    connect(source_, &QComboBox::currentIndexChanged, this, [this] {
      first_->Setup(FirstDateForSource(Source()), 0);
      ShowSourcePage();
    });
    ShowSourcePage();
  }

  DialogCheck BuildSettings(int32_t ident, std::string* settings) override {
    PricesPageState state;
    state.source = Source();
    state.clearPrevious = clear_->isChecked();
    state.useFirstDate = useFirst_->isChecked();
    state.useLastDate = useLast_->isChecked();
    // Typed text that has not been committed yet is committed before Read, so it counts.
    first_->CommitText();
    last_->CommitText();
    state.firstDate = first_->Read();
    state.lastDate = last_->Read();
    // The common fields go in first, and the sub-page then adds its own. A refusal returns before
    // *settings is written, so it stays unchanged on failure.
    std::vector<std::string> fields = PricesPageFields(state);
    const DialogCheck check = sourcePage_->Save(S(multiplier_->text()), ident, fields);
    if (!check.Passed()) return check;
    *settings = JoinPriceSettings(fields);
    return {};
  }

 private:
  int32_t Source() const { return source_->currentData().toInt(); }

  // Deleting the previous sub-page removes it from the area; on the first call sourcePage_ is null
  // and the delete does nothing. Every sub-page gets the same stored fields, and each loader
  // decides whether they apply.
  void ShowSourcePage() {
    delete sourcePage_;
    const std::vector<std::string>* stored = stored_ ? &*stored_ : nullptr;
    sourcePage_ = CreatePriceSourcePage(Source(), stored, scheduleIdent_, sourceArea_);
    sourcePage_->setObjectName("sourcePage");
    sourceArea_->layout()->addWidget(sourcePage_);
    // A sub-page with no multiplier leaves the edit as it was, keeping the user's value.
    if (!sourcePage_->multiplier.empty()) multiplier_->setText(Q(sourcePage_->multiplier));
    // Ids at or above kSourcePageField belong to the sub-page. They are dropped before the new
    // sub-page's map is merged in, so no stale control stays reachable.
    std::erase_if(fields_, [](const auto& f) { return f.first >= kSourcePageField; });
    fields_.insert(sourcePage_->fields.begin(), sourcePage_->fields.end());
  }

  std::optional<std::vector<std::string>> stored_;
  int32_t scheduleIdent_ = 0;
  QComboBox* source_;
  QRadioButton *keep_, *clear_;
  QCheckBox *useFirst_, *useLast_;
  DateEdit *first_, *last_;
  QLineEdit* multiplier_;
  QWidget* sourceArea_;
  SourcePage* sourcePage_ = nullptr;
};

// ---- Import Fundamentals ----

class ImportFundamentalsPage : public SchedulePage {
 public:
  // Edits the directory, the naming, delimiter and header choices, and the record layout used for
  // fundamentals imports.
  ImportFundamentalsPage(const Schedule* record, QWidget* parent) : SchedulePage(parent) {
    setObjectName("importFundamentalsPage");
    const FundamentalsPageState state = LoadFundamentalsPage(record);
    directory_ = Edit(this, 240, "directoryEdit");
    directory_->setText(Q(state.directory));
    auto* browse = new QPushButton(Q("Browse"), this);
    subDirs_ = Combo(this, "subDirectoriesCombo");
    // The combo indices are the stored values: setCurrentIndex loads them and BuildSettings reads
    // currentIndex. Item order is therefore the encoding; for example Tab is 1 and Yes is 1.
    for (const char* t : {"none", "Contain Symbol", "Contain YYYYMMDD"}) subDirs_->addItem(Q(t));
    fileNames_ = Combo(this, "fileNamesCombo");
    for (const char* t : {"not relevant", "Contain Symbol", "Contain YYYYMMDD"}) fileNames_->addItem(Q(t));
    delimiter_ = Combo(this);
    for (const char* t : {"Comma", "Tab"}) delimiter_->addItem(Q(t));
    bypass_ = Combo(this);
    for (const char* t : {"No", "Yes"}) bypass_->addItem(Q(t));
    subDirs_->setCurrentIndex(state.subDirectories);
    fileNames_->setCurrentIndex(state.fileNames);
    delimiter_->setCurrentIndex(state.delimiter);
    bypass_->setCurrentIndex(state.bypassHeader);
    keep_ = new QCheckBox(Q("Keep Existing Fundamentals When Possible"), this);
    keep_->setChecked(state.keepExisting);
    layout_ = new LayoutEditorWidget(kFundamentalsLayoutFields, Q("Record Layout:"), this);
    layout_->Load(state.layout);
    // The editor's selection and the list's current row are set together, so the cursor starts on
    // the first layout field when there is one.
    if (!layout_->editor.layout.empty()) {
      layout_->editor.layoutSelection = 0;
      layout_->LayoutList()->setCurrentRow(0);
    }
    fields_ = {{kLayoutDirectoryEdit, directory_}, {kLayoutList, layout_->LayoutList()}};

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(Q("Directory:"), this), 0, 0);
    grid->addWidget(directory_, 0, 1, 1, 3);
    grid->addWidget(browse, 0, 4);
    grid->addWidget(new QLabel(Q("Sub Directories:"), this), 1, 0);
    grid->addWidget(subDirs_, 1, 1);
    grid->addWidget(new QLabel(Q("Filenames:"), this), 1, 2);
    grid->addWidget(fileNames_, 1, 3);
    grid->addWidget(new QLabel(Q("Delimiter:"), this), 2, 0);
    grid->addWidget(delimiter_, 2, 1);
    grid->addWidget(new QLabel(Q("Bypass Header:"), this), 2, 2);
    grid->addWidget(bypass_, 2, 3);
    grid->addWidget(keep_, 3, 0, 1, 4);
    grid->addWidget(layout_, 4, 0, 1, 5);
    grid->setRowStretch(4, 1);
    // Lets the user pick the directory with a folder dialog, which fills directory_.
    connect(browse, &QPushButton::clicked, this,
            [this] { BrowseFolderIntoItem(this, Q("Locate Fundamentals Directory"), directory_); });
  }

  DialogCheck BuildSettings(int32_t, std::string* settings) override {
    FundamentalsPageState s;
    s.directory = S(directory_->text());
    s.subDirectories = subDirs_->currentIndex();
    s.fileNames = fileNames_->currentIndex();
    s.delimiter = delimiter_->currentIndex();
    s.bypassHeader = bypass_->currentIndex();
    s.keepExisting = keep_->isChecked();
    // The layout is passed as the editor itself, not as the text of the list.
    return BuildFundamentalsSettings(s, layout_->editor, settings);
  }

 private:
  QLineEdit* directory_;
  QComboBox *subDirs_, *fileNames_, *delimiter_, *bypass_;
  QCheckBox* keep_;
  LayoutEditorWidget* layout_;
};

// ---- Import Sectors ----

class ImportSectorsPage : public SchedulePage {
 public:
  // state_ is kept because the sub-page is rebuilt from it on each source change. Switching away
  // and back shows the loaded values again, not edits made before the switch.
  ImportSectorsPage(const Schedule* record, QWidget* parent) : SchedulePage(parent), state_(LoadSectorsPage(record)) {
    setObjectName("importSectorsPage");
    source_ = Combo(this, "sourceCombo");
    for (const SourceChoice& c : kSectorSourceChoices) source_->addItem(Q(c.label), c.source);
    SelectComboByData(source_, state_.source);
    auto* filter = new QPushButton(Q("&Filter..."), this);
    filter->setObjectName("filterButton");
    keep_ = new QCheckBox(Q("Keep Existing Sectors"), this);
    keep_->setObjectName("keepSectors");
    keep_->setChecked(state_.keepExisting);
    sourceArea_ = new QWidget(this);
    (new QVBoxLayout(sourceArea_))->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Q("Source Type:"), this));
    top->addWidget(source_, 1);
    top->addWidget(filter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(sourceArea_, 1);
    layout->addWidget(keep_);
    // Connected after the initial selection, so the first sub-page comes only from the explicit
    // call below.
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { ShowSourcePage(); });
    connect(filter, &QPushButton::clicked, this, [this] { OpenFilter(); });
    ShowSourcePage();
  }

  // Copies the opener under the lock. With no opener installed, or while a sector import job is
  // running, it shows the CheckSectorFilter result instead of opening the filter.
  void OpenFilter() {
    SectorFilterOpener opener;
    {
      std::lock_guard<std::mutex> lock(openerMutex);
      opener = sectorFilterOpener;
    }
    if (!opener || CurrentJobType.load() == JOB_IMPORT_SECTORS) {
      ShowCheck(this, CheckSectorFilter());
      return;
    }
    // Passes the current sub-page's values. Controls that the current source lacks contribute
    // false, an empty name or no folders.
    opener(this, source_->currentData().toInt(), watchLists_ && watchLists_->isChecked(),
           sectorFile_ ? TrimBlanksRight(S(sectorFile_->currentText())) : std::string(),
           folders_ ? folders_->Folders() : std::vector<std::string>{});
  }

  // Only the current source's controls exist, so the other members of s keep their
  // SectorsPageState defaults.
  DialogCheck BuildSettings(int32_t ident, std::string* settings) override {
    SectorsPageState s;
    s.source = source_->currentData().toInt();
    s.keepExisting = keep_->isChecked();
    if (watchLists_) s.watchLists = watchLists_->isChecked();
    if (sectorFile_) s.sectorFile = S(sectorFile_->currentText());
    if (folders_) s.folders = folders_->Folders();
    return BuildSectorsSettings(s, ident, settings);
  }

 private:
  // Deleting sub_ also destroys the controls inside it. That is why every control pointer is
  // nulled: OpenFilter and BuildSettings test those pointers.
  void ShowSourcePage() {
    delete sub_;
    sub_ = nullptr;
    watchLists_ = nullptr;
    sectorFile_ = nullptr;
    folders_ = nullptr;
    std::erase_if(fields_, [](const auto& f) { return f.first >= kSourcePageField; });
    const int32_t source = source_->currentData().toInt();
    // Quotes Plus has no sub-page, so the area stays empty and no source fields are mapped.
    if (source == PRICE_SOURCE_QUOTES_PLUS) return;
    sub_ = new QWidget(sourceArea_);
    sub_->setObjectName("sourcePage");
    auto* v = new QVBoxLayout(sub_);
    v->setContentsMargins(0, 0, 0, 0);
    if (source == PRICE_SOURCE_TELECHART) {
      auto* group = new QGroupBox(Q("TeleChart 2007 Import"), sub_);
      watchLists_ = new QCheckBox(Q("Import Watch Lists"), group);
      watchLists_->setObjectName("watchLists");
      watchLists_->setChecked(state_.watchLists);
      (new QVBoxLayout(group))->addWidget(watchLists_);
      v->addWidget(group);
      v->addStretch();
    } else if (source == PRICE_SOURCE_METASTOCK) {
      auto* group = new QGroupBox(Q("MetaStock Import"), sub_);
      folders_ = new MetaStockFolderList(state_.folders, true, group);
      (new QVBoxLayout(group))->addWidget(folders_);
      v->addWidget(group);
      fields_[kMetaStockFolderList] = folders_->list;
    } else {
      auto* group = new QGroupBox(Q("ASCII Import"), sub_);
      sectorFile_ = Combo(group, "sectorFileCombo");
      sectorFile_->setEditable(true);
      // Names the user types in are inserted in alphabetical order among the listed files.
      sectorFile_->setInsertPolicy(QComboBox::InsertAlphabetically);
      sectorFile_->setMinimumContentsLength(24);
      FillSectorListCombo(sectorFile_, state_.sectorFile);
      auto* edit = new QPushButton(Q("&Edit"), group);
      edit->setObjectName("editSectorFileButton");
      auto* h = new QHBoxLayout(group);
      h->addWidget(new QLabel(Q("Sector File:"), group));
      h->addWidget(sectorFile_, 1);
      h->addWidget(edit);
      v->addWidget(group);
      v->addStretch();
      fields_[kSectorFileEdit] = sectorFile_;
      // Opens the named sector file through OpenWithDesktop. A refusal focuses the sector file
      // combo.
      connect(edit, &QPushButton::clicked, this, [this] {
        const DialogCheck check = EditSectorFile(S(sectorFile_->currentText()), OpenWithDesktop);
        if (!check.Passed()) ShowRefusal(this, check, fields_);
      });
    }
    sourceArea_->layout()->addWidget(sub_);
  }
  SectorsPageState state_;
  QComboBox* source_;
  QCheckBox* keep_;
  QWidget* sourceArea_;
  QWidget* sub_ = nullptr;
  QCheckBox* watchLists_ = nullptr;
  QComboBox* sectorFile_ = nullptr;
  MetaStockFolderList* folders_ = nullptr;
};

}  // namespace

// The new opener is moved in under the same lock that readers take when they copy it.
void SetScheduleFileOpener(FileOpener opener) {
  std::lock_guard<std::mutex> lock(openerMutex);
  fileOpener = std::move(opener);
}

void SetSectorFilterOpener(SectorFilterOpener opener) {
  std::lock_guard<std::mutex> lock(openerMutex);
  sectorFilterOpener = std::move(opener);
}

// The pages are created with parent as their Qt parent, which deletes them along with itself.
SchedulePage* CreateImportPricesPage(const Schedule* record, QWidget* parent) {
  return new ImportPricesPage(record, parent);
}
SchedulePage* CreateImportSectorsPage(const Schedule* record, QWidget* parent) {
  return new ImportSectorsPage(record, parent);
}
SchedulePage* CreateImportFundamentalsPage(const Schedule* record, QWidget* parent) {
  return new ImportFundamentalsPage(record, parent);
}

// ---- The MetaStock Format folder list ----

MetaStockFolderList::MetaStockFolderList(const std::vector<std::string>& folders, bool deleteAllNeedsSelection,
                                         QWidget* parent, const char* deleteAllText, int32_t browseSetting)
    : QWidget(parent), deleteAllNeedsSelection_(deleteAllNeedsSelection), browseSetting_(browseSetting) {
  // The list starts with the given folders in their given order.
  list = new QListWidget(this);
  list->setObjectName("folderList");
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (const std::string& folder : folders) list->addItem(Q(folder));
  auto* add = new QPushButton(Q("&Add"), this);
  add->setObjectName("addFolderButton");
  auto* remove = new QPushButton(Q("&Delete"), this);
  remove->setObjectName("deleteFolderButton");
  // With no text given, the two defaults differ only in the mnemonic letter: L when a selection is
  // needed, A otherwise.
  if (deleteAllText == nullptr) deleteAllText = deleteAllNeedsSelection ? "Delete A&ll" : "Delete &All";
  auto* removeAll = new QPushButton(Q(deleteAllText), this);
  removeAll->setObjectName("deleteAllFoldersButton");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addWidget(removeAll);
  buttons->addStretch();
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(new QLabel(Q("Directories:"), this));
  v->addWidget(list, 1);
  v->addLayout(buttons);
  // The dialog starts at the folder derived from browseSetting_. Cancelling returns an empty
  // string, and then nothing is added.
  connect(add, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, Q("MetaStock Format Directory"),
                                                             Q(FileDialogStart(MetaStockBrowseStart(browseSetting_))),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) AddFolder(S(folder));
  });
  connect(remove, &QPushButton::clicked, this, &MetaStockFolderList::DeleteSelected);
  connect(removeAll, &QPushButton::clicked, this, &MetaStockFolderList::DeleteAll);
}

// Returns the folders in the order they are shown in the list.
std::vector<std::string> MetaStockFolderList::Folders() const {
  std::vector<std::string> folders;
  for (int i = 0; i < list->count(); ++i) folders.push_back(S(list->item(i)->text()));
  return folders;
}

void MetaStockFolderList::AddFolder(const std::string& folder) {
  std::vector<std::string> folders = Folders();
  DialogCheck check;
  // A negative row means refused, and the check is shown. Otherwise the row is where the folder
  // is. For example, with 3 folders a returned 3 appends a new row, while a returned 1 selects the
  // existing row 1 without emitting changed.
  const int row = AddMetaStockFolder(folder, folders, &check, browseSetting_);
  if (row < 0) {
    ShowCheck(this, check);
    return;
  }
  const bool added = row >= list->count();
  if (added) list->addItem(Q(folder));
  list->setCurrentRow(row);
  if (added) emit changed();
}

void MetaStockFolderList::DeleteSelected() {
  const int row = list->currentRow();
  // Both a current row and a selected item are needed; otherwise only the no-items message is
  // shown.
  if (row < 0 || list->selectedItems().isEmpty()) {
    ShowNoItems(this);
    return;
  }
  // Only Yes deletes; No and Cancel both leave the list unchanged.
  if (ShowMessageBox(this, "Are you sure you want to delete the selected item?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  delete list->takeItem(row);
  // takeItem removes the row and the delete frees the item. The removed row index then goes to
  // ListSelectClamped to place the cursor.
  ListSelectClamped(list, row);
  emit changed();
}

void MetaStockFolderList::DeleteAll() {
  // A selection is required only when the list was built with deleteAllNeedsSelection. The sectors
  // page passes true and the prices source page passes false.
  if (deleteAllNeedsSelection_ && (list->currentRow() < 0 || list->selectedItems().isEmpty())) {
    ShowNoItems(this);
    return;
  }
  if (ShowMessageBox(this, "Are you sure you want to delete the entire list?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  list->clear();
  emit changed();
}

}  // namespace mv
