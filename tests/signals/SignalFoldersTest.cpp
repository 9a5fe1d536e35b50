// The signal folders on a real data folder: create, rename, delete and prune stay inside the
// signals folder, never follow a link and never replace another setup's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "signals/SignalFolders.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

void WriteSmallFile(const fs::path& path, const std::string& text = "x") { std::ofstream(path) << text; }

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SignalFolderOps : public ::testing::Test {
 protected:
  fs::path Folder(const char* name) const { return SignalsRootFolder() / name; }
  TestDataFolder data_;
  TempDir outside_;  // a folder that links point into
};

TEST_F(SignalFolderOps, CreateRenameAndDeleteAFolder) {
  EXPECT_EQ(SignalsRootFolder(), fs::path(data_.Path()) / "RIVidirav");
  ASSERT_EQ(CreateSignalFolder("My Signal"), 0);
  ASSERT_EQ(CreateSignalFolder("My Signal"), 0);  // already there
  EXPECT_TRUE(fs::is_directory(Folder("My Signal")));
  fs::path file;
  ASSERT_TRUE(SignalFilePath("My Signal", 20240105, file));
  EXPECT_EQ(file, Folder("My Signal") / "20240105.csv");
  WriteSmallFile(file);

  // A change of letter case is a rename on this file system.
  EXPECT_TRUE(RenameSignalFolder("My Signal", "MY SIGNAL").Passed());
  EXPECT_TRUE(fs::exists(Folder("MY SIGNAL") / "20240105.csv"));
  EXPECT_FALSE(fs::exists(Folder("My Signal")));
  EXPECT_TRUE(RenameSignalFolder("MY SIGNAL", "Beta").Passed());
  EXPECT_TRUE(fs::exists(Folder("Beta") / "20240105.csv"));
  // Nothing to move: fine.
  EXPECT_TRUE(RenameSignalFolder("Never Made", "Other").Passed());
  EXPECT_FALSE(fs::exists(Folder("Other")));

  EXPECT_EQ(DeleteSignalFolder("Beta"), 0);
  EXPECT_FALSE(fs::exists(Folder("Beta")));
  EXPECT_EQ(DeleteSignalFolder("Beta"), 0);
}

TEST_F(SignalFolderOps, RenameOntoAnotherSetupsFolderIsRefusedAndDeletesNothing) {
  ASSERT_EQ(CreateSignalFolder("Alpha"), 0);
  ASSERT_EQ(CreateSignalFolder("Beta"), 0);
  WriteSmallFile(Folder("Alpha") / "20240102.csv", "alpha");
  WriteSmallFile(Folder("Beta") / "20240103.csv", "beta");
  const DialogCheck refused = RenameSignalFolder("Alpha", "Beta");
  EXPECT_FALSE(refused.Passed());
  EXPECT_NE(refused.text.find("already exists"), std::string::npos) << refused.text;
  EXPECT_EQ(NamesIn(Folder("Alpha")), (std::vector<std::string>{"20240102.csv"}));
  EXPECT_EQ(NamesIn(Folder("Beta")), (std::vector<std::string>{"20240103.csv"}));

  // An empty folder left behind under the new name holds nothing to lose: the move goes ahead.
  fs::create_directory(Folder("Gamma"));
  EXPECT_TRUE(RenameSignalFolder("Alpha", "Gamma").Passed());
  EXPECT_EQ(NamesIn(Folder("Gamma")), (std::vector<std::string>{"20240102.csv"}));

  // A file or a link of the new name stays as it is.
  WriteSmallFile(Folder("Delta"));
  EXPECT_FALSE(RenameSignalFolder("Gamma", "Delta").Passed());
  fs::create_directory_symlink(outside_.path(), Folder("Epsilon"));
  EXPECT_FALSE(RenameSignalFolder("Gamma", "Epsilon").Passed());
  EXPECT_TRUE(fs::exists(Folder("Gamma") / "20240102.csv"));
  EXPECT_TRUE(fs::is_empty(outside_.path()));
}

