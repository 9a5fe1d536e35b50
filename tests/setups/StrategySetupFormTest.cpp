// The Strategy Setup dialog's logic on real tables: what it shows on opening, OK's refusals in
// their order, and the rows it stores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SetupsFixture.h"
#include "core/AppState.h"
#include "db/Settings.h"
#include "setups/Groups.h"
#include "setups/Strategies.h"
#include "setups/StrategySetupForm.h"

namespace mv {
namespace {

// Ensures the TABLE_STG and TABLE_CFG tables exist and fixes CurrentDatabaseIdentity at 77 so
// stored rows' src_ctr can be checked; TearDown puts the saved identity back so other tests do not
// see 77.
class StrategySetupFormTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_STG, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    savedIdentity_ = CurrentDatabaseIdentity.load();
    CurrentDatabaseIdentity = 77;
  }
  void TearDown() override {
    CurrentDatabaseIdentity = savedIdentity_;
    SetupsFixture::TearDown();
  }
  // A new form's defaults plus a name and two compiling formulas, so OK refuses it only for what a
  // test changes.
  static StrategyForm Valid(const char* name) {
    StrategyForm form = OpenStrategyForm(nullptr, false);
    form.name = name;
    form.entry = "close > ref(close, 1)";
    form.exit = "close < ref(close, 1)";
    return form;
  }
  // `formula` followed by lines holding only "//", up to `length` characters as an editor
  // counts them.
  static std::string LinesOfComments(const std::string& formula, size_t length) {
    std::string text = formula;
    while (text.size() + 3 <= length) text += "\n//";
    return text;
  }
  int32_t savedIdentity_ = 0;
};

// Each case shows the first refusal its name meets, so the order of the checks is fixed by the
// list.
TEST_F(StrategySetupFormTest, NewNamesAreRefusedInOrder) {
  AddStrategy("Visible", 1);
  // The third argument makes it hidden, as the expected "Hidden Strategy" message shows.
  AddStrategy("Tucked Away", 2, 1);
  struct Case {
    const char* name;
    const char* text;  // "" when the name passes
    const char* caption;
  };
  // Names are trimmed before the checks ("   " counts as empty, "tucked away  " is reported
  // without its spaces); reserved prefixes and names in use match whatever the case; "a'b\\c" is
  // refused naming only the apostrophe.
  const Case cases[] = {
      {"   ", "A 'Strategy Name' entry is required.", "Field Validation"},
      {"a'b\\c", "The character ' is not allowed in the 'Strategy Name'.", "Invalid Character"},
      {"[Random Sectors]", "The entered Strategy Name is reserved.", "Reserved Name"},
      {"$CurSector", "The entered Strategy Name is reserved.", "Reserved Name"},
      {"oc: mine", "Strategy Names cannot begin with \"OC:\".  This prefix is reserved for OneClick processing.",
       "Reserved Prefix"},
      {"Ar:x", "Strategy Names cannot begin with \"AR:\".  This prefix is reserved for OneClick processing.",
       "Reserved Prefix"},
      {"VISIBLE", "The Strategy Name \"VISIBLE\" is already in use.  Please select a unique name.", "Name In Use"},
      {"tucked away  ",
       "The Strategy Name \"tucked away\" is already in use by a Hidden Strategy.  Please select a unique name.",
       "Name In Use"},
      {"Fresh", "", ""},
  };
  for (const Case& c : cases) {
    StrategySetup saved{};
    const VerifyResult r = SaveStrategyForm(nullptr, Valid(c.name), nullptr, &saved);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.caption, c.caption) << c.name;
    // Every name refusal sends the focus to the name item on the General tab.
    if (*c.text != '\0') {
      EXPECT_EQ(r.tab, kStrategyGeneralTab) << c.name;
      EXPECT_EQ(r.focus, kStrategyNameItem) << c.name;
    }
  }
  ASSERT_NE(FindStrategy("Fresh"), nullptr);
  // "Fresh" takes ident 3, after the rows with idents 1 and 2.
  EXPECT_EQ(FindStrategy("Fresh")->ident, 3);
}

