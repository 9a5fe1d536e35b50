// The small dialogs that inform the user: the Tips, the start-up formula notice, About,
// Technical Support, the start-up Help notice, the License Agreement, and the two questions the
// main window asks (Check for Program Updates, New in Version 2). Their logic is in
// shell/Tips.h, shell/FormulaNotice.h and shell/InfoNotices.h.
#pragma once

#include <QDialog>
#include <QLabel>
#include <string>
#include <vector>

#include "shell/InfoNotices.h"
#include "shell/Tips.h"

class QCheckBox;
class QListWidget;
class QTextEdit;

namespace mv {

// "Morvelandium Tips": the tip's lines under "Did you know..."; closing applies the two boxes.
class TipsDialog : public QDialog {
  Q_OBJECT
 public:
  TipsDialog(const TipRecord& tip, QWidget* owner);
  // The answer: kTipsTurnedOff after "Turn Off All Tips", else the button (IDOK, IDCANCEL).
  int Answer() const { return answer_; }
  QCheckBox* DoNotShowBox() const { return doNotShow_; }
  QCheckBox* TurnOffAllBox() const { return turnOffAll_; }
  void done(int result) override;

 private:
  TipRecord tip_;
  QCheckBox* doNotShow_;
  QCheckBox* turnOffAll_;
  int answer_ = 0;
};

// "Morvelandium Bug Notification": the setups whose formulas changed meaning.
class NoticeListDialog : public QDialog {
  Q_OBJECT
 public:
  NoticeListDialog(const std::vector<std::string>& rows, QWidget* owner);
  QListWidget* List() const { return list_; }
  QCheckBox* DoNotDisplayBox() const { return doNotDisplay_; }
  void accept() override;

 private:
  QListWidget* list_;
  QCheckBox* doNotDisplay_;
};

// "About Morvelandium".
class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* owner);
};

// A line of the Technical Support dialog that opens its link when clicked.
class SupportLinkLabel : public QLabel {
  Q_OBJECT
 public:
  SupportLinkLabel(SupportLink link, const QString& text, QWidget* parent);
  SupportLink Link() const { return link_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  SupportLink link_;
};

// "Morvelandium Technical Support": the version, the data folder and the links.
class TechnicalSupportDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TechnicalSupportDialog(QWidget* owner);
  SupportLinkLabel* LinkLabel(SupportLink link) const;
};

// "Morvelandium Help": shown beside the help the first time it opens at start.
class HelpNoticeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit HelpNoticeDialog(QWidget* owner);
};

// "Morvelandium License Agreement": the agreement text (HTML resource 504), read-only.
class LicenseAgreementDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LicenseAgreementDialog(QWidget* owner);
  QTextEdit* Text() const { return text_; }

 private:
  QTextEdit* text_;
};

// "Check for Program Updates".
class CheckForUpdatesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CheckForUpdatesDialog(QWidget* owner);
  QCheckBox* CheckNowBox() const { return checkNow_; }
  QCheckBox* CheckEachStartBox() const { return eachStart_; }
  void accept() override;

 private:
  QCheckBox* checkNow_;
  QCheckBox* eachStart_;
};

// "New in Version 2".
class NewInVersionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit NewInVersionDialog(QWidget* owner);
  QCheckBox* DontDisplayBox() const { return dontDisplay_; }
  void Yes();
  void No();

 private:
  QCheckBox* dontDisplay_;
};

// The text of the License Agreement: HTML resource 504 cut at 25,000 bytes.
std::string LicenseAgreementText();

// Installs the Tips dialog, the formula notice and the start-up Help notice as the hooks that
// show them.
void InstallInformationDialogs();

}  // namespace mv
