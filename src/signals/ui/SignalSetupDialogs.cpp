/*
 * Provides the editors behind the Signals Listing: the listing of stored signal setups, the tabbed
 * Signal Setup dialog, the Signal System editor it opens for each system row, the E-mail Address
 * editor, and the Advanced header/footer dialog. The listing loads a setup record and hands it to
 * SignalSetupDialog, which copies it into setup_. That dialog keeps its systems in items_ in
 * memory, editing them through SignalSystemSetupDialog, whose accepted item is copied back. Its OK
 * validates everything and saves the setup, its systems and its checked recipient idents in one
 * SaveSignalSetupForm call. Recipients behave differently: the E-mail Address dialog and the
 * Delete button write to the recipient store at once, so those changes stay even if the setup
 * dialog is then cancelled.
 */
#include "signals/ui/SignalSetupDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "core/FixedText.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "core/WindowHelpers.h"
#include "core/ui/DateEdit.h"
#include "setups/FormulaVerifiers.h"
#include "setups/MultiSystems.h"
#include "setups/StrategySetupForm.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "setups/ui/SetupPages.h"
#include "setups/ui/VariablesBox.h"
#include "formula/ui/FormulaEdit.h"
#include "signals/SignalSetupForms.h"
#include "signals/SignalSetups.h"
#include "signals/ui/SignalDialogButtons.h"
#include "signals/ui/SignalMergeDialogs.h"

namespace mv {
namespace {

// Reads a fixed-size char field that may have no terminator: strnlen stops at size, so a 50-byte
// name with no NUL yields all 50 characters and one with a NUL at 7 yields 7.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
// Deduces N from the array, so struct members such as s.name can be passed directly with their
// full declared size.
template <size_t N>
std::string Field(const char (&text)[N]) {
  return Field(text, N);
}
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }

// Shows a DialogCheck's text and title with an OK button, as information unless the caller passes
// another icon.
void Tell(QWidget* owner, const DialogCheck& check, unsigned icon = MB_ICONINFORMATION) {
  ShowMessageBox(owner, check.text, check.title, MB_OK | icon);
}

QPushButton* NamedButton(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  return button;
}

QLineEdit* NamedEdit(const char* name, int maxLength, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  return edit;
}

// Only Yes counts as consent; No, Cancel and closing the box all return false.
bool AskYes(QWidget* owner, const std::string& text, const std::string& title) {
  return ShowMessageBox(owner, text, title, MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
}

// The date pickers of the Options page: a stored day, or 1 January 1900 when none.
void ShowOptionDate(DateEdit* edit, QCheckBox* check, int32_t day) {
  check->setChecked(day != 0);
  // The picker always shows some date, but accept reads it only when the checkbox is ticked and
  // stores 0 otherwise, so the 1900 placeholder is never saved.
  edit->Setup(day != 0 ? DayNumberToDateInt(day) : 19000101, 0);
  edit->setEnabled(day != 0);
}

}  // namespace

// ---- Signal System Setup ----

SignalSystemSetupDialog::SignalSystemSetupDialog(QWidget* parent, const SignalSystemItem* editing, bool copy,
                                                 std::vector<SignalSystem> others)
    : QDialog(parent), others_(std::move(others)) {
  // others_ holds the setup's other systems and is passed to CheckSignalSystem on OK; callers
  // leave out the system being edited so it is not compared with itself.
  setObjectName("signal-system-setup");
  setWindowTitle("Signal System Setup");
  name = NamedEdit("name", 50, this);
  sector = new QComboBox(this);
  sector->setObjectName("sector");
  for (const MemberChoice& choice : LoadSystemSetupChoices().sectors) sector->addItem(Q(choice.name));
  // Guarantees the all-securities choice exists, at the top, even when the sectors list lacks it;
  // a pgp_ident of 0 is shown as this choice.
  if (sector->findText(kSignalAllSecurities) < 0) sector->insertItem(0, kSignalAllSecurities);
  priority = NamedEdit("priority", 3, this);
  // Only digits are accepted, including an empty text; with the 3-character limit the priority
  // stays within 0 to 999.
  priority->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), priority));
  // Default for a new system; an edited system overwrites it with its stored priority further
  // down.
  priority->setText("5");
  side = new QComboBox(this);
  side->setObjectName("side");
  side->addItems({"Long", "Short"});

  tabs = new QTabWidget(this);
  tabs->setObjectName("tabs");
  BuildGeneralPage();
  // The Rank Selection and Order Types pages come from the strategy setup pages; their variables
  // boxes are hidden in this dialog.
  rank = new RankPage(tabs);
  orders = new OrderTypesPage(tabs);
  if (rank->variables) rank->variables->hide();
  if (orders->variables) orders->variables->hide();
  tabs->addTab(rank, "Rank Selection");
  tabs->addTab(orders, "Order Types");

  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  top->addWidget(new QLabel("Name:", this), 0, 0);
  top->addWidget(name, 0, 1, 1, 3);
  top->addWidget(new QLabel("Sector:", this), 1, 0);
  top->addWidget(sector, 1, 1, 1, 3);
  top->addWidget(new QLabel("Priority:", this), 2, 0);
  top->addWidget(priority, 2, 1);
  top->addWidget(new QLabel("Long/Short:", this), 2, 2);
  top->addWidget(side, 2, 3);
  layout->addLayout(top);
  layout->addWidget(tabs, 1);
  layout->addWidget(OkCancelHelpButtons(this, kSignalSystemSetupHelp));
  resize(720, 520);

  // Stays default for a new system, so the rank and order pages open with their defaults; when
  // editing it is filled from the stored rank and cond texts.
  StrategyForm form;
  if (editing) {
    item = *editing;
    const SignalSystem& s = editing->system;
    name->setText(Q(Field(s.name)));
    // A pgp_ident of 0 stands for the all-securities choice; any other sector is looked up by the
    // display text passed in with the item.
    const int at = s.pgp_ident == 0 ? sector->findText(kSignalAllSecurities) : sector->findText(Q(editing->sectorText));
    // If the stored sector no longer exists, the combo is left with no selection and accept passes
    // an empty sector name to ResolveSignalSystemSector. The message is owned by the parent
    // because this dialog is not shown yet.
    if (at < 0) {
      sector->setCurrentIndex(-1);
      ShowMessageBox(parent, "The sector used by this system is not available in the existing Sectors Database: " +
                                 editing->sectorText,
                     "Sector Not Found", MB_OK | MB_ICONINFORMATION);
    } else {
      sector->setCurrentIndex(at);
    }
    entry->SetStoredText(Field(s.entry_str));
    exit->SetStoredText(Field(s.exit_str));
    // use_first and shortpos are stored flags: "1" means ticked, and shortpos 1 selects Short
    // while any other value selects Long.
    useFirst->setChecked(std::string_view(s.use_first) == "1");
    side->setCurrentIndex(s.shortpos == 1 ? 1 : 0);
    priority->setText(QString::number(s.priority));
    ReadRankAndOrderTexts(form, s.rank, s.cond);
  }
  // Runs for new systems too, so the pages always reflect form, and the rank controls' enabled
  // state is set from what was shown.
  ShowRankAndOrderPages(rank, orders, form);
  rank->EnableRankControls();
  if (editing && !copy) {
    // An edited system keeps its place; a copy is a new system of the page.
  } else {
    // New systems and copies start with sig_ident 0; an edited system keeps the ident copied from
    // editing, so it stays the same record.
    item.system.sig_ident = 0;
  }
}

