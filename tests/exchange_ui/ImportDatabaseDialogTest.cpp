// The Import Database dialog offscreen on a record file of real lines: what the header says,
// the boxes it enables, the labels that count the items, the Import Filtering list whose marks
// make a box indeterminate, and OK that imports only what stays selected.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>

#include "core/Dates.h"
#include "db/Settings.h"
#include "exchange/ZipArchive.h"
#include "exchange/ImportTestSupport.h"
#include "exchange/ui/ImportDatabaseDialog.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"

namespace mv::test {
namespace {

class ImportDatabaseDialogTest : public ImportTables {
 protected:
  // Two strategies (counted), an AutoSearch setup chosen and the same one again as needed, and
  // a screener line whose count slot is blank.
  std::string Sample() {
    std::string counts = BlankExportCounts();
    SetExportCount(counts, COUNT_STRATEGIES, 2);
    SetExportCount(counts, COUNT_AUTOSEARCH, 5);
    return RecordFile(
        [](ExportStream& out) {
          for (auto [ident, name] : {std::pair{1, "First"}, std::pair{2, "Second"}}) {
            StrategySetup s{};
            s.ident = ident;
            SetText(s.name, name);
            WriteStrategyLine(out, s);
          }
          AutoSearchSetup a{};
          a.grp_ident = 7;
          SetText(a.grp_name, "Search");
          WriteAutoSearchLine(out, EXPORT_AUTOSEARCH, a, 0);
          WriteAutoSearchLine(out, EXPORT_AUTOSEARCH_NEEDED, a, 0);
          auto screen = Cleared<ScreenerSetup>();
          SetText(screen->name, "Screen");
          WriteScreenerLine(out, *screen);
        },
        counts);
  }
  std::unique_ptr<ImportDatabaseDialog> Open(const std::string& text) {
    ImportContext scratch;
    const std::string path = Stage(text, scratch);
    return std::make_unique<ImportDatabaseDialog>(nullptr, "/somewhere/file.mve", path, scratch.workFolder);
  }
};

TEST_F(ImportDatabaseDialogTest, HeaderBoxesAndLabels) {
  auto dialog = Open(Sample());
  ASSERT_FALSE(dialog->Refused());
  EXPECT_EQ(dialog->originText->text().toStdString(), "Origin DB");
  int32_t date = 0;
  std::string time;
  ExportHeader header;
  header.date = "20240304";
  header.time = "05:06:07";
  ASSERT_EQ(ImportHeaderLocalTime(header, date, time), 0);
  EXPECT_EQ(dialog->dateText->text().toStdString(), FormatDateInt(DayFirstDates ? 1 : 0, date));
  EXPECT_EQ(dialog->timeText->text().toStdString(), time);
  // Strategies (row 1) and AutoSearch (row 2) counted in the header; the screener's slot is blank.
  EXPECT_EQ(dialog->boxes[1]->checkState(), Qt::Checked);
  EXPECT_TRUE(dialog->filters[1]->isEnabled());
  EXPECT_FALSE(dialog->boxes[9]->isEnabled());
  EXPECT_FALSE(dialog->filters[9]->isEnabled());
  EXPECT_EQ(dialog->context.items[EXPORT_SCREENER].size(), 1u);
  // The AutoSearch label counts the file's distinct setups, not the header's 5.
  EXPECT_EQ(dialog->boxes[2]->text().toStdString(), PadImportLabel("AutoSearch Setups (1)"));
  EXPECT_EQ(dialog->boxes[1]->text().toStdString(), PadImportLabel("Strategy Setups (2)"));
  EXPECT_TRUE(dialog->keepButton->isChecked());

  // A file whose header is refused.
  std::string bad = Sample();
  bad[0] = '2';
  EXPECT_TRUE(Open(bad)->Refused());
}

// Unmarking one strategy in the filter list makes the box indeterminate and counts the marked
// one; OK then imports only that strategy and says so.
TEST_F(ImportDatabaseDialogTest, FilterMarksDecideWhatOkImports) {
  auto dialog = Open(Sample());
  WhenModalShown([](QWidget* widget) {
    auto* filter = qobject_cast<ImportFilterDialog*>(widget);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->windowTitle().toStdString(), "Filter Import Strategies");
    ASSERT_EQ(filter->list->count(), 2);
    EXPECT_EQ(filter->list->item(0)->checkState(), Qt::Checked);
    emit filter->list->itemDoubleClicked(filter->list->item(1));
    filter->accept();
  });
  dialog->OpenFilter(1);
  EXPECT_EQ(dialog->boxes[1]->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(dialog->boxes[1]->text().toStdString(), PadImportLabel("Strategy Setups (1)"));
  dialog->boxes[2]->setCheckState(Qt::Unchecked);
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  const auto strategies = Rows<StrategySetup>();
  ASSERT_EQ(strategies.size(), 1u);
  EXPECT_STREQ(strategies[0]->name, "First");
  EXPECT_TRUE(Rows<AutoSearchSetup>().empty());
  ASSERT_FALSE(boxes.Boxes().empty());
  EXPECT_EQ(boxes.Boxes().back().text, "The file has been imported successfully.");
  EXPECT_EQ(boxes.Boxes().back().title, "Complete");
}

// A rule the table refuses (its new ident is taken: the counter lags behind) ends the import as
// incomplete, not as a success.
TEST_F(ImportDatabaseDialogTest, ARefusedRecordEndsTheImportAsIncomplete) {
  TradingRule existing{};
  existing.ident = 5;
  SetText(existing.name, "Existing");
  Insert(existing);
  ASSERT_EQ(PutSettingInt(&SystemDb, 21, 0, 4), 0);
  std::string counts = BlankExportCounts();
  SetExportCount(counts, COUNT_TRADING_RULES, 1);
  auto dialog = Open(RecordFile(
      [](ExportStream& out) {
        TradingRule rule{};
        rule.ident = 9;
        SetText(rule.name, "Breakout");
        SetText(rule.entry_str, "C > H");
        WriteTradingRuleLine(out, rule);
      },
      counts));
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  ASSERT_FALSE(boxes.Boxes().empty());
  EXPECT_EQ(boxes.Boxes().back().text, kImportIncompleteText);
  EXPECT_EQ(boxes.Boxes().back().title, "Import Incomplete");
}

TEST_F(ImportDatabaseDialogTest, NothingCheckedKeepsTheDialogOpen) {
  auto dialog = Open(Sample());
  dialog->CheckAll(false);
  EXPECT_EQ(dialog->boxes[1]->text().toStdString(), PadImportLabel("Strategy Setups (0)"));
  dialog->accept();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  ASSERT_FALSE(boxes.Boxes().empty());
  EXPECT_EQ(boxes.Boxes().back().text, "An Import Selection is required.");
  EXPECT_TRUE(Rows<StrategySetup>().empty());
  // Check All checks only the kinds the header counts.
  dialog->CheckAll(true);
  EXPECT_EQ(dialog->boxes[1]->checkState(), Qt::Checked);
  EXPECT_EQ(dialog->boxes[9]->checkState(), Qt::Unchecked);
}

// The command after the file is chosen: a file that is not an export is refused with its File
// Error, a good one opens the dialog; either way tempimp/ is gone afterwards.
TEST_F(ImportDatabaseDialogTest, CommandUnpacksShowsAndClearsItsWorkFolder) {
  const std::string junk = data.Path() + "junk.mve";
  std::ofstream(junk, std::ios::binary) << "not a zip";
  ImportDatabaseFile(nullptr, junk);
  ASSERT_FALSE(boxes.Boxes().empty());
  EXPECT_EQ(boxes.Boxes().back().title, "File Error");
  EXPECT_EQ(boxes.Boxes().back().text, "The selected file could not be decompressed.");
  EXPECT_FALSE(std::filesystem::exists(ImportWorkFolder()));

  const std::string record = data.Path() + "sample.dat";
  std::ofstream(record, std::ios::binary) << Sample();
  const std::string zip = data.Path() + "sample.mve";
  ZipWriter writer;
  std::string error;
  ASSERT_EQ(writer.Create(zip, error), 0) << error;
  ASSERT_EQ(writer.AddFile(record, "Morvelandium.dat", error), 0) << error;
  ASSERT_EQ(writer.CloseWithBackupComment(error), 0) << error;
  bool shown = false;
  WhenModalShown([&shown](QWidget* widget) {
    auto* dialog = qobject_cast<ImportDatabaseDialog*>(widget);
    shown = dialog != nullptr && std::filesystem::exists(ImportWorkFolder() + "Morvelandium.dat");
    widget->close();
  });
  ImportDatabaseFile(nullptr, zip);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(std::filesystem::exists(ImportWorkFolder()));
  EXPECT_TRUE(Rows<StrategySetup>().empty());
}

// File > Import Database is greyed until the setup exchange installs its command.
TEST(ImportDatabaseCommand, RegisteredWithTheMainWindow) {
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_IMPORT_DATABASE));
  InstallImportDatabase();
  EXPECT_TRUE(MainFrame::CommandAvailable(CMD_IMPORT_DATABASE));
  UnregisterWindows("Import Database");
}

}  // namespace
}  // namespace mv::test
