#include "signals/ui/web/WebPageTab.h"

#include <QCoreApplication>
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

// The question the engine puts through javaScriptConfirm when a page's "beforeunload" handler
// objects to being left, in the engine's own words (translated as the engine translates it).
QString LeavePageQuestion() {
  return QCoreApplication::translate("QWebEnginePage",
                                     "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

// A page of the tab: only http and https (and the tab's own notices) are navigated to, and a
// page's script opens no message boxes and writes nothing to the program's output. A page's
// own questions are answered "no"; its objection to being left is overruled, so that no page
// can keep the tab from following the listing or the buttons.
class TabPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    const QString scheme = url.scheme();
    return scheme == "http" || scheme == "https" || scheme == "data" || url.toString() == "about:blank";
  }
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString& message) override { return message == LeavePageQuestion(); }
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
  // The field shows where the tab is after every load, link and move through the history; an
  // address the user is typing is left alone.
  connect(view, &QWebEngineView::urlChanged, this, [this](const QUrl& url) { ShowAddress(url); });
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

void WebPageTabWindow::ShowAddress(const QUrl& url) {
  if (addressEdit->isModified()) return;
  // The refusal notice is no address of its own: the field keeps the refused one.
  if (url.scheme() != "http" && url.scheme() != "https") return;
  addressEdit->setText(url.toString());
}

void WebPageTabWindow::Navigate(const std::string& address) {
  const QUrl url(Qs(address), QUrl::StrictMode);
  addressEdit->setText(Qs(address));
  if (!IsNavigableAddress(address) || !url.isValid()) {
    view->setHtml(QStringLiteral("<html><head><title>Address refused</title></head><body><p>%1</p><p>%2</p></body></html>")
                      .arg(Qs(kRefusedAddressText).toHtmlEscaped(), Qs(address).toHtmlEscaped()));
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

void WebPageTabWindow::Go() { Navigate(GoAddress(addressEdit->text().toStdString())); }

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
