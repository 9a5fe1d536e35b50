// The walk-forward windows over a real data folder: the template chooser with its refusals and
// the remembered choice, the OneClick Setup dialog in walk-forward mode storing the setup with its
// Trading Rule and AutoSearch setup, and the notice that shows once until turned off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "OneClickFixture.h"
#include "db/CombinationCounts.h"
#include "db/LocalHandle.h"
#include "db/Settings.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/WalkForward.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "oneclick/ui/WalkForwardDialogs.h"

namespace mv {
namespace {

// Adds to the OneClick fixture a securities folder with two sectors of 200 symbols each, a pinned
// price-date range, and a strategy whose one variable @Days the walk-forward request points at;
// the dialogs read all of this when they open.
class WalkForwardDialogsTest : public test::OneClickFixture {
 protected:
  void SetUp() override {
    OneClickFixture::SetUp();
    // Each table must exist before any dialog opens; an ASSERT failure here ends SetUp early and
    // the test body is skipped.
    for (TableType t : {TABLE_CFG, TABLE_LNK, TABLE_COM}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "securities"), 0);
    for (TableType t : {TABLE_SYM, TABLE_PGP}) ASSERT_EQ(EnsureTable(&SecuritiesDb, t), 0);
    for (const char* sector : {"Tech", "Banks"}) {
      SectorRecord s{};
      std::snprintf(s.grp_name, sizeof s.grp_name, "%s", sector);
      s.grp_ident = sector[0];
      s.sym_count = 200;
      ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &s, nullptr), 0);
    }
    // The first and last price dates are process-wide, so they are saved here and put back in
    // TearDown before being pinned to a fixed range.
    savedFirst_ = FirstPriceDate.load();
    savedLast_ = LastPriceDate.load();
    FirstPriceDate = 20150102;
    LastPriceDate = 20241231;
    // Zeroing the whole record first means every field not set below starts at zero.
    std::memset(strategy_.get(), 0, sizeof *strategy_);
    std::snprintf(strategy_->entry_str, sizeof strategy_->entry_str, "CLOSE > MAX(HIGH, @Days)");
    std::snprintf(strategy_->exit_str, sizeof strategy_->exit_str, "CLOSE < MIN(LOW, @Days)");
    // From 5 to 5000 by 5 gives (5000 - 5) / 5 + 1 = 1000 values, the "1,000" combinations the
    // walk-forward dialog is expected to show.
    std::snprintf(strategy_->variables, sizeof strategy_->variables, "@Days,5,5000,5");
    request_.strategy = strategy_.get();
    // The request's window lies inside the pinned price range; side 1 and the "Tech" sector are
    // what the dialog is expected to preselect.
    request_.start = DateIntToDayNumber(20180102);
    request_.end = DateIntToDayNumber(20201231);
    request_.side = 1;
    request_.sectorName = "Tech";
  }
  // Drops the securities handle and clears its folder, so a later test does not reuse a handle
  // left open on this test's data folder.
  void TearDown() override {
    FirstPriceDate = savedFirst_;
    LastPriceDate = savedLast_;
    ResetTableHandle(&SecuritiesDb);
    SecuritiesDb.folder.clear();
    OneClickFixture::TearDown();
  }
  // A stored setup with one field per performance page, read back as the chooser gives it.
  std::unique_ptr<OneClickSetup> StoredTemplate(int32_t ident, const char* name) {
    // The setup spans the pinned price range with optimisation on, and it is given one
    // strategy-performance field and one multi-system field. EXPECT is used rather than ASSERT
    // because this helper returns a value.
    auto setup = NewOneClickSetup(DateIntToDayNumber(20150102), DateIntToDayNumber(20241231), 0, 0);
    std::snprintf(setup->name, sizeof setup->name, "%s", name);
    setup->ident = ident;
    setup->doopt = 1;
    EXPECT_EQ(InsertOneClickSetup(nullptr, setup.get(), nullptr), 0);
    EXPECT_EQ(ReplaceOneClickFields(nullptr, ident, {NewOneClickField(kStrategyPerformanceField)},
                                    {NewOneClickField(kMultiSystemPerformanceField)}),
              0);
    return setup;
  }
  // Waits at most `ms` for the walk-forward notice; once it is up (inside its own modal loop)
  // `answer` runs on it. Returns whether it came up.
  static bool AnswerNotice(int ms, const std::function<void(WalkForwardNoticeDialog*)>& answer) {
    bool seen = false;
    QTimer poll;
    // The poll runs from a timer because the notice blocks in its own modal loop; only a callback
    // fired from inside that loop can reach it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* notice = qobject_cast<WalkForwardNoticeDialog*>(w);
        // `seen` stops `answer` from running a second time while the notice is still visible on
        // later ticks.
        if (!notice || !notice->isVisible() || seen) continue;
        seen = true;
        answer(notice);
      }
    });
    // It ticks every 10 ms, and each processEvents call below runs for at most 20 ms, so the
    // deadline is checked often.
    poll.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!seen && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return seen;
  }

  DateInt savedFirst_ = 0;
  DateInt savedLast_ = 0;
  std::unique_ptr<StrategySetup> strategy_ = std::make_unique<StrategySetup>();
  WalkForwardRequest request_;
};