// General: the entry and exit strings, each with its Builder, Verify and Help, and Use First Trade.
void SignalSystemSetupDialog::BuildGeneralPage() {
  auto* general = new QWidget(tabs);
  auto* g = new QGridLayout(general);
  entry = new FormulaEdit(general, kEntryStringItem);
  entry->setObjectName("entry");
  entry->SetMaxLength(4096);
  exit = new FormulaEdit(general, kExitStringItem);
  exit->setObjectName("exit");
  exit->SetMaxLength(4096);
  useFirst = new QCheckBox("Use First Trade", general);
  useFirst->setObjectName("useFirst");
  int row = 0;
  // Builds the same controls for entry and exit. Each string takes two grid rows, with the label
  // above and the edit plus its button column below, so row advances by 2.
  for (auto [label, edit, builderName, verifyName] :
       {std::tuple{"Entry String", entry, "builderEntry", "verifyEntry"},
        std::tuple{"Exit String", exit, "builderExit", "verifyExit"}}) {
    g->addWidget(new QLabel(label, general), row, 0);
    auto* builder = NamedButton("Builder", builderName, general);
    auto* verify = NamedButton("Verify", verifyName, general);
    // Both Help buttons share the object name "formulaHelp" and open the same topic.
    auto* help = NamedButton("Help", "formulaHelp", general);
    auto* column = new QVBoxLayout;
    column->addWidget(builder);
    column->addWidget(verify);
    column->addWidget(help);
    column->addStretch();
    g->addWidget(edit, row + 1, 0);
    g->addLayout(column, row + 1, 1);
    // The structured binding is copied into a plain variable because C++17 lambdas cannot capture
    // structured bindings.
    FormulaEdit* target = edit;
    connect(builder, &QPushButton::clicked, this,
            [this, target] { OpenCalculationBuilder(this, target, BuilderField::ConditionString); });
    connect(verify, &QPushButton::clicked, this, [this, target] {
      // The Verify button asks for a reported result (kVerifyReport), while accept verifies with
      // kVerifySilent. ShowVerifyResult gets the tabs and the edit so it can point at the
      // offending field.
      const VerifyResult result =
          VerifyStrategyString(target->toPlainText().toStdString(), target->ControlId(), kVerifyReport, 0, VariablesModel());
      ShowVerifyResult(this, result, tabs, target);
    });
    connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kStrategyGeneralHelp); });
    row += 2;
  }
  g->addWidget(useFirst, row, 0);
  tabs->addTab(general, "General");
}

void SignalSystemSetupDialog::accept() {
  // The wait cursor covers all of validation; the scope guard restores it on every early return as
  // well as on success.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  int32_t pgp = 0;
  // No selection gives an empty sector name; ResolveSignalSystemSector decides whether that passes
  // and sets pgp, which stays 0 otherwise.
  const std::string sectorName = sector->currentIndex() < 0 ? std::string() : sector->currentText().toStdString();
  if (DialogCheck check = ResolveSignalSystemSector(sectorName, &pgp); !check.Passed()) {
    Tell(this, check);
    sector->setFocus();
    return;
  }
  // Works on a copy of item.system, so sig_ident and fields this dialog does not show carry over,
  // and a refused attempt leaves item untouched.
  SignalSystem system = item.system;
  // The name buffer is zeroed first, so no bytes of a longer earlier name can remain after the new
  // text.
  std::memset(system.name, 0, sizeof system.name);
  CopyFixedText(system.name, TrimBlanksRight(S(name)));
  system.pgp_ident = pgp;
  // The validator allows only digits and at most 3 of them, so the parsed value fits easily in
  // int32_t.
  system.priority = static_cast<int32_t>(ParseInt64(S(priority)));
  system.shortpos = side->currentIndex() == 1 ? 1 : 0;
  // Every check applies to an edited system too: its name becomes report and page text.
  if (DialogCheck check = CheckSignalSystem(system, others_); !check.Passed()) {
    Tell(this, check);
    (check.field == 2 ? priority : name)->setFocus();
    return;
  }
  const std::string entryText = entry->toPlainText().toStdString();
  // Only the entry string is required; a blank exit string is skipped by the verification loop
  // below.
  if (TrimBlanksRight(entryText).empty()) {
    tabs->setCurrentIndex(0);
    Tell(this, {"An Entry String is required.", "Missing Entry String", 0});
    entry->setFocus();
    return;
  }
  // The entry string is verified before the exit string, and the first string that fails stops
  // accept with that edit pointed at.
  for (FormulaEdit* edit : {entry, exit}) {
    const std::string text = edit->toPlainText().toStdString();
    if (TrimBlanksRight(text).empty()) continue;
    const VerifyResult result = VerifyStrategyString(text, edit->ControlId(), kVerifySilent, 0, VariablesModel());
    if (ShowVerifyResult(this, result, tabs, edit) != 0) return;
  }
  std::string storedEntry, storedExit;
  // Converts both strings to their stored forms; a failure here is always shown against the entry
  // edit.
  if (VerifyResult fit = StoredEntryAndExit(entryText, exit->toPlainText().toStdString(), &storedEntry, &storedExit);
      fit.result != 0) {
    ShowVerifyResult(this, fit, tabs, entry);
    return;
  }
  StrategyForm form;
  ReadRankAndOrderPages(rank, orders, &form);
  std::string rankText, conditions;
  // A failure names the tab at fault: kStrategyRankTab points at the rank page, any other tab at
  // the order types page.
  if (VerifyResult built = BuildRankAndOrderTexts(form, &rankText, &conditions); built.result != 0) {
    ShowVerifyResult(this, built, tabs, built.tab == kStrategyRankTab ? static_cast<QWidget*>(rank) : orders);
    return;
  }
  // The texts are written into system only after every check has passed. item changes just once,
  // on the next lines, right before the dialog closes.
  CopyFixedText(system.entry_str, storedEntry);
  CopyFixedText(system.exit_str, storedExit);
  CopyFixedText(system.rank, rankText);
  CopyFixedText(system.cond, conditions);
  CopyFixedText(system.use_first, useFirst->isChecked() ? "1" : "0");
  item.system = system;
  // Kept with the system so SignalSetupDialog can show and sort by the sector text without looking
  // the sector up again.
  item.sectorText = sectorName;
  QDialog::accept();
}

