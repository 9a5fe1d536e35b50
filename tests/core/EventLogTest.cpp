/*
 * Checks the event log end to end. LogEvent stamps each event with the fake clock, writes it as
 * one line to the log file and passes it to the registered viewer listener; events flagged as
 * errors also open the viewer, no more than once per ten seconds. LoadEventLog and
 * ParseEventLogLine read lines back with the date in viewer form. ClearEventLog asks through a
 * message box before starting over. ExportEventLog writes a numbered text file in the data folder
 * and hands it to xdg-open. Each fixture test opens the log in SetUp and closes it in TearDown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/EventLog.h"
#include "core/EventSink.h"
#include "FakePrograms.h"
#include "ScopedDataFolder.h"
#include "TextFiles.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Listener that records every delivered line and counts viewer openings; each callback takes the
// mutex before touching lines or opened.
class RecordingViewer : public EventViewerListener {
 public:
  void OnEventLine(const EventLogLine& line) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  void ShowEventViewer() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++opened;
  }
  std::mutex mutex;
  std::vector<EventLogLine> lines;
  int opened = 0;
};

// The event log opened on a temporary logs/Events.txt with a recording viewer.
class EventLogTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "logs");
    path_ = dir_.str() + "logs/Events.txt";
    // The clock starts at tick 50000, so the ten-second viewer throttle has a known base.
    // Resetting its timer keeps an opening from an earlier test from holding back this test's
    // first one.
    clock_.SetTick(50000);
    ResetEventViewerTimerForTesting();
    OpenEventLog(path_);
    // The listener is set only after the log is open, and TearDown clears it before closing, so no
    // callback can reach viewer_ once the fixture is gone.
    SetEventViewerListener(&viewer_);
  }
  void TearDown() override {
    SetEventViewerListener(nullptr);
    CloseEventLog();
  }

  test::TempDir dir_;
  test::FakeClock clock_{{2024, 3, 15, 14, 2, 7, 0, 5}};
  RecordingViewer viewer_;
  std::string path_;
};

TEST_F(EventLogTest, EventsReachFileAndViewer) {
  // Each CR and each LF becomes a space, so "\r\n" leaves two blanks. Flags 0x40|2 make LogEvent
  // drop the event from the file and the viewer alike.
  LogEvent(2, "Table error:\r\nline two\nline three");
  LogEvent(0x80, "blue");
  LogEvent(0x40 | 2, "dropped");
  // A file line holds the date as YYYYMMDD, then the time, then the flags in decimal (0x80 written
  // as 128), then the text. The viewer gets the date as MM/DD/YY instead.
  EXPECT_EQ(test::ReadTextFile(path_),
            "20240315 14:02:07 2 Table error:  line two line three\n"
            "20240315 14:02:07 128 blue\n");
  ASSERT_EQ(viewer_.lines.size(), 2u);
  EXPECT_EQ(viewer_.lines[0].date, "03/15/24");
  EXPECT_EQ(viewer_.lines[0].time, "14:02:07");
  EXPECT_EQ(viewer_.lines[0].text, "Table error:  line two line three");
  EXPECT_EQ(viewer_.lines[0].flags, 2);
  EXPECT_EQ(viewer_.lines[1].flags, 0x80);
  // The error event opened the viewer exactly once across both delivered lines.
  EXPECT_EQ(viewer_.opened, 1);

  // Without a listener the file still gets the line.
  SetEventViewerListener(nullptr);
  LogEvent(1, "quiet");
  EXPECT_EQ(viewer_.lines.size(), 2u);
  EXPECT_NE(test::ReadTextFile(path_).find("1 quiet\n"), std::string::npos);
}

TEST_F(EventLogTest, ErrorsOpenTheViewerAtMostEveryTenSeconds) {
  LogEvent(2, "first");  // tick 50000
  clock_.SetTick(55000);
  LogEvent(2, "second");
  clock_.SetTick(60000);
  // At tick 55000, and at exactly 60000 (10000 ms after the opening at 50000), the viewer stays
  // shut: the gap must exceed ten seconds, as the opening at 60001 shows.
  LogEvent(2, "exactly ten seconds");
  EXPECT_EQ(viewer_.opened, 1);
  clock_.SetTick(60001);
  LogEvent(2, "third");
  EXPECT_EQ(viewer_.opened, 2);
  LogEvent(1, "no error");
  EXPECT_EQ(viewer_.opened, 2);
  // A tick below the last opening does not hold the viewer back, and flag 3 counts as an error.
  clock_.SetTick(100);  // the tick went backwards
  LogEvent(3, "severe");
  EXPECT_EQ(viewer_.opened, 3);
}

TEST_F(EventLogTest, LongTextsAreCutOnCharacterBoundaries) {
  std::string text;
  // 200 copies of a two-byte character make 400 bytes. The file keeps the first 260 bytes (130
  // characters), while the viewer and LoadEventLog keep 254, since a cut at 255 would end inside a
  // character.
  for (int i = 0; i < 200; ++i) text += "\xC3\xA9";  // é, two bytes
  LogEvent(1, text);
  std::string line = test::ReadTextFile(path_);
  // Skips the 20-byte prefix "20240315 14:02:07 1 " and the trailing newline.
  std::string written = line.substr(20, line.size() - 21);
  EXPECT_EQ(written, text.substr(0, 260));
  ASSERT_EQ(viewer_.lines.size(), 1u);
  EXPECT_EQ(viewer_.lines[0].text, text.substr(0, 254));  // 255 would split a character

  auto loaded = LoadEventLog(path_);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].text, text.substr(0, 254));
}

TEST_F(EventLogTest, LoadReadsWhatWasWritten) {
  LogEvent(1, "job started");
  clock_.Set({2024, 3, 16, 8, 0, 0, 0, 6});
  LogEvent(0x20, "job ended");
  // With no argument LoadEventLog reads the log opened in SetUp; each line keeps the clock time at
  // which it was logged.
  auto lines = LoadEventLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].date, "03/15/24");
  EXPECT_EQ(lines[0].text, "job started");
  EXPECT_EQ(lines[1].date, "03/16/24");
  EXPECT_EQ(lines[1].time, "08:00:00");
  EXPECT_EQ(lines[1].flags, 0x20);
  EXPECT_EQ(lines[1].text, "job ended");
}

TEST(EventLogLines, ParseFileLines) {
  struct Case {
    const char* line;
    const char* date;
    const char* time;
    int32_t flags;
    const char* text;
  };
  const Case cases[] = {
      {"20240315 14:02:07 2 Disk full on  drive", "03/15/24", "14:02:07", 2, "Disk full on  drive"},
      {"20240315 14:02:07 2", "03/15/24", "14:02:07", 2, ""},
      {"20240315 14:02:07 2 ", "03/15/24", "14:02:07", 2, ""},
      {"19991231 23:59:59 -1 x", "12/31/99", "23:59:59", -1, "x"},
      {"20240315 14:02:07:99 1 t", "03/15/24", "14:02:07", 1, "t"},
      {"", "//", "", 0, ""},
      {"2024", "//24", "", 0, ""},
  };
  for (const auto& c : cases) {
    // Per the cases, the date is re-sliced from YYYYMMDD into MM/DD/YY even when too short (""
    // gives "//", "2024" gives "//24"). The time is the next eight characters, the flags may be
    // negative, and the text after one separating space keeps its inner blanks.
    EventLogLine l = ParseEventLogLine(c.line);
    EXPECT_EQ(l.date, c.date) << c.line;
    EXPECT_EQ(l.time, c.time) << c.line;
    EXPECT_EQ(l.flags, c.flags) << c.line;
    EXPECT_EQ(l.text, c.text) << c.line;
  }
  test::TempDir dir;
  // A log file that does not exist loads as an empty list.
  EXPECT_TRUE(LoadEventLog(dir.str() + "none.txt").empty());
}

TEST_F(EventLogTest, ClearAsksThenStartsANewLog) {
  test::RecordingMessageBox boxes;
  LogEvent(1, "a");
  LogEvent(1, "b");
  // Answering IDNO returns 0 and keeps both lines. IDYES returns 1 and leaves a single flag-1
  // line, which also goes to the viewer. Each ClearEventLog call asks once, hence two boxes.
  boxes.Answer(IDNO);
  EXPECT_EQ(ClearEventLog(nullptr), 0);
  EXPECT_EQ(LoadEventLog().size(), 2u);
  boxes.Answer(IDYES);
  viewer_.lines.clear();
  EXPECT_EQ(ClearEventLog(nullptr), 1);
  auto lines = LoadEventLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Event Log cleared.");
  EXPECT_EQ(lines[0].flags, 1);
  ASSERT_EQ(viewer_.lines.size(), 1u);
  EXPECT_EQ(viewer_.lines[0].text, "Event Log cleared.");
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Clear");
  EXPECT_EQ(boxes.Boxes()[0].text, "Are you sure you want to clear the entire Event Log?");
  EXPECT_EQ(boxes.Boxes()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
}

TEST(EventLogLines, Colours) {
  // Colours are 0x00BBGGRR values: flag 2 gives red, 0x80 gives blue and wins over 2, and other
  // flags give black (0).
  EXPECT_EQ(EventLineColour(2), 0x0000FFu);       // red
  EXPECT_EQ(EventLineColour(0x80), 0xFF0000u);    // blue
  EXPECT_EQ(EventLineColour(0x82), 0xFF0000u);    // blue wins
  EXPECT_EQ(EventLineColour(1 | 0x20), 0u);
}

TEST(EventLogClosed, EventsGoNowhereAfterClose) {
  test::TempDir dir;
  std::string path = dir.str() + "Events.txt";
  // After CloseEventLog, LogEvent writes nothing to the file that was open.
  OpenEventLog(path);
  LogEvent(1, "open");
  CloseEventLog();
  LogEvent(1, "closed");
  EXPECT_EQ(test::ReadTextFile(path).find("closed"), std::string::npos);
}

class ExportTest : public test::FakePrograms {
 protected:
  // Gives the export a data folder whose Main subfolder receives the temporary file, alongside the
  // fake xdg-open on PATH.
  test::ScopedDataFolder folders_;
};

TEST_F(ExportTest, ExportWritesTheListAndOpensIt) {
  AddProgram("xdg-open", 0);
  fs::create_directories(folders_.Base() + "Main");
  // Exported lines are date, time and text separated by blanks, without the flags; an empty text
  // still leaves the trailing blank. The first free name is temp1.txt, and xdg-open receives that
  // path as its only argument.
  std::vector<EventLogLine> lines = {{"03/15/24", "14:02:07", "first", 2}, {"03/16/24", "08:00:00", "", 1}};
  std::string path;
  EXPECT_EQ(ExportEventLog(lines, &path), 0);
  EXPECT_EQ(path, folders_.Base() + "Main/temp1.txt");
  EXPECT_EQ(test::ReadTextFile(path), "03/15/24 14:02:07 first\n03/16/24 08:00:00 \n");
  EXPECT_EQ(Output("xdg-open"), path + "\n");
}

// A link planted at the first temporary name is skipped: the export goes to a new file and the
// file the link points to is left alone.
TEST_F(ExportTest, ExportSkipsALinkAtATemporaryName) {
  AddProgram("xdg-open", 0);
  fs::create_directories(folders_.Base() + "Main");
  test::WriteTextFile(folders_.Base() + "outside.txt", "keep");
  // temp1.txt already exists as a link to outside.txt, so ExportEventLog takes temp2.txt.
  fs::create_symlink(folders_.Base() + "outside.txt", folders_.Base() + "Main/temp1.txt");
  std::string path;
  EXPECT_EQ(ExportEventLog({{"03/15/24", "14:02:07", "first", 2}}, &path), 0);
  EXPECT_EQ(path, folders_.Base() + "Main/temp2.txt");
  EXPECT_EQ(test::ReadTextFile(path), "03/15/24 14:02:07 first\n");
  EXPECT_EQ(test::ReadTextFile(folders_.Base() + "outside.txt"), "keep");
}

TEST_F(ExportTest, NoTemporaryFileGivesTheMessage) {
  test::RecordingMessageBox boxes;
  // The data folder does not exist, so no temporary file can be made.
  EXPECT_EQ(ExportEventLog({{"03/15/24", "14:02:07", "x", 1}}), 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Unable to create temporary txt file.");
  EXPECT_EQ(boxes.Boxes()[0].title, "File Error");
  EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, MB_ICONWARNING);
  EXPECT_FALSE(Ran("xdg-open"));
}

}  // namespace
}  // namespace mv
