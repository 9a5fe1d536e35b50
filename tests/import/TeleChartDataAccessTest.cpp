// The MorvelTC2000 plug-in loaded as the program loads it, its DataAccess object driven member
// by member over the checked-in service folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TeleChartTestSupport.h"
#include "import/TeleChartDataAccess.h"

namespace mv::test {
namespace {

// Loads the plug-in the way the program does: dlopen with RTLD_NOW resolves every symbol at load
// time, so an unresolved one fails SetUp; the factory is found by name; one DataAccess object is
// made per test.
class DataAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = ::dlopen(kTcPlugin, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    auto factory = reinterpret_cast<MvTc2000Factory>(::dlsym(library_, MV_TC2000_FACTORY));
    ASSERT_NE(factory, nullptr);
    object_ = factory();
    ASSERT_NE(object_, nullptr);
    m_ = object_->members;
  }
  void TearDown() override {
    // Release runs before dlclose because its code lives in the library being closed.
    if (object_) m_->Release(object_);
    if (library_) ::dlclose(library_);
  }
  // TC_Init's answer with the developer object serving `folder` (empty: none).
  int32_t Init(const std::string& folder) {
    // The folder lasts only for the TC_Init call; the later loads in these tests still work, so
    // the service is attached during TC_Init.
    TcServiceFolder service(folder);
    // Starting at -1 shows whether the member wrote an answer at all.
    int32_t answer = -1;
    EXPECT_EQ(m_->TC_Init(object_, &answer), MV_TC2000_OK);
    return answer;
  }
  int32_t Call0(int32_t (*member)(MvDataAccess*, int32_t*)) {
    int32_t answer = -1;
    EXPECT_EQ(member(object_, &answer), MV_TC2000_OK);
    return answer;
  }
  int32_t Call1(int32_t (*member)(MvDataAccess*, int32_t, int32_t*), int32_t index) {
    int32_t answer = -1;
    EXPECT_EQ(member(object_, index, &answer), MV_TC2000_OK) << index;
    return answer;
  }
  // The text member's status, and its text into `text`.
  int32_t Text(int32_t (*member)(MvDataAccess*, int32_t, char**), int32_t index, std::string& text) {
    char* out = nullptr;
    const int32_t status = member(object_, index, &out);
    // A failing member leaves out as NULL, so text becomes empty and FreeText is handed NULL.
    text = out ? out : "";
    m_->FreeText(out);
    return status;
  }

  void* library_ = nullptr;
  MvDataAccess* object_ = nullptr;
  const MvDataAccessMembers* m_ = nullptr;
};

TEST_F(DataAccessTest, WithoutTheDeveloperObjectLoadsAnswerOneAndGettersFail) {
  // Covers both no folder and a folder that does not exist.
  for (const std::string& folder : {std::string(), std::string(kTcFixture) + "/missing"}) {
    EXPECT_EQ(Init(folder), 1) << folder;
    EXPECT_EQ(Call0(m_->TC_LoadSymbolData), 1);
    EXPECT_EQ(Call0(m_->SymbolCount), 0);
    EXPECT_EQ(Call1(m_->TC_HaveSymbolData, 1), 1);
    std::string text;
    EXPECT_EQ(Text(m_->Symbol, 1, text), MV_TC2000_SUBSCRIPT);
    int32_t answer = -1;
    EXPECT_EQ(m_->TC_LoadPriceData(object_, 1, 10, &answer), MV_TC2000_OK);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Call0(m_->TC_LoadLists), 1);
    EXPECT_EQ(Call1(m_->TC_LoadListCriteria, 1), 1);
    // Preset to a non-null value to prove the failing getter writes nullptr.
    MvTc2000Array* dates = reinterpret_cast<MvTc2000Array*>(1);
    EXPECT_EQ(m_->TC_GetDates(object_, &dates), MV_TC2000_OK);
    EXPECT_EQ(dates, nullptr);
  }
  // A later TC_Init that reaches the service attaches it; TC_Exit detaches it again.
  EXPECT_EQ(Init(kTcFixture), 0);
  EXPECT_EQ(Call0(m_->TC_LoadLists), 0);
  // After the lists load, ListNum gives the fixture's 4 chart lists.
  EXPECT_EQ(Call0(m_->ListNum), 4);
  EXPECT_EQ(Call0(m_->TC_Exit), 0);
  EXPECT_EQ(Call0(m_->TC_LoadLists), 1);
  // After TC_Exit the count reads 0 again.
  EXPECT_EQ(Call0(m_->ListNum), 0);
}

