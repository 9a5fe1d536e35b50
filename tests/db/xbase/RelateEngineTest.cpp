// Relations over tables of the engine: the walks agree with a plain evaluation of every
// record, use the tags when they fit, and hand the table back as they found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "db/xbase/Engine.h"
#include "db/xbase/Errors.h"
#include "db/xbase/Expression.h"
#include "db/xbase/Relate.h"
#include "support/TestSeams.h"

namespace mv::xbase {
namespace {

// Fixture that builds, for each test, a 400-record table with five tags through the engine's
// record calls; the tags' positions in the list below (0 for key through 4 for key4) are the tag
// numbers the cases expect.
class RelateEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(code4initLow(&code_, nullptr, 6502, 1615, 0), 0);
    const FIELD4INFO fields[] = {{"NAME", 'C', 50, 0, 0},
                                 {"IDENT", 'N', 9, 0, 0},
                                 {"SEQ", 'N', 9, 0, 0},
                                 {"SECTOR", 'C', 10, 0, 0},
                                 {nullptr, 0, 0, 0, 0}};
    // key, key1 and key2 are filtered by .NOT. DELETED() and key3 and key4 are not, so only
    // queries that imply that filter can use the first three; key4 is a bare numeric key.
    const TAG4INFO tags[] = {{"key", "UPPER(name)", ".NOT. DELETED()", 0, 0},
                             {"key1", "ident", ".NOT. DELETED()", 0, 0},
                             {"key2", "STR(ident,9,0)+STR(seq,9,0)", ".NOT. DELETED()", 0, 0},
                             {"key3", "UPPER(sector) + STR(ident, 9, 0)", "", 0, 0},
                             {"key4", "seq", "", 0, 0},
                             {nullptr, nullptr, nullptr, 0, 0}};
    data_ = d4create(&code_, (dir_.str() + "str.dbf").c_str(), fields, tags);
    ASSERT_NE(data_, nullptr) << code_.errorCode;
    // A fixed seed gives the same records every run, so the expected plans and record counts in
    // the cases stay valid.
    std::mt19937 rng(11);
    // Names differ only in case, and one holds a quote and .OR., so exact matching and literal
    // quoting are both exercised.
    const char* names[] = {"Trend", "TREND", "Breakout", "alpha", "O'Neil .OR. x", "Zeta"};
    const char* sectors[] = {"Tech", "TECH", "Energy", "Banks"};
    for (int i = 1; i <= 400; ++i) {
      ASSERT_EQ(d4appendStart(data_, 0), 0);
      EXPECT_EQ(f4assign(d4field(data_, "NAME"), names[rng() % 6]), 0);
      EXPECT_EQ(f4assignLong(d4field(data_, "IDENT"), static_cast<long>(rng() % 50)), 0);
      EXPECT_EQ(f4assignLong(d4field(data_, "SEQ"), static_cast<long>(rng() % 3)), 0);
      EXPECT_EQ(f4assign(d4field(data_, "SECTOR"), sectors[rng() % 4]), 0);
      ASSERT_EQ(d4append(data_), 0);
      // The record just appended is still current, so each ninth one is deleted: 44 of the 400.
      if (i % 9 == 0) {
        ASSERT_EQ(d4delete(data_), 0);
      }
    }
    ASSERT_EQ(d4flush(data_), 0);
  }

  void TearDown() override {
    // data_ is null when a test let the relation close the table, and closing it again here must
    // be avoided.
    if (data_) {
      EXPECT_EQ(d4close(data_), 0);
    }
    EXPECT_EQ(code4initUndo(&code_), 0);
  }

  // Record numbers of the query's matches, ordered by the sort's keys then record number.
  std::vector<uint32_t> Plain(const std::string& query, const std::string& sort) {
    Table& table = *data_->table;
    Expression q, s;
    EXPECT_EQ(Expression::Parse(query, table, q), 0) << query;
    // With no sort, s stays invalid and every key is the empty string, so the stable sort below
    // keeps record order.
    if (!sort.empty()) {
      EXPECT_EQ(Expression::Parse(sort, table, s), 0) << sort;
    }
    std::vector<std::pair<std::string, uint32_t>> rows;
    for (uint32_t r = 1; r <= table.RecordCount(); ++r) {
      EXPECT_EQ(table.Go(r), kDone);
      if (q.IsTrue(table)) rows.emplace_back(s.valid() ? s.Key(table) : std::string(), r);
    }
    // Sorting on the key alone with a stable sort leaves equal keys in ascending record number,
    // the tie order the relation must give.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> out;
    for (const auto& row : rows) out.push_back(row.second);
    return out;
  }

