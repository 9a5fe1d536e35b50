// Our files read by other tools (libdbd-xbase-perl for the index, python3-dbfread for data
// and memos), and a table written by python3-dbf read by us.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "ExternalTool.h"
#include "TableTestSupport.h"
#include "db/xbase/Errors.h"
#include "support/TestSeams.h"

namespace mv::xbase::test {
namespace {

// Splits on '\n' with getline, so the newline is dropped from each line, a final newline adds no
// empty line, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A table with enough rows for trees of several levels, built by appends in random key
// order, updates that move keys, and deletes that the filters drop.
std::unique_ptr<Table> BuildChurnedTable(const std::string& path, int rows) {
  auto table = CreateSample(path);
  if (!table) return nullptr;
  // A fixed seed gives the same table on every run, so a failure can be replayed.
  std::mt19937 rng(7);
  std::vector<int> idents(static_cast<size_t>(rows));
  // Distinct idents 1, 4, 7, ... up to 3 * (rows - 1) + 1; for 3000 rows the last is 8998. The
  // shuffle then appends them in random key order.
  for (int i = 0; i < rows; ++i) idents[static_cast<size_t>(i)] = i * 3 + 1;
  std::shuffle(idents.begin(), idents.end(), rng);
  const char* words[] = {"alpha", "Beta", "gamma", "DELTA", "epsilon", "zeta"};
  for (int i = 0; i < rows; ++i) {
    // Mixed-case words with a number below 500 repeat often, so the UPPER(name) tag gets duplicate
    // keys that only the record number orders.
    std::string name = std::string(words[rng() % 6]) + " " + std::to_string(rng() % 500);
    // The price runs from -1.0 to 2.0 in steps of 0.5 as i % 7 goes 0..6. Every third row (i % 3
    // == 0) gets an empty memo.
    if (AppendSample(*table, idents[static_cast<size_t>(i)], name, (i % 7) * 0.5 - 1.0,
                     i % 3 ? "memo " + std::to_string(i) : "") != kDone)
      return nullptr;
  }
  // Every fifth record is touched: the odd ones (1, 11, 21, ...) are deleted and the even ones (6,
  // 16, ...) renamed. That is 300 deletes for 3000 rows and 3000 for 30000.
  for (uint32_t r = 1; r <= static_cast<uint32_t>(rows); r += 5) {
    EXPECT_EQ(table->Go(r), 0);
    if (r % 2) {
      EXPECT_EQ(table->Delete(), 0);
    } else
      EXPECT_EQ(table->AssignText(1, "renamed " + std::to_string(r)), 0);
  }
  // Flushed so that the files the external tools read hold every change.
  EXPECT_EQ(table->Flush(), 0);
  return table;
}

TEST(IndependentReaderTest, PerlWalksEveryTagInOurOrder) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "churn.dbf";
  auto table = BuildChurnedTable(path, 3000);
  ASSERT_TRUE(table);
  std::vector<std::vector<std::pair<std::string, uint32_t>>> ours;
  // The tags are walked before Close, while the table object is still usable; this list is the
  // order the other reader must reproduce.
  for (int t = 0; t < table->TagCount(); ++t) ours.push_back(WalkTag(*table, t));
  ASSERT_EQ(table->Close(), kDone);

  // The script takes the index and the table and prints each tag as a "TAG name|expression|filter"
  // line followed by one "key|recno" line per entry.
  ToolResult perl = RunTool({"perl", FixturePath("dump_cdx.pl"), dir.str() + "churn.cdx", path});
  ASSERT_EQ(perl.status, 0) << perl.output;
  auto lines = Lines(perl.output);
  const char* expected_tags[] = {"TAG KEY|ident|.NOT. DELETED()",
                                 "TAG KEY1|UPPER(name)|.NOT. DELETED()",
                                 "TAG KEY2|STR(ident, 9, 0) + UPPER(name)|"};
  size_t at = 0;
  for (int t = 0; t < 3; ++t) {
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at++], expected_tags[t]);
    // The filtered tags hold the 2700 live rows and KEY2 all 3000. More than 2000 shows the trees
    // have several levels.
    ASSERT_GT(ours[static_cast<size_t>(t)].size(), 2000u);
    for (const auto& [key, recno] : ours[static_cast<size_t>(t)]) {
      ASSERT_LT(at, lines.size());
      ASSERT_EQ(lines[at++], key + "|" + std::to_string(recno)) << "tag " << t;
    }
  }
  // Any line left over would be an entry or tag the other reader sees that we do not.
  EXPECT_EQ(at, lines.size());
}

