// A write waits while another open of the table holds the writer's lock (an open-file-
// description lock, as another process's would be). With the lock-wait hooks the wait is told
// once it lasts and can be given up: the write then fails with kStopped and writes nothing, and
// the table works as before once the lock is free. A wait that is not given up ends with the
// write done as soon as the holder lets go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/xbase/Engine.h"
#include "support/TestSeams.h"

namespace mv::xbase::test {
namespace {

std::atomic<bool> g_stop{false};
std::mutex g_toldMutex;
std::vector<std::string> g_told;

bool Stop() { return g_stop.load(); }
void Told(const std::string& path) {
  std::lock_guard guard(g_toldMutex);
  g_told.push_back(path);
}
std::vector<std::string> ToldPaths() {
  std::lock_guard guard(g_toldMutex);
  return g_told;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The writer's lock on the whole file through a descriptor of its own.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class LockWait : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stop = false;
    {
      std::lock_guard guard(g_toldMutex);
      g_told.clear();
    }
    SetLockWaitHooks({&Stop, &Told});
    EXPECT_EQ(code4initLow(&code_, nullptr, 6502, 1615, 0), 0);
    path_ = dir_.str() + "t.dbf";
    const FIELD4INFO fields[] = {{"ident", 'N', 8, 0, 0}, {"name", 'C', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
    DATA4* data = d4create(&code_, path_.c_str(), fields, nullptr);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4appendStart(data, 0), 0);
    EXPECT_EQ(f4assignLong(d4field(data, "ident"), 1), 0);
    EXPECT_EQ(f4assign(d4field(data, "name"), "old"), 0);
    ASSERT_EQ(d4append(data), 0);
    EXPECT_EQ(d4close(data), 0);
  }
  void TearDown() override {
    EXPECT_EQ(code4initUndo(&code_), 0);
    SetLockWaitHooks({});
  }

  // Changes the row's name and writes it: the engine's result.
  int Rename(DATA4* data, const char* name) {
    EXPECT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(f4assign(d4field(data, "name"), name), 0);
    return d4flush(data);
  }
  std::string Name() {
    DATA4* data = d4open(&code_, path_.c_str());
    EXPECT_EQ(d4go(data, 1), 0);
    std::string name = f4str(d4field(data, "name"));
    EXPECT_EQ(d4close(data), 0);
    return name.substr(0, name.find(' '));
  }

  mv::test::TempDir dir_;
  CODE4 code_;
  std::string path_;
};

TEST_F(LockWait, AWaitGivenUpWritesNothingAndTheTableWorksOnceTheLockIsFree) {
  HeldLock other(path_);
  const std::string before = Bytes(path_);
  // The wait is given up once it was told: a start-up that was told to end.
  std::thread stopper([] {
    while (ToldPaths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    g_stop = true;
  });
  DATA4* data = d4open(&code_, path_.c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Rename(data, "new"), kStopped);
  stopper.join();
  EXPECT_EQ(ToldPaths(), std::vector<std::string>{path_});
  EXPECT_EQ(Bytes(path_), before);
  // An append waits and gives up the same way.
  ASSERT_EQ(d4appendStart(data, 0), 0);
  EXPECT_EQ(f4assignLong(d4field(data, "ident"), 2), 0);
  EXPECT_EQ(d4append(data), kStopped);
  EXPECT_EQ(Bytes(path_), before);

  other.Release();
  g_stop = false;
  EXPECT_EQ(Rename(data, "new"), kDone);
  EXPECT_EQ(d4close(data), 0);
  EXPECT_EQ(Name(), "new");
  EXPECT_EQ(ToldPaths().size(), 1u);
}

TEST_F(LockWait, AWaitThatIsNotGivenUpWritesOnceTheHolderLetsGo) {
  auto other = std::make_unique<HeldLock>(path_);
  std::thread holder([&other] {
    while (ToldPaths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    other->Release();
  });
  DATA4* data = d4open(&code_, path_.c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Rename(data, "after"), kDone);
  holder.join();
  EXPECT_EQ(d4close(data), 0);
  EXPECT_EQ(Name(), "after");
  EXPECT_EQ(ToldPaths(), std::vector<std::string>{path_});
}

}  // namespace
}  // namespace mv::xbase::test