// ---- E-mail Address Setup ----

EmailAddressSetupDialog::EmailAddressSetupDialog(QWidget* parent, const EmailRecipient* editing) : QDialog(parent) {
  setObjectName("email-address-setup");
  setWindowTitle("E-mail Address Setup");
  name = NamedEdit("name", 50, this);
  // The name field allows 50 characters; the e-mail and mailing address fields allow 254 each.
  email = NamedEdit("email", 254, this);
  address = NamedEdit("address", 254, this);
  phone = NamedEdit("phone", 80, this);
  disable = new QCheckBox("Disable This E-mail", this);
  disable->setObjectName("disable");
  dotFiller = new QCheckBox("Use '.' as Column Filler Instead of Spaces", this);
  dotFiller->setObjectName("dotFiller");
  // In a Qt button label a single & marks a mnemonic, so "&&" shows a literal ampersand.
  nbspFiller = new QCheckBox("Use HTML &&nbsp for Space Characters", this);
  nbspFiller->setObjectName("nbspFiller");
  auto* form = new QFormLayout;
  form->addRow("Name:", name);
  form->addRow("E-mail Address:", email);
  form->addRow("Mailing Address:", address);
  form->addRow("Phone Number:", phone);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  for (QCheckBox* box : {disable, dotFiller, nbspFiller}) layout->addWidget(box);
  layout->addWidget(OkCancelHelpButtons(this, kEmailAddressSetupHelp));
  // The two fillers exclude each other.
  connect(dotFiller, &QCheckBox::toggled, this, [this](bool on) {
    if (on) nbspFiller->setChecked(false);
    // The partner box is also disabled while one is on, so the user cannot tick both; unticking
    // re-enables it.
    nbspFiller->setEnabled(!on);
  });
  connect(nbspFiller, &QCheckBox::toggled, this, [this](bool on) {
    if (on) dotFiller->setChecked(false);
    dotFiller->setEnabled(!on);
  });
  if (editing) {
    // The whole record is copied, so the ident and any fields this form does not show survive an
    // edit.
    recipient = *editing;
    name->setText(Q(Field(editing->name)));
    email->setText(Q(Field(editing->email)));
    address->setText(Q(Field(editing->address)));
    phone->setText(Q(Field(editing->phone)));
    disable->setChecked(std::string_view(editing->disable) == "1");
    dotFiller->setChecked(editing->altfiller != 0);
    nbspFiller->setChecked(editing->use_nbsp != 0);
  }
  // Only the width is fixed; the height follows the layout.
  resize(460, sizeHint().height());
}

void EmailAddressSetupDialog::accept() {
  // Starts from recipient, so an edit keeps its ident and a new entry keeps the ident the member
  // was initialised with.
  EmailRecipient entered = recipient;
  std::memset(entered.name, 0, sizeof entered.name);
  CopyFixedText(entered.name, TrimBlanksRight(S(name)));
  CopyFixedText(entered.email, S(email));
  CopyFixedText(entered.address, S(address));
  CopyFixedText(entered.phone, S(phone));
  CopyFixedText(entered.disable, disable->isChecked() ? "1" : "0");
  entered.altfiller = dotFiller->isChecked() ? 1 : 0;
  entered.use_nbsp = nbspFiller->isChecked() ? 1 : 0;
  // Every stored recipient except the one with this ident is passed to CheckEmailRecipient, so an
  // edited address is not compared with itself.
  std::vector<EmailRecipient> others;
  for (const EmailRecipient& r : ListEmailRecipients()) {
    if (r.ident != entered.ident) others.push_back(r);
  }
  if (DialogCheck check = CheckEmailRecipient(entered, others); !check.Passed()) {
    Tell(this, check);
    (check.field == 2 ? email : name)->setFocus();
    return;
  }
  // The recipient is written to the store here, independently of the Signal Setup dialog that
  // opened this one.
  if (DialogCheck saved = SaveEmailRecipient(entered); !saved.Passed()) {
    Tell(this, saved, MB_ICONWARNING);
    return;
  }
  // recipient changes only after a successful save, so a refused or failed OK leaves it as it was.
  recipient = entered;
  QDialog::accept();
}

// ---- Advanced header and footer ----

AdvancedTemplateDialog::AdvancedTemplateDialog(QWidget* parent, bool website, const TemplateChoice& initial)
    : QDialog(parent), choice(initial), website_(website) {
  // One class serves both uses: website mode offers HTML files and a Template button, e-mail mode
  // offers text files.
  setObjectName(website ? "advanced-website" : "advanced-email");
  setWindowTitle(website ? "Advanced Website Settings" : "Advanced E-mail Settings");
  const char* html = website ? " HTML" : "";
  headerStandard = new QRadioButton(QString("Use Morvelandium Header%1").arg(html), this);
  headerCustom = new QRadioButton(QString("Use Custom Header%1").arg(html), this);
  footerStandard = new QRadioButton(QString("Use Morvelandium Footer%1").arg(html), this);
  footerCustom = new QRadioButton(QString("Use Custom Footer%1").arg(html), this);
  headerStandard->setObjectName("headerStandard");
  headerCustom->setObjectName("headerCustom");
  footerStandard->setObjectName("footerStandard");
  footerCustom->setObjectName("footerCustom");
  headerPath = NamedEdit("headerPath", 254, this);
  footerPath = NamedEdit("footerPath", 254, this);
  auto* headerBrowse = NamedButton("Browse...", "headerBrowse", this);
  auto* footerBrowse = NamedButton("Browse...", "footerBrowse", this);
  auto* layout = new QVBoxLayout(this);
  // Groups one header or footer row's controls. sample points at the headerTemplate or
  // footerTemplate member, so the loop can create the button and store it there.
  struct Part {
    const char* title;
    QRadioButton* standard;
    QRadioButton* custom;
    QLineEdit* path;
    QPushButton* browse;
    QPushButton** sample;
    bool header;
  };
  for (Part part : {Part{"Header", headerStandard, headerCustom, headerPath, headerBrowse, &headerTemplate, true},
                    Part{"Footer", footerStandard, footerCustom, footerPath, footerBrowse, &footerTemplate, false}}) {
    // The radio buttons are reparented into this box, and Qt makes sibling radio buttons exclusive
    // by default, so header and footer each keep their own Standard/Custom pair.
    auto* box = new QGroupBox(part.title, this);
    auto* grid = new QGridLayout(box);
    grid->addWidget(part.standard, 0, 0, 1, 3);
    grid->addWidget(part.custom, 1, 0, 1, 3);
    grid->addWidget(part.path, 2, 0);
    grid->addWidget(part.browse, 2, 1);
    if (website) {
      *part.sample = NamedButton("Template", part.header ? "headerTemplate" : "footerTemplate", box);
      grid->addWidget(*part.sample, 2, 2);
      const bool header = part.header;
      // Writes a sample HTML template through WriteHtmlTemplateSample and opens the written file
      // with the desktop's default handler; a failed write shows a warning and opens nothing.
      connect(*part.sample, &QPushButton::clicked, this, [this, header] {
        std::filesystem::path written;
        if (DialogCheck check = WriteHtmlTemplateSample(header, &written); !check.Passed()) {
          Tell(this, check, MB_ICONWARNING);
          return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(written.string())));
      });
    }
    layout->addWidget(box);
    QRadioButton* custom = part.custom;
    QLineEdit* path = part.path;
    QPushButton* browse = part.browse;
    QPushButton* sample = *part.sample;
    // Enables the path, the Browse button and, when present, the Template button only while Custom
    // is chosen.
    auto enable = [custom, path, browse, sample] {
      path->setEnabled(custom->isChecked());
      browse->setEnabled(custom->isChecked());
      if (sample) sample->setEnabled(custom->isChecked());
    };
    connect(custom, &QRadioButton::toggled, this, enable);
    const bool header = part.header;
    connect(browse, &QPushButton::clicked, this, [this, path, header] {
      const QString title = header ? "Locate Custom Header" : "Locate Custom Footer";
      const QString filter = website_ ? "HTML Files (.html;.htm) (*.html *.htm)" : "Text Files (*.txt)";
      // The file dialog starts from a location derived from the current path text; cancelling
      // returns an empty string and leaves the path unchanged.
      const QString chosen = QFileDialog::getOpenFileName(this, title, QString::fromStdString(FileDialogStart(path->text().toStdString())), filter);
      if (!chosen.isEmpty()) path->setText(chosen);
    });
  }
  layout->addWidget(OkCancelHelpButtons(this, website ? kAdvancedWebsiteHelp : kAdvancedEmailHelp));
  (choice.customHeader ? headerCustom : headerStandard)->setChecked(true);
  (choice.customFooter ? footerCustom : footerStandard)->setChecked(true);
  headerPath->setText(Q(choice.headerPath));
  footerPath->setText(Q(choice.footerPath));
  // setChecked emits toggled only when the state changes, and when Standard is chosen Custom never
  // changes. The explicit emit makes the enabled state match the initial choice in every case.
  for (QRadioButton* custom : {headerCustom, footerCustom}) emit custom->toggled(custom->isChecked());
  resize(480, sizeHint().height());
}

