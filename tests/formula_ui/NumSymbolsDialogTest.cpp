// The "Generate NumSymbols Database" window over real generations: what it shows, the
// Processor held while it is up, Cancel, and a request from a thread other than the GUI's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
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

  void PutSymbols() {
    const std::vector<int32_t> dates = WeekdayDates(20000103, 500);
    for (int32_t ident = 1; ident <= 6; ++ident) PutSymbol(ident, RandomWalkBarsOn(dates, static_cast<unsigned>(ident)));
  }
};

struct Seen {
  bool shown = false;
  std::string title, status, sector, condition;
  std::string symbolsAtClose, percentAtClose;
  int positionAtClose = -1, maximumAtClose = -1;
  int pausedWhileOpen = -1;
  bool onGuiThread = false;
};

// What the window shows when it opens, and when it closes (the worker's count appears only
// once it has listed the members).
void Record(Seen& seen, NumSymbolsDialog* dialog) {
  seen.shown = true;
  seen.title = dialog->windowTitle().toStdString();
  seen.status = dialog->StatusText()->text().toStdString();
  seen.sector = dialog->SectorText()->text().toStdString();
  seen.condition = dialog->ConditionText()->text().toStdString();
  seen.onGuiThread = QThread::currentThread() == qApp->thread();
  QObject::connect(dialog, &QDialog::finished, dialog, [&seen, dialog] {
    seen.symbolsAtClose = dialog->SymbolsText()->text().toStdString();
    seen.percentAtClose = dialog->PercentText()->text().toStdString();
    seen.positionAtClose = dialog->Bar()->value();
    seen.maximumAtClose = dialog->Bar()->maximum();
  });
}

// Records every window of the kind as it is shown, however briefly it stays up. With
// `heldLock` the test holds the database lock, which the worker needs to list the members:
// once the window is up (its event loop runs) the Processor's pause is read and the lock let go.
class ShowWatcher : public QObject {
 public:
  explicit ShowWatcher(bool heldLock = false) : heldLock_(heldLock) { qApp->installEventFilter(this); }
  ~ShowWatcher() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* dialog = qobject_cast<NumSymbolsDialog*>(object);
    if (!dialog || event->type() != QEvent::Show || seen.shown) return false;
    Record(seen, dialog);
    if (heldLock_) {
      QTimer::singleShot(0, dialog, [this] {
        seen.pausedWhileOpen = ProcessorPaused.load();
        UnlockDatabase(nullptr);
      });
    }
    return false;
  }
  Seen seen;

 private:
  bool heldLock_;
};

// The user presses Cancel as soon as the window is up. The test holds the database lock until
// then, so that the worker, which needs it to list the members, cannot finish first.
std::shared_ptr<Seen> CancelWhenShown() {
  auto seen = std::make_shared<Seen>();
  WhenModalShown([seen](QWidget* widget) {
    auto* dialog = qobject_cast<NumSymbolsDialog*>(widget);
    if (!dialog) return;
    Record(*seen, dialog);
    seen->pausedWhileOpen = ProcessorPaused.load();
    dialog->CancelButton()->click();
    UnlockDatabase(nullptr);
  });
  return seen;
}

TEST_F(NumSymbolsDialogTest, ShowsTheGenerationAndClosesWhenItIsDone) {
  PutSymbols();
  ShowWatcher watcher(true);
  const Seen* seen = &watcher.seen;
  int result = -1;
  LockDatabase(nullptr);
  const std::vector<ConditionCount> counts = Load("All Securities", "close > open", &result, nullptr, 2);
  EXPECT_EQ(result, 0) << error;
  EXPECT_FALSE(counts.empty());
  ASSERT_TRUE(seen->shown);
  EXPECT_EQ(seen->title, "Generate NumSymbols Database");
  EXPECT_EQ(seen->status, "Calculating Values for NumSymbols ( ) . . .");
  EXPECT_EQ(seen->sector, "All Securities");
  EXPECT_EQ(seen->condition, "close > open");
  EXPECT_EQ(seen->symbolsAtClose, "6 of 6");
  EXPECT_EQ(seen->percentAtClose, "100%");
  EXPECT_EQ(seen->positionAtClose, 6);
  EXPECT_EQ(seen->maximumAtClose, 6);
  EXPECT_EQ(seen->pausedWhileOpen, 1);
  EXPECT_EQ(ProcessorPaused.load(), 0);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(NumSymbolsDialogTest, CancelLeavesNoPairAndFreesTheProcessor) {
  PutSymbols();
  auto seen = CancelWhenShown();
  int result = -1;
  int32_t cancelled = 0;
  LockDatabase(nullptr);
  EXPECT_TRUE(Load("All Securities", "close > mov(close, 20, E)", &result, &cancelled, 2).empty());
  ASSERT_TRUE(seen->shown);
  EXPECT_EQ(seen->pausedWhileOpen, 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(ProcessorPaused.load(), 0);
}

TEST_F(NumSymbolsDialogTest, ARequestFromAnotherThreadOpensTheWindowOnTheGuiThread) {
  PutSymbols();
  ShowWatcher watcher;
  const Seen* seen = &watcher.seen;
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
