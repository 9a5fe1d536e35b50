// The record binder over an in-memory current record: read, write and key-text modes, field
// lists, the members whose order differs from the field order, and the itr long memos.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableHandle.h"
#include "FakeFields.h"
#include "core/TrackedAlloc.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Records are made on the heap and value-initialised. Raw buffers from a table definition are used
// where a test only knows the record size.
template <class T>
std::unique_ptr<T> NewRecord() {
  return std::make_unique<T>();  // value-initialised: all zero
}

// Calls the table's binder with a mode, a record, an optional field list ended by -1 and, in
// BINDER_KEY mode, the string that receives the key text. A null list means every field of the
// open table.
int Bind(TableType type, TableHandle* h, int mode, void* record, const int* list = nullptr, std::string* key = nullptr) {
  return GetTableBinder(type)(h, mode, record, list, key);
}

// The key text of one field of a record.
std::string KeyOf(TableType type, void* record, int field) {
  // An unbound handle is enough here, because key mode only reads the record. The text "unset" is
  // left if the binder writes no key.
  TableHandle h;
  const int list[] = {field, -1};
  std::string key = "unset";
  Bind(type, &h, BINDER_KEY, record, list, &key);
  return key;
}

TEST(Binder, ReadDropsTrailingBlanksAndCutsToTheMember) {
  TableHandle h;
  test::FakeRecord row(TABLE_VEW);
  row.Bind(&h);
  row[1].Set("ABC");  // C 35: stored "ABC" + 32 blanks
  // 5003 characters is more than the fields buffer holds, so the read keeps sizeof - 1 bytes plus
  // the terminator.
  row[2].Set(std::string(5000, 'x') + "   ");
  auto view = NewRecord<ResultView>();
  Bind(TABLE_VEW, &h, BINDER_READ, view.get());
  EXPECT_STREQ(view->name, "ABC");
  EXPECT_EQ(std::strlen(view->fields), sizeof(view->fields) - 1);

  // A cut never splits a UTF-8 sequence: 999 bytes would end inside the 500th "é".
  std::string accents;
  // 600 two-byte sequences make 1200 bytes. A cut at 999 bytes would fall after the first byte of
  // the 500th sequence, so the binder backs off to 998 bytes, which is 499 whole characters.
  for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
  row[2].Set(accents);
  Bind(TABLE_VEW, &h, BINDER_READ, view.get());
  EXPECT_EQ(std::strlen(view->fields), 998u);
  EXPECT_EQ(std::string(view->fields), accents.substr(0, 998));
}

TEST(Binder, KeyTexts) {
  auto cfg = NewRecord<SettingRecord>();
  cfg->ident = 12;
  cfg->seq = 0;
  // Numeric fields give plain decimal key text.
  EXPECT_EQ(KeyOf(TABLE_CFG, cfg.get(), 0), "12");
  EXPECT_EQ(KeyOf(TABLE_CFG, cfg.get(), 1), "0");

  auto stg = NewRecord<StrategyGroup>();
  std::strcpy(stg->name, "Trend");
  // Character keys are upper-cased and padded with blanks to the field width: "TREND" plus 45
  // blanks is 50 characters.
  EXPECT_EQ(KeyOf(TABLE_STG, stg.get(), 0), "TREND" + std::string(45, ' '));

  // The strategy name's buffer is wider than its field: its key is 104 characters.
  auto str = NewRecord<StrategySetup>();
  std::strcpy(str->name, "mixed Case 1");
  EXPECT_EQ(KeyOf(TABLE_STR, str.get(), 0), "MIXED CASE 1" + std::string(92, ' '));

  auto link = NewRecord<AutoSearchRuleLink>();
  // Double keys print like %g, with six significant digits and no trailing zeros: -0.1234567
  // becomes "-0.123457" and 2.0 becomes "2".
  const std::pair<double, const char*> decimals[] = {
      {1.5, "1.5"}, {2.0, "2"}, {-0.1234567, "-0.123457"}, {100.25, "100.25"}, {0.0, "0"}};
  for (const auto& [value, text] : decimals) {
    link->apr = value;
    EXPECT_EQ(KeyOf(TABLE_LNK, link.get(), 6), text) << value;
  }
  link->grp_ident = -42;
  EXPECT_EQ(KeyOf(TABLE_LNK, link.get(), 0), "-42");
}

