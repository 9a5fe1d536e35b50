// The help window: a topic's page opens in it, its Contents, Index, Back and Forward buttons move
// between the pages of its folder, a link between pages is followed inside it, and a page opened
// while a dialog runs modally belongs to that dialog (so that it takes input beside it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "core/HelpTopic.h"
#include "core/ui/HelpViewer.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// A help folder of a few pages, each naming itself in its text.
class HelpWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"10015", "10016", "10648", "index"}) {
      std::ofstream(dir_.path() / (std::string(name) + ".html"))
          << "<html><head><title>" << name << "</title></head><body><p>Page " << name
          << "</p><p><a href=\"10016.html\">strings</a></p></body></html>";
    }
    InstallGuiHelpHandler(dir_.str());
  }
  void TearDown() override {
    delete OpenHelpWindow();
    SetHelpHandler(HelpHandler());
  }
  static QTextBrowser* Browser() { return OpenHelpWindow()->findChild<QTextBrowser*>("helpBrowser"); }
  static std::string Shown() { return Browser()->source().fileName().toStdString(); }
  static void Click(const char* button) { OpenHelpWindow()->findChild<QPushButton*>(button)->click(); }

  test::TempDir dir_;
};

TEST_F(HelpWindowFixture, ATopicOpensItsPageAndTheButtonsMoveBetweenPages) {
  ASSERT_TRUE(ShowHelpTopic(nullptr, 10015));
  QWidget* window = OpenHelpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->objectName(), "helpWindow");
  EXPECT_EQ(window->windowTitle(), "Morvelandium Help");
  EXPECT_EQ(Shown(), "10015.html");
  EXPECT_TRUE(Browser()->toPlainText().contains("Page 10015"));

  Click("contentsButton");
  EXPECT_EQ(Shown(), "10648.html");
  Click("indexButton");
  EXPECT_EQ(Shown(), "index.html");
  Click("backButton");
  EXPECT_EQ(Shown(), "10648.html");
  Click("forwardButton");
  EXPECT_EQ(Shown(), "index.html");

  // A link of a page is followed in the window itself.
  emit Browser()->anchorClicked(QUrl("10016.html"));
  EXPECT_EQ(Shown(), "10016.html");
  EXPECT_TRUE(Browser()->toPlainText().contains("Page 10016"));

  // A second topic reuses the window.
  ASSERT_TRUE(ShowHelpTopic(nullptr, 10648));
  EXPECT_EQ(OpenHelpWindow(), window);
  EXPECT_EQ(Shown(), "10648.html");
}

TEST_F(HelpWindowFixture, AMissingPageOpensNothingAndIsLogged) {
  test::EventCapture events;
  EXPECT_FALSE(ShowHelpTopic(nullptr, 10999));
  EXPECT_EQ(OpenHelpWindow(), nullptr);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_NE(events.Events()[0].text.find("10999.html"), std::string::npos);
}

TEST_F(HelpWindowFixture, APageOpenedFromAModalDialogBelongsToIt) {
  ASSERT_TRUE(ShowHelpTopic(nullptr, 10648));
  QPointer<QWidget> first = OpenHelpWindow();
  EXPECT_EQ(first->parentWidget(), nullptr);
  {
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    ASSERT_TRUE(ShowHelpTopic(&dialog, 10015));
    EXPECT_TRUE(first.isNull());  // the window outside the dialog would take no input
    ASSERT_NE(OpenHelpWindow(), nullptr);
    EXPECT_EQ(OpenHelpWindow()->parentWidget(), &dialog);
    EXPECT_TRUE(OpenHelpWindow()->isWindow());
    EXPECT_EQ(Shown(), "10015.html");
  }
  // It closes with the dialog; the next topic opens a window of its own again.
  EXPECT_EQ(OpenHelpWindow(), nullptr);
  ASSERT_TRUE(ShowHelpTopic(nullptr, 10016));
  EXPECT_EQ(OpenHelpWindow()->parentWidget(), nullptr);
}

}  // namespace
}  // namespace mv
