/*
 * Checks the pure helpers behind several windows by calling each with chosen numbers or files in a
 * temporary folder. These cover placement, list clamping, titles, file-dialog start folders, combo
 * file lists, help pages, column definitions, the movie browser launch, HTML resources, the
 * per-thread database lock mark and the event viewer layout. Tests that need other settings swap
 * them through seams such as SetProgramFolderForTesting, SetHelpHandler, SetCustomColumnLookup and
 * PATH. Message boxes are read back from a recorder.
 */
#include <gtest/gtest.h>

#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "core/DatabaseLockState.h"
#include "core/EventViewerLayout.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/AppState.h"
#include "core/WindowHelpers.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(WindowHelpers, CentresOnTheReferenceWithIntegerHalves) {
  // Uses integer halves: x = 100 + 801/2 − 201/2 = 100 + 400 − 100 = 400, and y = 50 + 300 − 50 =
  // 300. The odd pixel of each size is dropped.
  WindowPoint p = CenteredPosition(100, 50, 801, 601, 201, 101);
  EXPECT_EQ(p.x, 100 + 400 - 100);
  EXPECT_EQ(p.y, 50 + 300 - 50);
  // A window larger than the reference moves left and up of it.
  p = CenteredPosition(0, 0, 100, 100, 300, 300);
  // 0 + 100/2 − 300/2 = −100, so negative positions are returned rather than clamped.
  EXPECT_EQ(p.x, -100);
  EXPECT_EQ(p.y, -100);
}

TEST(WindowHelpers, ClampedSelection) {
  // Traced with a count of 3 and a wanted index: 10 falls to the last index, 2, and 1 stays. An
  // empty list gives −1.
  EXPECT_EQ(ClampListIndex(3, 10), 2);
  EXPECT_EQ(ClampListIndex(3, 1), 1);
  EXPECT_EQ(ClampListIndex(0, 0), -1);
}

TEST(WindowHelpers, DetailAnalysisTitlesInLookupOrder) {
  // The flags 1, 1 add Short and Long ahead of Multi-System, which appears in both calls, in
  // lookup order.
  EXPECT_EQ(DetailAnalysisWindowTitles(7, 1, 1),
            (std::vector<std::string>{"Detailed Analysis Listing: 7 Short", "Detailed Analysis Listing: 7 Long",
                                      "Detailed Analysis Listing: 7 Multi-System"}));
  EXPECT_EQ(DetailAnalysisWindowTitles(3, 0, 0),
            (std::vector<std::string>{"Detailed Analysis Listing: 3 Multi-System"}));
}

// A file dialog given a bare name, a pattern or nothing opens in the data folder, or in the home
// folder when there is none, never in the program's working folder; a path stays as it is.
TEST(WindowHelpers, FileDialogsStartInTheDataFolderOrAtHome) {
  test::TestDataFolder data;
  const std::string folder = data.Path();
  // The data folder path ends with its separator, so names are appended to it directly.
  EXPECT_EQ(FileDialogStart(""), folder);
  EXPECT_EQ(FileDialogStart("*.jpg"), folder + "*.jpg");
  EXPECT_EQ(FileDialogStart("prices.csv"), folder + "prices.csv");
  // An absolute path is returned as given.
  EXPECT_EQ(FileDialogStart("/srv/meta/prices.csv"), "/srv/meta/prices.csv");
  // Open dialogs drop a pattern and start at the bare folder, but keep a plain file name.
  EXPECT_EQ(OpenDialogStartName("*"), folder);
  EXPECT_EQ(OpenDialogStartName("*.csv"), folder);
  EXPECT_EQ(OpenDialogStartName("prices.csv"), folder + "prices.csv");

  // An installation name without a data folder makes the start fall back to HOME, joined with a
  // slash.
  InstallationName = "Not Made";
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(FileDialogStart("*.jpg"), std::string(home) + "/*.jpg");
}

TEST(WindowHelpers, ComboFilesAreMatchedWithoutCaseAndSorted) {
  test::TempDir dir;
  // A folder whose name matches the pattern must not be listed.
  std::filesystem::create_directories(dir.str() + "Sub.txt");  // a folder, not a list
  for (const char* name : {"beta.txt", "Alpha.TXT", "gamma.csv", "delta.txt.bak"})
    std::ofstream(dir.str() + name) << "x";
  // Only names ending in .txt, in any case, match. 'delta.txt.bak', 'gamma.csv' and the folder
  // stay out.
  std::vector<std::string> files = ListComboFiles(dir.str() + "*.txt");
  EXPECT_EQ(files, (std::vector<std::string>{"Alpha.TXT", "beta.txt"}));
  // Returns the index of the name, 0 when the name is absent from a non-empty list, and −1 for an
  // empty list.
  EXPECT_EQ(ComboEntryToSelect(files, "beta.txt"), 1);
  EXPECT_EQ(ComboEntryToSelect(files, "missing.txt"), 0);
  EXPECT_EQ(ComboEntryToSelect({}, "x"), -1);
  // A pattern in a missing folder yields an empty list rather than an error.
  EXPECT_TRUE(ListComboFiles(dir.str() + "none/*.txt").empty());
}

