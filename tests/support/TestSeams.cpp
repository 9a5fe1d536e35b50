/*
 * Implements the test doubles. Each constructor installs itself through the program's setter
 * (SetClock, SetSleepFunction, SetMessageBoxHandler, SetEventSink), and each destructor puts back
 * what it replaced or, for the clock, clears it. The clock and the recorders guard their state
 * with a mutex, so calls from several threads see consistent values. The instant sleep keeps its
 * record and hook in file-level globals rather than in members, so two live instances would share
 * and overwrite them. TempDir makes a unique folder with mkdtemp and removes it with everything
 * inside.
 */
#include "support/TestSeams.h"

#include <cstdlib>
#include <functional>
#include <numeric>
#include <unistd.h>

namespace mv::test {

FakeClock::FakeClock(LocalTime start) : now_(start) { SetClock(this); }
FakeClock::~FakeClock() { SetClock(nullptr); }

LocalTime FakeClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

uint32_t FakeClock::TickMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tick_;
}

void FakeClock::Set(const LocalTime& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = t;
}

// Splits the number by decimal digits and leaves the time of day untouched. For example, 20240315
// gives year 20240315/10000 = 2024, month 202403 % 100 = 3 and day 15.
void FakeClock::SetDate(int yyyymmdd) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_.year = yyyymmdd / 10000;
  now_.month = yyyymmdd / 100 % 100;
  now_.day = yyyymmdd % 100;
}

void FakeClock::SetTick(uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ = tick;
}

void FakeClock::AdvanceTick(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ += ms;
}

namespace {

std::mutex g_sleepMutex;
std::vector<uint32_t> g_waits;
std::function<void(uint32_t)> g_sleepHook;
SleepFunction g_previousSleep = nullptr;

// The hook is copied under the lock and called after the lock is released. The mutex is not
// recursive, so a hook that calls Waits, TotalMs or OnSleep would otherwise deadlock.
void RecordSleep(uint32_t ms) {
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_waits.push_back(ms);
    hook = g_sleepHook;
  }
  if (hook) hook(ms);
}

}  // namespace

InstantSleep::InstantSleep() {
  std::lock_guard<std::mutex> lock(g_sleepMutex);
  g_waits.clear();
  g_sleepHook = nullptr;
  g_previousSleep = SetSleepFunction(&RecordSleep);
}

// The real sleep function is restored before the hook is cleared, so no later wait reaches
// RecordSleep.
InstantSleep::~InstantSleep() {
  SetSleepFunction(g_previousSleep);
  std::lock_guard<std::mutex> lock(g_sleepMutex);
  g_sleepHook = nullptr;
}

std::vector<uint32_t> InstantSleep::Waits() const {
  std::lock_guard<std::mutex> lock(g_sleepMutex);
  return g_waits;
}

uint64_t InstantSleep::TotalMs() const {
  std::lock_guard<std::mutex> lock(g_sleepMutex);
  return std::accumulate(g_waits.begin(), g_waits.end(), uint64_t{0});
}

void InstantSleep::OnSleep(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(g_sleepMutex);
  g_sleepHook = std::move(hook);
}

// Every box is recorded first, then answered with the oldest queued answer. When the queue is
// empty, the answer is DefaultMessageBoxAnswer for the box's flags.
RecordingMessageBox::RecordingMessageBox() {
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.push_back({r.title, r.text, r.flags});
    if (answers_.empty()) return DefaultMessageBoxAnswer(r.flags);
    int a = answers_.front();
    answers_.pop_front();
    return a;
  });
}

RecordingMessageBox::~RecordingMessageBox() { SetMessageBoxHandler(std::move(previous_)); }

void RecordingMessageBox::Answer(int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

std::vector<RecordedBox> RecordingMessageBox::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

size_t RecordingMessageBox::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_.size();
}

EventCapture::EventCapture() {
  previous_ = SetEventSink([this](int32_t flags, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({flags, std::string(text)});
  });
}

EventCapture::~EventCapture() { SetEventSink(std::move(previous_)); }

std::vector<CapturedEvent> EventCapture::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

size_t EventCapture::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

void EventCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "mvtest-XXXXXX").string();
  // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. Without a folder the
  // tests have nowhere to write, so the program aborts.
  if (!mkdtemp(templ.data())) std::abort();
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::str() const { return path_.string() + "/"; }

}  // namespace mv::test