TEST(IndependentReaderTest, PerlWalksSignedNumbersAfterDeletesAndReinserts) {
  // A numeric tag over negative, zero and fractional values, a filtered tag and an unfiltered
  // one, after deletes, re-inserts of the deleted keys, and updates that move keys across
  // zero: the other reader walks the same keys in the same order.
  mv::test::TempDir dir;
  const std::string path = dir.str() + "signed.dbf";
  std::unique_ptr<Table> table;
  // Each field is given as name, type, width and decimals. KEY2 has no filter, so it keeps the
  // deleted rows too.
  ASSERT_EQ(Table::Create(path, {{"QTY", 'N', 12, 4}, {"NAME", 'C', 12, 0}},
                          {{"key", "qty", ".NOT. DELETED()", false, false},
                           {"key1", "UPPER(name)", "qty > 0", false, false},
                           {"key2", "qty", "", false, false}},
                          table),
            kDone);
  std::mt19937 rng(11);
  auto append = [&](double qty, const std::string& name) {
    ASSERT_EQ(table->AppendStart(), kDone);
    EXPECT_EQ(table->AssignNumber(0, qty), 0);
    EXPECT_EQ(table->AssignText(1, name), 0);
    ASSERT_EQ(table->Append(), kDone);
  };
  for (int i = 0; i < 2500; ++i) {
    // v runs from -2000 to 2000. Three rows in four store v / 8, so fractions in eighths fit the
    // four decimals; every fourth row stores zero.
    const int v = static_cast<int>(rng() % 4001) - 2000;
    append(i % 4 ? v / 8.0 : 0.0, "n" + std::to_string(v));
  }
  // Records 1, 4, 7, ... are deleted. The odd ones (1, 7, 13, ...) are appended again with the
  // negated quantity, which is read from the deleted record before the append moves off it.
  for (uint32_t r = 1; r <= 2500; r += 3) {
    ASSERT_EQ(table->Go(r), kDone);
    ASSERT_EQ(table->Delete(), kDone);
    if (r % 2) append(-table->Number(0), "again " + std::to_string(r));
  }
  for (uint32_t r = 2; r <= 2500; r += 7) {
    ASSERT_EQ(table->Go(r), kDone);
    // Records 2, 9, 16, ... take 0 down to -0.25 by r % 5; for example r = 9 gives 9 % 5 = 4, so
    // -0.25. A positive key crosses zero and falls out of KEY1's "qty > 0" filter.
    EXPECT_EQ(table->AssignNumber(0, -0.0625 * static_cast<double>(r % 5)), 0);
  }
  ASSERT_EQ(table->Flush(), kDone);
  std::vector<std::vector<std::pair<std::string, uint32_t>>> ours;
  for (int t = 0; t < 3; ++t) ours.push_back(WalkTag(*table, t));
  ASSERT_EQ(table->Close(), kDone);
  ToolResult perl = RunTool({"perl", FixturePath("dump_cdx.pl"), dir.str() + "signed.cdx", path});
  ASSERT_EQ(perl.status, 0) << perl.output;
  // The whole output is compared byte for byte, each line ending in a newline.
  std::string expected;
  const char* heads[] = {"TAG KEY|qty|.NOT. DELETED()\n", "TAG KEY1|UPPER(name)|qty > 0\n",
                         "TAG KEY2|qty|\n"};
  for (int t = 0; t < 3; ++t) {
    expected += heads[t];
    for (const auto& [key, recno] : ours[static_cast<size_t>(t)])
      expected += key + "|" + std::to_string(recno) + "\n";
  }
  EXPECT_EQ(perl.output, expected);
  // KEY2 keeps the deleted rows that KEY drops.
  EXPECT_GT(ours[2].size(), ours[0].size());
}