TEST(HelpTopics, PagesAreNamedByTopicNumber) {
  EXPECT_EQ(HelpTopicFileName(10209), "10209.html");
  EXPECT_EQ(HelpTopicPath("/opt/mv/help", 10648), "/opt/mv/help/10648.html");
  // A trailing slash on the root is not doubled.
  EXPECT_EQ(HelpTopicPath("/opt/mv/help/", 10648), "/opt/mv/help/10648.html");
  EXPECT_EQ(HelpBookFolder("/opt/mv/help", HelpBook::Program), "/opt/mv/help/");
  // The movies book lives in a movies/ folder under the root; the program book sits at the root
  // itself.
  EXPECT_EQ(HelpBookFolder("/opt/mv/help/", HelpBook::Movies), "/opt/mv/help/movies/");
  std::vector<std::pair<HelpBook, int>> asked;
  // SetHelpHandler returns the handler it replaces, and that handler is put back right after the
  // calls.
  HelpHandler previous = SetHelpHandler([&](WindowHandle, HelpBook book, int topic) { asked.push_back({book, topic}); });
  ShowHelpTopic(nullptr, 10209);
  ShowHelpContext(nullptr, 10043);
  // The movies help asks for topic 10043 in the Movies book, as the expected list shows.
  ShowMoviesHelp(nullptr);
  SetHelpHandler(previous);
  EXPECT_EQ(asked, (std::vector<std::pair<HelpBook, int>>{
                       {HelpBook::Program, 10209}, {HelpBook::Program, 10043}, {HelpBook::Movies, 10043}}));
}

