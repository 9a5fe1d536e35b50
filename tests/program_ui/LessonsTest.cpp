// The charts and Detailed Analysis walk-throughs, each walked through the whole program from its
// first step to its last by the windows' own commands, with a wrong action at the steps that
// hold one back.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QTextEdit>
#include <filesystem>
#include <string>

#include "WholeProgram.h"
#include "charts/ChartRecord.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/HelpViewer.h"
#include "results/ListingCustomize.h"
#include "results/ui/ListingDialogs.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "shell/WalkThrough.h"
#include "shell/ui/FrameWindow.h"
#include "shell/ui/WalkThroughWindow.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {
namespace {

using program_test::WholeProgram;

// The walk-through window shows the lesson's step `step` (its text, without the hint).
bool ShowsStep(int32_t lesson, int32_t step) {
  WalkThroughWindow* window = CurrentWalkThroughWindow();
  if (!window || WalkThroughType != lesson || WalkThroughStep != step) return false;
  std::string text = LessonStepText(lesson, step);
  for (const char* mark : {"~", "$$"}) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::string(mark).size());
  }
  const std::string shown = window->Text()->toPlainText().toStdString();
  std::string flat;
  for (char c : shown) {
    if (c != '\n' && c != '\r' && c != ' ') flat += c;
  }
  std::string wanted;
  for (char c : text) {
    if (c != ' ') wanted += c;
  }
  return flat.find(wanted) != std::string::npos;
}

// Chooses the entry of this text from the popup menu that opens next.
void ChooseFromNextMenu(const QString& text) {
  QTimer::singleShot(0, [text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() == text) menu->setActiveAction(action);
    }
    QTest::keyClick(menu, Qt::Key_Return);
  });
}

// Starts a lesson as the help's contents do, and waits for its first step.
void StartLesson(int32_t lesson) {
  PostMainCommand(lesson);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ShowsStep(lesson, 1); }));
  ASSERT_EQ(WalkThroughType, lesson);
}

// The help's contents list every lesson; a lesson's link starts it, and a link of another number
// runs nothing.
TEST_F(WholeProgram, TheHelpsContentsStartTheLessons) {
  const std::filesystem::path page = std::filesystem::path(MV_BINARY_DIR) / "help" / "10648.html";
  if (!std::filesystem::exists(page)) GTEST_SKIP() << "the help is not built";
  QWidget* help = ShowHelpWindow(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  auto* browser = help->findChild<QTextBrowser*>("helpBrowser");
  ASSERT_NE(browser, nullptr);
  const QString html = browser->toHtml();
  for (const int32_t lesson : WalkThroughLessons()) {
    EXPECT_TRUE(html.contains(QString("walkthrough:%1").arg(lesson))) << lesson;
  }
  emit browser->anchorClicked(QUrl(QString("walkthrough:%1").arg(CMD_EXIT)));
  QApplication::processEvents();
  EXPECT_TRUE(frame_->isVisible());
  EXPECT_EQ(WalkThroughType, 0);
  emit browser->anchorClicked(QUrl(QString("walkthrough:%1").arg(CMD_LESSON_45)));
  EXPECT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_45, 1); }));
  help->close();
}