TEST_F(DataAccessTest, SymbolListBoundsAndPerSymbolValues) {
  ASSERT_EQ(Init(kTcFixture), 0);
  ASSERT_EQ(Call0(m_->TC_LoadSymbolData), 0);
  const int32_t n = Call0(m_->SymbolCount);
  ASSERT_EQ(n, 7);
  // Indexes are 1-based: n is the last valid one and n+1 is past the end.
  EXPECT_EQ(Call1(m_->TC_HaveSymbolData, n), 0);
  EXPECT_EQ(Call1(m_->TC_HaveSymbolData, n + 1), 1);
  std::string text;
  EXPECT_EQ(Text(m_->Symbol, n + 1, text), MV_TC2000_SUBSCRIPT);
  EXPECT_EQ(Text(m_->Symbol, 2, text), MV_TC2000_OK);
  EXPECT_EQ(text, "$SPX");
  EXPECT_EQ(Text(m_->Name, 1, text), MV_TC2000_OK);
  EXPECT_EQ(text, "International Business Machines");
  // The exchanges, flags and categories reach five elements past the count.
  int32_t value = -1;
  // With n=7, index 12 (n+5) still answers 0, and index 13 (n+6) is out of range.
  EXPECT_EQ(m_->Exchange(object_, n + 5, &value), MV_TC2000_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(m_->Exchange(object_, n + 6, &value), MV_TC2000_SUBSCRIPT);
  EXPECT_EQ(m_->Category(object_, -1, &value), MV_TC2000_SUBSCRIPT);
  struct Expected {
    int32_t index, exchange, optionable, category;
  };
  // Index 3 is the category-3 symbol that the client skips, and index 2 carries category 7.
  for (const Expected& e : {Expected{1, 1, 1, 1}, Expected{2, 0, 0, 7}, Expected{3, 2, 1, 3}, Expected{5, 7, 0, 1}}) {
    EXPECT_EQ(Call1(m_->Exchange, e.index), e.exchange) << e.index;
    EXPECT_EQ(Call1(m_->Optionable, e.index), e.optionable) << e.index;
    EXPECT_EQ(Call1(m_->Category, e.index), e.category) << e.index;
  }
}

TEST_F(DataAccessTest, BarsCountFromTheOldestAndWholeArraysKeepTheServiceOrder) {
  ASSERT_EQ(Init(kTcFixture), 0);
  ASSERT_EQ(Call0(m_->TC_LoadSymbolData), 0);
  int32_t answer = -1;
  ASSERT_EQ(m_->TC_LoadPriceData(object_, 1, 30000, &answer), MV_TC2000_OK);
  ASSERT_EQ(answer, 0);
  const int32_t n = Call0(m_->PricesCount);
  ASSERT_EQ(n, 4);
  // PriceDate index 1 is the oldest bar (20240102) and index n is the newest (20240105).
  EXPECT_EQ(Call1(m_->PriceDate, 1), 20240102);
  EXPECT_EQ(Call1(m_->PriceDate, n), 20240105);
  EXPECT_EQ(Call1(m_->Volume, 2), 2500);
  EXPECT_EQ(m_->PriceDate(object_, 0, &answer), MV_TC2000_SUBSCRIPT);
  // INT32_MIN gives OVERFLOW, a different status from SUBSCRIPT for index 0.
  EXPECT_EQ(m_->PriceDate(object_, INT32_MIN, &answer), MV_TC2000_OVERFLOW);
  EXPECT_EQ(Call1(m_->TC_HavePriceData, n), 0);
  EXPECT_EQ(Call1(m_->TC_HavePriceData, n + 1), 1);
  double price = 0;
  ASSERT_EQ(m_->PriceHigh(object_, 1, &price), MV_TC2000_OK);
  EXPECT_DOUBLE_EQ(price, 101.25);

  MvTc2000Array* dates = nullptr;
  ASSERT_EQ(m_->TC_GetDates(object_, &dates), MV_TC2000_OK);
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->type, MV_TC2000_LONG);
  EXPECT_EQ(dates->upper, n);
  const auto* d = static_cast<const int32_t*>(dates->data);
  // Element 0 is unused and zero; elements 1..upper run newest first, the reverse of PriceDate's
  // order.
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 20240105);
  EXPECT_EQ(d[n], 20240102);
  m_->FreeArray(dates);

  // At most MaxCount bars, the most recent ones.
  ASSERT_EQ(m_->TC_LoadPriceData(object_, 1, 2, &answer), MV_TC2000_OK);
  EXPECT_EQ(Call0(m_->PricesCount), 2);
  // With MaxCount 2, the two most recent bars are kept, so index 1 is now 20240104.
  EXPECT_EQ(Call1(m_->PriceDate, 1), 20240104);

  // A stored open of 12.3456 is answered with three decimals; a close of 12.4444 likewise.
  ASSERT_EQ(m_->TC_LoadPriceData(object_, 5, 30000, &answer), MV_TC2000_OK);
  ASSERT_EQ(m_->PriceOpen(object_, 1, &price), MV_TC2000_OK);
  // Worked: 12.3456 becomes 12.346 and 12.4444 becomes 12.444, both at three decimals.
  EXPECT_DOUBLE_EQ(price, 12.346);
  ASSERT_EQ(m_->PriceClose(object_, 1, &price), MV_TC2000_OK);
  EXPECT_DOUBLE_EQ(price, 12.444);

  // An index outside the symbol numbers fails and leaves no bars; so does a file the developer
  // object cannot read (its error comes through).
  EXPECT_EQ(m_->TC_LoadPriceData(object_, 8, 30000, &answer), MV_TC2000_SUBSCRIPT);
  EXPECT_EQ(Call0(m_->PricesCount), 0);
  // Reloads bars first so the next check proves the failing load cleared them.
  ASSERT_EQ(m_->TC_LoadPriceData(object_, 1, 30000, &answer), MV_TC2000_OK);
  EXPECT_NE(m_->TC_LoadPriceData(object_, 3, 30000, &answer), MV_TC2000_OK);
  EXPECT_EQ(Call0(m_->PricesCount), 0);
}

