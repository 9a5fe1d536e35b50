// The Verify Scripts window over a program data folder that holds one broken formula in a setup
// of every kind: each is put to the String Correction dialog, repaired there by typing and OK,
// and the run completes with every repair written back (the failing OneClick storage row is
// deleted without a question).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/TrackedAlloc.h"
#include "db/CacheLoaders.h"
#include "db/RecordHelpers.h"
#include "db/ResultsRecords.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/ChartValues.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/ui/VerifyScriptsDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Answers every String Correction dialog with the repair of the formula it shows, typed into its
// editor, and records the dialog's type and error texts; re-arms itself for the next dialog.
struct EveryKindDialogDriver {
  // Keys are broken formulas exactly as the editor shows them, and values are the text typed in
  // their place. A formula missing from the map is cancelled, which ends the run, and is noted in
  // unexpected.
  std::map<std::string, std::string> repairs;
  // One entry per dialog, in the order the dialogs appeared.
  std::vector<std::string> shown;  // "type text: formula"
  // Holds the object names of modals that are not String Correction dialogs, plus notes on missing
  // errors or repairs. The test expects it to stay empty.
  std::vector<std::string> unexpected;
  // The driver re-arms itself after each dialog, so one armed action outlives the test; it must
  // not touch this driver, nor the dialogs of a later test, once the driver is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Clears the shared flag, so a callback still armed after the driver is destroyed returns
  // without touching it.
  ~EveryKindDialogDriver() { *alive = false; }

  // Registers a callback for the next modal. The lambda captures its own copy of the shared_ptr,
  // so the flag it reads stays valid after the driver is gone.
  void Arm() {
    test::WhenModalShown([this, alive = alive](QWidget* modal) {
      if (!*alive) return;
      auto* correction = qobject_cast<StringCorrectionDialog*>(modal);
      // Any other modal is closed and noted, so it cannot block the run.
      if (!correction) {
        unexpected.push_back(modal->objectName().toStdString());
        modal->close();
        return;
      }
      // The formula is read before anything is typed, so the original broken text is the key for
      // repairs and the text recorded in shown.
      const std::string formula = correction->Editor()->StoredText();
      std::string type = "?";
      const QList<QLabel*> labels = correction->findChildren<QLabel*>();
      // The type is taken from the label that follows a "Type:" label in findChildren order. The
      // bound i + 1 < size keeps labels[i + 1] in range, and "?" is kept if no such pair exists.
      for (int i = 0; i + 1 < labels.size(); ++i) {
        if (labels[i]->text() == "Type:") type = labels[i + 1]->text().toStdString();
      }
      // Every dialog is expected to show the error that raised it in a non-empty "originalError"
      // label.
      const QLabel* error = correction->findChild<QLabel*>("originalError");
      if (!error || error->text().isEmpty()) unexpected.push_back("no error for " + formula);
      shown.push_back(type + ": " + formula);
      // Re-arming before OK or Cancel is pressed puts the callback in place before the click can
      // lead to the next dialog.
      Arm();
      const auto it = repairs.find(formula);
      if (it == repairs.end()) {
        unexpected.push_back("no repair for " + formula);
        correction->findChild<QPushButton*>("cancelButton")->click();
        return;
      }
      // The repair is placed in the editor and confirmed with OK.
      correction->Editor()->SetStoredText(it->second);
      correction->findChild<QPushButton*>("okButton")->click();
    });
  }
};

class VerifyScriptsEveryKindDialogTest : public ::testing::Test {
 protected:
  // Builds one setup of each kind, each holding one formula the verifier rejects. Rows that point
  // to other rows share idents: signal system to signal setup 4, dynamic strategy to OneClick
  // setup 5, combination result to strategy 3.
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    // The sector exists in both databases, so only the formulas are questioned, never a sector.
    SectorRecord sector{};
    sector.grp_ident = 11;
    test::Text(sector.grp_name, "Tech Leaders");
    test::Put(SecuritiesDb, sector);
    test::Put(SystemDb, sector);

    CustomFormulaRecord script{};
    test::Text(script.name, "Broken");
    script.type = 1;
    test::Text(script.script, "x 1; Broken = x;");
    test::Put(SystemDb, script);

