#include "db/xbase/Relate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "MemoryTable.h"

namespace mv::xbase {
namespace {

using test::MemoryTable;

std::vector<FieldInfo> StrategyFields() {
  return {{"NAME", 'C', 50, 0}, {"IDENT", 'N', 9, 0}, {"SEQ", 'N', 9, 0}, {"SECTOR", 'C', 10, 0}};
}

// The ident of every match of a relation, walking forward from the top (or back from the
// bottom).
std::vector<uint32_t> Walk(RELATE4* r, MemoryTable& table, bool forward = true) {
  std::vector<uint32_t> out;
  int rc = forward ? relate4top(r) : relate4bottom(r);
  while (rc == kRelateMatch) {
    out.push_back(static_cast<uint32_t>(std::stoi(std::string(table.Record().RawField(1)))));
    rc = relate4skip(r, forward ? 1 : -1);
  }
  EXPECT_EQ(rc, forward ? kRelateEof : kRelateBof);
  return out;
}

class RelateTest : public ::testing::Test {
 protected:
  RelateTest() : table_(StrategyFields()) {
    // ident is unique and doubles as the row's label in the walks below.
    table_.Add({"Trend", "7", "1", "Tech"});
    table_.Add({"TREND", "3", "2", "Tech"});
    table_.Add({"Breakout", "5", "1", "Energy"});
    table_.Add({"TREND", "9", "1", "Energy"}, true);  // deleted
    table_.Add({"Alpha", "1", "3", "Tech"});
    table_.Add({"TREND", "4", "1", "Banks"});
    table_.Add({"O'Neil .OR. x", "8", "1", "Tech"});
  }

  RELATE4* Make(std::string_view query, std::string_view sort = "") {
    RELATE4* r = relate4init(&table_);
    EXPECT_EQ(relate4type(r, 108), 0);
    EXPECT_EQ(relate4querySet(r, query), 0) << relate4errorText(r);
    if (!sort.empty()) {
      EXPECT_EQ(relate4sortSet(r, sort), 0) << relate4errorText(r);
    }
    return r;
  }

  MemoryTable table_;
};

TEST_F(RelateTest, WalksMatchesInRecordOrderBothWaysWithEndResults) {
  RELATE4* r = Make(".NOT. DELETED() .AND. sector = 'Tech'");
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{7, 3, 1, 8}));
  EXPECT_EQ(Walk(r, table_, false), (std::vector<uint32_t>{8, 1, 3, 7}));
  EXPECT_EQ(relate4stats(r).plan, RelatePlan::ScanRecords);

  // Past the last match: 3 again, then one step back is the last match.
  ASSERT_EQ(relate4top(r), 0);
  EXPECT_EQ(relate4skip(r, 3), 0);
  EXPECT_EQ(relate4skip(r, 1), kRelateEof);
  EXPECT_EQ(relate4skip(r, 1), kRelateEof);
  EXPECT_EQ(relate4skip(r, -1), 0);
  EXPECT_EQ(table_.Record().RawField(1), "        8");
  // Before the first: 4, then one step forward is the first match.
  ASSERT_EQ(relate4top(r), 0);
  EXPECT_EQ(relate4skip(r, -1), kRelateBof);
  EXPECT_EQ(relate4skip(r, -1), kRelateBof);
  EXPECT_EQ(relate4skip(r, 1), 0);
  EXPECT_EQ(table_.Record().RawField(1), "        7");
  EXPECT_EQ(relate4free(r, 0), 0);
  EXPECT_FALSE(table_.closed());

  // No query: every record, deleted ones included. No match at all: 3 from top and bottom.
  r = Make("");
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{7, 3, 5, 9, 1, 4, 8}));
  relate4free(r, 0);
  r = Make("ident > 100");
  EXPECT_EQ(relate4top(r), kRelateEof);
  EXPECT_EQ(relate4bottom(r), kRelateEof);
  EXPECT_EQ(relate4free(r, 1), 0);
  EXPECT_TRUE(table_.closed());
}

