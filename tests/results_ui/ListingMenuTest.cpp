// The Results Listing window's own commands, driven as a user drives them: "&Custom..." changes
// what the listing selects, "Dele&te Result" of the context menu deletes a result after Yes, and
// "&View Combination" of a Multi-System result shows its member systems, "Create &Multi-System..."
// makes a setup of them, and the view bar's "&Export" writes the listing to the data folder. A
// result with a blank side is listed, filtered and shown as a long one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <fstream>
#include <map>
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
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "formula/ui/FormulaEdit.h"
#include "results/ListingCommands.h"
#include "results/ui/ListingDialogs.h"
#include "results/ui/ListingExportCsv.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "AllResultsListing.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

constexpr int32_t kMulti = 4;

class ListingMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_VEW, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_GRP,
                        TABLE_DBN, TABLE_STG, TABLE_DYN})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR, TABLE_QUE}) test::Create(ResultsDb, t);
    test::Create(SecuritiesDb, TABLE_PGP);
    RegisterCacheLoaders();
    ResultsPath = databases_.str();
    Database = "results";
    auto s = std::make_unique<StrategySetup>();
    s->ident = 5;
    test::Text(s->name, "Breakout");
    test::Put(SystemDb, *s);
    MultiSystemSetup multi{};
    multi.ident = kMulti;
    test::Text(multi.name, "Blend");
    test::Put(SystemDb, multi);
    ResultView view{};
    test::Text(view.name, "Main");
    test::Text(view.fields, "38,1,26");
    test::Put(SystemDb, view);
    AddResult(1, 5, 'L', 10);
    AddResult(2, 5, 'S', 20);
    AddResult(3, 5, 'L', 30);
    auto r = std::make_unique<CombinationResult>();
    r->ident = 4;
    r->str_ident = 1000000 + kMulti;
    r->ls[0] = 'L';
    r->portapr1 = 40;
    test::Text(r->entry_string, "\v5,0,0,10,1,0,1,4\vclose > 1\v99,0,1,20,0,0,0,4\vclose < 2");
    test::Text(r->exit_string, "\vclose < 3\vclose > 4");
    test::Text(r->rank, "\v<volume\v");
    test::Text(r->conditions, "\v\v");
    test::Put(ResultsDb, *r);
  }
  void TearDown() override {
    window_.reset();
    ClearAllCaches();
  }
  void AddResult(int32_t ident, int32_t strIdent, char side, double apr) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    r->str_ident = strIdent;
    r->ls[0] = side;
    r->portapr1 = apr;
    test::Text(r->entry_string, "close > ref(close, 1)");
    test::Put(ResultsDb, *r);
  }
  ResultsListingWindow& Open() {
    window_ = test::ShowAllResultsListing();
    return *window_;
  }
  static std::vector<int32_t> Listed(const ResultsListingWindow& w) {
    std::vector<int32_t> idents;
    for (const auto& row : w.Rows()) idents.push_back(row->ident);
    return idents;
  }
  int RowOf(int32_t ident) const {
    for (size_t i = 0; i < window_->Rows().size(); ++i) {
      if (window_->Rows()[i]->ident == ident) return static_cast<int>(i);
    }
    return -1;
  }
  bool ResultExists(int32_t ident) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    return cbchain(nullptr, &itr.handle, r.get(), nullptr, 0, nullptr) == 0;
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<ResultsListingWindow> window_;
};