TEST_F(DataAccessTest, CriteriaNamesAreCutByTheIndexedGetterOnly) {
  ASSERT_EQ(Init(kTcFixture), 0);
  ASSERT_EQ(Call0(m_->TC_LoadSymbolData), 0);
  ASSERT_EQ(Call1(m_->TC_LoadListCriteria, 1), 0);
  ASSERT_EQ(Call0(m_->CriteriaCount), 3);
  const std::string longName = std::string(50, 'A') + "BCDEFGHIJK";
  std::string text;
  ASSERT_EQ(Text(m_->ListCriteria, 2, text), MV_TC2000_OK);
  // The indexed getter cuts the 60-character name to 50.
  EXPECT_EQ(text, longName.substr(0, 50));
  double value = 0;
  ASSERT_EQ(m_->CriteriaValue(object_, 3, &value), MV_TC2000_OK);
  EXPECT_DOUBLE_EQ(value, 0.125);
  EXPECT_EQ(Call1(m_->TC_HaveListCriteria, 3), 0);
  EXPECT_EQ(Call1(m_->TC_HaveListCriteria, 4), 1);

  MvTc2000Array* names = nullptr;
  ASSERT_EQ(m_->TC_GetCriteriaNames(object_, &names), MV_TC2000_OK);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->upper, 3);
  const auto* texts = static_cast<char* const*>(names->data);
  // The whole array keeps the stored names uncut and with their trailing blanks.
  EXPECT_STREQ(texts[1], "EPS Rank   ");
  EXPECT_EQ(std::string(texts[2]), longName);
  m_->FreeArray(names);

  // A symbol without criteria has none; the chart lists and list symbols load by position.
  ASSERT_EQ(Call1(m_->TC_LoadListCriteria, 2), 0);
  EXPECT_EQ(Call0(m_->CriteriaCount), 0);
  ASSERT_EQ(Call0(m_->TC_LoadLists), 0);
  ASSERT_EQ(Text(m_->ChartListName, 3, text), MV_TC2000_OK);
  EXPECT_EQ(text, "Industry Group");
  // Position 2 is "My Watch List", whose type is 3.
  EXPECT_EQ(Call1(m_->ChartListType, 2), 3);
  ASSERT_EQ(Call1(m_->TC_LoadListSymbols, 1), 0);
  EXPECT_EQ(Call1(m_->TC_HaveListSymbol, 3), 0);
  // The first list has 3 symbols, so index 4 is past the end.
  EXPECT_EQ(Call1(m_->TC_HaveListSymbol, 4), 1);
  ASSERT_EQ(Text(m_->ListSymbol, 2, text), MV_TC2000_OK);
  EXPECT_EQ(text, "ACME");
}

}  // namespace
}  // namespace mv::test
