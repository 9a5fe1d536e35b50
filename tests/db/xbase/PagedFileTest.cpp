// Appends through the mapping of a file's tail: what each write put there is in the file for
// any other reader at once, the file is cut back to what was written when it closes, and a
// disk that runs out of room fails the append instead of killing the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "db/xbase/PagedFile.h"
#include "support/KilledChild.h"
#include "support/TestSeams.h"

namespace mv::xbase::test {
namespace {

namespace fs = std::filesystem;

// The file as another process sees it: its own descriptor, its own reads.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// `size` bytes from `at` as another reader sees them (fewer where the file ends).
std::string Slice(const std::string& path, uint64_t at, size_t size) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

uint64_t RealSize(const std::string& path) { return fs::file_size(path); }

// A record of `size` bytes that differs from its neighbours in every place.
std::string Record(uint64_t n, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (n * 7 + i) % 26);
  return bytes;
}

// Record bytes and an end marker after them, the marker overwritten by the next record, as
// a table's data file grows: the written length ends at the marker.
TEST(PagedFileTest, AppendsThroughTheTailAreInTheFileAtOnceAndTheReserveGoesOnClose) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "tail.dat";
  const std::string head(100, 'H');
  constexpr size_t kRecord = 1233;
  // Past 32 MB, so that the mapping moves on at least twice.
  constexpr uint64_t kRecords = 40 * 1024 * 1024 / kRecord;
  std::string model = head + '\x1A';
  {
    PagedFile file;
    ASSERT_TRUE(file.Open(path, PagedFile::Mode::kCreate));
    ASSERT_TRUE(file.Write(0, model.data(), model.size()));
    file.MapAppends();
    for (uint64_t n = 0; n < kRecords; ++n) {
      const std::string record = Record(n, kRecord);
      const char eof = '\x1A';
      const uint64_t at = model.size() - 1;
      ASSERT_TRUE(file.Write2(at, record.data(), record.size(), &eof, 1)) << n;
      model.replace(at, 1, record + eof);
      ASSERT_EQ(file.Size(), model.size());
      if (n % 9973 == 0 || n < 3) {
        // Another reader finds the bytes in place; the file itself is longer (the room
        // reserved ahead), and zeros follow what was written.
        const uint64_t real = RealSize(path);
        ASSERT_GT(real, model.size()) << n;
        ASSERT_EQ(Slice(path, at, kRecord + 1), record + eof) << n;
        const std::string after = Slice(path, model.size(), static_cast<size_t>(real - model.size()));
        ASSERT_EQ(after.find_first_not_of('\0'), std::string::npos) << n;
        // And reading through the file itself gives them too.
        std::string back(kRecord, '\0');
        ASSERT_TRUE(file.Read(at, back.data(), back.size()));
        ASSERT_EQ(back, record);
      }
    }
    EXPECT_GT(RealSize(path), model.size());
  }
  EXPECT_EQ(RealSize(path), model.size());
  EXPECT_TRUE(Contents(path) == model);
}

// Writes inside the written length go the ordinary way; a cut moves the end back and the next
// appends continue from there; a write that starts before the end and reaches past it lands
// whole.
TEST(PagedFileTest, CutsAndWritesAcrossTheEndKeepTheFileInStep) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "mixed.dat";
  std::string model(5000, 'x');
  PagedFile file;
  ASSERT_TRUE(file.Open(path, PagedFile::Mode::kCreate));
  ASSERT_TRUE(file.Write(0, model.data(), model.size()));
  file.MapAppends();
  const auto write = [&](uint64_t at, const std::string& bytes) {
    ASSERT_TRUE(file.Write(at, bytes.data(), bytes.size()));
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
    model.replace(at, bytes.size(), bytes);
    ASSERT_EQ(file.Size(), model.size());
    const std::string seen = Contents(path);
    ASSERT_EQ(seen.compare(0, model.size(), model), 0);
  };
  for (int i = 0; i < 200; ++i) write(model.size(), Record(i, 700));
  write(100, std::string(50, 'u'));                      // inside
  write(model.size() - 30, Record(1000, 90));             // across the end
  ASSERT_TRUE(file.Truncate(3000));
  model.resize(3000);
  ASSERT_EQ(file.Size(), 3000u);
  EXPECT_EQ(RealSize(path), 3000u);
  for (int i = 0; i < 300; ++i) write(model.size(), Record(2000 + i, 513));
  write(model.size() + 4096, "after a gap");  // past the end: the gap reads as zeros
  file.Close();
  EXPECT_EQ(RealSize(path), model.size());
  EXPECT_TRUE(Contents(path) == model);
}

