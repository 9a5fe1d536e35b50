/*
 * Builds the Qt views for custom formulas: a listing of sorted names with Add, Update, Copy and
 * Delete, and a setup dialog that holds a script page and a library page, only one of them visible
 * depending on the type combo. Both pages keep a pointer to the setup dialog's name edit and read
 * it when verifying a script and when building the prototypes. The listing opens a setup dialog
 * modally, passing a parameter string built from a mode and the selected name. When a new formula
 * is saved, the setup dialog calls the listing's AddName so the new name appears. Checks, records
 * and storage all go through the CustomFormulaSetup functions; these classes gather widget values
 * and route messages and focus.
 */
#include "formula/ui/CustomFormulaDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/DpiScale.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "formula/ui/FormulaEdit.h"

namespace mv {
namespace {

// Passed to PaintDialogIcon on every paint of the listing.
constexpr int kListingIcon = 375;

// QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& s) { return QString::fromStdString(s); }

// Strips only trailing spaces; leading blanks and tabs stay. For example, "abc  " becomes "abc",
// and a name of only spaces becomes empty. The name is trimmed this way before it is verified and
// before the prototypes are built.
std::string Trimmed(const QString& text) {
  std::string s = text.toStdString();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The object name is the label without its '&', so "&Verify" becomes "Verify". A caller may
// replace it, as the Builder button does.
QPushButton* Button(const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(text).remove('&'));
  return button;
}

}  // namespace

// Only the point size comes from the caller; family and pitch come from the system's fixed font,
// and weight and pitch are also set explicitly.
QFont FormulaEditorFont(int points) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(points);
  font.setWeight(QFont::Normal);
  font.setFixedPitch(true);
  return font;
}

// ---- Formula Script page ----

FormulaScriptPage::FormulaScriptPage(QWidget* parent, QLineEdit* nameEdit) : QWidget(parent), nameEdit_(nameEdit) {
  auto* group = new QGroupBox("Formula Script", this);
  script = new FormulaEdit(group, kCustomFormulaScriptField);
  // The limit counts the stored CR LF form; see FormulaEdit::EnforceLimit.
  script->SetMaxLength(static_cast<int>(kCustomFormulaScriptLimit));
  script->SetEditorFont(FormulaEditorFont(FormulaEditorFontSize()));
  script->document()->setDocumentMargin(ScaleForDpiX(4));
  script->setMinimumHeight(ScaleForDpiY(160));

  fontSize = new QComboBox(group);
  fontSize->setObjectName("fontSize");
  for (int size : kFormulaFontSizes) fontSize->addItem(QString::number(size));
  // The combo starts at the position of the stored editor size, so it matches the font set just
  // above.
  fontSize->setCurrentIndex(FormulaFontSizePosition(FormulaEditorFontSize()));

  auto* builderRow = new QHBoxLayout;
  auto* builder = Button("&Builder", group);
  builder->setObjectName("builderButton");
  auto* verify = Button("&Verify", group);
  auto* help = Button("&Help", group);
  builderRow->addWidget(builder);
  builderRow->addWidget(verify);
  builderRow->addWidget(help);
  builderRow->addStretch();
  builderRow->addWidget(new QLabel("Font Size:", group));
  builderRow->addWidget(fontSize);

  auto* editRow = new QHBoxLayout;
  // These numbers are the command codes of FormulaEdit::RunMenuCommand: 1 cut, 2 copy, 3 paste, 4
  // delete the selection.
  const std::pair<const char*, int> edits[] = {{"Cu&t", 1}, {"&Copy", 2}, {"&Paste", 3}, {"&Delete", 4}};
  for (const auto& [text, command] : edits) {
    auto* button = Button(text, group);
    // The init-capture copies the number into each lambda, so every button keeps its own command
    // after the loop ends.
    connect(button, &QPushButton::clicked, this, [this, command = command] { script->RunMenuCommand(command); });
    editRow->addWidget(button);
  }
  editRow->addStretch();

  auto* layout = new QVBoxLayout(group);
  // A stretch factor of 1 gives the editor all the extra height of the group.
  layout->addWidget(script, 1);
  layout->addLayout(builderRow);
  layout->addLayout(editRow);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(group);

  // OpenFormulaBuilder does nothing unless an opener was registered through
  // SetFormulaBuilderOpener.
  connect(builder, &QPushButton::clicked, this,
          [this] { OpenFormulaBuilder(this, script, FormulaBuilderField::CustomFormulaScript); });
  connect(verify, &QPushButton::clicked, this, &FormulaScriptPage::Verify);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10307); });
  // QComboBox::activated fires only on a user's choice, so setting the index in code never saves
  // the setting.
  connect(fontSize, &QComboBox::activated, this, &FormulaScriptPage::ChangeFontSize);
}

