// A table engine started on a fresh temporary folder with one handle on it, instant sleeps,
// recorded message boxes and captured events: the ground of the table-operation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "support/TestSeams.h"

namespace mv::test {

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&handle, dir.str()), 0);
  }
  void TearDown() override {
    CloseTable(&handle);
    ProgramClosing = 0;
    StartupInProgress = 0;
  }

  std::string PathOf(TableType type) {
    std::string path;
    EXPECT_EQ(BuildTablePath(&handle, type, &path), 0);
    return path;
  }

  // A zeroed record of type T on the heap (some records are large).
  template <class T>
  static std::unique_ptr<T> Zeroed() {
    auto record = std::make_unique<T>();
    std::memset(record.get(), 0, sizeof(T));
    return record;
  }

  TempDir dir;
  InstantSleep sleep;
  RecordingMessageBox boxes;
  EventCapture events;
  TableHandle handle;
};

}  // namespace mv::test
