// The 608 file bytes of a TradeRecord: every field at its offset in little-endian order, every
// other byte zero, the way back, bytes from a damaged file, and the sort keys and symbol texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Numbers.h"
#include "core/FixedText.h"
#include "run/TradeRecords.h"

namespace mv {
namespace {

// The test's own little-endian decoding, independent of the code under test.
uint64_t Bytes(const unsigned char* p, int n) {
  // Builds the value from the last byte down, so p[0] is the lowest byte: the bytes 44 33 22 11
  // give 0x11223344.
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Gives every field its own nonzero value, so a field written at the wrong offset or with the
// wrong width shows up in the byte checks.
TradeRecord DistinctRecord() {
  TradeRecord r;
  std::memset(&r, 0xA5, sizeof r);  // padding and reserved bytes hold rubbish
  CopyFixedText(r.SortKey, "001ABC");
  CopyFixedText(r.Symbol, "ABC");
  r.SymbolIdent = 0x11223344;
  r.TradeReturn = 1.25f;
  r.SpreadEffect = 2.5f;
  r.SlippageEffect = -3.75f;
  r.BarsHeld = 17;
  r.ExitDayIndex = 0x01020304;
  TradeDetailRecord& d = r.Detail;
  CopyFixedText(d.symbol, "ABC\t42");
  d.buydate = 20240105;
  d.buyprice = 10.5;
  d.selldate = 20240210;
  d.sellprice = 11.25;
  d.gainloss = 7.142857;
  d.daysheld = 25;
  // The patterns i % 2, i % 3 and i % 5 mark different elements in the three arrays, and vareqty
  // rises by 1 per element, so swapped arrays or a shifted element change the bytes.
  for (int i = 0; i < 20; ++i) {
    CopyFixedText(d.port[i], i % 2 ? "1" : "");
    CopyFixedText(d.fport[i], i % 3 ? "1" : "");
    CopyFixedText(d.vport[i], i % 5 ? "1" : "");
    d.vareqty[i] = 1000.5 + i;
  }
  CopyFixedText(d.ls, "S");
  CopyFixedText(d.no_en_adj, "1");
  CopyFixedText(d.no_ex_adj, "1");
  d.lowprice = 9.5;
  d.highprice = 12.0;
  d.maxrange = 14.25;
  d.product = 2;
  d.pointval = 50;
  d.margin = 5000;
  d.mintick = 0.25;
  d.adjentry = 10.51;
  d.adjexit = 11.24;
  d.entryrate = 1.1;
  d.exitrate = 1.2;
  d.spread = 0.04;
  d.ctc = 0.5;
  d.lotsize = 100;
  d.vareqty00 = 2000.75;
  CopyFixedText(d.port00, "1");
  CopyFixedText(d.fport00, "1");
  CopyFixedText(d.vport00, "1");
  r.SizedReturnPct = 4.5f;
  r.SizedProfit = 450.0f;
  r.PeakPrice = 12.5f;
  r.TroughPrice = 9.75f;
  r.IsShort = 1;
  r.ExitedAtDataEnd = 1;
  r.EntryNoAdjust = '1';
  r.ExitNoAdjust = '1';
  // The expected table wants the float bits of 9999999 at offset 580 for this field.
  r.RawSpreadValue = kUnsetTradeValue;
  r.SecurityKind = 3;
  return r;
}

// Tells the byte test how to read and compare each expected entry: a 4-byte integer, a float or a
// double in little-endian order, one byte, or a text padded to its width.
enum class Kind { I32, F32, F64, U8, Text };
struct Expected {
  size_t offset;
  Kind kind;
  double number;
  std::string text;  // for Text: the text; the field's width is `number`
};

// The host's bit pattern as an integer, compared with the test's little-endian decoding of the
// file bytes, so the check holds on any host byte order.
uint64_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
uint64_t DoubleBits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

// D is the offset of Detail in the file. The layout leaves unlisted gaps, for example 68 to 71 and
// 585 to 607, and the byte test requires every one of them to be zero.
std::vector<Expected> ExpectedFields() {
  constexpr size_t D = 72;
  std::vector<Expected> e = {
      {0, Kind::Text, 27, "001ABC"},
      {27, Kind::Text, 17, "ABC"},
      {44, Kind::I32, 0x11223344, ""},
      {48, Kind::F32, 1.25, ""},
      {52, Kind::F32, 2.5, ""},
      {56, Kind::F32, -3.75, ""},
      {60, Kind::I32, 17, ""},
      {64, Kind::I32, 0x01020304, ""},
      {D + 0, Kind::Text, 26, "ABC\t42"},
      {D + 28, Kind::I32, 20240105, ""},
      {D + 32, Kind::F64, 10.5, ""},
      {D + 40, Kind::I32, 20240210, ""},
      {D + 48, Kind::F64, 11.25, ""},
      {D + 56, Kind::F64, 7.142857, ""},
      {D + 64, Kind::I32, 25, ""},
      {D + 188, Kind::Text, 2, "S"},
      {D + 190, Kind::Text, 2, "1"},
      {D + 192, Kind::Text, 2, "1"},
      {D + 200, Kind::F64, 9.5, ""},
      {D + 208, Kind::F64, 12.0, ""},
      {D + 216, Kind::F64, 14.25, ""},
      {D + 224, Kind::I32, 2, ""},
      {D + 232, Kind::F64, 50, ""},
      {D + 240, Kind::F64, 5000, ""},
      {D + 248, Kind::F64, 0.25, ""},
      {D + 256, Kind::F64, 10.51, ""},
      {D + 264, Kind::F64, 11.24, ""},
      {D + 272, Kind::F64, 1.1, ""},
      {D + 280, Kind::F64, 1.2, ""},
      {D + 288, Kind::F64, 0.04, ""},
      {D + 296, Kind::F64, 0.5, ""},
      {D + 304, Kind::F64, 100, ""},
      {D + 472, Kind::F64, 2000.75, ""},
      {D + 480, Kind::Text, 2, "1"},
      {D + 482, Kind::Text, 2, "1"},
      {D + 484, Kind::Text, 2, "1"},
      {560, Kind::F32, 4.5, ""},
      {564, Kind::F32, 450, ""},
      {568, Kind::F32, 12.5, ""},
      {572, Kind::F32, 9.75, ""},
      {576, Kind::U8, 1, ""},
      {577, Kind::U8, 1, ""},
      {578, Kind::U8, '1', ""},
      {579, Kind::U8, '1', ""},
      {580, Kind::F32, 9999999, ""},
      {584, Kind::U8, 3, ""},
  };
  // Adds the 80 array elements with the same patterns that DistinctRecord writes, each text 2
  // bytes wide and each vareqty 8 bytes wide.
  for (size_t i = 0; i < 20; ++i) {
    e.push_back({D + 68 + 2 * i, Kind::Text, 2, i % 2 ? "1" : ""});
    e.push_back({D + 108 + 2 * i, Kind::Text, 2, i % 3 ? "1" : ""});
    e.push_back({D + 148 + 2 * i, Kind::Text, 2, i % 5 ? "1" : ""});
    e.push_back({D + 312 + 8 * i, Kind::F64, 1000.5 + static_cast<double>(i), ""});
  }
  return e;
}

// The buffer starts as 0xEE and the record's padding as 0xA5, so the final check catches both a
// byte the writer skipped and one it copied straight from memory.
TEST(TradeRecordBytes, EveryFieldAtItsOffsetAndEveryOtherByteZero) {
  unsigned char bytes[kTradeRecordBytes];
  std::memset(bytes, 0xEE, sizeof bytes);
  WriteTradeRecordBytes(DistinctRecord(), bytes);

  std::vector<bool> covered(kTradeRecordBytes, false);
  for (const Expected& e : ExpectedFields()) {
    SCOPED_TRACE(e.offset);
    const unsigned char* p = bytes + e.offset;
    size_t width = 0;
    switch (e.kind) {
      case Kind::I32:
        width = 4;
        // The double goes through int32_t first, so the value compares as the 32-bit pattern that
        // was written.
        EXPECT_EQ(Bytes(p, 4), static_cast<uint32_t>(static_cast<int32_t>(e.number)));
        break;
      case Kind::F32:
        width = 4;
        EXPECT_EQ(Bytes(p, 4), FloatBits(static_cast<float>(e.number)));
        break;
      case Kind::F64:
        width = 8;
        EXPECT_EQ(Bytes(p, 8), DoubleBits(e.number));
        break;
      case Kind::U8:
        width = 1;
        EXPECT_EQ(p[0], static_cast<unsigned char>(e.number));
        break;
      case Kind::Text: {
        width = static_cast<size_t>(e.number);
        // The expected text is padded with NULs to the full width, so bytes after the text must be
        // zero as well.
        std::string field(reinterpret_cast<const char*>(p), width);
        std::string expected = e.text;
        expected.resize(width, '\0');
        EXPECT_EQ(field, expected);
        break;
      }
    }
    // Marks the bytes of each field, so two table entries that overlap fail here.
    for (size_t i = 0; i < width; ++i) {
      EXPECT_FALSE(covered[e.offset + i]) << "two fields share byte " << e.offset + i;
      covered[e.offset + i] = true;
    }
  }
  // Every byte outside the listed fields, padding included, must be written as zero.
  for (size_t i = 0; i < kTradeRecordBytes; ++i) {
    if (!covered[i]) {
      EXPECT_EQ(bytes[i], 0) << "byte " << i << " belongs to no field";
    }
  }
}

TEST(TradeRecordBytes, ReadGivesTheSameRecordBack) {
  unsigned char bytes[kTradeRecordBytes];
  WriteTradeRecordBytes(DistinctRecord(), bytes);
  TradeRecord back;
  // Filling the record with 0x3C first means any field the reader leaves unset shows up in the
  // comparisons or in the second write.
  std::memset(&back, 0x3C, sizeof back);
  ReadTradeRecordBytes(bytes, back);
  EXPECT_STREQ(back.SortKey, "001ABC");
  EXPECT_STREQ(back.Symbol, "ABC");
  EXPECT_EQ(back.SymbolIdent, 0x11223344);
  EXPECT_EQ(back.SlippageEffect, -3.75f);
  EXPECT_EQ(back.ExitDayIndex, 0x01020304);
  EXPECT_STREQ(back.Detail.symbol, "ABC\t42");
  EXPECT_EQ(back.Detail.gainloss, 7.142857);
  EXPECT_EQ(back.Detail.vareqty[19], 1019.5);
  EXPECT_STREQ(back.Detail.vport00, "1");
  EXPECT_EQ(back.EntryNoAdjust, '1');
  EXPECT_EQ(back.RawSpreadValue, kUnsetTradeValue);
  EXPECT_EQ(back.SecurityKind, 3);
  // Writing the record back must give the same 608 bytes, which covers the fields not checked one
  // by one above.
  unsigned char again[kTradeRecordBytes];
  WriteTradeRecordBytes(back, again);
  EXPECT_EQ(std::memcmp(bytes, again, kTradeRecordBytes), 0);
}

// With every byte set to 'A' no text has a terminator, and the reader still ends each text one
// byte before the end of its field: 27 gives 26, 17 gives 16, 2 gives 1.
TEST(TradeRecordBytes, TextsFromADamagedFileEndInsideTheirFields) {
  unsigned char bytes[kTradeRecordBytes];
  std::memset(bytes, 'A', sizeof bytes);
  TradeRecord r;
  ReadTradeRecordBytes(bytes, r);
  EXPECT_EQ(FixedText(r.SortKey).size(), 26u);
  EXPECT_EQ(FixedText(r.Symbol).size(), 16u);
  EXPECT_EQ(FixedText(r.Detail.symbol).size(), 25u);
  EXPECT_EQ(FixedText(r.Detail.ls).size(), 1u);
  EXPECT_EQ(FixedText(r.Detail.port[7]).size(), 1u);
  EXPECT_EQ(FixedText(r.Detail.vport00).size(), 1u);
  // strlen stopping at 26 shows that SortKey ends inside its own field instead of running into
  // Symbol.
  EXPECT_EQ(std::strlen(r.SortKey), 26u);
}

// The priority is cut to the range 0 to 999 as three digits, SortKey keeps 26 characters and
// Symbol keeps 16. The two-byte letter starts at byte 16 of Symbol and would end at byte 17, so it
// is dropped whole there, while in SortKey it ends at 20 and stays.
TEST(TradeRecordKeys, SortKeyAndSymbolAreCutToTheirFields) {
  struct Case {
    int32_t priority;
    std::string symbol;
    const char* sortKey;
    const char* fieldSymbol;
  } cases[] = {
      {5, "IBM", "005IBM", "IBM"},
      {999, "", "999", ""},
      {1000, "X", "999X", "X"},  // the priority has three digits
      {-4, "X", "000X", "X"},
      {12, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "012ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOP"},
      // A two-byte letter across the 16-byte mark of Symbol stays whole or goes whole.
      {1, "ABCDEFGHIJKLMNO\xC3\xA4", "001ABCDEFGHIJKLMNO\xC3\xA4", "ABCDEFGHIJKLMNO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    TradeRecord r = ZeroedTradeRecord();
    // The 'z' fill makes any byte the setters leave after the text fail the zero checks.
    std::memset(r.SortKey, 'z', sizeof r.SortKey);
    std::memset(r.Symbol, 'z', sizeof r.Symbol);
    SetTradeSortKey(r, c.priority, c.symbol);
    SetTradeSymbol(r, c.symbol);
    EXPECT_STREQ(r.SortKey, c.sortKey);
    EXPECT_STREQ(r.Symbol, c.fieldSymbol);
    // Bytes after the text are zero, so the list key depends on the text alone.
    for (size_t i = std::strlen(r.SortKey); i < sizeof r.SortKey; ++i) EXPECT_EQ(r.SortKey[i], '\0');
    for (size_t i = std::strlen(r.Symbol); i < sizeof r.Symbol; ++i) EXPECT_EQ(r.Symbol[i], '\0');
  }
}

TEST(TradeRecordKeys, RankSortKeyIsTheGroupKeyOfPriorityAndRank) {
  TradeRecord r = ZeroedTradeRecord();
  SetTradeRankSortKey(r, 7, -1.5, 0);
  std::string expected;
  MakeGroupSortKey3(expected, 7, -1.5, 0);
  EXPECT_STREQ(r.SortKey, expected.c_str());
  EXPECT_EQ(std::string(r.SortKey).substr(0, 4), "007A");
  // The largest rank the key holds still fits the field.
  SetTradeRankSortKey(r, 999, -1e20, 1);
  // The priority 999 with the rank -1e20 is the longest key this test builds, and it must still
  // leave room for the terminator in the 27-byte field.
  EXPECT_LE(std::strlen(r.SortKey), 26u);
}

}  // namespace
}  // namespace mv
