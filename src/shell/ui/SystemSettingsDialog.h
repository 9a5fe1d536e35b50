// "System Settings": five pages (General, Display, Invalid Prices, E-mail Settings, Website
// Settings) over the values of shell/SystemSettings.h. OK checks and saves them (a refusal
// selects the page of the field and focuses it); Cancel saves nothing.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <map>
#include <string>

#include "shell/SystemSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace mv {

// A button that shows a colour (0x00BBGGRR) and lets the user pick another.
class ColourButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ColourButton(uint32_t colour, QWidget* parent = nullptr);
  uint32_t Colour() const { return colour_; }
  void SetColour(uint32_t colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t colour_;
};

class SystemSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SystemSettingsDialog(QWidget* owner = nullptr, int processorCount = 0);

  QTabWidget* Tabs() const { return tabs_; }
  // A field by its object name (as the checks name them).
  QWidget* Field(const std::string& name) const;
  ColourButton* ColourAt(int index) const { return colours_[index]; }
  // The values as the pages hold them now.
  SystemSettingsValues Values() const;

  void accept() override;

 private:
  void SendPingNow();
  void ApplyEnabling();
  QLineEdit* AddEdit(QWidget* parent, const char* name, const std::string& text, int maxLength);
  static QCheckBox* NewCheck(QWidget* parent, const char* text, bool on);
  void BuildGeneralPage(const SystemSettingsValues& v);
  void BuildDisplayPage(const SystemSettingsValues& v);
  void BuildInvalidPricesPage(const SystemSettingsValues& v);
  void BuildEmailPage(const SystemSettingsValues& v);
  void BuildWebsitePage(const SystemSettingsValues& v);

  SystemSettingsValues loaded_;
  QTabWidget* tabs_;
  std::map<std::string, QWidget*> fields_;
  ColourButton* colours_[kSettingsColourCount] = {};
  QCheckBox *launch_, *updates_, *hideLogo_, *pause_, *sectorOff_;
  QRadioButton *monthFirst_, *dayFirst_;
  QLineEdit *currency_, *maxStorage_, *debug_;
  QComboBox *importThreads_, *dialup_, *processors_;
  QLineEdit *priceDiff_, *missingDays_;
  QCheckBox *zeroClose_, *highNotHigh_, *lowNotLow_, *allowMissing_;
  QLineEdit *smtpServer_, *returnAddress_, *returnName_, *smtpPort_, *timeout_, *user_, *password_, *pingAddress_,
      *pingHours_, *retryMinutes_;
  QCheckBox *auth_, *maskSmtp_, *tls_, *ping_, *retry_;
  QComboBox* authType_;
  QLabel* plainLoginWarning_;
  QLineEdit *ftpHost_, *ftpPort_, *ftpUser_, *ftpPassword_, *ftpAccount_;
  QCheckBox* maskFtp_;
};

}  // namespace mv