    auto signal = std::make_unique<SignalSetup>();
    signal->ident = 4;
    test::Text(signal->name, "Morning List");
    test::Put(SystemDb, *signal);
    auto system = std::make_unique<SignalSystem>();
    system->sig_ident = 4;
    test::Text(system->name, "System A");
    test::Text(system->entry_str, "close > nosuch");
    test::Put(SystemDb, *system);

    auto strategy = std::make_unique<StrategySetup>();
    strategy->ident = 3;
    test::Text(strategy->name, "Swing");
    test::Text(strategy->exit_str, "close < nosuch");
    test::Put(SystemDb, *strategy);

    auto oneClick = std::make_unique<OneClickSetup>();
    oneClick->ident = 5;
    test::Text(oneClick->name, "Weekly");
    test::Put(SystemDb, *oneClick);
    auto dynamic = std::make_unique<DynamicStrategy>();
    dynamic->ocs_ident = 5;
    dynamic->ident = 1;
    // The dialog shows "close / nosuch" and the stored result reads ">close / open", so the
    // leading '>' stays outside the text the dialog edits.
    test::Text(dynamic->rank, ">close / nosuch");
    test::Put(SystemDb, *dynamic);

    auto chart = std::make_unique<ChartRecord>();
    test::Text(chart->name, "Daily");
    ChartValue calc;
    calc.kind = 2;
    calc.formula = "mov(close, 30, nosuch)";
    // Ten '|' fields come before the calculated value, which is why the read-back below looks for
    // its formula at items[10].
    test::Text(chart->data, ("0|100.000000|5|Tech Leaders||0|0|0|0|0|" + FormatChartValue(calc) + ";").c_str());
    test::Put(SystemDb, *chart);

    auto search = std::make_unique<AutoSearchSetup>();
    search->grp_ident = 1;
    test::Text(search->grp_name, "Search");
    std::string orderTypes;
    // Packs the entry and exit formulas with the kinds 1 and 2. The read-back expects "open * 1.01
    // 12": the repaired entry followed by both kinds.
    FormatOrderTypes(orderTypes, "open * nosuch", "close * 0.99", 1, 2);
    test::Text(search->conditions, orderTypes.c_str());
    test::Put(SystemDb, *search);

    auto rule = std::make_unique<TradingRule>();
    rule->ident = 1;
    test::Text(rule->name, "Breakout");
    test::Text(rule->entry_str, "nosuchthing(high) > 1");
    test::Put(SystemDb, *rule);

    // OneClick setup 5 keeps its stored results in a table of its own under oneclick/5/ in the
    // data folder. storage_ is pointed there before the table is created.
    const std::string storage = GetDataFolder() + "oneclick/5/";
    std::filesystem::create_directories(storage);
    storage_.folder = storage;
    test::Create(storage_, TABLE_OCR);
    auto stored = std::make_unique<OneClickResult>();
    stored->ident = 1;
    test::Text(stored->sect_name, "All Securities");
    test::Text(stored->entry_str, "nosuchthing(low) > 1");
    test::Put(storage_, *stored);

    auto screen = std::make_unique<ScreenerSetup>();
    test::Text(screen->name, "Movers");
    test::Text(screen->selection, "close > nosuch");
    test::Put(SystemDb, *screen);

    OneClickField field{};
    field.ident = 5;
    test::Text(field.name, "Unknown");
    test::Text(field.def, "$F_NoSuchValue / 2");
    test::Put(SystemDb, field);

    CustomColumn column{};
    column.ident = 1;
    test::Text(column.name, "Ratio");
    test::Text(column.def, "($F_NetProfit / $F_MaxDrawD");
    test::Text(column.desc, "a column");
    test::Put(SystemDb, column);

    auto result = std::make_unique<CombinationResult>();
    result->ident = 7;
    result->str_ident = 3;
    test::Text(result->entry_string, "close > nosuchthing(open)");
    // str_ident 3 ties the result to strategy 3 "Swing".
    test::Put(ResultsDb, *result);
  }
  void TearDown() override { ShutDownProgram(); }

  // This handle is the only one that reaches the OneClick storage table, both for the write here
  // and for the read-back in the test.
  TableHandle storage_;
  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
};