void AdvancedTemplateDialog::accept() {
  // Each path is checked by CheckCustomTemplate together with whether Custom is ticked and whether
  // it is the header; the header is checked first.
  const std::string header = S(headerPath), footer = S(footerPath);
  if (DialogCheck check = CheckCustomTemplate(headerCustom->isChecked(), true, header); !check.Passed()) {
    Tell(this, check);
    headerPath->setFocus();
    return;
  }
  if (DialogCheck check = CheckCustomTemplate(footerCustom->isChecked(), false, footer); !check.Passed()) {
    Tell(this, check);
    footerPath->setFocus();
    return;
  }
  // choice changes only after both checks pass. The paths are kept even when Standard is chosen,
  // so they reappear if Custom is picked again.
  choice = {headerCustom->isChecked(), header, footerCustom->isChecked(), footer};
  QDialog::accept();
}

// ---- Signal Setup ----

SignalSetupDialog::SignalSetupDialog(QWidget* parent, const SignalSetup* record, bool copy,
                                     const std::vector<SignalSystem>* preload)
    : QDialog(parent), setup_(std::make_unique<SignalSetup>()) {
  setObjectName("signal-setup");
  setWindowTitle("Signal Setup");
  // Update: setup_ copies the record and oldName_ keeps its stored name for the save. Copy: the
  // ident is cleared and oldName_ stays empty. New: DefaultSignalSetup fills the record.
  if (record) {
    *setup_ = *record;
    if (!copy) oldName_ = Field(record->name);
    if (copy) setup_->ident = 0;
  } else {
    DefaultSignalSetup(*setup_);
  }
  // Pages must exist before the fields below are filled from setup_.
  BuildPages();
  const SignalSetup& s = *setup_;
  name->setText(Q(Field(s.name)));
  // buy_sell is decoded into three show bits here; accept writes them back as a single digit
  // character '0' + bits.
  const int bits = SignalCreationBits(s.buy_sell);
  showEntries->setChecked(bits & kSignalEntryBit);
  showExits->setChecked(bits & kSignalExitBit);
  showPositions->setChecked(bits & kSignalHeldBit);
  portfolioOnly->setChecked(s.portonly != 0);
  portfolioSize->setText(QString::number(ListedPortfolioSize(s.portsize)));
  maxPositions->setValue(s.maxpos);
  symbolReuse->setChecked(s.symreuse != 0);
  daysToKeep->setText(QString::number(s.daystokeep));
  ShowOptionDate(customStartDate, customStart, s.portdate);
  ShowOptionDate(phaseInDate, phaseIn, s.v2date);
  topNet->setChecked(s.usetopnet != 0);
  emailEnabled->setChecked(s.use_eml != 0);
  // The header and footer choices live in these members, are changed only through the Advanced
  // dialogs, and are written into the record in accept.
  emailTemplates = {s.use_eml_hd != 0, Field(s.eml_header), s.use_eml_ft != 0, Field(s.eml_footer)};
  webTemplates = {s.use_htp_hd != 0, Field(s.htp_header), s.use_htp_ft != 0, Field(s.htp_footer)};
  localEnabled->setChecked(s.use_loc != 0);
  localPath->setText(Q(Field(s.loc_path)));
  remoteEnabled->setChecked(s.use_ftp != 0);
  remotePath->setText(Q(Field(s.ftp_path)));
  // Set directly because toggled fires only on a change, and a path whose box starts unticked
  // would otherwise stay enabled.
  localPath->setEnabled(localEnabled->isChecked());
  remotePath->setEnabled(remoteEnabled->isChecked());
  notesEmail->setChecked(s.notesemail != 0);
  notesWeb->setChecked(s.notesweb != 0);
  notes->setPlainText(Q(Field(s.notes)));

  // Systems come from preload when given, else from the stored systems of record's ident, else
  // none. A copy still has record->ident, so it starts with the original's systems and recipient
  // ticks.
  std::vector<SignalSystem> rows = preload ? *preload : (record ? LoadSignalSystems(record->ident) : std::vector<SignalSystem>{});
  for (const SignalSystem& system : rows) items_.push_back({system, SignalSystemSectorText(system.pgp_ident)});
  // Selects the first row when there is one; -1 leaves the tree with no current item.
  ShowSystems(items_.empty() ? -1 : 0);
  ShowRecipients(record ? LoadSignalRecipients(record->ident) : std::vector<int32_t>{});
  if (preload && parent) move(pos() + QPoint(50, 50));
}