// Another program cuts the file while it is open for appends: the next append past the new end
// still lands (the ordinary way, the gap reading as zeros), and closing does not grow the file
// back to what this process had reserved.
TEST(PagedFileTest, AFileCutBehindTheWritersBackTakesTheNextAppend) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "cut.dat";
  PagedFile file;
  ASSERT_TRUE(file.Open(path, PagedFile::Mode::kCreate));
  file.MapAppends();
  for (uint64_t n = 0; n < 100; ++n) {
    const std::string record = Record(n, 1000);
    ASSERT_TRUE(file.Write(n * 1000, record.data(), record.size()));
  }
  const std::string before = Contents(path).substr(0, 50000);
  fs::resize_file(path, 50000);
  const std::string last = Record(100, 1000);
  ASSERT_TRUE(file.Write(100000, last.data(), last.size()));
  file.Close();
  const std::string seen = Contents(path);
  ASSERT_EQ(seen.size(), 101000u);
  EXPECT_TRUE(seen.substr(0, 50000) == before);
  EXPECT_EQ(seen.find_first_not_of('\0', 50000), 100000u);
  EXPECT_EQ(seen.substr(100000), last);
}

// Another writer of the same file puts a record into the room this one reserved: closing keeps
// it, and cuts nothing.
TEST(PagedFileTest, ClosingKeepsWhatAnotherWriterPutIntoTheReservedRoom) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "two.dat";
  PagedFile first;
  ASSERT_TRUE(first.Open(path, PagedFile::Mode::kCreate));
  first.MapAppends();
  const std::string mine = Record(1, 1000);
  ASSERT_TRUE(first.Write(0, mine.data(), mine.size()));
  ASSERT_GT(RealSize(path), 1000u);
  PagedFile second;
  ASSERT_TRUE(second.Open(path, PagedFile::Mode::kReadWrite));
  const std::string theirs = Record(2, 1000);
  ASSERT_TRUE(second.Write(1000, theirs.data(), theirs.size()));
  second.Close();
  const uint64_t length = RealSize(path);
  first.Close();
  EXPECT_EQ(RealSize(path), length);
  EXPECT_EQ(Slice(path, 0, 2000), mine + theirs);
}

// A file size limit stands in for a full disk. The child appends until a write fails: it must
// be told (no SIGBUS through the mapping), and every write it was told succeeded is in the file.
TEST(PagedFileTest, ADiskWithoutRoomFailsTheAppendAndKeepsWhatWasWritten) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "full.dat";
  constexpr size_t kRecord = 1000;
  constexpr rlim_t kLimit = 300 * 1024;
  constexpr int64_t kFailed = int64_t{1} << 40;
  const auto result = mv::test::RunAndKill(
      [&](const mv::test::ReportStep& report) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return;
        PagedFile file;
        if (!file.Open(path, PagedFile::Mode::kCreate)) return;
        file.MapAppends();
        for (int64_t n = 0;; ++n) {
          const std::string record = Record(static_cast<uint64_t>(n), kRecord);
          if (!file.Write(static_cast<uint64_t>(n) * kRecord, record.data(), record.size())) {
            report(kFailed + n);
            return;
          }
          report(n + 1);
        }
      },
      kFailed, 60000);
  ASSERT_GE(result.reported, kFailed) << "the child died instead of seeing the write fail";
  const int64_t written = result.reported - kFailed;
  EXPECT_GE(written, static_cast<int64_t>(kLimit / kRecord) - 1);
  const std::string seen = Contents(path);
  ASSERT_GE(seen.size(), static_cast<size_t>(written) * kRecord);
  EXPECT_LE(seen.size(), kLimit);
  for (int64_t n = 0; n < written; ++n)
    ASSERT_EQ(seen.compare(static_cast<size_t>(n) * kRecord, kRecord, Record(static_cast<uint64_t>(n), kRecord)), 0)
        << n;
}

}  // namespace
}  // namespace mv::xbase::test