TEST_F(WholeProgram, TheChartsLessonIsWalkedToItsEnd) {
  StartLesson(CMD_LESSON_44);
  // Step 1 holds every command but Display > Charts.
  frame_->CommandAction(CMD_SCREENER)->trigger();
  EXPECT_EQ(FindMdiChild(frame_->MdiClient(), kScreenerClass), nullptr);
  EXPECT_EQ(WalkThroughStep, 1);

  // Step 2 in the Charts Listing: "&Open" only repeats the step; "&New" makes a chart.
  bool listingStep = false, openRefused = false;
  test::WhenModalShown([&](QWidget* modal) {
    listingStep = test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 2); });
    modal->findChild<QPushButton*>("open")->click();
    openRefused = modal->isVisible() && WalkThroughStep == 2;
    modal->findChild<QPushButton*>("new")->click();
  });
  frame_->CommandAction(CMD_CHARTS)->trigger();
  EXPECT_TRUE(listingStep);
  EXPECT_TRUE(openRefused);
  QMdiSubWindow* child = FindMdiChild(frame_->MdiClient(), kChartsClass);
  ASSERT_NE(child, nullptr);
  auto* chart = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 3); }));

  // Step 3: another symbol.
  ASSERT_GT(chart->SymbolCombo()->count(), 1);
  chart->SymbolCombo()->setCurrentIndex(1);
  emit chart->SymbolCombo()->activated(1);
  EXPECT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 4); }));

  // Step 4: "Add Chart Value" from the chart's menu; steps 5 to 8 in the Chart Value Setup and
  // the Calculation Builder.
  const size_t valuesBefore = chart->Chart().panels.size();
  bool valueSteps = false, kindKept = false, wrongFormulaRefused = false, builderStep = false;
  test::WhenModalShown([&](QWidget* modal) {
    auto* kind = modal->findChild<QComboBox*>("valueType");
    ASSERT_NE(kind, nullptr);
    valueSteps = test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 5); });
    kind->setCurrentIndex(2);
    valueSteps = valueSteps && test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 6); });
    kind->setCurrentIndex(0);
    kindKept = kind->currentIndex() == 2 && WalkThroughStep == 6;
    test::WhenModalShown([&](QWidget* builderModal) {
      auto* builder = qobject_cast<CalculationBuilderDialog*>(builderModal);
      ASSERT_NE(builder, nullptr);
      builderStep = test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 7); });
      // The lesson's builder takes only the Relative Strength Index of 14.
      builder->okButton->click();
      wrongFormulaRefused = builder->isVisible();
      const QList<QListWidgetItem*> rsi = builder->list->findItems("Relative Strength Index", Qt::MatchExactly);
      ASSERT_EQ(rsi.size(), 1);
      builder->list->setCurrentItem(rsi.front());
      builder->rows[0].field->setText("14");
      builder->okButton->click();
    });
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      if (button->text() == "&Builder" && button->isVisible()) button->click();
    }
    valueSteps = valueSteps && test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 8); });
    auto* ok = qobject_cast<QDialog*>(modal);
    ok->accept();
  });
  ChooseFromNextMenu("&Add Chart Value");
  const QPoint inside = chart->Control()->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, inside, chart->Control()->mapToGlobal(inside));
  QApplication::sendEvent(chart->Control(), &event);
  EXPECT_TRUE(valueSteps);
  EXPECT_TRUE(kindKept);
  EXPECT_TRUE(builderStep);
  EXPECT_TRUE(wrongFormulaRefused);

  // Step 9, the last: the chart has its calculation, and Close ends the lesson.
  ASSERT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_44, 9); }));
  bool drawn = false;
  for (const ChartPanel& panel : chart->Chart().panels) {
    for (const ChartValue& value : panel.values) {
      if (value.kind == 2 && value.formula.find("rsi") != std::string::npos) drawn = true;
    }
  }
  EXPECT_TRUE(drawn) << valuesBefore;
  QPushButton* close = CurrentWalkThroughWindow()->CloseButton();
  ASSERT_TRUE(close->isVisible());
  close->click();
  EXPECT_TRUE(test::ProcessEventsUntil([] { return WalkThroughType == 0 && !CurrentWalkThroughWindow(); }));
}