TEST_F(RelateTest, WhereOnATextFieldMatchesTheStoredTextExactly) {
  // The where text of a C field is the upper-cased value padded to the field's width.
  std::string query = ".NOT. DELETED() .AND. name = 'TREND" + std::string(45, ' ') + "'";
  for (bool withTag : {false, true}) {
    if (withTag) table_.AddTag("UPPER(name)");
    RELATE4* r = Make(query);
    EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{3, 4})) << withTag;  // not "Trend", not deleted 9
    EXPECT_EQ(relate4stats(r).plan, withTag ? RelatePlan::CollectFromTag : RelatePlan::ScanRecords);
    relate4free(r, 0);
  }
}

TEST_F(RelateTest, EqualityOnATagKeyReadsOnlyThatRange) {
  table_.AddTag("UPPER(name)");
  table_.AddTag("ident");
  table_.AddTag("STR(ident, 9, 0) + STR(seq, 9, 0)");
  struct Case {
    const char* query;
    int tag;
    size_t prefix;
    std::vector<uint32_t> rows;
    uint64_t reads;  // records read: the tag range, then each match once more; 0 = a scan
  };
  const Case cases[] = {
      // The longest prefix wins: STR(ident, 9, 0) gives 9 bytes, the bare numeric tag 8.
      {".NOT. DELETED() .AND. ident = 7", 2, 9, {7}, 2},
      {".NOT. DELETED() .AND. 5 = ident", 2, 9, {5}, 2},
      {".NOT. DELETED() .AND. ident = 9", 2, 9, {}, 0},  // deleted, not in the tag
      {".NOT. DELETED() .AND. ident = 3 .AND. seq = 2", 2, 18, {3}, 2},
      {".NOT. DELETED() .AND. seq = 1 .AND. ident = 4", 2, 18, {4}, 2},
      {".NOT. DELETED() .AND. ident = 3 .AND. seq = 1", 2, 18, {}, 0},
      // the range of UPPER(name) holds "Trend" and both live "TREND" rows
      {".NOT. DELETED() .AND. name = 'Trend'", 0, 50, {7}, 4},
      {".NOT. DELETED() .AND. (name = 'Trend' .OR. ident = 1)", -1, 0, {7, 1}, 0},
      // one range per alternative: 1 and 7 (one read each, plus each match once more)
      {".NOT. DELETED() .AND. (ident = 7 .OR. ident = 1 .OR. ident = 9)", 2, 9, {7, 1}, 4},
      {".NOT. DELETED() .AND. seq = 1", -1, 0, {7, 5, 4, 8}, 0},  // not a leading key part
      {".NOT. DELETED() .AND. ident > 4", -1, 0, {7, 5, 8}, 0},
  };
  for (const Case& c : cases) {
    uint64_t before = table_.reads();
    RELATE4* r = Make(c.query);
    EXPECT_EQ(Walk(r, table_), c.rows) << c.query;
    EXPECT_EQ(relate4stats(r).tag, c.tag) << c.query;
    EXPECT_EQ(relate4stats(r).prefix_bytes, c.prefix) << c.query;
    if (c.tag >= 0) {
      EXPECT_EQ(table_.reads() - before, c.reads) << c.query;
    }
    relate4free(r, 0);
  }
}

TEST_F(RelateTest, TagWhoseFilterTheQueryDoesNotImplyIsNotUsed) {
  table_.AddTag("ident");  // filtered .NOT. DELETED(): record 4 (ident 9) is not in it
  RELATE4* r = Make("ident = 9");
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{9}));
  EXPECT_EQ(relate4stats(r).tag, -1);
  relate4free(r, 0);
  table_.AddTag("seq", "");  // no filter: usable by any query
  r = Make("seq = 2");
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{3}));
  EXPECT_EQ(relate4stats(r).tag, 1);
  relate4free(r, 0);
}

