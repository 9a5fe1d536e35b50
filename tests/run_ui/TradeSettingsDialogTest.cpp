// The Trade Settings dialog driven offscreen over a real Results Database and securities table.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "ScopedDatabases.h"
#include "core/FixedText.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/xbase/PagedFile.h"
#include "run/SearchRun.h"
#include "run/TradeSettings.h"
#include "run/ui/TradeSettingsDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

class TradeSettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Create(SecuritiesDb, TABLE_SYM);
    Create(ResultsDb, TABLE_CFG);
    SecurityRecord s{};
    s.ident = 1;
    Text(s.symbol, "SPY");
    Text(s.desc, "S&P 500 ETF");
    Put(SecuritiesDb, s);
    saved_ = CurrentTradeSettings;
    ASSERT_EQ(WriteDateSetting(&ResultsDb, 32, "01/02/2020"), 0);
    ASSERT_EQ(WriteDateSetting(&ResultsDb, 39, "12/31/2020"), 0);
    ASSERT_EQ(PutSettingString(&ResultsDb, 75, 0, "10000"), 0);
    ASSERT_EQ(PutSettingString(&ResultsDb, 83, 0, "10"), 0);
    LoadTradeSettings(&ResultsDb, CurrentTradeSettings);
  }
  void TearDown() override { CurrentTradeSettings = saved_; }

  template <class T>
  static T* Find(QWidget* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  std::string Setting(int32_t id, int32_t seq = 0) {
    std::string text;
    GetSettingString(&ResultsDb, id, seq, &text);
    return text;
  }
  // Every value of a setting's record, for a setting that is not a text (a date).
  std::string Record(int32_t id) {
    int32_t number = 0;
    double value = 0;
    std::string text;
    if (GetSetting(&ResultsDb, id, 0, &number, &value, &text) != 0) return "missing";
    return std::to_string(number) + "|" + std::to_string(value) + "|" + text;
  }

  ScopedDatabases databases_;
  RecordingMessageBox boxes_;
  TradeSettings saved_{};
};

TEST_F(TradeSettingsDialogTest, ShowsTheSettingsAndSavesAChangedCommission) {
  TradeSettingsDialog dialog;
  QTabWidget* tabs = dialog.Tabs();
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(3).toStdString(), "Detailed Analysis Trades");
  EXPECT_EQ(Find<QLineEdit>(&dialog, "tradeAmount")->text().toStdString(), "10000.00");
  EXPECT_EQ(Find<QLabel>(&dialog, "amountFigure20")->text().toStdString(), "200,000.00");
  EXPECT_EQ(Find<QLabel>(&dialog, "initialFigure1")->text().toStdString(), "1,000.00");
  // The figures follow each edit.
  Find<QLineEdit>(&dialog, "tradeAmount")->setText("1234.5");
  EXPECT_EQ(Find<QLabel>(&dialog, "amountFigure20")->text().toStdString(), "24,690.00");

  // The measure lists: "(none)" and the 26 columns, item data the itr field number.
  QComboBox* measure = Find<QComboBox>(&dialog, "measure0");
  ASSERT_EQ(measure->count(), 27);
  EXPECT_EQ(measure->itemText(0).toStdString(), "(none)");
  EXPECT_EQ(measure->itemText(1).toStdString(), "1PortAPR\tAnnual Percentage Rate - Portfolio Size: 1");
  EXPECT_EQ(measure->itemData(26).toInt(), 89);

  // "Check All" leaves the custom size and "All Trades" alone.
  Find<QPushButton>(&dialog, "uncheckAll")->click();
  EXPECT_FALSE(Find<QCheckBox>(&dialog, "portSize1")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(&dialog, "allTrades")->isChecked());
  Find<QPushButton>(&dialog, "checkAll")->click();
  EXPECT_TRUE(Find<QCheckBox>(&dialog, "portSize20")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(&dialog, "customSizeBox")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(&dialog, "allTrades")->isChecked());

  Find<QLineEdit>(&dialog, "tradeAmount")->setText("10000");
  Find<QLineEdit>(&dialog, "entryCommission2")->setText("12.349");
  Find<QPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Setting(77, SECURITY_KIND_FUTURE), "12.34");
  EXPECT_EQ(CurrentTradeSettings.EntryCommission[SECURITY_KIND_FUTURE], 12.34);
}