SignalSetupDialog::~SignalSetupDialog() = default;

namespace {
// A button of a page's row and the member it runs.
struct SignalPageButton {
  const char* text;
  const char* name;
  void (SignalSetupDialog::*slot)();
};
}  // namespace

// Tabs are added in the order of these calls: Systems 0, Options 1, E-mail 2, Website 3, Notes 4.
// accept uses refusal.page as an index into this order.
void SignalSetupDialog::BuildPages() {
  name = NamedEdit("name", 50, this);
  tabs = new QTabWidget(this);
  tabs->setObjectName("tabs");
  BuildSystemsPage();
  BuildOptionsPage();
  BuildEmailPage();
  BuildWebsitePage();
  BuildNotesPage();
  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel("Name:", this));
  nameRow->addWidget(name, 1);
  layout->addLayout(nameRow);
  layout->addWidget(tabs, 1);
  layout->addWidget(OkCancelHelpButtons(this, kSignalSetupHelp));
  resize(640, 480);
}


// Systems: the setup's systems with Add, Update, Copy and Delete.
void SignalSetupDialog::BuildSystemsPage() {
  auto* systemsPage = new QWidget(tabs);
  systems = new QTreeWidget(systemsPage);
  systems->setObjectName("systems");
  systems->setRootIsDecorated(false);
  systems->setHeaderLabels({"Priority", "L/S", "Name", "Sector"});
  systems->header()->resizeSection(0, 60);
  systems->header()->resizeSection(1, 50);
  systems->header()->resizeSection(2, 260);
  auto* systemButtons = new QHBoxLayout;
  for (SignalPageButton b : {SignalPageButton{"&Add...", "addSystem", &SignalSetupDialog::AddSystem},
                      SignalPageButton{"&Update...", "updateSystem", &SignalSetupDialog::UpdateSystem},
                      SignalPageButton{"C&opy...", "copySystem", &SignalSetupDialog::CopySystem},
                      SignalPageButton{"&Delete", "deleteSystem", &SignalSetupDialog::DeleteSystem}}) {
    auto* button = NamedButton(b.text, b.name, systemsPage);
    connect(button, &QPushButton::clicked, this, b.slot);
    systemButtons->addWidget(button);
  }
  systemButtons->addStretch();
  // Double-clicking a row does the same as the Update button.
  connect(systems, &QTreeWidget::itemDoubleClicked, this, [this] { UpdateSystem(); });
  auto* systemsLayout = new QVBoxLayout(systemsPage);
  systemsLayout->addWidget(systems, 1);
  systemsLayout->addLayout(systemButtons);
  tabs->addTab(systemsPage, "Systems");

}

// Options: what the signals show, the portfolio and its dates.
void SignalSetupDialog::BuildOptionsPage() {
  auto* options = new QWidget(tabs);
  auto* creation = new QGroupBox("Signal Creation", options);
  showEntries = new QCheckBox("Show Entry Signals", creation);
  showExits = new QCheckBox("Show Exit Signals", creation);
  showPositions = new QCheckBox("Show Open Positions", creation);
  portfolioOnly = new QCheckBox("Display Only Portfolio-Based Signals and Positions", creation);
  showEntries->setObjectName("showEntries");
  showExits->setObjectName("showExits");
  showPositions->setObjectName("showPositions");
  portfolioOnly->setObjectName("portfolioOnly");
  auto* creationLayout = new QVBoxLayout(creation);
  for (QCheckBox* box : {showEntries, showExits, showPositions, portfolioOnly}) creationLayout->addWidget(box);
  portfolioSize = NamedEdit("portfolioSize", 3, options);
  portfolioSize->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), portfolioSize));
  maxPositions = new QSpinBox(options);
  maxPositions->setObjectName("maxPositions");
  // Limits the maximum positions per strategy to 0 through 20; portfolio size (3 digits) and days
  // to keep (4 digits) are limited by their validators and lengths instead.
  maxPositions->setRange(0, 20);
  symbolReuse = new QCheckBox("Allow Multiple Purchase of Symbols Across Systems", options);
  symbolReuse->setObjectName("symbolReuse");
  customStart = new QCheckBox("Use a Custom Start Date for Entering Positions", options);
  customStart->setObjectName("customStart");
  customStartDate = new DateEdit(options);
  customStartDate->setObjectName("customStartDate");
  daysToKeep = NamedEdit("daysToKeep", 4, options);
  daysToKeep->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), daysToKeep));
  phaseIn = new QCheckBox("Phase-In Portfolio Selection v2 on Date:", options);
  phaseIn->setObjectName("phaseIn");
  phaseInDate = new DateEdit(options);
  phaseInDate->setObjectName("phaseInDate");
  topNet = new QCheckBox("Include Spread and Slippage in Top Display", options);
  topNet->setObjectName("topNet");
  // The date pickers follow their checkboxes from then on; their initial state is set by
  // ShowOptionDate in the constructor.
  connect(customStart, &QCheckBox::toggled, customStartDate, &QWidget::setEnabled);
  connect(phaseIn, &QCheckBox::toggled, phaseInDate, &QWidget::setEnabled);
  auto* grid = new QGridLayout(options);
  grid->addWidget(creation, 0, 0, 1, 3);
  grid->addWidget(new QLabel("Portfolio Size:", options), 1, 0);
  grid->addWidget(portfolioSize, 1, 1);
  grid->addWidget(new QLabel("Maximum Open Positions Per Strategy:", options), 2, 0);
  grid->addWidget(maxPositions, 2, 1);
  grid->addWidget(symbolReuse, 3, 0, 1, 3);
  grid->addWidget(customStart, 4, 0);
  grid->addWidget(customStartDate, 4, 1);
  grid->addWidget(new QLabel("Days to Keep:", options), 5, 0);
  grid->addWidget(daysToKeep, 5, 1);
  grid->addWidget(phaseIn, 6, 0);
  grid->addWidget(phaseInDate, 6, 1);
  grid->addWidget(topNet, 7, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(8, 1);
  tabs->addTab(options, "Options");

}

