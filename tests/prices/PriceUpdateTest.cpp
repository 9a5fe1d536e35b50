#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "PriceTestSupport.h"
#include "core/Dates.h"
#include "support/KilledChild.h"
#include "prices/PriceUpdate.h"
#include "prices/PriceValidation.h"

namespace mv::test {
namespace {

int32_t Day(int d) { return 20240100 + d; }  // 1..31 January 2024

std::vector<PriceRecord> Records(int from, int to, float offset = 0) {
  std::vector<PriceRecord> out;
  for (int d = from; d <= to; ++d) out.push_back(Flat(Day(d), static_cast<float>(d) + offset));
  return out;
}

std::vector<Prices> Bars(std::initializer_list<int> days, double offset = 0) {
  std::vector<Prices> out;
  for (int d : days) out.push_back(FlatBar(Day(d), d + offset));
  return out;
}

class PriceUpdate : public PriceFolderTest {
 protected:
  std::vector<PriceRecord> FileRecords(int32_t ident) {
    std::string bytes = FileBytes(ident);
    std::vector<PriceRecord> out;
    for (size_t at = PRICE_HEADER_SIZE; at + PRICE_RECORD_SIZE <= bytes.size(); at += PRICE_RECORD_SIZE)
      out.push_back(DecodePriceRecord(reinterpret_cast<const unsigned char*>(bytes.data()) + at));
    EXPECT_EQ(0u, (bytes.size() - PRICE_HEADER_SIZE) % PRICE_RECORD_SIZE) << "the file ends after a whole record";
    return out;
  }
  std::vector<int32_t> FileDates(int32_t ident) {
    std::vector<int32_t> out;
    for (const PriceRecord& r : FileRecords(ident)) out.push_back(r.date);
    return out;
  }
  std::string Appended(int32_t ident) { return FileBytes(ident).substr(33, 3); }

