// The engine's C-style calls as the table layer uses them: create from field and tag lists,
// append with a duplicate refused (20), seeks by text and number, skips, pack, zap, remove,
// the open codes of damaged files (-200, -310) and the header repair through file4 calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "db/xbase/Engine.h"
#include "support/TestSeams.h"

namespace mv::xbase::test {
namespace {

// A settings-like table: a unique compound STR key and a name tag.
const FIELD4INFO kFields[] = {{"ident", 'N', 9, 0, 0},  {"seq", 'N', 9, 0, 0},
                              {"svalue", 'C', 40, 0, 0}, {"dvalue", 'N', 12, 6, 0},
                              {"note", 'M', 10, 0, 0},  {nullptr, 0, 0, 0, 0}};
const TAG4INFO kTags[] = {{"key", "STR(ident,9,0)+STR(seq,9,0)", ".NOT. DELETED()", 20, 0},
                          {"key1", "ident", ".NOT. DELETED()", 0, 0},
                          {"key2", "UPPER(svalue)", "", 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(code4initLow(&code_, nullptr, 6502, 1615, 0), 0);
    code_.errOpen = 0;
    code_.errDefaultUnique = 20;
    code_.errOff = 1;
    path_ = dir_.str() + "cfg.dbf";
  }
  void TearDown() override { EXPECT_EQ(code4initUndo(&code_), 0); }

  int Insert(DATA4* data, long ident, long seq, const char* text, double value) {
    EXPECT_EQ(d4appendStart(data, 0), 0);
    EXPECT_EQ(f4assignLong(d4fieldJ(data, 1), ident), 0);
    EXPECT_EQ(f4assignLong(d4fieldJ(data, 2), seq), 0);
    EXPECT_EQ(f4assign(d4fieldJ(data, 3), text), 0);
    EXPECT_EQ(f4assignDouble(d4fieldJ(data, 4), value), 0);
    EXPECT_EQ(f4memoAssign(d4fieldJ(data, 5), text), 0);
    return d4append(data);
  }

  DATA4* CreateFilled() {
    DATA4* data = d4create(&code_, path_.c_str(), kFields, kTags);
    if (!data) return nullptr;
    Insert(data, 12, 0, "twelve", 1.25);
    Insert(data, 7, 1, "seven one", 2);
    Insert(data, 7, 0, "Seven", -3.5);
    Insert(data, 300, 2, "three hundred", 0);
    return data;
  }

  void WriteBytes(const std::string& path, uint64_t at, const void* bytes, size_t n) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
  }

  mv::test::TempDir dir_;
  CODE4 code_;
  std::string path_;
};

TEST_F(EngineTest, CreateAppendSeekAndWalk) {
  DATA4* data = CreateFilled();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(d4numFields(data), 5);
  EXPECT_EQ(d4fieldJ(data, 0), nullptr);
  EXPECT_EQ(d4fieldJ(data, 6), nullptr);
  EXPECT_STREQ(f4name(d4fieldJ(data, 3)), "SVALUE");
  EXPECT_EQ(Insert(data, 7, 1, "again", 0), 20);
  EXPECT_EQ(code_.errorCode, 20);
  EXPECT_EQ(d4recCountDo2(data), 4);

  ASSERT_NE(d4tag(data, "key"), nullptr);
  EXPECT_EQ(d4tag(data, "key7"), nullptr);
  EXPECT_EQ(t4unique(d4tag(data, "KEY")), 20);
  EXPECT_EQ(t4unique(d4tag(data, "key1")), 0);
  d4tagSelect(data, d4tag(data, "key"));
  EXPECT_EQ(d4seek(data, "        7        1"), 0);
  EXPECT_EQ(d4recNo(data), 2);
  char text[64];
  u4ncpy(text, f4str(d4fieldJ(data, 3)), sizeof text);
  c4trimN(text, sizeof text);
  EXPECT_STREQ(text, "seven one");
  EXPECT_STREQ(f4memoStr(d4fieldJ(data, 5)), "seven one");
  EXPECT_EQ(f4memoLen(d4fieldJ(data, 5)), 9u);
  EXPECT_EQ(d4seek(data, "        8        0"), 2);

  // A bare numeric tag is sought by number, and seek-next finds the other records of a key.
  d4tagSelect(data, d4tag(data, "key1"));
  std::vector<std::pair<long, double>> rows;
  for (int rc = d4seekDouble(data, 7); rc == 0; rc = d4seekNextDouble(data, 7))
    rows.emplace_back(f4long(d4fieldJ(data, 2)), f4double(d4fieldJ(data, 4)));
  // Equal keys come in record order.
  EXPECT_EQ(rows, (std::vector<std::pair<long, double>>{{1, 2.0}, {0, -3.5}}));

  std::vector<long> order;
  for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) order.push_back(d4recNo(data));
  EXPECT_EQ(order, (std::vector<long>{2, 3, 1, 4}));
  EXPECT_EQ(d4skip(data, 1), 3);