// Verifies the trimmed name against the stored CR LF text. On failure it warns and puts focus back
// in the script; otherwise it shows the verified message.
void FormulaScriptPage::Verify() {
  const DialogCheck check = CheckCustomFormulaScript(Trimmed(nameEdit_->text()), script->StoredText());
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONWARNING);
    script->setFocus();
    return;
  }
  ShowMessageBox(this, kScriptVerifiedText, kScriptVerifiedTitle, MB_OK | MB_ICONINFORMATION);
}

void FormulaScriptPage::ChangeFontSize(int position) {
  // Guards against -1, which the combo reports with no current item, and against any position past
  // the size table.
  if (position < 0 || position >= static_cast<int>(kFormulaFontSizes.size())) return;
  const int size = kFormulaFontSizes[static_cast<size_t>(position)];
  // Best effort: a setting that cannot be stored reads back as before.
  (void)SaveFormulaEditorFontSize(size);
  // setPlainText on the next line also clears the editor's undo history.
  script->SetEditorFont(FormulaEditorFont(size));
  script->SetStoredText(script->StoredText());  // colours the script again
}

// ---- User-library page ----

UserDllPage::UserDllPage(QWidget* parent, QLineEdit* nameEdit) : QWidget(parent), nameEdit_(nameEdit) {
  auto* settings = new QGroupBox("Settings", this);
  file = new QLineEdit(settings);
  file->setObjectName("dllFile");
  // Each combo position equals its parameter count, 0 through 10.
  file->setMaxLength(static_cast<int>(kCustomFormulaFileLimit));
  auto* browse = Button("&Browse", settings);
  parameters = new QComboBox(settings);
  parameters->setObjectName("parameters");
  for (int i = 0; i <= 10; ++i) parameters->addItem(QString::number(i));
  parameters->setCurrentIndex(0);
  auto* grid = new QGridLayout(settings);
  grid->addWidget(new QLabel("DLL Filename:", settings), 0, 0);
  grid->addWidget(file, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(new QLabel("Parameters:", settings), 1, 0);
  grid->addWidget(parameters, 1, 1, Qt::AlignLeft);

  // The edit pointer is taken by reference, so cPrototype and callPrototype are set before any
  // signal can call RebuildPrototypes. The boxes use the same fixed font and four-character tab
  // stops as the formula editor.
  auto prototypeBox = [this](const char* title, QPlainTextEdit*& edit) {
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    edit = new QPlainTextEdit(box);
    edit->setReadOnly(true);
    const QFont font = FormulaEditorFont(FormulaEditorFontSize());
    edit->setFont(font);
    edit->setTabStopDistance(QFontMetricsF(font).averageCharWidth() * 4);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(edit);
    return box;
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(settings);
  layout->addWidget(prototypeBox("C Function Prototype", cPrototype));
  layout->addWidget(prototypeBox("Morvelandium Formula Prototype", callPrototype));

  connect(browse, &QPushButton::clicked, this, &UserDllPage::Browse);
  // currentIndexChanged, unlike activated, also fires on setCurrentIndex in code, so the
  // prototypes follow a loaded record's parameter count.
  connect(parameters, &QComboBox::currentIndexChanged, this, &UserDllPage::RebuildPrototypes);
}

// Both texts are built from the trimmed name and the parameter count. The count is clamped at 0
// because an empty combo reports index -1.
void UserDllPage::RebuildPrototypes() {
  // The texts hold CR LF line ends; the edit shows each line once.
  auto shown = [](std::string text) {
    // Removes only the CR characters, so "a\r\nb" becomes "a\nb".
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return Text(text);
  };
  const std::string formula = Trimmed(nameEdit_->text());
  const int count = std::max(0, parameters->currentIndex());
  cPrototype->setPlainText(shown(CustomFormulaCPrototype(formula, count)));
  callPrototype->setPlainText(shown(CustomFormulaCallPrototype(formula, count)));
}

void UserDllPage::Browse() {
  std::string chosen = kUserLibraryFirstName;
  // Only a return of 0 writes the chosen name back; any other result leaves the field as it was.
  if (ChooseOpenFileName(this, kUserLibraryTitle, kUserLibraryFilter, chosen) == 0) file->setText(Text(chosen));
}

// ---- Custom Formula Setups ----

CustomFormulaSetupDialog::CustomFormulaSetupDialog(QWidget* owner, const char* parameter,
                                                   CustomFormulaListDialog* listing)
    : QDialog(owner), parameter_(ParseCustomFormulaParameter(parameter)), listing_(listing) {
  // parameter_ was already parsed in the initialiser list, before any widget exists.
  setWindowTitle("Custom Formula Setups");
  name = new QLineEdit(this);
  name->setObjectName("formulaName");
  name->setMaxLength(static_cast<int>(kCustomFormulaNameLimit));
  type = new QComboBox(this);
  type->setObjectName("formulaType");
  type->addItem("Script");
  type->addItem("DLL");
  // Both pages read this same name edit; it must outlive them, which holds because all three share
  // this dialog as parent.
  scriptPage = new FormulaScriptPage(this, name);
  dllPage = new UserDllPage(this, name);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  auto* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  // QDialog::accept is virtual, so OK reaches the override below, which checks the entry before
  // closing.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10241); });

  auto* form = new QFormLayout;
  form->addRow("Formula Name:", name);
  form->addRow("Type:", type);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(scriptPage, 1);
  layout->addWidget(dllPage, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(560), ScaleForDpiY(460));

  connect(type, &QComboBox::currentIndexChanged, this, &CustomFormulaSetupDialog::ShowTypePage);
  // Any name change rebuilds the library prototypes, even while the script page is the visible
  // one.
  connect(name, &QLineEdit::textChanged, dllPage, &UserDllPage::RebuildPrototypes);

  if (parameter) {
    name->setText(Text(parameter_.name));
    // A disabled name marks an update. accept and showEvent read the enabled state to tell an
    // update from an addition or a copy.
    if (parameter_.mode != CustomFormulaMode::Copy) name->setEnabled(false);
    auto record = std::make_unique<CustomFormulaRecord>();
    // On a failed read the message is shown over the owner, because this dialog is not shown yet.
    // The constructor then returns early, so the caller must check OpenFailed before calling exec.
    if (ReadCustomFormula(parameter_.name, *record) != 0) {
      ShowMessageBox(owner, "Unable to open the selected item.", "File Error", MB_OK | MB_ICONWARNING);
      openFailed_ = true;
      return;
    }
    // Only type 1 loads as a script; every other value loads as a library formula.
    if (record->type == 1) {
      type->setCurrentIndex(0);
      scriptPage->script->SetStoredText(record->script);
    } else {
      type->setCurrentIndex(1);
      dllPage->file->setText(QString::fromUtf8(record->dll));
      // Clamping keeps the value within the 11 combo items. For example, 12 becomes 10 and -1
      // becomes 0.
      dllPage->parameters->setCurrentIndex(std::clamp(record->parms, 0, 10));
      // The explicit rebuild is needed because when parms is 0 the index is already 0 and no
      // signal fires. The rebuild triggered by setText earlier used the count from before the
      // record was loaded.
      dllPage->RebuildPrototypes();
    }
    // The type stays locked for both an update and a copy.
    type->setEnabled(false);
  } else {
    type->setCurrentIndex(0);
  }
  // The combo's first item already made index 0 current, so setCurrentIndex(0) emits nothing.
  // Without this call both pages would stay visible.
  ShowTypePage(type->currentIndex());
}

void CustomFormulaSetupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // An update keeps its name: Cancel has the focus; an addition or a copy starts at the name.
  (name->isEnabled() ? static_cast<QWidget*>(name) : cancel)->setFocus();
}

void CustomFormulaSetupDialog::ShowTypePage(int position) {
  // Any position other than 0 or 1, such as -1, hides both pages.
  scriptPage->setVisible(position == 0);
  dllPage->setVisible(position == 1);
}

void CustomFormulaSetupDialog::accept() {
  // The entry carries both pages' values whatever the type; only the isScript flag tells them
  // apart.
  CustomFormulaEntry entry;
  entry.name = name->text().toStdString();
  entry.isScript = type->currentIndex() == 0;
  entry.scriptText = scriptPage->script->StoredText();
  entry.dll = dllPage->file->text().toStdString();
  entry.parameters = std::max(0, dllPage->parameters->currentIndex());
  // Additions and copies have an enabled name, so both count as new; updates do not.
  const bool isNew = name->isEnabled();
  const DialogCheck check = CheckCustomFormulaSetup(entry, isNew, GetDataFolder());
  if (!check.Passed()) {
    // A script error gets a warning icon and focus in the script. Other errors get an information
    // icon and focus in the file field or, for any other field, in the name.
    const bool scriptError = check.field == kCustomFormulaScriptField;
    ShowMessageBox(this, check.text, check.title, MB_OK | (scriptError ? MB_ICONWARNING : MB_ICONINFORMATION));
    if (scriptError) {
      scriptPage->script->setFocus();
    } else if (check.field == kCustomFormulaFileField) {
      dllPage->file->setFocus();
    } else {
      name->setFocus();
    }
    return;
  }
  CustomFormulaRecord record = MakeCustomFormulaRecord(entry);
  // A failed write has been reported by the database layer; the dialog closes all the same.
  if (SaveCustomFormula(record, isNew) == 0 && isNew && listing_) listing_->AddName(record.name);
  QDialog::accept();
}

// ---- Custom Formulas Listing ----

CustomFormulaListDialog::CustomFormulaListDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Custom Formulas Listing");
  names = new QStringListModel(this);
  // The names are loaded once; afterwards the model changes only through AddName and Delete.
  QStringList all;
  for (const std::string& n : ListCustomFormulaNames()) all << Text(n);
  names->setStringList(all);
  names->sort(0);
  list = new QListView(this);
  list->setObjectName("formulaList");
  list->setModel(names);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* column = new QVBoxLayout;
  // Each label is paired with a member-function pointer, which connect takes directly.
  const std::pair<const char*, void (CustomFormulaListDialog::*)()> commands[] = {
      {"&Add", &CustomFormulaListDialog::Add},
      {"&Update", &CustomFormulaListDialog::Update},
      {"&Copy", &CustomFormulaListDialog::Copy},
      {"&Delete", &CustomFormulaListDialog::Delete}};
  for (const auto& [text, command] : commands) {
    auto* button = Button(text, this);
    connect(button, &QPushButton::clicked, this, command);
    column->addWidget(button);
  }
  auto* help = Button("&Help", this);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10240); });
  column->addWidget(help);
  auto* close = Button("&Close", this);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  column->addWidget(close);
  // An empty, fixed-size box that only reserves the place where paintEvent draws the icon.
  iconBox = new QGroupBox(this);
  iconBox->setFixedSize(ScaleForDpiX(60), ScaleForDpiY(56));
  column->addStretch();
  column->addWidget(iconBox, 0, Qt::AlignHCenter);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(column);
  resize(ScaleForDpiX(380), ScaleForDpiY(320));
  // A double-click first selects its row in single-selection mode, so Update finds a name.
  connect(list, &QListView::doubleClicked, this, &CustomFormulaListDialog::Update);
}

void CustomFormulaListDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The icon is drawn after the base paint, so it appears on top.
  PaintDialogIcon(this, iconBox, kListingIcon);
}

std::string CustomFormulaListDialog::SelectedName() const {
  // Only the first selected index is used; with single selection there is at most one.
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return {};
  return names->data(selected.first(), Qt::DisplayRole).toString().toStdString();
}

void CustomFormulaListDialog::Select(int row) {
  // On an empty list this does nothing, so no selection is left.
  if (names->rowCount() == 0) return;
  // The row is clamped into range. For example, after deleting the last of 5 rows, row 4 becomes
  // 3, which is the new last row.
  const QModelIndex index = names->index(std::clamp(row, 0, names->rowCount() - 1));
  list->setCurrentIndex(index);
  list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

void CustomFormulaListDialog::AddName(const std::string& name) {
  const QString text = Text(name);
  // The name is appended and the whole list sorted again, then selected by indexOf. A duplicate
  // name therefore selects its first match.
  QStringList all = names->stringList();
  all << text;
  all.sort();
  names->setStringList(all);
  Select(static_cast<int>(all.indexOf(text)));
}

void CustomFormulaListDialog::OpenSetup(const char* parameter) {
  // The listing is passed both as owner and as listing, so a saved addition calls back AddName.
  // The dialog lives on the stack until exec returns.
  CustomFormulaSetupDialog dialog(this, parameter, this);
  if (!dialog.OpenFailed()) dialog.exec();
}

void CustomFormulaListDialog::Add() { OpenSetup(nullptr); }

std::string CustomFormulaListDialog::SelectedOrSayNone(bool copying) {
  std::string selected = SelectedName();
  if (selected.empty()) {
    // copying picks the wording of the no-selection message.
    const DialogCheck none = CustomFormulaNoSelection(copying);
    ShowMessageBox(this, none.text, none.title, MB_OK | MB_ICONINFORMATION);
  }
  return selected;
}

void CustomFormulaListDialog::Update() {
  const std::string selected = SelectedOrSayNone(false);
  // The temporary string lives until the end of the full expression, so c_str stays valid for the
  // whole modal OpenSetup call.
  if (!selected.empty()) OpenSetup(MakeCustomFormulaParameter(CustomFormulaMode::Update, selected).c_str());
}

void CustomFormulaListDialog::Copy() {
  const std::string selected = SelectedOrSayNone(true);
  if (!selected.empty()) OpenSetup(MakeCustomFormulaParameter(CustomFormulaMode::Copy, selected).c_str());
}

void CustomFormulaListDialog::Delete() {
  const std::string selected = SelectedOrSayNone(false);
  if (selected.empty()) return;
  // Only Yes goes on; both No and Cancel leave the formula in place.
  if (ShowMessageBox(this, kCustomFormulaDeleteQuestion, kCustomFormulaDeleteTitle,
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  std::string error;
  // DeleteCustomFormula fills error, and CustomFormulaDeleteError turns it into the text shown.
  if (DeleteCustomFormula(selected, &error) != 0) {
    ShowMessageBox(this, CustomFormulaDeleteError(error), "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  // The row comes from the same selection that SelectedName read. Select(row) then picks the name
  // that moved into that row, or the new last row.
  const int row = list->selectionModel()->selectedIndexes().first().row();
  names->removeRows(row, 1);
  Select(row);
}

}  // namespace mv
