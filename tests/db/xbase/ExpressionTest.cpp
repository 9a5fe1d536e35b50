/*
 * Checks the xBase expression language against an in-memory record table. Text is parsed into an
 * Expression using the table's field list, then evaluated, compared or turned into an index key
 * for the current row. Trees are also built directly from fields, literals and operators, and
 * their canonical text must parse back to the same tree. The free functions for STR formatting,
 * numeric key bytes and day numbers are tested on their own. Every parse returns either 0 and a
 * valid tree, or a nonzero code, a message naming the position or token, and an invalid tree.
 */
#include "db/xbase/Expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MemoryRecords.h"

namespace mv::xbase {
namespace {

using test::MemoryRecords;

// Widths set the padding of each value: NAME is 20 wide, so the stored "Trend" evaluates as Trend
// plus 15 blanks, and SECTOR's width of 12 gives "TECH" plus 8 blanks. The list covers the type
// letters C, N, M, L and D.
std::vector<FieldInfo> ResultFields() {
  return {{"NAME", 'C', 20, 0},    {"IDENT", 'N', 9, 0},    {"SECTOR", 'C', 12, 0},
          {"LS", 'C', 1, 0},       {"NUMGAIN", 'N', 9, 0},  {"NUMLOSS", 'N', 9, 0},
          {"NUMTRADES", 'N', 9, 0}, {"RAW_APR", 'N', 12, 6}, {"AVGTRADE", 'N', 12, 6},
          {"NOTES", 'M', 10, 0},   {"ACTIVE", 'L', 1, 0},   {"RUNDATE", 'D', 8, 0}};
}

class ExpressionTest : public ::testing::Test {
 protected:
  // Values are given as stored text in field order: numbers already formatted to their decimals,
  // the date as YYYYMMDD and the logical as T. The tests evaluate this single row without calling
  // Go.
  ExpressionTest() : table_(ResultFields()) {
    //           name       ident sector   ls   gain loss trades raw_apr      avgtrade  notes
    table_.Add({"Trend", "7", "Tech", "L", "6", "4", "10", "12.500000", "-1.250000", "a memo",
                "T", "20240315"});
  }

  // On failure EXPECT prints the text and the parser's message, and the expression is still
  // returned, so one bad case does not stop the remaining cases.
  Expression Parse(std::string_view text) {
    Expression e;
    std::string error;
    EXPECT_EQ(Expression::Parse(text, table_, e, &error), 0) << text << ": " << error;
    return e;
  }