  int Update(std::vector<Prices>& bars, const Prices* current, int32_t* newCount = nullptr) {
    int32_t code = -1, date = -1, gap = -1, count = -1;
    int result = UpdatePriceFile(nullptr, 1, "UPD", bars, current, &code, &date, &gap, &count);
    last_code_ = code;
    if (newCount) *newCount = count;
    return result;
  }
  int32_t last_code_ = 0;
};

std::vector<int32_t> DayList(std::initializer_list<int> days) {
  std::vector<int32_t> out;
  for (int d : days) out.push_back(Day(d));
  return out;
}

TEST_F(PriceUpdate, NewFileFromAFullHistory) {
  std::vector<Prices> bars = Bars({2, 3, 4});
  Prices current = FlatBar(Day(5), 5);
  int32_t count = 0;
  ASSERT_EQ(0, Update(bars, &current, &count));
  EXPECT_EQ(4, count);
  EXPECT_EQ(DayList({2, 3, 4, 5}), FileDates(1));
  EXPECT_EQ("001", Appended(1));
  EXPECT_EQ("UPD", FileBytes(1).substr(8, 3));

  // A file that is not a price file is replaced, none of its "appended" records kept.
  PutRecords(1, Records(1, 9), 3);
  std::string foreign = FileBytes(1);
  foreign[0] = 'X';
  PutBytes(MakePriceFilePath(1), foreign);
  std::vector<Prices> history = Bars({2, 3, 4});
  ASSERT_EQ(0, Update(history, nullptr));
  EXPECT_EQ(DayList({2, 3, 4}), FileDates(1));
  EXPECT_EQ("000", Appended(1));
}

TEST_F(PriceUpdate, CurrentBarOfTheLastDateReplacesIt) {
  std::vector<Prices> bars = Bars({2, 3, 4});
  Prices current = Bar(Day(4), 4, 4.5, 3.5, 4.25, 999);
  ASSERT_EQ(0, Update(bars, &current));
  std::vector<PriceRecord> records = FileRecords(1);
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(4.25f, records[2].close);
  EXPECT_EQ(999, records[2].volume);
  EXPECT_EQ("001", Appended(1));
}

TEST_F(PriceUpdate, AppendedRecordsNewerThanTheHistoryAreKept) {
  std::vector<PriceRecord> old = Records(1, 6);
  old.push_back(Rec(Day(9), 9.1f, 9.2f, 9.05f, 9.15f, 7, 3));
  PutRecords(1, old, 2);  // days 6 and 9 were appended behind the history 1..5
  std::vector<Prices> bars = Bars({3, 4, 5, 6, 7});
  Prices current = FlatBar(Day(10), 10);
  ASSERT_EQ(0, Update(bars, &current));
  // Day 6 is not newer than the download; day 9 is kept exactly, then the current bar.
  EXPECT_EQ(DayList({3, 4, 5, 6, 7, 9, 10}), FileDates(1));
  EXPECT_EQ("002", Appended(1));
  PriceRecord kept = FileRecords(1)[5];
  EXPECT_EQ(9.15f, kept.close);
  EXPECT_EQ(9.05f, kept.low);
  EXPECT_EQ(3, kept.openInterest);

  // Two appended records newer than the history and a newer current bar: count 3.
  PutRecords(2, Records(1, 7), 2);
  std::vector<Prices> history = Bars({1, 2, 3, 4, 5});
  Prices now = FlatBar(Day(8), 8);
  int32_t code, date, gap, count;
  ASSERT_EQ(0, UpdatePriceFile(nullptr, 2, "TWO", history, &now, &code, &date, &gap, &count));
  EXPECT_EQ(DayList({1, 2, 3, 4, 5, 6, 7, 8}), FileDates(2));
  EXPECT_EQ("003", Appended(2));
  EXPECT_EQ(8, count);
}

TEST_F(PriceUpdate, ChecksRunAndTheFileIsWrittenWhateverTheyFind) {
  std::vector<Prices> bars = Bars({2, 3, 3, 4});  // an exact repeat
  bars.push_back(FlatBar(Day(1), 1));              // and a date out of sequence
  int32_t count = 0;
  ASSERT_EQ(0, Update(bars, nullptr, &count));
  EXPECT_EQ(1, last_code_);
  EXPECT_EQ(4, count);
  EXPECT_EQ(DayList({2, 3, 4, 1}), FileDates(1));
  EXPECT_EQ("000", Appended(1));
}

TEST_F(PriceUpdate, UpdateRefusalsLeaveTheFileUntouched) {
  // An appended count larger than the file's records, a short header: 1, no message.
  PutRecords(1, Records(1, 3), 5);
  std::string before = FileBytes(1);
  std::vector<Prices> bars = Bars({1, 2, 3, 4});
  EXPECT_EQ(1, Update(bars, nullptr));
  EXPECT_EQ(before, FileBytes(1));
  PutBytes(MakePriceFilePath(1), before.substr(0, 60));
  EXPECT_EQ(1, Update(bars, nullptr));
  EXPECT_EQ(before.substr(0, 60), FileBytes(1));
  EXPECT_EQ(0u, boxes_.Count());

  // A file held by a reader: "Unable to write to file %s" once the retries are spent.
  PutRecords(1, Records(1, 3));
  before = FileBytes(1);
  int fd = open(MakePriceFilePath(1).c_str(), O_RDONLY);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &lock));
  int32_t count = 0;
  EXPECT_EQ(1, Update(bars, nullptr, &count));
  close(fd);
  EXPECT_EQ(4, count) << "set to the download's count on entry";
  EXPECT_EQ(before, FileBytes(1));
  ASSERT_EQ(1u, boxes_.Count());
  EXPECT_EQ("Unable to write to file " + MakePriceFilePath(1), boxes_.Boxes()[0].text);