  std::vector<uint32_t> Walk(RELATE4* r, bool forward) {
    std::vector<uint32_t> out;
    int rc = forward ? relate4top(r) : relate4bottom(r);
    for (; rc == 0; rc = relate4skip(r, forward ? 1 : -1)) {
      out.push_back(static_cast<uint32_t>(d4recNo(data_)));
    }
    // A forward walk ends with 3 and a backward one with 4; when nothing matches, relate4bottom
    // also returns 3, so the empty backward walk expects 3.
    EXPECT_EQ(rc, forward || out.empty() ? 3 : 4);  // no match at all: 3 from either end
    // Reversed so both directions compare against the same list.
    if (!forward) std::reverse(out.begin(), out.end());
    return out;
  }

  mv::test::TempDir dir_;
  CODE4 code_;
  DATA4* data_ = nullptr;
};

TEST_F(RelateEngineTest, WalksAgreeWithAPlainEvaluationAndUseTheTags) {
  const std::string blanks45(45, ' ');
  struct Case {
    std::string query;
    std::string sort;
    RelatePlan plan;
    int tag;
  };
  // The tag is -1 where the plan reads records without a tag; a query with an OR across two fields
  // cannot use one range and falls back to a scan.
  const Case cases[] = {
      {".NOT. DELETED() .AND. ident = 7", "", RelatePlan::CollectFromTag, 2},
      {".NOT. DELETED() .AND. ident = 7 .AND. seq = 1", "", RelatePlan::CollectFromTag, 2},
      {".NOT. DELETED() .AND. name = 'TREND" + blanks45 + "'", "", RelatePlan::CollectFromTag, 0},
      {".NOT. DELETED() .AND. name = 'Trend'", "UPPER(name) + STR(ident, 9, 0)", RelatePlan::CollectFromTag,
       0},
      {".NOT. DELETED()", "UPPER(name) + STR(ident, 9, 0)", RelatePlan::CollectFromScan, -1},
      {".NOT. DELETED()", "STR(ident, 9, 0) + STR(seq, 9, 0)", RelatePlan::WalkTag, 2},
      {".NOT. DELETED() .AND. ident = 12", "STR(ident,9,0)+STR(seq,9,0)", RelatePlan::WalkTag, 2},
      {"sector = 'Tech'", "UPPER(sector) + STR(ident, 9, 0)", RelatePlan::WalkTag, 3},
      {"sector = 'Tech' .AND. ident > 40", "", RelatePlan::CollectFromTag, 3},
      {"DELETED() .AND. ident = 7", "", RelatePlan::ScanRecords, -1},
      // a bare numeric tag: its keys are numbers, sought by value
      {"seq = 2", "", RelatePlan::CollectFromTag, 4},
      {"seq = 2 .AND. ident < 10", "seq", RelatePlan::WalkTag, 4},
      {"(seq = 2 .OR. seq = 0) .AND. ident < 10", "", RelatePlan::CollectFromTag, 4},
      // alternatives on one field: one range per value
      {".NOT. DELETED() .AND. (ident = 7 .OR. ident = 8 .OR. 7 = ident)", "", RelatePlan::CollectFromTag, 2},
      {".NOT. DELETED() .AND. (ident = 8 .OR. ident = 7) .AND. seq = 2", "STR(ident,9,0)+STR(seq,9,0)",
       RelatePlan::CollectFromTag, 2},
      {".NOT. DELETED() .AND. (ident = 7 .OR. seq = 1)", "", RelatePlan::ScanRecords, -1},
  };
  for (const Case& c : cases) {
    RELATE4* r = relate4init(data_);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(relate4type(r, 108), 0);
    ASSERT_EQ(relate4querySet(r, c.query), 0) << relate4errorText(r);
    ASSERT_EQ(relate4sortSet(r, c.sort), 0) << relate4errorText(r);
    // The expected rows are computed before the walks, through the same table.
    std::vector<uint32_t> want = Plain(c.query, c.sort);
    EXPECT_EQ(Walk(r, true), want) << c.query << " | " << c.sort;
    EXPECT_EQ(Walk(r, false), want) << c.query << " | " << c.sort;
    EXPECT_EQ(relate4stats(r).plan, c.plan) << c.query << " | " << c.sort;
    EXPECT_EQ(relate4stats(r).tag, c.tag) << c.query << " | " << c.sort;
    // Fewer than 300 records read of 400 shows that only the tag's ranges were read, not every
    // record.
    if (c.plan == RelatePlan::CollectFromTag) {
      EXPECT_LT(relate4stats(r).records_read, 300u) << c.query;  // of 400 records
    }
    EXPECT_EQ(relate4free(r, 0), 0);
  }
}