TEST(IndependentReaderTest, PerlWalksLongKeys) {
  // Keys of 100 and 240 bytes: wide duplicate and trailing counts in the leaves, and
  // interior nodes that hold only two keys each.
  mv::test::TempDir dir;
  const std::string path = dir.str() + "long.dbf";
  std::unique_ptr<Table> table;
  // KEY1's key is 140 + 100 = 240 bytes, while KEY's is 100.
  ASSERT_EQ(Table::Create(path, {{"NAME", 'C', 100, 0}, {"CODE", 'C', 140, 0}},
                          {{"key", "UPPER(name)", ".NOT. DELETED()", true, false},
                           {"key1", "UPPER(code) + UPPER(name)", "", false, false}},
                          table),
            kDone);
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(table->AppendStart(), kDone);
    EXPECT_EQ(
        table->AssignText(0, "Security name " + std::to_string((i * 37) % 400) + std::string(i % 60, 'x')),
        0);
    // CODE is up to 129 'c's followed by i % 17, so many of the long keys share long prefixes.
    EXPECT_EQ(table->AssignText(1, std::string(static_cast<size_t>(i % 130), 'c') + std::to_string(i % 17)),
              0);
    ASSERT_EQ(table->Append(), kDone);
  }
  std::vector<std::vector<std::pair<std::string, uint32_t>>> ours;
  for (int t = 0; t < 2; ++t) ours.push_back(WalkTag(*table, t));
  ASSERT_EQ(table->Close(), kDone);
  ToolResult perl = RunTool({"perl", FixturePath("dump_cdx.pl"), dir.str() + "long.cdx", path});
  ASSERT_EQ(perl.status, 0) << perl.output;
  std::string expected = "TAG KEY|UPPER(name)|.NOT. DELETED()\n";
  for (const auto& [key, recno] : ours[0]) expected += key + "|" + std::to_string(recno) + "\n";
  expected += "TAG KEY1|UPPER(code) + UPPER(name)|\n";
  for (const auto& [key, recno] : ours[1]) expected += key + "|" + std::to_string(recno) + "\n";
  EXPECT_EQ(perl.output, expected);
  // No deletes and no filter leave one KEY1 entry per appended row.
  EXPECT_EQ(ours[1].size(), 400u);
}

TEST(IndependentReaderTest, PerlWalksATagWhoseFirstLeafTookARecordPast65535) {
  // A results table of one group: its first leaf holds record numbers below 256 in items of
  // two bytes. Past 65,535 records the first row of a new group sorts into that leaf, whose
  // items then take four bytes each: it splits in three.
  mv::test::TempDir dir;
  const std::string path = dir.str() + "groups.dbf";
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Create(path, {{"IDENT", 'N', 9, 0}, {"GRP", 'N', 9, 0}},
                          {{"key", "ident", "", true, false}, {"key1", "grp", "", false, false}}, table),
            kDone);
  auto append = [&](int ident, int group) {
    ASSERT_EQ(table->AppendStart(), kDone);
    EXPECT_EQ(table->AssignNumber(0, ident), 0);
    EXPECT_EQ(table->AssignNumber(1, group), 0);
    ASSERT_EQ(table->Append(), kDone) << ident;
  };
  // 66000 rows all in group -1 push record numbers past 65,535 before the new groups arrive.
  for (int n = 1; n <= 66000; ++n) ASSERT_NO_FATAL_FAILURE(append(n, -1));
  // 66001 and 66003 fall in group -3 and 66002 in group -2, so all three sort ahead of group -1.
  for (int n = 66001; n <= 66003; ++n) ASSERT_NO_FATAL_FAILURE(append(n, -2 - n % 2));
  ASSERT_EQ(table->Commit(), kDone);
  const auto ours = WalkTag(*table, 1);
  ASSERT_EQ(ours.size(), 66003u);
  // Equal keys are ordered by record number: -3 gives 66001 then 66003, then -2 gives 66002, then
  // -1 starts at record 1.
  EXPECT_EQ(ours[0].second, 66001u);  // -3
  EXPECT_EQ(ours[1].second, 66003u);
  EXPECT_EQ(ours[2].second, 66002u);  // -2
  EXPECT_EQ(ours[3].second, 1u);      // -1
  ASSERT_EQ(table->Close(), kDone);
  ToolResult perl = RunTool({"perl", FixturePath("dump_cdx.pl"), dir.str() + "groups.cdx", path});
  ASSERT_EQ(perl.status, 0) << perl.output;
  const auto lines = Lines(perl.output);
  // Two header lines plus 66003 entries for each of the two tags, since neither tag has a filter
  // or deleted rows.
  ASSERT_EQ(lines.size(), 2u + 66003u + 66003u);
  // Index 0 is KEY's header and indexes 1..66003 are its entries, so KEY1's header lands at 66004
  // and its entries start at 66005.
  EXPECT_EQ(lines[66004], "TAG KEY1|grp|");
  for (size_t i = 0; i < ours.size(); ++i)
    ASSERT_EQ(lines[66005 + i], ours[i].first + "|" + std::to_string(ours[i].second)) << "entry " << i;
}