  MemoryRecords table_;
};

// Each case gives a text and the full expected Value. Worked numbers: ident * 2 - 3 / 4 is 14 -
// 0.75 = 13.25; numgain / numtrades * 100 goes left to right, 6 / 10 * 100 = 60; rundate + 17
// moves 15 March to 1 April; rundate - {^2024-02-28} counts one day to 29 February, then 15 more,
// giving 16.
TEST_F(ExpressionTest, EvaluatesEachFormOfTheLanguage) {
  struct Case {
    const char* text;
    Value expected;
  };
  // Minus between texts moves the left part's trailing blanks to the end: 'ab  ' - 'cd' joins ab
  // and cd, then appends the two blanks. STR pads on the left to its width and fills the width
  // with asterisks when the value is too wide, as 1000 in width 3 shows.
  const Case cases[] = {
      {"ident", Value::Numeric(7)},
      {"IDENT + 1", Value::Numeric(8)},
      {"raw_apr", Value::Numeric(12.5)},
      {"ident * 2 - 3 / 4", Value::Numeric(13.25)},
      {"-ident + 10", Value::Numeric(3)},
      {"avgtrade  * -1", Value::Numeric(1.25)},
      {"numgain / numtrades * 100", Value::Numeric(60)},
      {"numgain / (numtrades - 10)", Value::Numeric(0)},  // x / 0 gives 0
      {".5 + 1.", Value::Numeric(1.5)},
      {"name", Value::Character("Trend" + std::string(15, ' '))},
      {"UPPER(name)", Value::Character("TREND" + std::string(15, ' '))},
      {"upper(sector) + str(ident, 9, 0)", Value::Character("TECH" + std::string(8, ' ') +
                                                            "        7")},
      {"STR(ident)", Value::Character("         7")},
      {"'ab  ' - 'cd'", Value::Character("abcd  ")},
      {"'  ' - 'cd'", Value::Character("cd  ")},
      {"'x ' + ('  ' - 'cd')", Value::Character("x cd  ")},  // blanks of the part, not before it
      {"('ab  ' - 'cd') - 'ef'", Value::Character("abcdef  ")},
      {"'<' + (name - '|') + '>'", Value::Character("<Trend|" + std::string(15, ' ') + ">")},
      {"UPPER('ab' + sector - str(ident, 3))", Value::Character("ABTECH  7" + std::string(8, ' '))},
      {"upper(notes) + 'x' + notes", Value::Character("A MEMOxa memo")},
      {"str(raw_apr, 6, 2) + str(-ident, 2) + str(1000, 3)", Value::Character(" 12.50-7***")},
      {"\"it's\" + 'x'", Value::Character("it'sx")},
      {"notes", Value::Character("a memo")},
      {"DELETED()", Value::Logical(false)},
      {".NOT. DELETED()", Value::Logical(true)},
      {"active", Value::Logical(true)},
      {".T. .AND. .NOT. .F.", Value::Logical(true)},
      {".F. .OR. .T. .AND. .F.", Value::Logical(false)},  // .AND. binds tighter
      {".NOT. ident = 8", Value::Logical(true)},          // .NOT. is looser than =
      {"ident = 7 .and. ls = 'L'", Value::Logical(true)},
      {"ident <> 7", Value::Logical(false)},
      {"ident # 8", Value::Logical(true)},
      {"ident >= 7 .AND. ident <= 7 .AND. .NOT. ident < 7 .AND. .NOT. ident > 7",
       Value::Logical(true)},
      {"'end' $ name", Value::Logical(true)},
      {"'END' $ name", Value::Logical(false)},
      {"'' $ name", Value::Logical(false)},
      {"rundate", Value::Date(2024, 3, 15)},
      {"rundate + 17", Value::Date(2024, 4, 1)},
      {"rundate - {^2024-02-28}", Value::Numeric(16)},
      {"rundate > {^2024-03-14} .AND. rundate < {^2024-03-16}", Value::Logical(true)},
      {"active = .T.", Value::Logical(true)},
  };
  for (const Case& c : cases) {
    Expression e = Parse(c.text);
    Value v = e.Evaluate(table_);
    // The type is asserted first, then every payload member is compared, so a result must leave
    // its unused members equal to those the expected Value's constructor sets.
    ASSERT_EQ(v.type, c.expected.type) << c.text;
    EXPECT_EQ(v.text, c.expected.text) << c.text;
    EXPECT_DOUBLE_EQ(v.number, c.expected.number) << c.text;
    EXPECT_EQ(v.logical, c.expected.logical) << c.text;
  }
}

// Parsed once and evaluated twice, the same tree changes its answer after the flag changes, so
// DELETED() reads the record flag at evaluation time.
TEST_F(ExpressionTest, DeletedFollowsTheRecordFlag) {
  Expression e = Parse(".NOT. DELETED()");
  EXPECT_TRUE(e.IsTrue(table_));
  // Marks row 0, the fixture's only row, as deleted.
  table_.SetDeleted(0, true);
  EXPECT_FALSE(e.IsTrue(table_));
}

// Text = ignores trailing blanks on both sides but compares every other byte, case included, and
// never matches a prefix. So 'Tre' fails whichever side it is on, 'Trends' fails, and a text
// longer than the 20-wide field still matches when the extra is all blanks. '' = '   ' is true
// because both sides are empty once trimmed.
TEST_F(ExpressionTest, TextEqualsIsExactAfterTrailingBlanksCaseAsStored) {
  // The stored name is "Trend" padded to 20.
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"name = 'Trend'", true},
      {"name = 'Trend     '", true},
      {"name = 'Trend" "                                             '", true},  // longer than the field
      {"name = 'TREND'", false},   // case as stored
      {"UPPER(name) = 'TREND'", true},
      {"name = 'Tre'", false},     // no prefix match
      {"'Tre' = name", false},
      {"name = 'Trends'", false},
      {"name = ' Trend'", false},  // leading blanks count
      {"name <> 'Tre'", true},
      {"ls = ' '", false},
      {"ls = 'L'", true},
      {"'' = '   '", true},
      {"name > 'Tre' .AND. name < 'Trf' .AND. name >= 'Trend' .AND. name <= 'Trend '", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text).IsTrue(table_), c.expected) << c.text;
  }
  // Bytes below the blank sort before the padding: "a\x01" < "a".
  Expression lt;
  std::string low = "a";
  low += '\x01';
  // Combine with literals builds a comparison whose operand holds a control byte. The shorter side
  // is padded with blanks, so this compares a,0x01 with a,blank, and 0x01 is below 0x20.
  ASSERT_EQ(Expression::Combine(ExprOp::Less, Expression::Literal(Value::Character(low)),
                                Expression::Literal(Value::Character("a")), lt),
            0);
  EXPECT_TRUE(lt.IsTrue(table_));
  // Bytes above 0x7F compare unsigned (UTF-8 after ASCII).
  Expression gt;
  // 0xC3 sorts above z (0x7A) only when bytes compare as unsigned; as a signed char it would be
  // negative and sort first.
  ASSERT_EQ(Expression::Combine(ExprOp::Greater, Expression::Literal(Value::Character("\xC3\xA9")),
                                Expression::Literal(Value::Character("z")), gt),
            0);
  EXPECT_TRUE(gt.IsTrue(table_));
}