TEST_F(VerifyScriptsEveryKindDialogTest, EveryKindIsRepairedThroughTheStringCorrectionDialog) {
  EveryKindDialogDriver driver;
  driver.repairs = {
      {"x 1; Broken = x;", "Broken = close;"},
      {"close > nosuch", "close > open"},  // the signal system's entry and the Screener's selection
      {"close < nosuch", "close < open"},
      {"close / nosuch", "close / open"},
      {"mov(close, 30, nosuch)", "mov(close, 30, simple)"},
      {"open * nosuch", "open * 1.01"},
      {"nosuchthing(high) > 1", "high > 1"},
      {"$F_NoSuchValue / 2", "$F_AvgAnnReturn / 2"},
      {"($F_NetProfit / $F_MaxDrawD", "$F_NetProfit / $F_MaxDrawD"},
      {"close > nosuchthing(open)", "close > open"},
  };
  // Current Results is checked so the one combination result in ResultsDb is counted, giving "0 of
  // 1" below, and then verified.
  VerifyScriptsDialog dialog;
  dialog.show();
  dialog.CurrentResultsBox()->setChecked(true);
  EXPECT_EQ(dialog.StepLabel(kVerifyOneClickFields)->text(), "0 of 1");
  EXPECT_EQ(dialog.StepLabel(kVerifyCustomColumns)->text(), "0 of 1");
  EXPECT_EQ(dialog.StepLabel(kVerifyResults)->text(), "0 of 1");
  // Armed just before the run, so only the run's modals reach the driver.
  driver.Arm();
  dialog.VerifyButton()->click();
  // gtest evaluates the streamed message only on failure, when unexpected has at least one entry.
  EXPECT_TRUE(driver.unexpected.empty()) << driver.unexpected.front();
  // This is the order in which the run visits the kinds. "close > nosuch" is asked twice, once for
  // the signal system and once for the Screener setup, and both take the same repair from the map.
  // The OneClick stored row's formula is never shown.
  EXPECT_EQ(driver.shown, (std::vector<std::string>{
                              "Custom Formula Script: x 1; Broken = x;",
                              "Signal System: close > nosuch",
                              "Strategy: close < nosuch",
                              "Dynamic Trading Strategy: close / nosuch",
                              "Chart: mov(close, 30, nosuch)",
                              "AutoSearch: open * nosuch",
                              "Trading Rules: nosuchthing(high) > 1",
                              "Screener Setup: close > nosuch",
                              "OneClick Evaluation Field: $F_NoSuchValue / 2",
                              "Custom Column: ($F_NetProfit / $F_MaxDrawD",
                              "Combination Result: close > nosuchthing(open)",
                          }));
  EXPECT_EQ(dialog.StatusLabel()->text(), "Complete.");
  for (int step = 0; step < kVerifyStepCount; ++step) {
    // Every kind holds one row; Multi-Systems and OneClick sectors hold sector references only.
    const bool one = step != kVerifyMultiSystems && step != kVerifyOneClickSectors;
    // VerifyStepLabel(step) names the failing step in the message.
    EXPECT_EQ(dialog.StepLabel(step)->text().toStdString(), one ? "1 of 1" : "0 of 0") << VerifyStepLabel(step);
  }
  EXPECT_EQ(dialog.Bar()->value(), dialog.Bar()->maximum());
  // Only the last box is checked, and it must be the completion message.
  ASSERT_GE(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes().back().text, "All formulas within Morvelandium have now been verified.");

  // What the run wrote, read back from the tables.
  std::vector<std::string> stored;
  // The read-back runs in the order of shown, with one formula per table taken from the field that
  // held the broken text.
  ForEachStoredRow<CustomFormulaRecord>(&SystemDb, TABLE_USR, [&](const auto& r) { stored.emplace_back(r.script); });
  ForEachStoredRow<SignalSystem>(&SystemDb, TABLE_SGS, [&](const auto& r) { stored.emplace_back(r.entry_str); });
  ForEachStoredRow<StrategySetup>(&SystemDb, TABLE_STR, [&](const auto& r) { stored.emplace_back(r.exit_str); });
  ForEachStoredRow<DynamicStrategy>(&SystemDb, TABLE_DYN, [&](const auto& r) { stored.emplace_back(r.rank); });
  ForEachStoredRow<ChartRecord>(&SystemDb, TABLE_CHT, [&](const auto& r) {
    const std::vector<ChartItem> items = ParseChartValues(r.data);
    // A missing chart item or one without a value gives "", so the comparison below fails visibly
    // instead of reading out of range.
    stored.push_back(items.size() > 10 && items[10].value ? items[10].value->formula : "");
  });
  ForEachStoredRow<AutoSearchSetup>(&SystemDb, TABLE_GRP, [&](const auto& r) {
    std::string entry, exit;
    int32_t entryKind = 0, exitKind = 0;
    // ParseOrderTypes reverses FormatOrderTypes. The two kinds are appended as digits after the
    // entry formula.
    ParseOrderTypes(r.conditions, entry, exit, entryKind, exitKind);
    stored.push_back(entry + " " + std::to_string(entryKind) + std::to_string(exitKind));
  });
  ForEachStoredRow<TradingRule>(&SystemDb, TABLE_COM, [&](const auto& r) { stored.emplace_back(r.entry_str); });
  // This read adds nothing: the expected list goes straight from "high > 1" to the Screener's
  // "close > open", so the stored OneClick row is gone after the run.
  ForEachStoredRow<OneClickResult>(&storage_, TABLE_OCR, [&](const auto& r) { stored.emplace_back(r.entry_str); });
  ForEachStoredRow<ScreenerSetup>(&SystemDb, TABLE_SCR, [&](const auto& r) { stored.emplace_back(r.selection); });
  ForEachStoredRow<OneClickField>(&SystemDb, TABLE_OCF, [&](const auto& r) { stored.emplace_back(r.def); });
  ForEachStoredRow<CustomColumn>(&SystemDb, TABLE_VW2, [&](const auto& r) { stored.emplace_back(r.def); });
  // A combination result may keep its texts in memos. The four pointers are cleared before
  // ReadResultMemos fills them, the entry memo is used when one was read (otherwise the fixed
  // field), and each text is then released with FreeTracked.
  ForEachStoredRow<CombinationResult>(&ResultsDb, TABLE_ITR, [&](const CombinationResult& row) {
    auto r = std::make_unique<CombinationResult>(row);
    r->entryText = r->exitText = r->rankText = r->conditionsText = nullptr;
    ASSERT_EQ(ReadResultMemos(&ResultsDb, r.get(), 0), 0);
    stored.emplace_back(r->entryText ? r->entryText : r->entry_string);
    for (char* heap : {r->entryText, r->exitText, r->rankText, r->conditionsText}) FreeTracked(heap);
  });
  EXPECT_EQ(stored, (std::vector<std::string>{
                        "Broken = close;", "close > open", "close < open", ">close / open", "mov(close, 30, simple)",
                        "open * 1.01 12", "high > 1", "close > open", "$F_AvgAnnReturn / 2",
                        "$F_NetProfit / $F_MaxDrawD", "close > open"}));
  // The windows compute the corrected custom column.
  CustomColumn cached{};
  // GetCustomColumn is read instead of the table. This shows that the copy the windows look up
  // also holds the repaired definition.
  ASSERT_EQ(GetCustomColumn(1, cached), 0);
  EXPECT_STREQ(cached.def, "$F_NetProfit / $F_MaxDrawD");
  EXPECT_EQ(ProcessorPaused.load(), 0);
}