// E-mail: the recipients and the message's header and footer.
void SignalSetupDialog::BuildEmailPage() {
  auto* emailPage = new QWidget(tabs);
  emailEnabled = new QCheckBox("Enable E-mail Distribution", emailPage);
  emailEnabled->setObjectName("emailEnabled");
  recipients = new QListWidget(emailPage);
  recipients->setObjectName("recipients");
  auto* emailButtons = new QHBoxLayout;
  for (SignalPageButton b : {SignalPageButton{"&Add...", "addRecipient", &SignalSetupDialog::AddRecipient},
                      SignalPageButton{"&Update...", "updateRecipient", &SignalSetupDialog::UpdateRecipient},
                      SignalPageButton{"&Delete", "deleteRecipient", &SignalSetupDialog::DeleteRecipient}}) {
    auto* button = NamedButton(b.text, b.name, emailPage);
    connect(button, &QPushButton::clicked, this, b.slot);
    emailButtons->addWidget(button);
  }
  emailButtons->addStretch();
  auto* emailAdvanced = NamedButton("Ad&vanced...", "emailAdvanced", emailPage);
  emailButtons->addWidget(emailAdvanced);
  // Edits a copy of emailTemplates; only an accepted result replaces it, and it is stored with the
  // setup only when this dialog's OK succeeds.
  connect(emailAdvanced, &QPushButton::clicked, this, [this] {
    AdvancedTemplateDialog dialog(this, false, emailTemplates);
    if (dialog.exec() == QDialog::Accepted) emailTemplates = dialog.choice;
  });
  connect(recipients, &QListWidget::itemDoubleClicked, this, [this] { UpdateRecipient(); });
  auto* emailLayout = new QVBoxLayout(emailPage);
  emailLayout->addWidget(emailEnabled);
  emailLayout->addWidget(recipients, 1);
  emailLayout->addLayout(emailButtons);
  tabs->addTab(emailPage, "E-mail");

}

// Website: the local and the remote page with their header and footer.
void SignalSetupDialog::BuildWebsitePage() {
  auto* web = new QWidget(tabs);
  localEnabled = new QCheckBox("Enable Webpage in Local Directory", web);
  localEnabled->setObjectName("localEnabled");
  localPath = NamedEdit("localPath", 254, web);
  auto* browse = NamedButton("Browse...", "localBrowse", web);
  remoteEnabled = new QCheckBox("Enable Webpage in Remote Directory", web);
  remoteEnabled->setObjectName("remoteEnabled");
  remotePath = NamedEdit("remotePath", 254, web);
  auto* webAdvanced = NamedButton("Advanced...", "webAdvanced", web);
  connect(localEnabled, &QCheckBox::toggled, localPath, &QWidget::setEnabled);
  connect(remoteEnabled, &QCheckBox::toggled, remotePath, &QWidget::setEnabled);
  // A save-file dialog is used so the user can name a page file that does not exist yet.
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen =
        QFileDialog::getSaveFileName(this, "Locate Local Website",
                                     QString::fromStdString(FileDialogStart(localPath->text().toStdString())),
                                     "HTML Files (*.html)");
    if (!chosen.isEmpty()) localPath->setText(chosen);
  });
  connect(webAdvanced, &QPushButton::clicked, this, [this] {
    AdvancedTemplateDialog dialog(this, true, webTemplates);
    if (dialog.exec() == QDialog::Accepted) webTemplates = dialog.choice;
  });
  auto* webGrid = new QGridLayout(web);
  webGrid->addWidget(localEnabled, 0, 0, 1, 3);
  webGrid->addWidget(new QLabel("Local Path:", web), 1, 0);
  webGrid->addWidget(localPath, 1, 1);
  webGrid->addWidget(browse, 1, 2);
  webGrid->addWidget(remoteEnabled, 2, 0, 1, 3);
  webGrid->addWidget(new QLabel("Remote Path:", web), 3, 0);
  webGrid->addWidget(remotePath, 3, 1);
  webGrid->addWidget(webAdvanced, 4, 2);
  webGrid->setRowStretch(5, 1);
  tabs->addTab(web, "Website");

}

// Notes: the text sent with the signals.
void SignalSetupDialog::BuildNotesPage() {
  auto* notesPage = new QWidget(tabs);
  notesEmail = new QCheckBox("Display Notes on Email Delivery", notesPage);
  notesEmail->setObjectName("notesEmail");
  notesWeb = new QCheckBox("Display Notes on Webpage Creation", notesPage);
  notesWeb->setObjectName("notesWeb");
  notes = new QPlainTextEdit(notesPage);
  notes->setObjectName("notes");
  // Caps the notes at 99999 characters by cutting off the end, whatever the place of the edit.
  // Blocking signals keeps setPlainText from re-entering this handler, and the cursor moves to the
  // end because the text is replaced.
  connect(notes, &QPlainTextEdit::textChanged, this, [this] {
    constexpr int kMax = 99999;
    if (notes->toPlainText().size() > kMax) {
      const QSignalBlocker block(notes);
      notes->setPlainText(notes->toPlainText().left(kMax));
      notes->moveCursor(QTextCursor::End);
    }
  });
  auto* notesLayout = new QVBoxLayout(notesPage);
  notesLayout->addWidget(notesEmail);
  notesLayout->addWidget(notesWeb);
  notesLayout->addWidget(notes, 1);
  tabs->addTab(notesPage, "Notes");

}

// select is an index into items_ before sorting; the loop maps it to the row's new position. If
// the selected row 0 sorts second, order is {1, 0} and newSelect becomes 1.
void SignalSetupDialog::ShowSystems(int select) {
  // The rows sort by priority, then name, then sector.
  std::vector<size_t> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // stable_sort keeps rows with case-insensitively equal keys in their earlier relative order.
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return NameLessNoCase(SignalSystemListKey(items_[a].system, items_[a].sectorText),
                          SignalSystemListKey(items_[b].system, items_[b].sectorText));
  });
  std::vector<SignalSystemItem> sorted;
  int newSelect = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    if (static_cast<int>(order[i]) == select) newSelect = static_cast<int>(i);
    sorted.push_back(items_[order[i]]);
  }
  // items_ itself is reordered, so tree row i always shows items_[i]; SelectedSystem and the edit
  // and delete actions depend on this.
  items_ = std::move(sorted);
  systems->clear();
  for (const SignalSystemItem& item : items_) {
    auto* row = new QTreeWidgetItem(systems, {QString::number(item.system.priority),
                                              item.system.shortpos == 1 ? "Short" : "Long",
                                              Q(Field(item.system.name)), Q(item.sectorText)});
    row->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
  }
  if (newSelect >= 0) systems->setCurrentItem(systems->topLevelItem(newSelect));
}

// Because tree rows and items_ share their order, the row index is the items_ index; -1 means no
// current row.
int SignalSetupDialog::SelectedSystem() const {
  QTreeWidgetItem* current = systems->currentItem();
  return current ? systems->indexOfTopLevelItem(current) : -1;
}

void SignalSetupDialog::EditSystem(bool copy) {
  const int at = SelectedSystem();
  if (at < 0) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  std::vector<SignalSystem> others;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    // Update leaves the edited system out of the comparison list, while Copy includes every
    // system, the original too, because the copy is added next to it.
    if (copy || i != at) others.push_back(items_[static_cast<size_t>(i)].system);
  }
  // The dialog gets a pointer into items_, which stays valid because items_ is not changed until
  // exec returns.
  SignalSystemSetupDialog dialog(this, &items_[static_cast<size_t>(at)], copy, std::move(others));
  if (dialog.exec() != QDialog::Accepted) return;
  if (copy) {
    // The copy is appended and then selected through ShowSystems, which finds its place after
    // sorting.
    items_.push_back(dialog.item);
    ShowSystems(static_cast<int>(items_.size()) - 1);
  } else {
    items_[static_cast<size_t>(at)] = dialog.item;
    ShowSystems(at);
  }
}

