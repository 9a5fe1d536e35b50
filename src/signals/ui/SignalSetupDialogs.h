// The dialogs that edit signal setups: "Signals Listing" (the list of setups), "Signal Setup"
// with its pages Systems, Options, E-mail, Website and Notes, "Signal System Setup" with its
// pages General, Rank Selection and Order Types, "E-mail Address Setup", and the two Advanced
// header/footer dialogs. What they check and store is signals/SignalSetupForms.h and
// signals/SignalSetups.h; message boxes go through ShowMessageBox.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/SignalRecords.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace mv {

class DateEdit;
class FormulaEdit;
class RankPage;
class OrderTypesPage;

constexpr int kSignalsListingHelp = 10253;
constexpr int kSignalSetupHelp = 10254;
constexpr int kSignalSystemSetupHelp = 10313;
constexpr int kEmailAddressSetupHelp = 10274;
constexpr int kAdvancedEmailHelp = 10275;
constexpr int kAdvancedWebsiteHelp = 10276;

// One system of the Systems page with its sector text.
struct SignalSystemItem {
  SignalSystem system{};
  std::string sectorText;
};

// "Signal System Setup": adds, updates or copies one system of the Systems page. `others` are
// the page's other systems (the edited one left out). On OK `item` holds the checked system.
// Object name "signal-system-setup".
class SignalSystemSetupDialog : public QDialog {
  Q_OBJECT

 public:
  SignalSystemSetupDialog(QWidget* parent, const SignalSystemItem* editing, bool copy,
                          std::vector<SignalSystem> others);

  QLineEdit* name;
  QComboBox* sector;
  QLineEdit* priority;
  QComboBox* side;
  QTabWidget* tabs;
  FormulaEdit* entry;
  FormulaEdit* exit;
  QCheckBox* useFirst;
  RankPage* rank;
  OrderTypesPage* orders;
  SignalSystemItem item;

  void accept() override;

 private:
  void BuildGeneralPage();

  std::vector<SignalSystem> others_;
};

// "E-mail Address Setup": adds (null) or updates a recipient; the row is stored on OK.
// Object name "email-address-setup".
class EmailAddressSetupDialog : public QDialog {
  Q_OBJECT

 public:
  EmailAddressSetupDialog(QWidget* parent, const EmailRecipient* editing);

  QLineEdit* name;
  QLineEdit* email;
  QLineEdit* address;
  QLineEdit* phone;
  QCheckBox* disable;
  QCheckBox* dotFiller;
  QCheckBox* nbspFiller;
  EmailRecipient recipient{};

  void accept() override;
};

// The header and footer choice of the E-mail or Website page.
struct TemplateChoice {
  bool customHeader = false;
  std::string headerPath;
  bool customFooter = false;
  std::string footerPath;
};

// "Advanced E-mail Settings" or "Advanced Website Settings" (`website`). Object names
// "advanced-email" and "advanced-website".
class AdvancedTemplateDialog : public QDialog {
  Q_OBJECT

 public:
  AdvancedTemplateDialog(QWidget* parent, bool website, const TemplateChoice& choice);

  QRadioButton* headerStandard;
  QRadioButton* headerCustom;
  QLineEdit* headerPath;
  QRadioButton* footerStandard;
  QRadioButton* footerCustom;
  QLineEdit* footerPath;
  QPushButton* headerTemplate = nullptr;  // web page only
  QPushButton* footerTemplate = nullptr;
  TemplateChoice choice;

  void accept() override;

 private:
  bool website_;
};

// "Signal Setup". Without `record` a new setup with defaults; with one its fields, saved over it
// unless `copy` (then saved as a new setup). `preload` (may be null) fills the Systems page in
// place of the record's stored systems, for a new setup made from chosen results: the dialog
// then opens 50 pixels down and right of its place. Object name "signal-setup".
class SignalSetupDialog : public QDialog {
  Q_OBJECT

 public:
  SignalSetupDialog(QWidget* parent, const SignalSetup* record, bool copy,
                    const std::vector<SignalSystem>* preload = nullptr);
  ~SignalSetupDialog() override;

  QLineEdit* name;
  QTabWidget* tabs;
  // Systems
  QTreeWidget* systems;
  // Options
  QCheckBox* showEntries;
  QCheckBox* showExits;
  QCheckBox* showPositions;
  QCheckBox* portfolioOnly;
  QLineEdit* portfolioSize;
  QSpinBox* maxPositions;
  QCheckBox* symbolReuse;
  QCheckBox* customStart;
  DateEdit* customStartDate;
  QLineEdit* daysToKeep;
  QCheckBox* phaseIn;
  DateEdit* phaseInDate;
  QCheckBox* topNet;
  // E-mail
  QCheckBox* emailEnabled;
  QListWidget* recipients;
  // Website
  QCheckBox* localEnabled;
  QLineEdit* localPath;
  QCheckBox* remoteEnabled;
  QLineEdit* remotePath;
  // Notes
  QCheckBox* notesEmail;
  QCheckBox* notesWeb;
  QPlainTextEdit* notes;

  TemplateChoice emailTemplates;
  TemplateChoice webTemplates;

  // The setup as stored by the last OK (ident set).
  const SignalSetup& Stored() const { return *setup_; }
  // The Systems page's rows in list order.
  const std::vector<SignalSystemItem>& SystemItems() const { return items_; }

  void accept() override;

  // The Systems page's buttons and the E-mail page's, callable by tests.
  void AddSystem();
  void UpdateSystem();
  void CopySystem();
  void DeleteSystem();
  void AddRecipient();
  void UpdateRecipient();
  void DeleteRecipient();

 private:
  void ShowSystems(int select);
  void ShowRecipients(const std::vector<int32_t>& checked);
  std::vector<int32_t> CheckedRecipients() const;
  void EditSystem(bool copy);
  int SelectedSystem() const;
  void BuildPages();
  void BuildSystemsPage();
  void BuildOptionsPage();
  void BuildEmailPage();
  void BuildWebsitePage();
  void BuildNotesPage();

  std::unique_ptr<SignalSetup> setup_;
  std::string oldName_;
  std::vector<SignalSystemItem> items_;
};

// "Signals Listing": the setups by name with Add, Update, Copy, Merge, Delete, Create MS.
// Object name "signals-listing".
class SignalsListingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SignalsListingDialog(QWidget* parent);

  QListWidget* list;

  void Reload(int32_t selectIdent);
  void AddSetup();
  void UpdateSetup();
  void CopySetup();
  void MergeSetups();
  void DeleteSetup();
  void CreateMultiSystem();

 private:
  int32_t SelectedIdent() const;
};

// Opens the Signal Setup dialog for a new setup whose Systems page holds `systems` (the Results
// Listing's chosen results), with a new setup's defaults but the portfolio size `portsize`;
// true when it was saved.
bool OpenSignalSetupWithSystems(QWidget* parent, const std::vector<SignalSystem>& systems, int32_t portsize);

}  // namespace mv
