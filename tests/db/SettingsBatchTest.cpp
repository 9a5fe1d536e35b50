// The settings a dialog stores on OK, written one after the other through a batch, on tables whose
// writes really fail: the files may not grow (as on a full disk), so the first setting that needs
// a new record is refused by the operating system, while settings that exist are rewritten in
// place.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "DbFixture.h"
#include "core/EventSink.h"
#include "db/Settings.h"
#include "db/SettingsBatch.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The files this process writes may not grow past `bytes` (EFBIG instead of the signal); the
// limit holds for root too.
class BatchFileSizeLimit {
 public:
  explicit BatchFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~BatchFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  BatchFileSizeLimit(const BatchFileSizeLimit&) = delete;
  BatchFileSizeLimit& operator=(const BatchFileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = nullptr;
};

class SettingsBatchTest : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    for (TableType t : {TABLE_CFG, TABLE_SAV}) ASSERT_EQ(EnsureTable(&handle, t), 0);
  }
  // The largest file of the folder: below it every write in place fits, and a table that needs
  // a new record at its end cannot get it.
  rlim_t NoGrowth() {
    uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(dir.str())) largest = std::max(largest, entry.file_size());
    return static_cast<rlim_t>(largest);
  }
  std::string Record(int32_t ident, int32_t seq = 0) {
    int32_t number = 0;
    double value = 0;
    std::string text;
    if (GetSetting(&handle, ident, seq, &number, &value, &text) != 0) return "missing";
    return std::to_string(number) + "|" + std::to_string(value) + "|" + text;
  }
};

TEST_F(SettingsBatchTest, AWriteTheDiskRefusesStopsTheBatchAndUndoPutsBackWhatWasWritten) {
  ASSERT_EQ(PutSetting(&handle, 10, 0, 5, 0.0, ""), 0);
  ASSERT_EQ(PutSetting(&handle, 11, 3, 0, 0.0, "old text"), 0);
  ASSERT_EQ(PutSetting(&handle, 12, 0, 0, 2.5, ""), 0);
  // Enough records that the settings table is the largest file: a new record would pass the
  // limit, while the index and every record in place stay under it.
  for (int32_t seq = 0; seq < 40; ++seq) ASSERT_EQ(PutSettingInt(&handle, 900, seq, seq), 0);
  const std::string before[] = {Record(10), Record(11, 3), Record(12)};

  SettingsBatch batch;
  {
    BatchFileSizeLimit full(NoGrowth());
    EXPECT_TRUE(batch.PutInt(&handle, 10, 0, 6, "Ten"));
    EXPECT_TRUE(batch.PutString(&handle, 11, 3, "new text", "Eleven"));
    EXPECT_TRUE(batch.PutDouble(&handle, 12, 0, 7.25, "Twelve"));
    // Not stored yet: it needs a new record, and the table cannot grow.
    EXPECT_FALSE(batch.PutInt(&handle, 13, 0, 1, "Thirteen"));
    // Nothing after the failure is written, not even what would fit.
    EXPECT_FALSE(batch.PutInt(&handle, 10, 0, 99, "Ten again"));
    EXPECT_TRUE(batch.Failed());
    EXPECT_EQ(batch.FailedName(), "Thirteen");
    EXPECT_EQ(batch.FailedSetting(), 13);
    EXPECT_EQ(batch.Stored(), 3u);
    EXPECT_EQ(GetSettingInt(&handle, 10, 0), 6);
    // The three writes before it were in place: putting them back works on the same disk.
    EXPECT_EQ(batch.Undo(), 0);
  }
  EXPECT_EQ(Record(10), before[0]);
  EXPECT_EQ(Record(11, 3), before[1]);
  EXPECT_EQ(Record(12), before[2]);
  EXPECT_EQ(Record(13), "missing");
  EXPECT_EQ(batch.Stored(), 0u);
  EXPECT_EQ(SettingsNotSavedText("The Trade Settings", batch.FailedName(), batch.FailedSetting(),
                                 "the Results Database", 0),
            "The Trade Settings were not saved: 'Thirteen' could not be written to the Results Database (setting "
            "13).  The settings stay as they were.");
}

// Entries a window only remembers: the failed write is logged with its name, what was written
// before it is put back (a setting that did not exist is removed again), and the caller goes on.
TEST_F(SettingsBatchTest, RememberedEntriesThatCannotBeStoredAreLoggedAndPutBack) {
  // As above: the settings table is the largest file.
  for (int32_t seq = 0; seq < 40; ++seq) ASSERT_EQ(PutSettingInt(&handle, 900, seq, seq), 0);
  SettingsBatch batch;
  {
    BatchFileSizeLimit full(NoGrowth());
    EXPECT_TRUE(batch.PutInt(&handle, 900, 4, 44, "Choice"));
    EXPECT_FALSE(batch.PutString(&handle, 21, 0, "a new name", "Name"));
    EXPECT_EQ(FinishRemembered(batch, "The choices", "the system database"), 1);
  }
  EXPECT_EQ(GetSettingInt(&handle, 900, 4), 4);
  EXPECT_EQ(Record(21), "missing");
  size_t logged = 0;
  for (const auto& e : events.Events()) {
    logged += e.text ==
              "The choices were not saved: 'Name' could not be written to the system database (setting 21).  The "
              "settings stay as they were.";
  }
  EXPECT_EQ(logged, 1u);
  // Once the disk takes them, the same entries are stored.
  SettingsBatch again;
  EXPECT_TRUE(again.PutString(&handle, 21, 0, "a new name", "Name"));
  EXPECT_EQ(FinishRemembered(again, "The choices", "the system database"), 0);
  std::string text;
  ASSERT_EQ(GetSettingString(&handle, 21, 0, &text), 0);
  EXPECT_EQ(text, "a new name");
}

}  // namespace
}  // namespace mv
