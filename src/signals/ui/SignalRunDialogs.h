// The three dialogs that start signal work by hand: "Run Signal" queues a signal run of a setup
// for a date; "E-mail Resend" sends the report of an existing signal file again to chosen
// recipients; "Webpage Reload" builds and publishes the web page of an existing signal file
// again. Resend and Reload run the e-mail or web-page thread themselves, holding the send or
// upload lock (taken without waiting) until the thread is done, and poll it every 250 ms so
// that the dialog stays responsive.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "db/SignalRecords.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

namespace mv {

class DateEdit;
struct SignalDistributionJob;

constexpr int kRunSignalHelp = 10292;
constexpr int kEmailResendHelp = 10235;
constexpr int kWebpageReloadHelp = 10236;

// Object name "run-signal". `showProcessor` brings up the Processor window before the job is
// queued (may be empty).
class RunSignalDialog : public QDialog {
  Q_OBJECT

 public:
  RunSignalDialog(QWidget* parent, std::function<void()> showProcessor);

  QComboBox* signal;
  DateEdit* date;
  QLabel* dateOrder;  // hidden
  QCheckBox* sendEmails;
  QCheckBox* loadWebsites;
  QCheckBox* showListing;

  void accept() override;

 private:
  void ChooseSetup();
  std::function<void()> showProcessor_;
};

// Object name "email-resend". When the dialog cannot be used (no mail settings, no setup with
// e-mail) the constructor has said why and Ready() is false.
class EmailResendDialog : public QDialog {
  Q_OBJECT

 public:
  explicit EmailResendDialog(QWidget* parent);
  ~EmailResendDialog() override;

  bool Ready() const { return ready_; }
  QComboBox* signal;
  QComboBox* date;
  QComboBox* display;
  QListWidget* addresses;
  QLineEdit* manual;
  // True while a send runs.
  bool Busy() const { return job_ != nullptr; }

  void accept() override;
  void reject() override;

 private:
  void ChooseSetup();
  void ChooseDisplay();
  void Poll();
  bool ready_ = false;
  std::vector<EmailRecipient> shown_;
  // The addresses the mail of one setup and day has reached in this dialog.
  std::vector<std::string> served_;
  int32_t servedIdent_ = 0;
  DateInt servedDate_ = 0;
  SignalDistributionJob* job_ = nullptr;
  QTimer* timer_;
};

// Object name "webpage-reload"; Ready() as for E-mail Resend.
class WebpageReloadDialog : public QDialog {
  Q_OBJECT

 public:
  explicit WebpageReloadDialog(QWidget* parent);
  ~WebpageReloadDialog() override;

  bool Ready() const { return ready_; }
  QComboBox* signal;
  QComboBox* date;
  bool Busy() const { return job_ != nullptr; }

  void accept() override;
  void reject() override;

 private:
  void ChooseSetup();
  void Poll();
  bool ready_ = false;
  SignalDistributionJob* job_ = nullptr;
  QTimer* timer_;
};

// Fills a Date combo with a setup's signal file dates, newest first, selecting the newest.
void FillSignalDates(QComboBox* combo, const std::string& setupName);

}  // namespace mv
