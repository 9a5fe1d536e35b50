// "Create Si&gnal..." of the Results Listing with the signal windows installed, on real tables:
// the item is offered, several chosen results are merged after a question into one new Signal
// Setup whose Systems page holds their systems (names made distinct within a sector, the
// OneClick result's portfolio size plus one), and OK stores the sig and sgs rows that the daily
// signal run reads.
// A "No" to the merge question or a result whose formulas do not compile opens nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "results/ListingCommands.h"
#include "results/SetupsFromResult.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "results_ui/AllResultsListing.h"
#include "shell/ui/MainFrame.h"
#include "signals/SignalSetups.h"
#include "signals/ui/SignalCommands.h"
#include "signals/ui/SignalSetupDialogs.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

constexpr int32_t kSignalFromStrategy = 5, kSignalFromOneClick = 7, kSignalFromSector = 11;

class ResultSignalSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_STR, TABLE_STG, TABLE_COM, TABLE_CGR, TABLE_GRP, TABLE_LNK, TABLE_PGP, TABLE_CFG,
                        TABLE_VEW, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_DBN, TABLE_DYN, TABLE_EMB, TABLE_SIG,
                        TABLE_SGS, TABLE_SGE, TABLE_EML, TABLE_SCH})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR, TABLE_QUE}) test::Create(ResultsDb, t);
    test::Create(SecuritiesDb, TABLE_PGP);
    RegisterCacheLoaders();
    ResultsPath = databases_.str();
    Database = "results";
    auto s = std::make_unique<StrategySetup>();
    s->ident = kSignalFromStrategy;
    test::Text(s->name, "Breakout System");
    test::Put(SystemDb, *s);
    auto oc = std::make_unique<OneClickSetup>();
    oc->ident = kSignalFromOneClick;
    test::Text(oc->name, "Weekly");
    oc->portsize = 6;
    test::Put(SystemDb, *oc);
    SectorRecord sector{};
    sector.grp_ident = kSignalFromSector;
    test::Text(sector.grp_name, "Banks");
    test::Put(SystemDb, sector);
    ResultView view{};
    test::Text(view.name, "Main");
    test::Text(view.fields, "38,1,26");
    test::Put(SystemDb, view);
    AddResult(1, kSignalFromStrategy, 'L', kSignalFromSector, "close > ref(high, 1)");
    AddResult(2, kSignalFromStrategy, 'S', kSignalFromSector, "close < ref(low, 1)");
    AddResult(3, kSignalFromStrategy, 'L', 0, "close > (");
    AddResult(4, 2000000 + kSignalFromOneClick, 'L', 0, "close > 3");
    // The signal windows install their opener as the program does.
    previousOpener_ = SetResultSignalSetupOpener(nullptr);
    UnregisterWindows("Signal commands");
    InstallSignalCommands();
  }
  void TearDown() override {
    window_.reset();
    SetResultSignalSetupOpener(previousOpener_);
    UnregisterWindows("Signal commands");
    ClearAllCaches();
  }
  static void AddResult(int32_t ident, int32_t strIdent, char side, int32_t sector, const char* entry) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    r->str_ident = strIdent;
    r->pgp_ident = sector;
    r->ls[0] = side;
    r->portapr1 = ident * 10.0;
    test::Text(r->use_first, side == 'L' ? "Y" : "N");
    test::Text(r->entry_string, entry);
    test::Text(r->exit_string, "close < mov(close, 20, s)");
    test::Text(r->rank, "<volume");
    test::Put(ResultsDb, *r);
  }
  ResultsListingWindow& Open() {
    window_ = test::ShowAllResultsListing();
    return *window_;
  }
  int RowOf(int32_t ident) const {
    for (size_t i = 0; i < window_->Rows().size(); ++i)
      if (window_->Rows()[i]->ident == ident) return static_cast<int>(i);
    return -1;
  }
  // Selects exactly the rows of these results.
  void SelectResults(const std::vector<int32_t>& idents) {
    QItemSelectionModel* selection = window_->Table()->selectionModel();
    selection->clearSelection();
    for (const int32_t ident : idents) {
      const int row = RowOf(ident);
      ASSERT_GE(row, 0) << ident;
      selection->select(window_->Table()->model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<ResultsListingWindow> window_;
  ResultSignalSetupOpener previousOpener_;
};

TEST_F(ResultSignalSetupTest, ThreeChosenResultsBecomeOneSignalSetupThatIsStored) {
  ResultsListingWindow& w = Open();
  SelectResults({1, 2, 4});
  // The context menu offers the item; it is chosen there.
  bool offered = false;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->data().toInt() != kMenuCreateSignal) continue;
      offered = action->isEnabled();
      if (offered) action->trigger();
    }
    menu->close();
  });
  boxes_.Answer(IDYES);
  // What the dialog showed, shared with the action, which may outlive a failed test.
  struct Seen {
    std::string title, portfolioSize;
    std::vector<std::vector<std::string>> rows;
  };
  auto seen = std::make_shared<Seen>();
  test::WhenModalShown([seen](QWidget* widget) {
    auto* dialog = qobject_cast<SignalSetupDialog*>(widget);
    if (!dialog) return;
    seen->title = dialog->windowTitle().toStdString();
    seen->portfolioSize = dialog->portfolioSize->text().toStdString();
    for (int i = 0; i < dialog->systems->topLevelItemCount(); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < 4; ++c) row.push_back(dialog->systems->topLevelItem(i)->text(c).toStdString());
      seen->rows.push_back(row);
    }
    dialog->name->setText("From Results");
    dialog->findChild<QPushButton*>("okButton")->click();
    if (dialog->isVisible()) dialog->reject();
  });
  const QRect cell = w.Table()->visualRect(w.Table()->model()->index(RowOf(1), 1));
  ShowListingMenu(&w, cell.center());
  ASSERT_TRUE(offered);

  ASSERT_GE(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Merging Systems");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Multiple results are selected and will be merged into a single Signal Setup.  Is this what you wish to "
            "do?");
  EXPECT_EQ(boxes_.Boxes()[0].flags, static_cast<unsigned>(MB_YESNOCANCEL | MB_ICONQUESTION));
  EXPECT_EQ(boxes_.Count(), 1u) << boxes_.Boxes().back().text;
  EXPECT_EQ(seen->title, "Signal Setup");
  // The OneClick result's portfolio size plus one.
  EXPECT_EQ(seen->portfolioSize, "7");
  // Named in list order (by APR, highest first): the short result 2 comes before result 1.
  const std::vector<std::vector<std::string>> shown = {
      {"5", "Short", "Breakout System #1", "Banks"},
      {"5", "Long", "Breakout System #2", "Banks"},
      {"5", "Long", "OC:Weekly #1", "[All Securities]"},
  };
  EXPECT_EQ(seen->rows, shown);

  // OK stored the setup and its systems, as the signal run reads them.
  const std::vector<SignalSetupName> setups = ListSignalSetups();
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_EQ(setups[0].name, "From Results");
  const std::unique_ptr<SignalSetup> stored = LoadSignalSetup(setups[0].ident);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->portsize, 7);
  EXPECT_STREQ(stored->buy_sell, "7");
  EXPECT_EQ(stored->daystokeep, 5);
  std::vector<SignalSystem> systems = LoadSignalSystems(setups[0].ident);
  ASSERT_EQ(systems.size(), 3u);
  std::sort(systems.begin(), systems.end(),
            [](const SignalSystem& a, const SignalSystem& b) { return std::string(a.name) < std::string(b.name); });
  struct Expected {
    const char* name;
    int32_t sector;
    int32_t shortpos;
    const char* useFirst;
    const char* entry;
  };
  const Expected expected[] = {
      {"Breakout System #1", kSignalFromSector, 1, "", "close < ref(low, 1)"},
      {"Breakout System #2", kSignalFromSector, 0, "1", "close > ref(high, 1)"},
      {"OC:Weekly #1", 0, 0, "1", "close > 3"},
  };
  for (size_t i = 0; i < systems.size(); ++i) {
    const SignalSystem& s = systems[i];
    EXPECT_STREQ(s.name, expected[i].name);
    EXPECT_EQ(s.sig_ident, setups[0].ident) << s.name;
    EXPECT_EQ(s.pgp_ident, expected[i].sector) << s.name;
    EXPECT_EQ(s.shortpos, expected[i].shortpos) << s.name;
    EXPECT_EQ(s.priority, 5) << s.name;
    EXPECT_STREQ(s.use_first, expected[i].useFirst) << s.name;
    EXPECT_STREQ(s.entry_str, expected[i].entry) << s.name;
    EXPECT_STREQ(s.exit_str, "close < mov(close, 20, s)") << s.name;
    EXPECT_STREQ(s.rank, "<volume") << s.name;
  }
}