  // A write that fails part-way (the file size limit stands in for a full disk).
  std::vector<Prices> many = Bars({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  int result;
  {
    FileSizeLimit limit(150);
    result = Update(many, nullptr);
  }
  EXPECT_EQ(1, result);
  EXPECT_EQ(before, FileBytes(1));
  EXPECT_EQ(2u, boxes_.Count());

  // Told to the caller instead, with the box's text, for an import that logs its failures.
  std::string failure;
  {
    FileSizeLimit limit(150);
    int32_t code, date, gap, count;
    result = UpdatePriceFile(nullptr, 1, "UPD", many, nullptr, &code, &date, &gap, &count, &failure);
  }
  EXPECT_EQ(1, result);
  EXPECT_EQ("Unable to write to file " + MakePriceFilePath(1), failure);
  EXPECT_EQ(before, FileBytes(1));
  EXPECT_EQ(2u, boxes_.Count());
  // A file that cannot be read is no write failure.
  PutBytes(MakePriceFilePath(1), before.substr(0, 60));
  failure.clear();
  int32_t code, date, gap;
  EXPECT_EQ(1, UpdatePriceFile(nullptr, 1, "UPD", bars, nullptr, &code, &date, &gap, &count, &failure));
  EXPECT_EQ("", failure);
}

// The file: history days 1..10, appended records 11 and 12 behind it (count 2).
class PriceMerge : public PriceUpdate {
 protected:
  void SetUp() override {
    PriceUpdate::SetUp();
    PutRecords(1, Records(1, 12), 2);
  }
  int Merge(const std::vector<Prices>& bars, const Prices* current, bool outputs = true) {
    code_ = date_ = gap_ = -1;
    return MergeDownloadedPrices(1, bars.data(), static_cast<int>(bars.size()), current, outputs ? &code_ : nullptr,
                                 outputs ? &date_ : nullptr, outputs ? &gap_ : nullptr);
  }
  int32_t code_ = -1, date_ = -1, gap_ = -1;
};

TEST_F(PriceMerge, MatchingDownloadIsSplicedIn) {
  Prices current = FlatBar(Day(15), 15);
  ASSERT_EQ(0, Merge(Bars({5, 6, 7, 8, 9, 10, 11, 12, 13}), &current));
  EXPECT_EQ(DayList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15}), FileDates(1));
  EXPECT_EQ("001", Appended(1)) << "only the current bar lies behind the download";
  EXPECT_EQ(0, code_);
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(PriceMerge, AppendedRecordsNewerThanTheDownloadStay) {
  // The download skips day 11, which an appended record covered: that record goes (it is
  // not newer than the download), day 12 stays, and nothing stale is left at the end.
  ASSERT_EQ(0, Merge(Bars({6, 7, 8, 9, 10}), nullptr));
  EXPECT_EQ(DayList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), FileDates(1));
  EXPECT_EQ("002", Appended(1));

  PutRecords(1, Records(1, 13), 3);  // appended 11, 12, 13
  ASSERT_EQ(0, Merge(Bars({6, 7, 8, 9, 10, 12}), nullptr));
  EXPECT_EQ(DayList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13}), FileDates(1));
  EXPECT_EQ("001", Appended(1));
}

TEST_F(PriceMerge, CurrentBarUpdatesTheAppendedRecordOfItsDate) {
  Prices current = Bar(Day(12), 12, 13, 11.5, 12.75, 4321, 9);
  ASSERT_EQ(0, Merge(Bars({6, 7, 8, 9, 10}), &current));
  std::vector<PriceRecord> records = FileRecords(1);
  ASSERT_EQ(12u, records.size());
  EXPECT_EQ(Day(12), records[11].date);
  EXPECT_EQ(12.75f, records[11].close);
  EXPECT_EQ(4321, records[11].volume);
  EXPECT_EQ(9, records[11].openInterest);
  EXPECT_EQ("002", Appended(1));
}

