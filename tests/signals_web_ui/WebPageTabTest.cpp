// The Web Page tab in the browser engine: the template filled from the listing's row (the symbol
// with its exchange suffix, today's date) loads a page of a local HTTP server whose script sets
// the title; Go, Back, Forward, Home and Refresh move through the pages with the address field
// showing where the tab is, an address of another scheme is refused without a request, and a
// page that objects to being left cannot keep the tab on it.
#include <gtest/gtest.h>

#include <QDate>
#include <QLineEdit>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QWebEnginePage>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ListingTabsFixture.h"
#include "signals/ui/ListingTabWindows.h"
#include "signals/ui/web/WebPageTab.h"
#include "support/HttpPeer.h"

namespace mv::test {
namespace {

// A page whose script names it in the title, after `name` and the page's "s" query value.
HttpAnswer ScriptedPage(const std::string& name) {
  const std::string body = "<html><head><title>loading</title></head><body><p id=\"v\"></p><script>"
                           "var s = new URLSearchParams(location.search).get('s');"
                           "document.title = '" + name + "' + (s ? ' ' + s : '');"
                           "</script></body></html>";
  return HttpAnswer{200, body, 0, "", {{"Content-Type", "text/html; charset=utf-8"}}};
}

class WebPageTabTest : public ListingTabsTest {
 protected:
  void SetUp() override {
    ListingTabsTest::SetUp();
    previous_ = SetWebPageTabFactory({});
    InstallWebPageTab();
  }
  void TearDown() override {
    SetWebPageTabFactory(previous_);
    ListingTabsTest::TearDown();
  }
  // The page requests the server had (the engine's own favicon requests left out).
  std::vector<std::string> Pages() const {
    std::vector<std::string> pages;
    for (const std::string& path : server_.Log()) {
      if (path != "/favicon.ico") pages.push_back(path);
    }
    return pages;
  }
  static bool TitleBecomes(WebPageTabWindow* web, const QString& title) {
    return ProcessEventsUntil([&] { return web->PageTitle() == title && !web->Loading(); }, 30000);
  }
  // The value of a script run in the page shown, as text.
  static std::string RunScript(WebPageTabWindow* web, const QString& script) {
    auto result = std::make_shared<std::optional<QString>>();
    web->view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value.toString(); });
    (void)ProcessEventsUntil([&] { return result->has_value(); }, 30000);
    return result->has_value() ? (*result)->toStdString() : "<no answer>";
  }
  // The page's title and the address field once the page is shown.
  static bool Shows(WebPageTabWindow* web, const QString& title, const std::string& address) {
    return ProcessEventsUntil(
        [&] {
          return web->PageTitle() == title && !web->Loading() && web->addressEdit->text().toStdString() == address;
        },
        30000);
  }

  HttpPeer server_;
  WebPageTabFactory previous_;
};

TEST_F(WebPageTabTest, TheRowsPageRunsItsScriptAndTheButtonsMoveThroughTheHistory) {
  const QDate today = QDate::currentDate();
  const std::string date = QString::asprintf("%04d%02d%02d", today.year(), today.month(), today.day()).toStdString();
  const std::string quote = "/quote?s=T1.AX&d=" + date + "&via=" + kFinanceSiteHost;
  server_.Answer({{quote, {ScriptedPage("Quote")}}, {"/second", {ScriptedPage("Second page")}}}, HttpAnswer{404});
  // The template names the finance site, so the symbol takes its exchange's suffix.
  AddTab("News", kWebPageTab, 0,
         server_.Base() + "/quote?s=#SYMBOL&d=#YYYY#MM#DD&via=" + std::string(kFinanceSiteHost));

  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.show();
  ASSERT_TRUE(Settled(window, "T1"));
  auto* web = TabOf<WebPageTabWindow>(window, 0);
  ASSERT_NE(web, nullptr);
  ASSERT_TRUE(TitleBecomes(web, "Quote T1.AX")) << web->PageTitle().toStdString();
  EXPECT_EQ(web->CurrentAddress(), server_.Base() + quote);
  EXPECT_EQ(Pages(), std::vector<std::string>{quote});

  EXPECT_EQ(web->addressEdit->text().toStdString(), server_.Base() + quote);

  // "Go" with trailing blanks; the field shows the address gone to, and after each move through
  // the history the page shown.
  web->addressEdit->setText(QString::fromStdString(server_.Base() + "/second   "));
  web->Go();
  ASSERT_TRUE(Shows(web, "Second page", server_.Base() + "/second"));
  web->Back();
  ASSERT_TRUE(Shows(web, "Quote T1.AX", server_.Base() + quote));
  web->Forward();
  ASSERT_TRUE(Shows(web, "Second page", server_.Base() + "/second"));
  // Home is the row's page again, asked of the server anew; so is Refresh.
  const size_t asked = Pages().size();
  web->Home();
  ASSERT_TRUE(Shows(web, "Quote T1.AX", server_.Base() + quote));
  web->Refresh();
  ASSERT_TRUE(ProcessEventsUntil([&] { return Pages().size() >= asked + 2 && !web->Loading(); }, 30000));
  EXPECT_EQ(Pages().back(), quote);
  EXPECT_TRUE(web->view->history()->canGoBack());

  // Other schemes are refused: nothing is asked of the network.
  const size_t before = Pages().size();
  for (const char* refused : {"javascript:document.title='x'", "file:///etc/passwd"}) {
    web->addressEdit->setText(refused);
    web->Go();
    ASSERT_TRUE(TitleBecomes(web, "Address refused")) << refused;
    EXPECT_EQ(web->addressEdit->text(), refused);
    EXPECT_NE(RunScript(web, "document.body.innerText").find(kRefusedAddressText), std::string::npos) << refused;
  }
  EXPECT_EQ(Pages().size(), before);
}