// A definition is edited without the formula Builder, within the 1,000 characters its table keeps,
// and its Verify speaks as the setup dialogs of definitions do.
TEST(DefinitionCorrectionDialogTest, TheEditorFitsADefinition) {
  test::RecordingMessageBox boxes;
  StringCorrectionRequest request;
  // A custom column definition kind, labelled as that kind.
  request.stringKind = kCustomColumnDefinition;
  request.kindLabel = StringKindLabel(kCustomColumnDefinition);
  request.formula = "($F_NetProfit";
  StringCorrectionDialog dialog(nullptr, request);
  // Definitions get no Builder, so its button is hidden.
  EXPECT_TRUE(dialog.findChild<QPushButton*>("builderButton")->isHidden());
  dialog.Editor()->SetStoredText("$F_NetProfit / 2");
  // The valid definition gives exactly one box, with the wording and title the definition setup
  // dialogs use.
  dialog.VerifyText();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "No errors were found.");
  EXPECT_EQ(boxes.Boxes()[0].title, "String Verified");
  // 1200 characters are cut to the 1000 the table keeps.
  dialog.Editor()->SetStoredText(std::string(1200, '1'));
  EXPECT_EQ(dialog.Editor()->StoredText().size(), 1000u);
}

}  // namespace
}  // namespace mv
