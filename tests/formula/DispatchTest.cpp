// The call record and its dispatch: the value cell's layout, the parameter description,
// RunBuiltinFormula's gate, error texts and error flag, CallFormula's ordinals and work series,
// and the binding of every formula id to a routine that writes its own name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/AppState.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "FormulaFixture.h"

namespace mv {
namespace {

using test::FormulaFixture;

// Two cells take 32 bytes, so each cell is 16 bytes wide. SetValue on cells[1] must put the double
// at byte 16 and the valid marker at byte 16 + 8. The cells are zeroed first, so no nonzero byte
// can be left over from the stack.
TEST(ValuesLayoutTest, ValidByteSitsAtByteEight) {
  Values cells[2];
  std::memset(cells, 0, sizeof cells);
  SetValue(cells[1], 2.5);
  const auto* bytes = reinterpret_cast<const unsigned char*>(cells);
  EXPECT_EQ(sizeof cells, 32u);
  EXPECT_EQ(bytes[16 + 8], 89);
  double value;
  std::memcpy(&value, bytes + 16, sizeof value);
  EXPECT_EQ(value, 2.5);
}

// The 0x5a fill makes every field nonzero before the call. Each expectation therefore shows that
// ResetParamDescription wrote that field rather than finding it already zero.
TEST(ParamDescriptionTest, ResetLeavesNoBoundsAndNoSecondCount) {
  FormulaParamInfo info;
  std::memset(&info, 0x5a, sizeof info);
  ResetParamDescription(&info);
  EXPECT_EQ(info.paramCount, 0);
  EXPECT_EQ(info.altParamCount, -1);
  EXPECT_EQ(info.formulaId, 0);
  EXPECT_EQ(info.usage, 0);
  for (int i = 0; i < kFormulaParams; ++i) {
    EXPECT_EQ(info.minimum[i], kNoBound);
    EXPECT_EQ(info.maximum[i], kNoBound);
    EXPECT_EQ(info.isStatic[i], 0);
    EXPECT_EQ(info.paramType[i], 0);
    EXPECT_STREQ(info.paramName[i], "");
  }
}

// Every test starts with 60 random-walk bars from seed 7. TearDown puts SectorIndexesOff back to 0
// before the base teardown, so the gate turned on by the sector test does not outlast that test.
class DispatchTest : public FormulaFixture {
 protected:
  void SetUp() override {
    FormulaFixture::SetUp();
    UseBars(test::RandomWalkBars(60, 7));
  }
  void TearDown() override {
    SectorIndexesOff = 0;
    FormulaFixture::TearDown();
  }
};

// Describe mode fills the parameter record without computing anything. wlr reports id 99 and one
// static integer parameter, iDays, with a minimum of 1 and no upper bound. formulaCalled of 1
// shows the routine ran exactly once through RunBuiltinFormula.
TEST_F(DispatchTest, WlrDescribesItsParameter) {
  FormulaParamInfo info;
  FormulaCall call = Record(kFormulaWlr, kModeDescribe);
  call.paramInfo = &info;
  ASSERT_EQ(RunBuiltinFormula(call), 0);
  EXPECT_STREQ(call.name, "wlr");
  EXPECT_EQ(info.formulaId, 99);
  EXPECT_EQ(info.paramCount, 1);
  EXPECT_EQ(info.altParamCount, -1);
  EXPECT_EQ(info.resultType, 2);
  EXPECT_EQ(info.nodeKind, 3);
  EXPECT_EQ(info.paramType[0], 1);
  EXPECT_STREQ(info.paramName[0], "iDays");
  EXPECT_EQ(info.minimum[0], 1);
  EXPECT_EQ(info.maximum[0], kNoBound);
  EXPECT_EQ(info.isStatic[0], 1);
  EXPECT_EQ(info.usage, 0);
  EXPECT_EQ(context->formulaCalled, 1);
}

// Each pair shares one routine, which tells the two apart by the id in the record. That is why
// call.name and resultType differ by id (2 for high and low, 1 for the ds forms). Both forms have
// the same two parameters: a non-static dValue and a static iDays with a minimum of 1.
TEST_F(DispatchTest, HighAndDsHighShareARoutineAndTellThemselvesApart) {
  struct Case {
    int32_t id;
    const char* name;
    int32_t resultType;
  };
  for (Case c : {Case{6, "high", 2}, Case{153, "dshigh", 1}, Case{7, "low", 2}, Case{154, "dslow", 1}}) {
    FormulaParamInfo info;
    FormulaCall call = Record(c.id, kModeDescribe);
    call.paramInfo = &info;
    ASSERT_EQ(RunBuiltinFormula(call), 0);
    EXPECT_STREQ(call.name, c.name);
    EXPECT_EQ(info.formulaId, c.id);
    EXPECT_EQ(info.resultType, c.resultType) << c.name;
    EXPECT_EQ(info.paramCount, 2);
    EXPECT_STREQ(info.paramName[0], "dValue");
    EXPECT_EQ(info.paramType[0], 2);
    EXPECT_EQ(info.isStatic[0], 0);
    EXPECT_STREQ(info.paramName[1], "iDays");
    EXPECT_EQ(info.minimum[1], 1);
    EXPECT_EQ(info.isStatic[1], 1);
  }
}

// Ids with no routine, and ids outside the range, fail in both compute and describe mode. The
// failure sets the error flag and puts the id into the text. The flag is cleared before each call,
// so a 1 proves that this call set it.
TEST_F(DispatchTest, IdsWithoutARoutineAreUndefinedInEveryMode) {
  for (int32_t id : {43, 108, 226, 0, -3}) {
    for (int32_t mode : {kModeCompute, kModeDescribe}) {
      FormulaParamInfo info;
      FormulaCall call = Record(id, mode);
      call.paramInfo = mode == kModeDescribe ? &info : nullptr;
      context->errorFlag = 0;
      EXPECT_NE(RunBuiltinFormula(call), 0);
      EXPECT_EQ(context->errorFlag, 1);
      EXPECT_EQ(std::string(context->errorText), "Formula is undefined: " + std::to_string(id));
    }
  }
}

// Every id is bound to a routine that writes the id's own name and describes itself.
TEST_F(DispatchTest, EveryIdIsBoundToARoutineThatWritesItsName) {
  // built counts only the ids whose describe mode succeeds. An id can have a routine that writes
  // its name and still fail describe with the same undefined text as an id without a routine.
  int built = 0;
  for (int32_t id = kFirstFormulaId; id <= kLastFormulaId; ++id) {
    BuiltinRoutine routine = FormulaRoutine(id);
    // 43 and 108 are the ids in the range that have no routine at all; they are skipped rather
    // than called through a null pointer.
    if (id == 43 || id == 108) {
      EXPECT_EQ(routine, nullptr) << id;
      continue;
    }
    ASSERT_NE(routine, nullptr) << id;
    FormulaCall named = Record(id, kModeNameOnly);
    // The two custom ids take their name from the record, not from the id table. The test seeds
    // "MyFormula" and expects the same text back.
    if (id == kFormulaLibraryCustom || id == kFormulaScriptCustom) std::strcpy(named.name, "MyFormula");
    EXPECT_EQ(routine(named), 0) << id;
    const std::string expected =
        (id == kFormulaLibraryCustom || id == kFormulaScriptCustom) ? "MyFormula" : std::string(FormulaIdName(id));
    EXPECT_FALSE(expected.empty()) << id;
    EXPECT_EQ(std::string(named.name), expected) << id;

    FormulaParamInfo info;
    FormulaCall described = Record(id, kModeDescribe);
    described.paramInfo = &info;
    context->errorFlag = 0;
    context->errorText[0] = 0;
    if (id == kFormulaLibraryCustom || id == kFormulaScriptCustom) {
      // The custom formulas describe the formula named in the record: an unknown one fails.
      std::strcpy(described.name, "MyFormula");
      // No custom formula called MyFormula exists, so describe must fail. Each custom id reports
      // its own text: a missing library formula for one, a missing script for the other.
      EXPECT_NE(RunBuiltinFormula(described), 0) << id;
      EXPECT_EQ(std::string(context->errorText), id == kFormulaLibraryCustom
                                                     ? "The Custom Formula 'MyFormula' is undefined."
                                                     : "Unable to locate script for Custom Formula: MyFormula");
    } else if (RunBuiltinFormula(described) == 0) {
      ++built;
      EXPECT_EQ(info.formulaId, id);
    } else {
      EXPECT_EQ(context->errorFlag, 1) << id;
      EXPECT_EQ(std::string(context->errorText), "Formula is undefined: " + std::to_string(id));
    }
  }
  EXPECT_GE(built, 5);  // high, low, dshigh, dslow, wlr
}

// While SectorIndexesOff is 1, each of the four sector-dependent ids returns 1 in both modes. Each
// one formats the gate text with its own name. The 400-byte buffer holds the gate text plus a
// short name.
TEST_F(DispatchTest, SectorFormulasAreRefusedWhileSectorIndexesAreOff) {
  SectorIndexesOff = 1;
  const char* gate =
      "Formula %s( ) is available only when Sector Indexes are turned on.  See the Setups > System Settings "
      "menu, General tab for this setting.";
  struct Case {
    int32_t id;
    const char* name;
  };
  for (Case c : {Case{22, "abi"}, Case{107, "sector"}, Case{210, "totsymbols"}, Case{19, "advdecl"}}) {
    for (int32_t mode : {kModeCompute, kModeDescribe}) {
      FormulaParamInfo info;
      FormulaCall call = Record(c.id, mode);
      call.paramInfo = mode == kModeDescribe ? &info : nullptr;
      context->errorFlag = 0;
      EXPECT_EQ(RunBuiltinFormula(call), 1);
      EXPECT_EQ(context->errorFlag, 1);
      char expected[400];
      std::snprintf(expected, sizeof expected, gate, c.name);
      EXPECT_STREQ(context->errorText, expected);
    }
  }
  // Other formulas are not gated.
  ExpressionNode* node = Call(kFormulaWlr, Integer(14));
  // While the gate is on, a wlr compute and a describe of id 2 still succeed. The final check
  // confirms that no error text about Sector Indexes was left behind.
  EXPECT_EQ(Compute(node), 0);
  FormulaCall mov = Record(2, kModeDescribe);
  FormulaParamInfo info;
  mov.paramInfo = &info;
  EXPECT_EQ(RunBuiltinFormula(mov), 0);
  EXPECT_EQ(std::string(context->errorText).find("Sector Indexes"), std::string::npos);
}

TEST_F(DispatchTest, TheErrorFlagSurvivesARoutineThatUsesItPerBar) {
  // Leading bars without a close make the parameter evaluation set the flag inside the routine.
  bars[0].close = 0;
  bars[1].close = 0;
  ExpressionNode* node = Call(kFormulaHigh, Field(kNodeClose), Integer(3));
  // Compute creates the work series once. The loop then calls the routine directly with those
  // series, so that the flag's value before the call can be set by hand.
  ASSERT_EQ(Compute(node), 0);  // makes the work series
  for (int32_t before : {0, 1}) {
    FormulaCall call = Record(kFormulaHigh, kModeCompute, node->params[0], node->params[1]);
    // The series pointers are copied into the record in slot order, stopping at the first slot
    // without a series.
    for (int slot = 0; slot < kWorkGlobalSlots && context->workGlobal[slot]; ++slot) {
      call.series[slot] = context->workGlobal[slot];
    }
    // The flag starts at 0 and then at 1. The leading bars without a close set it during the
    // routine's parameter evaluation, yet the routine must hand it back exactly as it found it.
    context->errorFlag = before;
    context->formulaCalled = 0;
    EXPECT_EQ(RunBuiltinFormula(call), 0);
    EXPECT_EQ(context->errorFlag, before);
    EXPECT_EQ(context->formulaCalled, 1);
  }
  EXPECT_EQ(Series(0)[0].valid, 0);
  EXPECT_EQ(Series(0)[3].valid, 0);  // first value at f + n - 1 = 2 + 2
  EXPECT_EQ(Series(0)[4].valid, kValueValid);
}

// A mode of 0 only verifies the node. It returns 0 but uses no ordinal, allocates no work series
// and leaves the caller's text untouched.
TEST_F(DispatchTest, CallFormulaInVerifyModeComputesNothing) {
  ExpressionNode* node = Call(kFormulaWlr, Integer(5));
  char text[kErrorTextSize] = "untouched";
  EXPECT_EQ(CallFormula(node, 0, text, context), 0);
  EXPECT_EQ(context->callCounter, 0);
  EXPECT_EQ(context->workGlobal[0], nullptr);
  EXPECT_STREQ(text, "untouched");
}

// A compute call with ordinal k writes its result to slot k and uses slots k + 1 to k + 10 as
// scratch, eleven series in all. With ordinals 0 and 1, slots 0 to 11 exist and slot 12 does not.
TEST_F(DispatchTest, CallFormulaGivesEachCallItsOrdinalAndElevenSeries) {
  ExpressionNode* a = Call(kFormulaWlr, Integer(5));
  ExpressionNode* b = Call(kFormulaWlr, Integer(8));
  ASSERT_EQ(Compute(a), 0);
  ASSERT_EQ(Compute(b), 0);
  EXPECT_EQ(a->seriesSlot, 0);
  EXPECT_EQ(b->seriesSlot, 1);
  EXPECT_EQ(context->callCounter, 2);
  for (int slot = 0; slot <= 11; ++slot) EXPECT_NE(context->workGlobal[slot], nullptr) << slot;
  EXPECT_EQ(context->workGlobal[12], nullptr);
  // The scratch series the second call used are zero again over the symbol's bars.
  for (int slot = 2; slot <= 11; ++slot) {
    for (int32_t i = 0; i < symbol.barCount; ++i) {
      ASSERT_EQ(Series(slot)[i].value, 0) << slot;
      ASSERT_EQ(Series(slot)[i].valid, 0) << slot;
    }
  }
  // With 8 days, bar 7 is the first bar with a full window, and it holds a valid result in the
  // second call's slot 1.
  EXPECT_EQ(Series(1)[7].valid, kValueValid);
}

// Ordinal 237 needs slots 237 to 247, so it succeeds and slot 248 stays empty. After this call the
// counter is 238.
TEST_F(DispatchTest, OrdinalsUpTo237WorkAnd238IsTooLong) {
  context->callCounter = 237;
  ExpressionNode* last = Call(kFormulaWlr, Integer(5));
  char text[kErrorTextSize] = {};
  ASSERT_EQ(CallFormula(last, 1, text, context), 0) << text;
  EXPECT_EQ(last->seriesSlot, 237);
  EXPECT_NE(context->workGlobal[247], nullptr);
  EXPECT_EQ(context->workGlobal[248], nullptr);

  // Ordinal 238 would need slot 248. It is refused with return 1, the same text in the caller's
  // buffer and in the context, the flag set, and nothing allocated at slot 248.
  ExpressionNode* over = Call(kFormulaWlr, Integer(5));
  context->errorFlag = 0;
  EXPECT_EQ(CallFormula(over, 1, text, context), 1);
  EXPECT_STREQ(text, "WorkGlobal overlow.  Expression is too long.");
  EXPECT_STREQ(context->errorText, "WorkGlobal overlow.  Expression is too long.");
  EXPECT_EQ(context->errorFlag, 1);
  EXPECT_EQ(context->workGlobal[248], nullptr);
}

// Any negative counter fails before a slot is chosen. It returns 1 with the indexing text, for -1
// as well as for -5.
TEST_F(DispatchTest, ANegativeCounterIsAnIndexingError) {
  for (int32_t counter : {-5, -1}) {
    context->callCounter = counter;
    context->errorFlag = 0;
    char text[kErrorTextSize] = {};
    EXPECT_EQ(CallFormula(Call(kFormulaWlr, Integer(5)), 1, text, context), 1);
    EXPECT_STREQ(text, "WorkGlobal indexing error.  Please let the developers know of this error.");
    EXPECT_EQ(context->errorFlag, 1);
  }
}

TEST_F(DispatchTest, AnUndefinedRoutineFailsThroughCallFormulaWithItsText) {
  char text[kErrorTextSize] = {};
  // Id 43 has no routine in any family, so this stays true whatever families are built.
  EXPECT_EQ(CallFormula(Call(43, Integer(14)), 1, text, context), 1);
  EXPECT_STREQ(text, "Formula is undefined: 43");
  EXPECT_EQ(context->errorFlag, 1);
}

// UseBars is bypassed, so the symbol, its count and the context's prices are pointed at the 10300
// bars by hand. Compute then grows the work series from 10000 cells to exactly the bar count, and
// the last bar gets a valid value.
TEST_F(DispatchTest, WorkSeriesGrowWhenTheSymbolOutgrowsThem) {
  std::vector<Prices> many = test::RandomWalkBars(10300, 9);
  bars = many;
  symbol.prices = bars.data();
  symbol.barCount = 10300;
  context->prices = bars.data();
  ASSERT_EQ(Compute(Call(kFormulaWlr, Integer(14))), 0);
  EXPECT_EQ(context->workGlobalLength, 10300);
  EXPECT_EQ(Series(0)[10299].valid, kValueValid);
}

}  // namespace
}  // namespace mv