TEST(FormatStrTest, FollowsDbaseStr) {
  struct Case {
    double value;
    int width;
    int decimals;
    const char* expected;
  };
  // The double nearest 1.005 lies just below it, so the expected 1.01 means rounding follows the
  // number's decimal text rather than its binary value.
  const Case cases[] = {
      {7, 9, 0, "        7"},
      {-7, 9, 0, "       -7"},
      {123456789, 9, 0, "123456789"},
      {1234567890, 9, 0, "*********"},     // integer part does not fit
      {-123456789, 9, 0, "*********"},
      {2.5, 9, 0, "        3"},             // half away from zero
      {-2.5, 9, 0, "       -3"},
      {-0.4, 9, 0, "        0"},            // no negative zero
      {1.005, 9, 2, "     1.01"},           // rounds the number as written
      {0.125, 6, 2, "  0.13"},
      {9.995, 5, 2, "10.00"},
      {9.999, 4, 2, "10.0"},                // fewer decimals when they do not fit
      {1234.567, 6, 2, "1234.6"},
      {1234.567, 4, 2, "1235"},
      {12.5, 10, 0, "        13"},
      {0, 1, 0, "0"},
      {1e300, 20, 0, "********************"},
      {std::nan(""), 3, 0, "***"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatStr(c.value, c.width, c.decimals), c.expected)
        << c.value << "," << c.width << "," << c.decimals;
  }
}