TEST_F(PriceMerge, HeaderIsRewrittenOnlyWhenTheCountChanges) {
  PutRecords(1, Records(1, 10));  // appended field: three zero bytes
  std::string header = FileBytes(1).substr(0, PRICE_HEADER_SIZE);
  ASSERT_EQ(0, Merge(Bars({6, 7, 8, 9, 10, 11}), nullptr));
  EXPECT_EQ(header, FileBytes(1).substr(0, PRICE_HEADER_SIZE));
  EXPECT_EQ(11u, FileDates(1).size());
}

// A merge that changes nothing writes nothing; one that only adds records behind the stored
// ones appends them to the same file (no new file renamed over it), the stored bytes
// untouched; the records count follows the file. Anything else still goes through a new file.
TEST_F(PriceMerge, UnchangedFilesAreLeftAndNewRecordsAppendedInPlace) {
  PutRecords(1, Records(1, 10));  // history 1..10, nothing appended
  const std::string before = FileBytes(1);
  struct stat first {};
  ASSERT_EQ(0, ::stat(MakePriceFilePath(1).c_str(), &first));
  auto inode = [] {
    struct stat st {};
    EXPECT_EQ(0, ::stat(MakePriceFilePath(1).c_str(), &st));
    return st.st_ino;
  };

  int32_t records = -1;
  std::vector<Prices> same = Bars({6, 7, 8, 9, 10});
  ASSERT_EQ(0, MergeDownloadedPrices(1, same.data(), 5, nullptr, nullptr, nullptr, nullptr, &records));
  EXPECT_EQ(10, records);
  EXPECT_EQ(before, FileBytes(1));
  EXPECT_EQ(first.st_ino, inode());

  std::vector<Prices> more = Bars({6, 7, 8, 9, 10, 11, 12});
  PriceAppendBatch batch;
  ASSERT_EQ(0, MergeDownloadedPrices(1, more.data(), 7, nullptr, nullptr, nullptr, nullptr, &records, &batch));
  EXPECT_EQ(12, records);
  EXPECT_EQ(1u, batch.Count());
  EXPECT_TRUE(batch.Sync());
  EXPECT_EQ(0u, batch.Count());
  EXPECT_EQ(first.st_ino, inode());
  const std::string after = FileBytes(1);
  ASSERT_EQ(before.size() + 2 * PRICE_RECORD_SIZE, after.size());
  EXPECT_EQ(before, after.substr(0, before.size()));
  EXPECT_EQ(DayList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), FileDates(1));

  // A stray part of a record behind the last one (a write cut short) is overwritten, not
  // appended behind.
  PutBytes(MakePriceFilePath(1), after + std::string(11, '\x7f'));
  std::vector<Prices> next = Bars({8, 9, 10, 11, 12, 13});
  ASSERT_EQ(0, MergeDownloadedPrices(1, next.data(), 6, nullptr, nullptr, nullptr, nullptr, &records));
  EXPECT_EQ(13, records);
  EXPECT_EQ(DayList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), FileDates(1));
  EXPECT_EQ(after.size() + PRICE_RECORD_SIZE, FileBytes(1).size());

  // A current bar changes the appended count: a new file.
  Prices current = FlatBar(Day(15), 15);
  ASSERT_EQ(0, MergeDownloadedPrices(1, next.data(), 6, &current, nullptr, nullptr, nullptr, &records));
  EXPECT_EQ(14, records);
  EXPECT_NE(first.st_ino, inode());
  EXPECT_EQ("001", Appended(1));
}