TEST_F(StrategySetupFormTest, OpeningReadsBackWhatWasStored) {
  const StrategyForm fresh = OpenStrategyForm(nullptr, false);
  // A new form has an editable name, uses the last rather than the first, ranks alphabetically and
  // prices both orders at the next day's open.
  EXPECT_TRUE(fresh.nameEditable);
  EXPECT_TRUE(fresh.useLast);
  EXPECT_FALSE(fresh.useFirst);
  EXPECT_TRUE(fresh.alphabetical);
  EXPECT_EQ(fresh.entryPrice, "ref(open, 1)");
  EXPECT_EQ(fresh.exitPrice, "ref(open, 1)");

  const int32_t group = GetOrCreateStrategyGroup(nullptr, "Swing", 5, 0);
  auto s = Strategy("Stored", 9);
  // Line ends stored as \r\n open as \n.
  std::strcpy(s->entry_str, "// rising\r\nclose > 1");
  std::strcpy(s->variables, "");
  s->stg[1] = group;
  s->use_first = 1;
  s->hidden = 1;
  // A leading '<' opens as a descending custom rank with the sign removed; an empty rank opens as
  // alphabetical.
  std::strcpy(s->rank, "<rsi(14)");
  // "00", then after each form feed an order digit followed by its price, the entry's first and
  // the exit's second; the empty parts after them are ignored.
  std::strcpy(s->conditions, "00\f2close * 1.02\f1$entryprice * 1.10\f\f");
  StrategyForm form = OpenStrategyForm(s.get(), false);
  EXPECT_FALSE(form.nameEditable);
  EXPECT_EQ(form.name, "Stored");
  EXPECT_EQ(form.entry, "// rising\nclose > 1");
  EXPECT_EQ(form.groups[0], "");
  EXPECT_EQ(form.groups[1], "Swing");
  EXPECT_TRUE(form.useFirst);
  EXPECT_FALSE(form.useLast);
  EXPECT_TRUE(form.hidden);
  EXPECT_FALSE(form.alphabetical);
  EXPECT_TRUE(form.descending);
  EXPECT_EQ(form.rankFormula, "rsi(14)");
  EXPECT_EQ(form.entryOrder, 2);
  EXPECT_EQ(form.entryPrice, "close * 1.02");
  EXPECT_EQ(form.exitOrder, 1);
  EXPECT_EQ(form.exitPrice, "$entryprice * 1.10");
  // Opening the same row as a copy makes the name editable again.
  EXPECT_TRUE(OpenStrategyForm(s.get(), true).nameEditable);

  // Fewer than two form feeds: both prices are the next day's open at Market.
  for (const char* conditions : {"", "00\f1close"}) {
    std::strcpy(s->conditions, conditions);
    form = OpenStrategyForm(s.get(), false);
    EXPECT_EQ(form.entryOrder, 0) << conditions;
    EXPECT_EQ(form.exitOrder, 0) << conditions;
    EXPECT_EQ(form.entryPrice, "ref(open, 1)") << conditions;
    EXPECT_EQ(form.exitPrice, "ref(open, 1)") << conditions;
  }
}

TEST_F(StrategySetupFormTest, RankAndOrderTypesAreStoredAsTexts) {
  struct Case {
    bool alphabetical;
    bool descending;
    int entryOrder;
    const char* entryPrice;
    int exitOrder;
    const char* exitPrice;
    const char* rank;
    const char* conditions;
  };
  // Alphabetical ranking stores an empty rank whatever formula was typed; otherwise '<' for
  // descending or '>' for ascending precedes the trimmed formula. Prices lose trailing spaces and
  // newlines, and an inner \n is stored as \r\n.
  const Case cases[] = {
      {true, true, 1, "close * 0.98", 0, "ref(open, 1)", "", "00\f1close * 0.98\f0ref(open, 1)"},
      {false, true, 0, "ref(open, 1)  ", 2, "$entryprice * 0.95\n\n", "<rsi(14)",
       "00\f0ref(open, 1)\f2$entryprice * 0.95"},
      {false, false, 2, "// stop\nclose * 1.02", 1, "$entryprice * 1.10", ">rsi(14)",
       "00\f2// stop\r\nclose * 1.02\f1$entryprice * 1.10"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Names "Ranked 1" to "Ranked 3", so none is already in use.
    StrategyForm form = Valid(("Ranked " + std::to_string(++n)).c_str());
    form.alphabetical = c.alphabetical;
    form.descending = c.descending;
    form.rankFormula = "rsi(14)  ";
    form.entryOrder = c.entryOrder;
    form.entryPrice = c.entryPrice;
    form.exitOrder = c.exitOrder;
    form.exitPrice = c.exitPrice;
    StrategySetup saved{};
    const VerifyResult r = SaveStrategyForm(nullptr, form, nullptr, &saved);
    ASSERT_EQ(r.result, 0) << r.text;
    auto row = FindStrategy(form.name.c_str());
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->rank, c.rank) << n;
    EXPECT_STREQ(row->conditions, c.conditions) << n;
    // What was stored opens as it was entered.
    const StrategyForm back = OpenStrategyForm(row.get(), false);
    EXPECT_EQ(back.entryOrder, c.entryOrder);
    EXPECT_EQ(back.exitOrder, c.exitOrder);
    EXPECT_EQ(back.alphabetical, c.alphabetical);
  }
}

