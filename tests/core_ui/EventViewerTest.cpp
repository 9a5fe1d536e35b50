/*
 * Drives the event viewer window inside an MDI area: how it opens and is reused, how it colours
 * rows from each line's flags, whether it follows new lines, its clear confirmation, its help
 * topic and its button bar layout. The fixture gives each test a temporary data folder, installs
 * the GUI message box handler in place of the one before it and puts that back in TearDown, and
 * shows a 1000 x 600 area that hosts the viewer. Tests reach the viewer through FindEventViewer
 * and its buttons by object name.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>

#include "core/HelpTopic.h"
#include "core/ui/EventViewer.h"
#include "core/ui/GuiMessageBox.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// Every line gets the same date and time; flags defaults to 1, a plain event.
EventLogLine Line(const std::string& text, int32_t flags = 1) { return {"03/15/24", "14:02:07", text, flags}; }

// Whether the rectangle of the image holds a pixel of about the colour.
bool HasColour(const QImage& image, const QRect& rect, QColor colour) {
  // A channel counts as matching within 40, so blended pixels at the edges of text also match.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        return true;
    }
  return false;
}

class EventViewerTest : public ::testing::Test {
 protected:
  // The viewer reads and writes the event log in the data folder.
  test::TestDataFolder data_;
  void SetUp() override {
    // The handler returned here is the one before, kept so TearDown can put it back.
    previousBox_ = SetMessageBoxHandler({});
    InstallGuiMessageBoxHandler();
    area_.resize(1000, 600);
    area_.show();
  }
  void TearDown() override { SetMessageBoxHandler(previousBox_); }
  QMdiArea area_;
  MessageBoxHandler previousBox_;
};

TEST_F(EventViewerTest, OpensOnceOverTheLowerHalfAndComesBackWhenMinimised) {
  QMdiSubWindow* child = ShowEventViewerWindow(&area_);
  QRect client = area_.viewport()->rect();
  // The top is at half the height rounded down, and the window takes the rest; with a viewport
  // height of 575 it starts at 287 and is 288 high.
  EXPECT_EQ(child->geometry(), QRect(0, client.height() / 2, client.width(), client.height() - client.height() / 2));
  EXPECT_EQ(child->windowTitle(), "Event Viewer");
  child->showMinimized();
  // A second call returns the same window restored from minimised, and no second viewer is made.
  EXPECT_EQ(ShowEventViewerWindow(&area_), child);
  EXPECT_FALSE(child->isMinimized());
  EXPECT_EQ(area_.subWindowList().size(), 1);
  EXPECT_EQ(area_.activeSubWindow(), child);
  EXPECT_NE(FindEventViewer(&area_), nullptr);
}

TEST_F(EventViewerTest, ColoursErrorsRedAndMarkedEventsBlue) {
  ShowEventViewerWindow(&area_);
  EventViewer* viewer = FindEventViewer(&area_);
  // Flag 2 colours a row red and 0x80 blue; with both set, 0x82, the row is blue and not red.
  viewer->AddLine(Line("plain event", 1));
  viewer->AddLine(Line("an error", 2));
  viewer->AddLine(Line("a marked event", 0x80));
  viewer->AddLine(Line("both", 0x82));
  // Without a selection or current row, no highlight colour covers the text colours being checked.
  viewer->List()->clearSelection();
  viewer->List()->setCurrentIndex(QModelIndex());
  QImage image = viewer->List()->viewport()->grab().toImage();
  auto rowRect = [&](int row) {
    QRect r = viewer->List()->visualRect(viewer->List()->model()->index(row, 0));
    // Rows reaching below the visible part are cut to the image, so HasColour never reads outside
    // it.
    return r.intersected(image.rect());
  };
  const QColor red(255, 0, 0), blue(0, 0, 255);
  EXPECT_FALSE(HasColour(image, rowRect(0), red));
  EXPECT_FALSE(HasColour(image, rowRect(0), blue));
  EXPECT_TRUE(HasColour(image, rowRect(1), red));
  EXPECT_FALSE(HasColour(image, rowRect(1), blue));
  EXPECT_TRUE(HasColour(image, rowRect(2), blue));
  EXPECT_TRUE(HasColour(image, rowRect(3), blue));
  EXPECT_FALSE(HasColour(image, rowRect(3), red));
}

TEST_F(EventViewerTest, FollowsNewLinesOnlyWhenTheUserWasAtTheEnd) {
  ShowEventViewerWindow(&area_);
  EventViewer* viewer = FindEventViewer(&area_);
  // 200 lines are more than the list can show, so it has to scroll.
  for (int i = 0; i < 200; ++i) viewer->AddLine(Line("event " + std::to_string(i)));
  QScrollBar* bar = viewer->List()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());  // followed to the end
  bar->setValue(0);                          // the user scrolls to the top
  viewer->AddLine(Line("one more"));
  EXPECT_EQ(bar->value(), 0);
  // Without processing events first, the maximum would not yet include the new line, and the bar
  // would be set short of the real end.
  QApplication::processEvents();  // the list lays the new line out
  bar->setValue(bar->maximum());
  viewer->AddLine(Line("and another"));
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(viewer->Lines().size(), 202u);
}

TEST_F(EventViewerTest, ClearAsksFirstAndKeepsTheListUnlessTheAnswerIsYes) {
  ShowEventViewerWindow(&area_);
  EventViewer* viewer = FindEventViewer(&area_);
  viewer->AddLine(Line("kept"));
  auto seen = std::make_shared<test::SeenBox>();
  // Answered No, the list keeps its one line.
  test::AnswerNextMessageBox(QMessageBox::No, seen);
  viewer->findChild<QPushButton*>("clearButton")->click();
  EXPECT_EQ(seen->title, "Confirm Clear");
  EXPECT_EQ(seen->text, "Are you sure you want to clear the entire Event Log?");
  EXPECT_EQ(seen->icon, QMessageBox::Question);
  EXPECT_EQ(seen->buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  ASSERT_EQ(viewer->Lines().size(), 1u);
  EXPECT_EQ(viewer->Lines()[0].text, "kept");
}

TEST_F(EventViewerTest, HelpOpensItsTopic) {
  ShowEventViewerWindow(&area_);
  std::vector<int> topics;
  // The help handler is swapped so the topic is recorded instead of opening help, and put back
  // straight after the click.
  HelpHandler previous = SetHelpHandler([&](WindowHandle, HelpBook, int topic) { topics.push_back(topic); });
  FindEventViewer(&area_)->findChild<QPushButton*>("helpButton")->click();
  SetHelpHandler(previous);
  EXPECT_EQ(topics, std::vector<int>{10209});
}

TEST_F(EventViewerTest, BarKeepsItsButtonsInsideAndTheListBelow) {
  QMdiSubWindow* child = ShowEventViewerWindow(&area_);
  EventViewer* viewer = FindEventViewer(&area_);
  // At both widths, export, clear and help sit side by side with no gap, help and clear are the
  // same width, and the list starts just below the bar.
  for (int width : {900, 200}) {
    child->resize(width, 300);
    QWidget* bar = viewer->findChild<QWidget*>("eventViewerBar");
    auto* help = viewer->findChild<QPushButton*>("helpButton");
    auto* clear = viewer->findChild<QPushButton*>("clearButton");
    auto* exportButton = viewer->findChild<QPushButton*>("exportButton");
    EXPECT_EQ(help->width(), clear->width());
    EXPECT_EQ(clear->geometry().right() + 1, help->x());
    EXPECT_EQ(exportButton->geometry().right() + 1, clear->x());
    EXPECT_LE(help->geometry().bottom(), bar->height());
    EXPECT_EQ(viewer->List()->y(), bar->height());
    if (width == 900) {
      // At 900 pixels, help ends 3 pixels in from the viewer's right edge.
      EXPECT_EQ(help->geometry().right() + 1, viewer->width() - 3);
    }
  }
}

}  // namespace
}  // namespace mv
