// The Web Page tab in the browser engine: the template filled from the listing's row (the symbol
// with its exchange suffix, today's date) loads a page of a local HTTP server whose script sets
// the title; Go, Back, Forward, Home and Refresh move through the pages, and an address of
// another scheme is refused without a request.
#include <gtest/gtest.h>

#include <QDate>
#include <QLineEdit>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <algorithm>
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

  // "Go" with trailing blanks; the field shows "http://" again.
  web->addressEdit->setText(QString::fromStdString(server_.Base() + "/second   "));
  web->Go();
  EXPECT_EQ(web->addressEdit->text(), "http://");
  ASSERT_TRUE(TitleBecomes(web, "Second page"));
  web->Back();
  ASSERT_TRUE(TitleBecomes(web, "Quote T1.AX"));
  web->Forward();
  ASSERT_TRUE(TitleBecomes(web, "Second page"));
  // Home is the row's page again, asked of the server anew; so is Refresh.
  const size_t asked = Pages().size();
  web->Home();
  ASSERT_TRUE(TitleBecomes(web, "Quote T1.AX"));
  web->Refresh();
  ASSERT_TRUE(ProcessEventsUntil([&] { return Pages().size() >= asked + 2 && !web->Loading(); }, 30000));
  EXPECT_EQ(Pages().back(), quote);
  EXPECT_TRUE(web->view->history()->canGoBack());

  // Other schemes are refused: nothing is asked of the network.
  const size_t before = Pages().size();
  for (const char* refused : {"javascript:document.title='x'", "file:///etc/passwd"}) {
    web->addressEdit->setText(refused);
    web->Go();
    EXPECT_EQ(web->addressEdit->text(), "http://");
    ASSERT_TRUE(TitleBecomes(web, "Address refused")) << refused;
  }
  EXPECT_EQ(Pages().size(), before);
}

}  // namespace
}  // namespace mv::test