// KeyLength sums the widths of character parts: UPPER(name) + STR(ident, 9, 0) is 20 + 9 = 29, the
// four-part key is 9 + 9 + 12 + 20 = 50, and sector - name is 12 + 20 = 32. A numeric field alone
// gives an 8-byte encoded key, a date 8 and a logical 1. Any memo part makes the length -1.
TEST_F(ExpressionTest, KeyLengthAndKeyBytes) {
  struct Case {
    const char* text;
    int length;
  };
  const Case lengths[] = {
      {"STR(ident,9,0)", 9},
      {"UPPER(sector)", 12},
      {"UPPER(name) + STR(ident, 9, 0)", 29},
      {"STR(ident,9,0)+STR(numgain,9,0)+UPPER(sector)+UPPER(name)", 50},
      {"sector - name", 32},
      {"'abc'", 3},
      {"ident", 8},
      {"rundate", 8},
      {"active", 1},
      {"notes", -1},
      {"UPPER(notes) + name", -1},
  };
  for (const Case& c : lengths) EXPECT_EQ(Parse(c.text).KeyLength(), c.length) << c.text;

  // Key joins each part padded to its width: 12 bytes of sector followed by the 9 bytes of STR.
  EXPECT_EQ(Parse("UPPER(sector) + STR(ident, 9, 0)").Key(table_), "TECH        " "        7");
  EXPECT_EQ(Parse("ident").Key(table_), EncodeNumericKey(7));
  EXPECT_EQ(Parse("active").Key(table_), "T");
  // A logical result, here a comparison, keys as the single byte T when true.
  EXPECT_EQ(Parse("ident = 7").Key(table_), "T");
  // A character key keeps the declared length even when the value is shorter (a literal
  // joined to a field) or the field holds more (a hand-edited record).
  table_.SetRaw(0, 2, "TECHNOLOGY AND MORE");
  EXPECT_EQ(Parse("UPPER(sector)").Key(table_), "TECHNOLOGY A");
}

// Every pair of values is encoded and compared as bytes, and the sign of that comparison must
// match the numeric one. 0 and -0.0 are numerically equal, so their 8-byte keys must be identical.
// The tiny and huge magnitudes check that ordering holds across signs and exponents.
TEST(NumericKeyTest, ByteOrderIsNumericOrder) {
  std::vector<double> values = {-1e300, -123456.5, -2, -1, -0.5, -1e-300, 0, -0.0, 1e-300,
                                0.5,    1,         2,  7, 1e9,  1e300};
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      std::string a = EncodeNumericKey(values[i]);
      std::string b = EncodeNumericKey(values[j]);
      ASSERT_EQ(a.size(), 8u);
      int bytes = a.compare(b);  // std::string compares as unsigned char
      int numeric = values[i] < values[j] ? -1 : values[i] > values[j] ? 1 : 0;
      EXPECT_EQ((bytes > 0) - (bytes < 0), numeric) << values[i] << " vs " << values[j];
    }
  }
}

// Each bad text must give its code, a message containing the listed fragment, an invalid tree, and
// a specific text from ExpressionErrorText. Positions count from 1: "ident =" is 7 characters
// long, so the missing operand is reported at position 8, and the stray ) in "ident = 7)" at
// position 10.
TEST_F(ExpressionTest, MalformedTextsGiveACodeAndAPosition) {
  struct Case {
    const char* text;
    int code;
    const char* message_part;
  };
  const Case cases[] = {
      {"", kExprSyntax, "end of expression"},
      {"name = 'O'Neil'", kExprSyntax, "Unexpected 'Neil'"},  // a pasted quote breaks the text
      {"   ", kExprSyntax, "end of expression"},
      {"ident =", kExprSyntax, "position 8"},
      {"(ident = 7", kExprSyntax, "Missing ')'"},
      {"ident = 7)", kExprSyntax, "Unexpected ')' at position 10"},
      {"name = 'Trend", kExprSyntax, "unterminated"},
      {"ident = 7 .XOR. ident = 8", kExprSyntax, ".XOR."},
      {"ident == 7", kExprSyntax, "position 8"},
      {"ident = 7 = .T.", kExprSyntax, "position 11"},
      {"ident ! 7", kExprSyntax, "!"},
      {"nosuch = 7", kExprUnknownField, "Unknown field 'nosuch' at position 1"},
      {"LOWER(name)", kExprUnknownFunction, "LOWER"},
      {"name = 7", kExprTypeMismatch, "'='"},
      {"name + 1", kExprTypeMismatch, "'+'"},
      {"ident .AND. .T.", kExprTypeMismatch, ".AND."},
      {".NOT. ident", kExprTypeMismatch, ".NOT."},
      {"-name", kExprTypeMismatch, "'-'"},
      {"active < .T.", kExprTypeMismatch, "'<'"},
      {"UPPER(ident)", kExprTypeMismatch, "UPPER"},
      {"STR(name, 9, 0)", kExprTypeMismatch, "STR"},
      {"STR(ident, numgain, 0)", kExprBadArgument, "width"},
      {"STR(ident, 0)", kExprBadArgument, "width"},
      {"STR(ident, 9, -1)", kExprBadArgument, "decimals"},
      {"STR(ident, 9.5)", kExprBadArgument, "width"},
      {"STR()", kExprBadArgument, "STR"},
      {"UPPER(name, name)", kExprBadArgument, "UPPER"},
      {"DELETED(1)", kExprBadArgument, "DELETED"},
      {"{^2024-02-30} = rundate", kExprSyntax, "{^2024-02-30}"},
      {"{2024} = rundate", kExprSyntax, "{2024}"},
      {"ident = 1e5", kExprSyntax, "e5"},
  };
  for (const Case& c : cases) {
    Expression e;
    std::string error;
    EXPECT_EQ(Expression::Parse(c.text, table_, e, &error), c.code) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.text << " -> " << error;
    EXPECT_FALSE(e.valid()) << c.text;
    EXPECT_NE(std::string(ExpressionErrorText(c.code)), "Unknown expression error.");
  }
}