// Sets a file's last-write time to noon of a local date.
void SetWriteDate(const std::filesystem::path& path, int year, int month, int day) {
  // Noon keeps the local date stable across a daylight-saving hour; tm_isdst −1 lets mktime decide
  // whether it applies.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  struct utimbuf times {t, t};
  // utime sets both the access time and the write time to t. A failing ASSERT here leaves only
  // this helper, not the calling test.
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(HelpTopics, TheHelpDateIsThatOfItsNewestPage) {
  test::TempDir dir;
  SetProgramFolderForTesting(dir.str());
  EXPECT_EQ(GetHelpFileDate(), 0);  // no help folder
  std::filesystem::create_directories(dir.path() / "help" / "movies");
  for (const char* name : {"help/10209.html", "help/10043.html", "help/notes.txt", "help/movies/10043.html"})
    std::ofstream(dir.path() / name) << "page";
  SetWriteDate(dir.path() / "help/10209.html", 2006, 8, 20);
  SetWriteDate(dir.path() / "help/10043.html", 2024, 3, 15);
  SetWriteDate(dir.path() / "help/notes.txt", 2025, 1, 2);         // no page
  SetWriteDate(dir.path() / "help/movies/10043.html", 2025, 1, 2);  // another book
  // Traced: 2024-03-15 becomes 20240315. Only .html pages directly in help/ count, so the newer
  // notes.txt and the movies book page are ignored.
  EXPECT_EQ(GetHelpFileDate(), 20240315);
  EXPECT_EQ(ProgramHelpFolder(), dir.str() + "help/");
  // Clears the program folder so later tests do not see this temporary one.
  SetProgramFolderForTesting("");
}

TEST(ColumnDefinition, HelpTopicsAndCustomColumns) {
  std::vector<int> topics;
  HelpHandler previousHelp = SetHelpHandler([&](WindowHandle, HelpBook, int topic) { topics.push_back(topic); });
  std::vector<int32_t> looked;
  CustomColumnLookup previousLookup = SetCustomColumnLookup([&](int32_t ident, CustomColumnText& column) {
    looked.push_back(ident);
    if (ident != 4) return false;
    column = {"Edge", "Average gain per trade", "avgprofit / avgloss"};
    return true;
  });
  test::RecordingMessageBox boxes;
  // A topic number goes to the help handler and shows no box. 5004 and 5005 reach the custom
  // lookup as idents 4 and 5, and only 4 is found.
  EXPECT_EQ(ShowColumnDefinition(nullptr, 10648), 0);
  EXPECT_EQ(ShowColumnDefinition(nullptr, 5004), 0);
  EXPECT_EQ(ShowColumnDefinition(nullptr, 5005), 0);  // no such column: nothing shown
  SetCustomColumnLookup({});
  // With no lookup installed, 5004 neither calls the old lambda nor shows a box, so looked stays
  // {4, 5}.
  EXPECT_EQ(ShowColumnDefinition(nullptr, 5004), 0);  // no lookup: nothing shown
  SetCustomColumnLookup(previousLookup);
  SetHelpHandler(previousHelp);

  EXPECT_EQ(topics, std::vector<int>{10648});
  EXPECT_EQ(looked, (std::vector<int32_t>{4, 5}));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Custom Column Definition");
  // Name, description and definition are joined with blank lines, and the definition starts on its
  // own line.
  EXPECT_EQ(boxes.Boxes()[0].text,
            "Name: Edge\n\nDescription: Average gain per trade\n\nColumn Definition:\navgprofit / avgloss");
  EXPECT_EQ(boxes.Boxes()[0].flags, MB_OK | MB_ICONINFORMATION);
}

// Puts a folder in front of PATH (or makes it the whole PATH) while it lives.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) {
    // If PATH is unset, saved_ stays empty and the destructor later sets PATH to an empty string.
    if (const char* old = std::getenv("PATH")) saved_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(MovieInBrowser, OpensThePageOrSaysTheBrowserCouldNotStart) {
  test::TempDir dir;
  SetProgramFolderForTesting(dir.str() + "program");
  std::filesystem::create_directories(dir.path() / "bin");
  std::filesystem::path opener = dir.path() / "bin" / "xdg-open";
  std::filesystem::path seen = dir.path() / "seen.txt";
  // The script writes "$#|" and then each argument followed by "|" into a .part file, then renames
  // it. This way the test never reads a half-written record.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << seen.string() << ".part'\n/bin/mv '"
                        << seen.string() << ".part' '" << seen.string() << "'\n";
  // owner_all includes execute, so the script can be run.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  test::RecordingMessageBox boxes;
  {
    ScopedPath path(dir.str() + "bin");
    // The opener is found through the PATH set just above, and the call returns 0 once the opener
    // starts.
    EXPECT_EQ(ShowMovieInBrowser("new movie.htm"), 0);
  }
  // Polls up to 500 × 10 ms = 5 s, because the opener may still be running after
  // ShowMovieInBrowser returns.
  for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One argument: the page, blank and all, with no quotes around it.
  EXPECT_EQ(args, "1|" + dir.str() + "program/movies/new movie.htm|");
  // A successful start shows no box.
  EXPECT_EQ(boxes.Count(), 0u);

  {
    // The 'empty' folder is never created, so no opener is found. The call returns 1 and shows a
    // warning box.
    ScopedPath path(dir.str() + "empty");
    EXPECT_EQ(ShowMovieInBrowser("new.htm"), 1);
  }
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Unable to Start Web Browser");
  EXPECT_EQ(boxes.Boxes()[0].text,
            "A web browser window could not be launched.  If you are running popup-blocker software, please disable "
            "it and try again.  Click Help for more information.");
  // MB_HELP gives the warning box a Help button.
  EXPECT_EQ(boxes.Boxes()[0].flags, MB_OK | MB_ICONWARNING | MB_HELP);
  SetProgramFolderForTesting("");
}

TEST(ProgramResources, HtmlResourcesLoseTheirHtmlTags) {
  test::TempDir dir;
  SetProgramFolderForTesting(dir.str());
  // Built from the program folder, the kind as a subfolder, the number and the extension, even
  // before the folder exists.
  EXPECT_EQ(ProgramResourcePath("html", 504, ".html"), dir.str() + "html/504.html");
  std::filesystem::create_directories(dir.path() / "html");
  std::ofstream(dir.path() / "html" / "504.html", std::ios::binary)
      << "<html>\r\n<b>License</b> \xc3\xa9t\xc3\xa9\n<HTML>\nend <html> stays</html>\n</Html>";
  // Tags alone on a line go together with their line break. The closing tag at the end of the
  // fourth line goes but its break stays, and the opening tag inside that line stays.
  EXPECT_EQ(LoadHtmlResource(504), "<b>License</b> \xc3\xa9t\xc3\xa9\nend <html> stays\n");
  // A missing resource yields an empty string.
  EXPECT_EQ(LoadHtmlResource(505), "");  // no such resource
  SetProgramFolderForTesting("");
}

TEST(DatabaseLockState, IsKeptPerThreadAndNests) {
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  {
    DatabaseLockHoldMark outer;
    {
      // Marks nest: when the inner one ends, the outer one still counts.
      DatabaseLockHoldMark inner;
      EXPECT_TRUE(ThreadHoldsDatabaseLock());
    }
    EXPECT_TRUE(ThreadHoldsDatabaseLock());
    bool other = true;
    // A fresh thread starts with its own count at zero while this thread still holds a mark.
    std::thread([&] { other = ThreadHoldsDatabaseLock(); }).join();
    EXPECT_FALSE(other);
  }
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  NoteDatabaseLockReleased();  // an unmatched release does not go below zero
  // One take after the unmatched release is enough, which shows the count stayed at zero.
  NoteDatabaseLockTaken();
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  NoteDatabaseLockReleased();
}

TEST(EventViewerLayout, ColumnsScaleAndMakeRoomForWideFonts) {
  // At 96 dpi with 40-pixel texts, the date column ends at 50, time starts at 55 and text starts
  // at 105.
  EventLineColumns c = LayoutEventLineColumns(96, 40, 40);
  EXPECT_EQ(c.dateRight, 50);
  EXPECT_EQ(c.timeLeft, 55);
  EXPECT_EQ(c.textLeft, 105);
  // At 120 dpi the columns scale by 120/96 and round to nearest: 62.5 → 63, 68.75 → 69, 131.25 →
  // 131.
  c = LayoutEventLineColumns(120, 40, 40);
  EXPECT_EQ(c.dateRight, 63);
  EXPECT_EQ(c.timeLeft, 69);
  EXPECT_EQ(c.textLeft, 131);
  // A font whose date and time texts are 60 pixels wide.
  c = LayoutEventLineColumns(96, 60, 60);
  // 60-pixel texts push the columns right of their 96-dpi places: the date ends at 63, and the
  // text starts at 138, past the time's 68 + 60.
  EXPECT_EQ(c.dateRight, 63);
  EXPECT_EQ(c.timeLeft, 68);
  EXPECT_EQ(c.textLeft, 138);
  // A 12-pixel font gives items 15 high at 96 dpi and 19 at 120; a 17-pixel font gives 19 at 96.
  EXPECT_EQ(EventViewerItemHeight(96, 12), 15);
  EXPECT_EQ(EventViewerItemHeight(120, 12), 19);
  EXPECT_EQ(EventViewerItemHeight(96, 17), 19);
}

TEST(EventViewerLayout, ButtonsStandAtTheRightButNeverTooFarLeft) {
  EventLineColumns c = LayoutEventLineColumns(96, 40, 40);
  EventViewerBarLayout bar = LayoutEventViewerBar(800, 75, 23, 96, 96, c);
  // The bar leaves one pixel above and below the button: a 23-pixel button gives 25, with buttonY
  // at 1.
  EXPECT_EQ(bar.height, 25);
  // Help sits 3 pixels in from the right edge, and Clear and Export follow to its left, one button
  // width each.
  EXPECT_EQ(bar.helpX, 800 - 75 - 3);
  EXPECT_EQ(bar.clearX, bar.helpX - 75);
  EXPECT_EQ(bar.exportX, bar.clearX - 75);
  EXPECT_EQ(bar.buttonY, 1);
  // The titles start at 3 and at the time and text column lefts of the layout passed in.
  EXPECT_EQ(bar.titleDateX, 3);
  EXPECT_EQ(bar.titleTimeX, 55);
  EXPECT_EQ(bar.titleTextX, 105);
  // A narrow window keeps the right edge at ScaleForDpi(325, 45).
  bar = LayoutEventViewerBar(200, 75, 23, 96, 96, c);
  EXPECT_EQ(bar.helpX, 325 - 75 - 3);
  // With a 30-pixel button at 120 dpi, the bar grows to 32.
  bar = LayoutEventViewerBar(200, 75, 30, 120, 120, c);
  EXPECT_EQ(bar.helpX, 462 - 75 - 3);
  EXPECT_EQ(bar.height, 32);  // the button is taller than 25 pixels scaled
}

TEST(EventViewerLayout, OpensOverTheLowerHalfAndFollowsTheEnd) {
  ChildPlacement p = EventViewerPlacement(1001, 601);
  EXPECT_EQ(p.x, 0);
  // y is half the parent height by integer division, 601/2 = 300. The height is the remainder,
  // 301, so the viewer reaches the bottom edge.
  EXPECT_EQ(p.y, 300);
  EXPECT_EQ(p.width, 1001);
  EXPECT_EQ(p.height, 301);
  // 10 lines fit; the user looks at lines 40 to 49.
  EXPECT_TRUE(FollowNewEventLine(50, 40, 10, false));
  // With one more line, the view at 40–49 no longer reaches the end, so it stays put.
  EXPECT_FALSE(FollowNewEventLine(51, 40, 10, false));
  // A true last argument follows from any position, here from the top of 500 lines.
  EXPECT_TRUE(FollowNewEventLine(500, 0, 10, true));
}

}  // namespace
}  // namespace mv