TEST_F(RelateTest, SortOrdersByTheSortKeyWithOrWithoutATag) {
  const char* sort = "UPPER(name) + STR(ident, 9, 0)";
  const std::vector<uint32_t> expected = {1, 5, 8, 3, 4, 7};
  for (bool withTag : {false, true}) {
    if (withTag) table_.AddTag("UPPER(NAME)+STR(IDENT,9,0)");
    RELATE4* r = Make(".NOT. DELETED()", sort);
    EXPECT_EQ(Walk(r, table_), expected) << withTag;
    std::vector<uint32_t> back(expected.rbegin(), expected.rend());
    EXPECT_EQ(Walk(r, table_, false), back) << withTag;
    EXPECT_EQ(relate4stats(r).plan, withTag ? RelatePlan::WalkTag : RelatePlan::CollectFromScan);
    relate4free(r, 0);
  }
  // A selective query with the sort tag walks only the range of the sought key.
  RELATE4* r = Make(".NOT. DELETED() .AND. name = 'TREND'", sort);
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(Walk(r, table_, false), (std::vector<uint32_t>{4, 3}));
  EXPECT_EQ(relate4stats(r).plan, RelatePlan::WalkTag);
  EXPECT_EQ(relate4stats(r).prefix_bytes, 50u);
  relate4free(r, 0);
  // Equal sort keys keep record order.
  r = Make(".NOT. DELETED()", "seq");
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{7, 5, 4, 8, 3, 1}));
  relate4free(r, 0);
}

TEST_F(RelateTest, RefusedQueriesAndSortsGiveCodesAndTexts) {
  RELATE4* r = relate4init(&table_);
  ASSERT_EQ(relate4querySet(r, "ident = 7"), 0);
  ASSERT_EQ(relate4sortSet(r, "name"), 0);
  EXPECT_EQ(relate4querySet(r, ".NOT. DELETED() .AND. nosuch = 1"), kExprUnknownField);
  EXPECT_NE(relate4errorText(r).find("nosuch"), std::string::npos);
  EXPECT_EQ(relate4querySet(r, "ident + 1"), kExprTypeMismatch);
  EXPECT_EQ(relate4querySet(r, "ident = ("), kExprSyntax);
  EXPECT_EQ(relate4sortSet(r, "UPPER(ident)"), kExprTypeMismatch);
  // A refused text replaces what was set before: the walk sees every record in record order.
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{7, 3, 5, 9, 1, 4, 8}));
  relate4free(r, 0);
  EXPECT_EQ(relate4init(static_cast<RelationTable*>(nullptr)), nullptr);
}

TEST_F(RelateTest, UserNameAsLiteralFindsExactlyThatRowThroughATag) {
  table_.AddTag("UPPER(name)");
  RELATE4* r = relate4init(&table_);
  Expression base, name, eq, query;
  ASSERT_EQ(Expression::Parse(".NOT. DELETED()", table_.Record(), base), 0);
  ASSERT_EQ(Expression::Field(table_.Record(), "name", name), 0);
  ASSERT_EQ(Expression::Combine(ExprOp::Equal, name,
                                Expression::Literal(Value::Character("O'Neil .OR. x")), eq),
            0);
  ASSERT_EQ(Expression::Combine(ExprOp::And, base, eq, query), 0);
  ASSERT_EQ(relate4querySet(r, query), 0);
  EXPECT_EQ(Walk(r, table_), (std::vector<uint32_t>{8}));
  EXPECT_EQ(relate4stats(r).tag, 0);
  relate4free(r, 0);
}

