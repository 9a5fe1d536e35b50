// Test doubles for the program's seams: a settable clock, an instant sleep that records its
// waits, a message box that records boxes and answers from a script, an event capture and a
// temporary folder. Each installs itself on construction and restores the real one when it
// goes out of scope.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/MessageBox.h"
#include "core/Sleep.h"

namespace mv::test {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalTime start = {2024, 3, 15, 14, 2, 7, 0, 5});
  ~FakeClock() override;
  LocalTime Now() override;
  uint32_t TickMs() override;
  void Set(const LocalTime& t);
  void SetDate(int yyyymmdd);
  void SetTick(uint32_t tick);
  void AdvanceTick(uint32_t ms);

 private:
  std::mutex mutex_;
  LocalTime now_;
  uint32_t tick_ = 1000;
};

// Makes SleepMs return at once; records every requested wait. Only one may exist at a time.
class InstantSleep {
 public:
  InstantSleep();
  ~InstantSleep();
  std::vector<uint32_t> Waits() const;
  uint64_t TotalMs() const;
  // Called on every wait (for example to let a test change state as time passes).
  void OnSleep(std::function<void(uint32_t)> hook);
};

struct RecordedBox {
  std::string title;
  std::string text;
  unsigned flags = 0;
};

// Records every message box and answers from a script (default answer when the script runs out).
class RecordingMessageBox {
 public:
  RecordingMessageBox();
  ~RecordingMessageBox();
  void Answer(int answer);  // queue an answer
  std::vector<RecordedBox> Boxes() const;
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<RecordedBox> boxes_;
  MessageBoxHandler previous_;
};

struct CapturedEvent {
  int32_t flags = 0;
  std::string text;
};

class EventCapture {
 public:
  EventCapture();
  ~EventCapture();
  std::vector<CapturedEvent> Events() const;
  size_t Count() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
  EventSink previous_;
};

// A fresh empty folder under the system temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // The folder as text ending with "/".
  std::string str() const;

 private:
  std::filesystem::path path_;
};

}  // namespace mv::test
