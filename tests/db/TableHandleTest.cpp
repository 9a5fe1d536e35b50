/*
 * Checks the table handle helpers without a running engine. SetTableDirectory stores the folder in
 * one form, with forward slashes and a single trailing slash, even when it then fails, and it
 * creates no folder for a relative path. BuildTablePath and ChangeTableExtension derive the data,
 * index and memo paths from that folder. MakeFieldList expands or copies a field list that ends in
 * -1, and InitTableHandle clears a handle except for its folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/TableHandle.h"
#include "FakeFields.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(TableHandle, SetTableDirectoryNormalisesAndCreatesTheFolder) {
  test::TempDir dir;
  const std::string base = dir.path().string();
  struct Case {
    std::string given;
    std::string stored;
  };
  const Case cases[] = {
      {base + "/a/b", base + "/a/b/"},
      {base + "\\win\\style", base + "/win/style/"},
      {base + "/c/d//", base + "/c/d/"},
      {base + "/e\\", base + "/e/"},
      {base + "/a/b/", base + "/a/b/"},
  };
  // Each case gets a fresh handle, and the stored folder must exist on disk afterwards.
  for (const Case& c : cases) {
    TableHandle h;
    EXPECT_EQ(SetTableDirectory(&h, c.given), 0) << c.given;
    EXPECT_EQ(h.folder, c.stored);
    EXPECT_EQ(GetTableDirectory(&h), c.stored);
    EXPECT_TRUE(std::filesystem::is_directory(c.stored)) << c.stored;
  }
}

TEST(TableHandle, SetTableDirectoryReportsAFolderThatCannotBeMade) {
  test::TempDir dir;
  const std::string file = dir.str() + "plain";
  std::ofstream(file) << "x";
  TableHandle h;
  // A plain file stands where a folder must be made, so creation fails with 1 although the
  // normalised folder is still stored.
  EXPECT_EQ(SetTableDirectory(&h, file + "/below"), 1);
  EXPECT_EQ(h.folder, file + "/below/");
}

TEST(TableHandle, SetTableDirectoryNeedsAnAbsoluteFolder) {
  TableHandle h;
  EXPECT_EQ(SetTableDirectory(&h, "relative\\folder"), 1);
  EXPECT_EQ(h.folder, "relative/folder/");
  // Nothing is created relative to the working directory.
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST(TableHandle, BuildTablePath) {
  TableHandle h;
  h.folder = "/data/system/";
  std::string path;
  EXPECT_EQ(BuildTablePath(&h, TABLE_CFG, &path), 0);
  EXPECT_EQ(path, "/data/system/cfg.dbf");
  EXPECT_EQ(BuildTablePath(&h, TABLE_DTL15, &path), 0);
  EXPECT_EQ(path, "/data/system/dtl15.dbf");
  EXPECT_EQ(ChangeTableExtension(path, "cdx"), "/data/system/dtl15.cdx");
  EXPECT_EQ(ChangeTableExtension(path, "fpt"), "/data/system/dtl15.fpt");
  path = "unchanged";
  // A type past the catalogue returns 1 and leaves the output untouched.
  EXPECT_EQ(BuildTablePath(&h, TABLE_TYPE_COUNT, &path), 1);
  EXPECT_EQ(path, "unchanged");
}

// Copies a list up to and including its first negative entry; the list must contain one, or the
// loop reads past its end.
std::vector<int> ListOf(const int* list) {
  std::vector<int> v;
  do v.push_back(*list); while (*list++ >= 0);
  return v;
}

TEST(TableHandle, MakeFieldList) {
  int out[MAX_TABLE_FIELDS + 1];
  TableHandle h;
  // No table open: an empty list.
  EXPECT_EQ(MakeFieldList(&h, nullptr, out), 0);
  EXPECT_EQ(ListOf(out), std::vector<int>{-1});

  test::FakeRecord row(TABLE_CFG);
  row.Bind(&h);
  // A bound cfg row gives its five fields, listed 0 to 4, and their count as the return.
  EXPECT_EQ(MakeFieldList(&h, nullptr, out), 5);
  EXPECT_EQ(ListOf(out), (std::vector<int>{0, 1, 2, 3, 4, -1}));

  const int given[] = {3, 0, -1};
  // A given list is copied as it stands, and the return is -1.
  EXPECT_EQ(MakeFieldList(&h, given, out), -1);
  EXPECT_EQ(ListOf(out), (std::vector<int>{3, 0, -1}));
  const int empty[] = {-1};
  EXPECT_EQ(MakeFieldList(&h, empty, out), -1);
  EXPECT_EQ(ListOf(out), std::vector<int>{-1});
}

TEST(TableHandle, InitTableHandleClearsEverythingButTheFolder) {
  TableHandle h;
  h.folder = "/x/";
  h.errorText = "old";
  test::FakeRecord row(TABLE_CFG);
  row.Bind(&h);
  h.numericSeek = 1;
  h.seekKey = "k";
  h.noRebuild = 1;
  h.dynamicMemos = 1;
  InitTableHandle(&h);
  EXPECT_EQ(h.folder, "/x/");
  EXPECT_EQ(h.errorText, "");
  EXPECT_EQ(h.table, nullptr);
  EXPECT_EQ(h.fieldCount, 0);
  EXPECT_EQ(h.fields[0], nullptr);
  EXPECT_EQ(h.selectedTag, nullptr);
  EXPECT_EQ(h.relation, nullptr);
  EXPECT_EQ(h.numericSeek, 0);
  EXPECT_EQ(h.seekKey, "");
  EXPECT_EQ(h.noRebuild, 0);
  EXPECT_EQ(h.dynamicMemos, 0);
}

TEST(TableHandle, CopyTableErrorText) {
  TableHandle h;
  h.errorText = "Unable to open duplicate table.";
  std::string out = "old text";
  // The returned reference is the given string, or the handle's own text when none is given.
  const std::string& copied = CopyTableErrorText(&h, &out);
  EXPECT_EQ(&copied, &out);
  EXPECT_EQ(out, "Unable to open duplicate table.");
  EXPECT_EQ(&CopyTableErrorText(&h, nullptr), &h.errorText);
  h.errorText.clear();
  EXPECT_EQ(CopyTableErrorText(&h, &out), "");
}

}  // namespace
}  // namespace mv