TEST(Binder, FieldListsChooseTheFields) {
  TableHandle h;
  test::FakeRecord row(TABLE_CFG);
  row.Bind(&h);
  auto cfg = NewRecord<SettingRecord>();
  cfg->ident = 1;
  cfg->seq = 2;
  cfg->ivalue = 3;
  std::strcpy(cfg->svalue, "four");

  // Only field 3 (ivalue) is written. lastWrite shows which accessor the binder used, "long" here,
  // and stays empty for every field left alone.
  const int onlyIvalue[] = {3, -1};
  Bind(TABLE_CFG, &h, BINDER_WRITE, cfg.get(), onlyIvalue);
  for (int f = 0; f < row.Count(); ++f) {
    EXPECT_EQ(row[f].lastWrite, f == 3 ? "long" : "") << f;
  }
  EXPECT_EQ(row[3].Value(), "3");

  // A list holding only -1 writes nothing, unlike a null list, which writes every field.
  const int none[] = {-1};
  row[4].lastWrite.clear();
  Bind(TABLE_CFG, &h, BINDER_WRITE, cfg.get(), none);
  EXPECT_EQ(row[4].lastWrite, "");

  // Field numbers that the table does not have are passed over.
  const int withUnknown[] = {4, 99, 0, -1};
  Bind(TABLE_CFG, &h, BINDER_WRITE, cfg.get(), withUnknown);
  EXPECT_EQ(row[4].Value(), "four");
  EXPECT_EQ(row[0].Value(), "1");

  // With no table open the full list is empty and nothing moves.
  TableHandle closed;
  // A closed handle gives an empty field list, so the binder returns 0 and touches nothing.
  EXPECT_EQ(Bind(TABLE_CFG, &closed, BINDER_WRITE, cfg.get()), 0);
}

// Members that do not follow the field order land in the right field.
struct PlacementCase {
  TableType type;
  int field;
  std::function<void(void*)> set;
  const char* stored;
};