TEST_F(ListingMenuTest, CustomChangesTheSelectionAndTheRowsFollow) {
  ResultsListingWindow& w = Open();
  EXPECT_EQ(Listed(w), (std::vector<int32_t>{4, 3, 2, 1}));
  ASSERT_TRUE(w.CustomButton()->isEnabled());
  bool sawBlockSide = false;
  test::WhenModalShown([&](QWidget* dialog) {
    // The dialog opens on the listing's block: all results, both sides, every sector.
    sawBlockSide = dialog->findChild<QRadioButton*>("bothButton")->isChecked() &&
                   dialog->findChild<QRadioButton*>("allResultsButton")->isChecked() &&
                   dialog->findChild<QComboBox*>("sectorCombo")->currentText() == "[All Securities / All Sectors]";
    dialog->findChild<QRadioButton*>("shortButton")->setChecked(true);
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  w.CustomButton()->click();
  EXPECT_TRUE(sawBlockSide);
  EXPECT_EQ(w.State().side, 1);
  EXPECT_EQ(Listed(w), (std::vector<int32_t>{2}));
  EXPECT_EQ(w.windowTitle().toStdString(), "Short Positions: All Results");
  EXPECT_EQ(OpenListings().size(), 1u);
  EXPECT_EQ(OpenListings()[0]->State().side, 1);
}

// A result whose side field is blank is a long result: the long listing holds it, a filter on
// the winning side compares its own winners (numgain, as on a long row; numloss on a short one)
// and its cells show the long values. Set through the Custom dialog and the view bar, as a user
// sets them.
TEST_F(ListingMenuTest, ABlankSideIsLongInTheFiltersAndCells) {
  ResultView sides{};
  test::Text(sides.name, "Sides");
  test::Text(sides.fields, "38,24,7,26");  // Identity, NumWin, AvgWinPct, NumTrades
  test::Put(SystemDb, sides);
  struct Row {
    int32_t ident;
    char side;
    int32_t numgain, numloss;
    double avggain, avgloss;
  };
  const Row rows[] = {
      {5, ' ', 8, 1, 4, -2},   // blank: 8 winners
      {6, 'S', 1, 8, 3, -6},   // short: its winners are numloss, 8
      {7, 'L', 2, 9, 5, -1},   // long: 2 winners
      {8, ' ', 3, 6, 7, -3},   // blank: 3 winners (numloss 6 would pass if read as short)
  };
  for (const Row& row : rows) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = row.ident;
    r->str_ident = 5;
    r->ls[0] = row.side;
    r->numgain = row.numgain;
    r->numloss = row.numloss;
    r->numtrades = row.numgain + row.numloss;
    r->avggain = row.avggain;
    r->avgloss = row.avgloss;
    r->portapr1 = row.ident;
    test::Text(r->entry_string, "close > ref(close, 1)");
    test::Put(ResultsDb, *r);
  }
  ResultsListingWindow& w = Open();
  auto* views = w.findChild<QComboBox*>("viewCombo");
  ASSERT_NE(views, nullptr);
  views->setCurrentText("Sides");
  ASSERT_EQ(w.Table()->model()->headerData(5, Qt::Horizontal).toString().toStdString(), "NumWin");

  // "NumWin" greater than 5, for each side of the Custom dialog in turn.
  auto customize = [&](const char* sideButton) {
    test::WhenModalShown([&](QWidget* dialog) {
      dialog->findChild<QRadioButton*>(sideButton)->setChecked(true);
      auto* field = dialog->findChild<QComboBox*>("filterField1");
      field->setCurrentIndex(field->findData(5));
      dialog->findChild<QComboBox*>("filterComparison1")->setCurrentIndex(0);
      dialog->findChild<QLineEdit*>("filterValue1")->setText("5");
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    w.CustomButton()->click();
  };
  auto cells = [&](int column) {
    std::map<int32_t, std::string> texts;
    const QAbstractItemModel* model = w.Table()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      texts[w.Rows()[static_cast<size_t>(r)]->ident] = model->index(r, column).data().toString().toStdString();
    }
    return texts;
  };
  customize("longButton");
  EXPECT_EQ(w.State().side, 0);
  EXPECT_EQ(Listed(w), (std::vector<int32_t>{5}));
  customize("bothButton");
  EXPECT_EQ(Listed(w), (std::vector<int32_t>{6, 5}));
  customize("shortButton");
  EXPECT_EQ(Listed(w), (std::vector<int32_t>{6}));

  // Without a filter, every row of the breakout strategy: the blank rows show their long values.
  test::WhenModalShown([&](QWidget* dialog) {
    dialog->findChild<QRadioButton*>("bothButton")->setChecked(true);
    dialog->findChild<QComboBox*>("filterField1")->setCurrentIndex(0);
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  w.CustomButton()->click();
  EXPECT_EQ((cells(5)), (std::map<int32_t, std::string>{
                            {1, "0"}, {2, "0"}, {3, "0"}, {4, "0"}, {5, "8"}, {6, "8"}, {7, "2"}, {8, "3"}}));
  const auto winPct = cells(6);
  EXPECT_EQ(winPct.at(5), "4.00%");
  EXPECT_EQ(winPct.at(8), "7.00%");
  EXPECT_EQ(winPct.at(6), "6.00%");  // short: avgloss times -1
  EXPECT_EQ(winPct.at(7), "5.00%");
}

TEST_F(ListingMenuTest, DeleteResultOfTheContextMenuDeletesTheSelectedResultAfterYes) {
  ResultsListingWindow& w = Open();
  const int row = RowOf(3);
  ASSERT_GE(row, 0);
  w.Table()->selectRow(row);
  // The menu is shown where the row is; its "Dele&te Result" is chosen.
  std::string chosen;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->data().toInt() != kMenuDeleteResult) continue;
      chosen = action->text().toStdString();
      action->trigger();
    }
    menu->close();
  });
  boxes_.Answer(IDYES);
  const QRect cell = w.Table()->visualRect(w.Table()->model()->index(row, 1));
  ShowListingMenu(&w, cell.center());
  EXPECT_EQ(chosen, "Dele&te Result");
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Are you sure you want to delete the selected results?");
  EXPECT_FALSE(ResultExists(3));
  EXPECT_EQ(Listed(w), (std::vector<int32_t>{4, 2, 1}));

  // Outside the list, or with nothing selected, no menu is shown.
  w.Table()->clearSelection();
  ShowListingMenu(&w, cell.center());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(ListingMenuTest, ViewCombinationOfAMultiSystemResultListsItsMembers) {
  ResultsListingWindow& w = Open();
  w.Table()->selectRow(RowOf(4));
  std::vector<std::string> members;
  std::string second, rank, side;
  test::WhenModalShown([&](QWidget* dialog) {
    auto* list = dialog->findChild<QListWidget*>("systemList");
    for (int i = 0; i < list->count(); ++i) members.push_back(list->item(i)->text().toStdString());
    list->setCurrentRow(1);
    second = dialog->findChild<QLabel*>("setupName")->text().toStdString();
    side = dialog->findChild<QLabel*>("sideLabel")->text().toStdString();
    list->setCurrentRow(0);
    rank = dialog->findChild<QComboBox*>("rankOrderCombo")->currentText().toStdString();
    // The editors' strategy copy reads the pages shown.
    auto* host = dynamic_cast<StrategyCopyHost*>(dialog);
    EXPECT_NE(host, nullptr);
    if (host) {
      EXPECT_EQ(host->CollectStrategyCopy().entryFormula, "close > 1");
    }
    dialog->findChild<QPushButton*>("closeButton")->click();
  });
  RunListingCommand(&w, kMenuViewCombination);
  EXPECT_EQ(members, (std::vector<std::string>{"10\tBreakout", "20\t(deleted)"}));
  EXPECT_EQ(second, "(deleted)");
  EXPECT_EQ(side, "Short");
  EXPECT_EQ(rank, "Descending");
}

TEST_F(ListingMenuTest, CommentsOverSeveralRowsAskFirstAndCancelChangesNothing) {
  ResultsListingWindow& w = Open();
  w.Table()->selectRow(RowOf(1));
  w.Table()->selectionModel()->select(w.Table()->model()->index(RowOf(2), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  test::WhenModalShown([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("commentEdit")->setText("never");
    dialog->findChild<QPushButton*>("cancelButton")->click();
  });
  RunListingCommand(&w, kMenuComments);
  EXPECT_EQ(boxes_.Count(), 0u);
  bool stayedOpen = false;
  test::WhenModalShown([&](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("commentEdit")->setText("both");
    dialog->findChild<QPushButton*>("okButton")->click();
    // No to the question keeps the dialog open; its Cancel then changes nothing.
    stayedOpen = dialog->isVisible();
    dialog->findChild<QPushButton*>("cancelButton")->click();
  });
  boxes_.Answer(IDNO);
  RunListingCommand(&w, kMenuComments);
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Settings");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "All 2 selected results will be set to these settings.  Are you sure this is what you want to do?");
  for (const auto& row : w.Rows()) {
    ReadListingRowTexts(*row);
    EXPECT_EQ(row->comments, "") << row->ident;
  }

  test::WhenModalShown([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("commentEdit")->setText("both");
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  boxes_.Answer(IDYES);
  RunListingCommand(&w, kMenuComments);
  for (const int32_t ident : {1, 2}) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    ASSERT_EQ(cbchain(nullptr, &itr.handle, r.get(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(std::string(FixedText(r->comments)), "both");
  }
  EXPECT_EQ(w.Rows()[static_cast<size_t>(RowOf(1))]->comments, "both");
}

// ---- Create Multi-System and Export ----

// The member rows of a Multi-System setup in table order.
std::vector<MultiSystemMember> SetupMembers(int32_t ident) {
  std::vector<MultiSystemMember> members;
  MultiSystemMember member{};
  DatabaseLockGuard lock;
  ForEachTableRow(&SystemDb, TABLE_MU2, &member, [&] {
    if (member.ident == ident) members.push_back(member);
    return true;
  });
  return members;
}

std::unique_ptr<StrategySetup> StrategyNamed(const char* name) {
  auto s = std::make_unique<StrategySetup>();
  test::Text(s->name, name);
  LockedLocalHandle local(&SystemDb);
  if (cbchain(nullptr, local.get(), s.get(), nullptr, 0, nullptr) != 0) return nullptr;
  return s;
}

// Types the name, presses OK and reports whether the dialog stayed open; a dialog that stays is
// then cancelled, so that the test never hangs on it.
void NameAndOk(QWidget* dialog, const char* name, bool* stayed, bool* hiddenTicked = nullptr) {
  if (hiddenTicked) *hiddenTicked = dialog->findChild<QCheckBox*>("hiddenCheck")->isChecked();
  dialog->findChild<QLineEdit*>("nameEdit")->setText(name);
  dialog->findChild<QPushButton*>("okButton")->click();
  *stayed = dialog->isVisible();
  if (*stayed) qobject_cast<QDialog*>(dialog)->reject();
}

TEST_F(ListingMenuTest, TheContextMenuCreatesAMultiSystemFromTheResult) {
  ResultsListingWindow& w = Open();
  const int row = RowOf(4);
  ASSERT_GE(row, 0);
  w.Table()->selectRow(row);
  std::string chosen;
  bool enabled = false;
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
  test::WhenModalShown([&](QWidget* dialog) {
    objectName = dialog->objectName().toStdString();
    NameAndOk(dialog, "oc: Mine", &stayed, &ticked);
  });
  const QRect cell = w.Table()->visualRect(w.Table()->model()->index(row, 1));
  ShowListingMenu(&w, cell.center());
  EXPECT_EQ(chosen, "Create &Multi-System...");
  EXPECT_TRUE(enabled);
  EXPECT_EQ(objectName, "createMultiSystem");
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Reserved Prefix");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Multi-System Names cannot begin with \"OC:\".  This prefix is reserved for OneClick processing.");
  EXPECT_TRUE(SetupMembers(1).empty());

  // Then a good name: the dialog closes on a new setup.
  test::WhenModalShown([&](QWidget* dialog) { NameAndOk(dialog, "Alpha", &stayed); });
  RunListingCommand(&w, kMenuCreateMultiSystem);
  EXPECT_FALSE(stayed);
  EXPECT_EQ(boxes_.Count(), 1u);
  const std::vector<MultiSystemMember> members = SetupMembers(1);
  ASSERT_EQ(members.size(), 2u);
  auto first = StrategyNamed("Alpha #1");
  auto second = StrategyNamed("Alpha #2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(members[0].str_ident, first->ident);
  EXPECT_EQ(members[1].str_ident, second->ident);
  EXPECT_EQ(members[1].ls, 1);
  EXPECT_EQ(std::string(FixedText(first->entry_str)), "close > 1");
  EXPECT_EQ(first->hidden, 1);
  EXPECT_EQ(first->use_first, 1);
}

TEST_F(ListingMenuTest, TheViewBarsExportWritesTheListingToTheDataFolder) {
  ResultsListingWindow& w = Open();
  ASSERT_TRUE(w.ExportButton()->isEnabled());
  const std::string path = ExportListingCsv(w.ExportButton()->parentWidget(), false);
  EXPECT_EQ(path, dataFolder_.Path() + "temp1.csv");
  // The box says where the file went.
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The Results Listing has been exported to:\n\n" + path);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Export Complete");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "D,1,2,LS,Identity,1PortAPR,NumTrades\n"
            ",,,L,4,40.00%,0\n,,,L,3,30.00%,0\n,,,S,2,20.00%,0\n,,,L,1,10.00%,0\n");
}

// The items whose windows the program does not have (the Detailed Analysis window without its
// opener installed, the export of selected results, signal setups) are greyed,
// submenus included; the others keep their enabling.
TEST_F(ListingMenuTest, ItemsWhoseWindowTheProgramLacksAreGreyed) {
  ResultsListingWindow& w = Open();
  struct Case {
    int32_t ident;
    std::map<std::string, bool> enabled;
  };
  const Case cases[] = {
      {3, {{"View &Detailed Analysis", false}, {"&Export Selected Results...", false}, {"Create C&hart", true},
           {"Create Chart With Calc&ulations...", true}, {"Create Si&gnal...", false},
           {"&Run Detailed Analysis", true}, {"De&lete Detailed Analysis", true}, {"&View Combination", true},
           {"Create &Strategy...", true}, {"Rer&un Combination", true}}},
      {4, {{"Create C&hart", true}, {"Create Chart With Calc&ulations...", true}, {"Create &Strategy...", true},
           {"Create &Multi-System...", true}}},
  };
  for (const Case& c : cases) {
    w.Table()->selectRow(RowOf(c.ident));
    // Marked analysed: "View &Detailed Analysis" would be offered if its window existed.
    test::Text(w.MutableRows()[static_cast<size_t>(RowOf(c.ident))]->havel2, "Y");
    std::map<std::string, bool> shown;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (QAction* action : menu->actions()) shown[action->text().toStdString()] = action->isEnabled();
      menu->close();
    });
    const QRect cell = w.Table()->visualRect(w.Table()->model()->index(RowOf(c.ident), 1));
    ShowListingMenu(&w, cell.center());
    for (const auto& [text, enabled] : c.enabled) {
      ASSERT_TRUE(shown.count(text)) << text;
      EXPECT_EQ(shown[text], enabled) << c.ident << " " << text;
    }
  }
  // Asked for without the menu, such a command does nothing and says nothing.
  RunListingCommand(&w, kMenuExport);
  RunListingCommand(&w, kMenuCreateSignal);
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace mv