TEST_F(StrategySetupFormTest, LaterFieldsAreRefusedOnTheirTab) {
  struct Case {
    const char* what;
    void (*change)(StrategyForm&);
    const char* text;  // the start of the message
    const char* caption;
    int tab;
    int focus;
  };
  // Entry and exit sit on tab 0, the rank on 1, the prices on 2; the empty text for the compile
  // error matches any message. The 21-character entry grows by 1358 "\n//" to 4095 characters, and
  // storing adds 1358 more.
  const Case cases[] = {
      {"no entry", [](StrategyForm& f) { f.entry = " \n "; }, "An Entry String is required.",
       "Missing Entry String", 0, kEntryStringItem},
      {"no exit", [](StrategyForm& f) { f.exit = ""; }, "An Exit String is required.", "Missing Exit String", 0,
       kExitStringItem},
      {"entry does not compile", [](StrategyForm& f) { f.entry = "close > "; }, "", "Error in Entry String", 0,
       kEntryStringItem},
      {"no rank formula", [](StrategyForm& f) { f.alphabetical = false; f.rankFormula = "  "; },
       "A Custom Formula is required.", "Missing Formula", 1, kRankFormulaItem},
      {"Market still needs a price", [](StrategyForm& f) { f.entryOrder = 0; f.entryPrice = "   "; },
       "An Entry Price is required.", "Missing Entry Price", 2, kEntryPriceItem},
      {"no exit price", [](StrategyForm& f) { f.exitPrice = ""; }, "An Exit Price is required.",
       "Missing Exit Price", 2, kExitPriceItem},
      // A full editor of short lines: each line end takes two characters once stored, so the
      // text no longer fits its field and is refused rather than cut.
      {"entry too long once stored", [](StrategyForm& f) { f.entry = LinesOfComments(f.entry, 4096); },
       "The Entry String is too long to be stored.", "Invalid Entry", 0, kEntryStringItem},
      {"rank too long once stored",
       [](StrategyForm& f) {
         f.alphabetical = false;
         // "close" grows to 998 characters with 331 line ends, 1329 once stored.
         f.rankFormula = LinesOfComments("close", 1000);
       },
       "The Custom Formula is too long to be stored.", "Invalid Entry", 1, kRankFormulaItem},
  };
  for (const Case& c : cases) {
    StrategyForm form = Valid("Refused");
    c.change(form);
    StrategySetup saved{};
    const VerifyResult r = SaveStrategyForm(nullptr, form, nullptr, &saved);
    EXPECT_EQ(r.result, 1) << c.what;
    EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << c.what << ": " << r.text;
    EXPECT_EQ(r.caption, c.caption) << c.what;
    EXPECT_EQ(r.tab, c.tab) << c.what;
    EXPECT_EQ(r.focus, c.focus) << c.what;
  }
  // No refused form left a row behind.
  EXPECT_EQ(FindStrategy("Refused"), nullptr);
}

