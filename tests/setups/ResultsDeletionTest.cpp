// Deleting setups' results in every Results Database: the rows, their Detailed Analysis folders
// (never through a symbolic link), the window hooks, and the folders that are no Results Database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SetupsFixture.h"
#include "core/LinkList.h"
#include "setups/ResultsDeletion.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The hooks are reset after every test so that a hook capturing a finished test's locals is never
// called by a later test.
class ResultsDeletionTest : public test::SetupsFixture {
 protected:
  void TearDown() override {
    SetResultDeletionHooks({});
    SetupsFixture::TearDown();
  }
};

// The fixture already made DB1 and DB2 with table itr and Junk without it. Here three more
// candidates are added, and each must be left out: a folder holding only an upper-case ITR.DBF, a
// directory link to DB2, and a plain file named itr.dbf.
TEST_F(ResultsDeletionTest, OnlyRealFoldersWithTableItrAreResultsDatabases) {
  fs::create_directories(ResultsPath + "Windows Copy");
  std::ofstream(ResultsPath + "Windows Copy/ITR.DBF") << "x";
  fs::create_directory_symlink(Db("DB2"), ResultsPath + "Linked");
  std::ofstream(ResultsPath + "itr.dbf") << "a file, not a folder";
  EXPECT_EQ(ListResultsDatabaseFolders(), (std::vector<std::string>{Db("DB1"), Db("DB2")}));
  bool logged = false;
  // The folder passed over for its upper-case ITR.DBF must still appear in some captured event
  // text.
  for (const auto& e : events.Events()) logged |= e.text.find("Windows Copy") != std::string::npos;
  EXPECT_TRUE(logged);
}

// Setup 5 owns idents 1 and 3 in DB1 and ident 1 in DB2. The rows of setups 6, -5 and 1000005 must
// survive, so neither the negated ident nor a larger number ending in 5 is taken for 5.
TEST_F(ResultsDeletionTest, DeleteResultsOfSetupInEveryDatabase) {
  AddResult(Db("DB1"), 1, 5);
  AddResult(Db("DB1"), 2, 6);
  AddResult(Db("DB1"), 3, 5);
  AddResult(Db("DB2"), 1, 5);
  AddResult(Db("DB2"), 4, -5);
  AddResult(Db("DB2"), 5, 1000005);
  std::vector<int32_t> closed;
  int rebuilt = 0;
  // The first hook gets the ident of each deleted result. The second counts the rebuilds of the
  // listings.
  SetResultDeletionHooks({[&](int32_t ident) { closed.push_back(ident); }, [&] { ++rebuilt; }});

  EXPECT_EQ(DeleteResultsOfSetup(nullptr, 5), 0);
  for (const auto& [db, ident, kept] :
       std::vector<std::tuple<const char*, int32_t, bool>>{{"DB1", 1, false},
                                                           {"DB1", 2, true},
                                                           {"DB1", 3, false},
                                                           {"DB2", 1, false},
                                                           {"DB2", 4, true},
                                                           {"DB2", 5, true}}) {
    EXPECT_EQ(HasResult(Db(db), ident), kept) << db << " " << ident;
    EXPECT_EQ(DetailFolders(Db(db), ident), kept ? 2 : 0) << db << " " << ident;
  }
  // The close hook runs once per deleted row, database by database: 1 and 3 from DB1, then 1 from
  // DB2. The same ident living in two databases is therefore reported twice.
  EXPECT_EQ(closed, (std::vector<int32_t>{1, 3, 1}));
  // The listings rebuild once for the whole call, not once per database.
  EXPECT_EQ(rebuilt, 1);
  // The folder that is no Results Database is left as it was.
  EXPECT_TRUE(fs::exists(ResultsPath + "Junk/DA_Long/7/dtl.dbf"));
  // Junk, having no itr, does not gain one from the deletion.
  EXPECT_FALSE(fs::exists(ResultsPath + "Junk/itr.dbf"));
  // A setup without results changes nothing and still lets the listings rebuild.
  EXPECT_EQ(DeleteResultsOfSetup(nullptr, 77), 0);
  // The call with setup 77 deletes nothing, yet it still counts one more rebuild.
  EXPECT_EQ(rebuilt, 2);
  // No message box appears for either call.
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(ResultsDeletionTest, LinksInsideDetailFoldersAreRemovedAsLinks) {
  const std::string outside = data.Path() + "outside/";
  fs::create_directories(outside + "folder");
  std::ofstream(outside + "keep.txt") << "keep";
  std::ofstream(outside + "folder/keep.txt") << "keep";
  AddResult(Db("DB1"), 1, 5);
  // These links sit inside a real Detailed Analysis folder, so only the links themselves may go
  // and their targets outside must stay.
  fs::create_symlink(outside + "keep.txt", Db("DB1") + "DA_Long/1/file-link");
  fs::create_directory_symlink(outside + "folder", Db("DB1") + "DA_Long/1/folder-link");
  fs::create_directories(Db("DB1") + "DA_Short/1/sub");
  std::ofstream(Db("DB1") + "DA_Short/1/sub/x") << "x";
  // A Detailed Analysis folder that is itself a link: the link goes, its target stays.
  AddResult(Db("DB2"), 2, 5);
  fs::remove_all(Db("DB2") + "DA_Long/2");
  // DB2's DA_Long/2 is replaced by a directory link to the same outside folder.
  fs::create_directory_symlink(outside + "folder", Db("DB2") + "DA_Long/2");
  // A DA_Short folder that is a link is never entered.
  fs::create_directories(outside + "short/2");
  std::ofstream(outside + "short/2/dtl.dbf") << "keep";
  fs::remove_all(Db("DB2") + "DA_Short");
  // DB2's whole DA_Short becomes a link to outside/short. That folder holds a 2/dtl.dbf matching
  // result ident 2, which must not be removed through the link.
  fs::create_directory_symlink(outside + "short", Db("DB2") + "DA_Short");

  EXPECT_EQ(DeleteResultsOfSetup(nullptr, 5), 0);
  EXPECT_FALSE(HasResult(Db("DB1"), 1));
  EXPECT_FALSE(HasResult(Db("DB2"), 2));
  EXPECT_EQ(DetailFolders(Db("DB1"), 1), 0);
  // symlink_status looks at the link itself, so this shows the link entry is gone rather than only
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Db("DB2") + "DA_Long/2")));
  EXPECT_TRUE(fs::exists(outside + "keep.txt"));
  EXPECT_TRUE(fs::exists(outside + "folder/keep.txt"));
  EXPECT_TRUE(fs::exists(outside + "short/2/dtl.dbf"));
}

