/*
 * Turns a TradeRecord into its 608 little-endian file bytes and back through one field list,
 * VisitTradeRecord, which the writer and the reader both walk, so a field listed there is written
 * and read at the same offset. The writer clears the buffer and the reader starts from a zeroed
 * record, so bytes no field covers, such as Reserved68 and Reserved585, are zero both ways. The
 * other functions fill the sort and symbol texts and order records by their 43-byte list key.
 */
#include "run/TradeRecords.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/Numbers.h"
#include "prices/LittleEndian.h"
#include "core/FixedText.h"

namespace mv {

namespace {

// Every field of the record with its file offset, in file order. One list serves the writer and
// the reader, so the two cannot disagree; bytes no field covers stay zero.
template <class Record, class Visitor>
void VisitTradeRecord(Record& r, Visitor& v) {
  v.Chars(0, r.SortKey);
  v.Chars(27, r.Symbol);
  v.Int32(44, r.SymbolIdent);
  v.Float(48, r.TradeReturn);
  v.Float(52, r.SpreadEffect);
  v.Float(56, r.SlippageEffect);
  v.Int32(60, r.BarsHeld);
  v.Int32(64, r.ExitDayIndex);

  auto& d = r.Detail;
  // Detail offsets are relative to the detail record at file offset 72, so buydate, at 28 inside
  // it, lands at byte 100.
  constexpr size_t D = 72;
  v.Chars(D + 0, d.symbol);
  v.Int32(D + 28, d.buydate);
  v.Double(D + 32, d.buyprice);
  v.Int32(D + 40, d.selldate);
  v.Double(D + 48, d.sellprice);
  v.Double(D + 56, d.gainloss);
  v.Int32(D + 64, d.daysheld);
  // Entries are two bytes apart: twenty of them fill the 40 bytes from port at 68 up to fport at
  // 108.
  for (size_t i = 0; i < 20; ++i) v.Chars(D + 68 + 2 * i, d.port[i]);
  for (size_t i = 0; i < 20; ++i) v.Chars(D + 108 + 2 * i, d.fport[i]);
  for (size_t i = 0; i < 20; ++i) v.Chars(D + 148 + 2 * i, d.vport[i]);
  v.Chars(D + 188, d.ls);
  v.Chars(D + 190, d.no_en_adj);
  v.Chars(D + 192, d.no_ex_adj);
  v.Double(D + 200, d.lowprice);
  v.Double(D + 208, d.highprice);
  v.Double(D + 216, d.maxrange);
  v.Int32(D + 224, d.product);
  v.Double(D + 232, d.pointval);
  v.Double(D + 240, d.margin);
  v.Double(D + 248, d.mintick);
  v.Double(D + 256, d.adjentry);
  v.Double(D + 264, d.adjexit);
  v.Double(D + 272, d.entryrate);
  v.Double(D + 280, d.exitrate);
  v.Double(D + 288, d.spread);
  v.Double(D + 296, d.ctc);
  v.Double(D + 304, d.lotsize);
  for (size_t i = 0; i < 20; ++i) v.Double(D + 312 + 8 * i, d.vareqty[i]);
  v.Double(D + 472, d.vareqty00);
  v.Chars(D + 480, d.port00);
  v.Chars(D + 482, d.fport00);
  // The detail record spans 488 bytes, so it ends at 72 + 488 = 560, where SizedReturnPct starts.
  v.Chars(D + 484, d.vport00);

  v.Float(560, r.SizedReturnPct);
  v.Float(564, r.SizedProfit);
  v.Float(568, r.PeakPrice);
  v.Float(572, r.TroughPrice);
  v.Byte(576, r.IsShort);
  v.Byte(577, r.ExitedAtDataEnd);
  v.Byte(578, r.EntryNoAdjust);
  v.Byte(579, r.ExitNoAdjust);
  v.Float(580, r.RawSpreadValue);
  v.Byte(584, r.SecurityKind);
}

struct ByteWriter {
  unsigned char* out;

  void Int32(size_t at, int32_t value) { le::PutInt32(out + at, value); }
  void Float(size_t at, float value) { le::PutFloat(out + at, value); }
  void Double(size_t at, double value) { le::PutDouble(out + at, value); }
  template <class T>
  void Byte(size_t at, T value) {
    // Keeps the low byte of the value: a uint8_t flag or a character such as '1' is written
    // unchanged.
    out[at] = static_cast<unsigned char>(value);
  }
  template <size_t N>
  void Chars(size_t at, const char (&field)[N]) {
    std::memcpy(out + at, field, N);
  }
};

struct ByteReader {
  const unsigned char* in;

  void Int32(size_t at, int32_t& value) { value = le::GetInt32(in + at); }
  void Float(size_t at, float& value) { value = le::GetFloat(in + at); }
  void Double(size_t at, double& value) { value = le::GetDouble(in + at); }
  template <class T>
  void Byte(size_t at, T& value) {
    value = static_cast<T>(in[at]);
  }
  template <size_t N>
  void Chars(size_t at, char (&field)[N]) {
    std::memcpy(field, in + at, N);
    // A text that fills its whole field loses its last character on reading, since that byte
    // becomes the terminator.
    field[N - 1] = '\0';
  }
};

}  // namespace

void WriteTradeRecordBytes(const TradeRecord& record, unsigned char* out) {
  // Cleared first, because the field list skips the reserved bytes and the gaps between fields.
  std::memset(out, 0, kTradeRecordBytes);
  ByteWriter writer{out};
  VisitTradeRecord(record, writer);
}

void ReadTradeRecordBytes(const unsigned char* in, TradeRecord& record) {
  record = ZeroedTradeRecord();
  ByteReader reader{in};
  VisitTradeRecord(record, reader);
}

TradeRecord ZeroedTradeRecord() {
  TradeRecord record;
  std::memset(&record, 0, sizeof record);
  return record;
}

void SetTradeSymbol(TradeRecord& record, std::string_view symbol) { CopyFixedText(record.Symbol, symbol); }

void SetTradeSortKey(TradeRecord& record, int32_t priority, std::string_view symbol) {
  std::string key = std::to_string(std::clamp(priority, 0, 999));
  // Pads to three digits after the clamp: priority 7 with symbol ABC gives 007ABC, 1500 gives 999
  // and a negative priority 000, so keys sort by priority first.
  key.insert(0, 3 - key.size(), '0');
  key += symbol;
  CopyFixedText(record.SortKey, key);
}

void SetTradeRankSortKey(TradeRecord& record, int32_t priority, double rank, int descending) {
  std::string key;
  MakeGroupSortKey3(key, std::clamp(priority, 0, 999), rank, descending);
  CopyFixedText(record.SortKey, key);
}

int CompareTradeListKeys(const TradeRecord& a, const TradeRecord& b) {
  // SortKey and Symbol are adjacent, so the list key is the record's first 43 bytes.
  static_assert(offsetof(TradeRecord, Symbol) == kTradeSortKeyBytes);
  // memcmp compares unsigned bytes, so the order is that of the raw text, and bytes past a text's
  // terminating zero count as well.
  return std::memcmp(&a, &b, kTradeListKeyBytes);
}

}  // namespace mv
