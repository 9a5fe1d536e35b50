// The Export Database dialog offscreen: its boxes and padded labels, the results box with and
// without a listing's selection, the Export Filtering list whose marks set a box, and OK that
// stores the file name first and writes what was picked.
#include "exchange/ui/ExportDatabaseDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

#include <filesystem>

#include "core/AppState.h"
#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "results/ListingCommands.h"
#include "results/ui/ResultsListingMenu.h"
#include "results_ui/AllResultsListing.h"
#include "db/Settings.h"
#include "exchange/ImportTestSupport.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"

namespace mv::test {
namespace {

class ExportDatabaseDialogTest : public ImportTables {
 protected:
  void SetUp() override {
    ImportTables::SetUp();
    for (auto [ident, name] : {std::pair{1, "Alpha"}, std::pair{2, "Beta"}, std::pair{3, "TM: test"},
                               std::pair{0, "Zero"}}) {
      auto s = Cleared<StrategySetup>();
      s->ident = ident;
      SetText(s->name, name);
      SetText(s->entry_str, "close > 1");
      Insert(*s);
    }
    for (int32_t ident : {10, 11}) {
      auto r = Cleared<CombinationResult>();
      r->ident = ident;
      r->str_ident = 1;
      InsertResult(*r);
    }
  }
  // What a case installs or fills lives as long as the program: the next case starts without it.
  void TearDown() override {
    UnregisterWindows("Export Database");
    SetSelectedResultsExporter(nullptr);
    ClearAllCaches();
    ImportTables::TearDown();
  }
  static std::string Label(const QCheckBox* box) { return box->text().toStdString(); }
  std::vector<std::string> ExportedKinds(const std::string& zip) {
    const std::string text =
        RunText("unzip -p '" + zip + "' Morvelandium.dat");
    std::vector<std::string> out;
    for (size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < text.size();) {
      const size_t end = text.find("\r\n", at + 2);
      ExportLine line(std::string_view(text).substr(at + 2, end - at - 2));
      out.push_back(std::string(line.Raw(0)) + ":" + line.Text(1));
      at = end;
    }
    return out;
  }
  static std::string RunText(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n = 0;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    return out;
  }
};

TEST_F(ExportDatabaseDialogTest, ResultsBoxFromTheListingAndFromTheMenu) {
  const std::set<int32_t> chosen{10, 11, 12};
  ExportDatabaseDialog fromListing(nullptr, &chosen);
  EXPECT_TRUE(fromListing.boxes[0]->isTristate());
  EXPECT_EQ(fromListing.boxes[0]->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(Label(fromListing.boxes[0]), PadDotLeader("Results (3)"));
  EXPECT_EQ(Label(fromListing.boxes[0]).size(), 100u);
  // Each click shows the label of the state it reaches: all results counted when checked.
  for (int click = 0; click < 3; ++click) {
    fromListing.boxes[0]->click();
    const Qt::CheckState state = fromListing.boxes[0]->checkState();
    const std::string expected = state == Qt::Checked ? "Results (2)" : state == Qt::Unchecked ? "Results (0)" : "Results (3)";
    EXPECT_EQ(Label(fromListing.boxes[0]), PadDotLeader(expected)) << click;
  }
  EXPECT_EQ(fromListing.boxes[0]->checkState(), Qt::PartiallyChecked);
  // The default file and the other boxes unchecked with their fixed labels.
  EXPECT_EQ(fromListing.fileEdit->text().toStdString(),
            (std::filesystem::path(GetDataFolder()) / "dbexport.mve").string());
  EXPECT_EQ(Label(fromListing.boxes[2]), PadDotLeader("AutoSearch Setup (0)"));

  ExportDatabaseDialog fromMenu(nullptr, nullptr);
  EXPECT_FALSE(fromMenu.boxes[0]->isTristate());
  EXPECT_EQ(fromMenu.boxes[0]->checkState(), Qt::Unchecked);
  fromMenu.boxes[0]->click();
  EXPECT_EQ(Label(fromMenu.boxes[0]), PadDotLeader("Results (2)"));
  fromMenu.boxes[0]->click();
  EXPECT_EQ(fromMenu.boxes[0]->checkState(), Qt::Unchecked);
  // Strategies: an indeterminate box with an empty filter falls back to unchecked.
  fromMenu.boxes[1]->setCheckState(Qt::Checked);
  fromMenu.boxes[1]->click();
  EXPECT_EQ(fromMenu.boxes[1]->checkState(), Qt::Unchecked);
  EXPECT_EQ(Label(fromMenu.boxes[1]), PadDotLeader("Strategy Setups (0)"));
}

TEST_F(ExportDatabaseDialogTest, FilterMarksSetTheBoxAndOkWritesThePick) {
  ExportDatabaseDialog dialog(nullptr, nullptr);
  std::vector<std::string> shown;
  // Every row marked: the box becomes checked and counts every strategy.
  WhenModalShown([&shown](QWidget* widget) {
    auto* filter = qobject_cast<ExportFilterDialog*>(widget);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->windowTitle().toStdString(), "Filter Exported Strategies");
    for (int i = 0; i < filter->list->count(); ++i) shown.push_back(filter->list->item(i)->text().toStdString());
    filter->SetAllMarks(true);
    filter->accept();
  });
  dialog.OpenFilter(1);
  EXPECT_EQ(shown, (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(dialog.boxes[1]->checkState(), Qt::Checked);
  EXPECT_EQ(Label(dialog.boxes[1]), PadDotLeader("Strategy Setups (4)"));

  // One row unmarked by a double-click: indeterminate with one pick.
  WhenModalShown([](QWidget* widget) {
    auto* filter = qobject_cast<ExportFilterDialog*>(widget);
    ASSERT_NE(filter, nullptr);
    emit filter->list->itemDoubleClicked(filter->list->item(0));
    filter->accept();
  });
  dialog.OpenFilter(1);
  EXPECT_EQ(dialog.boxes[1]->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(Label(dialog.boxes[1]), PadDotLeader("Strategy Setups (1)"));
  EXPECT_EQ(dialog.selection.strategyFilter, (std::set<int32_t>{2}));

  const std::string file = data.Path() + "out/picked";
  dialog.fileEdit->setText(QString::fromStdString(file));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The export file has been created successfully.");
  std::string stored;
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_LAST_EXPORT_FILE, 0, &stored), 0);
  EXPECT_EQ(TrimBlanksRight(stored), file);
  EXPECT_EQ(ExportedKinds(file + ".mve"), (std::vector<std::string>{"5:Beta"}));

  // A second dialog starts from the stored name.
  ExportDatabaseDialog again(nullptr, nullptr);
  EXPECT_EQ(again.fileEdit->text().toStdString(), file);
}

TEST_F(ExportDatabaseDialogTest, NothingChosenKeepsTheDialogOpenButStoresTheName) {
  ExportDatabaseDialog dialog(nullptr, nullptr);
  dialog.fileEdit->setText("/nowhere/first.mve");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "An Export Selection is required");
  std::string stored;
  GetSettingString(&SystemDb, SETTING_LAST_EXPORT_FILE, 0, &stored);
  EXPECT_EQ(TrimBlanksRight(stored), "/nowhere/first.mve");
  EXPECT_FALSE(std::filesystem::exists("/nowhere/first.mve"));
}

// "Export Selected Results" of a listing opens the dialog on the selected rows, and OK writes
// them with the strategy they need.
TEST_F(ExportDatabaseDialogTest, TheListingExportsItsSelectedRows) {
  EXPECT_FALSE(ListingCommandHasWindow(kMenuExport));
  InstallExportDatabase();
  EXPECT_TRUE(ListingCommandHasWindow(kMenuExport));
  RegisterCacheLoaders();
  ResultsPath = data.Path() + "one/results/";
  Database = "Main DB";
  {
    auto window = ShowAllResultsListing();
    ASSERT_EQ(window->Rows().size(), 2u);
    int row = 0;
    while (window->Rows()[static_cast<size_t>(row)]->ident != 11) ++row;
    window->Table()->selectRow(row);
    const std::string file = data.Path() + "selected.mve";
    std::string label;
    WhenModalShown([&](QWidget* widget) {
      auto* dialog = qobject_cast<ExportDatabaseDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->boxes[0]->checkState(), Qt::PartiallyChecked);
      label = Label(dialog->boxes[0]);
      dialog->fileEdit->setText(QString::fromStdString(file));
      dialog->accept();
    });
    RunListingCommand(window.get(), kMenuExport);
    EXPECT_EQ(label, PadDotLeader("Results (1)"));
    EXPECT_EQ(ExportedKinds(file), (std::vector<std::string>{"5:Alpha", "9:11"}));
  }
}

// File > Export Database is greyed until the setup exchange installs its command.
TEST(ExportDatabaseCommand, RegisteredWithTheMainWindow) {
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_EXPORT_DATABASE));
  InstallExportDatabase();
  EXPECT_TRUE(MainFrame::CommandAvailable(CMD_EXPORT_DATABASE));
  UnregisterWindows("Export Database");
  SetSelectedResultsExporter(nullptr);
}

}  // namespace
}  // namespace mv::test