// A pack that compresses the memos in the same rewrite, over a table of several read and
// write runs: the other readers see the live records with their memos, in their order, and
// every tag as before with the records renumbered.
TEST(IndependentReaderTest, APackThatCompressesMemosLeavesWhatTheOtherReadersSawLive) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "churn.dbf";
  const std::string cdx = dir.str() + "churn.cdx";
  auto table = BuildChurnedTable(path, 30000);  // 1.5 MB of records: runs of 1 MB
  ASSERT_TRUE(table);
  // Records 2, 6, 10, ... get new memos, which leaves the old memo blocks unused in the memo file.
  for (uint32_t r = 2; r <= table->RecordCount(); r += 4) {  // orphans the first copy of these memos
    ASSERT_EQ(table->Go(r), kDone);
    ASSERT_EQ(table->AssignMemo(3, "again " + std::to_string(r)), kDone);
  }
  // Maps each old record number to its number after the pack, or 0 for a deleted record. It is
  // sized count + 1 because record numbers start at 1. Record 1 is deleted, so record 2 maps to 1.
  std::vector<uint32_t> renumbered(table->RecordCount() + 1, 0);
  uint32_t live = 0;
  for (uint32_t r = 1; r <= table->RecordCount(); ++r) {
    ASSERT_EQ(table->Go(r), kDone);
    if (!table->Deleted()) renumbered[r] = ++live;
  }
  ASSERT_GT(table->RecordCount() - live, 2000u);
  ASSERT_EQ(table->Close(), kDone);
  // Both readers run before the pack, so their output of the live records becomes the expectation
  // afterwards.
  ToolResult perl = RunTool({"perl", FixturePath("dump_cdx.pl"), cdx, path});
  ASSERT_EQ(perl.status, 0) << perl.output;
  ToolResult py = RunTool({"/usr/bin/python3", FixturePath("read_table.py"), path});
  ASSERT_EQ(py.status, 0) << py.output;
  std::string expected_walk, expected_rows;
  // The tag header lines are kept as they are. Entry lines of deleted records, which only
  // unfiltered KEY2 holds, are dropped, and the rest get their new record number: "...|2" becomes
  // "...|1".
  for (const std::string& line : Lines(perl.output)) {
    if (line.rfind("TAG ", 0) == 0) {
      expected_walk += line + "\n";
      continue;
    }
    // The record number follows the last bar, so the split happens there.
    const size_t bar = line.rfind('|');
    const uint32_t recno = static_cast<uint32_t>(std::stoul(line.substr(bar + 1)));
    if (renumbered[recno] != 0) expected_walk += line.substr(0, bar + 1) + std::to_string(renumbered[recno]) + "\n";
  }
  // Rows starting with '*' are deleted records, as the expected output of the plain table shows.
  // The pack removes them, and the remaining rows must read the same.
  for (const std::string& line : Lines(py.output))
    if (line[0] != '*') expected_rows += line + "\n";
  const auto memos_before = std::filesystem::file_size(dir.path() / "churn.fpt");

  ASSERT_EQ(Table::Open(path, true, table), kDone);
  ASSERT_EQ(table->Pack(true), kDone);
  EXPECT_EQ(table->RecordCount(), live);
  ASSERT_EQ(table->Close(), kDone);

  perl = RunTool({"perl", FixturePath("dump_cdx.pl"), cdx, path});
  ASSERT_EQ(perl.status, 0) << perl.output;
  EXPECT_EQ(perl.output, expected_walk);
  py = RunTool({"/usr/bin/python3", FixturePath("read_table.py"), path});
  ASSERT_EQ(py.status, 0) << py.output;
  EXPECT_EQ(py.output, expected_rows);
  // Dropping the unused memo blocks must shrink the memo file by more than a fifth.
  EXPECT_LT(std::filesystem::file_size(dir.path() / "churn.fpt"), memos_before * 4 / 5);
}