// A page whose "beforeunload" handler objects to being left, after the user clicked in it (the
// engine asks only for a page the user has used).
HttpAnswer ClingingPage(const std::string& name) {
  const std::string body =
      "<html><head><title>" + name + "</title></head><body style=\"height:2000px\"><script>"
      "window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; });"
      "['mousedown', 'keydown'].forEach(function (k) { document.addEventListener(k, function () { document.title = '" + name + " used'; }); });"
      "</script></body></html>";
  return HttpAnswer{200, body, 0, "", {{"Content-Type", "text/html; charset=utf-8"}}};
}

TEST_F(WebPageTabTest, APageThatObjectsToBeingLeftCannotHoldTheTab) {
  server_.Answer({{"/row?s=T1", {ClingingPage("Row T1")}},
                  {"/row?s=T2", {ClingingPage("Row T2")}},
                  {"/typed", {ClingingPage("Typed")}}},
                 HttpAnswer{404});
  AddTab("Web", kWebPageTab, 0, server_.Base() + "/row?s=#SYMBOL");
  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(Settled(window, "T1"));
  auto* web = TabOf<WebPageTabWindow>(window, 0);
  ASSERT_NE(web, nullptr);
  // The user clicks into the page shown, so that it may object.
  const auto use = [&](const QString& title) {
    if (!TitleBecomes(web, title)) return false;
    // Until the page has taken a click (the first may come before it takes input).
    return ProcessEventsUntil(
        [&] {
          if (QWidget* surface = web->view->focusProxy()) {
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 20));
            QTest::keyClick(surface, Qt::Key_A);
          }
          return ProcessEventsUntil([&] { return web->PageTitle() == title + " used"; }, 200);
        },
        30000);
  };

  const std::string t1 = server_.Base() + "/row?s=T1", t2 = server_.Base() + "/row?s=T2";

  ASSERT_TRUE(use("Row T1"));
  // Another row of the listing.
  window.SelectRow(1);
  ASSERT_TRUE(Settled(window, "T2"));
  ASSERT_TRUE(Shows(web, "Row T2", t2)) << web->PageTitle().toStdString();
  ASSERT_TRUE(use("Row T2"));
  // A typed address.
  web->addressEdit->setText(QString::fromStdString(server_.Base() + "/typed"));
  web->Go();
  ASSERT_TRUE(Shows(web, "Typed", server_.Base() + "/typed")) << web->PageTitle().toStdString();
  ASSERT_TRUE(use("Typed"));
  // Back, then Forward.
  web->Back();
  ASSERT_TRUE(Shows(web, "Row T2", t2)) << web->PageTitle().toStdString();
  ASSERT_TRUE(use("Row T2"));
  web->Forward();
  ASSERT_TRUE(Shows(web, "Typed", server_.Base() + "/typed")) << web->PageTitle().toStdString();
  ASSERT_TRUE(use("Typed"));
  // Home: the row's page.
  web->Home();
  ASSERT_TRUE(Shows(web, "Row T2", t2)) << web->PageTitle().toStdString();
  // The page's own questions are still answered "no".
  EXPECT_EQ(RunScript(web, "String(confirm('Delete everything?'))"), "false");
}

}  // namespace
}  // namespace mv::test