TEST_F(WholeProgram, TheDetailedAnalysisLessonIsWalkedToItsEnd) {
  StartLesson(CMD_LESSON_46);
  // Step 2 in the Customize Results Listing: all results of all sectors, long, at most 500.
  test::WhenModalShown([&](QWidget* modal) {
    auto* customize = qobject_cast<CustomizeListingDialog*>(modal);
    ASSERT_NE(customize, nullptr);
    EXPECT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_46, 2); }));
    customize->selection[kSelectAllResults]->click();
    const CustomizeForm form = customize->Form();
    for (size_t i = 0; i < form.sectors.size(); ++i) {
      if (form.sectors[i].ident == -1) customize->sectors->setCurrentIndex(static_cast<int>(i));
    }
    customize->sides[0]->click();
    customize->maximum->setText("500");
    customize->ok->click();
  });
  frame_->CommandAction(CMD_COMBINATION_RESULTS)->trigger();
  QMdiSubWindow* child = nullptr;
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return (child = FindMdiChild(frame_->MdiClient(), kListingClass)); }));
  auto* listing = dynamic_cast<ResultsListingWindow*>(child->widget());
  ASSERT_NE(listing, nullptr);
  ASSERT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_46, 3); }));
  ASSERT_GT(listing->Table()->model()->rowCount(), 0);

  // Step 3: the first result's Detailed Analysis is run; when it ends, step 5 in the listing.
  listing->Table()->selectRow(0);
  const QPoint row = listing->Table()->visualRect(listing->Table()->model()->index(0, 1)).center();
  ChooseFromNextMenu("&Run Detailed Analysis");
  ShowListingMenu(listing, row);
  ASSERT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_46, 5); }, 60000)) << WalkThroughStep;

  // Step 5: "View Detailed Analysis" opens the window at step 6, on the Settings report.
  listing->Table()->selectRow(0);
  ChooseFromNextMenu("View &Detailed Analysis");
  ShowListingMenu(listing, row);
  QMdiSubWindow* analysisChild = nullptr;
  ASSERT_TRUE(test::ProcessEventsUntil(
      [&] { return (analysisChild = FindMdiChild(frame_->MdiClient(), kAnalysisClass)); }));
  auto* analysis = dynamic_cast<AnalysisWindow*>(analysisChild->widget());
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(test::ProcessEventsUntil([] { return ShowsStep(CMD_LESSON_46, 6); }));
  EXPECT_EQ(analysis->ReportCombo()->currentText().toStdString(), "Settings");
  EXPECT_EQ(analysis->SizeCombo()->currentText().toStdString(), "5");

  // Step 6 takes only Fixed Trade Equity; another report goes back to Settings.
  const auto chooseReport = [&](int index) {
    analysis->ReportCombo()->setCurrentIndex(index);
    emit analysis->ReportCombo()->activated(index);
  };
  chooseReport(1);
  EXPECT_EQ(analysis->ReportCombo()->currentIndex(), 3);
  EXPECT_EQ(WalkThroughStep, 6);
  chooseReport(0);
  ASSERT_TRUE(ShowsStep(CMD_LESSON_46, 7));
  EXPECT_EQ(analysis->CurrentTab(), 0);
  // From now on the report stays Fixed Trade Equity.
  chooseReport(2);
  EXPECT_EQ(analysis->ReportCombo()->currentIndex(), 0);

  // Steps 7 to 12: the pages in order; a page out of order goes back to the one shown.
  analysis->Tabs()->setCurrentIndex(3);
  EXPECT_EQ(analysis->CurrentTab(), 0);
  EXPECT_EQ(WalkThroughStep, 7);
  analysis->Tabs()->setCurrentIndex(1);  // Performance, on the way
  EXPECT_EQ(analysis->CurrentTab(), 1);
  EXPECT_EQ(WalkThroughStep, 7);
  for (int tab = 2; tab <= 6; ++tab) {
    analysis->Tabs()->setCurrentIndex(tab);
    EXPECT_EQ(analysis->CurrentTab(), tab);
    EXPECT_TRUE(ShowsStep(CMD_LESSON_46, tab + 6)) << tab;
    if (tab == 4) {
      analysis->Tabs()->setCurrentIndex(6);
      EXPECT_EQ(analysis->CurrentTab(), 4);
      EXPECT_EQ(WalkThroughStep, 10);
    }
  }
  // Step 12, the last: Close ends the lesson and the window stays.
  QPushButton* close = CurrentWalkThroughWindow()->CloseButton();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return close->isVisible(); }));
  close->click();
  EXPECT_TRUE(test::ProcessEventsUntil([] { return WalkThroughType == 0 && !CurrentWalkThroughWindow(); }));
  EXPECT_NE(FindMdiChild(frame_->MdiClient(), kAnalysisClass), nullptr);
}

}  // namespace
}  // namespace mv