// A link planted in place of a price file, to a price file elsewhere: the merge that would
// append to it is refused and the file the link points to stays byte for byte; the rewrite
// that follows a refusal replaces the link, never the file behind it.
TEST_F(PriceMerge, ALinkInPlaceOfTheFileIsNeverWrittenThrough) {
  PutRecords(1, Records(1, 10));
  TempDir outside;
  const std::string target = outside.str() + "1.prc";
  ASSERT_EQ(0, ::rename(MakePriceFilePath(1).c_str(), target.c_str()));
  ASSERT_EQ(0, ::symlink(target.c_str(), MakePriceFilePath(1).c_str()));
  const std::string before = Bytes(target);

  std::vector<Prices> more = Bars({6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  PriceAppendBatch batch;
  EXPECT_EQ(1, MergeDownloadedPrices(1, more.data(), static_cast<int>(more.size()), nullptr, nullptr, nullptr,
                                     nullptr, nullptr, &batch));
  EXPECT_TRUE(batch.Sync());
  EXPECT_EQ(before, Bytes(target));

  std::vector<Prices> whole = Bars({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(0, RewritePriceFile(nullptr, 1, "UPD", whole.data(), static_cast<int>(whole.size())));
  EXPECT_EQ(before, Bytes(target));
  EXPECT_FALSE(std::filesystem::is_symlink(MakePriceFilePath(1)));
  EXPECT_EQ(12u, FileDates(1).size());
}

// An append that the disk cuts short (the file size limit stands in for a full disk) is
// told apart from a refusal and leaves the file as it was, with no part of a record behind its
// last one; so does a rewrite that the disk cuts short.
TEST_F(PriceMerge, AnAppendCutShortLeavesTheFileAsItWas) {
  PutRecords(1, Records(1, 10));
  const std::string before = FileBytes(1);
  std::vector<Prices> more = Bars({6, 7, 8, 9, 10, 11, 12, 13});
  int result;
  {
    FileSizeLimit limit(before.size() + PRICE_RECORD_SIZE + 10);  // one record and a part fit
    result = MergeDownloadedPrices(1, more.data(), 8, nullptr, nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(2, result);
  EXPECT_EQ(before, FileBytes(1));

  // A current bar behind the download changes the appended count: a rewrite.
  const Prices current = FlatBar(Day(14), 14);
  {
    FileSizeLimit limit(before.size() + PRICE_RECORD_SIZE + 10);
    result = MergeDownloadedPrices(1, more.data(), 8, &current, nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(2, result);
  EXPECT_EQ(before, FileBytes(1));
  EXPECT_EQ(0u, boxes_.Count());
}

// A writer killed while it appends day after day: the file always holds whole records of the
// days in order (at most a part of one behind them, which readers do not count), never fewer
// than were reported appended, and the next merge carries on from it.
TEST_F(PriceMerge, AppendsKilledPartWayNeverTearTheFile) {
  const auto day = [](int i) { return DayNumberToDateInt(DateIntToDayNumber(20200101) + i); };
  const auto bar = [&](int i) { return FlatBar(day(i), 10 + i * 0.25); };
  std::vector<PriceRecord> first;
  for (int i = 0; i < 10; ++i) first.push_back(PriceBarToRecord(bar(i)));
  PutRecords(1, first);
  // Each step: the last five stored days and one new one.
  const auto download = [&](int last) {
    std::vector<Prices> bars;
    for (int i = last - 4; i <= last + 1; ++i) bars.push_back(bar(i));
    return bars;
  };
  const KilledChildResult run = RunAndKill(
      [&](const ReportStep& report) {
        for (int step = 1; step < 100000; ++step) {
          std::vector<Prices> bars = download(8 + step);
          if (MergeDownloadedPrices(1, bars.data(), 6, nullptr, nullptr, nullptr, nullptr) != 0) return;
          report(step);
        }
      },
      300);
  ASSERT_TRUE(run.killed);
  const std::string bytes = FileBytes(1);
  const size_t whole = (bytes.size() - PRICE_HEADER_SIZE) / PRICE_RECORD_SIZE;
  ASSERT_GE(whole, static_cast<size_t>(10 + run.reported));
  for (size_t i = 0; i < whole; ++i) {
    const PriceRecord r = DecodePriceRecord(reinterpret_cast<const unsigned char*>(bytes.data()) + PRICE_HEADER_SIZE +
                                            i * PRICE_RECORD_SIZE);
    ASSERT_EQ(day(static_cast<int>(i)), r.date) << i;
    ASSERT_FLOAT_EQ(static_cast<float>(10 + i * 0.25), r.close) << i;
  }
  std::vector<Prices> next = download(static_cast<int>(whole) - 1);
  int32_t records = 0;
  ASSERT_EQ(0, MergeDownloadedPrices(1, next.data(), 6, nullptr, nullptr, nullptr, nullptr, &records));
  EXPECT_EQ(static_cast<int32_t>(whole + 1), records);
  EXPECT_EQ(whole + 1, FileRecords(1).size());
}

TEST_F(PriceMerge, DownloadValuesAreComparedCoarsely) {
  // Within the tolerance of values from 1 to 10 (1e-6), the download matches.
  std::vector<Prices> close = Bars({6, 7, 8, 9, 10});
  close[0].close += 5e-7;
  EXPECT_EQ(0, Merge(close, nullptr));
  // Volume and open interest are not compared.
  std::vector<Prices> volume = Bars({6, 7, 8, 9, 10});
  volume[2].volume = 1;
  EXPECT_EQ(0, Merge(volume, nullptr));
}

TEST_F(PriceMerge, RefusalsLeaveTheFileUntouched) {
  std::string before = FileBytes(1);
  std::vector<Prices> changed = Bars({6, 7, 8, 9, 10, 11});
  changed[0].close += 0.01;  // the close five days back differs
  std::vector<Prices> high = Bars({6, 7, 8, 9, 10});
  high[4].high += 0.5;
  struct Case {
    const char* name;
    std::vector<Prices> bars;
  };
  const Case cases[] = {
      {"a price five days back differs", changed},
      {"the high of the matched day differs", high},
      {"fewer than five bars up to the newest history record", Bars({7, 8, 9, 10, 11})},
      {"the newest history record's date is missing", Bars({5, 6, 7, 8, 9, 11})},
      {"no overlap", Bars({20, 21})},
      {"empty download", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(1, Merge(c.bars, nullptr)) << c.name;
    EXPECT_EQ(before, FileBytes(1)) << c.name;
  }
  // Too short: fewer than appended + 5 records.
  PutRecords(1, Records(1, 6), 2);
  before = FileBytes(1);
  EXPECT_EQ(1, Merge(Bars({1, 2, 3, 4, 5, 6, 7}), nullptr));
  EXPECT_EQ(before, FileBytes(1));
  // A foreign or short header.
  std::string foreign = before;
  foreign[1] = 7;
  PutBytes(MakePriceFilePath(1), foreign);
  EXPECT_EQ(1, Merge(Bars({1, 2, 3, 4, 5, 6, 7}), nullptr));
  EXPECT_EQ(foreign, FileBytes(1));
  // A missing file is not created.
  EXPECT_EQ(1, MergeDownloadedPrices(77, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
  std::vector<Prices> some = Bars({1, 2, 3, 4, 5});
  EXPECT_EQ(1, MergeDownloadedPrices(77, some.data(), 5, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, CountPriceBars(77));
  EXPECT_FALSE(std::filesystem::exists(MakePriceFilePath(77)));
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(PriceMerge, MergedRecordsAreCheckedWhenAllOutputsAreGiven) {
  std::vector<Prices> bars = Bars({6, 7, 8, 9, 10, 14, 13});  // out of sequence behind the match
  ASSERT_EQ(0, Merge(bars, nullptr));
  EXPECT_EQ(1, code_);
  EXPECT_EQ(Day(13), date_);
  PutRecords(1, Records(1, 12), 2);
  ASSERT_EQ(0, Merge(bars, nullptr, false));
  int32_t code = -1;
  PutRecords(1, Records(1, 12), 2);
  ASSERT_EQ(0, MergeDownloadedPrices(1, bars.data(), 7, nullptr, &code, nullptr, nullptr));
  EXPECT_EQ(0, code) << "zeroed on entry, not checked without all three outputs";
}

}  // namespace
}  // namespace mv::test
