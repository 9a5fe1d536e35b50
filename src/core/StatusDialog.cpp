/*
 * Forwards status-box requests to the handler the window layer installs. Each call copies the
 * handler under one mutex and invokes it after the lock is released, so a handler may block or
 * install another handler without holding the lock.
 */
#include "core/StatusDialog.h"

#include <utility>

#include "core/EventSink.h"
#include "core/Zip.h"

namespace mv {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}
StatusDialogHandler& Handler() {
  static StatusDialogHandler h;
  return h;
}
StatusDialogHandler CurrentHandler() {
  std::lock_guard lock(HandlerMutex());
  return Handler();
}

}  // namespace

void StatusRequest::SetLine(int index, std::string text) {
  // Indexes outside 0 to 2 are ignored here, and Line returns an empty text for them.
  if (index < 0 || index > 2) return;
  std::lock_guard lock(mutex_);
  lines_[index] = std::move(text);
}

std::string StatusRequest::Line(int index) const {
  if (index < 0 || index > 2) return {};
  std::lock_guard lock(mutex_);
  return lines_[index];
}

int ShowStatusDialog(StatusRequest& request) {
  const StatusDialogHandler handler = CurrentHandler();
  if (!handler.show || handler.show(request) != 0) {
    LogEvent(0, "The status window \"" + request.title + "\" could not be shown; the task goes on without it.");
    return 1;
  }
  return 0;
}

void SetStatusLine(StatusRequest& request, int index, std::string text) {
  request.SetLine(index, std::move(text));
  // A request without window state has no box to notify, so only the stored line changes.
  if (!request.window) return;
  const StatusDialogHandler handler = CurrentHandler();
  if (handler.changed) handler.changed(request);
}

int CloseStatusDialog(StatusRequest& request) {
  if (!request.window) return 0;
  const StatusDialogHandler handler = CurrentHandler();
  if (handler.close) handler.close(request);
  // Clearing the window state makes a second close return at once without calling the handler.
  request.window.reset();
  return 0;
}

void ConfirmStatusCancel(StatusRequest& request) {
  request.cancelled.store(1);
  if (request.zipRunning.load() != 0) CancelZipOperation();
}

StatusDialogHandler SetStatusDialogHandler(StatusDialogHandler handler) {
  std::lock_guard lock(HandlerMutex());
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace mv
