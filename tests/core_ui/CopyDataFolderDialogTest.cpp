#include "core/ui/CopyDataFolderDialog.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "core/EventSink.h"
#include "core/Files.h"
#include "support/QtModalDriver.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A source installation with a few files.
fs::path MakeSource(const fs::path& dir) {
  fs::path src = dir / "src";
  Put(src / "system" / "cfg.dbf", "cfg");
  Put(src / "Morvelandium.ini", "ini");
  Put(src / "Symbols" / "a.txt", "a");
  Put(src / "Symbols" / "b.txt", "b");
  return src;
}

struct Seen {
  std::string title, fileText, percentText;
  int barMaximum = -1, barValue = -1;
};

TEST(CopyDataFolderDialog, CopiesAndClosesItself) {
  test::TempDir dir;
  fs::path src = MakeSource(dir.path());
  fs::path dst = dir.path() / "dst";
  auto seen = std::make_shared<Seen>();
  // Look at the window once the copy is done: the worker ends before the timer closes it.
  test::WhenModalShown([seen](QWidget* w) {
    auto* d = qobject_cast<CopyDataFolderDialog*>(w);
    if (!d) return;
    seen->title = d->windowTitle().toStdString();
    QObject::connect(d, &QDialog::finished, d, [d, seen] {
      seen->fileText = d->FileText()->text().toStdString();
      seen->percentText = d->PercentText()->text().toStdString();
      seen->barMaximum = d->Bar()->maximum();
      seen->barValue = d->Bar()->value();
    });
  });
  EXPECT_EQ(RunCopyDataFolderDialog(nullptr, src.string() + "/", dst.string() + "/"), 0);
  EXPECT_EQ(seen->title, "Copy Installation Files");
  EXPECT_EQ(seen->fileText, "Copying file 3 of 4");
  EXPECT_EQ(seen->percentText, "75% Complete");
  EXPECT_TRUE(fs::exists(dst / "Symbols" / "b.txt"));
  EXPECT_TRUE(fs::exists(dst / "Morvelandium.ini"));

  EXPECT_EQ(RunCopyDataFolderDialog(nullptr, (dir.path() / "nothing").string() + "/", dst.string() + "/"), 1);
}

TEST(CopyDataFolderDialog, CancelAsksAndTakesBackTheCopy) {
  test::TempDir dir;
  fs::path src = MakeSource(dir.path());
  fs::path dst = dir.path() / "dst";
  Put(dst / "Symbols" / "mine.txt", "mine");

  // Hold a source file locked so that the worker waits in its open retries until the test has
  // answered the question.
  FilePtr held = OpenFileShared((src / "Symbols" / "a.txt").string(), "r+", ShareMode::DenyAll);
  ASSERT_TRUE(held);
  std::atomic<bool> answered{false};
  test::InstantSleep sleep;
  sleep.OnSleep([&](uint32_t) {
    while (!answered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  test::RecordingMessageBox boxes;
  boxes.Answer(IDNO);
  boxes.Answer(IDYES);
  test::WhenModalShown([&](QWidget* w) {
    auto* d = qobject_cast<CopyDataFolderDialog*>(w);
    if (!d) return;
    d->CancelButton()->click();  // No: the copy goes on
    d->CancelButton()->click();  // Yes
    answered = true;
  });
  EXPECT_EQ(RunCopyDataFolderDialog(nullptr, src.string() + "/", dst.string() + "/"), 2);
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The copy is not complete.  Are you sure you wish to cancel?");
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(boxes.Boxes()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);

  std::vector<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(dst)) left.push_back(fs::relative(e.path(), dst).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Symbols", "Symbols/mine.txt"}));
}

// While it lives, every new thread asks for a stack larger than the address space, so the
// system refuses to create threads.
class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

// Refuses new threads from the moment the copy window is about to be shown (when it starts its
// worker) until the event loop runs again; Qt's own threads start as usual before and after.
class RefuseThreadsWhileTheCopyStarts : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<CopyDataFolderDialog*>(watched) && !refusing_) {
      refusing_ = std::make_unique<NoNewThreads>();
      QTimer::singleShot(0, this, [this] { refusing_.reset(); });
    }
    return false;
  }

 private:
  std::unique_ptr<NoNewThreads> refusing_;
};

TEST(CopyDataFolderDialog, AWorkerThatCannotStartIsReportedAsSuchNotAsCancelled) {
  test::TempDir dir;
  fs::path src = MakeSource(dir.path());
  fs::path dst = dir.path() / "dst";
  test::EventCapture events;
  RefuseThreadsWhileTheCopyStarts refuse;
  qApp->installEventFilter(&refuse);
  int rc = RunCopyDataFolderDialog(nullptr, src.string() + "/", dst.string() + "/");
  qApp->removeEventFilter(&refuse);
  EXPECT_EQ(rc, 3);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, EVENT_ERROR);
  EXPECT_EQ(events.Events()[0].text, "The copy of the installation files could not be started");
  EXPECT_FALSE(fs::exists(dst));
}

}  // namespace
}  // namespace mv