  // Deleting through the tag the layer's delete loop uses: seek, delete, seek again.
  d4tagSelect(data, d4tag(data, "key1"));
  int deleted = 0;
  while (d4seekDouble(data, 7) == 0) {
    EXPECT_EQ(d4delete(data), 0);
    ++deleted;
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(d4recCountDo2(data), 4);
  EXPECT_EQ(d4pack(data), 0);
  EXPECT_EQ(d4memoCompress(data), 0);
  EXPECT_EQ(d4recCountDo2(data), 2);
  ASSERT_NE(d4index(data, nullptr), nullptr);
  EXPECT_EQ(i4reindex(d4index(data, nullptr)), 0);
  EXPECT_EQ(d4close(data), 0);

  data = d4open(&code_, path_.c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(d4zap(data, 1, d4recCountDo2(data)), 0);
  EXPECT_EQ(d4recCountDo2(data), 0);
  EXPECT_EQ(d4top(data), 3);
  EXPECT_EQ(d4remove(data), 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "cfg.cdx"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "cfg.fpt"));
}

TEST_F(EngineTest, RelationOverATableUsesItsTags) {
  DATA4* data = CreateFilled();
  ASSERT_NE(data, nullptr);
  RELATE4* relation = relate4init(data);
  ASSERT_NE(relation, nullptr);
  relate4type(relation, 108);
  ASSERT_EQ(relate4querySet(relation, ".NOT. DELETED() .AND. ident = 7"), 0);
  ASSERT_EQ(relate4sortSet(relation, "UPPER(svalue) + STR(seq, 9, 0)"), 0);
  std::vector<long> seen;
  for (int rc = relate4top(relation); rc == 0; rc = relate4skip(relation, 1))
    seen.push_back(d4recNo(data));
  EXPECT_EQ(seen, (std::vector<long>{3, 2}));  // "SEVEN" before "SEVEN ONE"
  EXPECT_EQ(relate4free(relation, 1), 0);  // closes the table too
  EXPECT_TRUE(code_.open.empty());
}

TEST_F(EngineTest, OpenFailuresGiveTheirCodes) {
  EXPECT_EQ(d4open(&code_, (dir_.str() + "missing.dbf").c_str()), nullptr);
  EXPECT_EQ(code_.errorCode, 70);
  DATA4* data = CreateFilled();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(d4close(data), 0);
  const std::string cdx = dir_.str() + "cfg.cdx", fpt = dir_.str() + "cfg.fpt";
  const auto dbf_size = std::filesystem::file_size(path_);

  // A header count larger than the file: -200, until the header repair rewrites the count.
  const uint32_t count = 6;
  WriteBytes(path_, 4, &count, 4);
  EXPECT_EQ(d4open(&code_, path_.c_str()), nullptr);
  EXPECT_EQ(code_.errorCode, -200);
  FILE4 file;
  ASSERT_EQ(file4open(&file, &code_, path_.c_str(), 1), 0);
  unsigned char head[32];
  ASSERT_EQ(file4readAll(&file, 0, head, 32), 0);
  const uint16_t header_length = static_cast<uint16_t>(head[8] | (head[9] << 8));
  const uint16_t record_length = static_cast<uint16_t>(head[10] | (head[11] << 8));
  const uint32_t fixed = static_cast<uint32_t>((file4lenLow(&file) - header_length) / record_length);
  EXPECT_EQ(fixed, 4u);
  ASSERT_EQ(file4write(&file, 4, &fixed, 4), 0);
  EXPECT_EQ(file4close(&file), 0);
  data = d4open(&code_, path_.c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(d4recCountDo2(data), 4);
  EXPECT_EQ(d4close(data), 0);
  FILE4 missing;
  EXPECT_EQ(file4open(&missing, &code_, (dir_.str() + "none.dbf").c_str(), 1), 70);

  // A damaged index: -310; opened without it (autoOpen 0) the data is still there.
  std::filesystem::copy_file(cdx, dir_.str() + "good.cdx");
  const char junk[] = "not an index at all";
  WriteBytes(cdx, 0, junk, sizeof junk);
  EXPECT_EQ(d4open(&code_, path_.c_str()), nullptr);
  EXPECT_EQ(code_.errorCode, -310);
  code_.autoOpen = 0;
  data = d4open(&code_, path_.c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(d4recCountDo2(data), 4);
  EXPECT_EQ(d4tag(data, "key"), nullptr);
  EXPECT_EQ(d4index(data, nullptr), nullptr);
  EXPECT_EQ(d4close(data), 0);
  code_.autoOpen = 1;
  std::filesystem::remove(cdx);
  EXPECT_EQ(d4open(&code_, path_.c_str()), nullptr);  // the header says it has an index
  EXPECT_EQ(code_.errorCode, -310);
  std::filesystem::copy_file(dir_.str() + "good.cdx", cdx);

  // A memo pointing past the end of the memo file reads as damaged, not past the file.
  std::filesystem::resize_file(fpt, 512 + 64);
  data = d4open(&code_, path_.c_str());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(d4go(data, 4), 0);
  code_.errorCode = 0;
  EXPECT_STREQ(f4memoStr(d4fieldJ(data, 5)), "");
  EXPECT_EQ(code_.errorCode, -200);
  EXPECT_EQ(d4close(data), 0);

  // A truncated data file and a missing memo file are damaged data files.
  std::filesystem::remove(fpt);
  EXPECT_EQ(d4open(&code_, path_.c_str()), nullptr);
  EXPECT_EQ(code_.errorCode, -200);
  std::filesystem::resize_file(path_, 40);
  EXPECT_EQ(d4open(&code_, path_.c_str()), nullptr);
  EXPECT_EQ(code_.errorCode, -200);
  (void)dbf_size;
}

}  // namespace
}  // namespace mv::xbase::test