// Each list here must be refused with 1, leaving the victim file beside root untouched: an empty
// list, "..", a list starting with "..", a name with separators that climbs out of root, ".", and
// an empty name.
TEST_F(ResultsDeletionTest, RemoveBeneathTakesOnlyPlainNames) {
  fs::create_directories(data.Path() + "root/a");
  std::ofstream(data.Path() + "victim") << "keep";
  for (const std::vector<std::string>& names :
       std::vector<std::vector<std::string>>{{}, {".."}, {"..", "victim"}, {"a/../../victim"}, {"."}, {""}}) {
    EXPECT_EQ(RemoveBeneath(data.Path() + "root", names), 1);
  }
  EXPECT_TRUE(fs::exists(data.Path() + "victim"));
  // Names that reach nothing present still return 0.
  EXPECT_EQ(RemoveBeneath(data.Path() + "root", {"missing", "1"}), 0);
  EXPECT_EQ(RemoveBeneath(data.Path() + "root", {"a"}), 0);
  EXPECT_FALSE(fs::exists(data.Path() + "root/a"));
}

// Each pair is a setup ident and a keep-protected flag. With flag 1, rows whose nondelete is "Y"
// stay; " " counts as not protected. With flag 0, every row of the setup goes. A setup absent from
// the pairs is untouched. For 4000001, the first pair (flag 1) wins over the later flag 0, so row
// 8 stays and row 9 goes.
TEST_F(ResultsDeletionTest, DeleteStrategyResultsFirstPairDecides) {
  struct Row {
    const char* db;
    int32_t ident;
    int32_t setup;
    const char* nondelete;
    bool kept;
  };
  const Row rows[] = {
      {"DB1", 1, 2000001, "Y", true},                             // protected, keepProtected 1
      {"DB1", 2, 2000001, "N", false},                            // not protected
      {"DB1", 3, 2000001, " ", false}, {"DB1", 4, 7, "Y", true},  // no pair
      {"DB1", 5, 3000001, "Y", false},                            // keepProtected 0 deletes protected rows
      {"DB2", 6, 3000001, "N", false}, {"DB2", 7, 2000001, "Y", true},
      {"DB2", 8, 4000001, "Y", true},  // its first pair keeps protected rows
      {"DB2", 9, 4000001, "N", false},
  };
  for (const Row& r : rows) AddResult(Db(r.db), r.ident, r.setup, r.nondelete);
  std::vector<int32_t> closed;
  int rebuilt = 0;
  SetResultDeletionHooks({[&](int32_t ident) { closed.push_back(ident); }, [&] { ++rebuilt; }});
  LinkList pairs;
  for (const auto& pair :
       std::vector<std::array<int32_t, 2>>{{2000001, 1}, {3000001, 0}, {4000001, 1}, {4000001, 0}}) {
    // Each pair's two int32 values are copied into the list as one item; a nonzero return stops
    // the test.
    ASSERT_FALSE(LinkListAppend(pairs, pair.data(), sizeof pair));
  }
  EXPECT_EQ(DeleteStrategyResults(nullptr, &pairs), 0);
  for (const Row& r : rows) {
    EXPECT_EQ(HasResult(Db(r.db), r.ident), r.kept) << r.ident;
    EXPECT_EQ(DetailFolders(Db(r.db), r.ident), r.kept ? 2 : 0) << r.ident;
  }
  // No window is closed by this deletion; the listings rebuild once.
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(rebuilt, 1);
  // The rows are gone from every later walk, the keyed ones included.
  TableHandle db1;
  ASSERT_EQ(SetTableDirectory(&db1, Db("DB1")), 0);
  // DB1 started with five rows and keeps idents 1 and 4. Live rows are all records minus those
  // only marked deleted, giving 2.
  EXPECT_EQ(CountRecords(&db1, TABLE_ITR) - DeletedIn(&db1, TABLE_ITR), 2);
  // Deleting by setup ignores the protected flag: row 1, kept above for its "Y", now goes.
  EXPECT_EQ(DeleteResultsOfSetup(nullptr, 2000001), 0);
  EXPECT_FALSE(HasResult(Db("DB1"), 1));
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace mv