// The command ends before Signal Setup on "No" to the merge question and on a result whose
// formulas do not compile; the opener is not called and nothing is stored.
TEST_F(ResultSignalSetupTest, NoToTheMergeOrABadFormulaOpensNoSignalSetup) {
  ResultsListingWindow& w = Open();
  int opened = 0;
  SetResultSignalSetupOpener([&opened](QWidget*, int32_t, const std::vector<SignalSystem>&) {
    ++opened;
    return false;
  });
  const std::string invalid =
      "The Entry and Exit Strings of the selected result contain one or more errors.  A Signal cannot be created "
      "from this result.";
  struct Case {
    std::vector<int32_t> idents;
    int answer;
    std::vector<std::string> titles;
    std::string lastText;
    unsigned lastFlags;
  };
  const Case cases[] = {
      {{1, 2}, IDNO, {"Confirm Merging Systems"}, kMergeSystemsText, MB_YESNOCANCEL | MB_ICONQUESTION},
      {{1, 2}, IDCANCEL, {"Confirm Merging Systems"}, kMergeSystemsText, MB_YESNOCANCEL | MB_ICONQUESTION},
      {{1, 3}, IDYES, {"Confirm Merging Systems", "Invalid Formula"}, invalid, MB_OK | MB_ICONINFORMATION},
      {{3}, IDYES, {"Invalid Formula"}, invalid, MB_OK | MB_ICONINFORMATION},
  };
  for (const Case& c : cases) {
    SelectResults(c.idents);
    const size_t before = boxes_.Count();
    // A single row is not asked about.
    if (c.idents.size() > 1) boxes_.Answer(c.answer);
    RunListingCommand(&w, kMenuCreateSignal);
    const std::vector<test::RecordedBox> boxes = boxes_.Boxes();
    std::vector<std::string> titles;
    for (size_t i = before; i < boxes.size(); ++i) titles.push_back(boxes[i].title);
    EXPECT_EQ(titles, c.titles) << c.idents.size() << " rows, answer " << c.answer;
    ASSERT_GT(boxes.size(), before);
    EXPECT_EQ(boxes.back().text, c.lastText);
    EXPECT_EQ(boxes.back().flags, c.lastFlags);
  }
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(ListSignalSetups().empty());
  // Yes with good results reaches the opener with their systems.
  SelectResults({1, 2});
  boxes_.Answer(IDYES);
  RunListingCommand(&w, kMenuCreateSignal);
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace mv