void SignalSetupDialog::AddSystem() {
  std::vector<SignalSystem> others;
  for (const SignalSystemItem& item : items_) others.push_back(item.system);
  // A new system is compared against every system already in the setup.
  SignalSystemSetupDialog dialog(this, nullptr, false, std::move(others));
  if (dialog.exec() != QDialog::Accepted) return;
  items_.push_back(dialog.item);
  ShowSystems(static_cast<int>(items_.size()) - 1);
}

void SignalSetupDialog::UpdateSystem() { EditSystem(false); }
void SignalSetupDialog::CopySystem() { EditSystem(true); }

void SignalSetupDialog::DeleteSystem() {
  const int at = SelectedSystem();
  if (at < 0) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  if (!AskYes(this, "Are you sure you want to delete the selected System?", "Confirm Delete")) return;
  items_.erase(items_.begin() + at);
  // Selects the row that moved into the deleted row's place, or the last row. Deleting index 2 of
  // 3 gives min(2, 1) = 1; emptying the list gives -1 and no selection.
  ShowSystems(std::min(at, static_cast<int>(items_.size()) - 1));
}

// Lists every stored recipient, ticks those whose ident is in checked, and keeps the ident in
// Qt::UserRole; disabled recipients are grayed but can still be ticked.
void SignalSetupDialog::ShowRecipients(const std::vector<int32_t>& checked) {
  recipients->clear();
  for (const EmailRecipient& r : ListEmailRecipients()) {
    auto* item = new QListWidgetItem(Q(Field(r.name)), recipients);
    item->setData(Qt::UserRole, r.ident);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(std::find(checked.begin(), checked.end(), r.ident) != checked.end() ? Qt::Checked
                                                                                          : Qt::Unchecked);
    if (std::string_view(r.disable) == "1") item->setForeground(Qt::gray);
  }
}

// Returns the ident of each ticked row, in row order, read back from Qt::UserRole.
std::vector<int32_t> SignalSetupDialog::CheckedRecipients() const {
  std::vector<int32_t> out;
  for (int i = 0; i < recipients->count(); ++i) {
    const QListWidgetItem* item = recipients->item(i);
    if (item->checkState() == Qt::Checked) out.push_back(item->data(Qt::UserRole).toInt());
  }
  return out;
}

void SignalSetupDialog::AddRecipient() {
  EmailAddressSetupDialog dialog(this, nullptr);
  // The new recipient is saved by its own dialog. The list is rebuilt keeping the current ticks,
  // so the new entry appears unticked.
  if (dialog.exec() == QDialog::Accepted) ShowRecipients(CheckedRecipients());
}

void SignalSetupDialog::UpdateRecipient() {
  QListWidgetItem* item = recipients->currentItem();
  if (!item) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  // The stored record is looked up by ident; if no record matches, nothing opens.
  const int32_t ident = item->data(Qt::UserRole).toInt();
  for (const EmailRecipient& r : ListEmailRecipients()) {
    if (r.ident != ident) continue;
    EmailAddressSetupDialog dialog(this, &r);
    if (dialog.exec() == QDialog::Accepted) ShowRecipients(CheckedRecipients());
    return;
  }
}

void SignalSetupDialog::DeleteRecipient() {
  QListWidgetItem* item = recipients->currentItem();
  if (!item) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  if (!AskYes(this, "Are you sure you want to delete the selected e-mail address?", "Confirm Delete")) return;
  // The recipient is removed from the store at once; a failure is shown and the list is left as it
  // was.
  if (DialogCheck check = DeleteEmailRecipient(item->data(Qt::UserRole).toInt()); !check.Passed()) {
    Tell(this, check, MB_ICONWARNING);
    return;
  }
  // Ticks are read before the rebuild, so the remaining recipients keep them.
  std::vector<int32_t> checked = CheckedRecipients();
  ShowRecipients(checked);
}

void SignalSetupDialog::accept() {
  // Works on a copy, so a refused check or a failed save leaves setup_ as loaded.
  auto entered = std::make_unique<SignalSetup>(*setup_);
  SignalSetup& s = *entered;
  const int bits = (showEntries->isChecked() ? kSignalEntryBit : 0) | (showExits->isChecked() ? kSignalExitBit : 0) |
                   (showPositions->isChecked() ? kSignalHeldBit : 0);
  s.buy_sell[0] = static_cast<char>('0' + bits);
  s.buy_sell[1] = 0;
  s.portonly = portfolioOnly->isChecked() ? 1 : 0;
  s.portsize = static_cast<int32_t>(ParseInt64(S(portfolioSize)));
  s.maxpos = maxPositions->value();
  s.symreuse = symbolReuse->isChecked() ? 1 : 0;
  s.daystokeep = static_cast<int32_t>(ParseInt64(S(daysToKeep)));
  // A date is stored as a day number only when its checkbox is ticked; 0 means none.
  s.portdate = customStart->isChecked() ? DateIntToDayNumber(customStartDate->Read()) : 0;
  s.v2date = phaseIn->isChecked() ? DateIntToDayNumber(phaseInDate->Read()) : 0;
  s.usetopnet = topNet->isChecked() ? 1 : 0;
  s.use_eml = emailEnabled->isChecked() ? 1 : 0;
  s.use_eml_hd = emailTemplates.customHeader ? 1 : 0;
  s.use_eml_ft = emailTemplates.customFooter ? 1 : 0;
  CopyFixedText(s.eml_header, emailTemplates.headerPath);
  CopyFixedText(s.eml_footer, emailTemplates.footerPath);
  s.use_htp_hd = webTemplates.customHeader ? 1 : 0;
  s.use_htp_ft = webTemplates.customFooter ? 1 : 0;
  CopyFixedText(s.htp_header, webTemplates.headerPath);
  CopyFixedText(s.htp_footer, webTemplates.footerPath);
  s.use_loc = localEnabled->isChecked() ? 1 : 0;
  CopyFixedText(s.loc_path, S(localPath));
  s.use_ftp = remoteEnabled->isChecked() ? 1 : 0;
  CopyFixedText(s.ftp_path, S(remotePath));
  s.notesemail = notesEmail->isChecked() ? 1 : 0;
  s.notesweb = notesWeb->isChecked() ? 1 : 0;
  CopyFixedText(s.notes, notes->toPlainText().toStdString());

  // Collects the names of all other stored setups, compared by ident, for CheckSignalSetupForm's
  // name check.
  std::vector<std::string> otherNames;
  for (const SignalSetupName& other : ListSignalSetups()) {
    if (other.ident != s.ident) otherNames.push_back(other.name);
  }
  // refusal.page selects the tab at fault; a negative page means the name field.
  const SignalSetupRefusal refusal = CheckSignalSetupForm(s, S(name), otherNames, items_.size());
  if (!refusal.Passed()) {
    if (refusal.page >= 0) tabs->setCurrentIndex(refusal.page);
    Tell(this, refusal.check);
    if (refusal.page < 0) name->setFocus();
    return;
  }
  std::vector<SignalSystem> rows;
  for (const SignalSystemItem& item : items_) rows.push_back(item.system);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The setup, its systems in list order and the ticked recipient idents are saved together;
  // oldName_ is empty for new setups and copies.
  const SignalSetupSave save = SaveSignalSetupForm(s, oldName_, rows, CheckedRecipients());
  QApplication::restoreOverrideCursor();
  if (!save.error.Passed()) {
    Tell(this, save.error, MB_ICONWARNING);
    return;
  }
  *setup_ = s;
  for (const DialogCheck& notice : save.notices) Tell(this, notice);
  QDialog::accept();
}