TEST(Binder, MembersOutOfFieldOrderMeetTheirFields) {
  // Doubles are written in fixed notation with six decimals, so 7.5 is stored as "7.500000".
  const PlacementCase cases[] = {
      {TABLE_STR, 11, [](void* r) { static_cast<StrategySetup*>(r)->src_ctr = 22; }, "22"},
      {TABLE_STR, 12, [](void* r) { static_cast<StrategySetup*>(r)->src_ident = 11; }, "11"},
      {TABLE_STR, 7, [](void* r) { static_cast<StrategySetup*>(r)->stg[2] = 3; }, "3"},
      {TABLE_COM, 11, [](void* r) { static_cast<TradingRule*>(r)->cgr[2] = 9; }, "9"},
      {TABLE_COM, 12, [](void* r) { static_cast<TradingRule*>(r)->src_ctr = 5; }, "5"},
      {TABLE_CGR, 3, [](void* r) { static_cast<TradingRuleGroup*>(r)->src_ident = 6; }, "6"},
      {TABLE_GRP, 11, [](void* r) { static_cast<AutoSearchSetup*>(r)->src_ctr = 7; }, "7"},
      {TABLE_GRP, 19, [](void* r) { static_cast<AutoSearchSetup*>(r)->unlock = 8; }, "8"},
      {TABLE_PGP, 4, [](void* r) { static_cast<SectorRecord*>(r)->src_ident = 4; }, "4"},
      {TABLE_ENT, 2, [](void* r) { static_cast<EntRecord*>(r)->src_ctr = 2; }, "2"},
      {TABLE_ITR, 43, [](void* r) { static_cast<CombinationResult*>(r)->src_ctr = 43; }, "43"},
      {TABLE_ITR, 44, [](void* r) { static_cast<CombinationResult*>(r)->src_ident = 44; }, "44"},
      {TABLE_ITR, 11, [](void* r) { static_cast<CombinationResult*>(r)->gaindays = 45; }, "45"},
      {TABLE_SCR, 3, [](void* r) { std::strcpy(static_cast<ScreenerSetup*>(r)->selection, "sel"); }, "sel"},
      {TABLE_SCR, 4, [](void* r) { std::strcpy(static_cast<ScreenerSetup*>(r)->rank[1], "rank2"); }, "rank2"},
      {TABLE_SCR, 23, [](void* r) { std::strcpy(static_cast<ScreenerSetup*>(r)->rank[10], "rank11"); }, "rank11"},
      {TABLE_SCR, 13, [](void* r) { std::strcpy(static_cast<ScreenerSetup*>(r)->ranktext[0], "t1"); }, "t1"},
      {TABLE_SCR, 33, [](void* r) { std::strcpy(static_cast<ScreenerSetup*>(r)->ranktext[10], "t11"); }, "t11"},
      {TABLE_DTL, 107, [](void* r) { static_cast<TradeDetailRecord*>(r)->vareqty00 = 7.5; }, "7.500000"},
      {TABLE_DTL, 104, [](void* r) { std::strcpy(static_cast<TradeDetailRecord*>(r)->port00, "1"); }, "1"},
      {TABLE_DTL10, 26, [](void* r) { std::strcpy(static_cast<TradeDetailRecord*>(r)->port[19], "1"); }, "1"},
      {TABLE_DTL, 103, [](void* r) { static_cast<TradeDetailRecord*>(r)->vareqty[19] = 2.25; }, "2.250000"},
      {TABLE_OCS, 88, [](void* r) { static_cast<OneClickSetup*>(r)->alt[9].pgp = 88; }, "88"},
      {TABLE_OCS, 49, [](void* r) { static_cast<OneClickSetup*>(r)->alt[0].use = 1; }, "1"},
      {TABLE_OCP, 1, [](void* r) { std::strcpy(static_cast<OneClickSector*>(r)->text, "Tech"); }, "Tech"},
      {TABLE_FND, 1, [](void* r) { std::strcpy(static_cast<FundamentalName*>(r)->text, "EPS"); }, "EPS"},
  };
  for (const PlacementCase& c : cases) {
    const TableDefinition& def = *FindTableDefinition(c.type);
    SCOPED_TRACE(std::string(def.name) + " field " + def.fields[c.field].name);
    // A raw zeroed buffer of recordSize bytes, so every member that set does not touch is zero
    // when the binder reads it.
    std::vector<char> record(def.recordSize, 0);
    c.set(record.data());
    TableHandle h;
    test::FakeRecord row(c.type);
    row.Bind(&h);
    Bind(c.type, &h, BINDER_WRITE, record.data());
    EXPECT_EQ(row[c.field].Value(), c.stored);
    // Every other field received its zero or empty value.
    for (int f = 0; f < row.Count(); ++f) {
      if (f != c.field) {
        const std::string v = row[f].Value();
        // Every other field must be empty or read as zero. A member bound to the wrong field would
        // show up here as a non-zero value.
        EXPECT_TRUE(v.empty() || std::strtod(v.c_str(), nullptr) == 0.0) << def.fields[f].name << " = " << v;
      }
    }
  }
}

