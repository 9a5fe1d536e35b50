#include "signals/ui/web/WebPageTab.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <unistd.h>

#include "signals/ListingTabContents.h"
#include "signals/ui/ListingTabWindows.h"

namespace mv {
namespace {

constexpr int kToolRowHeight = 22;

QString Qs(const std::string& text) { return QString::fromStdString(text); }

// A page of the tab: only http and https (and the tab's own notices) are navigated to, and a
// page's script opens no message boxes and writes nothing to the program's output.
class TabPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    const QString scheme = url.scheme();
    return scheme == "http" || scheme == "https" || scheme == "data" || url.toString() == "about:blank";
  }
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

}  // namespace

WebPageTabWindow::WebPageTabWindow(DailySignalsWindow* listing, const ListingTab& tab)
    : ListingTabWindow(listing, tab),
      template_(tab.settings.substr(0, kWebAddressTemplateWidth)),
      // Without a storage name the profile is off the record: no cookies or cache are kept.
      profile_(new QWebEngineProfile(this)) {
  struct ButtonDef {
    const char* text;
    const char* name;
    int x;
    void (WebPageTabWindow::*action)();
  } buttons[] = {{"Back", "backButton", 1, &WebPageTabWindow::Back},
                 {"Forward", "forwardButton", 65, &WebPageTabWindow::Forward},
                 {"Stop", "stopButton", 129, &WebPageTabWindow::Stop},
                 {"Refresh", "refreshButton", 193, &WebPageTabWindow::Refresh},
                 {"Home", "homeButton", 257, &WebPageTabWindow::Home}};
  for (const ButtonDef& def : buttons) {
    auto* button = new QPushButton(def.text, this);
    button->setObjectName(def.name);
    button->setGeometry(def.x, 0, 64, 23);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, action = def.action] { (this->*action)(); });
  }
  auto* label = new QLabel("Address:", this);
  label->setGeometry(330, 4, 50, 13);
  addressEdit = new QLineEdit("http://", this);
  addressEdit->setObjectName("addressEdit");
  addressEdit->setGeometry(380, 1, 250, 20);
  auto* go = new QPushButton("Go", this);
  go->setObjectName("goButton");
  go->setGeometry(634, 1, 40, 20);
  go->setAutoDefault(false);
  connect(go, &QPushButton::clicked, this, [this] { Go(); });
  connect(addressEdit, &QLineEdit::returnPressed, this, [this] { Go(); });
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  view = new QWebEngineView(this);
  view->setObjectName("webView");
  view->setPage(new TabPage(profile_, view));
  connect(view, &QWebEngineView::loadStarted, this, [this] { loading_ = true; });
  connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
    loading_ = false;
    emit pageShown(view->url(), ok);
  });
}

WebPageTabWindow::~WebPageTabWindow() {
  // The page goes before its profile.
  delete view;
  view = nullptr;
}

QUrl WebPageTabWindow::Shown() const { return view->url(); }

QString WebPageTabWindow::PageTitle() const { return view->title(); }

void WebPageTabWindow::ShowSymbol(const QString& symbol) {
  const QDate today = QDate::currentDate();
  const std::string exchange =
      template_.find(kFinanceSiteHost) != std::string::npos ? SymbolExchangeName(symbol.toStdString()) : std::string();
  currentAddress_ = ExpandWebAddress(template_, symbol.toStdString(), exchange, today.year(), today.month(), today.day());
  Navigate(currentAddress_);
}

void WebPageTabWindow::Navigate(const std::string& address) {
  const QUrl url(Qs(address), QUrl::StrictMode);
  if (!IsNavigableAddress(address) || !url.isValid()) {
    view->setHtml(QStringLiteral("<html><head><title>Address refused</title></head><body><p>Only http and https "
                                 "addresses are shown here.</p><p>%1</p></body></html>")
                      .arg(Qs(address).toHtmlEscaped()));
    return;
  }
  view->load(url);
}

// The history's failures (nothing to go back or forward to) are ignored.
void WebPageTabWindow::Back() { view->back(); }
void WebPageTabWindow::Forward() { view->forward(); }
void WebPageTabWindow::Stop() { view->stop(); }
void WebPageTabWindow::Refresh() { view->reload(); }
void WebPageTabWindow::Home() { Navigate(currentAddress_); }

void WebPageTabWindow::Go() {
  const std::string address = GoAddress(addressEdit->text().toStdString());
  addressEdit->setText("http://");
  Navigate(address);
}

void WebPageTabWindow::resizeEvent(QResizeEvent* event) {
  ListingTabWindow::resizeEvent(event);
  view->setGeometry(0, kToolRowHeight, width(), std::max(0, height() - kToolRowHeight));
}

void InstallWebPageTab() {
  // Qt WebEngine's documented switch; the engine reads it when it starts.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  (void)SetWebPageTabFactory([](DailySignalsWindow* listing, const ListingTab& tab) -> ListingTabWindow* {
    return new WebPageTabWindow(listing, tab);
  });
}

}  // namespace mv
