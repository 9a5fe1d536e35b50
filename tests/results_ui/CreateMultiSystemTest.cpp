// "Create &Multi-System..." of the Results Listing's context menu, driven as a user drives it:
// a reserved prefix is refused with the dialog left open, then a name creates the setup with a
// strategy and a member row per system; and the view bar's "&Export" writes the listing to the
// data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/ScopedDatabases.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "results/ListingCommands.h"
#include "results/ui/ListingExportCsv.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// This is the ident of the stored "Blend" setup. Offset by 1000000, it is also the str_ident of
// result 4, which ties that result to the setup.
constexpr int32_t kMulti = 4;

class CreateMultiSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates each table the listing, its menu and the create dialog read or write, in each
    // database.
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_VEW, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_GRP,
                        TABLE_DBN, TABLE_STG, TABLE_DYN})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR, TABLE_QUE}) test::Create(ResultsDb, t);
    test::Create(SecuritiesDb, TABLE_PGP);
    RegisterCacheLoaders();
    ResultsPath = databases_.str();
    Database = "results";
    MultiSystemSetup multi{};
    multi.ident = kMulti;
    test::Text(multi.name, "Blend");
    test::Put(SystemDb, multi);
    ResultView view{};
    test::Text(view.name, "Main");
    // The fields 38, 1 and 18 become the export's Identity, 1PortAPR and EntryString columns.
    test::Text(view.fields, "38,1,18");
    test::Put(SystemDb, view);
    auto plain = std::make_unique<CombinationResult>();
    plain->ident = 1;
    plain->str_ident = 5;
    plain->ls[0] = 'S';
    plain->portapr1 = 10;
    test::Text(plain->entry_string, "close > ref(close, 1)");
    test::Put(ResultsDb, *plain);
    auto r = std::make_unique<CombinationResult>();
    r->ident = 4;
    r->str_ident = 1000000 + kMulti;
    r->ls[0] = 'L';
    r->portapr1 = 40;
    // The entry holds two \v-delimited members, each a comma list then its rule. The exit string
    // gives each member an exit rule. The first member's "close > 1" later becomes the entry of
    // "Alpha #1".
    test::Text(r->entry_string, "\v5,0,0,10,1,0,1,4\vclose > 1\v99,0,1,20,0,0,0,4\vclose < 2\v");
    test::Text(r->exit_string, "\vclose < 3\vclose > 4\v");
    test::Text(r->rank, "\v<volume\v\v");
    test::Text(r->conditions, "\v\v\v");
    test::Put(ResultsDb, *r);
  }
  void TearDown() override {
    // The window is destroyed before the caches it was built from are cleared.
    window_.reset();
    ClearAllCaches();
  }
  ResultsListingWindow& Open() {
    ListingState state;
    state.selectionKind = 2;
    state.side = 2;
    state.sector = -1;
    state.description = "All Results";
    state.viewName = "Main";
    window_ = std::make_unique<ResultsListingWindow>(state);
    window_->resize(800, 400);
    window_->show();
    QApplication::processEvents();
    return *window_;
  }
  // Returns -1 when no row has that ident.
  int RowOf(int32_t ident) const {
    for (size_t i = 0; i < window_->Rows().size(); ++i) {
      if (window_->Rows()[i]->ident == ident) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<MultiSystemMember> Members(int32_t ident) {
    std::vector<MultiSystemMember> members;
    MultiSystemMember member{};
    DatabaseLockGuard lock;
    // Collects every TABLE_MU2 row of the setup, under the database lock.
    ForEachTableRow(&SystemDb, TABLE_MU2, &member, [&] {
      if (member.ident == ident) members.push_back(member);
      return true;
    });
    return members;
  }
  std::unique_ptr<StrategySetup> Strategy(const char* name) {
    auto s = std::make_unique<StrategySetup>();
    test::Text(s->name, name);
    LockedLocalHandle local(&SystemDb);
    // A nonzero return means no strategy of that name exists.
    if (cbchain(nullptr, local.get(), s.get(), nullptr, 0, nullptr) != 0) return nullptr;
    return s;
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  // Records message boxes instead of showing them, so tests read their title and text.
  test::RecordingMessageBox boxes_;
  std::unique_ptr<ResultsListingWindow> window_;
};

// Types the name, presses OK and reports whether the dialog stayed open; a dialog that stays is
// then cancelled, so that the test never hangs on it.
void NameAndOk(QWidget* dialog, const char* name, bool* stayed, bool* hiddenTicked = nullptr) {
  if (hiddenTicked) *hiddenTicked = dialog->findChild<QCheckBox*>("hiddenCheck")->isChecked();
  dialog->findChild<QLineEdit*>("nameEdit")->setText(name);
  dialog->findChild<QPushButton*>("okButton")->click();
  *stayed = dialog->isVisible();
  // A dialog left open is rejected, so the modal loop returns and the test goes on.
  if (*stayed) qobject_cast<QDialog*>(dialog)->reject();
}

TEST_F(CreateMultiSystemTest, TheContextMenuCreatesAMultiSystemFromTheResult) {
  ResultsListingWindow& w = Open();
  const int row = RowOf(4);
  ASSERT_GE(row, 0);
  w.Table()->selectRow(row);
  std::string chosen;
  bool enabled = false;
  // This fires while the popup runs its own event loop inside ShowListingMenu. It triggers the
  // matching action and then closes the menu so that call returns.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->data().toInt() != kMenuCreateMultiSystem) continue;
      chosen = action->text().toStdString();
      enabled = action->isEnabled();
      action->trigger();
    }
    menu->close();
  });
  // A reserved prefix first: refused, the dialog stays and is cancelled.
  bool stayed = false, ticked = false;
  std::string objectName;
  // Handles the next modal dialog, which the triggered action opens.
  test::WhenModalShown([&](QWidget* dialog) {
    objectName = dialog->objectName().toStdString();
    NameAndOk(dialog, "oc: Mine", &stayed, &ticked);
  });
  const QRect cell = w.Table()->visualRect(w.Table()->model()->index(row, 1));
  ShowListingMenu(&w, cell.center());
  EXPECT_EQ(chosen, "Create &Multi-System...");
  EXPECT_TRUE(enabled);
  EXPECT_EQ(objectName, "createMultiSystem");
  // The hidden box starts ticked, and the created strategy later has hidden set to 1.
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Reserved Prefix");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Multi-System Names cannot begin with \"OC:\".  This prefix is reserved for OneClick processing.");
  // The refused name created no setup.
  EXPECT_TRUE(Members(1).empty());

  // Then a good name: the dialog closes on a new setup.
  test::WhenModalShown([&](QWidget* dialog) { NameAndOk(dialog, "Alpha", &stayed); });
  // Runs the command directly, without the menu.
  RunListingCommand(&w, kMenuCreateMultiSystem);
  EXPECT_FALSE(stayed);
  EXPECT_EQ(boxes_.Count(), 1u);
  const std::vector<MultiSystemMember> members = Members(1);
  // There is one member row per \v-delimited member of result 4.
  ASSERT_EQ(members.size(), 2u);
  auto first = Strategy("Alpha #1");
  auto second = Strategy("Alpha #2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(members[0].str_ident, first->ident);
  EXPECT_EQ(members[1].str_ident, second->ident);
  EXPECT_EQ(members[1].ls, 1);
  EXPECT_EQ(std::string(FixedText(first->entry_str)), "close > 1");
  EXPECT_EQ(first->hidden, 1);
  EXPECT_EQ(first->use_first, 1);
}

TEST_F(CreateMultiSystemTest, TheViewBarsExportWritesTheListingToTheDataFolder) {
  ResultsListingWindow& w = Open();
  ASSERT_TRUE(w.ExportButton()->isEnabled());
  const std::string path = ExportListingCsv(w.ExportButton()->parentWidget(), false);
  EXPECT_EQ(path, dataFolder_.Path() + "temp1.csv");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "D,1,2,LS,Identity,1PortAPR,EntryString\n"
            ",,,L,4,40.00%,\"(multiple)\"\n"
            ",,,S,1,10.00%,\"close > ref(close, 1)\"\n");
}

}  // namespace
}  // namespace mv
