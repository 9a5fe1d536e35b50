// The Daily Signals Listing's Web Page tab: a browser (Qt WebEngine) shows the page of the tab's
// address template for the symbol of the selected row, with Back, Forward, Stop, Refresh, Home
// and a free address with "Go". Pages run their scripts and load their styles; addresses other
// than http and https are refused, no cookies or cache outlive the tab, and pages open no
// windows, downloads or message boxes, nor keep the tab from leaving them. The address field
// shows the address of the page shown.
//
// Main thread only.
#pragma once

#include <QUrl>
#include <string>

#include "signals/ui/DailySignalsWindow.h"

class QLineEdit;
class QWebEngineProfile;
class QWebEngineView;

namespace mv {

class WebPageTabWindow : public ListingTabWindow {
  Q_OBJECT

 public:
  WebPageTabWindow(DailySignalsWindow* listing, const ListingTab& tab);
  ~WebPageTabWindow() override;
  QLineEdit* addressEdit;
  QWebEngineView* view;
  // The address last built from the template (Home's address).
  const std::string& CurrentAddress() const { return currentAddress_; }
  // The page shown and whether a load is under way.
  QUrl Shown() const;
  bool Loading() const { return loading_; }
  // The page's title ("" without one).
  QString PageTitle() const;
  void Navigate(const std::string& address);
  void Back();
  void Forward();
  void Stop();
  void Refresh();
  void Home();
  void Go();

 signals:
  // A load ended (`ok` false: the page could not be reached or was refused).
  void pageShown(const QUrl& url, bool ok);

 protected:
  void ShowSymbol(const QString& symbol) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowAddress(const QUrl& url);

  std::string template_;
  std::string currentAddress_;
  QWebEngineProfile* profile_;
  bool loading_ = false;
};

// Installs the Web Page tab in the listing (SetWebPageTabFactory). The engine's sandbox cannot
// run for root: then it is turned off the way Qt documents (QTWEBENGINE_DISABLE_SANDBOX), before
// the engine starts. The program calls it before the first tab is made.
void InstallWebPageTab();

}  // namespace mv