TEST_F(StrategySetupFormTest, TypedGroupIsMadeEvenWhenTheSaveIsRefused) {
  const int32_t known = GetOrCreateStrategyGroup(nullptr, "Known", 5, 0);
  StrategyForm form = Valid("Grouped");
  // "known" matches the existing "Known" whatever the case.
  form.groups[0] = "known";
  form.groups[2] = "Brand New  ";
  form.exitPrice = "";
  StrategySetup saved{};
  // Refused for the empty exit price, yet since the name read back is "Brand New" and not "BRAND
  // NEW", the lookup found the trimmed group the refused save had already made.
  EXPECT_EQ(SaveStrategyForm(nullptr, form, nullptr, &saved).caption, "Missing Exit Price");
  const int32_t made = GetOrCreateStrategyGroup(nullptr, "BRAND NEW", 0, 0);
  EXPECT_NE(made, 0);
  EXPECT_NE(made, known);
  EXPECT_EQ(StrategyGroupName(made), "Brand New");

  form.exitPrice = "ref(open, 1)";
  ASSERT_EQ(SaveStrategyForm(nullptr, form, nullptr, &saved).result, 0);
  // Group slots keep their positions; the empty middle one stores 0.
  EXPECT_EQ(saved.stg[0], known);
  EXPECT_EQ(saved.stg[1], 0);
  EXPECT_EQ(saved.stg[2], made);
}

TEST_F(StrategySetupFormTest, UpdateKeepsTheIdentAndCopyNeedsANewName) {
  AddStrategy("Gap", 1);
  StrategySetup first{};
  ASSERT_EQ(SaveStrategyForm(nullptr, Valid("Original"), nullptr, &first).result, 0);
  // Ident 2 follows "Gap"'s 1; src_ctr takes the identity 77, and a new row has no source ident
  // and no runs.
  EXPECT_EQ(first.ident, 2);
  EXPECT_EQ(first.src_ctr, 77);
  EXPECT_EQ(first.src_ident, 0);
  EXPECT_EQ(first.runcount, 0);

  // An edit rewrites the row under its name and ident with the next stamp of counter 20.
  StrategyForm form = OpenStrategyForm(&first, false);
  form.name = "Ignored While Editing";
  form.exit = "// later\nclose < 5";
  // The edit is saved under identity 78, which its src_ctr must then carry.
  CurrentDatabaseIdentity = 78;
  StrategySetup updated{};
  // Passing the original row makes this an update, so the form's changed name is ignored.
  ASSERT_EQ(SaveStrategyForm(nullptr, form, &first, &updated).result, 0);
  EXPECT_STREQ(updated.name, "Original");
  EXPECT_EQ(updated.ident, 2);
  EXPECT_GT(updated.counter, first.counter);
  EXPECT_EQ(updated.src_ctr, 78);
  // A lookup in lower case still finds "Original".
  auto row = FindStrategy("original");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->exit_str, "// later\r\nclose < 5");
  EXPECT_EQ(row->counter, updated.counter);
  EXPECT_EQ(FindStrategy("Ignored While Editing"), nullptr);

  // A copy keeps the fields but must be given a name no strategy has.
  StrategyForm copy = OpenStrategyForm(row.get(), true);
  StrategySetup copied{};
  // A copy opened from "Original" still carries that name, which is in use.
  EXPECT_EQ(SaveStrategyForm(nullptr, copy, nullptr, &copied).caption, "Name In Use");
  copy.name = "Original Copy";
  ASSERT_EQ(SaveStrategyForm(nullptr, copy, nullptr, &copied).result, 0);
  // The copy takes the next ident, 3, and keeps the stored exit.
  EXPECT_EQ(copied.ident, 3);
  EXPECT_STREQ(copied.exit_str, "// later\r\nclose < 5");
}

TEST_F(StrategySetupFormTest, OrderSamplesCarryTheirCommentLines) {
  // true gives entry samples and false exit samples, each a comment line, a newline, then the
  // formula; an order number with no sample gives "".
  EXPECT_EQ(OrderSampleText(true, 0), "// enter at next day's opening price\nref(open, 1)");
  EXPECT_EQ(OrderSampleText(true, 1), "// enter if price drops 2% below recent close (for long positions)\nclose * 0.98");
  EXPECT_EQ(OrderSampleText(false, 2), "// exit if price drops 5% below entry price (for long positions)\n$entryprice * 0.95");
  EXPECT_EQ(OrderSampleText(false, 7), "");
}

}  // namespace
}  // namespace mv