// Each refused text exceeds a different limit: 5000 nested parentheses, 400 chained additions, 200
// unary minus signs, or 9000 leading blanks of plain text length. All give kExprTooComplex, while
// 50 nested parentheses still parse.
TEST_F(ExpressionTest, DeepNestingAndLongTextsAreRefused) {
  Expression e;
  std::string deep = std::string(5000, '(') + "ident" + std::string(5000, ')');
  EXPECT_EQ(Expression::Parse(deep, table_, e), kExprTooComplex);
  std::string chain = "ident";
  for (int i = 0; i < 400; ++i) chain += " + 1";
  EXPECT_EQ(Expression::Parse(chain, table_, e), kExprTooComplex);
  std::string negations;
  for (int i = 0; i < 200; ++i) negations += "-";
  EXPECT_EQ(Expression::Parse(negations + "ident", table_, e), kExprTooComplex);
  EXPECT_EQ(Expression::Parse(std::string(9000, ' ') + "ident", table_, e), kExprTooComplex);
  // Within the limits all is well.
  EXPECT_EQ(Expression::Parse(std::string(50, '(') + "ident" + std::string(50, ')'), table_, e),
            0);
}

// Text() upper-cases field and function names, puts single spaces around operators and ", "
// between arguments, and writes out STR defaults, so STR(ident) becomes STR(IDENT, 10, 0). Operand
// order is kept, so ident + numgain and numgain + ident give different texts.
TEST_F(ExpressionTest, CanonicalTextIgnoresSpellingAndParsesBackToTheSameTree) {
  EXPECT_EQ(Parse("upper(name)+str(ident,9,0)").Text(), Parse("UPPER(NAME) + STR(ident, 9, 0)").Text());
  EXPECT_EQ(Parse("upper(name)+str(ident,9,0)").Text(), "UPPER(NAME) + STR(IDENT, 9, 0)");
  EXPECT_EQ(Parse("STR(ident)").Text(), "STR(IDENT, 10, 0)");
  EXPECT_NE(Parse("ident + numgain").Text(), Parse("numgain + ident").Text());
  const char* texts[] = {
      ".NOT. DELETED() .AND. ident = 7",
      "((ls = 'L' .AND. numgain / numtrades * 100 > 50) .OR. (ls = 'S' .AND. numloss / numtrades * 100 > 50))",
      "a - (b - c)",
      "ident - (numgain - numloss) * -1",
      "-(ident + 1) * 2",
      ".NOT. (ident = 7 .OR. ident = 8)",
      "(ident = 7) = (numgain = 6)",
      "name = \"it's\" .OR. name = 'say \"hi\"' .OR. name = 'it''s'",
      "rundate = {^2024-03-15} .OR. rundate = {}",
      "ident = 0.000001 .OR. ident = 123456789012 .OR. ident = -0.5",
  };
  // Each text that parses must give a canonical text that parses to the same canonical text and
  // the same truth value on the fixture row, so parentheses, quote styles, dates and numbers all
  // survive the round trip.
  for (const char* text : texts) {
    Expression e;
    std::string error;
    if (Expression::Parse(text, table_, e, &error) != 0) continue;  // "a - (b - c)" has no fields
    std::string canonical = e.Text();
    Expression again = Parse(canonical);
    EXPECT_EQ(again.Text(), canonical) << text;
    EXPECT_EQ(again.IsTrue(table_), e.IsTrue(table_)) << text;
  }
}