TEST(IndependentReaderTest, PythonReadsOurRecordsAndMemos) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "plain.dbf";
  auto table = CreateSample(path);
  ASSERT_TRUE(table);
  ASSERT_EQ(AppendSample(*table, 1, "Alpha", 1.5, "first memo"), kDone);
  // NAME is 20 bytes wide. With é and à taking two UTF-8 bytes each, the kept text is the 18
  // characters "Déjà vu, a name th".
  ASSERT_EQ(AppendSample(*table, 2, "Déjà vu, a name that is too long", -0.125,
                         std::string(300, 'x')), kDone);
  ASSERT_EQ(AppendSample(*table, 3, "Gone", 0, ""), kDone);
  // 99999.999999 takes all 12 characters of PRICE's N 12,6 field. The memo keeps its CRLF.
  ASSERT_EQ(AppendSample(*table, -4, "", 99999.999999, "line 1\r\nline 2"), kDone);
  EXPECT_EQ(table->Go(3), 0);
  EXPECT_EQ(table->Delete(), 0);
  EXPECT_EQ(table->Go(1), 0);
  // The memo is rewritten after Append, so the reader must follow the new memo, not the first one.
  EXPECT_EQ(table->AssignMemo(3, "first memo, rewritten"), 0);
  ASSERT_EQ(table->Close(), kDone);

  ToolResult py = RunTool({"/usr/bin/python3", FixturePath("read_table.py"), path});
  ASSERT_EQ(py.status, 0) << py.output;
  // The reader lists fields as name:type:width:decimals. Live rows start with a blank, and deleted
  // record 3 is printed last, marked '*'.
  EXPECT_EQ(py.output,
            "FIELDS IDENT:N:9:0 NAME:C:20:0 PRICE:N:12:6 NOTE:M:10:0\n"
            " 1|Alpha|1.5|first memo, rewritten\n"
            " 2|Déjà vu, a name th|-0.125|" + std::string(300, 'x') + "\n"
            " -4||99999.999999|line 1\r\nline 2\n"
            "*3|Gone|0|\n");
}

TEST(IndependentReaderTest, WeReadATableWrittenByPythonDbf) {
  mv::test::TempDir dir;
  // Works on copies, so the appends below leave the fixture untouched.
  for (const char* ext : {".dbf", ".fpt"})
    std::filesystem::copy_file(FixturePath(std::string("pytable") + ext),
                               dir.path() / (std::string("pytable") + ext));
  std::unique_ptr<Table> table;
  // The table is opened by its name without an extension.
  ASSERT_EQ(Table::Open(dir.str() + "pytable", true, table), kDone);
  ASSERT_EQ(table->RecordCount(), 4u);
  struct Row {
    const char* name;
    double qty, price;
    const char* note;
    bool deleted;
  } rows[] = {{"Alpha", 3, 1.5, "first memo", false},
              {"Beta", -7, 12345.25, nullptr, false},
              {"Gamma", 0, 0, "", true},
              {"Déjà vu", 42, -0.125, "memo with ünïcode", false}};
  for (uint32_t r = 1; r <= 4; ++r) {
    const Row& row = rows[r - 1];
    ASSERT_EQ(table->Go(r), kDone);
    std::string name(table->RawField(0));
    // Trims the blank padding of the raw field. A field of only blanks gives npos + 1 = 0, so an
    // empty name.
    EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), row.name);
    EXPECT_EQ(table->Number(1), row.qty);
    EXPECT_EQ(table->Number(2), row.price);
    // The Beta row's null note stands for a 200-byte memo of 'x'.
    EXPECT_EQ(table->MemoText(3), row.note ? row.note : std::string(200, 'x'));
    EXPECT_EQ(table->Deleted(), row.deleted);
  }
  // And we can add to it: the other tool still reads the table.
  ASSERT_EQ(table->AppendStart(), kDone);
  EXPECT_EQ(table->AssignText(0, "Epsilon"), 0);
  EXPECT_EQ(table->AssignNumber(1, 5), 0);
  EXPECT_EQ(table->AssignMemo(3, "added by us"), 0);
  ASSERT_EQ(table->Append(), kDone);
  ASSERT_EQ(table->Close(), kDone);
  ToolResult py = RunTool({"/usr/bin/python3", FixturePath("read_table.py"), dir.str() + "pytable.dbf"});
  ASSERT_EQ(py.status, 0) << py.output;
  // The new row's price was never assigned and reads back empty between the bars.
  EXPECT_NE(py.output.find(" Epsilon|5||added by us\n"), std::string::npos) << py.output;
}

}  // namespace
}  // namespace mv::xbase::test