TEST_F(SignalFolderOps, UnsafeNamesAndLinksAreNeverFollowed) {
  WriteSmallFile(fs::path(data_.Path()) / "keep.txt");
  WriteSmallFile(outside_.path() / "20240101.csv");
  WriteSmallFile(outside_.path() / "20240102.csv");
  ASSERT_EQ(CreateSignalFolder("Real"), 0);
  for (const char* name : {"", ".", "..", "...", " . ", "a/b", "../Real", "x\ny"}) {
    fs::path folder;
    EXPECT_FALSE(ResolveSignalFolder(name, folder)) << name;
    EXPECT_EQ(CreateSignalFolder(name), 1) << name;
    EXPECT_EQ(DeleteSignalFolder(name), 1) << name;
    EXPECT_EQ(PruneSignalFiles(name, 0), -1) << name;
    EXPECT_FALSE(RenameSignalFolder("Real", name).Passed()) << name;
    EXPECT_FALSE(RenameSignalFolder(name, "Other").Passed()) << name;
  }
  EXPECT_TRUE(fs::exists(fs::path(data_.Path()) / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(Folder("Real")));

  // A setup folder that is a link to a folder elsewhere: nothing reaches through it.
  fs::create_directory_symlink(outside_.path(), Folder("Linked"));
  fs::path folder;
  EXPECT_FALSE(ResolveSignalFolder("Linked", folder));
  EXPECT_EQ(DeleteSignalFolder("Linked"), 1);
  EXPECT_EQ(PruneSignalFiles("Linked", 0), -1);
  EXPECT_EQ(CreateSignalFolder("Linked"), 1);
  EXPECT_FALSE(RenameSignalFolder("Linked", "Moved").Passed());
  EXPECT_EQ(NamesIn(outside_.path()), (std::vector<std::string>{"20240101.csv", "20240102.csv"}));
  EXPECT_TRUE(fs::is_symlink(Folder("Linked")));

  // The signals folder itself a link: every operation refuses.
  fs::remove_all(SignalsRootFolder());
  fs::create_directory_symlink(outside_.path(), SignalsRootFolder());
  fs::create_directory(outside_.path() / "Beta");
  WriteSmallFile(outside_.path() / "Beta" / "20240101.csv");
  EXPECT_FALSE(ResolveSignalFolder("Beta", folder));
  EXPECT_EQ(DeleteSignalFolder("Beta"), 1);
  EXPECT_EQ(PruneSignalFiles("Beta", 0), -1);
  EXPECT_EQ(CreateSignalFolder("Gamma"), 1);
  EXPECT_TRUE(fs::exists(outside_.path() / "Beta" / "20240101.csv"));
  EXPECT_FALSE(fs::exists(outside_.path() / "Gamma"));
}

TEST_F(SignalFolderOps, DeleteRemovesLinksInsideWithoutFollowingThem) {
  ASSERT_EQ(CreateSignalFolder("Alpha"), 0);
  WriteSmallFile(Folder("Alpha") / "20240102.csv");
  WriteSmallFile(outside_.path() / "precious.txt");
  fs::create_directory_symlink(outside_.path(), Folder("Alpha") / "sub");
  fs::create_symlink(outside_.path() / "precious.txt", Folder("Alpha") / "20240101.csv");
  EXPECT_EQ(DeleteSignalFolder("Alpha"), 0);
  EXPECT_FALSE(fs::exists(Folder("Alpha")));
  EXPECT_TRUE(fs::exists(outside_.path() / "precious.txt"));
}

TEST_F(SignalFolderOps, SignalFileNames) {
  struct Case {
    const char* name;
    DateInt date;
  };
  for (const Case& c : std::vector<Case>{{"20240229.csv", 20240229},
                                         {"20240101.CSV", 20240101},
                                         {"20230229.csv", 0},  // no such day
                                         {"20241301.csv", 0},
                                         {"99999999.csv", 0},
                                         {"00000000.csv", 0},
                                         {"2024010.csv", 0},
                                         {"202401011.csv", 0},
                                         {"2024O101.csv", 0},
                                         {"20240101.txt", 0},
                                         {"20240101csv", 0},
                                         {"notes.csv", 0}}) {
    EXPECT_EQ(SignalFileNameDate(c.name), c.date) << c.name;
  }
}

TEST_F(SignalFolderOps, PruneKeepsTheNewestDatedFilesAndTouchesNothingElse) {
  ASSERT_EQ(CreateSignalFolder("Alpha"), 0);
  const fs::path folder = Folder("Alpha");
  // Twelve dated files written in a shuffled order, so that neither the creation order nor the
  // listing order matches the date order.
  std::vector<std::string> dated;
  for (int day = 1; day <= 12; ++day) dated.push_back("202401" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".csv");
  std::vector<std::string> shuffled = dated;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const std::string& name : shuffled) WriteSmallFile(folder / name);
  // Foreign names, including names of eight digits that are no date, a folder and a link with
  // date names that would be the oldest if they counted.
  const std::vector<std::string> foreign = {"notes.csv", "2024010.csv", "20241301.csv", "20230229.csv",
                                            "00000000.csv", "20240101.txt", "readme"};
  for (const std::string& name : foreign) WriteSmallFile(folder / name);
  fs::create_directory(folder / "19990101.csv");
  WriteSmallFile(outside_.path() / "target.csv");
  fs::create_symlink(outside_.path() / "target.csv", folder / "19980101.csv");

  EXPECT_EQ(PruneSignalFiles("Alpha", 12), 0);
  EXPECT_EQ(PruneSignalFiles("Alpha", 20), 0);
  EXPECT_EQ(PruneSignalFiles("Alpha", 10), 2);

  std::vector<std::string> expected(dated.begin() + 2, dated.end());
  expected.insert(expected.end(), foreign.begin(), foreign.end());
  expected.push_back("19990101.csv");
  expected.push_back("19980101.csv");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(folder), expected);
  EXPECT_TRUE(fs::exists(outside_.path() / "target.csv"));

  EXPECT_EQ(PruneSignalFiles("Alpha", 1), 9);
  EXPECT_TRUE(fs::exists(folder / "20240112.csv"));
  EXPECT_FALSE(fs::exists(folder / "20240111.csv"));
  EXPECT_TRUE(fs::exists(folder / "notes.csv"));
  EXPECT_EQ(PruneSignalFiles("Missing", 1), 0);
  // A stored 0 keeps the newest file all the same.
  WriteSmallFile(folder / "20240113.csv");
  EXPECT_EQ(PruneSignalFiles("Alpha", 0), 1);
  EXPECT_TRUE(fs::exists(folder / "20240113.csv"));
  EXPECT_FALSE(fs::exists(folder / "20240112.csv"));
}

}  // namespace
}  // namespace mv::test
