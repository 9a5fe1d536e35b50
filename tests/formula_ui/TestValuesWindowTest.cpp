// The Test Values window driven offscreen over real tables and price files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableView>

#include "SymbolTablesSupport.h"
#include "core/LookupCache.h"
#include "db/Settings.h"
#include "formula/EvalContext.h"
#include "formula/ui/FormulaEdit.h"
#include "formula/ui/TestValuesWindow.h"

namespace mv::test {
namespace {

class TestValuesWindowTest : public SymbolTablesTest {
 protected:
  void SetUp() override {
    SymbolTablesTest::SetUp();
    Create(SystemDb, TABLE_SAV);
    LoadPriceNames();
    LoadReservedVariables();
    LoadFunctionNames({});
    ASSERT_EQ(0, InitInterpreter());
    for (int32_t ident : {1, 3}) {
      std::vector<Prices> bars(40);
      for (int i = 0; i < 40; ++i) {
        bars[i].date = 20230101 + (i / 28) * 100 + i % 28;
        bars[i].close = ident * 100 + i;
        bars[i].open = bars[i].high = bars[i].low = bars[i].close;
        bars[i].volume = 10;
      }
      ASSERT_EQ(0, WritePriceFile(nullptr, ident, ident == 1 ? "MSFT" : "SPX", bars.data(), 40, 0));
    }
    ASSERT_EQ(0, PutLongSetting(&SystemDb, kTestValuesFormulaSetting, 0, "close - ref(close, -1)\r\n// change"));
  }
  void TearDown() override {
    ShutdownInterpreter();
    SymbolTablesTest::TearDown();
  }
  // Runs the event loop until `done` or ten seconds. True as soon as `done` was seen: a cell reads
  // empty while the worker holds the buffer, so asking again could see a busy row instead.
  template <class F>
  static bool WaitFor(F done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
      if (done()) return true;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
  }
  static QString Cell(TestValuesWindow& w, int row, int column) {
    return w.model->data(w.model->index(row, column), Qt::DisplayRole).toString();
  }
};

TEST_F(TestValuesWindowTest, CalculatesStepsAndRemembersTheChoice) {
  {
    TestValuesWindow window;
    int results = 0;
    QObject::connect(&window, &TestValuesWindow::ResultsShown, [&] { ++results; });
    EXPECT_EQ("[All Securities]", window.sectorCombo->currentText());
    ASSERT_EQ(2, window.symbolCombo->count());  // MSFT and AAPL, not the index
    EXPECT_EQ("MSFT\tMicrosoft", window.symbolCombo->currentText());
    ASSERT_TRUE(WaitFor([&] { return results == 1 && window.model->rowCount() == 40; }));
    EXPECT_EQ("", Cell(window, 0, 8));
    EXPECT_EQ("1.000000", Cell(window, 1, 8));
    EXPECT_EQ("101.00000", Cell(window, 1, 5));
    EXPECT_EQ("01/02/23", Cell(window, 1, 1));

    // Next on the last symbol wraps to the first; AAPL has no prices and shows no rows.
    window.StepSymbol(1);
    EXPECT_EQ("AAPL\tApple", window.symbolCombo->currentText());
    ASSERT_TRUE(WaitFor([&] { return results == 2; }));
    EXPECT_EQ(0, window.model->rowCount());
    window.StepSymbol(1);
    EXPECT_EQ("MSFT\tMicrosoft", window.symbolCombo->currentText());
    // Prev on the first sector wraps to the last (the fixed entries only here): "[All Sectors]".
    window.StepSector(-1);
    EXPECT_EQ("[All Sectors]", window.sectorCombo->currentText());
    window.StepSector(-1);
    EXPECT_EQ("[All Indexes]", window.sectorCombo->currentText());
    EXPECT_EQ("SPX\tS&P 500", window.symbolCombo->currentText());
    // Quick steps may skip the choices in between; the last one is shown.
    ASSERT_TRUE(WaitFor([&] { return window.model->rowCount() == 40 && Cell(window, 0, 5) == "300.00000"; }));
    ASSERT_TRUE(WaitFor([&] { return Cell(window, 1, 8) == "1.000000"; }));

    // A formula that does not compile: the compiler's message, no values, the prices stay.
    window.formulaEdit->setPlainText("close + (open");
    window.RequestCalculation();
    ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == 1; }));
    EXPECT_EQ("Error", boxes_.Boxes()[0].title);
    EXPECT_EQ("", Cell(window, 5, 8));
    EXPECT_EQ("305.00000", Cell(window, 5, 5));
    window.Verify();
    ASSERT_EQ(2u, boxes_.Count());
    EXPECT_EQ("Error in Calculation", boxes_.Boxes()[1].title);
    window.formulaEdit->setPlainText("close\n* 2");
    window.Calculate();
    ASSERT_TRUE(WaitFor([&] { return Cell(window, 1, 8) == "602.00000" || Cell(window, 1, 8) == "602.000000"; }))
        << Cell(window, 1, 8).toStdString();
    // A formula typed but never calculated is not remembered when the window closes.
    window.formulaEdit->setPlainText("close * 3");
  }
  std::string sector, symbol, formula;
  GetLongSetting(&SystemDb, kTestValuesSectorSetting, 0, &sector);
  GetLongSetting(&SystemDb, kTestValuesSymbolSetting, 0, &symbol);
  GetLongSetting(&SystemDb, kTestValuesFormulaSetting, 0, &formula);
  EXPECT_EQ("[All Indexes]", sector);
  EXPECT_EQ("SPX\tS&P 500", symbol);
  EXPECT_EQ("close\r\n* 2", formula);

  // A new window starts on the remembered choice.
  TestValuesWindow again;
  EXPECT_EQ("[All Indexes]", again.sectorCombo->currentText());
  EXPECT_EQ("SPX\tS&P 500", again.symbolCombo->currentText());
  EXPECT_EQ("close\r\n* 2", again.formulaEdit->StoredText());
}

}  // namespace
}  // namespace mv::test
