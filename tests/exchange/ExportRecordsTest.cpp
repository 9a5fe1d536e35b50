/*
 * For each record kind, builds a line with known texts, numbers, fractions and empty fields, reads
 * it into a zeroed record and writes it back, requiring the same bytes. Kinds whose texts or extra
 * values live outside the record pass them from reader to writer through captured variables. A
 * second test checks the "OC: " renaming, the signal and OneClick fields that are never written,
 * and the cutting of an overlong text on reading.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchange/ExportFixture.h"
#include "exchange/ExportRecords.h"

namespace mv {
namespace {
using test::Zeroed;

std::string RecordLine(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += field + "\t";
  return line + "\r\n";
}

// A line of `count` fields after the kind: texts at the given positions ("t<pos> ^~\r\n" with
// characters that need escapes, written escaped), numbers elsewhere (distinct, some fractions
// where the field holds one).
std::string Line(int kind, int count, const std::vector<int>& texts, const std::vector<int>& fractions = {},
                 const std::vector<int>& empties = {}, const std::vector<int>& singles = {}) {
  // Numbers are position*3-200, e.g. -197 at 1 and 100 at 100, so no two fields match and a field
  // read into the wrong member shows up; fractions are written as "<pos>.25".
  std::vector<std::string> fields{std::to_string(kind)};
  for (int position = 1; position <= count; ++position) {
    auto in = [&](const std::vector<int>& set) {
      return std::find(set.begin(), set.end(), position) != set.end();
    };
    if (in(empties)) {
      fields.push_back("");
    } else if (in(singles)) {
      fields.push_back("Y");  // a text field of one character
    } else if (in(texts)) {
      // The "^" marker and then BEL BS for CR LF, so field 4 reads back as "t4^\r\nx".
      fields.push_back("t" + std::to_string(position) +
                       "$%(@!*&#\x07\x08"
                       "x");
    } else if (in(fractions)) {
      fields.push_back(std::to_string(position) + ".25");
    } else {
      fields.push_back(std::to_string(position * 3 - 200));
    }
  }
  return RecordLine(fields);
}

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// Reads the line into a record and writes the record again: the same bytes.
template <typename Record>
void RoundTrip(const std::string& line, const std::function<int(const ExportLine&, Record&)>& read,
               const std::function<void(ExportStream&, const Record&)>& write) {
  auto record = Zeroed<Record>();
  ASSERT_EQ(read(ExportLine(line), *record), 0) << line;
  ExportStream out;
  write(out, *record);
  // Equal bytes mean each field went into the member the writer takes it from, with texts escaped
  // the same way and numbers formatted alike.
  EXPECT_EQ(out.Text(), line);
  // A line of another kind is refused and leaves the record zeroed.
  EXPECT_EQ(read(ExportLine("99\t1\t"), *record), 1);
}

TEST(ExportRecords, EveryKindReadsBackWhatItWrites) {
  RoundTrip<TradingRule>(Line(2, 15, {1, 5, 6, 7, 14, 15}), ReadTradingRuleLine, WriteTradingRuleLine);
  RoundTrip<TradingRuleGroup>(Line(3, 2, {1}), ReadRuleGroupRefLine, WriteRuleGroupRefLine);
  RoundTrip<DatabaseIdentity>(Line(4, 3, {2}), ReadDatabaseRefLine, WriteDatabaseRefLine);
  RoundTrip<StrategySetup>(Line(5, 16, {1, 3, 4, 5, 15, 16}), ReadStrategyLine, WriteStrategyLine);
  RoundTrip<StrategyGroup>(Line(6, 2, {1}), ReadStrategyGroupRefLine, WriteStrategyGroupRefLine);
  for (int kind : {7, 14}) {
    // The reader fills follow and the writer is handed it back, so this value travels outside the
    // record.
    int32_t follow = 0;
    RoundTrip<AutoSearchSetup>(
        Line(kind, 21, {1, 14, 16, 17}),
        [&](const ExportLine& l, AutoSearchSetup& a) { return ReadAutoSearchLine(l, a, follow); },
        [&](ExportStream& o, const AutoSearchSetup& a) {
          WriteAutoSearchLine(o, static_cast<ExportRecordKind>(kind), a, follow);
        });
  }
  RoundTrip<AutoSearchRuleLink>(Line(8, 4, {}), ReadAutoSearchLinkLine, WriteAutoSearchLinkLine);
  {
    // Doubles where the table holds them, texts at 4, 40, 41, 65-73, 85, 87, 88.
    std::vector<int> texts{4, 40, 41, 65, 66, 67, 68, 69, 70, 71, 72, 73, 85, 87, 88};
    std::vector<int> doubles{9, 10, 11, 18, 19, 21, 22, 23, 25, 26, 27, 29, 30, 31, 33, 34, 35, 37, 38, 39};
    for (int i = 46; i <= 54; ++i) doubles.push_back(i);
    for (int i : {60, 61,  74,  76,  78,  80,  82,  84,  86,  90,  91,  92,  93,  94,  95,  97, 98,
                  99, 101, 102, 103, 104, 106, 107, 108, 109, 111, 112, 113, 114, 116, 117, 118}) {
      doubles.push_back(i);
    }
    // texts4 receives the entry, exit, rank and conditions texts, which the writer takes as a
    // separate ResultTexts; the seven singles are one-character fields written as "Y".
    ResultLineTexts texts4;
    RoundTrip<CombinationResult>(
        Line(9, 118, texts, doubles, {}, {40, 41, 69, 70, 71, 72, 87}),
        [&](const ExportLine& l, CombinationResult& r) { return ReadResultLine(l, r, texts4); },
        [&](ExportStream& o, const CombinationResult& r) {
          WriteResultLine(o, r, ResultTexts{texts4.entry, texts4.exit, texts4.rank, texts4.conditions});
        });
  }
  RoundTrip<SectorRecord>(Line(10, 2, {1}), ReadSectorRefLine, WriteSectorRefLine);
  RoundTrip<ChartRecord>(Line(11, 3, {1, 2, 3}), ReadChartLine, WriteChartLine);
  RoundTrip<ResultView>("12\t0\tname\t1,2,\t\r\n", ReadViewLine, WriteViewLine);
  RoundTrip<ResultView>("13\t1\tname\t5001,\t\r\n", ReadViewLine, WriteViewLine);
  RoundTrip<CustomFormulaRecord>(Line(15, 5, {1, 2, 4}), ReadCustomFormulaLine, WriteCustomFormulaLine);
  for (int kind : {16, 17}) {
    RoundTrip<MultiSystemSetup>(Line(kind, 5, {1}, {4}), ReadMultiSystemLine,
                                [&](ExportStream& o, const MultiSystemSetup& m) {
                                  WriteMultiSystemLine(o, static_cast<ExportRecordKind>(kind), m);
                                });
  }
  RoundTrip<MultiSystemMember>(Line(18, 6, {}), ReadMultiSystemMemberLine, WriteMultiSystemMemberLine);
  {
    std::string first;
    std::string second;
    RoundTrip<OneClickSetup>(
        Line(19, 92, {2, 4, 22, 90}, {}, {14, 15}),
        [&](const ExportLine& l, OneClickSetup& o) { return ReadOneClickLine(l, o, first, second); },
        [&](ExportStream& o, const OneClickSetup& s) {
          // first holds field 4 already decoded, so the reader undid the escapes before the writer
          // applies them again.
          EXPECT_EQ(first, "t4^\r\nx");
          WriteOneClickLine(o, s, first, second);
        });
  }
  RoundTrip<OneClickField>(Line(20, 12, {3, 4, 5}, {7, 9}), ReadOneClickFieldLine, WriteOneClickFieldLine);
  {
    std::vector<int> empties = Range(3, 5);
    for (int i : Range(7, 19)) empties.push_back(i);
    empties.push_back(21);
    empties.push_back(22);
    // The empty positions are ones the writer always leaves empty, so only an empty field there
    // can round-trip; field 6 is a one-character text.
    RoundTrip<SignalSetup>(Line(21, 31, {2, 28}, {}, empties, {6}), ReadSignalLine, WriteSignalLine);
  }
  RoundTrip<SignalSystem>(Line(22, 10, {3, 4, 5, 6, 10}, {}, {}, {7}), ReadSignalSystemLine,
                          WriteSignalSystemLine);
  {
    std::vector<int> texts{1};
    for (int i : Range(3, 43)) texts.push_back(i);
    // Every field but 2, which holds a number, is text.
    RoundTrip<ScreenerSetup>(Line(23, 43, texts), ReadScreenerLine, WriteScreenerLine);
  }
  RoundTrip<CustomColumn>(Line(24, 8, {2, 3, 8}), ReadCustomColumnLine, WriteCustomColumnLine);
}

TEST(ExportRecords, NamesAndFieldsThatNeverLeave) {
  // Only a leading "OC: " with its space becomes "EX "; without the space, or with "OC: " later in
  // the name, the name is unchanged.
  EXPECT_EQ(ExportedSetupName("OC: Breakout"), "EX Breakout");
  EXPECT_EQ(ExportedSetupName("OC:Breakout"), "OC:Breakout");
  EXPECT_EQ(ExportedSetupName("My OC: x"), "My OC: x");

  auto signal = Zeroed<SignalSetup>();
  signal->ident = 4;
  test::Put(signal->name, "S");
  test::Put(signal->entry_str, "secret entry");
  signal->use_eml = 1;
  test::Put(signal->eml_header, "secret header");
  test::Put(signal->ftp_path, "/secret");
  signal->shortpos = 1;
  test::Put(signal->rank, ">secret");
  signal->v2date = 12345678;
  ExportStream out;
  WriteSignalLine(out, *signal);
  // The entry text, mail header, FTP path and rank are left out and v2date does not appear, yet
  // the line still has 32 fields, the kind plus 31.
  EXPECT_EQ(out.Text().find("secret"), std::string::npos) << out.Text();
  EXPECT_EQ(out.Text().find("12345678"), std::string::npos);
  EXPECT_EQ(ExportLine(out.Text()).size(), 32u);

  auto oneClick = Zeroed<OneClickSetup>();
  oneClick->sendemail = 1;
  test::Put(oneClick->address, "secret@example.com");
  ExportStream second;
  WriteOneClickLine(second, *oneClick, "", "");
  EXPECT_EQ(second.Text().find("secret"), std::string::npos);
  // Position 14, the address, is empty even with sendemail set, and the line has 93 fields.
  EXPECT_EQ(ExportLine(second.Text()).Raw(14), "");
  EXPECT_EQ(ExportLine(second.Text()).size(), 93u);

  // A text longer than its field is cut when read.
  auto rule = Zeroed<TradingRule>();
  // The 80-character name comes back as 50 characters, and the next field is still read as ident
  // 7.
  ASSERT_EQ(ReadTradingRuleLine(ExportLine("2\t" + std::string(80, 'n') + "\t7\t"), *rule), 0);
  EXPECT_EQ(std::string(rule->name), std::string(50, 'n'));
  EXPECT_EQ(rule->ident, 7);
}

}  // namespace
}  // namespace mv
