// From call text to formula id: every built-in's text, case, the texts that only look like a
// built-in, and the custom formulas (read from a real usr table) that come after the built-ins.
#include <gtest/gtest.h>

#include <string>

#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "formula/FormulaIds.h"
#include "ScopedDatabases.h"

namespace mv {
namespace {

// Upper-cases byte by byte, casting each char to unsigned char first so bytes above 127 never
// reach std::toupper as negative values.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Ids that the lookup answers with 0 even when given their own name; 43, 108, 163 and 167 are
// among them and also have an empty name, as the next test checks.
bool HasNoCallText(int32_t id) {
  return id == 43 || id == 108 || (id >= 112 && id <= 150) || id == 218 || id == 163 || id == 167;
}

// Only the name before "(" decides the id, so "advdecl(" with nothing after it is enough, and two
// texts can share one id, as "GTCStop(5)" and "intrastopdown(5)" both give 215.
TEST(FormulaIdsTest, TextsOfTheIdTable) {
  struct Case {
    const char* text;
    int32_t id;
  };
  const Case cases[] = {
      {"rsi(14)", 1},          {"mov(close,10,e)", 2}, {"ref(close,-1)", 3},     {"symbol(IBM,close)", 4},
      {"high(close,5)", 6},    {"low(close,5)", 7},    {"bbl(close,20,2)", 17},  {"advdecl(", 19},
      {"cvi(", 32},            {"dema(", 33},          {"eom(", 42},             {"envu(", 44},
      {"macd(", 47},           {"pvt(", 69},           {"wad(", 98},             {"wlr(14)", 99},
      {"abs(", 100},           {"nl(", 106},           {"sector(\"Tech\",c)", 107}, {"envl(", 109},
      {"crossbelow(", 111},    {"dscrossabove(", 151}, {"dslow(", 154},          {"exchid(", 162},
      {"stopdown(5)", 164},    {"stopup(", 165},       {"if(", 166},             {"add(", 168},
      {"IsGapUp(", 174},       {"IsGapDown(", 175},    {"highest(", 176},        {"isvalid(close)", 179},
      {"IsOutside(", 186},     {"hypot(", 196},        {"log(", 197},            {"log10(", 198},
      {"dayssince(", 200},     {"acos(", 201},         {"asin(", 202},           {"atan(", 203},
      {"random(", 206},        {"totsymbols(", 210},   {"numsymbols(", 211},     {"fund(", 214},
      {"GTCStop(5)", 215},     {"intrastopdown(5)", 215}, {"GTCLimit(", 216},    {"GTCTrailStop(", 217},
      {"variable(", 219},      {"lastvalue(", 220},    {"dirref(", 221},         {"rsi2(", 222},
      {"macdex(", 223},        {"macdavg(", 224},      {"period(weekly,close)", 225},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupFormulaId(c.text), c.id) << c.text;
}

TEST(FormulaIdsTest, EveryNamedBuiltinIsFoundByItsNameInAnyCase) {
  int found = 0;
  // Walks every id in the built-in range, so a new built-in is checked without being listed here.
  for (int32_t id = kFirstFormulaId; id <= kLastFormulaId; ++id) {
    std::string name(FormulaIdName(id));
    // These four ids have no name at all, so there is nothing to look up for them.
    if (id == 43 || id == 108 || id == 163 || id == 167) {
      EXPECT_TRUE(name.empty()) << id;
      continue;
    }
    ASSERT_FALSE(name.empty()) << id;
    const int32_t expected = HasNoCallText(id) ? 0 : id;
    EXPECT_EQ(LookupBuiltinFormulaId(name + "("), expected) << name;
    // The same name in upper case, followed by parameters, must give the same answer; this shows
    // that case and the text after "(" are ignored.
    EXPECT_EQ(LookupBuiltinFormulaId(Upper(name) + "(close, 14)"), expected) << name;
    if (expected) ++found;
  }
  // Counts only the ids found by their name, so adding or removing a built-in with call text
  // changes this number.
  EXPECT_EQ(found, 181);
}

TEST(FormulaIdsTest, TheWholeNameMustMatch) {
  EXPECT_EQ(LookupBuiltinFormulaId("ASIN(close)"), 202);
  EXPECT_EQ(LookupBuiltinFormulaId("Mov(close,10,s)"), 2);
  // A known name followed by extra letters, or a known name cut short, gives 0; matching is on the
  // whole name and not on a prefix.
  EXPECT_EQ(LookupBuiltinFormulaId("asinh(close)"), 0);
  EXPECT_EQ(LookupBuiltinFormulaId("atan2(close, 1)"), 0);
  EXPECT_EQ(LookupBuiltinFormulaId("movx(close)"), 0);
  EXPECT_EQ(LookupBuiltinFormulaId("mo(close)"), 0);
  EXPECT_EQ(LookupBuiltinFormulaId("mov"), 0);
  EXPECT_EQ(LookupBuiltinFormulaId(""), 0);
  // Blanks before a final "(" and trailing blanks are dropped.
  EXPECT_EQ(LookupBuiltinFormulaId("mov  (  "), 2);
  // Candlestick patterns and intratrailup have no call text.
  EXPECT_EQ(LookupBuiltinFormulaId("Doji("), 0);
  EXPECT_EQ(LookupBuiltinFormulaId("intratrailup("), 0);
}

class CustomFormulaIdsTest : public ::testing::Test {
 protected:
  // Writes four custom formulas into the usr table and then reloads the custom formula cache, so
  // lookups see them; the cache must be reloaded after the records are written.
  void SetUp() override {
    test::Create(SystemDb, TABLE_USR);
    Formula("rsi", 1);
    Formula("asinh", 0);
    Formula("MyScript", 1);
    Formula("MyLib", 0);
    RegisterCacheLoaders();
    ASSERT_EQ(ReloadCache(CustomFormulaCache), 0);
  }
  // Clears the caches so later tests do not find these custom names.
  void TearDown() override { ClearAllCaches(); }
  static void Formula(const char* name, int32_t type) {
    CustomFormulaRecord record{};
    test::Text(record.name, name);
    record.type = type;
    // Type 0 records also get a library file name; type 1 records get none.
    if (type == 0) test::Text(record.dll, "libmine.so");
    test::Put(SystemDb, record);
  }
  test::ScopedDatabases databases_;
};

TEST_F(CustomFormulaIdsTest, CustomFormulasComeAfterEveryBuiltin) {
  // A custom "rsi" of type 1 still resolves to built-in 1. Otherwise, type 0 names map to 163 and
  // type 1 names to 167, whatever their case and even with blanks before "(".
  EXPECT_EQ(LookupFormulaId("rsi(14)"), 1);  // a custom formula never hides a built-in
  EXPECT_EQ(LookupFormulaId("asinh(close)"), 163);
  EXPECT_EQ(LookupFormulaId("myscript(close, 3)"), 167);
  EXPECT_EQ(LookupFormulaId("MYLIB(close)"), 163);
  EXPECT_EQ(LookupFormulaId("mylib (close)"), 163);
  EXPECT_EQ(LookupFormulaId("unknown(close)"), 0);
  EXPECT_EQ(LookupFormulaId("atan2(close, 1)"), 0);
}

}  // namespace
}  // namespace mv