TEST(Binder, EntKeyTextGoesThroughTheMemoStep) {
  TableHandle h;
  test::FakeRecord row(TABLE_ENT);
  row.Bind(&h);
  auto ent = NewRecord<EntRecord>();
  // svalue_key is field 4. Both the write and the read of this field go through the memo accessor,
  // as lastWrite and lastRead show.
  std::strcpy(ent->svalue_key, "key text");
  Bind(TABLE_ENT, &h, BINDER_WRITE, ent.get());
  EXPECT_EQ(row[4].lastWrite, "memo");
  EXPECT_EQ(row[4].Value(), "key text");
  Bind(TABLE_ENT, &h, BINDER_READ, ent.get());
  EXPECT_EQ(row[4].lastRead, "memo");
  EXPECT_STREQ(ent->svalue_key, "key text");
}

// Every table: distinct values in every field come back through a read and a write unchanged.
TEST(Binder, EveryTableRoundTripsThroughItsMembers) {
  // Each field gets a distinct value: f + 1 for numeric fields, plus ".5" when the field has
  // decimals and its member is a double; name_f for text fields, cut to the width of a C field or
  // to 50. For example, numeric field 2 of a double member with decimals gets "3.5".
  for (TableType type = 0; type < TABLE_TYPE_COUNT; ++type) {
    const TableDefinition& def = *FindTableDefinition(type);
    SCOPED_TRACE(def.name);
    TableHandle h;
    test::FakeRecord row(type);
    row.Bind(&h);
    std::vector<std::string> values;
    for (int f = 0; f < def.fieldCount; ++f) {
      const FieldDef& fd = def.fields[f];
      std::string v;
      if (fd.type == 'N') {
        v = std::to_string(f + 1);
        if (fd.decimals > 0 && def.members[f].kind == MemberKind::Double) {
          v += ".5";
        }
      } else {
        v = std::string(fd.name) + "_" + std::to_string(f);
        v = v.substr(0, static_cast<size_t>(fd.type == 'C' ? fd.width : 50));
      }
      values.push_back(v);
      row[f].Set(v);
    }
    std::vector<char> record(def.recordSize, 0);
    Bind(type, &h, BINDER_READ, record.data());
    // copy is bound to the handle after the read, so the write lands in copy while row keeps the
    // source values to compare against.
    test::FakeRecord copy(type);
    copy.Bind(&h);
    Bind(type, &h, BINDER_WRITE, record.data());
    for (int f = 0; f < def.fieldCount; ++f) {
      std::string got = copy[f].Value();
      if (def.fields[f].type == 'N') {
        // Numeric text is compared as parsed numbers, so "3" and "3.000000" count as equal.
        got = std::to_string(std::strtod(got.c_str(), nullptr));
        EXPECT_EQ(got, std::to_string(std::strtod(values[static_cast<size_t>(f)].c_str(), nullptr)))
            << def.fields[f].name;
      } else {
        EXPECT_EQ(got, values[static_cast<size_t>(f)]) << def.fields[f].name;
      }
    }
  }
}

class ItrMemos : public ::testing::Test {
 protected:
  // Field numbers of the four memo fields in the itr table.
  static constexpr int kMemoFields[] = {64, 65, 84, 87};  // entry_string, exit_string, rank, conditions

  void SetUp() override {
    row.Bind(&h);
    for (int f : kMemoFields) {
      // Each memo is 20000 letters plus two blanks. The letter depends on the field, so the four
      // differ: 64 % 26 is 12, giving 'm', and 84 % 26 is 6, giving 'g'.
      row[f].Set(std::string(20000, static_cast<char>('a' + f % 26)) + "  ");
    }
  }
  // Texts the binder allocates are released with std::free here, so no test leaks them.
  void TearDown() override { FreeHeapTexts(); }

  void FreeHeapTexts() {
    // Each pointer is set to null after free, so a second call, or a call after the binder has
    // freed the texts, does nothing.
    for (char** p : {&itr->entryText, &itr->exitText, &itr->rankText, &itr->conditionsText}) {
      std::free(*p);
      *p = nullptr;
    }
  }

