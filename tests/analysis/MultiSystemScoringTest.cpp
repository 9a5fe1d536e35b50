// The fields a Multi-System is scored by: the OneClick setup's fields of type 1, read from table
// ocf, in name order, their definitions on one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "core/FixedText.h"
#include "oneclick/MultiSystemScoring.h"

namespace mv {
namespace {

TEST(MultiSystemScoring, ReadsTheSetupsMultiSystemFieldsInNameOrderWithTheirDefinitionsOnOneLine) {
  test::ScopedDatabases databases;
  test::Create(SystemDb, TABLE_OCF);
  struct Row {
    int32_t ident, type;
    const char* name;
    const char* def;
  };
  for (const Row& r : {Row{5, 1, "Zeta", "$F_NetProfit\r\n> 0"}, Row{5, 0, "Alpha", "$F_x"},
                       Row{5, 1, "Beta", "$C_NumTrades\n* 2"}, Row{6, 1, "Gamma", "$F_y"}}) {
    OneClickField f{};
    f.ident = r.ident;
    f.type = r.type;
    CopyFixedText(f.name, r.name);
    CopyFixedText(f.def, r.def);
    test::Put(SystemDb, f);
  }
  const std::vector<OneClickField> fields = ReadMultiSystemFields(5);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_STREQ(fields[0].name, "Beta");
  EXPECT_STREQ(fields[0].def, "$C_NumTrades * 2");
  EXPECT_STREQ(fields[1].name, "Zeta");
  EXPECT_STREQ(fields[1].def, "$F_NetProfit  > 0");
  EXPECT_TRUE(ReadMultiSystemFields(7).empty());
}

}  // namespace
}  // namespace mv
