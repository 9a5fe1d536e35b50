// The progress box of long tasks: a title, three text lines, a moving bar and a Cancel button.
// The task fills a StatusRequest, shows it, changes its lines from whatever thread it runs on,
// reads its cancel flag between steps and closes it at the end. The window layer installs the
// handler that shows the box on the GUI thread; without one (tests of lower floors, programs
// without windows) ShowStatusDialog reports that no box could be made and the task goes on
// without it: lines and the cancel flag still work, nobody can press Cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/MessageBox.h"

namespace mv {

struct StatusRequest {
  StatusRequest() = default;
  StatusRequest(const StatusRequest&) = delete;
  StatusRequest& operator=(const StatusRequest&) = delete;

  std::string title;
  // Owner of the box and origin of its position; null stands for the desktop (the box is
  // then centred on the screen).
  WindowHandle owner = nullptr;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
  // Set to 1 when the user confirms Cancel.
  std::atomic<int32_t> cancelled{0};
  // Non-zero while the task runs a zip operation that Cancel must stop.
  std::atomic<int32_t> zipRunning{0};

  // The three lines (index 0 to 2). Safe from any thread; the box shows the newest texts.
  void SetLine(int index, std::string text);
  std::string Line(int index) const;

  // The window layer's state of the shown box (opaque here).
  std::shared_ptr<void> window;

 private:
  mutable std::mutex mutex_;
  std::string lines_[3];
};

// What the window layer installs: `show` makes the box and returns 0 once it is visible, or 1
// when it cannot be made; `changed` tells the box that a line changed (must not block); `close`
// ends the box and returns once it is gone (at once when the user already cancelled it).
struct StatusDialogHandler {
  std::function<int(StatusRequest&)> show;
  std::function<void(StatusRequest&)> changed;
  std::function<void(StatusRequest&)> close;
};

// 0 = the box is up; 1 = no box could be made (logged; the task goes on without it).
[[nodiscard]] int ShowStatusDialog(StatusRequest& request);
// Sets line `index` (0 to 2) of the request and of its box.
void SetStatusLine(StatusRequest& request, int index, std::string text);
// Ends the box; 0. Harmless when no box was made or the user cancelled.
int CloseStatusDialog(StatusRequest& request);
// Stops the zip operation of a request that runs one and sets its cancel flag: what a
// confirmed Cancel does.
void ConfirmStatusCancel(StatusRequest& request);

// Installs the handler (empty restores none). Returns the previous one.
StatusDialogHandler SetStatusDialogHandler(StatusDialogHandler handler);

}  // namespace mv
