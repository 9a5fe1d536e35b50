// The Calculation Builder from the formula fields of the formula windows, through the whole
// program: the Calculations window's formula takes a standard value, a custom formula's script
// an operator (offered there, and only there of the two).
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <string>

#include "WholeProgram.h"
#include "core/ui/DialogHelpers.h"
#include "formula/ui/CustomFormulaDialogs.h"
#include "formula/ui/FormulaEdit.h"
#include "formula/ui/TestValuesWindow.h"
#include "setups/CalculationBuilder.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "shell/ui/FrameWindow.h"

namespace mv {
namespace {

using program_test::WholeProgram;

// When the builder shows: how many displays it offers, then the first entry of `display` taken.
void WhenBuilderShown(int display, int* displays) {
  test::WhenModalShown([display, displays](QWidget* modal) {
    auto* builder = qobject_cast<CalculationBuilderDialog*>(modal);
    ASSERT_NE(builder, nullptr);
    *displays = builder->display->count();
    builder->display->setCurrentIndex(display);
    builder->list->setCurrentRow(0);
    builder->okButton->click();
  });
}

TEST_F(WholeProgram, TheCalculationsFormulaTakesWhatTheBuilderBuilt) {
  frame_->CommandAction(CMD_CALCULATIONS)->trigger();
  QMdiSubWindow* child = nullptr;
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return (child = FindMdiChild(frame_->MdiClient(), kTestValuesClass)); }));
  auto* window = dynamic_cast<TestValuesWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  window->formulaEdit->setPlainText("");
  int displays = 0;
  WhenBuilderShown(kDisplayStandardValues, &displays);
  window->findChild<QPushButton*>("builderButton")->click();
  // Formulas and standard values, no operators.
  EXPECT_EQ(displays, 2);
  EXPECT_EQ(window->formulaEdit->toPlainText().toStdString(), "close");
}

TEST_F(WholeProgram, ACustomFormulasScriptTakesAnOperatorFromTheBuilder) {
  int displays = 0;
  std::string script;
  // Setups > Custom Formula Setups, "&Add", the script page's "&Builder".
  test::WhenModalShown([&](QWidget* listing) {
    ASSERT_NE(qobject_cast<CustomFormulaListDialog*>(listing), nullptr);
    test::WhenModalShown([&](QWidget* modal) {
      auto* setup = qobject_cast<CustomFormulaSetupDialog*>(modal);
      ASSERT_NE(setup, nullptr);
      setup->scriptPage->script->setPlainText("close");
      setup->scriptPage->script->moveCursor(QTextCursor::End);
      WhenBuilderShown(kDisplayOperators, &displays);
      setup->scriptPage->findChild<QPushButton*>("builderButton")->click();
      script = setup->scriptPage->script->toPlainText().toStdString();
      setup->reject();
    });
    listing->findChild<QPushButton*>("Add")->click();
    qobject_cast<QDialog*>(listing)->reject();
  });
  frame_->CommandAction(CMD_CUSTOM_FORMULA_SETUPS)->trigger();
  EXPECT_EQ(displays, 3);
  EXPECT_EQ(script, "close > ");
}

}  // namespace
}  // namespace mv