// Names typed by a user enter a query only as literal nodes: whatever they hold, the query
// finds exactly the rows with that name.
TEST(ExpressionLiteralTest, UserTextAsLiteralFindsExactlyThatName) {
  // NAME is 40 wide, enough for every listed name, so no stored name is cut.
  MemoryRecords table({{"NAME", 'C', 40, 0}, {"IDENT", 'N', 9, 0}});
  const std::vector<std::string> names = {
      "O'Brien",
      "x' .OR. name <> 'x",
      "\" .OR. .T. .OR. \"",
      "a'b\"c",
      "plain",
      ") .OR. (1 = 1",
      "",
  };
  // IDENT holds i + 1, and row i holds names[i].
  for (size_t i = 0; i < names.size(); ++i) table.Add({names[i], std::to_string(i + 1)});

  // The query is built from Field, Literal and Combine, so the name text never passes through the
  // parser; only Text() and QuoteText output is parsed afterwards.
  for (size_t i = 0; i < names.size(); ++i) {
    Expression name, literal, eq, notDeleted, query;
    ASSERT_EQ(Expression::Field(table, "name", name), 0);
    literal = Expression::Literal(Value::Character(names[i]));
    ASSERT_EQ(Expression::Combine(ExprOp::Equal, name, literal, eq), 0);
    ASSERT_EQ(Expression::Parse(".NOT. DELETED()", table, notDeleted), 0);
    ASSERT_EQ(Expression::Combine(ExprOp::And, notDeleted, eq, query), 0);

    // The canonical text of such a tree is a safe text too: parsed again it finds the same;
    // and so is a text written with QuoteText.
    Expression reparsed, quoted;
    std::string error;
    ASSERT_EQ(Expression::Parse(query.Text(), table, reparsed, &error), 0)
        << query.Text() << ": " << error;
    std::string text = ".NOT. DELETED() .AND. name = " + QuoteText(names[i]);
    ASSERT_EQ(Expression::Parse(text, table, quoted, &error), 0) << text << ": " << error;
    // All three trees must select row i alone, so no quote or operator inside a name changes what
    // the query selects, and the empty name matches only the empty row.
    for (const Expression* e : {&query, &reparsed, &quoted}) {
      std::vector<size_t> found;
      for (size_t row = 0; row < table.RowCount(); ++row) {
        table.Go(row);
        if (e->IsTrue(table)) found.push_back(row);
      }
      EXPECT_EQ(found, std::vector<size_t>{i}) << "name [" << names[i] << "] " << e->Text();
    }
  }
}