// ---- Signals Listing ----

SignalsListingDialog::SignalsListingDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("signals-listing");
  setWindowTitle("Signals Listing");
  list = new QListWidget(this);
  list->setObjectName("list");
  auto* buttons = new QVBoxLayout;
  struct ButtonDef {
    const char* text;
    const char* name;
    void (SignalsListingDialog::*slot)();
  };
  // Each button is connected straight to its member function through the pointer in the table.
  for (ButtonDef b : {ButtonDef{"&Add...", "addButton", &SignalsListingDialog::AddSetup},
                      ButtonDef{"&Update...", "updateButton", &SignalsListingDialog::UpdateSetup},
                      ButtonDef{"&Copy...", "copyButton", &SignalsListingDialog::CopySetup},
                      ButtonDef{"&Merge...", "mergeButton", &SignalsListingDialog::MergeSetups},
                      ButtonDef{"&Delete", "deleteButton", &SignalsListingDialog::DeleteSetup},
                      ButtonDef{"Create &MS...", "createMsButton", &SignalsListingDialog::CreateMultiSystem}}) {
    auto* button = NamedButton(b.text, b.name, this);
    connect(button, &QPushButton::clicked, this, b.slot);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* help = NamedButton("&Help", "helpButton", this);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kSignalsListingHelp); });
  auto* close = NamedButton("Close", "closeButton", this);
  // Close rejects the dialog; the listing makes its own changes immediately, so there is nothing
  // to accept.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(help);
  buttons->addWidget(close);
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { UpdateSetup(); });
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(buttons);
  resize(460, 320);
  // Ident 0 is the no-selection value, so the first load marks no row and the next line falls back
  // to the first row.
  Reload(0);
  if (list->count() > 0 && list->currentRow() < 0) list->setCurrentRow(0);
}

// Rebuilds the list from the store, sorted case-insensitively by name, and marks the row whose
// ident equals selectIdent.
void SignalsListingDialog::Reload(int32_t selectIdent) {
  std::vector<SignalSetupName> setups = ListSignalSetups();
  std::stable_sort(setups.begin(), setups.end(),
                   [](const SignalSetupName& a, const SignalSetupName& b) { return NameLessNoCase(a.name, b.name); });
  list->clear();
  for (const SignalSetupName& setup : setups) {
    auto* item = new QListWidgetItem(Q(setup.name), list);
    item->setData(Qt::UserRole, setup.ident);
    if (setup.ident == selectIdent) list->setCurrentItem(item);
  }
}

int32_t SignalsListingDialog::SelectedIdent() const {
  const QListWidgetItem* item = list->currentItem();
  // A current item that is not also selected counts as no selection and gives 0.
  return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
}

void SignalsListingDialog::AddSetup() {
  SignalSetupDialog dialog(this, nullptr, false);
  // Reloads and reselects the setup by the ident the dialog reports after saving.
  if (dialog.exec() == QDialog::Accepted) Reload(dialog.Stored().ident);
}

void SignalsListingDialog::UpdateSetup() {
  const int32_t ident = SelectedIdent();
  // No selection and a record that cannot be loaded both lead to the same "No Items" message.
  std::unique_ptr<SignalSetup> record = ident ? LoadSignalSetup(ident) : nullptr;
  if (!record) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  SignalSetupDialog dialog(this, record.get(), false);
  if (dialog.exec() == QDialog::Accepted) Reload(dialog.Stored().ident);
}

void SignalsListingDialog::CopySetup() {
  const int32_t ident = SelectedIdent();
  std::unique_ptr<SignalSetup> record = ident ? LoadSignalSetup(ident) : nullptr;
  if (!record) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  SignalSetupDialog dialog(this, record.get(), true);
  if (dialog.exec() == QDialog::Accepted) Reload(dialog.Stored().ident);
}

void SignalsListingDialog::MergeSetups() {
  MergeSignalSetupsDialog dialog(this, SelectedIdent());
  dialog.exec();
  // Reloads whatever the merge dialog did, reselecting the current setup when its ident is still
  // listed.
  Reload(SelectedIdent());
}

void SignalsListingDialog::DeleteSetup() {
  const int32_t ident = SelectedIdent();
  if (ident == 0) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  // The row is remembered so the selection stays near the same place after the list is rebuilt.
  const int row = list->currentRow();
  const SignalDeleteOutcome outcome =
      DeleteSignalSetup(ident, [this](const std::string& text, const std::string& title) { return AskYes(this, text, title); });
  if (outcome.cancelled) return;
  if (!outcome.error.Passed()) Tell(this, outcome.error, MB_ICONWARNING);
  // The list is reloaded even after an error is shown, so it reflects what the store holds.
  Reload(0);
  if (list->count() > 0) list->setCurrentRow(std::min(row, list->count() - 1));
}

void SignalsListingDialog::CreateMultiSystem() {
  const int32_t ident = SelectedIdent();
  if (ident == 0) {
    Tell(this, {"No items are currently selected.", "No Items", 0});
    return;
  }
  // Needs a selected setup; the dialog gets only its ident.
  CreateSignalMultiSystemDialog dialog(this, ident);
  dialog.exec();
}

bool OpenSignalSetupWithSystems(QWidget* parent, const std::vector<SignalSystem>& systems, int32_t portsize) {
  // A record of ident 0 filled like a new setup, saved as a new setup.
  auto setup = std::make_unique<SignalSetup>();
  DefaultSignalSetup(*setup);
  setup->portsize = portsize;
  // copy is true, so the ident is cleared and oldName_ stays empty. The given systems replace any
  // lookup, and the dialog is shifted 50 pixels right and down when it has a parent. Returns true
  // only when the setup was saved.
  SignalSetupDialog dialog(parent, setup.get(), true, &systems);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace mv