// Accepting with an empty list must raise the "No Items" box and leave the dialog open. With two
// setups stored, the saved choice preselects its setup even though its case differs. Choosing
// index 0 writes ident 1 into the buffer, and a new chooser then opens on "Alpha".
TEST_F(WalkForwardDialogsTest, TheChooserRefusesAnEmptyListAndRemembersTheChoice) {
  auto buffer = std::make_unique<OneClickSetup>();
  {
    CreateWalkForwardDialog empty(nullptr, buffer.get());
    EXPECT_EQ(empty.windowTitle(), "Create Walk-Forward Analysis");
    EXPECT_EQ(empty.setups->count(), 0);
    empty.show();
    empty.accept();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No items are currently selected.");
    EXPECT_EQ(boxes.Boxes()[0].title, "No Items");
    EXPECT_TRUE(empty.isVisible());
  }
  (void)StoredTemplate(1, "Alpha");
  (void)StoredTemplate(2, "Beta");
  // The remembered choice is stored in upper case while the setup is named "Beta".
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_WALK_FORWARD_TEMPLATE, 0, "BETA"), 0);
  CreateWalkForwardDialog chooser(nullptr, buffer.get());
  EXPECT_EQ(chooser.setups->currentText(), "Beta");
  chooser.setups->setCurrentIndex(0);
  chooser.show();
  chooser.accept();
  EXPECT_FALSE(chooser.isVisible());
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(buffer->ident, 1);
  CreateWalkForwardDialog again(nullptr, buffer.get());
  EXPECT_EQ(again.setups->currentText(), "Alpha");
}

TEST_F(WalkForwardDialogsTest, WalkForwardModeOpensWithTheRequestAndStoresTheSetupWithItsRule) {
  auto buffer = StoredTemplate(3, "Template");
  // An empty name, the template flag and a walk-forward request together make the dialog open in
  // walk-forward mode.
  buffer->name[0] = '\0';
  buffer->isTemplate = 1;
  buffer->walkForward = &request_;
  {
    OneClickSetupDialog dialog(nullptr, buffer.get());
    dialog.show();
    // The name is prefilled with the prefix and the cursor is placed after its four characters,
    // ready for typing.
    EXPECT_EQ(dialog.name->text(), "WFA ");
    EXPECT_EQ(dialog.name->cursorPosition(), 4);
    ASSERT_EQ(dialog.autoSearch->count(), 1);
    EXPECT_EQ(dialog.autoSearch->currentText(), "(TO BE CREATED)");
    EXPECT_FALSE(dialog.autoSearch->isEnabled());
    EXPECT_TRUE(dialog.sides[1]->isChecked());
    EXPECT_FALSE(dialog.sides[2]->isChecked());
    EXPECT_EQ(dialog.maxStrategies->value(), 1);
    EXPECT_FALSE(dialog.optimize->isChecked());
    EXPECT_TRUE(dialog.useDynamic->isChecked());
    EXPECT_TRUE(dialog.adjustAlternate->isChecked());
    EXPECT_TRUE(dialog.protectAlternate->isChecked());
    EXPECT_TRUE(dialog.selectedSectors->isChecked());
    for (int r = 0; r < dialog.sectors->count(); ++r) {
      EXPECT_EQ(dialog.sectors->item(r)->data(kSectorCheckedRole).toBool(), dialog.sectors->item(r)->text() == "Tech");
    }
    EXPECT_EQ(dialog.possible->text(), "1,000");
    // The notice comes up by itself; turned off, it stays away from later setups.
    QString title;
    // The notice is not opened by the test; it must appear within five seconds of the dialog being
    // shown.
    ASSERT_TRUE(AnswerNotice(5000, [&](WalkForwardNoticeDialog* notice) {
      title = notice->windowTitle();
      notice->dontShow->setChecked(true);
      notice->accept();
    }));
    EXPECT_EQ(title, "Walk-Forward Analysis Help");
    // Ticking "don't show" stores the setting at once, before the dialog itself is accepted.
    EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_WALK_FORWARD_NOTICE_OFF, 0), 1);

    dialog.accept();
    // On failure, the first box's text is streamed so the refusal shows in the log.
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    EXPECT_FALSE(dialog.isVisible());
  }
  auto stored = std::make_unique<OneClickSetup>();
  std::string error;
  // The setup is found under "WFA" even though the name field showed "WFA ".
  ASSERT_EQ(ReadOneClickSetupByName(nullptr, "WFA", stored.get(), &error), 0);
  EXPECT_EQ(stored->ls, 1);
  EXPECT_EQ(stored->maxstrat, 1);
  EXPECT_EQ(stored->begdate, request_.start);
  EXPECT_NE(stored->autosearch, 0);
  EXPECT_EQ(ReadOneClickSectors(stored->ident), std::vector<std::string>{"Tech"});
  {
    // The lock is scoped so that it is released before the next dialog opens.
    LockedLocalHandle local(&SystemDb);
    EXPECT_TRUE(TradingRuleNamed(local.get(), "WFA"));
    EXPECT_TRUE(AutoSearchNamed(local.get(), "WFA"));
  }

  // The next walk-forward setup: no notice; the same name is refused, the dialog stays.
  OneClickSetupDialog next(nullptr, buffer.get());
  next.show();
  // 800 ms with no notice shows that the stored setting keeps it away.
  EXPECT_FALSE(AnswerNotice(800, [](WalkForwardNoticeDialog* notice) { notice->reject(); }));
  // "Trend" lacks the required prefix, so accept refuses it and the dialog stays up.
  next.name->setText("Trend");
  next.accept();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "For organization, names for Walk-Forward Analyses must begin with 'WFA:'.");
  EXPECT_TRUE(next.isVisible());
}

}  // namespace
}  // namespace mv
