// The "Generate NumSymbols Database" window over real generations: what it shows, the
// Processor held while it is up, Cancel, and a request from a thread other than the GUI's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "NumSymbolsFixture.h"
#include "formula/ui/NumSymbolsDialog.h"
#include "support/QtModalDriver.h"

namespace mv::test {
namespace {

class NumSymbolsDialogTest : public NumSymbolsFixture {
 protected:
  void SetUp() override {
    NumSymbolsFixture::SetUp();
    InstallNumSymbolsDialog();
    ProcessorPaused = 0;
  }

  // Symbols enough that a generation lasts while the test looks at the window.
  void PutManySymbols() {
    const std::vector<int32_t> dates = WeekdayDates(20000103, 3000);
    for (int32_t ident = 1; ident <= 24; ++ident) PutSymbol(ident, RandomWalkBarsOn(dates, static_cast<unsigned>(ident)));
  }
};

struct Seen {
  bool shown = false;
  std::string title, status, sector, condition, symbols;
  int pausedWhileOpen = -1;
  bool onGuiThread = false;
};

// Records what the window shows when it opens; with `cancel` the user then presses Cancel.
std::shared_ptr<Seen> WatchDialog(bool cancel) {
  auto seen = std::make_shared<Seen>();
  WhenModalShown([seen, cancel](QWidget* widget) {
    auto* dialog = qobject_cast<NumSymbolsDialog*>(widget);
    if (!dialog) return;
    seen->shown = true;
    seen->title = dialog->windowTitle().toStdString();
    seen->status = dialog->StatusText()->text().toStdString();
    seen->sector = dialog->SectorText()->text().toStdString();
    seen->condition = dialog->ConditionText()->text().toStdString();
    seen->symbols = dialog->SymbolsText()->text().toStdString();
    seen->pausedWhileOpen = ProcessorPaused.load();
    seen->onGuiThread = dialog->thread() == qApp->thread();
    if (cancel) dialog->CancelButton()->click();
  });
  return seen;
}

TEST_F(NumSymbolsDialogTest, ShowsTheGenerationAndClosesWhenItIsDone) {
  PutManySymbols();
  auto seen = WatchDialog(false);
  int result = -1;
  const std::vector<ConditionCount> counts = Load("All Securities", "close > open", &result, nullptr, 2);
  EXPECT_EQ(result, 0) << error;
  EXPECT_FALSE(counts.empty());
  ASSERT_TRUE(seen->shown);
  EXPECT_EQ(seen->title, "Generate NumSymbols Database");
  EXPECT_EQ(seen->status, "Calculating Values for NumSymbols ( ) . . .");
  EXPECT_EQ(seen->sector, "All Securities");
  EXPECT_EQ(seen->condition, "close > open");
  EXPECT_NE(seen->symbols.find(" of 24"), std::string::npos) << seen->symbols;
  EXPECT_EQ(seen->pausedWhileOpen, 1);
  EXPECT_EQ(ProcessorPaused.load(), 0);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(NumSymbolsDialogTest, CancelLeavesNoPairAndFreesTheProcessor) {
  PutManySymbols();
  auto seen = WatchDialog(true);
  int result = -1;
  int32_t cancelled = 0;
  EXPECT_TRUE(Load("All Securities", "close > mov(close, 20, E)", &result, &cancelled, 2).empty());
  ASSERT_TRUE(seen->shown);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(ProcessorPaused.load(), 0);
}

TEST_F(NumSymbolsDialogTest, ARequestFromAnotherThreadOpensTheWindowOnTheGuiThread) {
  PutManySymbols();
  auto seen = WatchDialog(false);
  std::atomic<bool> done{false};
  int result = -1;
  std::vector<ConditionCount> counts;
  std::thread requester([&] {
    counts = Load("All Securities", "close > open", &result, nullptr, 1);
    done = true;
  });
  EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }, 60000));
  requester.join();
  EXPECT_EQ(result, 0) << error;
  EXPECT_FALSE(counts.empty());
  ASSERT_TRUE(seen->shown);
  EXPECT_TRUE(seen->onGuiThread);
}

}  // namespace
}  // namespace mv::test