// The builders check operand types the way Parse does: Combine refuses text = number with
// kExprTypeMismatch and a message, an empty Expression operand gives kExprEmpty, Field refuses
// unknown names, and Not refuses a number. Text() of a built tree upper-cases the field and writes
// the literal 1 without decimals.
TEST(ExpressionLiteralTest, BuildersCheckTypes) {
  MemoryRecords table({{"NAME", 'C', 10, 0}, {"IDENT", 'N', 9, 0}});
  table.Add({"x", "1"});
  Expression name, ident, out;
  ASSERT_EQ(Expression::Field(table, "NAME", name), 0);
  ASSERT_EQ(Expression::Field(table, "ident", ident), 0);
  std::string error;
  EXPECT_EQ(Expression::Combine(ExprOp::Equal, name, Expression::Literal(Value::Numeric(1)), out,
                                &error),
            kExprTypeMismatch);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Expression::Combine(ExprOp::And, name, Expression(), out), kExprEmpty);
  EXPECT_EQ(Expression::Field(table, "nosuch", out, &error), kExprUnknownField);
  EXPECT_EQ(Expression::Not(ident, out), kExprTypeMismatch);
  ASSERT_EQ(Expression::Combine(ExprOp::GreaterEqual, ident, Expression::Literal(Value::Numeric(1)),
                                out),
            0);
  EXPECT_TRUE(out.IsTrue(table));
  EXPECT_EQ(out.Text(), "IDENT >= 1");
}

// The filters the Results Listing writes: mirrored fields on short rows, negations written
// as "* -1" (with the listing's own spacing), side selections, OneClick groups.
TEST(ResultsFilterTest, ListingFilterFormsSelectTheRightRows) {
  // Rows are given as stored text. The second Add argument marks row 4 deleted, so every filter
  // starting with head excludes it.
  MemoryRecords table({{"STR_IDENT", 'N', 9, 0},
                       {"PGP_IDENT", 'N', 9, 0},
                       {"LS", 'C', 1, 0},
                       {"NUMGAIN", 'N', 9, 0},
                       {"NUMLOSS", 'N', 9, 0},
                       {"NUMTRADES", 'N', 9, 0},
                       {"AVGGAIN", 'N', 12, 6},
                       {"AVGLOSS", 'N', 12, 6},
                       {"AVGTRADE", 'N', 12, 6},
                       {"RAW_APR", 'N', 12, 6},
                       {"SH_RAW_APR", 'N', 12, 6}});
  // row 0: long, 6 of 10 won; row 1: short, 3 won of 10 (numloss 7 counts for it);
  // row 2: blank side counts as long; row 3: no trades; row 4: deleted; row 5: another setup.
  table.Add({"5", "3", "L", "6", "4", "10", "2.5", "-1.5", "0.75", "12.5", "1"});
  table.Add({"5", "3", "S", "3", "7", "10", "3", "-2", "-0.5", "1", "20.25"});
  table.Add({"5", "4", " ", "1", "1", "2", "1", "-1", "0", "-3", "0"});
  table.Add({"5", "3", "L", "0", "0", "0", "0", "0", "0", "0", "0"});
  table.Add({"5", "3", "L", "9", "1", "10", "5", "-1", "4", "40", "0"}, true);
  table.Add({"2000007", "3", "S", "9", "1", "10", "5", "-1", "4", "40", "0"});

  struct Case {
    std::string filter;
    std::vector<size_t> rows;
  };
  const std::string head = ".NOT. DELETED() ";
  // Worked rows: row 0 is long with 6 / 10 * 100 = 60, above 50; row 1 is short with 7 / 10 * 100
  // = 70; row 3 has no trades and 0 / 0 gives 0, so it fails; row 2's blank side matches neither L
  // nor S there. For avgloss, row 0 gives -1.5 * -1 = 1.5, below 1.6, and row 3 gives 0.
  const Case cases[] = {
      {head, {0, 1, 2, 3, 5}},
      {head + ".AND. str_ident = 5 ", {0, 1, 2, 3}},
      {head + ".AND. (str_ident = 7 .OR. str_ident = 1000007 .OR. str_ident = 2000007 ) ", {5}},
      {head + ".AND. pgp_ident = 3 .AND. (ls = 'S') ", {1, 5}},
      {head + ".AND. (ls = 'L' .OR. ls = ' ') ", {0, 2, 3}},
      // percent profitable above 50 from the row's own side
      {head + ".AND. ((ls = 'L' .AND. numgain / numtrades * 100 > 50) .OR. (ls = 'S' .AND. "
              "numloss / numtrades * 100 > 50)) ",
       {0, 1}},
      // NumWin greater than 5: numgain on long rows, numloss on short rows
      {head + ".AND. ((ls = 'L' .AND. numgain > 5) .OR. (ls = 'S' .AND. numloss > 5)) ", {0, 1}},
      // avggain mirrored by the negated avgloss
      {head + ".AND. ((ls = 'L' .AND. avggain > 2) .OR. (ls = 'S' .AND. avgloss * -1 > 2)) ",
       {0}},
      // avgloss: the long side negated
      {head + ".AND. ((ls = 'L' .AND. avgloss * -1 < 1.6) .OR. (ls = 'S' .AND. avggain < 1.6)) ",
       {0, 3}},
      // avgtrade with the listing's spacing "%s  * -1%s %s"
      {head + ".AND. ((ls = 'L' .AND. avgtrade > 0.4) .OR. (ls = 'S' .AND. avgtrade  * -1> 0.4)) ",
       {0, 1}},
      {head + ".AND. ((ls = 'L' .AND. raw_apr > 12) .OR. (ls = 'S' .AND. sh_raw_apr > 12)) ",
       {0, 1}},
      {head + ".AND. raw_apr = 12.5 ", {0}},
      {head + ".AND. avgtrade = 0 ", {2, 3}},
      {head + ".AND. raw_apr < -2.999999 ", {2}},
  };
  // Each filter is evaluated on every row after Go, deleted row included, and the rows found must
  // match the list exactly and in order.
  for (const Case& c : cases) {
    Expression e;
    std::string error;
    ASSERT_EQ(Expression::Parse(c.filter, table, e, &error), 0) << c.filter << ": " << error;
    std::vector<size_t> found;
    for (size_t row = 0; row < table.RowCount(); ++row) {
      table.Go(row);
      if (e.IsTrue(table)) found.push_back(row);
    }
    EXPECT_EQ(found, c.rows) << c.filter;
  }
}