TEST_F(RelateEngineTest, HandsTheTableBackOrClosesIt) {
  // key1 is selected before the relation so that the free with 0 can be checked to restore it.
  d4tagSelect(data_, d4tag(data_, "key1"));
  RELATE4* r = relate4init(data_);
  ASSERT_EQ(relate4querySet(r, ".NOT. DELETED() .AND. name = 'alpha'"), 0);
  ASSERT_EQ(relate4sortSet(r, "STR(ident, 9, 0) + STR(seq, 9, 0)"), 0);
  ASSERT_EQ(relate4top(r), 0);
  // The current record is the match: the fields read through the engine show it.
  EXPECT_STREQ(f4str(d4field(data_, "NAME")), ("alpha" + std::string(45, ' ')).c_str());
  EXPECT_EQ(relate4free(r, 0), 0);
  EXPECT_EQ(d4tagSelected(data_), d4tag(data_, "key1"));

  // A refused query leaves its code in the context, with a text the engine gives.
  r = relate4init(data_);
  // An unterminated quote is refused, and the code is left in the context as well as returned.
  EXPECT_EQ(relate4querySet(r, "name = 'x"), kExprSyntax);
  EXPECT_EQ(code_.errorCode, kExprSyntax);
  EXPECT_STREQ(error4text(&code_, code_.errorCode), ExpressionErrorText(kExprSyntax));
  // Freeing with 1 closes the table too, so data_ is cleared to keep TearDown from closing it
  // again.
  EXPECT_EQ(relate4free(r, 1), 0);
  data_ = nullptr;  // closed by the relation
  // A null table gives no relation.
  EXPECT_EQ(relate4init(static_cast<DATA4*>(nullptr)), nullptr);
}

TEST_F(RelateEngineTest, UserTextAsLiteralFindsExactlyThatName) {
  Table& table = *data_->table;
  // The third name has the shape of text that would escape its quotes if pasted into a query.
  for (const char* name : {"O'Neil .OR. x", "Trend", "x' .OR. name <> 'x"}) {
    Expression base, field, eq, query;
    ASSERT_EQ(Expression::Parse(".NOT. DELETED()", table, base), 0);
    ASSERT_EQ(Expression::Field(table, "name", field), 0);
    // The name goes in as a literal value, never as query text, so a quote or .OR. inside it
    // cannot change the query's meaning.
    ASSERT_EQ(Expression::Combine(ExprOp::Equal, field, Expression::Literal(Value::Character(name)), eq), 0);
    ASSERT_EQ(Expression::Combine(ExprOp::And, base, eq, query), 0);
    RELATE4* r = relate4init(data_);
    ASSERT_EQ(relate4querySet(r, query), 0);
    std::vector<uint32_t> got = Walk(r, true);
    // The reference quotes the same name with QuoteText, so both sides must find exactly the
    // records holding it.
    EXPECT_EQ(got, Plain(".NOT. DELETED() .AND. name = " + QuoteText(name), "")) << name;
    for (uint32_t rec : got) {
      ASSERT_EQ(d4go(data_, static_cast<long>(rec)), 0);
      std::string stored = f4str(d4field(data_, "NAME"));
      // Trailing blanks are cut from the stored field so the whole stored name compares equal to
      // the sought one.
      EXPECT_EQ(stored.substr(0, stored.find_last_not_of(' ') + 1), name);
    }
    // Trend occurs among the generated names, so an empty result here would mean the search
    // silently failed.
    if (std::string(name) == "Trend") {
      EXPECT_FALSE(got.empty());
    }
    relate4free(r, 0);
  }
}

}  // namespace
}  // namespace mv::xbase
