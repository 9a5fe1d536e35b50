// What the main window tells its open windows, through the whole program: the rows that Clear
// Database Results deleted leave an open Results Listing, and a sector imported while a chart is
// open appears in that chart's sector list, its chosen sector kept.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "WholeProgram.h"
#include "charts/ChartOpen.h"
#include "charts/ChartSymbolLists.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/ui/DialogHelpers.h"
#include "results/ui/ResultsListingWindow.h"
#include "import/SectorImportJob.h"
#include "shell/ClearResults.h"
#include "shell/ui/ClearResultsDialog.h"
#include "shell/ui/FrameWindow.h"

namespace mv {
namespace {

using program_test::WholeProgram;

TEST_F(WholeProgram, AnOpenListingLosesTheRowsThatClearDatabaseResultsDeleted) {
  QMdiArea* mdi = frame_->MdiClient();
  // Opened as the Processor opens one: every result, both sides.
  auto start = std::make_unique<ListingStartPayload>();
  start->state.selectionKind = 2;
  start->state.side = 2;
  start->state.sector = 0;
  PostMainCommand(CMD_COMBINATION_RESULTS, std::move(start));
  ResultsListingWindow* listing = nullptr;
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    QMdiSubWindow* child = FindMdiChild(mdi, kListingClass);
    listing = child ? dynamic_cast<ResultsListingWindow*>(child->widget()) : nullptr;
    return listing != nullptr;
  }));
  const int listed = listing->Table()->model()->rowCount();
  ASSERT_GT(listed, 0);

  // Every result of every type cleared from the menu's dialog, both confirmations answered Yes.
  bool completed = false;
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ClearResultsDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->TypeRadio(ClearSetupType::AllResults)->click();
    boxes_->Answer(IDYES);
    boxes_->Answer(IDYES);
    dialog->ClearButton()->click();
    completed = test::ProcessEventsUntil([&] {
      for (const auto& box : boxes_->Boxes()) {
        if (box.title == "Complete") return true;
      }
      return false;
    });
    dialog->reject();
  });
  frame_->CommandAction(CMD_CLEAR_DATABASE_RESULTS)->trigger();
  ASSERT_TRUE(completed);
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return listing->Table()->model()->rowCount() == 0; }))
      << listing->Table()->model()->rowCount() << " of " << listed;
}

TEST_F(WholeProgram, ASectorImportedWhileAChartIsOpenAppearsInItsSectorList) {
  QMdiArea* mdi = frame_->MdiClient();
  QMdiSubWindow* child = OpenChartWindow(mdi, nullptr);
  ASSERT_NE(child, nullptr);
  auto* chart = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(chart, nullptr);
  QComboBox* sectors = chart->SectorCombo();
  const int before = sectors->count();
  ASSERT_GE(before, 3);
  // The user's chosen sector: the last one listed.
  sectors->setCurrentIndex(before - 1);
  emit sectors->activated(before - 1);
  const QString chosen = sectors->currentText();
  ASSERT_FALSE(ChartSymbolList()->records.empty());
  const std::string symbol = ChartSymbolList()->records.front().symbol;

  // A sector file of one new sector, imported through the menu's dialog keeping the others.
  const std::string file = MakeSectorListPath("added.txt");
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << "###Aardvark Makers\n" << symbol << "\n";
  test::WhenModalShown([&](QWidget* modal) {
    auto* source = modal->findChild<QComboBox*>("sourceCombo");
    ASSERT_NE(source, nullptr);
    source->setCurrentIndex(source->findData(SECTOR_SOURCE_ASCII));
    modal->findChild<QComboBox*>("sectorFileCombo")->setEditText("added.txt");
    modal->findChild<QCheckBox*>("keepSectors")->setChecked(true);
    modal->findChild<QPushButton*>("okButton")->click();
  });
  frame_->CommandAction(CMD_IMPORT_SECTORS)->trigger();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return sectors->count() == before + 1; }, 30000)) << sectors->count();
  EXPECT_NE(sectors->findText("Aardvark Makers"), -1);
  EXPECT_EQ(sectors->currentText(), chosen);
  EXPECT_EQ(chart->Chart().view.sectors.size(), static_cast<size_t>(before + 1));
}

}  // namespace
}  // namespace mv