  TableHandle h;
  test::FakeRecord row{TABLE_ITR};
  std::unique_ptr<CombinationResult> itr = NewRecord<CombinationResult>();
};

TEST_F(ItrMemos, ReadWithTheFlagSetArrivesWholeInHeapTexts) {
  // With dynamicMemos set, a read puts the whole memos into the four heap texts and leaves the
  // fixed buffers empty.
  h.dynamicMemos = 1;
  Bind(TABLE_ITR, &h, BINDER_READ, itr.get());
  for (char* p : {itr->entryText, itr->exitText, itr->rankText, itr->conditionsText}) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::strlen(p), 20000u);  // trailing blanks dropped
  }
  EXPECT_EQ(itr->entry_string[0], '\0');

  // Writing the row back stores every memo and frees all four texts.
  test::FakeRecord target(TABLE_ITR);
  target.Bind(&h);
  // A write with the flag set stores every memo from the heap texts, then frees all four texts and
  // sets them to null.
  Bind(TABLE_ITR, &h, BINDER_WRITE, itr.get());
  EXPECT_EQ(itr->entryText, nullptr);
  EXPECT_EQ(itr->exitText, nullptr);
  EXPECT_EQ(itr->rankText, nullptr);
  EXPECT_EQ(itr->conditionsText, nullptr);
  for (int f : kMemoFields) {
    EXPECT_EQ(target[f].Value(), row[f].Value());
  }
}

TEST_F(ItrMemos, ReadWithTheFlagClearIsCutToTheFixedBuffers) {
  Bind(TABLE_ITR, &h, BINDER_READ, itr.get());
  // With the flag clear, each memo is cut to its fixed buffer: 4096, 4096, 1001 and 8299
  // characters.
  EXPECT_EQ(std::strlen(itr->entry_string), 4096u);
  EXPECT_EQ(std::strlen(itr->exit_string), 4096u);
  EXPECT_EQ(std::strlen(itr->rank), 1001u);
  EXPECT_EQ(std::strlen(itr->conditions), 8299u);
  EXPECT_EQ(itr->entryText, nullptr);
}

TEST_F(ItrMemos, WithoutHeapMemoryTheRowArrivesWithCutMemos) {
  test::EventCapture events;
  // A fault hook that returns true makes every allocation fail. Each of the four memos logs one
  // event and falls back to its cut fixed buffer.
  SetAllocFaultHook([](AllocKind, size_t) { return true; });
  h.dynamicMemos = 1;
  Bind(TABLE_ITR, &h, BINDER_READ, itr.get());
  SetAllocFaultHook(nullptr);
  EXPECT_EQ(itr->rankText, nullptr);
  EXPECT_EQ(std::strlen(itr->rank), 1001u);
  EXPECT_EQ(std::strlen(itr->conditions), 8299u);
  ASSERT_EQ(events.Count(), 4u);
  EXPECT_EQ(events.Events()[0].text, "Memory Allocation (malloc) returned null.");
}

TEST_F(ItrMemos, WriteWithTheFlagClearPrefersASetHeapText) {
  std::strcpy(itr->entry_string, "fixed entry");
  std::strcpy(itr->rank, "fixed rank");
  // With the flag clear, a set heap text takes the place of its fixed buffer on a write (rank
  // here), and entry, which has no heap text, comes from entry_string. This write does not free
  // the text.
  itr->rankText = static_cast<char*>(std::malloc(16));
  std::strcpy(itr->rankText, "heap rank");
  Bind(TABLE_ITR, &h, BINDER_WRITE, itr.get());
  EXPECT_EQ(row[64].Value(), "fixed entry");
  EXPECT_EQ(row[84].Value(), "heap rank");
  ASSERT_NE(itr->rankText, nullptr);  // the text stays allocated
  EXPECT_STREQ(itr->rankText, "heap rank");
}

}  // namespace
}  // namespace mv
