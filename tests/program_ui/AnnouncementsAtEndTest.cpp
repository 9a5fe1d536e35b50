// The end of the whole program while the announcements download still waits for a slow local
// web server: the download is stopped and joined with the main window, at once rather than at
// its time-out, and fetches and writes nothing afterwards (under ThreadSanitizer: nothing it
// reads is rewritten by the end while it runs).
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "WholeProgram.h"
#include "core/Folders.h"
#include "net/HttpSession.h"
#include "shell/ui/ProgramUpdateWindows.h"
#include "support/HttpPeer.h"

namespace mv {
namespace {

using program_test::WholeProgram;

// Starts a download of the announcements with `start`, ends the main window while the list's
// request waits, and checks that the download ended with it.
void EndWhileTheListWaits(std::unique_ptr<MainFrame>& frame, const std::function<void()>& start) {
  // The list comes after a few seconds, naming a page the download would then fetch.
  constexpr double kListDelaySeconds = 3;
  // The start's own download (posted to the main window) goes to the closed port first.
  QApplication::processEvents();
  test::HttpPeer server;
  server.Answer({{"/announce2/list.html", {test::HttpAnswer{200, "20240105.html\n", kListDelaySeconds}}},
                 {"/announce2/20240105.html", {test::HttpAnswer{200, "<p>news</p>"}}}},
                test::HttpAnswer{404});
  ASSERT_EQ(WriteCommonIniValue("Morvelandium", "UpdateWebSite", server.Base()), 0);
  const std::string announce = GetCommonFolder() + "announce/";

  const auto started = std::chrono::steady_clock::now();
  start();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !server.Log().empty(); }, 30000));
  ASSERT_EQ(server.Log().front(), "/announce2/list.html");

  const auto ending = std::chrono::steady_clock::now();
  frame.reset();
  const auto ended = std::chrono::steady_clock::now();
  // Well within the request's own time-out.
  EXPECT_LT(ended - ending, std::chrono::seconds(HttpSession{}.TransferSeconds / 2));

  // Past the list's answer: nothing more was asked or written.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(static_cast<int>(kListDelaySeconds * 1000) + 2000));
  for (const std::string& path : server.Log()) EXPECT_EQ(path, "/announce2/list.html");
  EXPECT_FALSE(std::filesystem::exists(announce + "20240105.html"));
}

// The quiet download of the start.
TEST_F(WholeProgram, TheEndStopsTheAnnouncementsDownloadWaitingForItsServer) {
  EndWhileTheListWaits(frame_, [] { StartAnnouncementsThread(true); });
}

// The download of Help > Announcements, whose status box waits on the main thread to close.
TEST_F(WholeProgram, TheEndStopsTheMenusAnnouncementsDownloadShowingItsStatus) {
  EndWhileTheListWaits(frame_, [] { EXPECT_FALSE(OpenAnnouncementsNow(0)); });
}

}  // namespace
}  // namespace mv