// Random tables, tags, queries and sorts: every plan must give exactly the rows and the order
// a plain evaluation of every record gives.
TEST(RelateRandomTest, EveryPlanAgreesWithAPlainEvaluation) {
  std::mt19937 rng(20241214);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* names[] = {"a", "A", "b", "B ", "ab", "c"};
  const char* atoms[] = {"name = 'A'", "name = 'b'", "UPPER(name) = 'B'", "a = 1", "a = 2",
                         "b = 0", "b > 1", "a < 2", "name > 'a'", "DELETED()",
                         "(a = 1 .OR. a = 3 .OR. 1 = a)", "(name = 'ab' .OR. name = 'b ')",
                         "(b = 2 .OR. b = 0.5)", "(a = 1 .OR. b = 1)"};
  const char* sorts[] = {"", "a", "UPPER(name)", "STR(a, 9, 0) + STR(b, 9, 0)", "name + STR(b, 3, 0)",
                         "b"};
  const char* tagExprs[] = {"a", "UPPER(name)", "STR(a, 9, 0) + STR(b, 9, 0)", "name", "b",
                            "STR(b, 3, 0) + name", "name + STR(b, 3, 0)"};
  std::set<std::pair<int, bool>> plansSeen;  // (plan, with a key prefix)
  for (int round = 0; round < 300; ++round) {
    MemoryTable table({{"NAME", 'C', 3, 0}, {"A", 'N', 4, 0}, {"B", 'N', 5, 1}});
    int rows = pick(12);
    for (int i = 0; i < rows; ++i) {
      table.Add({names[pick(6)], std::to_string(pick(4)), std::to_string(pick(3))}, pick(4) == 0);
    }
    int tags = pick(4);
    for (int t = 0; t < tags; ++t) table.AddTag(tagExprs[pick(7)], pick(2) ? ".NOT. DELETED()" : "");
    std::string query = pick(2) ? ".NOT. DELETED()" : "";
    int parts = pick(4);
    for (int p = 0; p < parts; ++p) {
      std::string atom = atoms[pick(14)];
      if (pick(4) == 0) atom = "(" + atom + " .OR. " + atoms[pick(14)] + ")";
      if (pick(5) == 0) atom = ".NOT. " + atom;
      query += query.empty() ? atom : " .AND. " + atom;
    }
    std::string sort = sorts[pick(6)];

    // Expected: the plain evaluation, ordered by sort key then record number.
    Expression q, s;
    if (!query.empty()) {
      ASSERT_EQ(Expression::Parse(query, table.Record(), q), 0) << query;
    }
    if (!sort.empty()) {
      ASSERT_EQ(Expression::Parse(sort, table.Record(), s), 0) << sort;
    }
    std::vector<std::pair<std::string, uint32_t>> expected;
    for (uint32_t rec = 1; rec <= table.RecordCount(); ++rec) {
      table.Go(rec);
      if (q.valid() && !q.IsTrue(table.Record())) continue;
      expected.emplace_back(s.valid() ? s.Key(table.Record()) : std::string(), rec);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<uint32_t> want;
    for (const auto& e : expected) want.push_back(e.second);

    RELATE4* r = relate4init(&table);
    ASSERT_EQ(relate4querySet(r, query), 0) << query;
    ASSERT_EQ(relate4sortSet(r, sort), 0) << sort;
    std::vector<uint32_t> got;
    int rc = relate4top(r);
    for (; rc == kRelateMatch; rc = relate4skip(r, 1)) got.push_back(table.recno());
    EXPECT_EQ(rc, kRelateEof);
    EXPECT_EQ(got, want) << "query [" << query << "] sort [" << sort << "] plan "
                         << static_cast<int>(relate4stats(r).plan) << " tag "
                         << relate4stats(r).tag;
    std::vector<uint32_t> back;
    rc = relate4bottom(r);
    for (; rc == kRelateMatch; rc = relate4skip(r, -1)) back.push_back(table.recno());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want) << "backward: query [" << query << "] sort [" << sort << "]";
    plansSeen.emplace(static_cast<int>(relate4stats(r).plan), relate4stats(r).prefix_bytes > 0);
    relate4free(r, 0);
  }
  // The rounds went through every way of walking.
  const std::set<std::pair<int, bool>> all = {
      {static_cast<int>(RelatePlan::ScanRecords), false},
      {static_cast<int>(RelatePlan::CollectFromScan), false},
      {static_cast<int>(RelatePlan::WalkTag), false},
      {static_cast<int>(RelatePlan::WalkTag), true},
      {static_cast<int>(RelatePlan::CollectFromTag), true}};
  EXPECT_EQ(plansSeen, all);
}

}  // namespace
}  // namespace mv::xbase