TEST_F(TradeSettingsDialogTest, OkWithABadFieldSelectsItsTabAndProductAndWritesNothing) {
  TradeSettingsDialog dialog;
  dialog.show();
  Find<QLineEdit>(&dialog, "exitCommission3")->setText("-1");
  Find<QLineEdit>(&dialog, "tradeAmount")->setText("777");
  Find<QPushButton>(&dialog, "okButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The Exit Commission for Currency cannot be a negative value.");
  EXPECT_EQ(boxes_.Boxes()[0].title, "Invalid Exit Commission");
  EXPECT_EQ(dialog.Tabs()->currentIndex(), TRADE_TAB_AMOUNTS);
  EXPECT_EQ(dialog.Products()->currentRow(), SECURITY_KIND_FOREX);
  EXPECT_EQ(dialog.focusWidget(), Find<QLineEdit>(&dialog, "exitCommission3"));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Setting(75), "10000");

  // A symbol count is on the "Combination Filters" tab.
  Find<QLineEdit>(&dialog, "exitCommission3")->setText("1");
  Find<QLineEdit>(&dialog, "minimumSymbols")->setText("-1");
  Find<QPushButton>(&dialog, "okButton")->click();
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].title, "Invalid Minimum Symbol Count");
  EXPECT_EQ(dialog.focusWidget(), Find<QLineEdit>(&dialog, "minimumSymbols"));
  EXPECT_EQ(dialog.Tabs()->currentIndex(), TRADE_TAB_FILTERS);
}

// The Results Database's cfg table cannot be written (the disk fails under it): OK warns that the
// settings were not saved, naming the first one, and the dialog stays open with the settings in
// use unchanged. Once the table can be written again, OK saves.
TEST_F(TradeSettingsDialogTest, OkThatCannotStoreASettingSaysSoAndStaysOpen) {
  const TradeSettings before = CurrentTradeSettings;
  TradeSettingsDialog dialog;
  dialog.show();
  Find<QLineEdit>(&dialog, "tradeAmount")->setText("777");
  {
    xbase::WriteFailure failing(0, "cfg.dbf");
    Find<QPushButton>(&dialog, "okButton")->click();
  }
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Settings Not Saved");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "The Trade Settings were not saved: 'Start Date' could not be written to the Results Database (setting "
            "32).  The settings stay as they were.");
  EXPECT_EQ(boxes_.Boxes()[0].flags, static_cast<unsigned>(MB_OK | MB_ICONWARNING));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Tabs()->currentIndex(), TRADE_TAB_GENERAL);
  EXPECT_EQ(CurrentTradeSettings.TradeAmount, before.TradeAmount);
  EXPECT_EQ(Setting(75), "10000");

  Find<QPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(CurrentTradeSettings.TradeAmount, 777);
  EXPECT_EQ(Setting(75), "777.00");
}

// The files this process writes may not grow past `bytes`, as on a full disk: the table engine's
// own write fails (EFBIG) where a file would get longer. The limit holds for root too.
class DialogFileSizeLimit {
 public:
  explicit DialogFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~DialogFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  DialogFileSizeLimit(const DialogFileSizeLimit&) = delete;
  DialogFileSizeLimit& operator=(const DialogFileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = nullptr;
};

// The Results Database's cfg table cannot grow: the settings that are stored already are
// rewritten in place (the dates), the first one that is not (the lead-up days) needs a new
// record and its write really fails. OK names it, puts the dates written before it back, keeps
// the settings in use and stays open; once the table can grow, the same OK saves everything.
TEST_F(TradeSettingsDialogTest, OkOnATableThatCannotGrowNamesTheSettingAndChangesNothing) {
  const TradeSettings before = CurrentTradeSettings;
  const std::string startBefore = Record(32);
  const std::string endBefore = Record(39);
  TradeSettingsDialog dialog;
  dialog.show();
  Find<QLineEdit>(&dialog, "tradeAmount")->setText("777");
  Find<QLineEdit>(&dialog, "leadUpDays")->setText("12");
  Find<QLineEdit>(&dialog, "startDate")->setText("01/03/2020");
  ASSERT_EQ(GetSettingInt(&ResultsDb, 115, 0), 0);
  const std::string table = ResultsDb.folder + "cfg.dbf";
  {
    DialogFileSizeLimit full(static_cast<rlim_t>(std::filesystem::file_size(table)));
    Find<QPushButton>(&dialog, "okButton")->click();
  }
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Settings Not Saved");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "The Trade Settings were not saved: 'Lead-Up Days' could not be written to the Results Database (setting "
            "115).  The settings stay as they were.");
  EXPECT_EQ(boxes_.Boxes()[0].flags, static_cast<unsigned>(MB_OK | MB_ICONWARNING));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Tabs()->currentIndex(), TRADE_TAB_GENERAL);
  EXPECT_EQ(std::memcmp(&before, &CurrentTradeSettings, sizeof before), 0);
  EXPECT_EQ(Record(32), startBefore);
  EXPECT_EQ(Record(39), endBefore);
  EXPECT_EQ(Setting(75), "10000");