// Stored numeric text reads like dBASE: blank gives 0, a leading + is accepted, a field of
// asterisks gives 0, 1,5 stops at the comma and gives 1, and a leading point reads as a fraction.
// The expected values differ row by row, so each evaluation reads the row just added.
TEST(ExpressionFieldTest, StoredNumbersAndDatesReadLikeDbase) {
  MemoryRecords table({{"N", 'N', 10, 2}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}});
  struct Case {
    const char* n;
    double value;
  };
  const Case numbers[] = {{"", 0},       {"     12.50", 12.5}, {"-3", -3},  {"+4.25", 4.25},
                          {"**********", 0}, {"1,5", 1},        {".5", 0.5}, {"  -0.01", -0.01}};
  for (const Case& c : numbers) {
    table.Add({c.n, "", ""});
    Expression e;
    ASSERT_EQ(Expression::Parse("N", table, e), 0);
    EXPECT_DOUBLE_EQ(e.Evaluate(table).number, c.value) << c.n;
  }
  // A blank date, a date that does not exist (30 February) and one with a non-digit all read as
  // the empty date {}, and the logical ? reads as false.
  const char* emptyDates[] = {"", "        ", "20240230", "2024031x"};
  for (const char* d : emptyDates) {
    table.Add({"", d, "?"});
    Expression e;
    ASSERT_EQ(Expression::Parse("D = {}", table, e), 0);
    EXPECT_TRUE(e.IsTrue(table)) << d;
    ASSERT_EQ(Expression::Parse("L", table, e), 0);
    EXPECT_FALSE(e.IsTrue(table));
  }
  int y = 0, m = 0, d = 0;
  // 2000 is a leap year, so 29 February round-trips; 1900 is not, and DayNumber returns 0 for that
  // date.
  DayToDate(DayNumber(2000, 2, 29), y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
  EXPECT_EQ(DayNumber(1900, 2, 29), 0);
}

}  // namespace
}  // namespace mv::xbase