  Find<QPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(CurrentTradeSettings.TradeAmount, 777);
  EXPECT_EQ(CurrentTradeSettings.LeadUpDays, 12);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 115, 0), 12);
  EXPECT_NE(Record(32), startBefore);
  EXPECT_EQ(Setting(75), "777.00");
}

// The Position Types button the user checks is what OK stores, and the side the runs then ask
// for is that button's side.
TEST_F(TradeSettingsDialogTest, ThePositionTypesButtonCheckedIsTheSideTheRunsAskFor) {
  struct Case {
    const char* button;
    int32_t stored;
    int32_t runSide;  // 1 long, 2 short, 0 either
  } cases[] = {
      {"Search for Short Positions Only", 1, 2},
      {"Search for Both Long and Short Positions", 2, 0},
      {"Search for Long Positions Only", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    TradeSettingsDialog dialog;
    QRadioButton* chosen = nullptr;
    for (QRadioButton* radio : dialog.findChildren<QRadioButton*>()) {
      if (radio->text().toStdString() == c.button) chosen = radio;
    }
    ASSERT_NE(chosen, nullptr);
    chosen->click();
    Find<QPushButton>(&dialog, "okButton")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0), c.stored);
    EXPECT_EQ(BuilderSideOfPositionTypes(GetSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0)), c.runSide);
    // Opened again, the dialog shows the choice.
    TradeSettingsDialog again;
    for (QRadioButton* radio : again.findChildren<QRadioButton*>()) {
      if (radio->text().toStdString() == c.button) {
        EXPECT_TRUE(radio->isChecked());
      }
    }
  }
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(TradeSettingsDialogTest, FilterRowsOpenAtTheirColumnAndFollowTheEnableBox) {
  ASSERT_EQ(PutSettingInt(&ResultsDb, 37, 0, 0), 0);
  ASSERT_EQ(PutSettingInt(&ResultsDb, 33, 0, 1), 0);
  ASSERT_EQ(PutSettingInt(&ResultsDb, 34, 0, 22), 0);  // the automatic Database Filter's 1PortAPR
  ASSERT_EQ(PutSettingString(&ResultsDb, 36, 0, "20"), 0);
  TradeSettingsDialog dialog;
  QComboBox* measure = Find<QComboBox>(&dialog, "measure0");
  EXPECT_EQ(measure->currentData().toInt(), 90);
  EXPECT_FALSE(measure->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>(&dialog, "filterValue0")->isEnabled());
  Find<QCheckBox>(&dialog, "filtersEnabled")->setChecked(true);
  EXPECT_TRUE(measure->isEnabled());
  EXPECT_TRUE(Find<QLineEdit>(&dialog, "filterValue0")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>(&dialog, "filterValue1")->isEnabled());
  Find<QPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 34, 0), 90);
  EXPECT_EQ(dialog.Saved().filtersActive, 1);
}

TEST_F(TradeSettingsDialogTest, LookupWritesTheChosenSymbolAndResultsUpdateMessage) {
  TradeSettingsDialog dialog;
  WhenModalShown([](QWidget* selection) {
    auto* list = selection->findChild<QListWidget*>();
    list->setCurrentRow(0);
    selection->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  Find<QPushButton>(&dialog, "benchmarkLookup")->click();
  EXPECT_EQ(Find<QLineEdit>(&dialog, "benchmark")->text().toStdString(), "SPY");

  dialog.ResultsUpdateDone(1);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Results Partially Updated");
  EXPECT_EQ(boxes_.Boxes()[0].text, kResultsPartiallyUpdatedText);
}

}  // namespace
}  // namespace mv::test
